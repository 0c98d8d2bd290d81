/*
 * Checks the texts that numbers are turned into and the tests applied to text that is meant to be
 * a number. The larger tests are tables of input and expected text run through one loop, and the
 * failing row is streamed so that it can be found. Fmt and the explicit separator arguments keep
 * those tables independent of the locale, while the last test leaves the separators out so that a
 * German locale supplies them. Values travel as long double, so it matters whether a literal was
 * rounded to double first.
 */
#include "numeric_locale.h"
#include "settings/number_format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Widening a double to long double is exact, so a literal without the L suffix arrives with its
// binary error intact. The rounding tests below depend on that.
QString Fmt(const char *pattern, long double value)
{
    return FormatFloat(QString::fromLatin1(pattern), value, QLatin1Char('.'), QStringLiteral(","));
}

} // namespace

TEST(NumberFormat, PatternsOfTheProgram)
{
    struct Case {
        const char *pattern;
        long double value;
        const char *text;
    };
    const Case cases[] = {
        // lengths
        { "##0.0", 12.345, "12.3" },
        { "##0.0", 0.04, "0.0" },
        { "##0.0", -0.04, "0.0" },
        { "##0.0", 0, "0.0" },
        { "##0.0", 1234.56, "1234.6" },
        { "##0.0", -7.25, "-7.3" },
        { "##0.0", 9.96, "10.0" },
        { "###0", 123.5, "124" },
        { "###0", 0.2, "0" },
        // ratios and counts
        { "#0.00", 1.857, "1.86" },
        { "#0.00", 0.999, "1.00" },
        { "#0.00", 0.125, "0.13" },
        { "#0.00", -0.125, "-0.13" },
        { "#0", 2.5, "3" },
        { "#0", 3.5, "4" },
        { "#0", -2.5, "-3" },
        { "#0", 0.5, "1" },
        { "#0", 0.49999, "0" },
        { "#0", 99.5, "100" },
        { "0.00", 1234567.891, "1234567.89" },
        { "0.00", 0.05, "0.05" },
        { "0.00", 0.001, "0.00" },
        // optional decimals
        { "##0.0#", 1.5, "1.5" },
        { "##0.0#", 1.25, "1.25" },
        { "##0.0#", 3, "3.0" },
        { "##0.0#", 0.126, "0.13" },
        { "#0.0####", 1.5, "1.5" },
        { "#0.0####", 2.123456789, "2.12346" },
        { "#0.##", 5, "5" },
        { "#", 0, "" },
        { "#.00", 0.5, ".50" },
        { "00000", 42, "00042" },
        // thousands, literals
        { "#,##0.00", 1234567.891, "1,234,567.89" },
        { "#,##0", 999, "999" },
        { "0.0 'mm'", 1.25, "1.3 mm" },
        { "\"L=\"0.0", 4, "L=4.0" },
        // scientific
        { "0.###E+", 1234567, "1.235E+6" },
        { "0.###E+", 1e6, "1E+6" },
        { "0.000E+", 0.0001234, "1.234E-4" },
        { "0.00E+00", 12345, "1.23E+04" },
        { "0.00E+", 9.9996, "1.00E+1" },
        { "0E+", 5, "5E+0" },
        { "0.0E-", 12345, "1.2E4" },
        { "0.0E-", 0.00012345, "1.2E-4" },
        { "0.00E+00", 0, "0.00E+00" },
        // sections: positive; negative; zero
        { "0.0;(0.0);zero", 1.5, "1.5" },
        { "0.0;(0.0);zero", -1.5, "(1.5)" },
        { "0.0;(0.0);zero", 0, "zero" },
        { "0.0;(0.0);zero", -0.01, "zero" },
        { "0.0;;zero", -1.5, "-1.5" },
        // general form fallbacks
        { "", 0.5, "0.5" },
        { "#0.0", 1e20, "1E20" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fmt(c.pattern, c.value), QString::fromLatin1(c.text))
            << c.pattern << " " << double(c.value);
    // Values that are not finite ignore the pattern and come out as words, with the sign kept for
    // infinity.
    EXPECT_EQ(Fmt("#0.0", std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
    EXPECT_EQ(Fmt("#0.0", -std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
}

// Two roundings follow each other: first to 18 significant digits, then half up at the last place
// of the pattern. 2.675 is stored as about 2.67499999999999982, which still lies below the half
// after the first step, so the result is 2.67.
TEST(NumberFormat, HalvesRoundAsTheStoredValueDecides)
{
    // Doubles that are a little below the decimal half round down; the same texts as extended values
    // lie a little above and round up; exact binary halves round away from zero.
    EXPECT_EQ(Fmt("0.00", 2.675), QStringLiteral("2.67"));
    EXPECT_EQ(Fmt("0.00", 1.005), QStringLiteral("1.00"));
    EXPECT_EQ(Fmt("0.0", 0.15), QStringLiteral("0.1"));
    // The suffix matters: without it the literal is rounded to double and widening cannot bring
    // the lost digits back. The L rows need a long double that is more precise than double.
    EXPECT_EQ(Fmt("0.0", 0.15L), QStringLiteral("0.2"));
    EXPECT_EQ(Fmt("0.0", 0.35), QStringLiteral("0.3"));
    EXPECT_EQ(Fmt("0.0", 0.35L), QStringLiteral("0.4"));
    EXPECT_EQ(Fmt("0.000", 1.0005), QStringLiteral("1.000"));
    // 1E17 + 0.5 is exact in 80 bits; at 18 digits it is a tie that goes to even before the half-up step.
    EXPECT_EQ(Fmt("0", 1e17 + 0.5L), QStringLiteral("100000000000000000"));
    // No more than 18 significant digits ever show: 0.1 + 0.2 is 0.3000000000000000444089...
    EXPECT_EQ(Fmt("0.0###################", 0.1 + 0.2), QStringLiteral("0.300000000000000044"));
}

// The form depends on the size of the value. 123456.789 keeps one decimal and 1234567.891 keeps
// none, while very large and very small values move to an exponent. A positive exponent carries a
// plus sign, and short mantissas may be padded, as -0.0005 gives "-5.00E-4".
TEST(NumberFormat, ShortFloatTextLadder)
{
    struct Case {
        long double value;
        const char *text;
    };
    const Case cases[] = {
        { 0, "0.0" },
        { 1234567.891, "1234568" },
        { -1234567.891, "-1234568" },
        { 123456.789, "123456.8" },
        { 12.5, "12.5" },
        { 1.5e12, "1.5E+12" },
        { 1.23456789e15, "1.23E+15" },
        { 0.5, "0.5" },
        { 0.0001234, "1.234E-4" },
        { -0.0005, "-5.00E-4" },
        { 1.23456789e-20, "1.23E-20" },
        { 0.25, "0.25" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortFloatText(c.value, QLatin1Char('.')), QString::fromLatin1(c.text)) << double(c.value);
}

TEST(NumberFormat, ZeroPaddedAndIntegerText)
{
    // The width counts digits only: the sign of -7 comes on top of the four, and 12345 is longer
    // than the width but is not cut.
    EXPECT_EQ(FormatZeroPadded(7, 4), QStringLiteral("0007"));
    EXPECT_EQ(FormatZeroPadded(0, 4), QStringLiteral("0000"));
    EXPECT_EQ(FormatZeroPadded(12345, 4), QStringLiteral("12345"));
    EXPECT_EQ(FormatZeroPadded(-7, 4), QStringLiteral("-0007"));

    int v = 0;
    EXPECT_TRUE(TextToInt(QStringLiteral(" 42 "), v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(TextToInt(QStringLiteral("+7"), v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(TextToInt(QStringLiteral("-2147483648"), v));
    EXPECT_EQ(v, std::numeric_limits<int>::min());
    EXPECT_TRUE(TextToInt(QStringLiteral("2147483647"), v));
    EXPECT_EQ(v, std::numeric_limits<int>::max());
    for (const char *bad :
        { "", " ", "-", "+", "2147483648", "-2147483649", "12a", "1.0", "1,0", "1 2", "99999999999" }) {
        // The variable gets a known value before each call, which shows that a rejected text
        // leaves the output untouched. The list includes the first number outside the int range at
        // either end.
        v = 5;
        EXPECT_FALSE(TextToInt(QString::fromLatin1(bad), v)) << bad;
        EXPECT_EQ(v, 5) << bad;
    }
}

TEST(NumberFormat, FieldTextValidity)
{
    // Empty text and a lone sign pass here although TextToInt rejects them, so a valid field text
    // is not yet a number that can be converted.
    for (const char *good : { "", "-", "+", "1.5", "-.5", "1E5", "1e-3", "12" })
        EXPECT_TRUE(IsValidFloatText(QString::fromLatin1(good), QLatin1Char('.'))) << good;
    for (const char *bad : { "1.5.", "1e", "abc", "1.5x", "--", "1,5" })
        EXPECT_FALSE(IsValidFloatText(QString::fromLatin1(bad), QLatin1Char('.'))) << bad;
    EXPECT_TRUE(IsValidFloatText(QStringLiteral("1,5"), QLatin1Char(',')));
    for (const char *good : { "", "-", "+", "12", "-3" })
        EXPECT_TRUE(IsValidIntegerText(QString::fromLatin1(good))) << good;
    for (const char *bad : { "1.5", "1e3", "x", "+-1" })
        EXPECT_FALSE(IsValidIntegerText(QString::fromLatin1(bad))) << bad;
}

TEST(NumberFormat, DecimalCommaLocale)
{
    TNumericLocale locale("de_DE.UTF-8");
    // A system without this locale skips the test, since there would be no decimal comma to check.
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale is not installed";
    EXPECT_EQ(FormatFloat(QStringLiteral("##0.0"), 12.345), QStringLiteral("12,3"));
    EXPECT_EQ(FormatFloat(QStringLiteral("#0.00"), 1.857), QStringLiteral("1,86"));
    // The comma and point in the pattern keep their meaning in each locale; only the output
    // changes, so 1234.5 shows a point for thousands and a comma for decimals.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.0"), 1234.5), QStringLiteral("1.234,5"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.###E+"), 1234567), QStringLiteral("1,235E+6"));
    EXPECT_EQ(FormatFloat(QString(), 0.5), QStringLiteral("0,5"));
    EXPECT_EQ(ShortFloatText(123456.789), QStringLiteral("123456,8"));
    EXPECT_TRUE(IsValidFloatText(QStringLiteral("1,5")));
    // The point is refused once the locale's decimal sign is a comma; it is not taken as a second
    // spelling.
    EXPECT_FALSE(IsValidFloatText(QStringLiteral("1.5")));
}
