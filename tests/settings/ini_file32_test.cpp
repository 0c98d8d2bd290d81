/*
 * Checks TIniFile32 against real files: how it finds sections and keys, converts values, lays out
 * lines on saving, keeps a file's encoding, and behaves when a file cannot be read or written. A
 * typical test writes known bytes into its own temporary folder, opens them, reads or changes
 * values, then compares the lines in memory with the raw bytes on disk. Some open the file a
 * second time to show that a change survives a reload. The failed-write test changes process-wide
 * limits and signal handling, so it has to put them back before it ends.
 */
#include "numeric_locale.h"
#include "settings/ini_file32.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sporalyx;
using sporalyx::testing_support::ReadFileBytes;
using sporalyx::testing_support::WriteFileBytes;

namespace
{

// What a read of a missing or unreadable file gives, so that it never equals an expected content.
const QByteArray Unreadable("<unreadable>");

// Ends every line with CR LF, the last one too, and encodes as UTF-8. Saves write the same form,
// so the helper serves both to build input files and to state the expected bytes.
QByteArray Crlf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

// Googletest builds a new fixture for each test, so each gets its own empty folder, which
// QTemporaryDir removes together with its files afterwards.
struct TIniTest : ::testing::Test {
    QTemporaryDir Dir;
    QString Path(const QString &name = QStringLiteral("test.ini")) const { return Dir.filePath(name); }
    // A file with the given lines (CR LF), opened.
    std::unique_ptr<TIniFile32> Open(const QStringList &lines)
    {
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function
        // returning void.
        EXPECT_TRUE(WriteFileBytes(Path(), Crlf(lines)));
        return std::make_unique<TIniFile32>(Path());
    }
};

} // namespace

// Opening a path whose folders do not exist creates the folders and a zero-byte file at once,
// before anything is written. Reads then give the caller's default.
TEST_F(TIniTest, MissingFileIsCreatedWithItsFolders)
{
    const QString path = Dir.filePath(QStringLiteral("a/b/c/new.ini"));
    TIniFile32 ini(path);
    EXPECT_EQ(ini.ReadString("Setup", "Width", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Setup", "Width", 7), 7);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(ini.FileName(), path);

    ini.WriteString("Setup", "Width", "640");
    // A new section gets a blank line in front of it even when the file was empty, hence the
    // leading empty string here and the leading CR LF on disk.
    EXPECT_EQ(ini.Lines().ToStringList(), QStringList({ "", "[Setup]", "Width=640" }));
    EXPECT_EQ(ReadFileBytes(path, Unreadable), QByteArray("\r\n[Setup]\r\nWidth=640\r\n"));
    EXPECT_EQ(ini.Encoding(), TTextEncoding::Utf8);
}

TEST_F(TIniTest, LineAndSectionRules)
{
    auto ini = Open({ "orphan=1",
        "[Setup]",
        "key = some value ",
        "empty=",
        "a=b=c",
        ";x=1",
        "dup=first",
        "dup=second",
        "no equals sign",
        "\tTab\t=\tv\t",
        " [Other]",
        "hidden=1",
        "[setup]",
        "lower=1" });
    // The default "dflt" appears nowhere in the file, so getting it back means "not found or
    // empty". The key ends at the first equals sign: "a=b=c" gives key "a" with value "b=c".
    // Blanks around key and value are trimmed, names are case-sensitive, the first of two equal
    // keys wins, and a leading semicolon does not hide a line from ReadString.
    struct TCase {
        const char *Section, *Key, *Expected;
    } cases[] = {
        { "Setup", "key", "some value" },
        { "Setup", "empty", "dflt" },
        { "Setup", "a", "b=c" },
        { "Setup", ";x", "1" },
        { "Setup", "dup", "first" },
        { "Setup", "no equals sign", "dflt" },
        { "Setup", "Tab", "v" },
        { "Setup", "KEY", "dflt" },
        { "Setup", "orphan", "dflt" },
        { "Setup", "hidden", "dflt" }, // " [Other]" ends the section...
        { "Other", "hidden", "dflt" }, // ...but cannot be found itself
        { "Setup", "lower", "dflt" },
        { "Setup", "", "dflt" },
        { "Missing", "key", "dflt" },
    };
    // The second [setup] differs from [Setup] in case alone, so its key "lower" must not be found
    // under "Setup".
    for (const auto &c : cases)
        EXPECT_EQ(ini->ReadString(c.Section, c.Key, "dflt"), QString::fromUtf8(c.Expected))
            << c.Section << "/" << c.Key;
}

TEST_F(TIniTest, IntegerAndBoolConversions)
{
    auto ini = Open({ "[N]",
        "hex0x=0x1F",
        "hexX=0X10",
        "dollar=$1F",
        "neg=-12",
        "plus=+8",
        "garbage=12abc",
        "max=2147483647",
        "over=2147483648",
        "min=-2147483648",
        "allbits=$FFFFFFFF",
        "toolong=$100000000",
        "lone0x=0x",
        "float=1.5",
        "two=2",
        "zero=0",
        "word=true" });
    // Decimal text must fit a signed 32-bit int: 2147483647 is read, 2147483648 gives the default.
    // Hex text is taken as a 32-bit pattern instead, so $FFFFFFFF is -1, while $100000000 needs a
    // 33rd bit and is refused. Trailing text as in "12abc" refuses the whole value rather than
    // yielding 12.
    struct TCase {
        const char *Key;
        int Expected;
    } cases[] = {
        { "hex0x", 31 },
        { "hexX", 16 },
        { "dollar", 31 },
        { "neg", -12 },
        { "plus", 8 },
        { "garbage", -99 },
        { "max", 2147483647 },
        { "over", -99 },
        { "min", -2147483647 - 1 },
        { "allbits", -1 },
        { "toolong", -99 },
        { "lone0x", -99 },
        { "float", -99 },
        { "missing", -99 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini->ReadInteger("N", c.Key, -99), c.Expected) << c.Key;
    // For the numeric values the default is the opposite of the expected answer, so falling back
    // to it would fail the test. "word=true" is not a number, so it gives whichever default is
    // passed.
    EXPECT_TRUE(ini->ReadBool("N", "two", false));
    EXPECT_FALSE(ini->ReadBool("N", "zero", true));
    EXPECT_TRUE(ini->ReadBool("N", "word", true));
    EXPECT_FALSE(ini->ReadBool("N", "word", false));

    ini->WriteBool("N", "b1", true);
    ini->WriteBool("N", "b0", false);
    ini->WriteInteger("N", "i", -42);
    EXPECT_EQ(ini->ReadString("N", "b1", ""), "1");
    EXPECT_EQ(ini->ReadString("N", "b0", ""), "0");
    EXPECT_EQ(ini->ReadString("N", "i", ""), "-42");
}

// The decimal sign is looked up on every call and not stored when the file is opened: the same
// object reads "0.5" under the C locale and refuses it under the German one.
TEST_F(TIniTest, FloatsFollowTheLocaleAtEachCall)
{
    auto ini = Open({ "[F]", "point=0.5", "comma=0,5", "sci=1.5E20", "bad=1.2.3" });
    {
        TNumericLocale c("C");
        ASSERT_TRUE(c.Active());
        EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "point", -1), 0.5);
        EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "comma", -1), -1);
        EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "sci", -1), 1.5e20);
        EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "bad", -1), -1);
        EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "missing", -1), -1);
        ini->WriteFloat("F", "w", 0.5);
        EXPECT_EQ(ini->ReadString("F", "w", ""), "0.5");
        ini->WriteFloat("F", "tiny", 0.00005);
        // The exponent is written without zero padding: "5E-5", where printf would give "5E-05".
        EXPECT_EQ(ini->ReadString("F", "tiny", ""), "5E-5");
    }
    TNumericLocale de("de_DE.UTF-8");
    // The German half depends on the machine's installed locales, so it is skipped rather than
    // failed where they are absent. The checks under the C locale have run by then.
    if (!de.Active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "point", -1), -1);
    EXPECT_DOUBLE_EQ(ini->ReadFloat("F", "comma", -1), 0.5);
    ini->WriteFloat("F", "w", 0.5);
    EXPECT_EQ(ini->ReadString("F", "w", ""), "0,5");
    ini->WriteFloat("F", "big", -1.25e-7);
    EXPECT_EQ(ini->ReadString("F", "big", ""), "-1,25E-7");
}

TEST_F(TIniTest, WritesPlaceLinesAndCleanUpBlanks)
{
    auto ini = Open({ "", "[A]", "x=1", "", "[B]", "y=2" });
    ini->WriteString("A", "new", "v");
    EXPECT_EQ(ini->Lines().ToStringList(), QStringList({ "", "[A]", "x=1", "new=v", "[B]", "y=2" }))
        << "the new key lands after the blank line, which the save then drops";
    // Blanks in a value are stored as given and trimmed on reading, so the line and the value read
    // back differ.
    ini->WriteString("A", "x", "  spaced  ");
    EXPECT_EQ(ini->Lines().Get(2), "x=  spaced  ");
    EXPECT_EQ(ini->ReadString("A", "x", ""), "spaced");
    // An empty key adds no key line but still creates the section. Repeating the call finds [C]
    // already there and leaves the count at 8.
    ini->WriteString("C", "", "ignored");
    EXPECT_EQ(ini->Lines().ToStringList(),
        QStringList({ "", "[A]", "x=  spaced  ", "new=v", "[B]", "y=2", "", "[C]" }));
    ini->WriteString("C", "", "still nothing");
    EXPECT_EQ(ini->Lines().Count(), 8);

    // The file on disk matches memory after every write.
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), Crlf(ini->Lines().ToStringList()));

    ini->EraseSection("B");
    EXPECT_EQ(ini->Lines().ToStringList(), QStringList({ "", "[A]", "x=  spaced  ", "new=v", "", "[C]" }));
    ini->EraseSection("A");
    EXPECT_EQ(ini->Lines().ToStringList(), QStringList({ "", "[C]" }))
        << "a removed first section leaves one blank";

    // Removing something that does not exist must leave the file's bytes unchanged.
    const QByteArray before = ReadFileBytes(Path(), Unreadable);
    ini->EraseSection("Missing");
    ini->DeleteKey("C", "missing");
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), before);
}

TEST_F(TIniTest, CleanUpCases)
{
    // A single empty line is kept before a section header and other empty lines go, though one may
    // remain at the end. In the first case three blanks before [S] become one, and two at the end
    // become one. A line holding just a space and a tab is not empty and stays.
    struct TCase {
        QStringList In, Out;
    } cases[] = {
        { { "a", "", "", "", "[S]", "k=1", "", "" }, { "a", "", "[S]", "k=1", "" } },
        { { "[S]", "", "k=1", " \t", "x [y" }, { "[S]", "k=1", " \t", "x [y" } },
        { { "", "" }, { "", "" } }, // two lines are left alone
        { { "", "", "comment" }, { "comment" } },
    };
    for (const auto &c : cases) {
        // The lines come from SetLines and CleanUp is called directly, so the result shows its
        // work alone, without the loading and saving around it.
        TIniFile32 ini(QString {});
        ini.SetLines(c.In);
        ini.CleanUp();
        EXPECT_EQ(ini.Lines().ToStringList(), c.Out) << c.In.join('|').toStdString();
    }
}

TEST_F(TIniTest, DeleteKeyAndSectionReaders)
{
    auto ini =
        Open({ "[S]", "; note", "k1 = v1", "k2=v2", "k1=again", "   ", "", "line without", "[T]", "t=1" });
    // The three readers filter differently. ReadSection and ReadSectionValues skip the comment and
    // the line without an equals sign but keep the duplicate k1; the values are rebuilt with
    // trimmed parts, so "k1 = v1" becomes "k1=v1". ReadSectionLines returns lines untouched and
    // drops just the truly empty one, not the one made of spaces.
    QStringList keys, values, lines, sections;
    ini->ReadSection("S", &keys);
    ini->ReadSectionValues("S", &values);
    ini->ReadSectionLines("S", &lines);
    ini->ReadSections(&sections);
    EXPECT_EQ(keys, QStringList({ "k1", "k2", "k1" }));
    EXPECT_EQ(values, QStringList({ "k1=v1", "k2=v2", "k1=again" }));
    EXPECT_EQ(lines, QStringList({ "; note", "k1 = v1", "k2=v2", "k1=again", "   ", "line without" }));
    EXPECT_EQ(sections, QStringList({ "S", "T" }));

    TIndexedStringList list;
    list.Add(QStringLiteral("stale"));
    int changes = 0;
    list.OnChange = [&](TIndexedStringList &) {
        ++changes;
    };
    // A missing section must still empty the caller's list and notify its listener, or stale
    // entries would pass for the section's keys.
    ini->ReadSection("Missing", &list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_GE(changes, 1);

    // Just the first k1 is deleted, which uncovers the later duplicate: the key still exists, now
    // with the value "again".
    ini->DeleteKey("S", "k1");
    EXPECT_EQ(ini->ReadString("S", "k1", ""), "again");

    try {
        // The cast chooses between the overloads for the two list types, since a bare nullptr
        // would fit either.
        ini->ReadSectionLines("S", static_cast<QStringList *>(nullptr));
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(e.Message().startsWith("Param Strings must be assigned")) << e.what();
    }
    EXPECT_THROW(ini->ReadSections(static_cast<TIndexedStringList *>(nullptr)), EAssertionFailed);

    // The old section is replaced as a whole and the new one goes to the end of the file, after
    // [T]. The empty string among the given lines is dropped, and a blank line separates the
    // sections.
    ini->WriteSectionLines("S", { "x=1", "", "y=2" });
    EXPECT_EQ(ini->Lines().ToStringList(), QStringList({ "[T]", "t=1", "", "[S]", "x=1", "y=2" }));
}

TEST_F(TIniTest, UpdateBracketWritesOnce)
{
    auto ini = Open({ "[S]", "k=0" });
    const QByteArray original = ReadFileBytes(Path(), Unreadable);
    // While the bracket is open, writes change memory and leave the file alone. The nested
    // BeginUpdate does not make a second EndUpdate necessary.
    ini->BeginUpdate();
    ini->WriteString("S", "k", "1");
    ini->WriteString("S", "j", "2");
    ini->BeginUpdate();
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), original);
    ini->EndUpdate(); // not counted: the inner end writes already
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), Crlf({ "[S]", "k=1", "j=2" }));
    // With the bracket closed, a single write reaches the disk at once again.
    ini->WriteString("S", "k", "3");
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), Crlf({ "[S]", "k=3", "j=2" }));
}

TEST_F(TIniTest, SaveReplacesTheFileKeepingItsPermissions)
{
    // The long line makes the new content much shorter than the old, so an overwrite that failed
    // to cut the file would leave a tail behind.
    auto ini = Open({ "[S]", "long=" + QString(500, 'x'), "k=1" });
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0640), 0);
    ini->DeleteKey("S", "long");
    struct stat after {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), Crlf({ "[S]", "k=1" }));
}

TEST_F(TIniTest, EncodingsRoundTripByteForByte)
{
    const QString text = QStringLiteral("\r\n[Lens]\r\nName=Zei\u00DF \u00B5m \u20AC\r\nNA=0.65\r\n");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    // Both byte orders are built by hand behind their byte order marks. The euro sign U+20AC
    // becomes AC 20 in little-endian and 20 AC in big-endian form.
    for (QChar ch : text) {
        utf16le += char(ch.unicode() & 0xFF), utf16le += char(ch.unicode() >> 8);
        utf16be += char(ch.unicode() >> 8), utf16be += char(ch.unicode() & 0xFF);
    }
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        TTextEncoding Encoding;
    } cases[] = {
        { "utf8", text.toUtf8(), TTextEncoding::Utf8 },
        { "utf8 bom", "\xEF\xBB\xBF" + text.toUtf8(), TTextEncoding::Utf8Bom },
        { "utf16le", utf16le, TTextEncoding::Utf16LE },
        { "utf16be", utf16be, TTextEncoding::Utf16BE },
        // 0xDF sharp s, 0xB5 micro, 0x80 euro, 0x81 (undefined in the code page) kept as it is
        { "cp1252",
            QByteArray("\r\n[Lens]\r\nName=Zei\xDF \xB5m \x80\x81\r\nNA=0.65\r\n"),
            TTextEncoding::Windows1252 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteFileBytes(Path(), c.Bytes));
        TIniFile32 ini(Path());
        EXPECT_EQ(ini.Encoding(), c.Encoding);
        // A prefix comparison, because the Windows-1252 case carries one more character, from byte
        // 0x81, after the euro sign.
        EXPECT_TRUE(
            ini.ReadString("Lens", "Name", "").startsWith(QStringLiteral("Zei\u00DF \u00B5m \u20AC")));
        ini.WriteString("Lens", "NA", "0.65"); // same value: forces a save
        // The whole file is compared, so a lost byte order mark, changed line ends or a replaced
        // 0x81 would show up here.
        EXPECT_EQ(ReadFileBytes(Path(), Unreadable), c.Bytes);
        ini.WriteString("Lens", "NA", "0.7");
        TIniFile32 again(Path());
        EXPECT_EQ(again.Encoding(), c.Encoding);
        EXPECT_EQ(again.ReadString("Lens", "NA", ""), "0.7");
    }
}

TEST_F(TIniTest, LineEndsAndNul)
{
    // A lone CR, a lone LF and the pair CR LF each end a line, and saving turns them all into CR
    // LF.
    QByteArray bytes("[S]\ra=1\nb=2\r\nc=3");
    // Appended as a single char because a C string literal would end at the NUL. Reading stops
    // there too: c=3 is kept, while d=4 behind it is neither found nor written back.
    bytes += '\0';
    bytes += "\r\nd=4\r\n";
    ASSERT_TRUE(WriteFileBytes(Path(), bytes));
    TIniFile32 ini(Path());
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "c", ""), "3");
    EXPECT_EQ(ini.ReadString("S", "d", "none"), "none");
    ini.WriteString("S", "b", "22");
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), Crlf({ "[S]", "a=1", "b=22", "c=3" }));
}

TEST_F(TIniTest, BadInputGivesDefaults)
{
    // Invalid UTF-8 (a lone continuation byte) is read as Windows-1252.
    ASSERT_TRUE(WriteFileBytes(Path(), QByteArray("[S]\r\nk=caf\xE9\r\nbad=\x80\xBF\r\n")));
    {
        TIniFile32 ini(Path());
        EXPECT_EQ(ini.Encoding(), TTextEncoding::Windows1252);
        EXPECT_EQ(ini.ReadString("S", "k", ""), QStringLiteral("caf\u00E9"));
    }
    // A character that Windows-1252 lacks moves the file to UTF-8 rather than losing it.
    {
        TIniFile32 ini(Path());
        ini.WriteString("S", "omega", QStringLiteral("\u03A9"));
        TIniFile32 again(Path());
        // The text already in the file must be converted along with the new value: "k" was one
        // byte E9 for its last letter and has to read the same from the UTF-8 file.
        EXPECT_EQ(again.Encoding(), TTextEncoding::Utf8);
        EXPECT_EQ(again.ReadString("S", "omega", ""), QStringLiteral("\u03A9"));
        EXPECT_EQ(again.ReadString("S", "k", ""), QStringLiteral("caf\u00E9"));
    }
    // Random binary content.
    std::mt19937 rng(7);
    // The generator has a fixed seed, so each run gets the same 64 KiB and a failure can be
    // repeated. Opening must not throw, and the read must fall back to its default.
    QByteArray binary(64 * 1024, Qt::Uninitialized);
    for (auto &b : binary)
        b = char(rng());
    ASSERT_TRUE(WriteFileBytes(Path(), binary));
    {
        TIniFile32 ini(Path());
        EXPECT_EQ(ini.ReadInteger("Setup", "Width", 640), 640);
    }
    // One line of 50 MB.
    {
        QByteArray huge("[S]\r\nk=");
        huge += QByteArray(50 * 1024 * 1024, 'v');
        huge += "\r\nn=5\r\n";
        ASSERT_TRUE(WriteFileBytes(Path(), huge));
    }
    TIniFile32 ini(Path());
    // The key behind the huge line is read first, to show that the long line does not stop later
    // ones from being found. The huge value itself is no number, so ReadInteger gives its default.
    EXPECT_EQ(ini.ReadInteger("S", "n", 0), 5);
    EXPECT_EQ(ini.ReadInteger("S", "k", -1), -1);
    EXPECT_EQ(ini.ReadString("S", "k", "").size(), 50 * 1024 * 1024);
}

TEST_F(TIniTest, UnwritableTargetsRaiseTheFileErrors)
{
    // A path below a regular file can be neither created nor opened, even by root.
    ASSERT_TRUE(WriteFileBytes(Path("plain"), "x"));
    const QString below = Path("plain/sub/new.ini");
    try {
        TIniFile32 ini(below);
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot create file \"" + below + "\". ")) << e.what();
        // The message must be longer than its fixed beginning, that is, some reason has to follow
        // the file name.
        EXPECT_GT(e.Message().size(), QString("Cannot create file \"" + below + "\". ").size()) << "a reason";
    }

    // A named pipe would block a plain read.
    const QString fifo = Path("pipe.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Braces are needed: with parentheses the statement would declare a new variable called fifo
    // instead of opening the pipe.
    EXPECT_THROW(TIniFile32 { fifo }, EFileError);

    // The folder of an open file turns into a regular file: the write fails, memory keeps it.
    const QString folder = Path("gone");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Opening creates x.ini inside the folder, so the constructor succeeds and the later error
    // comes from the write alone.
    TIniFile32 ini(folder + "/x.ini");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(WriteFileBytes(folder, "now a file"));
    EXPECT_THROW(ini.WriteString("S", "k", "v"), EFileError);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
}

TEST_F(TIniTest, ReadOnlyAndUnreadableFiles)
{
    // Root passes the permission checks these expectations rely on.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads and writes files whatever their mode";
    auto ro = Open({ "[S]", "k=1" });
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0444), 0);
    try {
        // The folder itself stays writable, so renaming a new file over the old one would succeed
        // despite mode 0444. The write must respect the file's own mode and report that it cannot
        // open it.
        ro->WriteString("S", "k", "2");
        ADD_FAILURE() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot open file \"" + Path() + "\". ")) << e.what();
    }
    // The failed save does not roll back the change: memory holds "2" while the file still has
    // "1".
    EXPECT_EQ(ro->ReadString("S", "k", ""), "2");
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0), 0);
    EXPECT_THROW(TIniFile32 { Path() }, EFileError);
    EXPECT_THROW(ro->LoadFromFile(), EFileError);
}

TEST_F(TIniTest, MetaTagImportAndExport)
{
    const QStringList page = {
        "<html><head>",
        "<meta name=\"INIVALUE\" content=\"before any section\">",
        "<META NAME=\"INISECTION\" CONTENT=\" Setup \">",
        "<meta name=\"INIVALUE\"",
        "  content=\"640\">",
        "<meta name=\"INIVALUE\" content=\"\">",
        "<meta name=\"inivalue\" content=\"Mixed Case\">",
        "<meta name=\"INISECTION\" content=\"Notes\">",
        "<meta name=\"INIVALUE\" content=\"a=b\">",
        "</head>",
        "<meta name=\"INISECTION\" content=\"AfterHead\">",
    };
    ASSERT_TRUE(WriteFileBytes(Path("page.htm"), Crlf(page)));
    const QByteArray original = ReadFileBytes(Path("page.htm"), Unreadable);
    TIniFile32 ini(Path("page.htm"));
    EXPECT_TRUE(ini.UseMetaTags());
    // Values are numbered from 0 within each section, and tag names match in either case. The
    // value before the first section is ignored, the tag split over two lines is joined, and the
    // empty one is skipped without using up a number, so "Mixed Case" gets 1. Nothing after the
    // closing head tag is taken.
    EXPECT_EQ(ini.Lines().ToStringList(),
        QStringList({ "[Setup]", "0=640", "1=Mixed Case", "", "[Notes]", "0=a=b" }));
    EXPECT_EQ(ini.ReadString("Setup", "1", ""), "Mixed Case");
    ini.WriteString("Setup", "2", "new");
    EXPECT_EQ(ReadFileBytes(Path("page.htm"), Unreadable), original)
        << "an imported page is never overwritten";

    QStringList tags;
    // Export writes section names and values but not the keys, so the order of the lines is what
    // gives the values their numbers on the next import.
    ini.SaveToMetaTags(tags);
    EXPECT_EQ(tags,
        QStringList({ "<meta name=\"INISECTION\" content=\"Setup\">",
            "<meta name=\"INIVALUE\" content=\"640\">",
            "<meta name=\"INIVALUE\" content=\"Mixed Case\">",
            "<meta name=\"INIVALUE\" content=\"new\">",
            "<meta name=\"INISECTION\" content=\"Notes\">",
            "<meta name=\"INIVALUE\" content=\"a=b\">" }));
    QStringList script;
    ini.SaveToJavascript(script);
    // The six tags stand at indexes 3 to 8, after the heading and a blank line; the remaining
    // entries frame them.
    ASSERT_EQ(script.size(), 11);
    EXPECT_EQ(script[1], "//------ INISECTION and INIVALUE meta tags ------");
    EXPECT_EQ(script[2], "");
    EXPECT_EQ(script[3], "document.write(\"<meta name=\\\"INISECTION\\\" content=\\\"Setup\\\">\")");
    EXPECT_EQ(script[4], "document.write(\"<meta name=\\\"INIVALUE\\\" content=\\\"640\\\">\")");
    EXPECT_EQ(script[10], "");

    // A page with tags but no value stays an ordinary file.
    TIniFile32 plain(QString {});
    EXPECT_FALSE(plain.LoadFromMetaTags({ "<meta name=\"INISECTION\" content=\"Only\">" }));
    EXPECT_EQ(plain.Lines().ToStringList(), QStringList({ "[Only]" }));
}

TEST_F(TIniTest, FileMentioningAMetaTagWithoutValuesKeepsItsContent)
{
    // The tag text sits inside an ordinary value. Taking the file for a page would replace its
    // lines with an empty import, and the next write could then lose them, so the test writes once
    // and reloads.
    auto ini = Open({ "[Picture]", "Notes=copied from <META name=x> of a page", "", "[Setup]", "Width=640" });
    EXPECT_FALSE(ini->UseMetaTags());
    EXPECT_EQ(ini->ReadString("Setup", "Width", ""), "640");
    ini->WriteString("Setup", "Height", "480");
    TIniFile32 again(Path());
    EXPECT_EQ(again.ReadString("Picture", "Notes", ""), "copied from <META name=x> of a page");
    EXPECT_EQ(again.ReadString("Setup", "Width", ""), "640");
    EXPECT_EQ(again.ReadString("Setup", "Height", ""), "480");
}

TEST_F(TIniTest, FailedWriteLeavesTheOldFileWhole)
{
    // A write that cannot finish (a file size limit stands in for a full disk, and works for root too)
    // must keep every byte of the previous file and name the file in the error.
    auto ini = Open({ "[S]", "k=1", "other=keep" });
    const QByteArray before = ReadFileBytes(Path(), Unreadable);
    // Hidden files are listed as well, so that a leftover temporary file is noticed even if its
    // name starts with a dot.
    const QStringList files = QDir(QFileInfo(Path()).path()).entryList(QDir::Files | QDir::Hidden);
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error the code can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The old file has 22 bytes, so the limit is 30, while the new content needs 221 and cannot be
    // completed. Lowering just the soft limit lets the test raise it again without special rights.
    small.rlim_cur = rlim_t(before.size() + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        // The error is caught and its text kept for later, so that the limit and the handler are
        // restored before any check runs. If nothing is thrown, the message stays empty and the
        // check for the path fails.
        ini->WriteString("S", "k", QString(200, QLatin1Char('x')));
    } catch (const EFileError &e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(message.contains(Path())) << message.toStdString();
    EXPECT_EQ(ReadFileBytes(Path(), Unreadable), before);
    EXPECT_EQ(QDir(QFileInfo(Path()).path()).entryList(QDir::Files | QDir::Hidden), files)
        << "no temporary file is left behind";
}
