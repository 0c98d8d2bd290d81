// sporalyx-cli report: run as a process on specimen files written here, its text and JSON on stdout,
// the decimal separator of the locale and its exit codes.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Feeds small hand-made specimen files to the report command and compares its text and JSON with
// figures that can be checked by hand. WriteCam turns measurement rows into a file, RunReport runs
// the command on it under a chosen locale, and TenSpores is the collection the files are built
// from. A second collection is derived by shifting only the lengths, so one test must find a
// difference and the other must find none. The last test goes through the exit codes.
struct TReportRun {
    int Code = -1;
    QString Out;
    QString Err;
};

TReportRun RunReport(const QStringList &Args, const QString &locale = "C.UTF-8")
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine's
    // settings. Only the child's environment changes; the test process keeps its own locale.
    env.insert("LC_ALL", locale);
    p.setProcessEnvironment(env);
    p.start(SPORALYX_CLI_EXE, QStringList { "report" } + Args);
    EXPECT_TRUE(p.waitForFinished(60000));
    // Stdout is decoded as UTF-8 whatever the test's own locale is, since the report contains en
    // dashes, a multiplication sign and the micro sign.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

// A specimen file with the given measurement lines (L, W, D, Q as the program writes them).
QString WriteCam(const QTemporaryDir &dir, const QString &name, const QStringList &rows)
{
    // The scale, magnification and image size are fixed, so files differ only in their measurement
    // rows.
    QString text = "\r\n[Setup]\r\nImageHeight=480\r\nImageWidth=640\r\nCircleScaleFactor=0.2\r\n"
                   "Magnification=1\r\nLensFile=\r\n\r\n[Measurements]\r\n";
    // Rows are keyed by their index from 0 and get four empty trailing fields, so the first spore
    // becomes "0=8.0,4.0,--,1.70,,,,".
    for (int i = 0; i < rows.size(); ++i)
        text += QString("%1=%2,,,,\r\n").arg(i).arg(rows[i]);
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    // The QFile is destroyed on return, which flushes and closes it before a caller can start the
    // command.
    return path;
}

// Ten spores whose figures are worked out by hand in the statistics tests: q1 = x(3), q3 = x(8), the
// 10 % point halfway between x(1) and x(2), the 90 % point halfway between x(9) and x(10).
const QStringList TenSpores = { "8.0,4.0,--,1.70",
    "8.6,4.2,--,1.80",
    "9.0,4.4,3.0,1.85",
    "9.2,4.5,--,1.90",
    "9.5,4.6,--,1.95",
    "9.8,4.8,--,2.00",
    "10.0,5.0,--,2.05",
    "10.5,5.1,--,2.10",
    "11.0,5.4,--,2.20",
    "12.0,5.8,--,2.44" };

// Decodes the expected text the same way as Out, so both sides are compared as Unicode.
QString Line(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(ReportCommand, PrintsTheDescriptionLinesAndTests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = WriteCam(dir, "a.cam", TenSpores);
    QStringList longer;
    for (const QString &row : TenSpores) {
        QStringList cells = row.split(',');
        // Only the length moves, 8.0 to 10.0 for instance. Width and Q stay as they are, so the
        // width test compares two equal samples.
        cells[0] = QString::number(cells[0].toDouble() + 2, 'f', 1);
        longer << cells.join(',');
    }
    const QString b = WriteCam(dir, "b.cam", longer);

    const TReportRun one = RunReport({ "--outer", "10", a });
    ASSERT_EQ(one.Code, 0) << one.Err.toStdString();
    // For the length, the outer points are (8.0 + 8.6) / 2 = 8.3 and (11.0 + 12.0) / 2 = 11.5, and
    // the mean 97.6 / 10 = 9.76 prints as 9.8. Q is taken from its own column, not from L / W: the
    // first row stores 1.70 although 8.0 / 4.0 is 2, and (1.70 + 1.80) / 2 gives the 1.75 here.
    EXPECT_TRUE(
        one.Out.startsWith(Line("Measurements: a.cam\n(8.3–)9.0–10.5(–11.5) × (4.1–)4.4–5.1(–5.6) µm, "
                                "Q = (1.75–)1.85–2.10(–2.32), Lm × Wm = 9.8 × 4.8 µm, Qm = 2.00, n = 10\n")))
        << one.Out.toStdString();
    EXPECT_FALSE(one.Out.contains("Tests"));

    const TReportRun two = RunReport({ a, b });
    ASSERT_EQ(two.Code, 0) << two.Err.toStdString();
    // Without --outer the outer figures are the smallest and largest values: 8.0 + 2 and 12.0 + 2
    // for the length.
    EXPECT_TRUE(two.Out.contains(Line("Comparison: b.cam\n(10.0–)11.0–12.5(–14.0) × (4.0–)4.4–5.1(–5.8) µm")))
        << two.Out.toStdString();
    // The lengths are shifted by 2 µm and the widths are the same collection.
    EXPECT_TRUE(two.Out.contains(Line("Length differs (Welch p ")));
    EXPECT_TRUE(two.Out.contains(Line("width does not differ (Welch p = 1.00, Mann–Whitney p = 1.00)")));

    // The locale's decimal comma in the text, a point in the JSON.
    const TReportRun comma = RunReport({ "--outer", "10", a }, "de_DE.UTF-8");
    ASSERT_EQ(comma.Code, 0);
    // The JSON check means something only if the child really uses a decimal comma. Where the
    // locale is not installed the test fails with a hint instead of passing without having checked
    // it.
    if (comma.Out.contains(Line("(8,3–)9,0–10,5(–11,5)"))) {
        const TReportRun json = RunReport({ "--json", "--outer", "10", a, b }, "de_DE.UTF-8");
        ASSERT_EQ(json.Code, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(json.Out.toUtf8(), &error).object();
        // A comma used as decimal separator would break the JSON syntax and be caught here, before
        // the values are read.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
        const QJsonObject m = o["measurements"].toObject();
        EXPECT_EQ(m["file"].toString(), a);
        EXPECT_EQ(m["n"].toInt(), 10);
        EXPECT_EQ(m["unit"].toString(), Line("µm"));
        EXPECT_TRUE(m["description"].toString().startsWith(Line("(8.3–)9.0–10.5(–11.5)")));
        const QJsonObject l = m["L"].toObject();
        EXPECT_DOUBLE_EQ(l["q1"].toDouble(), 9.0);
        EXPECT_DOUBLE_EQ(l["p_low"].toDouble(), 8.3);
        EXPECT_DOUBLE_EQ(l["p_high"].toDouble(), 11.5);
        EXPECT_DOUBLE_EQ(l["mean"].toDouble(), 9.76);
        // The smallest length of the shifted file, 8.0 + 2.
        EXPECT_DOUBLE_EQ(o["comparison"].toObject()["L"].toObject()["min"].toDouble(), 10.0);
        const QJsonObject w = o["tests"].toObject()["W"].toObject();
        EXPECT_DOUBLE_EQ(w["welch_t"].toDouble(), 0);
        EXPECT_DOUBLE_EQ(w["welch_p"].toDouble(), 1);
        // For two equal samples U is half the number of pairs: 10 * 10 / 2 = 50.
        EXPECT_DOUBLE_EQ(w["mannwhitney_u"].toDouble(), 50);
        EXPECT_DOUBLE_EQ(w["hedges_g"].toDouble(), 0);
        // Only their presence as numbers is checked; isDouble() is false for a missing key.
        for (const char *key : { "welch_df", "mannwhitney_p" })
            EXPECT_TRUE(w[key].isDouble()) << key;
        // The shift of 2 um stands against a standard deviation of about 1.2, which gives t of
        // about 3.8 in size.
        EXPECT_LT(o["tests"].toObject()["L"].toObject()["welch_p"].toDouble(), 0.01);
    } else {
        ADD_FAILURE() << "no decimal comma under de_DE.UTF-8 (locale not installed?): "
                      << comma.Out.toStdString();
    }

    // Too small to test: the comparison is there, the tests are not.
    const QString small = WriteCam(dir, "small.cam", TenSpores.mid(0, 4));
    const TReportRun few = RunReport({ "--json", a, small });
    ASSERT_EQ(few.Code, 0);
    const QJsonObject fewJson = QJsonDocument::fromJson(few.Out.toUtf8()).object();
    EXPECT_TRUE(fewJson.contains("comparison"));
    EXPECT_FALSE(fewJson.contains("tests"));
    EXPECT_TRUE(RunReport({ a, small }).Out.contains("too small to test"));
}

TEST(ReportCommand, ExitCodes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = WriteCam(dir, "a.cam", TenSpores);
    QFile junk(dir.filePath("junk.cam"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The explicit length keeps the leading zero byte, at which a C string would end. 12 is the 11
    // bytes written out plus the literal's terminator.
    junk.write(QByteArray("\x00\x01\x02\xff binary", 12));
    junk.close();
    struct TCase {
        QStringList args;
        int code;
    };
    // Code 2 covers the command line: no file, a missing or refused option value, an unknown
    // option, or more than two files. Code 1 covers input that cannot be used: a missing file in
    // either position, binary content, or a folder.
    const TCase cases[] = {
        { {}, 2 },
        { { "--outer" }, 2 },
        { { "--outer", "25", a }, 2 },
        { { "--bogus", a }, 2 },
        { { a, a, a }, 2 },
        { { dir.filePath("missing.cam") }, 1 },
        { { a, dir.filePath("missing.cam") }, 1 },
        { { dir.filePath("junk.cam") }, 1 },
        { { dir.path() }, 1 },
        { { "--help" }, 0 },
    };
    for (const TCase &c : cases) {
        const TReportRun r = RunReport(c.args);
        EXPECT_EQ(r.Code, c.code) << c.args.join(' ').toStdString();
        // A failure also has to explain itself on stderr; --help, the one case with code 0, is
        // exempt.
        if (c.code != 0) {
            EXPECT_FALSE(r.Err.isEmpty()) << c.args.join(' ').toStdString();
        }
    }
}

} // namespace sporalyx
