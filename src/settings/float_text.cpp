/*
 * Converts numbers to and from text with charconv, which ignores the locale, and puts the decimal
 * separator in or takes it out by hand. FloatToText lets to_chars round once, splits the result
 * into digits and exponent, and lays those out as fixed or scientific text. TextToFloat goes the
 * other way: it copies the accepted characters into a plain string with '.' and hands that to
 * from_chars. The double overload parses as long double and then narrows. On failure both leave
 * the caller's value as it was.
 */
#include "settings/float_text.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <string>

namespace sporalyx
{

QChar DecimalSeparator()
{
    const std::lconv *conv = std::localeconv();
    if (conv && conv->decimal_point && conv->decimal_point[0])
        return QChar::fromLatin1(conv->decimal_point[0]);
    return QLatin1Char('.');
}

QString FloatToText(long double value, int digits, QChar separator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero also lands here and loses its sign.
    if (value == 0)
        return QStringLiteral("0");
    // Keeps the precision below at 0 to 17, which also keeps the text well inside buf.
    digits = std::clamp(digits, 1, 18);

    // Round once to `digits` significant digits; the mantissa digits and the exponent come from the
    // scientific form so that fixed and scientific output agree on the rounding.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
    std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    const int exponent = std::stoi(sci.substr(ePos + 1));
    std::string mantissa;
    const bool negative = sci[0] == '-';
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (sci[i] != '.')
            mantissa += sci[i];
    // 1200 arrives with digits "1200..." and exponent 3 and leaves "12"; the fixed branch puts the
    // zeros back.
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();

    QString out;
    if (negative)
        out += QLatin1Char('-');
    const int fixedLimit = std::min(digits, 15);
    if (exponent >= -4 && exponent < fixedLimit) {
        if (exponent < 0) {
            out += QLatin1Char('0');
            out += separator;
            // 0.00123 has exponent -3: two zeros, then the digits 123.
            out += QString(-exponent - 1, QLatin1Char('0'));
            out += QString::fromLatin1(mantissa.data(), qsizetype(mantissa.size()));
        } else {
            const int intDigits = exponent + 1;
            for (int i = 0; i < intDigits; ++i)
                out += i < int(mantissa.size()) ? QLatin1Char(mantissa[i]) : QLatin1Char('0');
            // 12.5 has digits 125 and exponent 1, so two go before the separator and 5 after it.
            if (int(mantissa.size()) > intDigits) {
                out += separator;
                out +=
                    QString::fromLatin1(mantissa.data() + intDigits, qsizetype(mantissa.size()) - intDigits);
            }
        }
        return out;
    }
    out += QLatin1Char(mantissa[0]);
    if (mantissa.size() > 1) {
        out += separator;
        out += QString::fromLatin1(mantissa.data() + 1, qsizetype(mantissa.size()) - 1);
    }
    out += QLatin1Char('E');
    out += QString::number(exponent);
    return out;
}

bool TextToFloat(const QString &text, long double &value, QChar separator)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto isBlank = [](QChar c) {
        return c.unicode() <= 32;
    };
    while (i < n && isBlank(text[i]))
        ++i;
    std::string plain;
    // from_chars rejects a leading plus, so only a minus is copied.
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-'))
            plain += '-';
        ++i;
    }
    int mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            plain += char(c.unicode());
            ++mantissaDigits;
        } else if (c == separator && !seenSeparator) {
            plain += '.';
            seenSeparator = true;
        } else {
            break;
        }
    }
    // Either side of the separator may be empty (",5" or "5,"), but not both.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            plain += char(text[i++].unicode());
        int expDigits = 0;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            plain += char(text[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    while (i < n && isBlank(text[i]))
        ++i;
    // A second separator or a thousands separator stops the digit loop and is rejected here.
    if (i != n)
        return false;
    long double parsed = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0, overflow is not a number of this type.
        if (std::fabs(parsed) < 1)
            parsed = 0;
        else
            return false;
    } else if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool TextToFloat(const QString &text, double &value, QChar separator)
{
    long double v = 0;
    if (!TextToFloat(text, v, separator))
        return false;
    // Checked before the cast, which is undefined for a value beyond the range of double.
    if (std::fabs(v) > 1.7976931348623157e308L)
        return false;
    value = double(v);
    return true;
}

} // namespace sporalyx
