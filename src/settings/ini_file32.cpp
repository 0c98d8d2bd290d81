/*
 * Keeps a settings file of [section] headers and key=value lines as one flat list of lines, and
 * reads and edits it by section and key. Loading decodes the file and remembers its encoding; when
 * the text holds meta tags with values, the lines are rebuilt from those tags instead. A lookup
 * finds the header line through the list's hash index and then scans forward to the next header.
 * The editing methods change the list and end in SaveToFile, which tidies blank lines and rewrites
 * the whole file. Nothing is written while a batch is open, when there is no file name, or when
 * the lines came from meta tags.
 */
#include "settings/ini_file32.h"

#include "settings/float_text.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sporalyx
{

namespace
{

// The bare tag names are what LoadFromMetaTags searches for, ignoring case; the longer strings
// below are the wrappers that the two export methods put around a name or value.
const QString kSectionTag = QStringLiteral("INISECTION");
const QString kValueTag = QStringLiteral("INIVALUE");
const QString kMetaSectionOpen = QStringLiteral("<meta name=\"INISECTION\" content=\"");
const QString kMetaValueOpen = QStringLiteral("<meta name=\"INIVALUE\" content=\"");
const QString kMetaClose = QStringLiteral("\">");
// The tag sits inside a JavaScript string literal, so its own quotes carry a backslash: the
// section Main comes out as document.write("<meta name=\"INISECTION\" content=\"Main\">").
const QString kScriptSectionOpen =
    QStringLiteral("document.write(\"<meta name=\\\"INISECTION\\\" content=\\\"");
const QString kScriptValueOpen = QStringLiteral("document.write(\"<meta name=\\\"INIVALUE\\\" content=\\\"");
const QString kScriptClose = QStringLiteral("\\\">\")");

// Cuts spaces and control characters (code units up to 32) from both ends without copying. The
// result points into the caller's string, so that string must outlive it.
QStringView TrimmedView(QStringView s)
{
    while (!s.isEmpty() && s.front().unicode() <= 32)
        s = s.mid(1);
    while (!s.isEmpty() && s.back().unicode() <= 32)
        s.chop(1);
    return s;
}

// Blanks around the brackets are allowed, text after them is not: "  [Main] " is a header, "[Main]
// x" is not. The scans below rely on this test to find where a section ends.
bool IsSectionLine(const QString &line)
{
    const QStringView t = TrimmedView(line);
    return !t.isEmpty() && t.front() == QLatin1Char('[') && t.back() == QLatin1Char(']');
}

// KeyOfLine(line) == ident, without building the key.
bool KeyIs(const QString &line, const QString &ident)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 && TrimmedView(QStringView(line).left(eq)) == ident;
}

// Splits at the first "=", so "a = b=c" has the key "a". A line without "=" gives an empty key,
// the same as "=x" does.
QString KeyOfLine(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : TrimBlanks(line.left(eq));
}

// The text after the first "=", so a value may contain further equal signs: "a = b=c" gives "b=c".
// The result is empty when ident does not occur before that "=".
QString ValueOfLine(const QString &line, const QString &ident)
{
    if (line.isEmpty() || ident.isEmpty())
        return QString();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const qsizetype at = line.indexOf(ident);
    if (eq < 0 || at < 0 || at >= eq)
        return QString();
    return TrimBlanks(line.mid(eq + 1));
}

// A folder of that name does not count as a file.
bool FileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Integer text as these files hold it: optional sign, then decimal digits or hexadecimal after "$" (or "0x").
// Decimal must fit in 32 bits signed; hexadecimal may use all 32 bits (so "$FFFFFFFF" is -1).
bool ParseInt32(const QString &text, std::int32_t &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
        && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "$", is not a number, and neither
    // is empty text. On each failure value is left as it was.
    if (i >= n)
        return false;
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + std::uint64_t(digit);
        // Checked after every digit, so the magnitude stays within 32 bits before the next
        // multiplication and the 64-bit product cannot overflow, however long the text is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        const auto bits = static_cast<std::uint32_t>(magnitude);
        // Negation wraps modulo 2^32: "-$1" becomes 0 - 1 = $FFFFFFFF, which is -1 as a signed
        // value.
        value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // The negative range reaches one further, so "-2147483648" is accepted while "2147483648" is
    // refused.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull)
        return false;
    // The sign is applied in 64 bits because +2147483648 has no 32-bit signed form to negate.
    value = static_cast<std::int32_t>(negative ? -std::int64_t(magnitude) : std::int64_t(magnitude));
    return true;
}

// The text between the first double quote after "CONTENT" and the next one, trimmed.
QString QuotedContent(const QString &tag)
{
    // Callers check first that the tag holds "CONTENT". The search for quotes starts behind that
    // word (7 characters), which skips the quoted name attribute before it: <meta
    // name="INISECTION" content="Main"> gives "Main".
    const qsizetype content = tag.indexOf(QLatin1String("CONTENT"), 0, Qt::CaseInsensitive);
    const qsizetype open = tag.indexOf(QLatin1Char('"'), content + 7);
    if (open < 0)
        return QString();
    const qsizetype close = tag.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return TrimBlanks(tag.mid(open + 1, close - open - 1));
}

// Takes the text between the first "[" and the first "]". When both are absent the two positions
// are equal (-1), so the comparison also covers that case and gives an empty name.
QString SectionNameOfLine(const QString &line)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    return close > open ? line.mid(open + 1, close - open - 1) : QString();
}

// The readers pass their own __LINE__, so the message tells which of them was given a null list.
[[noreturn]] void RaiseNullStrings(int line)
{
    throw EAssertionFailed(
        QStringLiteral("Param Strings must be assigned (ini_file32.cpp, line %1)").arg(line));
}

// The destination lists the section readers fill: ours (bracketed by its update) or a plain one.
struct TListSink {
    TIndexedStringList *List;
    void Begin() { List->BeginUpdate(), List->Clear(); }
    void Add(const QString &s) { List->Add(s); }
    void End() { List->EndUpdate(); }
};

// Offers the same three calls as TListSink so that one template serves both list types. A plain
// list has no update events, hence the empty End, and it keeps every string, whereas
// TIndexedStringList::Add follows that list's Duplicates setting.
struct TQStringListSink {
    QStringList *List;
    void Begin() { List->clear(); }
    void Add(const QString &s) { List->append(s); }
    void End() { }
};

// Overloaded on the pointer type, which lets the templates pick the matching sink with auto. The
// sink only borrows the list.
TListSink SinkOf(TIndexedStringList *list)
{
    return TListSink { list };
}

TQStringListSink SinkOf(QStringList *list)
{
    return TQStringListSink { list };
}

// What ReadSectionInto collects: the keys, trimmed key=value pairs, or whole lines.
enum { kReadKeys, kReadValues, kReadLines };

} // namespace

EFileError::EFileError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// Derives from logic_error, not runtime_error, so a handler for file errors does not catch a
// misuse of the interface.
EAssertionFailed::EAssertionFailed(const QString &message)
    : std::logic_error(message.toStdString())
{
}

// Loads an existing file, or else creates the folder and an empty file at once, so a path that
// cannot be written fails here and not at the first edit. With an empty name the object works in
// memory only. Both paths can throw EFileError.
TIniFile32::TIniFile32(const QString &FileName)
    : FFileName(FileName)
    , FFileBuffer(std::make_unique<TIndexedStringList>())
{
    if (!FFileName.isEmpty() && FileExists(FFileName)) {
        LoadFromFile();
        return;
    }
    if (!FFileName.isEmpty()) {
        const QString folder = QFileInfo(FFileName).path();
        if (!folder.isEmpty() && !QFileInfo(folder).isDir())
            QDir().mkpath(folder); // a failure shows up as the create error below
    }
    SaveToFile();
}

TIniFile32::~TIniFile32() = default;

// Replaces the lines in memory only; they reach the file with the next save.
void TIniFile32::SetLines(const QStringList &Value)
{
    FFileBuffer->SetStrings(Value);
}

void TIniFile32::LoadFromFile()
{
    // A pipe or device would block the read or never end; only regular files are settings files.
    const QFileInfo info(FFileName);
    if (info.exists() && !info.isDir() && !info.isFile())
        throw EFileError(QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(FFileName));
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error state has to be asked for
    // separately. Without this check a partly read file would be taken as complete and written
    // back shortened by a later save.
    if (file.error() != QFileDevice::NoError)
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file.errorString()));
    file.close();

    TTextEncoding encoding = TTextEncoding::Utf8;
    const QStringList lines = DecodeLines(bytes, encoding);
    // Kept so that WriteAll can write the file back in the encoding it was read in.
    FEncoding = encoding;
    // The lines are stored as they are first; LoadFromMetaTags clears the buffer and fills it
    // anew, which is why the loop below runs over the local copy.
    FFileBuffer->SetStrings(lines);
    FUseMetaTags = false;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("<META"), Qt::CaseInsensitive)) {
            // A file that merely mentions a meta tag (in a note, say) yields no value: it stays the
            // file it is, or the next save would write the emptied list over it.
            if (!LoadFromMetaTags(lines))
                FFileBuffer->SetStrings(lines);
            // The first match is enough, since LoadFromMetaTags goes through all the lines itself.
            break;
        }
    }
}

// Every edit ends here. CleanUp can remove lines even when nothing is written afterwards, so a
// line position found before this call must not be used after it.
void TIniFile32::SaveToFile()
{
    if (FBeginUpdate)
        return;
    CleanUp();
    // Lines built from meta tags must not overwrite the page they were read from.
    if (FUseMetaTags || FFileName.isEmpty())
        return;
    WriteAll();
}

void TIniFile32::WriteAll()
{
    const QString text = FFileBuffer->Text();
    // A character the code page lacks would turn into "?"; UTF-8 keeps it, and is what the next
    // read detects.
    if (FEncoding == TTextEncoding::Windows1252 && !FitsWindows1252(text))
        FEncoding = TTextEncoding::Utf8;
    const QByteArray bytes = EncodeText(text, FEncoding);
    // Written beside the file and renamed over it, so that a crash or a full disk mid-write leaves
    // the old file whole.
    const bool existed = FileExists(FFileName);
    const QString reason = WriteFileSafely(FFileName, bytes);
    if (reason.isEmpty())
        return;
    throw EFileError((existed ? QStringLiteral("Cannot open file \"%1\". %2")
                              : QStringLiteral("Cannot create file \"%1\". %2"))
                         .arg(FFileName, reason));
}

// Matches the whole header line exactly and by case: "Main" finds "[Main]" but not "[main]". The
// result is the header's line position, or -1.
int TIniFile32::FindSection(const QString &Section)
{
    return FFileBuffer->IndexOf(QLatin1Char('[') + Section + QLatin1Char(']'));
}

// Returns the line position of the first matching key in the section, or -1. The key is compared
// by case, with blanks around it in the file ignored.
int TIniFile32::FindKey(const QString &Section, const QString &Ident)
{
    // An empty name would match the first blank or comment line (they have no key either).
    if (Ident.isEmpty())
        return -1;
    const int header = FindSection(Section);
    if (header < 0)
        return -1;
    const TIndexedStringList &lines = *FFileBuffer;
    for (int i = header + 1; i < lines.Count(); ++i) {
        const QString line = lines.Get(i);
        if (IsSectionLine(line))
            break;
        if (KeyIs(line, Ident))
            return i;
    }
    return -1;
}

// A key that is present but has no value, as in "Width=", also gives Default, so callers cannot
// tell it from a missing key.
QString TIniFile32::ReadString(const QString &Section, const QString &Ident, const QString &Default)
{
    if (FFileBuffer->Count() == 0)
        return Default;
    const int at = FindKey(Section, Ident);
    if (at < 0)
        return Default;
    const QString value = ValueOfLine(FFileBuffer->Get(at), Ident);
    return value.isEmpty() ? Default : value;
}

// Asks for the text with an empty default, which ParseInt32 refuses, so a missing key, an empty
// value and text that is no 32-bit integer all end in Default.
std::int32_t TIniFile32::ReadInteger(const QString &Section, const QString &Ident, std::int32_t Default)
{
    QString text = ReadString(Section, Ident, QString());
    if (text.size() >= 3 && text[0] == QLatin1Char('0')
        && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X')))
        text.replace(0, 2, QLatin1Char('$'));
    std::int32_t value = 0;
    return ParseInt32(text, value) ? value : Default;
}

// Every non-zero integer counts as true. Words such as "true" are not integers and give Default.
bool TIniFile32::ReadBool(const QString &Section, const QString &Ident, bool Default)
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

// Reads with the same DecimalSeparator() that WriteFloat uses; text that cannot be converted gives
// Default.
double TIniFile32::ReadFloat(const QString &Section, const QString &Name, double Default)
{
    const QString text = ReadString(Section, Name, QString());
    if (text.isEmpty())
        return Default;
    double value = 0;
    return TextToFloat(text, value, DecimalSeparator()) ? value : Default;
}

// Replaces the first matching key in place, adds a missing key to its section, or appends the
// section at the end. With an empty Ident it only makes sure that the section exists.
void TIniFile32::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    TIndexedStringList &lines = *FFileBuffer;
    const QString keyLine = Ident + QLatin1Char('=') + Value;
    const int header = FindSection(Section);
    if (header < 0) {
        // The empty line sets the new section apart from the one before it.
        lines.Add(QString());
        lines.Add(QLatin1Char('[') + Section + QLatin1Char(']'));
        if (!Ident.isEmpty())
            lines.Add(keyLine);
    } else if (!Ident.isEmpty()) {
        int i = header + 1;
        bool replaced = false;
        for (; i < lines.Count(); ++i) {
            const QString line = lines.Get(i);
            if (IsSectionLine(line))
                break;
            if (KeyIs(line, Ident)) {
                lines.Put(i, keyLine);
                replaced = true;
                break;
            }
        }
        // A new key goes after the section's last line, directly before the next header.
        if (!replaced)
            lines.Insert(i, keyLine);
    }
    SaveToFile();
}

void TIniFile32::WriteInteger(const QString &Section, const QString &Ident, std::int32_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

// Stored as 1 or 0 because ReadBool goes through ReadInteger.
void TIniFile32::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile32::WriteFloat(const QString &Section, const QString &Name, double Value)
{
    WriteString(Section, Name, FloatToText(Value, 15, DecimalSeparator()));
}

// A missing section or key leaves the file untouched, without a save.
void TIniFile32::DeleteKey(const QString &Section, const QString &Ident)
{
    const int at = FindKey(Section, Ident);
    if (at < 0)
        return;
    FFileBuffer->Delete(at);
    SaveToFile();
}

// Removes the header and everything up to the next header, comment lines included. A missing
// section causes no save.
void TIniFile32::EraseSection(const QString &Section)
{
    const int header = FindSection(Section);
    if (header < 0)
        return;
    TIndexedStringList &lines = *FFileBuffer;
    lines.Delete(header);
    // The index stays put because each deletion moves the following lines up by one.
    while (header < lines.Count() && !IsSectionLine(lines.Get(header)))
        lines.Delete(header);
    // Keeps the neighbouring sections apart. Where an empty line already stood before the erased
    // header, CleanUp merges the two into one.
    if (header > 0)
        lines.Insert(header, QString());
    SaveToFile();
}

// Common body of the section readers. The destination is emptied even when the section is missing,
// so old content never passes for a result.
template <typename TList> void TIniFile32::ReadSectionInto(const QString &Section, TList *Strings, int Kind)
{
    auto sink = SinkOf(Strings);
    sink.Begin();
    try {
        const int header = FindSection(Section);
        const TIndexedStringList &lines = *FFileBuffer;
        // A missing section starts the loop at Count(), so it does not run at all.
        for (int i = header < 0 ? lines.Count() : header + 1; i < lines.Count(); ++i) {
            const QString line = lines.Get(i);
            if (IsSectionLine(line))
                break;
            if (Kind == kReadLines) {
                // Comments and lines without "=" are kept here, and so are lines holding only
                // blanks; just the truly empty ones are dropped.
                if (!line.isEmpty())
                    sink.Add(line);
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            if (Kind == kReadKeys)
                sink.Add(KeyOfLine(line));
            else
                sink.Add(KeyOfLine(line) + QLatin1Char('=') + TrimBlanks(line.mid(eq + 1)));
        }
    } catch (...) {
        // Adding can throw, for instance when the caller's list treats duplicates as errors. Its
        // update must still be closed, or its update count would stay raised.
        sink.End();
        throw;
    }
    sink.End();
}

template <typename TList> void TIniFile32::ReadSectionsInto(TList *Strings)
{
    auto sink = SinkOf(Strings);
    sink.Begin();
    try {
        const TIndexedStringList &lines = *FFileBuffer;
        for (int i = 0; i < lines.Count(); ++i) {
            const QString line = lines.Get(i);
            if (!IsSectionLine(line))
                continue;
            const QString t = TrimBlanks(line);
            // Drops the outer blanks, then the two brackets, then the blanks inside them: " [ Main
            // ] " gives "Main". An empty header "[]" is reported as an empty name.
            sink.Add(TrimBlanks(t.mid(1, t.size() - 2)));
        }
    } catch (...) {
        sink.End();
        throw;
    }
    sink.End();
}

void TIniFile32::ReadSection(const QString &Section, TIndexedStringList *Strings)
{
    // Null is refused before the caller's list or the buffer is touched; the other readers below
    // do the same.
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadKeys);
}

void TIniFile32::ReadSection(const QString &Section, QStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadKeys);
}

void TIniFile32::ReadSectionValues(const QString &Section, TIndexedStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadValues);
}

void TIniFile32::ReadSectionValues(const QString &Section, QStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadValues);
}

void TIniFile32::ReadSectionLines(const QString &Section, TIndexedStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadLines);
}

void TIniFile32::ReadSectionLines(const QString &Section, QStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionInto(Section, Strings, kReadLines);
}

void TIniFile32::ReadSections(TIndexedStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionsInto(Strings);
}

void TIniFile32::ReadSections(QStringList *Strings)
{
    if (!Strings)
        RaiseNullStrings(__LINE__);
    ReadSectionsInto(Strings);
}

// Replaces a whole section. The new one goes to the end of the list, wherever the old one stood,
// and the old one has to be erased first or its header would be there twice. Values are written as
// given, so each should be a complete line such as "a=1".
void TIniFile32::WriteSectionLines(const QString &Section, const QStringList &Values)
{
    EraseSection(Section);
    TIndexedStringList &lines = *FFileBuffer;
    lines.Add(QString());
    lines.Add(QLatin1Char('[') + Section + QLatin1Char(']'));
    for (const QString &value : Values)
        if (!value.isEmpty())
            lines.Add(value);
    SaveToFile();
}

// A flag and not a counter: batches do not nest, and the first EndUpdate closes the batch and
// saves.
void TIniFile32::BeginUpdate()
{
    FBeginUpdate = true;
}

void TIniFile32::EndUpdate()
{
    FBeginUpdate = false;
    SaveToFile();
}

// Leaves at most one blank line in a row, and blank lines before the last line only where the next
// line contains "[". Lists of up to two lines are left alone.
void TIniFile32::CleanUp()
{
    TIndexedStringList &lines = *FFileBuffer;
    if (lines.Count() <= 2)
        return;
    const auto blank = [&](int i) {
        return TrimBlanks(lines.Get(i)).isEmpty();
    };
    // Runs from the end so that a deletion moves only lines already visited. From "x=1", "", "",
    // "[B]" the second blank goes and one stays above the header.
    for (int i = lines.Count() - 2; i >= 0; --i)
        if (blank(i) && blank(i + 1))
            lines.Delete(i + 1);
    // Needs the first pass: with two blanks in a row, the upper one would be followed by a blank
    // and not by the header.
    for (int i = lines.Count() - 2; i >= 0; --i)
        if (blank(i) && !lines.Get(i + 1).contains(QLatin1Char('[')))
            lines.Delete(i);
}

// Rebuilds the buffer from meta tags up to the line holding </HEAD>. Meta values have no keys, so
// they are numbered from 0 in each section: section Main with values a and b becomes "[Main]",
// "0=a", "1=b". Returns true only if at least one value was found; otherwise the caller must
// restore the buffer, which was cleared.
bool TIniFile32::LoadFromMetaTags(const QStringList &SL)
{
    FUseMetaTags = false;
    TIndexedStringList &lines = *FFileBuffer;
    lines.Clear();
    QString tag;
    bool begun = false;
    // Stays -1 until the first section name, so that values before it are ignored.
    int j = -1;
    for (const QString &line : SL) {
        if (line.contains(QLatin1String("</HEAD>"), Qt::CaseInsensitive))
            break;
        // Lines are joined until one contains ">", which lets a tag run over several lines.
        tag += line;
        if (line.contains(QLatin1String("<META"), Qt::CaseInsensitive))
            begun = true;
        if (!begun || !line.contains(QLatin1Char('>')))
            continue;
        const bool hasContent = tag.contains(QLatin1String("CONTENT"), Qt::CaseInsensitive);
        if (hasContent && tag.contains(kSectionTag, Qt::CaseInsensitive)) {
            const QString name = QuotedContent(tag);
            if (!name.isEmpty()) {
                if (lines.Count() > 0)
                    lines.Add(QString());
                lines.Add(QLatin1Char('[') + name + QLatin1Char(']'));
                j = 0;
            }
        }
        if (hasContent && tag.contains(kValueTag, Qt::CaseInsensitive) && j >= 0) {
            const QString value = QuotedContent(tag);
            if (!value.isEmpty()) {
                lines.Add(QString::number(j) + QLatin1Char('=') + value);
                FUseMetaTags = true;
                // Advances only for values that were stored, so an empty one leaves no gap in the
                // numbering.
                ++j;
            }
        }
        tag.clear();
        begun = false;
    }
    return FUseMetaTags;
}

// Writes the values without their keys, in order, so LoadFromMetaTags will number them afresh:
// "x=5" is exported as 5 and comes back as "0=5". Lines with neither "[" nor "=" are left out.
void TIniFile32::SaveToMetaTags(QStringList &SL) const
{
    SL.clear();
    const TIndexedStringList &lines = *FFileBuffer;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Get(i);
        if (line.isEmpty())
            continue;
        if (line.contains(QLatin1Char('['))) {
            SL.append(kMetaSectionOpen + SectionNameOfLine(line) + kMetaClose);
        } else {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0)
                SL.append(kMetaValueOpen + TrimBlanks(line.mid(eq + 1)) + kMetaClose);
        }
    }
}

// Walks the lines as SaveToMetaTags does, but wraps each tag in a document.write call and puts an
// empty line before each section.
void TIniFile32::SaveToJavascript(QStringList &SL) const
{
    SL.clear();
    SL.append(QString());
    SL.append(QStringLiteral("//------ INISECTION and INIVALUE meta tags ------"));
    const TIndexedStringList &lines = *FFileBuffer;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines.Get(i);
        if (line.isEmpty())
            continue;
        if (line.contains(QLatin1Char('['))) {
            SL.append(QString());
            SL.append(kScriptSectionOpen + SectionNameOfLine(line) + kScriptClose);
        } else {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0)
                SL.append(kScriptValueOpen + TrimBlanks(line.mid(eq + 1)) + kScriptClose);
        }
    }
    SL.append(QString());
}

} // namespace sporalyx
