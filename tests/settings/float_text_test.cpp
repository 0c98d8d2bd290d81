/*
 * Checks the conversion between floating point numbers and text in both directions. The decimal
 * separator is either passed in or, when left out, taken from the C locale at the moment of the
 * call. The last test changes the locale of the whole process, so it has to put the old one back
 * on both of its ways out.
 */
#include "settings/float_text.h"

#include <clocale>

#include <gtest/gtest.h>

using namespace sporalyx;

TEST(FloatText, GeneralFormWithPointAndComma)
{
    struct Case {
        // Long double, so that the 18 digit case is not cut to the precision of a double before it
        // is formatted.
        long double value;
        int digits;
        const char *point;
    };
    // Digits counts significant digits: 123456789012345 has 15 and stays plain, 1e15 would need 16
    // and gets an exponent. 0.1 + 0.2 is slightly above 0.3 in binary and rounds back at 15
    // digits.
    const Case cases[] = {
        { 0, 15, "0" },
        { 0.5, 15, "0.5" },
        { -0.5, 15, "-0.5" },
        { 0.0001, 15, "0.0001" },
        { 0.00005, 15, "5E-5" },
        { 1.5e20, 15, "1.5E20" },
        { 123456789012345.0, 15, "123456789012345" },
        { 1e15, 15, "1E15" },
        { 1.0 / 3.0, 15, "0.333333333333333" },
        { 2.0 / 3.0, 15, "0.666666666666667" },
        { 0.1 + 0.2, 15, "0.3" },
        { 1.0L / 3.0L, 18, "0.333333333333333333" },
        { 100, 15, "100" },
        { -2.5e-7, 15, "-2.5E-7" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FloatToText(c.value, c.digits, QLatin1Char('.')), QString::fromLatin1(c.point)) << c.point;
        EXPECT_EQ(FloatToText(c.value, c.digits, QLatin1Char(',')),
            QString::fromLatin1(c.point).replace(QLatin1Char('.'), QLatin1Char(',')))
            << c.point;
    }
}

TEST(FloatText, ParsesOnlyCompleteNumbers)
{
    double v = -1;
    EXPECT_TRUE(TextToFloat(QStringLiteral(" 12.5 "), v, QLatin1Char('.')));
    EXPECT_EQ(v, 12.5);
    EXPECT_TRUE(TextToFloat(QStringLiteral("-1,5E-3"), v, QLatin1Char(',')));
    // -0.0015 has no exact binary form, hence the tolerant comparison; 12.5 and 0.5 are exact.
    EXPECT_DOUBLE_EQ(v, -0.0015);
    EXPECT_TRUE(TextToFloat(QStringLiteral(".5"), v, QLatin1Char('.')));
    EXPECT_EQ(v, 0.5);
    // With a comma as separator "1.5" is refused too, and "1e999" is well formed but exceeds the
    // range of a double.
    for (const char *bad : { "", " ", "1.5", "12abc", "1,000,0", "1e", "e5", "-", "1,5x", "1e999" }) {
        // A failed parse must leave the caller's variable untouched.
        v = 7;
        EXPECT_FALSE(TextToFloat(QString::fromLatin1(bad), v, QLatin1Char(','))) << bad;
        EXPECT_EQ(v, 7) << bad;
    }
}

TEST(FloatText, SeparatorFollowsLocaleAtCallTime)
{
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(DecimalSeparator(), QLatin1Char('.'));
    EXPECT_EQ(FloatToText(0.5), QStringLiteral("0.5"));
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // GTEST_SKIP returns from the test, so the locale is restored first.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "de_DE.UTF-8 locale is not installed";
    }
    EXPECT_EQ(DecimalSeparator(), QLatin1Char(','));
    EXPECT_EQ(FloatToText(0.5), QStringLiteral("0,5"));
    double v = 0;
    EXPECT_TRUE(TextToFloat(QStringLiteral("0,25"), v));
    EXPECT_EQ(v, 0.25);
    EXPECT_FALSE(TextToFloat(QStringLiteral("0.25"), v));
    std::setlocale(LC_NUMERIC, saved.c_str());
}
