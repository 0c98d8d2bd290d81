/*
 * Turns numbers into text through number patterns and reads 32-bit integers back from text.
 * FormatFloat splits a pattern into sections, measures the one the value's sign selects, reduces
 * the value to rounded decimal digits, then walks the section again and feeds its placeholders to
 * TDigitWriter. The measuring pass and the writing pass must read quotes and exponents alike, or
 * digits land in the wrong places. ShortFloatText formats with ever shorter patterns, and the
 * validity tests rest on the parsers. No call leaves state behind for the next.
 */
#include "settings/number_format.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace sporalyx
{

namespace
{

// A value as decimal digits: 0.d1 d2 d3 ... x 10^Exponent, without trailing zeros; no digits means zero.
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
    bool Negative = false;
};

// Also the largest count of integer digits that a pattern without exponent writes; FormatFloat
// leaves longer numbers to FloatToText.
constexpr int cMaxDigits = 18;

// The value taken to 18 significant digits, then rounded half away from zero to at most `precision`
// significant digits and at most `decimals` digits after the decimal point.
TDecimal ToDecimal(long double value, int precision, int decimals)
{
    TDecimal d;
    d.Negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    if (magnitude == 0)
        return d;
    char buf[64];
    // One digit before the point and cMaxDigits - 1 after it make 18 significant digits. The
    // buffer has ample room for these, the point and the exponent.
    const auto res =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, cMaxDigits - 1);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    for (std::size_t i = 0; i < ePos; ++i)
        if (sci[i] != '.')
            d.Digits += sci[i];
    // Scientific text has one digit before the point, TDecimal has none, hence the + 1: 123.45
    // arrives as 1.2345e+02 and gets Exponent 3.
    d.Exponent = std::stoi(sci.substr(ePos + 1)) + 1;

    // Exponent + decimals is the count of digits down to the last decimal place allowed. 123.456
    // with two decimals keeps 3 + 2 = 5 digits, 12345, and the 6 that follows rounds them up to
    // 12346.
    const long long keepWide = std::min<long long>(precision, static_cast<long long>(d.Exponent) + decimals);
    if (keepWide < static_cast<long long>(d.Digits.size())) {
        // Below zero, even the first digit lies past the rounding place: 0.004 with one decimal
        // gives -2 + 1 = -1 and becomes zero. Exactly zero keeps no digit but may still round up:
        // 0.06 with one decimal has Exponent -1, drops its 6 and becomes 0.1.
        if (keepWide < 0) {
            d.Digits.clear();
        } else {
            const auto keep = static_cast<std::size_t>(keepWide);
            const bool roundUp = d.Digits[keep] >= '5';
            d.Digits.resize(keep);
            if (roundUp) {
                // The carry runs left through the nines. If it passes the first digit, a new
                // leading 1 shifts the point: 9.99 with one decimal keeps 99, turns to 100 and
                // Exponent goes from 1 to 2, which is 10.
                std::size_t i = keep;
                while (i > 0 && d.Digits[i - 1] == '9') {
                    d.Digits[i - 1] = '0';
                    --i;
                }
                if (i == 0) {
                    d.Digits.insert(d.Digits.begin(), '1');
                    ++d.Exponent;
                } else {
                    ++d.Digits[i - 1];
                }
            }
        }
    }
    // TDigitWriter takes running out of digits as the sign that only required zeros remain, so
    // trailing zeros must not be kept here.
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    // Negative may still be set at this point; FormatFloat replaces the whole value when no digits
    // are left.
    if (d.Digits.empty())
        d.Exponent = 0;
    return d;
}

// One ';'-separated section of a pattern, and what its placeholders ask for.
struct TSection {
    QString Text;
    int DigitCount = 0; // '0' and '#' placeholders before any exponent
    int DecimalIndex = 0; // placeholders before the decimal point
    int FirstDigit = 0; // required integer digits
    int LastDigit = 0; // minus the number of required decimal digits
    bool ThousandSep = false;
    bool Scientific = false;
};

// Yields at least one section, so sections[0] is valid for any pattern. Quote marks stay in the
// text because the later passes need them to tell literals from placeholders; an unclosed quote
// runs to the end of the pattern and hides any ';' in it.
std::vector<QString> SplitSections(const QString &pattern)
{
    std::vector<QString> sections(1);
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// Measures a section without writing anything. "#,##0.00" gives DigitCount 6, DecimalIndex 4,
// FirstDigit 4 - 3 = 1 and LastDigit 4 - 6 = -2: at least one integer digit and exactly two
// decimals.
TSection ScanSection(const QString &text)
{
    TSection s;
    s.Text = text;
    int decimalIndex = -1;
    // Larger than the placeholder count of ordinary patterns, so that a section without '0' gets a
    // negative difference below, clamped to FirstDigit 0.
    int firstDigit = 32767;
    int lastDigit = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('#')) {
            ++s.DigitCount;
        } else if (c == QLatin1Char('0')) {
            firstDigit = std::min(firstDigit, s.DigitCount);
            ++s.DigitCount;
            lastDigit = s.DigitCount;
        } else if (c == QLatin1Char('.')) {
            if (decimalIndex == -1)
                decimalIndex = s.DigitCount;
        } else if (c == QLatin1Char(',')) {
            s.ThousandSep = true;
        } else if (c == QLatin1Char('E') || c == QLatin1Char('e')) {
            if (i + 1 < n && (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'))) {
                s.Scientific = true;
                // The zeros of the exponent set its width and must not count as digit
                // placeholders. The step back afterwards makes up for the loop's own increment.
                i += 2;
                while (i < n && text[i] == QLatin1Char('0'))
                    ++i;
                --i;
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++i;
            while (i < n && text[i] != c)
                ++i;
        }
    }
    if (decimalIndex == -1)
        decimalIndex = s.DigitCount;
    s.DecimalIndex = decimalIndex;
    s.LastDigit = std::min(decimalIndex - lastDigit, 0);
    s.FirstDigit = std::max(decimalIndex - firstDigit, 0);
    return s;
}

// Returns a reference into the vector, not a copy: FormatFloat compares its address with that of
// sections[0] to decide on the automatic minus sign. A missing or empty section falls back to the
// first one.
const QString &PickSection(const std::vector<QString> &sections, int index)
{
    if (index < int(sections.size()) && !sections[std::size_t(index)].isEmpty())
        return sections[std::size_t(index)];
    return sections[0];
}

// Writes the digits of `d` through the placeholders of `s`.
class TDigitWriter
{
public:
    // Keeps references to the section and the decimal, so both must outlive the writer and be
    // final before it is built.
    TDigitWriter(
        const TSection &s, const TDecimal &d, QChar decimalSeparator, const QString &thousandSeparator)
        : FSection(s)
        , FDecimal(d)
        , FDecimalSeparator(decimalSeparator)
        , FThousandSeparator(thousandSeparator)
    {
        // FDigitPlace counts the integer digits still to come; 0 is the first decimal place.
        // FDigitDelta compares the number's integer digits with the placeholders for them: above
        // zero there are too few placeholders, below zero too many. A scientific number is shifted
        // to fit, so its delta is 0.
        if (s.Scientific) {
            FDigitPlace = s.DecimalIndex;
            FDigitDelta = 0;
        } else {
            FDigitDelta = d.Exponent - s.DecimalIndex;
            FDigitPlace = FDigitDelta > 0 ? d.Exponent : s.DecimalIndex;
        }
    }

    void PutPlaceholder()
    {
        // A surplus placeholder writes a zero if its place is required, otherwise nothing: 5 gives
        // "005" in "000" but "5" in "##0".
        if (FDigitDelta < 0) {
            ++FDigitDelta;
            if (FDigitPlace <= FSection.FirstDigit)
                WriteDigit(QLatin1Char('0'));
            else
                --FDigitPlace;
        } else {
            // The first placeholder also takes the digits that have no placeholder of their own:
            // 1234 in "0.0" has delta 3, so the first '0' writes all of "1234".
            while (FDigitDelta > 0) {
                AddDigit();
                --FDigitDelta;
            }
            AddDigit();
        }
    }

    QString Out;

private:
    void AddDigit()
    {
        QChar c;
        if (FNextDigit < FDecimal.Digits.size()) {
            c = QLatin1Char(FDecimal.Digits[FNextDigit++]);
        } else {
            // With the digits used up, places at or below LastDigit are optional and stay out: 2.5
            // in "0.0##" ends as "2.5".
            if (FDigitPlace <= FSection.LastDigit) {
                --FDigitPlace;
                return;
            }
            c = QLatin1Char('0');
        }
        WriteDigit(c);
    }

    void WriteDigit(QChar c)
    {
        // The separator comes out only together with a first decimal digit, so 3 in "0.##" gives
        // "3" without a trailing point.
        if (FDigitPlace == 0)
            Out += FDecimalSeparator;
        Out += c;
        --FDigitPlace;
        // FDigitPlace is already lowered and tells how many integer digits follow: in 1234567
        // separators go in after the 1 (6 left) and after the 4 (3 left). The test for more than 1
        // keeps them out of the decimals.
        if (FSection.ThousandSep && FDigitPlace > 1 && FDigitPlace % 3 == 0)
            Out += FThousandSeparator;
    }

    const TSection &FSection;
    const TDecimal &FDecimal;
    QChar FDecimalSeparator;
    QString FThousandSeparator;
    int FDigitPlace = 0;
    int FDigitDelta = 0;
    std::size_t FNextDigit = 0;
};

} // namespace

QString ThousandSeparator()
{
    const std::lconv *conv = std::localeconv();
    if (conv && conv->thousands_sep && conv->thousands_sep[0])
        return QString::fromLocal8Bit(conv->thousands_sep);
    return DecimalSeparator() == QLatin1Char(',') ? QStringLiteral(".") : QStringLiteral(",");
}

QString FormatFloat(
    const QString &pattern, long double value, QChar decimalSeparator, const QString &thousandSeparator)
{
    if (pattern.isEmpty() || !std::isfinite(value))
        return FloatToText(value, 15, decimalSeparator);
    const std::vector<QString> sections = SplitSections(pattern);
    int sectionIndex = value > 0 ? 0 : (value < 0 ? 1 : 2);
    TSection section = ScanSection(PickSection(sections, sectionIndex));
    // A scientific section rounds to as many significant digits as it has placeholders; 9999 is
    // large enough that the decimals never set the limit. Other sections round at their last
    // decimal placeholder.
    auto decimalOf = [](const TSection &s, long double v) {
        return s.Scientific ? ToDecimal(v, std::clamp(s.DigitCount, 1, cMaxDigits), 9999)
                            : ToDecimal(v, cMaxDigits, s.DigitCount - s.DecimalIndex);
    };
    TDecimal d = decimalOf(section, value);
    if (d.Digits.empty()) {
        // Rounded to zero: the zero section, and never a "-0".
        if (sectionIndex != 2) {
            sectionIndex = 2;
            section = ScanSection(PickSection(sections, sectionIndex));
        }
        // Clears Negative as well, which ToDecimal leaves set when it rounds a negative value
        // away.
        d = TDecimal {};
    }
    // Tested after rounding, since a carry can add an integer digit. 1E18 has Exponent 19, one
    // more than the digits held.
    if (!section.Scientific && d.Exponent > cMaxDigits)
        return FloatToText(value, 15, decimalSeparator);
    // Which section is in use decides the automatic sign: only the first one shows it.
    const bool firstSection = &PickSection(sections, sectionIndex) == &sections[0];

    int exponent = 0;
    // The exponent shown allows for the digits written before the point: 12345 in "0.##E+" has
    // Exponent 5 and one integer placeholder, giving 4 and the text "1.23E+4".
    if (section.Scientific)
        exponent = d.Digits.empty() ? 0 : d.Exponent - section.DecimalIndex;

    TDigitWriter writer(section, d, decimalSeparator, thousandSeparator);
    if (d.Negative && firstSection)
        writer.Out += QLatin1Char('-');
    const QString &text = section.Text;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            writer.PutPlaceholder();
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            // placed by the digit writer
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++i;
            while (i < n && text[i] != c)
                writer.Out += text[i++];
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < n
            && (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'))) {
            writer.Out += c;
            const bool plus = text[i + 1] == QLatin1Char('+');
            i += 2;
            // The count of zeros is the minimum width of the exponent, held to 4: an exponent of 5
            // under "E+00" becomes "E+05". A negative exponent shows its sign under "E-" and "E+"
            // alike.
            int zeros = 0;
            while (i < n && text[i] == QLatin1Char('0')) {
                ++zeros;
                ++i;
            }
            --i;
            if (exponent < 0)
                writer.Out += QLatin1Char('-');
            else if (plus)
                writer.Out += QLatin1Char('+');
            writer.Out +=
                QStringLiteral("%1").arg(std::abs(exponent), std::min(zeros, 4), 10, QLatin1Char('0'));
        } else {
            writer.Out += c;
        }
    }
    return writer.Out;
}

QString ShortFloatText(long double value, QChar decimalSeparator)
{
    if (value == 0)
        return QStringLiteral("0.0");
    static const char *const large[] = {
        "#0.0####", "#0.0###", "#0.0##", "#0.0#", "#0.0", "#0", "0.###E+", "0.##E+", "0.#E+", "0E+"
    };
    static const char *const small[] = { "0.000E+", "0.00E+", "0.0E+", "0E+" };
    // Stops at the first text that fits; if none does, the last pattern's text is returned however
    // long it is. 123456.789 takes 10 characters at first, 9 with two decimals, and stops at
    // "123456.8" with 8.
    auto ladder = [&](const char *const *patterns, std::size_t count) {
        QString text;
        for (std::size_t i = 0; i < count; ++i) {
            text = FormatFloat(QString::fromLatin1(patterns[i]), value, decimalSeparator);
            if (text.size() <= 8)
                break;
        }
        return text;
    };
    // The sign counts towards the 8 characters: 0.0005 shows as "5.000E-4", but -0.0005 needs the
    // next pattern and shows as "-5.00E-4".
    const long double magnitude = std::fabs(value);
    if (magnitude > 1)
        return ladder(large, std::size(large));
    if (magnitude <= 0.0009999999L)
        return ladder(small, std::size(small));
    return FormatFloat(QStringLiteral("#0.0####"), value, decimalSeparator);
}

QString FormatZeroPadded(qint64 value, int digits)
{
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QString text = QString::number(magnitude);
    if (text.size() < digits)
        text.prepend(QString(digits - text.size(), QLatin1Char('0')));
    return value < 0 ? QLatin1Char('-') + text : text;
}

bool TextToInt(const QString &text, int &value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto isBlank = [](QChar c) {
        return c.unicode() <= 32;
    };
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    long long magnitude = 0;
    int digits = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        magnitude = magnitude * 10 + (text[i].unicode() - '0');
        // Checked at each digit, so long input cannot overflow the sum. 2147483648 itself must
        // pass here, as it is valid after a minus sign; the range test below turns it down without
        // one.
        if (magnitude > 2147483648LL)
            return false;
        ++digits;
    }
    while (i < n && isBlank(text[i]))
        ++i;
    // Catches a lone sign, a blank between sign and digits, and anything left after the trailing
    // blanks.
    if (digits == 0 || i != n)
        return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max())
        return false;
    value = int(signedValue);
    return true;
}

bool IsValidFloatText(const QString &text, QChar decimalSeparator)
{
    // These are the states a field passes through while a number is being typed, so they count as
    // valid although they don't convert.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return true;
    long double v = 0;
    return TextToFloat(text, v, decimalSeparator);
}

bool IsValidIntegerText(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return true;
    int v = 0;
    return TextToInt(text, v);
}

} // namespace sporalyx
