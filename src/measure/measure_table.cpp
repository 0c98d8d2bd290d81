/*
 * Holds the measurements as a grid of text cells, with the headings in row 0, and keeps track of
 * the row that the next value goes to. An edit saves the undo copy first, then changes cells,
 * picks the current row through NextFreeRow and ends in a refresh. The refresh works out Q, copies
 * the complete rows to the attached store and tells the view. Undo goes back one step, and the
 * saving has to come before the first changed cell.
 */
#include "measure/measure_table.h"

#include "settings/float_text.h"
#include "settings/number_format.h"
#include "settings/shell_helpers.h"
#include "stats/csv_database.h"
#include "stats/csv_row_data.h"

#include <algorithm>

namespace sporalyx
{

namespace
{

const QString Placeholder = QStringLiteral("--");

bool IsMeasurementRow(int row)
{
    return row >= 1 && row <= TMeasureTable::LastRow;
}

bool IsInside(int col, int row)
{
    return col >= 0 && col < TMeasureTable::ColCount && row >= 0 && row < TMeasureTable::RowCount;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// One colour channel from two hexadecimal digits; FF when either is not one.
int HexPair(QChar high, QChar low)
{
    const int h = HexDigit(high);
    const int l = HexDigit(low);
    return h < 0 || l < 0 ? 0xFF : h * 16 + l;
}

} // namespace

TMeasureTable::TMeasureTable()
{
    static const char *const headings[ColCount] = { "L", "W", "D", "Q", "E", "F", "G", "H" };
    for (int col = 0; col < ColCount; ++col)
        FCells[0][col] = QString::fromLatin1(headings[col]);
}

QString TMeasureTable::Cell(int col, int row) const
{
    return IsInside(col, row) ? FCells[row][col] : QString();
}

void TMeasureTable::SetCell(int col, int row, const QString &text)
{
    if (IsInside(col, row))
        FCells[row][col] = text;
}

// The row is not checked here, so the caller must pass one that exists.
void TMeasureTable::ClearRow(int row)
{
    for (QString &cell : FCells[row])
        cell.clear();
}

void TMeasureTable::ClearRows()
{
    for (int row = 1; row <= LastRow; ++row)
        ClearRow(row);
}

void TMeasureTable::SetMeasurement(int row)
{
    FMeasurement = std::clamp(row, 1, LastRow);
}

// Text that is no number counts as blank, just like "--" and "0.0"; a negative number does not.
bool TMeasureTable::IsBlankValue(const QString &text)
{
    const QString t = TrimBlanks(text);
    if (t.isEmpty() || t == Placeholder)
        return true;
    double value = 0;
    return !TextToFloat(t, value) || value == 0;
}

double TMeasureTable::CellValue(const QString &text)
{
    double value = 0;
    return TextToFloat(TrimBlanks(text), value) ? value : 0;
}

// Only L, W and D count. A row with nothing but text in E to H is free, and NextFreeRow may clear
// it.
bool TMeasureTable::IsRowInUse(int row) const
{
    if (!IsMeasurementRow(row))
        return false;
    const auto &cells = FCells[row];
    return !IsBlankValue(cells[colL]) || !IsBlankValue(cells[colW]) || !IsBlankValue(cells[colD]);
}

// This changes the table as well as answering. It walks up from the last row, emptying each unused
// row in all its columns, and marks the row below the last one in use with "--". With rows 1, 2
// and 4 in use the answer is 5, and the gap at 3 stays; in an empty table it is 1. The early
// return is for a full table, where the walk would stop at once and answer LastRow + 1.
int TMeasureTable::NextFreeRow()
{
    if (IsFull())
        return NoFreeRow;
    int row = LastRow;
    while (row >= 1 && !IsRowInUse(row)) {
        ClearRow(row);
        --row;
    }
    const int answer = row + 1;
    FCells[answer][colL] = Placeholder;
    FCells[answer][colW] = Placeholder;
    FCells[answer][colD] = Placeholder;
    FCells[answer][colQ].clear();
    return answer;
}

void TMeasureTable::SetUndoEnabled(bool on)
{
    if (OnUndoEnabled)
        OnUndoEnabled(on);
}

// Each call replaces the copy before it. The heading row is saved too, so that an index in the
// lists equals the row number. Q is left out because Refresh works it out again from L and W.
void TMeasureTable::SaveGridUndo()
{
    FSaveMeasurement = FMeasurement;
    FSLL.clear();
    FSLW.clear();
    FSLD.clear();
    FSLE.clear();
    for (const auto &cells : FCells) {
        FSLL.append(cells[colL]);
        FSLW.append(cells[colW]);
        FSLD.append(cells[colD]);
        FSLE.append(cells[colE]);
    }
    FUndoRestoresE = false;
    FCanUndoGrid = true;
    SetUndoEnabled(true);
}

void TMeasureTable::UndoGridChange()
{
    if (FCanUndoGrid) {
        for (int row = 0; row < RowCount; ++row) {
            FCells[row][colL] = FSLL.value(row);
            FCells[row][colW] = FSLW.value(row);
            FCells[row][colD] = FSLD.value(row);
            if (FUndoRestoresE)
                FCells[row][colE] = FSLE.value(row);
        }
        // The row goes back before the refresh, so the grid highlights the row the next value goes to.
        FMeasurement = FSaveMeasurement;
        // The copy is used up, so a second undo leaves the cells alone.
        FCanUndoGrid = false;
        Refresh();
    }
    SetUndoEnabled(false);
}

void TMeasureTable::ClearMeasurements()
{
    SaveGridUndo();
    ClearRows();
    FMeasurement = NextFreeRow();
    Refresh();
}

void TMeasureTable::Refresh()
{
    for (int row = 1; row <= LastRow; ++row) {
        auto &cells = FCells[row];
        if (IsBlankValue(cells[colL]) || IsBlankValue(cells[colW])) {
            cells[colQ].clear();
            continue;
        }
        double length = CellValue(cells[colL]);
        double width = CellValue(cells[colW]);
        // The texts trade places, not just the numbers: L 4.0 and W 8.0 become L 8.0 and W 4.0
        // with Q 2.00. Without the swap Q would be 0.50.
        if (width > length && FAutoSwap) {
            std::swap(cells[colL], cells[colW]);
            std::swap(length, width);
        }
        // Negative values are not blank and get this far, so the sign is tested before dividing.
        if (length > 0 && width > 0)
            cells[colQ] = FormatFloat(QStringLiteral("#0.00"), static_cast<long double>(length) / width);
        else
            cells[colQ].clear();
        if (IsBlankValue(cells[colD]))
            cells[colD] = Placeholder;
    }
    // The store is filled after the loop so that it receives the swapped values and the new Q.
    if (FStore)
        GridToStore(*this, *FStore);
    if (OnRefresh)
        OnRefresh();
}

// OnChange runs before the refresh, so its handler still sees the old Q and any L and W not yet
// swapped.
void TMeasureTable::MarkChanged()
{
    if (OnChange)
        OnChange();
    Refresh();
}

// A full table is refused before the undo copy is taken, which keeps the previous undo step
// usable.
TTableResult TMeasureTable::NewMeasurement()
{
    if (IsFull())
        return trTableFull;
    SaveGridUndo();
    FMeasurement = NextFreeRow();
    MarkChanged();
    return trDone;
}

void TMeasureTable::DeleteMeasurement()
{
    SaveGridUndo();
    for (int row = FMeasurement; row < LastRow; ++row)
        FCells[row] = FCells[row + 1];
    // The last row has just been copied upward and would otherwise stand there twice.
    ClearRow(LastRow);
    FMeasurement = NextFreeRow();
    MarkChanged();
}

// Only L, W and D move up; E to H stay with their row number, and Refresh brings Q into line.
void TMeasureTable::DeleteMeasurementValues()
{
    SaveGridUndo();
    for (int row = FMeasurement; row < LastRow; ++row)
        for (int col : { colL, colW, colD })
            FCells[row][col] = FCells[row + 1][col];
    for (int col : { colL, colW, colD })
        FCells[LastRow][col].clear();
    FMeasurement = NextFreeRow();
    MarkChanged();
}

void TMeasureTable::DeleteAllMeasurements()
{
    ClearMeasurements();
    if (OnChange)
        OnChange();
}

void TMeasureTable::UndoMeasurementChange()
{
    UndoGridChange();
    if (OnChange)
        OnChange();
}

TTableResult TMeasureTable::SetMeasuredValue(
    int column, double size, TValueSource source, const std::function<TAddAnswer()> &askAdd)
{
    if (column != colL && column != colW && column != colD)
        return trCancelled;
    FOld = 0;
    // The D key measures depth without freezing; the menu's depth item freezes like length and width.
    if (FAutoFreeze && !(column == colD && source == vsKey) && OnFreezeAnnotation)
        OnFreezeAnnotation();
    QString &cell = FCells[FMeasurement][column];
    if (!IsBlankValue(cell)) {
        FMR = askAdd ? askAdd() : aaNo;
        if (FMR == aaCancel)
            return trCancelled;
        if (FMR == aaYes)
            FOld = CellValue(cell);
    }
    SaveGridUndo();
    const double value = size + FOld;
    // The limit applies to the sum, and only to values from the key: 60 plus 50 is written as
    // "110", while the same sum from another source becomes "110.0".
    const bool whole = source == vsKey && value > 100;
    cell = FormatFloat(whole ? QStringLiteral("###0") : QStringLiteral("##0.0"), value);
    TTableResult result = trDone;
    // The row moves on only when the length is already there. A full table is reported after the
    // value has been written, so trTableFull does not mean that it was lost.
    if (column == colW && FNewAfterWidth && !IsBlankValue(FCells[FMeasurement][colL])) {
        const int row = NextFreeRow();
        if (row == NoFreeRow)
            result = trTableFull;
        else
            FMeasurement = row;
    }
    MarkChanged();
    return result;
}

// The whole batch is one undo step. Three rows offered to a table with two free rows at its end
// give Added 2 and trTableFull, and the two written rows stay.
TTableResult TMeasureTable::AddRows(const std::vector<TTableRow> &Rows, int *Added)
{
    if (Added)
        *Added = 0;
    if (Rows.empty())
        return trDone;
    if (IsFull())
        return trTableFull;
    if (FAutoFreeze && OnFreezeAnnotation)
        OnFreezeAnnotation();
    SaveGridUndo();
    // This must follow SaveGridUndo, which resets the flag; the batch writes E, so undo has to put
    // E back too.
    FUndoRestoresE = true;
    TTableResult result = trDone;
    int written = 0;
    for (const TTableRow &item : Rows) {
        const int row = NextFreeRow();
        if (row == NoFreeRow) {
            result = trTableFull;
            break;
        }
        FCells[row][colL] = FormatFloat(QStringLiteral("##0.0"), item.Length);
        FCells[row][colW] = FormatFloat(QStringLiteral("##0.0"), item.Width);
        FCells[row][colE] = item.E;
        FMeasurement = row;
        ++written;
    }
    const int next = NextFreeRow();
    if (next != NoFreeRow)
        FMeasurement = next;
    if (Added)
        *Added = written;
    MarkChanged();
    return result;
}

bool TMeasureTable::IsLockedCell(int col, int row)
{
    return IsMeasurementRow(row) && col >= colL && col <= colQ;
}

void TMeasureTable::CellPressed(int col, int row)
{
    if (!IsLockedCell(col, row))
        return;
    const int free = NextFreeRow();
    // A press below the first free row selects that free row, so no gap arises: with rows 1 to 3
    // in use, row 10 leads to 4 and row 2 to 2.
    FMeasurement = free == NoFreeRow ? row : std::min(row, free);
}

// Only the length and the "#" are tested. ColorOfText reads a pair with a bad digit as FF, so
// "#12zz40" gives 18, 255, 64.
bool TMeasureTable::IsColorText(const QString &text)
{
    return text.size() == 7 && text.at(0) == QLatin1Char('#');
}

QColor TMeasureTable::ColorOfText(const QString &text)
{
    if (!IsColorText(text))
        return QColor();
    return QColor(HexPair(text[1], text[2]), HexPair(text[3], text[4]), HexPair(text[5], text[6]));
}

std::optional<QColor> TMeasureTable::CellColor(int col, int row) const
{
    if (!IsInside(col, row))
        return std::nullopt;
    static const QRgb heading[4] = { 0xFF8080, 0x80FF80, 0x80FFFF, 0xFFFF80 };
    static const QRgb measurement[4] = { 0xFFC0C0, 0xC0FFC0, 0xC0FFFF, 0xFFFFC0 };
    // The column indexes the four-entry tables directly, so colL to colQ must stay 0 to 3.
    if (col <= colQ)
        return QColor(row == 0 ? heading[col] : measurement[col]);
    if (row > 0 && IsColorText(FCells[row][col]))
        return ColorOfText(FCells[row][col]);
    return std::nullopt;
}

// A colour cell gets the same colour for its text as CellColor gives its background, so the code
// does not show against it.
QColor TMeasureTable::CellTextColor(int col, int row) const
{
    if (col > colQ && row > 0 && IsInside(col, row) && IsColorText(FCells[row][col]))
        return ColorOfText(FCells[row][col]);
    return QColor(Qt::black);
}

// Incomplete rows are skipped, so record numbers can differ from row numbers: with rows 1 and 3
// complete, row 3 becomes the second record. The store is emptied first and holds nothing from an
// earlier copy.
void GridToStore(const TMeasureTable &grid, TCSVDatabase &store)
{
    store.BeginUpdate();
    store.Clear();
    store.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    for (int row = 1; row <= TMeasureTable::LastRow; ++row) {
        if (TMeasureTable::IsBlankValue(grid.Cell(TMeasureTable::colL, row))
            || TMeasureTable::IsBlankValue(grid.Cell(TMeasureTable::colW, row)))
            continue;
        TCSVRowData record;
        // The placeholder is removed from a copy of the cell, so the grid keeps its "--" while the
        // store gets an empty field.
        for (int col = 0; col < TMeasureTable::ColCount; ++col)
            record.Add(TrimBlanks(QString(grid.Cell(col, row)).remove(Placeholder)));
        store.AddRecord(record);
    }
    store.EndUpdate();
}

} // namespace sporalyx
