/*
 * Turns measured length and width rows into a collection, computes its figures, compares it with
 * an optional second collection and writes the result as plain text, HTML or JSON. Rows from a
 * store or a table pass through one filter, so both sources give collections under the same rules.
 * MakeSporeReport then works out the figures, the match percentages and, for two large enough
 * collections, the tests. The renderers print those stored results, but the description and mean
 * lines are calculated again from the collection's values. Arrays per column are indexed by
 * TReportColumn throughout, so the loops and the fixed key and word tables must keep the same L,
 * W, Q order.
 */
#include "stats/spore_report.h"

#include "settings/number_format.h"
#include "stats/csv_database.h"
#include "stats/stats.h"
#include "stats/stats_view.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace sporalyx
{

namespace
{

const QString EnDash = QString(QChar(0x2013));
const QString Times = QString(QChar(0x00D7));
const QString PlusMinus = QString(QChar(0x00B1));

// Serves both as the row labels of the tables and as the JSON keys, so changing a spelling here
// also changes the JSON format. The order must follow TReportColumn.
const char *const ColumnKeys[ReportColumnCount] = { "L", "W", "Q" };

// The text pieces that differ between plain text and HTML.
struct TMarks {
    // MarksOf fills these by position, so a new or moved field needs the same change in both of
    // its lists.
    QString Dash, Times, PlusMinus, Q, Lm, Wm, Qm, N, L, W;
};

// The HTML pieces are finished markup. Text built from them must not be escaped again, or the tags
// would show as characters.
TMarks MarksOf(TTextForm form)
{
    if (form == tfHtml)
        return { QStringLiteral("&ndash;"),
            QStringLiteral("&times;"),
            QStringLiteral("&plusmn;"),
            QStringLiteral("<i>Q</i>"),
            QStringLiteral("<i>L</i><sub>m</sub>"),
            QStringLiteral("<i>W</i><sub>m</sub>"),
            QStringLiteral("<i>Q</i><sub>m</sub>"),
            QStringLiteral("<i>n</i>"),
            QStringLiteral("<i>L</i>"),
            QStringLiteral("<i>W</i>") };
    return { EnDash,
        Times,
        PlusMinus,
        QStringLiteral("Q"),
        QStringLiteral("Lm"),
        QStringLiteral("Wm"),
        QStringLiteral("Qm"),
        QStringLiteral("n"),
        QStringLiteral("L"),
        QStringLiteral("W") };
}

// The unit is the one piece of the description and mean lines that comes from data, so it is
// escaped here, before it is joined with markup.
QString UnitText(const QString &unit, TTextForm form)
{
    return form == tfHtml ? unit.toHtmlEscaped() : unit;
}

// Lengths at one decimal, Q at two: the decimals of the statistics fields.
QString Rounded(long double v, TReportColumn column, QChar decimal)
{
    // The empty last argument leaves out a unit, which the callers add once after a whole range or
    // pair.
    return FormatFloat(
        column == rcQ ? QStringLiteral("#0.00") : QStringLiteral("#0.0"), v, decimal, QString());
}

// "(low–)q1–q3(–high)" with the parts that read the same as their neighbour left out.
QString ColumnRange(const TColumnFigures &f, TReportColumn column, const QString &dash, QChar decimal)
{
    // Neighbours are compared as rounded text, not as numbers: 8.42 and 8.44 both read 8.4, and
    // printing both would give an empty-looking range. With low 8.0, q1 8.4, q3 9.1 and high 9.1
    // the result is "(8.0–)8.4–9.1".
    const QString low = Rounded(f.PLow, column, decimal), q1 = Rounded(f.Q1, column, decimal);
    const QString q3 = Rounded(f.Q3, column, decimal), high = Rounded(f.PHigh, column, decimal);
    QString text;
    if (low != q1)
        text += QLatin1Char('(') + low + dash + QLatin1Char(')');
    text += q1;
    if (q3 != q1)
        text += dash + q3;
    // The upper bracket is tested against q3 even when q3 itself was left out. That still reads
    // correctly, because q3 then has the same text as q1: "8.4(–9.0)".
    if (high != q3)
        text += QLatin1Char('(') + dash + high + QLatin1Char(')');
    return text;
}

// Each column is sorted and summarised on its own copy, so the collection keeps its measuring
// order and the L, W and Q of one spore stay at the same index.
std::array<TColumnFigures, ReportColumnCount> FiguresOfCollection(
    const TSporeCollection &c, TOuterValues outer)
{
    std::array<TColumnFigures, ReportColumnCount> f {};
    for (int i = 0; i < ReportColumnCount; ++i)
        f[std::size_t(i)] = FiguresOf(c.Values[std::size_t(i)], outer);
    return f;
}

// The word opens the sentence only for the first column, hence the capital; Q is the same in both
// places.
QString ColumnWord(TReportColumn column, bool first)
{
    switch (column) {
    case rcL:
        return first ? QStringLiteral("Length") : QStringLiteral("length");
    case rcW:
        return first ? QStringLiteral("Width") : QStringLiteral("width");
    case rcQ:
        return QStringLiteral("Q");
    }
    return {};
}

bool Below(double p)
{
    return p < TestLevel; // NaN (nothing to test) counts as no difference
}

// A statistic in a table: fixed decimals, "–" when the data do not give it.
QString Fixed(double v, const char *pattern, QChar decimal)
{
    // The dash is the plain character, not an HTML entity, so the HTML report can escape a whole
    // cell without damaging it.
    return std::isfinite(v) ? FormatFloat(QString::fromLatin1(pattern), v, decimal, QString()) : EnDash;
}

// A p-value in a table: four decimals, or three significant digits in exponent form below 0.0001.
QString PTable(double p, QChar decimal)
{
    if (!std::isfinite(p))
        return EnDash;
    // An exact zero is kept out of the exponent form and goes through the four-decimal pattern. A
    // p of 0.00005 takes the exponent branch.
    if (p != 0 && p < 0.0001)
        return FormatFloat(QStringLiteral("0.00E-00"), p, decimal, QString());
    return FormatFloat(QStringLiteral("0.0000"), p, decimal, QString());
}

// Pads but does not cut: a text longer than the width stays whole and pushes the rest of its row
// to the right.
QString Padded(const QString &text, int width)
{
    return text.rightJustified(width);
}

// Gives p10 for anything but the 5 % choice, min/max included, so callers ask for this heading
// only after checking that the outer values are not min/max. The same holds for the high heading.
QString OuterLowHeading(TOuterValues outer)
{
    return outer == ovPercentile5 ? QStringLiteral("p5") : QStringLiteral("p10");
}

QString OuterHighHeading(TOuterValues outer)
{
    return outer == ovPercentile5 ? QStringLiteral("p95") : QStringLiteral("p90");
}

QString SideLabel(bool measure)
{
    return measure ? QStringLiteral("Measurements") : QStringLiteral("Comparison");
}

QJsonValue Number(long double v)
{
    // The check comes after narrowing to double, so a value too large for a double becomes null as
    // well. JSON has no notation for NaN or infinity.
    const double d = double(v);
    return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
}

// An empty collection gets its file, count, unit and description but no column objects, so a
// reader must check n before looking for L, W or Q. The description has a fixed decimal point,
// which keeps the JSON independent of the locale.
QJsonObject SideJson(
    const TSporeCollection &c, const std::array<TColumnFigures, ReportColumnCount> &f, TOuterValues outer)
{
    QJsonObject o;
    o.insert("file", c.File);
    o.insert("n", c.N());
    o.insert("unit", c.Unit);
    o.insert("description", DescriptionLine(c, outer, tfPlain, QLatin1Char('.')));
    if (c.N() == 0)
        return o;
    for (int i = 0; i < ReportColumnCount; ++i) {
        const TColumnFigures &g = f[std::size_t(i)];
        QJsonObject col;
        col.insert("min", Number(g.Min));
        // The meaning of p_low and p_high follows the chosen outer values; with min/max they
        // repeat min and max.
        col.insert("p_low", Number(g.PLow));
        col.insert("q1", Number(g.Q1));
        col.insert("median", Number(g.Median));
        col.insert("q3", Number(g.Q3));
        col.insert("p_high", Number(g.PHigh));
        col.insert("max", Number(g.Max));
        col.insert("mean", Number(g.Mean));
        col.insert("sd", Number(g.Sd));
        o.insert(ColumnKeys[i], col);
    }
    return o;
}

// The collections hold long doubles while the tests take doubles; the order of the values is kept.
std::vector<double> AsDoubles(const std::vector<long double> &v)
{
    return std::vector<double>(v.begin(), v.end());
}

} // namespace

// Expects ascending values. The rank is n × fraction + 0.5, counted from 1, with linear
// interpolation between the two values around it. For 30 values, 5 % gives rank 2.0, the second
// smallest, and 10 % gives 3.5, halfway between the third and fourth. An empty list gives 0.
long double PercentileOfSorted(const std::vector<long double> &x, long double fraction)
{
    const std::size_t n = x.size();
    if (n == 0)
        return 0;
    const long double p = static_cast<long double>(n) * fraction + 0.5L;
    // A rank below 1 has no lower neighbour, and k - 1 would wrap around below zero. Five values
    // at 5 % give rank 0.75 and so the smallest value.
    if (p < 1)
        return x.front();
    const auto k = static_cast<std::size_t>(std::floor(p));
    // From rank n upwards there is no x[k] to interpolate towards. Five values at 95 % give rank
    // 5.25 and so the largest value.
    if (k >= n)
        return x.back();
    const long double f = p - static_cast<long double>(k);
    return x[k - 1] + f * (x[k] - x[k - 1]);
}

// This is the lower fraction; the upper one is taken as 1 minus it, so the two outer values lie
// symmetrically.
long double OuterFraction(TOuterValues outer)
{
    switch (outer) {
    case ovMinMax:
        return 0;
    case ovPercentile5:
        return 0.05L;
    case ovPercentile10:
        return 0.10L;
    }
    // Reached only by a value outside the enumeration, which is then treated like min/max.
    return 0;
}

QString OuterValuesName(TOuterValues outer)
{
    switch (outer) {
    case ovMinMax:
        return QStringLiteral("min/max");
    case ovPercentile5:
        return QStringLiteral("5/95 %");
    case ovPercentile10:
        return QStringLiteral("10/90 %");
    }
    return {};
}

// Takes the vector by value because it sorts it; the caller's order is untouched. An empty list
// returns the default figures before any statistics are calculated.
TColumnFigures FiguresOf(std::vector<long double> x, TOuterValues outer)
{
    TColumnFigures f;
    if (x.empty())
        return f;
    std::sort(x.begin(), x.end());
    // Everything the statistics fields show comes from their own routine, so the report and the fields
    // never disagree.
    const TStats s = StatsOfSorted(x);
    f.N = s.Samples;
    f.Min = s.MinVal;
    f.Max = s.MaxVal;
    f.Q1 = s.LwrQrt;
    f.Q3 = s.UprQrt;
    f.Median = s.Median;
    f.Mean = s.Average;
    f.Sd = s.StdDev;
    const long double fraction = OuterFraction(outer);
    // For min/max the extremes are taken directly. The percentile formula would end at the same
    // values, since fractions 0 and 1 give ranks 0.5 and n + 0.5, which are clamped to the first
    // and last value.
    f.PLow = outer == ovMinMax ? s.MinVal : PercentileOfSorted(x, fraction);
    f.PHigh = outer == ovMinMax ? s.MaxVal : PercentileOfSorted(x, 1 - fraction);
    return f;
}

// Only the file name is shown in the text and HTML reports, while the JSON writes File as it is
// stored.
QString TSporeCollection::Name() const
{
    return File.isEmpty() ? QStringLiteral("(unsaved)") : QFileInfo(File).fileName();
}

// Expects cells in the order L, W, a third one that is not read, and Q. The cells are parsed with
// the current decimal separator. A row that fails a check is skipped without notice, so N can be
// smaller than the number of rows. The unit is not set here.
TSporeCollection CollectionFromRows(const QList<QStringList> &rows, const QString &file)
{
    TSporeCollection c;
    c.File = file;
    const QChar decimal = DecimalSeparator();
    for (const QStringList &row : rows) {
        long double l = 0, w = 0, q = 0;
        // The size test must come first, since it guards the access to the first two cells.
        if (row.size() < 2 || !TextToFloat(row[0], l, decimal) || !TextToFloat(row[1], w, decimal))
            continue;
        // The negated comparisons also reject NaN, which a plain "l <= 1e-10" would let through.
        // The lower bound on W also keeps the division below away from zero.
        if (!(l > 1e-10) || !(w > 1e-10) || !std::isfinite(l) || !std::isfinite(w))
            continue;
        // A missing, unreadable or non-positive Q does not cost the row: it is calculated from the
        // lengths, so 10 × 8 gives 1.25. A usable Q cell is taken as it stands, even if it differs
        // from L / W.
        if (row.size() < 4 || !TextToFloat(row[3], q, decimal) || !(q > 1e-10) || !std::isfinite(q))
            q = l / w;
        // The three columns grow together, one value each per accepted row. This keeps them
        // equally long and lets one index address one spore.
        c.Values[rcL].push_back(l);
        c.Values[rcW].push_back(w);
        c.Values[rcQ].push_back(q);
    }
    return c;
}

TSporeCollection CollectionFromStore(TCSVDatabase &store, const QString &file)
{
    // D is fetched only to keep Q at index 3, where CollectionFromRows looks for it. Dropping it
    // would shift Q into the unread cell.
    const int fields[4] = { store.FieldIndex(QStringLiteral("L")),
        store.FieldIndex(QStringLiteral("W")),
        store.FieldIndex(QStringLiteral("D")),
        store.FieldIndex(QStringLiteral("Q")) };
    QList<QStringList> rows;
    for (int r = 0; r < store.RecordCount(); ++r) {
        const TCSVRowData &row = store.GetRow(r);
        QStringList cells;
        // A negative index stands for a column the store lacks; an empty cell takes its place so
        // that the later cells keep their positions.
        for (const int f : fields)
            cells << (f < 0 ? QString() : row.Text(f));
        rows << cells;
    }
    return CollectionFromRows(rows, file);
}

// Builds a line such as "(8.0–)8.4–9.1(–9.6) × 6.1–6.8 µm, Q = 1.30–1.42, Lm × Wm = 8.8 × 6.5 µm,
// Qm = 1.36, n = 30". Qm is the mean of the single Q values, not Lm / Wm: spores of 10 × 5 and 12
// × 4 give Qm 2.50, although 11 / 4.5 is 2.44. An empty collection gives only "n = 0".
QString DescriptionLine(const TSporeCollection &c, TOuterValues outer, TTextForm form, QChar decimal)
{
    const TMarks m = MarksOf(form);
    if (c.N() == 0)
        return m.N + QStringLiteral(" = 0");
    const auto f = FiguresOfCollection(c, outer);
    const QString unit = QLatin1Char(' ') + UnitText(c.Unit, form);
    const QString x = QLatin1Char(' ') + m.Times + QLatin1Char(' ');
    return ColumnRange(f[rcL], rcL, m.Dash, decimal) + x + ColumnRange(f[rcW], rcW, m.Dash, decimal) + unit
        + QStringLiteral(", ") + m.Q + QStringLiteral(" = ") + ColumnRange(f[rcQ], rcQ, m.Dash, decimal)
        + QStringLiteral(", ") + m.Lm + x + m.Wm + QStringLiteral(" = ") + Rounded(f[rcL].Mean, rcL, decimal)
        + x + Rounded(f[rcW].Mean, rcW, decimal) + unit + QStringLiteral(", ") + m.Qm + QStringLiteral(" = ")
        + Rounded(f[rcQ].Mean, rcQ, decimal) + QStringLiteral(", ") + m.N + QStringLiteral(" = ")
        + QString::number(c.N());
}

// Builds "L = 8.8 ± 0.5 µm, W = 6.5 ± 0.3 µm, Q = 1.36 ± 0.08"; Q is a ratio and carries no unit.
// An empty collection gives an empty string, and the reports leave out the whole line for it.
QString MeanSdLine(const TSporeCollection &c, TTextForm form, QChar decimal)
{
    const TMarks m = MarksOf(form);
    if (c.N() == 0)
        return {};
    // The outer values are not used in this line, so min/max is passed to spare the percentile
    // calculation.
    const auto f = FiguresOfCollection(c, ovMinMax);
    const QString pm = QLatin1Char(' ') + m.PlusMinus + QLatin1Char(' ');
    const QString unit = QLatin1Char(' ') + UnitText(c.Unit, form);
    auto part = [&](TReportColumn col) {
        return Rounded(f[col].Mean, col, decimal) + pm + Rounded(f[col].Sd, col, decimal);
    };
    return m.L + QStringLiteral(" = ") + part(rcL) + unit + QStringLiteral(", ") + m.W + QStringLiteral(" = ")
        + part(rcW) + unit + QStringLiteral(", ") + m.Q + QStringLiteral(" = ") + part(rcQ);
}

// Keeps copies of both collections beside the figures, so the report can be rendered later without
// the originals. Changing Outer afterwards would not update the stored figures; a new report has
// to be made.
TSporeReport MakeSporeReport(
    const TSporeCollection &measure, const std::optional<TSporeCollection> &compare, TOuterValues outer)
{
    TSporeReport r;
    r.Outer = outer;
    r.Measure = measure;
    r.Compare = compare;
    r.MeasureFigures = FiguresOfCollection(measure, outer);
    // Without a comparison the compare figures, matches and tests keep their defaults. Readers
    // must check Compare before using them.
    if (!compare)
        return r;
    r.CompareFigures = FiguresOfCollection(*compare, outer);
    for (int i = 0; i < ReportColumnCount; ++i) {
        // Sorted copies are used because StatsOfSorted needs ordered values, while the report's
        // own columns must stay aligned by spore.
        std::vector<long double> a = measure.Values[std::size_t(i)], b = compare->Values[std::size_t(i)];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // Calculated before the size check and regardless of it, because the text and HTML reports
        // show the match in place of the tests when a side is too small.
        r.Match[std::size_t(i)] = CorrelationPercent(StatsOfSorted(a), StatsOfSorted(b));
    }
    // Both sides must reach the minimum. The renderers read Tests only when this flag is set.
    r.Testable = measure.N() >= MinTestSamples && compare->N() >= MinTestSamples;
    if (r.Testable)
        for (int i = 0; i < ReportColumnCount; ++i)
            r.Tests[std::size_t(i)] = CompareSamples(
                AsDoubles(measure.Values[std::size_t(i)]), AsDoubles(compare->Values[std::size_t(i)]));
    return r;
}

// Shortens a p-value for running text: 0.0004 gives "< 0.001", 0.0432 gives "0.043" and 0.25 gives
// "0.25". The tables use PTable instead, which keeps more digits.
QString PValueText(double p, QChar decimal)
{
    if (!std::isfinite(p))
        return EnDash;
    if (p < 0.001)
        return QStringLiteral("< ") + FormatFloat(QStringLiteral("0.000"), 0.001, decimal, QString());
    return FormatFloat(p < 0.1 ? QStringLiteral("0.000") : QStringLiteral("0.00"), p, decimal, QString());
}

// Writes one clause per column, joined by semicolons. A column differs when both tests fall below
// the level, does not differ when neither does, and is unclear when only one does. An example
// clause is "Length differs (Welch p < 0.001, Mann–Whitney p = 0.004)".
QString TestsSentence(const TSporeReport &r, QChar decimal)
{
    if (!r.Compare)
        return QStringLiteral("No comparison is open.");
    if (!r.Testable)
        return QStringLiteral("The collections are too small to test (fewer than %1 measurements on a side).")
            .arg(MinTestSamples);
    QStringList clauses;
    for (int i = 0; i < ReportColumnCount; ++i) {
        const TTwoSampleTests &t = r.Tests[std::size_t(i)];
        const auto column = TReportColumn(i);
        // The "= " is left out below 0.001 because PValueText then starts with "< ". The limit
        // here and the one in PValueText must stay the same, or the text would read "= < 0.001" or
        // lack its sign.
        const QString ps = QStringLiteral(" (Welch p ")
            + (t.Welch.P < 0.001 ? QString() : QStringLiteral("= ")) + PValueText(t.Welch.P, decimal)
            + QStringLiteral(", Mann") + EnDash + QStringLiteral("Whitney p ")
            + (t.MannWhitney.P < 0.001 ? QString() : QStringLiteral("= "))
            + PValueText(t.MannWhitney.P, decimal) + QLatin1Char(')');
        const bool welch = Below(t.Welch.P), mw = Below(t.MannWhitney.P);
        const QString word = ColumnWord(column, i == 0);
        if (welch && mw)
            clauses << word + QStringLiteral(" differs") + ps;
        else if (!welch && !mw)
            clauses << word + QStringLiteral(" does not differ") + ps;
        else
            clauses << word + QStringLiteral(" is unclear") + ps;
    }
    return clauses.join(QStringLiteral("; ")) + QLatin1Char('.');
}

// Builds the report as a list of lines joined at the end. The columns are aligned by padding with
// spaces, so they line up only in a fixed-width font.
QString ReportText(const TSporeReport &r, QChar decimal)
{
    QStringList lines;
    auto side = [&](const TSporeCollection &c, bool measure) {
        lines << SideLabel(measure) + QStringLiteral(": ") + c.Name();
        lines << DescriptionLine(c, r.Outer, tfPlain, decimal);
        if (c.N() > 0)
            lines << QStringLiteral("Mean ") + PlusMinus + QStringLiteral(" SD: ")
                    + MeanSdLine(c, tfPlain, decimal);
        lines << QString();
    };
    side(r.Measure, true);
    if (r.Compare)
        side(*r.Compare, false);

    // Table of figures.
    const bool outer = r.Outer != ovMinMax;
    // The headings and the values in each row are built by separate code with the same conditions
    // for the outer columns; a column added to one must be added to the other at the same place.
    QStringList heads { QStringLiteral("n"), QStringLiteral("min") };
    if (outer)
        heads << OuterLowHeading(r.Outer);
    heads << QStringLiteral("q1") << QStringLiteral("median") << QStringLiteral("q3");
    if (outer)
        heads << OuterHighHeading(r.Outer);
    heads << QStringLiteral("max") << QStringLiteral("mean") << QStringLiteral("SD");
    // Both values go into a single arg call, so a percent sign and digit inside the unit text are
    // not mistaken for a further placeholder.
    lines << QStringLiteral("Figures (L and W in %1), outer values %2:")
                 .arg(r.Measure.Unit, OuterValuesName(r.Outer));
    // The 16 characters match the label width in the rows below; the longest label, "Measurements
    // L", takes 14 of them.
    QString head = QString(16, QLatin1Char(' '));
    for (const QString &h : heads)
        head += Padded(h, 8);
    lines << head;
    auto rows =
        [&](const TSporeCollection &c, const std::array<TColumnFigures, ReportColumnCount> &f, bool measure) {
            for (int i = 0; i < ReportColumnCount; ++i) {
                const TColumnFigures &g = f[std::size_t(i)];
                const auto col = TReportColumn(i);
                QString line =
                    (SideLabel(measure) + QLatin1Char(' ') + QLatin1String(ColumnKeys[i])).leftJustified(16);
                line += Padded(QString::number(g.N), 8);
                QList<long double> values { g.Min };
                if (outer)
                    values << g.PLow;
                values << g.Q1 << g.Median << g.Q3;
                if (outer)
                    values << g.PHigh;
                values << g.Max << g.Mean << g.Sd;
                // For an empty collection the figures are only defaults, so dashes are printed
                // instead of zeros that would look like measurements.
                for (const long double v : values)
                    line += Padded(c.N() > 0 ? Rounded(v, col, decimal) : EnDash, 8);
                lines << line;
            }
        };
    rows(r.Measure, r.MeasureFigures, true);
    if (r.Compare)
        rows(*r.Compare, r.CompareFigures, false);
    lines << QString();

    if (r.Compare) {
        lines << QStringLiteral("Tests (measurements against comparison):");
        if (r.Testable) {
            // Four characters, the same as the key letter and three spaces that begin each row
            // below.
            QString h = QStringLiteral("    ");
            for (const char *t : { "Welch t", "df", "p", "U", "p", "Hedges g", "match" })
                h += Padded(QString::fromLatin1(t), 10);
            lines << h;
            for (int i = 0; i < ReportColumnCount; ++i) {
                const TTwoSampleTests &t = r.Tests[std::size_t(i)];
                QString line = QLatin1String(ColumnKeys[i]) + QStringLiteral("   ");
                line += Padded(Fixed(t.Welch.T, "#0.000", decimal), 10);
                line += Padded(Fixed(t.Welch.Df, "#0.0", decimal), 10);
                line += Padded(PTable(t.Welch.P, decimal), 10);
                line += Padded(Fixed(t.MannWhitney.U, "#0.0", decimal), 10);
                line += Padded(PTable(t.MannWhitney.P, decimal), 10);
                line += Padded(Fixed(t.HedgesG, "#0.000", decimal), 10);
                line +=
                    Padded(Fixed(double(r.Match[std::size_t(i)]), "#0", decimal) + QStringLiteral(" %"), 10);
                lines << line;
            }
        } else {
            lines << QStringLiteral("Match of the quartile ranges: L %1 %, W %2 %, Q %3 %")
                         .arg(Fixed(double(r.Match[rcL]), "#0", decimal),
                             Fixed(double(r.Match[rcW]), "#0", decimal),
                             Fixed(double(r.Match[rcQ]), "#0", decimal));
        }
        // Printed in both cases: after the table it sums up the tests, and after the match line it
        // says why there are none.
        lines << TestsSentence(r, decimal);
    }
    // The figures table is followed by a blank line, which would be left at the end when there is
    // no comparison. The text ends with exactly one line break.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Produces a fragment without html or body tags, holding the same content as the text report. The
// file name, units and image source are escaped; the description and mean lines go in as they are,
// since they already contain markup. An empty plotImage leaves the picture out.
QString ReportHtml(const TSporeReport &r, QChar decimal, const QString &plotImage)
{
    QString html;
    auto side = [&](const TSporeCollection &c, bool measure) {
        html += QStringLiteral("<p><b>") + SideLabel(measure) + QStringLiteral("</b>: ")
            + c.Name().toHtmlEscaped() + QStringLiteral("<br>")
            + DescriptionLine(c, r.Outer, tfHtml, decimal);
        if (c.N() > 0)
            html += QStringLiteral("<br>Mean &plusmn; SD: ") + MeanSdLine(c, tfHtml, decimal);
        html += QStringLiteral("</p>\n");
    };
    side(r.Measure, true);
    if (r.Compare)
        side(*r.Compare, false);

    const bool outer = r.Outer != ovMinMax;
    html += QStringLiteral("<p>Figures (<i>L</i> and <i>W</i> in %1), outer values %2:</p>\n")
                .arg(r.Measure.Unit.toHtmlEscaped(), OuterValuesName(r.Outer));
    html += QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr><th></th><th>n</th><th>min</th>");
    if (outer)
        html += QStringLiteral("<th>") + OuterLowHeading(r.Outer) + QStringLiteral("</th>");
    html += QStringLiteral("<th>q1</th><th>median</th><th>q3</th>");
    if (outer)
        html += QStringLiteral("<th>") + OuterHighHeading(r.Outer) + QStringLiteral("</th>");
    html += QStringLiteral("<th>max</th><th>mean</th><th>SD</th></tr>\n");
    auto rows =
        [&](const TSporeCollection &c, const std::array<TColumnFigures, ReportColumnCount> &f, bool measure) {
            for (int i = 0; i < ReportColumnCount; ++i) {
                const TColumnFigures &g = f[std::size_t(i)];
                const auto col = TReportColumn(i);
                html += QStringLiteral("<tr><td>") + SideLabel(measure) + QStringLiteral(" <i>")
                    + QLatin1String(ColumnKeys[i]) + QStringLiteral("</i></td><td align=\"right\">")
                    + QString::number(g.N) + QStringLiteral("</td>");
                // The order must follow the header cells above, with the outer values present
                // under the same condition.
                QList<long double> values { g.Min };
                if (outer)
                    values << g.PLow;
                values << g.Q1 << g.Median << g.Q3;
                if (outer)
                    values << g.PHigh;
                values << g.Max << g.Mean << g.Sd;
                for (const long double v : values)
                    html += QStringLiteral("<td align=\"right\">")
                        + (c.N() > 0 ? Rounded(v, col, decimal) : QStringLiteral("&ndash;"))
                        + QStringLiteral("</td>");
                html += QStringLiteral("</tr>\n");
            }
        };
    rows(r.Measure, r.MeasureFigures, true);
    if (r.Compare)
        rows(*r.Compare, r.CompareFigures, false);
    html += QStringLiteral("</table>\n");

    if (r.Compare) {
        html += QStringLiteral("<p>Tests (measurements against comparison):</p>\n");
        if (r.Testable) {
            html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr><th></th>"
                                   "<th>Welch <i>t</i></th><th>df</th><th><i>p</i></th><th><i>U</i></th>"
                                   "<th><i>p</i></th><th>Hedges <i>g</i></th><th>match</th></tr>\n");
            for (int i = 0; i < ReportColumnCount; ++i) {
                const TTwoSampleTests &t = r.Tests[std::size_t(i)];
                const QStringList cells { Fixed(t.Welch.T, "#0.000", decimal),
                    Fixed(t.Welch.Df, "#0.0", decimal),
                    PTable(t.Welch.P, decimal),
                    Fixed(t.MannWhitney.U, "#0.0", decimal),
                    PTable(t.MannWhitney.P, decimal),
                    Fixed(t.HedgesG, "#0.000", decimal),
                    Fixed(double(r.Match[std::size_t(i)]), "#0", decimal) + QStringLiteral(" %") };
                html += QStringLiteral("<tr><td><i>") + QLatin1String(ColumnKeys[i])
                    + QStringLiteral("</i></td>");
                // These cells hold plain text, so they can be escaped as a whole.
                for (const QString &cell : cells)
                    html += QStringLiteral("<td align=\"right\">") + cell.toHtmlEscaped()
                        + QStringLiteral("</td>");
                html += QStringLiteral("</tr>\n");
            }
            html += QStringLiteral("</table>\n");
        } else {
            html += QStringLiteral(
                "<p>Match of the quartile ranges: <i>L</i> %1 %, <i>W</i> %2 %, <i>Q</i> %3 %</p>\n")
                        .arg(Fixed(double(r.Match[rcL]), "#0", decimal),
                            Fixed(double(r.Match[rcW]), "#0", decimal),
                            Fixed(double(r.Match[rcQ]), "#0", decimal));
        }
        // The sentence may contain "< 0.001", whose sign has to be escaped to be valid in HTML.
        html += QStringLiteral("<p>") + TestsSentence(r, decimal).toHtmlEscaped() + QStringLiteral("</p>\n");
    }
    if (!plotImage.isEmpty())
        html += QStringLiteral("<p><img src=\"") + plotImage.toHtmlEscaped() + QStringLiteral("\"></p>\n");
    return html;
}

// The "comparison" key is present only with a second collection, and "tests" only when both sides
// are large enough. The match percentages are not written. QJsonObject orders its keys itself, so
// the order of the inserts does not affect the output.
QString ReportJson(const TSporeReport &r)
{
    QJsonObject o;
    o.insert("measurements", SideJson(r.Measure, r.MeasureFigures, r.Outer));
    if (r.Compare) {
        o.insert("comparison", SideJson(*r.Compare, r.CompareFigures, r.Outer));
        if (r.Testable) {
            QJsonObject tests;
            for (int i = 0; i < ReportColumnCount; ++i) {
                const TTwoSampleTests &t = r.Tests[std::size_t(i)];
                QJsonObject col;
                // A statistic that is not finite becomes null and its key stays, so each column
                // object has the same set of keys.
                col.insert("welch_t", Number(t.Welch.T));
                col.insert("welch_df", Number(t.Welch.Df));
                col.insert("welch_p", Number(t.Welch.P));
                col.insert("mannwhitney_u", Number(t.MannWhitney.U));
                col.insert("mannwhitney_p", Number(t.MannWhitney.P));
                col.insert("hedges_g", Number(t.HedgesG));
                tests.insert(ColumnKeys[i], col);
            }
            o.insert("tests", tests);
        }
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

} // namespace sporalyx
