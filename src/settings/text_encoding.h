// Decoding and encoding of the text files the program keeps (settings, specimens, lenses): byte-order
// marks, UTF-8 versus Windows-1252 detection, and the line rules (CR LF, LF or CR; NUL ends the text).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sporalyx
{

// How a text was stored, so that it can be written back the same way.
enum class TTextEncoding {
    Utf8, // no mark; also what new files get
    Utf8Bom, // EF BB BF
    Utf16LE, // FF FE
    Utf16BE, // FE FF
    Windows1252, // no mark and not valid UTF-8: a file made with a Western Windows code page
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(const char *data, qsizetype size);

// Windows-1252 without loss: the five bytes the code page leaves undefined map to the C1 controls of
// the same value, so every byte survives a round trip.
QString DecodeWindows1252(const char *data, qsizetype size);
// Characters outside the code page become "?".
QByteArray EncodeWindows1252(const QString &text);
// True when every character of the text has a byte in Windows-1252.
bool FitsWindows1252(const QString &text);

// Decodes a whole file: detects the mark (or its absence) and returns the text up to the first NUL.
QString DecodeText(const QByteArray &bytes, TTextEncoding &encoding);
// The mark of the encoding followed by the text.
QByteArray EncodeText(const QString &text, TTextEncoding encoding);

// Splits at CR LF, LF or a lone CR. An empty text has no lines; a final line break adds no empty line.
QStringList SplitLines(const QString &text);
// Decoding and splitting in one step.
QStringList DecodeLines(const QByteArray &bytes, TTextEncoding &encoding);

} // namespace sporalyx
