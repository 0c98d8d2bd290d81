/*
 * Checks the rules of a numeric edit field without any widget. A rules object holds the number
 * kind, the format pattern and the bounds; it turns values into text and back, and judges edits.
 * An edit goes in as a text with its selection and comes back as a verdict plus the text and caret
 * that would result, so the caller's own state stays as it was. Most checks are tables of such
 * inputs and results. The last test repeats the main ones under a locale with a decimal comma.
 */
#include "measure/number_edit_rules.h"
#include "numeric_locale.h"

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Builds rules for real numbers with the given pattern; the empty default stands for general
// formatting without fixed decimals.
TNumberEditRules Real(const char *pattern = "")
{
    TNumberEditRules rules(TNumberKind::Real);
    rules.SetFormatString(QString::fromLatin1(pattern));
    return rules;
}

} // namespace

TEST(NumberEditRules, NewFieldsShowZero)
{
    // The field starts with a visible "0", not with an empty text, although an empty text also
    // reads as 0.
    EXPECT_EQ(TNumberEditRules(TNumberKind::Real).InitialText(), "0");
    EXPECT_EQ(TNumberEditRules(TNumberKind::Integer).InitialText(), "0");
}

TEST(NumberEditRules, FormatsWithThePattern)
{
    struct Case {
        const char *pattern;
        long double value;
        const char *text;
    };
    // The digits after the point in the pattern fix the decimals, and the 0 before it forces a
    // leading digit, so 0.04 shows as "0.0". A half is rounded away from zero: 42.5 becomes 43,
    // not the even 42. Without a pattern large values use an exponent with a capital E and no plus
    // sign.
    const Case cases[] = {
        { "##0.0", 12.345L, "12.3" },
        { "##0.0", 0.04L, "0.0" },
        { "#0.00", 1.857L, "1.86" },
        { "#0", 42.5L, "43" },
        { "", 1.5e20L, "1.5E20" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Real(c.pattern).TextOf(c.value), c.text) << c.pattern << " " << double(c.value);
}

TEST(NumberEditRules, ValidateKeepsTheValueInRange)
{
    struct Case {
        TNumberKind kind;
        bool validate;
        long double value;
        const char *text;
    };
    // With the range 1 to 10, 15 is pulled down to 10 and -3 up to 1. With Validate off the bounds
    // are set just the same but have no effect on the text.
    const Case cases[] = {
        { TNumberKind::Real, true, 15, "10" },
        { TNumberKind::Real, true, -3, "1" },
        { TNumberKind::Real, true, 4.5L, "4.5" },
        { TNumberKind::Real, false, 15, "15" },
        { TNumberKind::Integer, true, 15, "10" },
        { TNumberKind::Integer, true, -3, "1" },
        { TNumberKind::Integer, false, -3, "-3" },
    };
    for (const Case &c : cases) {
        TNumberEditRules rules(c.kind);
        rules.SetMinValue(1);
        rules.SetMaxValue(10);
        rules.SetValidate(c.validate);
        EXPECT_EQ(rules.TextOf(c.value), c.text) << double(c.value) << " validate " << c.validate;
    }
    // Turning Validate on rewrites the shown text.
    TNumberEditRules rules(TNumberKind::Integer);
    rules.SetMaxValue(640);
    rules.SetValidate(true);
    // Rewritten reads the shown text and formats it again, so the bound applies on the way: 2592
    // comes back as 640.
    EXPECT_EQ(rules.Rewritten("2592"), "640");
}

TEST(NumberEditRules, ReadsTheValue)
{
    struct Case {
        TNumberKind kind;
        const char *text;
        long double value;
    };
    // MinValue is -7, so -7 marks a text that does not convert.
    const Case cases[] = {
        { TNumberKind::Real, "", 0 },
        { TNumberKind::Real, "2.5", 2.5L },
        { TNumberKind::Real, "1E3", 1000 },
        { TNumberKind::Real, "-", -7 },
        { TNumberKind::Real, "abc", -7 },
        { TNumberKind::Real, "1,5", -7 },
        { TNumberKind::Integer, "", 0 },
        { TNumberKind::Integer, "640", 640 },
        { TNumberKind::Integer, "+", -7 },
        { TNumberKind::Integer, "1.5", -7 },
        { TNumberKind::Integer, "3000000000", -7 },
    };
    // An empty text counts as 0, whereas a lone sign, letters or the wrong separator give
    // MinValue. For integers so does 3000000000, which exceeds the 32-bit limit of 2147483647.
    for (const Case &c : cases) {
        TNumberEditRules rules(c.kind);
        rules.SetMinValue(-7);
        EXPECT_EQ(rules.Value(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(NumberEditRules, TypedCharacters)
{
    struct Case {
        TNumberKind kind;
        const char *text;
        // A selLength of 0 means a plain caret at selStart; otherwise the typed key replaces the
        // selected part.
        int selStart, selLength;
        char key;
        bool accepted;
        const char *after; // text left when accepted
        int caret;
    };
    const auto R = TNumberKind::Real;
    const auto I = TNumberKind::Integer;
    // The text that would result is judged, not the key alone. E is accepted between the digits of
    // "15" because "1E5" is a number, but refused after "1". A lone sign is let through so that a
    // signed number can be started. Backspace, given as '\b', follows the same rule, and at the
    // very start it is accepted and changes nothing.
    const Case cases[] = {
        { R, "", 0, 0, '-', true, "-", 1 },
        { R, "", 0, 0, '+', true, "+", 1 },
        { R, "12", 2, 0, 'x', false, "", 0 },
        { R, "12", 2, 0, 'A', false, "", 0 },
        { R, "1.5", 3, 0, '.', false, "", 0 }, // a second decimal point
        { R, "15", 1, 0, '.', true, "1.5", 2 },
        { R, "15", 1, 0, 'e', true, "1E5", 2 }, // shown in upper case
        { R, "1", 1, 0, 'E', false, "", 0 }, // "1E" is no number yet
        { R, "12.5", 0, 4, '7', true, "7", 1 }, // replaces the selection
        { R, "12", 0, 0, '-', true, "-12", 1 },
        { R, "-12", 1, 0, '-', false, "", 0 },
        { R, "1.5", 2, 0, '\b', true, "15", 1 }, // the separator goes
        { R, "1E5", 3, 0, '\b', false, "", 0 }, // "1E" would be left
        { R, "1E5", 1, 2, '\b', true, "1", 1 },
        { R, "7", 0, 0, '\b', true, "7", 0 },
        { I, "12", 2, 0, '.', false, "", 0 },
        { I, "12", 2, 0, 'E', false, "", 0 },
        { I, "12", 1, 0, '5', true, "152", 2 },
        { I, "", 0, 0, '-', true, "-", 1 },
        { I, "214748364", 9, 0, '8', false, "", 0 }, // beyond 32 bits
        { I, "214748364", 9, 0, '7', true, "2147483647", 10 },
    };
    for (const Case &c : cases) {
        const TNumberEditRules rules(c.kind);
        const TEditState state { QString::fromLatin1(c.text), c.selStart, c.selLength };
        const TEditOutcome outcome = rules.KeyPress(state, QLatin1Char(c.key));
        const char *kind = c.kind == R ? "real " : "integer ";
        EXPECT_EQ(outcome.Accepted, c.accepted) << kind << c.text << " + " << c.key;
        // IsValidChar has to agree with the verdict of KeyPress for the same state and key.
        EXPECT_EQ(rules.IsValidChar(state, QLatin1Char(c.key)), c.accepted)
            << kind << c.text << " + " << c.key;
        // Text and caret are compared only when acceptance was both expected and given; the rows
        // for refused keys hold placeholders there.
        if (outcome.Accepted && c.accepted) {
            EXPECT_EQ(outcome.State.Text, c.after) << kind << c.text << " + " << c.key;
            EXPECT_EQ(outcome.State.SelStart, c.caret) << kind << c.text << " + " << c.key;
        }
    }
}

TEST(NumberEditRules, DeleteCutAndPaste)
{
    const TNumberEditRules rules(TNumberKind::Real);
    struct DeleteCase {
        const char *text;
        int selStart, selLength;
        bool accepted;
        const char *after;
    };
    // Delete removes the selection or, without one, the character after the caret. ".5" passes as
    // a number, while a text beginning or ending with E does not.
    const DeleteCase deletes[] = {
        { "1.5", 0, 0, true, ".5" },
        { "1E5", 1, 0, true, "15" },
        { "1E5", 0, 1, false, "" }, // "E5" would be left
        { "1E5", 2, 1, false, "" }, // "1E" would be left
        { "12", 2, 0, true, "12" }, // nothing after the caret
    };
    for (const DeleteCase &c : deletes) {
        const TEditOutcome outcome = rules.Delete({ QString::fromLatin1(c.text), c.selStart, c.selLength });
        EXPECT_EQ(outcome.Accepted, c.accepted) << c.text << " at " << c.selStart;
        if (outcome.Accepted && c.accepted) {
            EXPECT_EQ(outcome.State.Text, c.after) << c.text << " at " << c.selStart;
        }
    }

    // Cutting with nothing selected is refused, unlike Delete at the end of the text, which is
    // accepted without effect.
    EXPECT_FALSE(rules.Cut({ "12.5", 1, 0 }).Accepted) << "nothing selected";
    EXPECT_FALSE(rules.Cut({ "1E5", 2, 1 }).Accepted) << "\"1E\" would be left";
    const TEditOutcome cut = rules.Cut({ "12.5", 2, 2 });
    EXPECT_TRUE(cut.Accepted);
    EXPECT_EQ(cut.State.Text, "12");

    const TEditOutcome paste = rules.Paste({ "1.5", 0, 1 }, "2e");
    EXPECT_FALSE(paste.Accepted) << "\"2E.5\" is no number";
    // The pasted text replaces the selected "5" after "1." and its e is raised to a capital,
    // giving "1.25E3". The caret lands behind the insertion, at 2 + 4 = 6.
    const TEditOutcome paste2 = rules.Paste({ "1.5", 2, 1 }, "25e3");
    EXPECT_TRUE(paste2.Accepted);
    EXPECT_EQ(paste2.State.Text, "1.25E3");
    EXPECT_EQ(paste2.State.SelStart, 6);
    EXPECT_FALSE(TNumberEditRules(TNumberKind::Integer).Paste({ "12", 2, 0 }, "abc").Accepted);
}

TEST(NumberEditRules, DecimalCommaLocale)
{
    // Set up before the rules are used, since the separator they expect follows this locale. A
    // system without it skips the test.
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    TNumberEditRules rules = Real("##0.0");
    EXPECT_EQ(rules.TextOf(12.345L), "12,3");
    EXPECT_EQ(Real("#0.00").TextOf(1.857L), "1,86");
    EXPECT_EQ(rules.Value("2,5"), 2.5L);
    // The point no longer separates decimals here, so "2.5" does not convert and yields MinValue.
    EXPECT_EQ(rules.Value("2.5"), rules.MinValue());
    // Reads with the comma and writes with it; 7.25 lies exactly halfway and is rounded up to 7,3.
    EXPECT_EQ(rules.Rewritten("7,25"), "7,3");

    const TEditOutcome comma = rules.KeyPress({ "15", 1, 0 }, QLatin1Char(','));
    EXPECT_TRUE(comma.Accepted);
    EXPECT_EQ(comma.State.Text, "1,5");
    EXPECT_FALSE(rules.KeyPress({ "15", 1, 0 }, QLatin1Char('.')).Accepted);
    EXPECT_FALSE(rules.KeyPress({ "1,5", 3, 0 }, QLatin1Char(',')).Accepted);
    // The comma is a separator for real numbers alone; an integer field refuses it just as it
    // refuses the point.
    EXPECT_FALSE(TNumberEditRules(TNumberKind::Integer).KeyPress({ "15", 1, 0 }, QLatin1Char(',')).Accepted);
}
