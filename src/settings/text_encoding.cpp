/*
 * Turns file bytes into text and back, and tells the caller which encoding it met. DecodeText
 * looks for a byte-order mark first, then tries UTF-8 through IsValidUtf8, and falls back to
 * Windows-1252, which has a character for every byte, so decoding has no failure result. Handing
 * the reported encoding to EncodeText writes the text back in the same form. SplitLines works on
 * decoded text, so line breaks are found the same way in every encoding. The functions share no
 * state beyond one constant table.
 */
#include "settings/text_encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sporalyx
{

namespace
{

// Code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

char EncodeWindows1252Char(char16_t c)
{
    // Units equal to their byte pass straight through. 0x80..0x9F do not, because those bytes
    // stand for other characters; they are searched in the table, whose index gives the byte:
    // 0x2026 is found at index 5 and becomes 0x85.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c)
            return char(0x80 + i);
    return '?';
}

// Cuts a decoded text at its first NUL.
QString CutAtNul(QString text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QString DecodeUtf16(const char *data, qsizetype size, bool bigEndian)
{
    const qsizetype units = size / 2; // a trailing odd byte is no character
    // Sized for the longest possible result and left unfilled. The loop counts the units it writes
    // and the truncate below drops the rest, so no uninitialised unit gets out.
    QString text(units, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    qsizetype n = 0;
    for (; n < units; ++n) {
        // Combined by hand, so the result does not depend on the machine's byte order: the bytes
        // 20 AC give 0x20AC when bigEndian is set and 0xAC20 otherwise.
        const char16_t u = bigEndian ? char16_t((in[2 * n] << 8) | in[2 * n + 1])
                                     : char16_t(in[2 * n] | (in[2 * n + 1] << 8));
        if (u == 0)
            break;
        out[n] = u;
    }
    text.truncate(n);
    return text;
}

} // namespace

bool IsValidUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t minimum = 0;
        // The lead byte gives the number of following bytes, its own value bits and the smallest
        // value that needs this length. E2 82 AC has extra 2 and starts with cp 2, which grows to
        // 0x82 and then to 0x20AC.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The whole sequence must lie inside the buffer before p[k] is read; a text cut off within
        // a character is not valid.
        if (end - p <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // C0 80 decodes to 0, which is below its minimum of 0x80, and is refused here as overlong.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QString DecodeWindows1252(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

QByteArray EncodeWindows1252(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = EncodeWindows1252Char(in[i]);
    return bytes;
}

bool FitsWindows1252(const QString &text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    // A genuine "?" is below 0x80, so it is not mistaken for the replacement character.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (in[i] >= 0x80 && EncodeWindows1252Char(in[i]) == '?')
            return false;
    return true;
}

QString DecodeText(const QByteArray &bytes, TTextEncoding &encoding)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    const auto byteAt = [&](qsizetype i) {
        return static_cast<unsigned char>(data[i]);
    };
    // The marks are tested before the search for a NUL byte, because in UTF-16 a zero byte is half
    // of many ordinary characters: FF FE 41 00 is "A", and a byte search would cut it in the
    // middle.
    if (size >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        encoding = TTextEncoding::Utf8Bom;
        return CutAtNul(QString::fromUtf8(data + 3, size - 3));
    }
    if (size >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        encoding = TTextEncoding::Utf16LE;
        return DecodeUtf16(data + 2, size - 2, false);
    }
    if (size >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        encoding = TTextEncoding::Utf16BE;
        return DecodeUtf16(data + 2, size - 2, true);
    }
    // Only the bytes before a NUL count, both for the detection and for the text.
    qsizetype used = size;
    if (const void *nul = std::memchr(data, 0, std::size_t(size)))
        used = static_cast<const char *>(nul) - data;
    // Empty and plain ASCII content passes too and is reported as Utf8.
    if (IsValidUtf8(data, used)) {
        encoding = TTextEncoding::Utf8;
        return QString::fromUtf8(data, used);
    }
    encoding = TTextEncoding::Windows1252;
    return DecodeWindows1252(data, used);
}

QByteArray EncodeText(const QString &text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return text.toUtf8();
    case TTextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        const bool big = encoding == TTextEncoding::Utf16BE;
        QByteArray bytes(2 + 2 * text.size(), Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(bytes.data());
        out[0] = big ? 0xFE : 0xFF;
        out[1] = big ? 0xFF : 0xFE;
        const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned char hi = static_cast<unsigned char>(in[i] >> 8);
            const unsigned char lo = static_cast<unsigned char>(in[i] & 0xFF);
            out[2 + 2 * i] = big ? hi : lo;
            out[3 + 2 * i] = big ? lo : hi;
        }
        return bytes;
    }
    case TTextEncoding::Windows1252:
        return EncodeWindows1252(text);
    }
    // Reached only with a value that is none of the enumerators.
    return text.toUtf8();
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && p[i] != u'\r' && p[i] != u'\n')
            ++i;
        lines.append(text.mid(start, i - start));
        // Taking a CR and then an LF makes the pair one break, while two LFs stay two: "a\r\n\nb"
        // gives "a", "" and "b".
        if (i < n && p[i] == u'\r')
            ++i;
        if (i < n && p[i] == u'\n')
            ++i;
    }
    return lines;
}

QStringList DecodeLines(const QByteArray &bytes, TTextEncoding &encoding)
{
    return SplitLines(DecodeText(bytes, encoding));
}

} // namespace sporalyx
