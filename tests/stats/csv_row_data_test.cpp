/*
 * Checks how one record is turned into a comma-separated line and back, how its cells and their
 * integer codes grow on access, and how a pattern is replaced and a growing integer array behaves.
 * Encoding and decoding are tested together for cells that need quotes, and decoding alone for a
 * table of odd lines.
 */
#include "stats/csv_row_data.h"
#include "stats/huge_int_array.h"

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

QStringList Decode(const QString &line)
{
    TCSVRowData row;
    row.SetCSV(line);
    return row.ToStringList();
}

} // namespace

TEST(CSVRowData, EncodesQuotesCommasAndTrailingEmptyCellAndReadsThemBack)
{
    const QStringList cells = {
        QStringLiteral("a,b"), QStringLiteral("say \"hi\""), QString(), QStringLiteral("x"), QString()
    };
    TCSVRowData row(cells);
    const QString line = row.CSV();
    // The last empty cell shows as the closing comma; without that comma, decoding would give four
    // cells instead of five.
    EXPECT_EQ(line, QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",,x,"));
    EXPECT_EQ(Decode(line), cells);
    EXPECT_EQ(TCSVRowData({ QStringLiteral("\"") }).CSV(), QStringLiteral("\"\"\"\""));
    EXPECT_EQ(Decode(QStringLiteral("\"\"\"\"")), QStringList { QStringLiteral("\"") });
    // Blanks, tabs and line breaks never cause quoting.
    EXPECT_EQ(TCSVRowData({ QStringLiteral(" a "), QStringLiteral("b\tc"), QStringLiteral("d\ne") }).CSV(),
        QStringLiteral(" a ,b\tc,d\ne"));
}

TEST(CSVRowData, DecodingTable)
{
    struct Case {
        const char *line;
        QStringList cells;
    };
    // A quote opens a quoted cell only when it is the very first character: after a blank it is
    // kept as text. Blanks are trimmed at both ends, inside quotes too. An empty line has no
    // cells, whereas one comma separates two empty ones.
    const Case cases[] = {
        { "", {} },
        { ",", { "", "" } },
        { ",,", { "", "", "" } },
        { "a,,b", { "a", "", "b" } },
        { "a,b,", { "a", "b", "" } },
        { " a , b ", { "a", "b" } },
        { "\t a\x01,\x1F"
          "b\r, !c! ",
            { "a", "b", "!c!" } }, // every code up to 32 is a blank
        { "\"  b  \",c", { "b", "c" } },
        { " \"a\",b", { "\"a\"", "b" } },
        { "x, \"y\"", { "x", "\"y\"" } },
        { "a\"b,c", { "a\"b", "c" } },
        { "\"abc", { "ab" } },
        { "\"", { "" } },
        { "\"a,b\"", { "a,b" } },
        { "\"a\"\"b\",\"c\"", { "a\"b", "c" } },
        { "1.5,--,\"\"", { "1.5", "--", "" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(QString::fromUtf8(c.line)), c.cells) << c.line;
}

TEST(CSVRowData, CellsPadOnAccessAndListOperations)
{
    TCSVRowData row;
    // Reading cell 3 of an empty row creates cells 0 to 3, and writing a code at 5 extends the row
    // to six. A negative index gives an empty text and leaves the count alone, as does deleting at
    // 99.
    EXPECT_EQ(row.Get(3), QString());
    EXPECT_EQ(row.Count(), 4);
    row.PutCode(5, 9);
    EXPECT_EQ(row.Count(), 6);
    EXPECT_EQ(row.GetCode(5), 9);
    EXPECT_EQ(row.Get(-1), QString());
    row.Put(0, QStringLiteral("Length"));
    EXPECT_EQ(row.IndexOf(QStringLiteral("LENGTH")), 0);
    EXPECT_EQ(row.IndexOf(QStringLiteral("Width")), -1);
    row.Delete(99);
    EXPECT_EQ(row.Count(), 6);
    row.Delete(0);
    EXPECT_EQ(row.Count(), 5);

    TCSVRowData src;
    src.AddCode(QStringLiteral("a"), 7);
    TCSVRowData copy;
    copy.Assign(src);
    EXPECT_EQ(copy.GetCode(0), 7);
    // Assigning plain texts also resets the codes, so the 7 copied before must not remain.
    copy.Assign(QStringList { QStringLiteral("b") });
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetCode(0), 0);
    row.Clear();
    EXPECT_EQ(row.Count(), 0);
}

TEST(CSVRowData, PatternReplacementIgnoresCaseAndContinuesAfterHit)
{
    EXPECT_EQ(ReplacePattern(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("--")),
        QStringLiteral("a--b--c"));
    // The search goes on behind the inserted text: "aa" at the start becomes "a", and the single
    // "a" left over no longer matches.
    EXPECT_EQ(ReplacePattern(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("a")),
        QStringLiteral("aa"));
    EXPECT_EQ(
        ReplacePattern(QStringLiteral("a"), QStringLiteral("aa"), QStringLiteral("b")), QStringLiteral("a"));
}

TEST(HugeIntArray, GrowsInBlocksOf4096)
{
    THugeIntArray a;
    EXPECT_EQ(a.Size(), 16);
    // Index 5000 needs 5001 elements, which rounds up to two blocks of 4096, or 8192. Reading
    // beyond the end grows the array in the same way.
    a.SetData(5000, 1);
    EXPECT_EQ(a.Size(), 8192);
    EXPECT_EQ(a.GetData(5000), 1);
    THugeIntArray b;
    EXPECT_EQ(b.GetData(4096), 0);
    EXPECT_EQ(b.Size(), 8192);
    EXPECT_EQ(b.GetData(4095), 0);
    EXPECT_EQ(b.Size(), 8192);
    b.SetData(3, 4);
    // Clear sets the elements to zero but keeps the size reached so far.
    b.Clear();
    EXPECT_EQ(b.GetData(3), 0);
    EXPECT_EQ(b.Size(), 8192);
    EXPECT_EQ(b.GetData(-1), 0);
}
