/*
 * Exercises the measurement grid without a window: finding the free row, writing measured values,
 * adding, deleting and undoing rows, cell colours and the copy into the CSV store. Cells hold
 * text, and whether a row is in use follows from its length, width and depth, not from its
 * free-text columns. A measured value goes to the current row, so tests set that row first or rely
 * on row 1 of a new table. Callbacks count changes, freezes and undo states, which shows that
 * refused or cancelled actions stay silent.
 */
#include "measure/measure_table.h"
#include "numeric_locale.h"
#include "stats/csv_database.h"

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

using T = TMeasureTable;

// Writes the cells as given, without a refresh, so Q stays empty until the table computes it.
void SetRow(TMeasureTable &table, int row, const char *l, const char *w, const char *d = "")
{
    table.SetCell(T::colL, row, QString::fromLatin1(l));
    table.SetCell(T::colW, row, QString::fromLatin1(w));
    table.SetCell(T::colD, row, QString::fromLatin1(d));
}

QStringList RowTexts(const TMeasureTable &table, int row)
{
    QStringList texts;
    for (int col = 0; col < T::ColCount; ++col)
        texts.append(table.Cell(col, row));
    return texts;
}

// Stands in for the add-or-replace question. When a counter is passed it is raised on each call,
// which lets a test prove that the question was or was not put; the counter must outlive the
// returned function.
std::function<TAddAnswer()> Answer(TAddAnswer answer, int *asked = nullptr)
{
    return [answer, asked] {
        if (asked)
            ++*asked;
        return answer;
    };
}

} // namespace

TEST(MeasureTable, BlankValues)
{
    struct Case {
        const char *text;
        bool blank;
    };
    // Blank means no number or zero, after trimming. A negative number is not blank, so -3 still
    // counts as a value.
    const Case cases[] = {
        { "", true },
        { "  \t", true },
        { "--", true },
        { " -- ", true },
        { "abc", true },
        { "0", true },
        { "0.0", true },
        { "12.5", false },
        { " 7 ", false },
        { "-3", false },
        { "1,5", true }, // a decimal comma is no number beside a decimal point
    };
    for (const Case &c : cases)
        EXPECT_EQ(T::IsBlankValue(QString::fromLatin1(c.text)), c.blank) << c.text;
}

TEST(MeasureTable, NextFreeRowScansUpFromTheLastRow)
{
    {
        // Rows 1 to 3 measured, row 2 blanked: the row below the last measured one.
        TMeasureTable table;
        SetRow(table, 1, "10.0", "8.0");
        SetRow(table, 2, "--", "", "--");
        SetRow(table, 3, "11.0", "9.0");
        table.SetCell(T::colQ, 4, "stale");
        // The scan goes up from the last row and stops at the first one in use, row 3, so the gap
        // in row 2 is not offered. The call also changes the grid: row 4 loses its stale Q and
        // gets "--" in length, width and depth.
        EXPECT_EQ(table.NextFreeRow(), 4);
        EXPECT_EQ(RowTexts(table, 4), QStringList({ "--", "--", "--", "", "", "", "", "" }));
        EXPECT_EQ(table.Cell(T::colL, 2), "--") << "blank rows above the answer stay";
    }
    {
        // Rows 1 to 3 empty, row 5 measured; a blank row further down loses its free text.
        TMeasureTable table;
        // A depth alone is enough to put row 5 in use. The texts in column E of rows 6 and 9 are
        // not, so both rows count as free and are emptied.
        SetRow(table, 5, "0", "0", "4.0");
        table.SetCell(T::colE, 9, "note");
        table.SetCell(T::colE, 6, "free text");
        EXPECT_EQ(table.NextFreeRow(), 6);
        EXPECT_EQ(table.Cell(T::colE, 9), "");
        EXPECT_EQ(table.Cell(T::colE, 6), "") << "the answer row is emptied before it is marked";
        EXPECT_EQ(table.Cell(T::colD, 6), "--");
    }
    {
        TMeasureTable table;
        // None of these three texts is a usable number, so the row counts as free, the scan runs
        // up to row 1 and row 4 is cleared on the way.
        SetRow(table, 4, "abc", "0", "--");
        EXPECT_EQ(table.NextFreeRow(), 1);
        EXPECT_EQ(table.Cell(T::colL, 4), "");
    }
}

TEST(MeasureTable, RowHundredInUseRefusesANewRow)
{
    TMeasureTable table;
    SetRow(table, 50, "10.0", "5.0");
    // The depth alone keeps the last row in use, which makes the table full although most rows
    // above it are empty.
    SetRow(table, T::LastRow, "", "", "3.0");
    table.SetCell(T::colE, 60, "stays");
    int changes = 0;
    table.OnChange = [&] {
        ++changes;
    };

    EXPECT_TRUE(table.IsFull());
    EXPECT_EQ(table.NextFreeRow(), T::NoFreeRow);
    EXPECT_EQ(table.Cell(T::colE, 60), "stays") << "a refused scan changes nothing";

    table.SetMeasurement(7);
    EXPECT_EQ(table.NewMeasurement(), trTableFull);
    EXPECT_EQ(table.Measurement(), 7);
    EXPECT_FALSE(table.CanUndoGrid());
    EXPECT_EQ(changes, 0);

    // A press still selects the pressed row.
    table.CellPressed(T::colW, 60);
    EXPECT_EQ(table.Measurement(), 60);

    // A width with "Auto New After Width" is written, then the missing new row is reported.
    table.SetNewAfterWidth(true);
    table.SetMeasurement(50);
    // The old width 5.0 is not blank, so the question is put and aaNo replaces it. The value stays
    // written although the result reports the full table, so trTableFull does not mean that
    // nothing happened.
    EXPECT_EQ(table.SetMeasuredValue(T::colW, 6.0, vsMenu, Answer(aaNo)), trTableFull);
    EXPECT_EQ(table.Cell(T::colW, 50), "6.0");
    EXPECT_EQ(table.Measurement(), 50);

    // Deleting the last row makes room again.
    table.SetMeasurement(T::LastRow);
    table.DeleteMeasurement();
    EXPECT_FALSE(table.IsFull());
    // With the last row gone, row 50 is the lowest one in use and the new current row is 51.
    EXPECT_EQ(table.Measurement(), 51);
}

TEST(MeasureTable, RefreshSwapsComputesQAndMarksDepth)
{
    struct Case {
        bool autoSwap;
        const char *l, *w, *d;
        const char *wantL, *wantW, *wantD, *wantQ;
    };
    // The swap comes before the division: 10.0 and 12.5 change places and Q is 12.5 / 10.0 = 1.25,
    // while without the swap it is 0.80. An empty or zero depth becomes "--" only when length and
    // width both hold values.
    const Case cases[] = {
        { true, "10.0", "12.5", "", "12.5", "10.0", "--", "1.25" },
        { false, "10.0", "12.5", "3.0", "10.0", "12.5", "3.0", "0.80" },
        { true, "10.0", "0", "", "10.0", "0", "", "" }, // blank width: no Q, D untouched
        { true, "--", "8.0", "", "--", "8.0", "", "" },
        { false, "-4.0", "2.0", "0", "-4.0", "2.0", "--", "" }, // negative length: no Q
    };
    for (const Case &c : cases) {
        TMeasureTable table;
        table.SetAutoSwap(c.autoSwap);
        SetRow(table, 1, c.l, c.w, c.d);
        // A leftover Q shows that Refresh overwrites or empties the cell; the rows that want ""
        // would otherwise keep 9.99.
        table.SetCell(T::colQ, 1, "9.99");
        table.Refresh();
        EXPECT_EQ(table.Cell(T::colL, 1), c.wantL) << c.l << " " << c.w;
        EXPECT_EQ(table.Cell(T::colW, 1), c.wantW) << c.l << " " << c.w;
        EXPECT_EQ(table.Cell(T::colD, 1), c.wantD) << c.l << " " << c.w;
        EXPECT_EQ(table.Cell(T::colQ, 1), c.wantQ) << c.l << " " << c.w;
    }
}

TEST(MeasureTable, AddReplaceOrKeepThePreviousValue)
{
    struct Case {
        TAddAnswer answer;
        const char *want;
        bool snapshot;
        TTableResult result;
    };
    // aaYes adds to the old value (10.0 + 20.5 = 30.5), aaNo replaces it and aaCancel leaves it.
    // The undo snapshot and the change call belong to a real change, so cancelling produces
    // neither.
    const Case cases[] = {
        { aaYes, "30.5", true, trDone },
        { aaNo, "20.5", true, trDone },
        { aaCancel, "10.0", false, trCancelled },
    };
    for (const Case &c : cases) {
        TMeasureTable table;
        SetRow(table, 1, "10.0", "5.0");
        int asked = 0, changes = 0;
        table.OnChange = [&] {
            ++changes;
        };
        EXPECT_EQ(table.SetMeasuredValue(T::colL, 20.5, vsMenu, Answer(c.answer, &asked)), c.result);
        EXPECT_EQ(asked, 1);
        // The table remembers the last answer, a cancelled one included.
        EXPECT_EQ(table.MR(), c.answer);
        EXPECT_EQ(table.Cell(T::colL, 1), c.want) << c.answer;
        EXPECT_EQ(table.CanUndoGrid(), c.snapshot) << c.answer;
        EXPECT_EQ(changes, c.snapshot ? 1 : 0) << c.answer;
    }

    // A blank cell ("--") is written without a question.
    TMeasureTable table;
    table.SetMeasurement(table.NextFreeRow());
    int asked = 0;
    EXPECT_EQ(table.SetMeasuredValue(T::colW, 4.25, vsMenu, Answer(aaCancel, &asked)), trDone);
    EXPECT_EQ(asked, 0);
    // 4.25 is exact in binary, so this pins the rounding of halves: up to 4.3, not to the even
    // digit 4.2.
    EXPECT_EQ(table.Cell(T::colW, 1), "4.3");
}

TEST(MeasureTable, KeysWriteWholeNumbersAboveHundredMenusNever)
{
    struct Case {
        TValueSource source;
        double size;
        const char *want;
    };
    // The limit is tested on the unrounded size: 100.04 is above 100 and loses its decimal, while
    // 99.96 is below and rounds to "100.0". Exactly 100.0 still keeps the decimal.
    const Case cases[] = {
        { vsKey, 123.4, "123" },
        { vsMenu, 123.4, "123.4" },
        { vsKey, 100.0, "100.0" },
        { vsKey, 100.04, "100" },
        { vsKey, 99.96, "100.0" },
        { vsKey, 12.25, "12.3" },
    };
    for (const Case &c : cases) {
        TMeasureTable table;
        table.SetMeasuredValue(T::colW, c.size, c.source, Answer(aaNo));
        EXPECT_EQ(table.Cell(T::colW, 1), c.want) << c.size << (c.source == vsKey ? " key" : " menu");
    }
    // The format follows the sum when adding to the previous value.
    TMeasureTable table;
    SetRow(table, 1, "60.0", "");
    // 60.0 + 50.4 = 110.4 is above the limit although neither part is, so the key writes "110".
    table.SetMeasuredValue(T::colL, 50.4, vsKey, Answer(aaYes));
    EXPECT_EQ(table.Cell(T::colL, 1), "110");
}

TEST(MeasureTable, AutoFreezeAndAutoNewAfterWidth)
{
    TMeasureTable table;
    int freezes = 0;
    table.OnFreezeAnnotation = [&] {
        ++freezes;
    };
    table.SetAutoFreeze(true);
    table.SetNewAfterWidth(true);

    table.SetMeasuredValue(T::colD, 2.0, vsKey, Answer(aaNo));
    EXPECT_EQ(freezes, 0) << "the D key does not freeze";
    // The depth is now filled, so the question comes up and is cancelled. The freeze must
    // therefore not depend on the answer.
    table.SetMeasuredValue(T::colD, 2.0, vsMenu, Answer(aaCancel));
    EXPECT_EQ(freezes, 1) << "the menu's depth freezes, also when the question is cancelled";

    table.SetMeasuredValue(T::colW, 5.0, vsKey, Answer(aaNo));
    EXPECT_EQ(freezes, 2);
    EXPECT_EQ(table.Measurement(), 1) << "no new row while the length is blank";
    table.SetMeasuredValue(T::colL, 8.0, vsKey, Answer(aaNo));
    // The width is replaced by the same 5.0, but this time the row has a length, so row 2 is
    // started and row 1 gets Q = 8.0 / 5.0 = 1.60.
    table.SetMeasuredValue(T::colW, 5.0, vsKey, Answer(aaNo));
    EXPECT_EQ(table.Measurement(), 2);
    EXPECT_EQ(table.Cell(T::colL, 2), "--");
    EXPECT_EQ(table.Cell(T::colQ, 1), "1.60");
}

TEST(MeasureTable, DeleteMovesRowsUp)
{
    // Builds a fresh table for each way of deleting, with row 2 current and different texts in
    // column E, so it shows which cells moved.
    auto filled = [] {
        auto table = std::make_unique<TMeasureTable>();
        SetRow(*table, 1, "10.0", "5.0", "1.0");
        SetRow(*table, 2, "20.0", "6.0", "2.0");
        SetRow(*table, 3, "30.0", "7.0", "3.0");
        table->SetCell(T::colE, 2, "two");
        table->SetCell(T::colE, 3, "three");
        table->SetMeasurement(2);
        return table;
    };

    // The menu command moves all cells.
    auto menu = filled();
    menu->DeleteMeasurement();
    // Row 3 has moved up whole, and Q is 30.0 / 7.0 = 4.29. Row 3 is then the next free row and
    // becomes current.
    EXPECT_EQ(RowTexts(*menu, 2), QStringList({ "30.0", "7.0", "3.0", "4.29", "three", "", "", "" }));
    EXPECT_EQ(menu->Measurement(), 3);
    EXPECT_EQ(menu->Cell(T::colE, 3), "");

    // The Del key moves only length, width and depth; Q follows them, E to H stay.
    auto key = filled();
    key->DeleteMeasurementValues();
    // The text "two" now stands beside the numbers of the former row 3, because this way of
    // deleting leaves the free-text columns where they are.
    EXPECT_EQ(RowTexts(*key, 2), QStringList({ "30.0", "7.0", "3.0", "4.29", "two", "", "", "" }));
    EXPECT_EQ(key->Measurement(), 3);
    EXPECT_EQ(key->Cell(T::colL, 3), "--");
    EXPECT_EQ(key->Cell(T::colE, 3), "") << "the marked free row is emptied";
}

TEST(MeasureTable, UndoAfterDeleteAllRestoresLengthWidthDepthOnly)
{
    TMeasureTable table;
    std::vector<bool> undoStates;
    table.OnUndoEnabled = [&](bool on) {
        undoStates.push_back(on);
    };
    SetRow(table, 1, "10.0", "5.0", "1.0");
    SetRow(table, 2, "12.0", "6.0");
    table.SetCell(T::colE, 1, "#FF0000");
    // A current row other than 1 lets the undo prove that it brings back the selection too, not
    // just the cells.
    table.SetMeasurement(3);

    table.DeleteAllMeasurements();
    EXPECT_EQ(table.Measurement(), 1);
    EXPECT_EQ(table.Cell(T::colL, 2), "");
    EXPECT_EQ(table.Cell(T::colL, 1), "--");
    EXPECT_TRUE(table.CanUndoGrid());

    table.UndoMeasurementChange();
    // Q is not restored but computed again, 10.0 / 5.0 = 2.00. The colour code in column E is
    // lost.
    EXPECT_EQ(RowTexts(table, 1), QStringList({ "10.0", "5.0", "1.0", "2.00", "", "", "", "" }));
    // The depth was empty before and comes back as "--", since the refresh after the undo marks
    // it.
    EXPECT_EQ(RowTexts(table, 2), QStringList({ "12.0", "6.0", "--", "2.00", "", "", "", "" }));
    EXPECT_EQ(table.Measurement(), 3);
    EXPECT_FALSE(table.CanUndoGrid());

    // A second undo has nothing left to restore.
    table.SetCell(T::colL, 1, "99.0");
    table.UndoMeasurementChange();
    EXPECT_EQ(table.Cell(T::colL, 1), "99.0");
    // The snapshot is used up by the first undo. The second one changes no cell but still reports
    // the disabled state, hence the repeated false.
    EXPECT_EQ(undoStates, std::vector<bool>({ true, false, false }));
}

TEST(MeasureTable, AddRowsWritesBelowTheLastRowInOneUndoStep)
{
    TMeasureTable table;
    int changes = 0, freezes = 0;
    table.OnChange = [&] {
        ++changes;
    };
    table.OnFreezeAnnotation = [&] {
        ++freezes;
    };
    SetRow(table, 1, "10.0", "5.0");
    table.SetCell(T::colE, 1, "drawn");
    table.SetMeasurement(table.NextFreeRow());
    ASSERT_EQ(table.Measurement(), 2);
    table.SetCell(T::colE, 3, "typed"); // an E text in a row that the added rows will take

    // Starts at a value the call cannot return, so the check shows that the count was written.
    int added = -1;
    EXPECT_EQ(table.AddRows({ { 9.04, 6.26, "auto" }, { 11.25, 5.0, "auto" } }, &added), trDone);
    EXPECT_EQ(added, 2);
    // Both rows arrive under a single change call, so listeners do not see a half-added batch.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(freezes, 0) << "no freeze without Auto Freeze Annotation";
    EXPECT_EQ(RowTexts(table, 1), QStringList({ "10.0", "5.0", "--", "2.00", "drawn", "", "", "" }));
    // Q is taken from the rounded cells: 9.0 / 6.3 = 1.43, whereas 9.04 / 6.26 would give 1.44.
    // Likewise 11.3 / 5.0 gives 2.26 in the next row, not 2.25.
    EXPECT_EQ(RowTexts(table, 2), QStringList({ "9.0", "6.3", "--", "1.43", "auto", "", "", "" }));
    EXPECT_EQ(RowTexts(table, 3), QStringList({ "11.3", "5.0", "--", "2.26", "auto", "", "", "" }));
    EXPECT_EQ(table.Measurement(), 4) << "the next drawn measurement goes below them";
    EXPECT_EQ(table.Cell(T::colL, 4), "--");

    // One undo takes both rows back, their E texts too (and the text typed before comes back).
    table.UndoMeasurementChange();
    EXPECT_EQ(RowTexts(table, 1), QStringList({ "10.0", "5.0", "--", "2.00", "drawn", "", "", "" }));
    EXPECT_TRUE(TMeasureTable::IsBlankValue(table.Cell(T::colL, 2)));
    EXPECT_EQ(table.Cell(T::colE, 2), "");
    EXPECT_EQ(table.Cell(T::colE, 3), "typed");
    EXPECT_EQ(table.Measurement(), 2);

    // A drawn measurement's undo still leaves E alone.
    table.AddRows({ { 8.0, 4.0, "auto" } });
    // This goes to row 3, since adding a row to row 2 moved the current row below it. The undo
    // takes back that length and must leave the text edited afterwards in row 2.
    table.SetMeasuredValue(T::colL, 12.0, vsMenu, Answer(aaNo));
    table.SetCell(T::colE, 2, "edited");
    table.UndoMeasurementChange();
    EXPECT_EQ(table.Cell(T::colE, 2), "edited");
    EXPECT_EQ(table.Cell(T::colL, 2), "8.0");

    // Nothing to add: no snapshot, no change.
    const int before = changes;
    // An empty list is a success, not an error, and still sets the count, here from 2 to 0.
    EXPECT_EQ(table.AddRows({}, &added), trDone);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(changes, before);

    // With Auto Freeze Annotation the drawing is frozen first, as for a drawn measurement.
    table.SetAutoFreeze(true);
    table.AddRows({ { 8.0, 4.0, "auto" } });
    EXPECT_EQ(freezes, 1);
}

TEST(MeasureTable, AddRowsStopsAtRowHundred)
{
    TMeasureTable table;
    for (int row = 1; row <= 97; ++row)
        SetRow(table, row, "10.0", "5.0");
    // Five rows for three free places: 98, 99 and 100 are filled and the other two are dropped.
    // The count tells the caller how many were taken, since trTableFull is also returned when none
    // fit.
    std::vector<TTableRow> rows(5, TTableRow { 7.0, 3.5, "auto" });
    int added = 0;
    EXPECT_EQ(table.AddRows(rows, &added), trTableFull);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(table.Cell(T::colL, 100), "7.0");
    EXPECT_TRUE(table.IsFull());
    // No free row is left to move to, so the current row stays on the last one written.
    EXPECT_EQ(table.Measurement(), 100);
    // The undo works for a partly added batch as well and takes back all three rows in one step.
    table.UndoMeasurementChange();
    EXPECT_TRUE(TMeasureTable::IsBlankValue(table.Cell(T::colL, 98)));
    EXPECT_FALSE(table.CanUndoGrid());
    // A full table takes nothing and makes no snapshot to undo.
    for (int row = 98; row <= 100; ++row)
        SetRow(table, row, "10.0", "5.0");
    EXPECT_EQ(table.AddRows(rows, &added), trTableFull);
    EXPECT_EQ(added, 0);
    EXPECT_FALSE(table.CanUndoGrid());
}

TEST(MeasureTable, CellPressAndCellRules)
{
    TMeasureTable table;
    SetRow(table, 1, "10.0", "5.0");
    SetRow(table, 2, "11.0", "5.0");
    table.CellPressed(T::colL, 1);
    EXPECT_EQ(table.Measurement(), 1);
    // Rows 1 and 2 are in use, so a press on row 40 is pulled back to row 3, which also gets its
    // "--" marks. Without this limit a measurement could leave a gap.
    table.CellPressed(T::colQ, 40);
    EXPECT_EQ(table.Measurement(), 3) << "not below the next free row";
    EXPECT_EQ(table.Cell(T::colW, 3), "--");
    table.CellPressed(T::colE, 1);
    EXPECT_EQ(table.Measurement(), 3) << "free-text columns leave the current row";

    struct Case {
        int col, row;
        bool locked;
    };
    // The columns from L to Q are locked in the measurement rows. The header row 0 and the
    // free-text columns E to H are not.
    const Case cases[] = { { T::colL, 1, true },
        { T::colQ, 100, true },
        { T::colE, 1, false },
        { T::colL, 0, false },
        { T::colH, 50, false } };
    for (const Case &c : cases)
        EXPECT_EQ(T::IsLockedCell(c.col, c.row), c.locked) << c.col << "," << c.row;
}

TEST(MeasureTable, CellColours)
{
    TMeasureTable table;
    // A pair that is not hexadecimal counts as FF, so "zz" gives green 0xFF. "#80801" has one
    // digit too few and is no colour at all, and upper and lower case may be mixed.
    table.SetCell(T::colE, 1, "#80zz10");
    table.SetCell(T::colF, 1, "#80801");
    table.SetCell(T::colG, 1, "#0a0B0c");
    EXPECT_EQ(table.CellColor(T::colL, 0), QColor(0xFF, 0x80, 0x80));
    EXPECT_EQ(table.CellColor(T::colQ, 0), QColor(0xFF, 0xFF, 0x80));
    // Row 5 is empty here, so the colours of the measured columns do not depend on the content.
    EXPECT_EQ(table.CellColor(T::colW, 5), QColor(0xC0, 0xFF, 0xC0));
    EXPECT_EQ(table.CellColor(T::colD, 5), QColor(0xC0, 0xFF, 0xFF));
    EXPECT_EQ(table.CellColor(T::colE, 1), QColor(0x80, 0xFF, 0x10));
    // The text takes the same colour as its cell, so the code itself does not show on the coloured
    // field.
    EXPECT_EQ(table.CellTextColor(T::colE, 1), QColor(0x80, 0xFF, 0x10));
    EXPECT_EQ(table.CellColor(T::colG, 1), QColor(0x0A, 0x0B, 0x0C));
    EXPECT_FALSE(table.CellColor(T::colF, 1).has_value());
    EXPECT_EQ(table.CellTextColor(T::colF, 1), QColor(Qt::black));
    EXPECT_FALSE(table.CellColor(T::colE, 0).has_value());
}

TEST(MeasureTable, GridToStoreKeepsMeasuredRows)
{
    TMeasureTable table;
    SetRow(table, 1, "10.0", "8.0");
    // Row 2 has a zero width and row 3 no length, so neither reaches the store; rows 1 and 4
    // become records 0 and 1.
    SetRow(table, 2, "10.0", "0");
    SetRow(table, 3, "--", "7.0");
    SetRow(table, 4, "9.0", "6.0", "2.0");
    table.SetCell(T::colE, 4, " a,b ");
    table.SetCell(T::colH, 4, "x--y");
    TCSVDatabase store;
    int notifications = 0;
    store.OnChange = [&] {
        ++notifications;
    };
    table.SetStore(&store);
    table.Refresh();

    // The header and both records are written under one notification.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store.HeaderRow(), "L,W,D,Q,E,F,G,H");
    ASSERT_EQ(store.RecordCount(), 2);
    EXPECT_EQ(store.GetRow(0).ToStringList(), QStringList({ "10.0", "8.0", "", "1.25", "", "", "", "" }));
    // Texts are tidied on the way to the store: the outer blanks of " a,b " go, and "--" is
    // removed even inside a text, which turns "x--y" into "xy".
    EXPECT_EQ(
        store.GetRow(1).ToStringList(), QStringList({ "9.0", "6.0", "2.0", "1.50", "a,b", "", "", "xy" }));
    EXPECT_EQ(table.Cell(T::colD, 1), "--") << "the grid keeps its placeholder";

    // A refill replaces the previous records.
    table.SetCell(T::colL, 4, "");
    table.Refresh();
    EXPECT_EQ(store.RecordCount(), 1);
}

TEST(MeasureTable, DecimalCommaLocale)
{
    TNumericLocale locale("de_DE.UTF-8");
    if (!locale.Active())
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    TMeasureTable table;
    TCSVDatabase store;
    table.SetStore(&store);
    table.SetAutoSwap(true);
    SetRow(table, 1, "10,0", "12,5");
    table.Refresh();
    // The swap and the division read the comma texts as numbers: 12,5 / 10,0 is written back as
    // "1,25".
    EXPECT_EQ(RowTexts(table, 1), QStringList({ "12,5", "10,0", "--", "1,25", "", "", "", "" }));
    ASSERT_EQ(store.RecordCount(), 1);
    EXPECT_EQ(store.GetRow(0).ToStringList(), QStringList({ "12,5", "10,0", "", "1,25", "", "", "", "" }));

    table.SetMeasurement(2);
    table.SetMeasuredValue(T::colL, 123.4, vsMenu, Answer(aaNo));
    table.SetMeasuredValue(T::colW, 8.25, vsKey, Answer(aaNo));
    EXPECT_EQ(table.Cell(T::colL, 2), "123,4");
    // Halves round up here as with a decimal point, 8.25 to "8,3".
    EXPECT_EQ(table.Cell(T::colW, 2), "8,3");
    EXPECT_FALSE(T::IsBlankValue("8,3"));
    // The reverse of the case under a decimal point: here the text with the point is no number and
    // counts as blank.
    EXPECT_TRUE(T::IsBlankValue("8.3"));
}
