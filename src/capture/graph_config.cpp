/*
 * Turns the settings of a capture graph into one comma-separated string and back. SaveGraph builds
 * name=value items and JoinCommaText quotes those that need it; RestoreGraph splits the string
 * again and looks each setting up by name, so the order of different names does not matter and
 * unknown names are ignored. A missing or unreadable setting gets a default instead of stopping
 * the restore. The stream methods carry the same string behind a length, and their results tell
 * whether the transfer was whole, not whether the settings made sense.
 */
#include "capture/graph_config.h"

#include "settings/float_text.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

namespace sporalyx
{

namespace
{

// These are the characters SplitCommaText treats as separators or quotes, so the two must change
// together. An empty item needs no quotes: it is written as nothing between two commas.
bool NeedsQuotes(const QString &item)
{
    for (QChar c : item)
        if ((c.unicode() >= 1 && c.unicode() <= 32) || c == QLatin1Char('"') || c == QLatin1Char(','))
            return true;
    return false;
}

bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Returns -1 for a character that is no digit; callers test for a negative result.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Decimal, or hexadecimal after "$"; optional blanks before and a sign. Anything else is no integer.
bool TextToInt(const QString &text, std::int64_t &value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    }
    // Empty text, a lone sign or a lone "$" is no number. This is also how a missing setting
    // reaches its fallback, since Value returns an empty string for it.
    if (i >= n)
        return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const int digit = HexDigit(text[i]);
        // The second test rejects letters in decimal text: "1A" fails, while "$1A" gives 26.
        if (digit < 0 || digit >= base)
            return false;
        v = v * base + digit;
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value cannot overflow however long the text is.
        if (v > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
            return false;
    }
    if (negative)
        v = -v;
    // The sign is already applied here, so -2147483648 passes and 2147483648 does not.
    if (base == 10
        && (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()))
        return false;
    // "$FFFFFFFF" reads as -1, as a 32-bit integer would.
    if (base == 16 && !negative)
        v = std::int32_t(std::uint32_t(v));
    value = v;
    return true;
}

class TItems
{
public:
    explicit TItems(const QString &text)
        : FItems(SplitCommaText(text))
    {
    }

    // The text after the first "=" of the first item whose name matches without regard to case.
    QString Value(const QString &name) const
    {
        for (const QString &item : FItems) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString itemName = eq < 0 ? item : item.left(eq);
            // A name without "=" counts as present but empty, and it hides a later item of the
            // same name.
            if (itemName.compare(name, Qt::CaseInsensitive) == 0)
                return eq < 0 ? QString() : item.mid(eq + 1);
        }
        return QString();
    }

    std::int32_t Int(const QString &name, std::int32_t fallback) const
    {
        std::int64_t v = 0;
        return TextToInt(Value(name), v) ? std::int32_t(v) : fallback;
    }

    // Absent or unreadable means true, which matches SaveGraph writing a flag only when it is
    // false. Zero and negative numbers are false.
    bool Bool(const QString &name) const { return Int(name, 1) > 0; }

    // An empty value cannot be told from a missing one, so a file name saved empty comes back as
    // the fallback.
    QString Text(const QString &name, const QString &fallback) const
    {
        const QString v = Value(name);
        return v.isEmpty() ? fallback : v;
    }

private:
    QStringList FItems;
};

// Pairs of hexadecimal digits up to the first pair that is not; an odd count reads as if a "0" led.
QByteArray HexToBytes(QString hex, int maxBytes)
{
    // "ABC" becomes "0ABC" and gives the bytes 0A and BC.
    if (hex.size() % 2 != 0)
        hex.prepend(QLatin1Char('0'));
    QByteArray out;
    // The limit stops the output at maxBytes, which lets a caller copy the result into a fixed
    // array of that size.
    for (qsizetype i = 0; i + 1 < hex.size() && out.size() < maxBytes; i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.append(char(hi * 16 + lo));
    }
    return out;
}

QString BytesToHex(const std::uint8_t *data, qsizetype size)
{
    // Two digits are written for each byte, high half first, so that HexToBytes reads the same
    // bytes back.
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(size * 2);
    for (qsizetype i = 0; i < size; ++i) {
        out += QLatin1Char(digits[data[i] >> 4]);
        out += QLatin1Char(digits[data[i] & 15]);
    }
    return out;
}

} // namespace

QString JoinCommaText(const QStringList &items)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &item = items[i];
        if (NeedsQuotes(item)) {
            QString quoted = item;
            // Inner quotes are doubled before the outer ones are added; a"b becomes "a""b". Doing
            // it afterwards would double the enclosing quotes as well.
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            out += QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            out += item;
        }
    }
    return out;
}

// Blanks outside quotes separate items just as commas do: the text a b,c gives three items. This
// is why JoinCommaText has to quote an item that holds a space.
QStringList SplitCommaText(const QString &text)
{
    QStringList items;
    // The text ends at a NUL (a stream may carry one); scanning on past it would never advance.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype p = 0;
    // Gives a NUL past the end, so looking one character beyond a quote never reads outside the
    // text.
    auto at = [&](qsizetype i) {
        return i < n ? text[i] : QChar(0);
    };
    while (p < n && IsBlank(text[p]))
        ++p;
    while (p < n) {
        QString item;
        if (text[p] == QLatin1Char('"')) {
            // Up to the closing quote; a doubled quote stands for one; an open quote runs to the end.
            ++p;
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (at(p + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > 32 && text[p] != QLatin1Char(','))
                ++p;
            // The item is empty when the scan starts on a comma, so "a,,b" yields an empty item in
            // the middle.
            item = text.mid(start, p - start);
        }
        items.append(item);
        while (p < n && IsBlank(text[p]))
            ++p;
        if (p < n && text[p] == QLatin1Char(',')) {
            // A comma as the very last character means one more, empty item: "a," gives two. The
            // loop would otherwise end without adding it.
            if (p + 1 >= n)
                items.append(QString());
            do
                ++p;
            while (p < n && IsBlank(text[p]));
        }
    }
    return items;
}

// RestoreGraph starts from this state, but these false flags are not its defaults: restoring an
// empty text turns them on, because Bool answers true for a missing name.
void TGraphConfig::Clear()
{
    WantBitmaps = false;
    WantCapture = false;
    WantPreview = false;
    DoPreallocFile = false;
    UseTempFile = false;
    PreallocFileSize = 0;
    TempCaptureFileName = QStringLiteral("captemp.avi");
    CaptureFileName = QStringLiteral("capture.avi");
    VCapMode = TVCapMode {};
    DVResolution = TDVResolution::dvrFull;
    PixelFormat = TBitmapPixelFormat::pf24bit;
    VCapSource.clear();
    VComp.clear();
    VCompState.clear();
}

QString TGraphConfig::SaveGraph() const
{
    QStringList items;
    // True flags are left out and rely on the default of Bool. Changing that default would change
    // the meaning of strings already saved.
    auto flag = [&](const char *name, bool value) {
        if (!value)
            items << QLatin1String(name) + QLatin1String("=0");
    };
    // The quotes later enclose the whole item, name included: a file called my clip.avi is saved
    // as "CaptureFileName=my clip.avi".
    auto item = [&](const char *name, const QString &value) {
        items << QLatin1String(name) + QLatin1Char('=') + value;
    };
    flag("AutoSize", AutoSize);
    flag("WantBitmaps", WantBitmaps);
    flag("WantCapture", WantCapture);
    flag("WantPreview", WantPreview);
    flag("DoPreallocFile", DoPreallocFile);
    flag("UseTempFile", UseTempFile);
    item("PreallocFileSize", QString::number(PreallocFileSize));
    item("TempCaptureFileName", TempCaptureFileName);
    item("CaptureFileName", CaptureFileName);
    item("DVResolution", QString::number(int(DVResolution)));
    item("PixelFormat", QString::number(int(PixelFormat)));
    item("VCapSource", VCapSource);
    item("VComp", VComp);
    const auto subtype = VCapMode.MediaSubType.Bytes();
    // The subtype is stored as its 16 raw bytes in hexadecimal, in the order of Bytes(), which
    // FromBytes takes back on restore.
    item("VCapModeMediaSubType", BytesToHex(subtype.data(), qsizetype(subtype.size())));
    item("VCapModeWidth", QString::number(VCapMode.Width));
    item("VCapModeHeight", QString::number(VCapMode.Height));
    item("VCapModeBits", QString::number(VCapMode.BitCount));
    item("FrameRate", FloatToText(VCapMode.FrameRate, 15));
    item("VCompState",
        BytesToHex(reinterpret_cast<const std::uint8_t *>(VCompState.constData()), VCompState.size()));
    return JoinCommaText(items);
}

void TGraphConfig::RestoreGraph(const QString &layout)
{
    Clear();
    const TItems items(layout);
    AutoSize = items.Bool(QStringLiteral("AutoSize"));
    WantBitmaps = items.Bool(QStringLiteral("WantBitmaps"));
    WantCapture = items.Bool(QStringLiteral("WantCapture"));
    WantPreview = items.Bool(QStringLiteral("WantPreview"));
    DoPreallocFile = items.Bool(QStringLiteral("DoPreallocFile"));
    UseTempFile = items.Bool(QStringLiteral("UseTempFile"));
    // A negative size would wrap to one the next restore cannot read back; it counts as bad.
    PreallocFileSize = std::uint32_t(std::max(items.Int(QStringLiteral("PreallocFileSize"), 0), 0));
    TempCaptureFileName = items.Text(QStringLiteral("TempCaptureFileName"), QStringLiteral("captemp.avi"));
    CaptureFileName = items.Text(QStringLiteral("CaptureFileName"), QStringLiteral("capture.avi"));
    // Only the low byte counts, and it is checked before the cast to the enumeration: 258 reads as
    // 2, while -1 becomes 255 and falls back to dvrFull.
    const std::uint32_t dv = std::uint32_t(items.Int(QStringLiteral("DVResolution"), 1)) & 0xff;
    DVResolution = dv > 4 ? TDVResolution::dvrFull : TDVResolution(dv);
    // Handled like DVResolution, with 8 as the highest value accepted.
    const std::uint32_t pf = std::uint32_t(items.Int(QStringLiteral("PixelFormat"), 6)) & 0xff;
    PixelFormat = pf > 8 ? TBitmapPixelFormat::pf24bit : TBitmapPixelFormat(pf);
    VCapSource = items.Value(QStringLiteral("VCapSource"));
    VComp = items.Value(QStringLiteral("VComp"));

    // Starts zeroed, so a short or damaged hexadecimal text leaves the remaining bytes 0; the
    // limit of 16 keeps the copy inside the array.
    std::array<std::uint8_t, 16> subtype {};
    const QByteArray subtypeBytes = HexToBytes(items.Value(QStringLiteral("VCapModeMediaSubType")), 16);
    for (qsizetype i = 0; i < subtypeBytes.size(); ++i)
        subtype[std::size_t(i)] = std::uint8_t(subtypeBytes[i]);
    VCapMode.MediaSubType = TGuid::FromBytes(subtype);
    VCapMode.Width = items.Int(QStringLiteral("VCapModeWidth"), 320);
    VCapMode.Height = items.Int(QStringLiteral("VCapModeHeight"), 240);
    VCapMode.BitCount = items.Int(QStringLiteral("VCapModeBits"), 24);
    double rate = 0;
    // Written as !(rate > 0) so that a NaN is refused too, which rate <= 0 would let through. A
    // rate of exactly 100 is still accepted.
    if (!TextToFloat(items.Value(QStringLiteral("FrameRate")), rate) || !(rate > 0) || rate > 100)
        rate = 10;
    VCapMode.FrameRate = rate;
    VCompState = HexToBytes(items.Value(QStringLiteral("VCompState")), std::numeric_limits<int>::max());
}

bool TGraphConfig::SaveGraphToStream(QIODevice *stream) const
{
    if (!stream)
        return false;
    const QString text = SaveGraph();
    // The count is in UTF-16 units, not bytes. The text "AB" is written as 02 00 00 00 41 00 42
    // 00, low byte first whatever the machine's own byte order. RestoreGraphFromStream depends on
    // this layout.
    const std::uint32_t count = std::uint32_t(text.size());
    QByteArray bytes;
    bytes.reserve(4 + text.size() * 2);
    for (int i = 0; i < 4; ++i)
        bytes.append(char(count >> (8 * i)));
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    // A partial write counts as failure, though the bytes already written stay in the stream.
    return stream->write(bytes) == bytes.size();
}

// The settings change only after the whole text has been read, so a false result leaves this
// object as it was. The stream position may have moved by then.
bool TGraphConfig::RestoreGraphFromStream(QIODevice *stream)
{
    if (!stream)
        return false;
    const QByteArray head = stream->read(4);
    if (head.size() != 4)
        return false;
    std::uint32_t count = 0;
    // The cast to an unsigned byte comes first because char may be signed; a byte such as 0xC8
    // would otherwise spread ones into the higher bits.
    for (int i = 0; i < 4; ++i)
        count |= std::uint32_t(std::uint8_t(head[i])) << (8 * i);
    // A count larger than the stream holds cannot be transferred whole; refuse before allocating.
    if (!stream->isSequential() && qint64(count) * 2 > stream->bytesAvailable())
        return false;
    const QByteArray body = stream->read(qint64(count) * 2);
    // Sequential devices skip the check above, so this is where a text cut short is caught for
    // them.
    if (body.size() != qsizetype(count) * 2)
        return false;
    QString text(qsizetype(count), Qt::Uninitialized);
    for (std::uint32_t i = 0; i < count; ++i)
        text[i] = QChar(char16_t(std::uint8_t(body[2 * i]) | std::uint8_t(body[2 * i + 1]) << 8));
    RestoreGraph(text);
    return true;
}

} // namespace sporalyx
