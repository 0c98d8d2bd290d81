// The measurement table of one specimen without a window: 8 columns (L, W, D, Q, E to H) and 101 rows
// (row 0 the heading, rows 1 to 100 the measurements), the current row, one level of undo, the table pass
// that keeps Q, the automatic swap and the "--" placeholders up to date, and the copy into a record store.
// A grid widget shows the cells and forwards keys, mouse presses and menu commands; the window answers the
// add-or-replace question and reacts to the callbacks.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sporalyx
{

class TCSVDatabase;

// Answer to "Add new value to previous (No = replace previous, Cancel = keep previous)?".
enum TAddAnswer { aaYes, aaNo, aaCancel };

// Where a measured value comes from: the menu items write "##0.0", the keys "###0" above 100.
enum TValueSource { vsMenu, vsKey };

// Outcome of a command: done, stopped by Cancel (nothing changed), or refused or cut short because row 100
// holds a measurement and no new row exists (the window shows TableFullMessage).
enum TTableResult { trDone, trCancelled, trTableFull };

// One measured object for AddRows: its length and width in the scale's unit and the text of column E
// (where the values came from, such as "auto").
struct TTableRow {
    double Length = 0;
    double Width = 0;
    QString E;
};

class TMeasureTable
{
public:
    static constexpr int colL = 0, colW = 1, colD = 2, colQ = 3, colE = 4, colF = 5, colG = 6, colH = 7;
    static constexpr int ColCount = 8;
    static constexpr int RowCount = 101;
    static constexpr int LastRow = 100;
    // NextFreeRow's answer when row 100 holds a measurement.
    static constexpr int NoFreeRow = 0;
    static constexpr int RowHeight = 15;
    static constexpr int ColumnWidth(int col) { return col >= colE ? 70 : 29; }

    static inline const QString AddValueQuestion =
        QStringLiteral("Add new value to previous (No = replace previous, Cancel = keep previous)?");
    static inline const QString TableFullMessage =
        QStringLiteral("The table holds at most 100 measurements. Delete a measurement to make room.");

    TMeasureTable();

    QString Cell(int col, int row) const;
    // Writes one cell as it stands (typing into E to H, filling from a specimen file); no refresh.
    void SetCell(int col, int row, const QString &text);
    // Empties every cell of rows 1 to 100 without an undo snapshot (filling a comparison table).
    void ClearRows();

    // The current row, the one that length, width and depth updates write.
    int Measurement() const { return FMeasurement; }
    void SetMeasurement(int row);

    // Options of the menu items "Auto Swap if W > L", "Auto New After Width", "Auto Freeze Annotation".
    bool AutoSwap() const { return FAutoSwap; }
    void SetAutoSwap(bool on) { FAutoSwap = on; }
    bool NewAfterWidth() const { return FNewAfterWidth; }
    void SetNewAfterWidth(bool on) { FNewAfterWidth = on; }
    bool AutoFreeze() const { return FAutoFreeze; }
    void SetAutoFreeze(bool on) { FAutoFreeze = on; }

    // The store that every refresh refills (csvMeasure or csvCompare); none by default.
    void SetStore(TCSVDatabase *store) { FStore = store; }

    // The table was changed by a command: the window clears CamFile and the title field.
    std::function<void()> OnChange;
    // After every refresh, once the store is refilled: the window recomputes the statistics and repaints.
    std::function<void()> OnRefresh;
    // Freezes the tool drawing into the picture (measured values with "Auto Freeze Annotation").
    std::function<void()> OnFreezeAnnotation;
    // The undo snapshot became available or was used: enables or disables "Undo Measurement Change [U]".
    std::function<void(bool)> OnUndoEnabled;

    // A cell value is blank when its trimmed text is empty, "--", not a number in the locale's form, or 0.
    static bool IsBlankValue(const QString &text);
    // The number in a cell (locale's decimal separator); 0 when it does not convert.
    static double CellValue(const QString &text);
    bool IsRowInUse(int row) const;
    // Row 100 holds a measurement, so no new row can be made.
    bool IsFull() const { return IsRowInUse(LastRow); }

    // The row for a new measurement, marked with "--" in L, W, D and an empty Q. Blank rows at the end are
    // emptied on the way up. NoFreeRow (nothing changed) when row 100 is in use.
    int NextFreeRow();
    void SaveGridUndo();
    void UndoGridChange();
    bool CanUndoGrid() const { return FCanUndoGrid; }
    // Snapshot, empty rows 1 to 100, current row 1, refresh (no change mark: loading a file uses it too).
    void ClearMeasurements();
    // The table pass: Q, the automatic swap and "--" in D; then the store and OnRefresh.
    void Refresh();

    // Commands of the menus and keys; each marks the table changed (OnChange, then Refresh).
    TTableResult NewMeasurement();
    // "Delete Measurement [Del]" (menu): all 8 cells of the rows below the current one move up.
    void DeleteMeasurement();
    // Del key: only L, W and D of the rows below the current one move up.
    void DeleteMeasurementValues();
    // "Delete All Measurements [Ctrl-Del]" and Ctrl+Del.
    void DeleteAllMeasurements();
    // "Undo Measurement Change [U]" and the U key.
    void UndoMeasurementChange();
    // Writes size (CircleSize x Magnification) into column L, W or D of the current row. askAdd is called
    // only when that cell already holds a value; its answer decides between adding, replacing and
    // leaving everything unchanged (trCancelled). trTableFull when "Auto New After Width" wanted a new
    // row and none exists (the width is written).
    TTableResult SetMeasuredValue(
        int column, double size, TValueSource source, const std::function<TAddAnswer()> &askAdd);
    // Answer of the last add-or-replace question, and the value that was added to.
    // Writes one row per item below the last row in use, as "New Measurement" followed by the length
    // and the width would: L and W formatted "##0.0", E the item's text, Q from the refresh. One undo
    // snapshot covers them all, and undoing it also takes back the E texts they wrote. With "Auto
    // Freeze Annotation" the drawing is frozen first. Afterwards the row below the last one written is
    // current. trTableFull when rows ran out: the items that fit are written, *Added tells how many.
    TTableResult AddRows(const std::vector<TTableRow> &Rows, int *Added = nullptr);
    TAddAnswer MR() const { return FMR; }
    double Old() const { return FOld; }

    // Grid rules the widget asks.
    // Keys typed into columns L to Q of a measurement row are discarded; E to H take text.
    static bool IsLockedCell(int col, int row);
    // A press on a cell of columns L to Q of a measurement row makes the smaller of that row and the next
    // free row current (the free row is marked); other cells leave the current row.
    void CellPressed(int col, int row);
    // Cell background: the column's colour in L to Q, the swatch of a colour text in E to H, or nothing
    // for the grid's default.
    std::optional<QColor> CellColor(int col, int row) const;
    // Text colour: black, or the swatch colour for a colour text (so that only the swatch is seen).
    QColor CellTextColor(int col, int row) const;
    // "#RRGGBB": exactly 7 characters beginning with "#"; a pair of digits that is not hexadecimal is FF.
    static bool IsColorText(const QString &text);
    static QColor ColorOfText(const QString &text);

private:
    void MarkChanged();
    void SetUndoEnabled(bool on);
    void ClearRow(int row);

    std::array<std::array<QString, ColCount>, RowCount> FCells;
    int FMeasurement = 1;
    int FSaveMeasurement = 1;
    QStringList FSLL, FSLW, FSLD;
    // Column E at the last snapshot, restored by the undo only after AddRows (which writes E).
    QStringList FSLE;
    bool FUndoRestoresE = false;
    bool FCanUndoGrid = false;
    TAddAnswer FMR = aaNo;
    double FOld = 0;
    bool FAutoSwap = false;
    bool FNewAfterWidth = false;
    bool FAutoFreeze = false;
    TCSVDatabase *FStore = nullptr;
};

// Refills store from the table: header "L,W,D,Q,E,F,G,H", then one record per row whose L and W are both
// non-blank, each cell with every "--" removed and trimmed as the store trims. Cells stay whole even when
// they hold a comma (a decimal comma, or one typed into E to H).
void GridToStore(const TMeasureTable &grid, TCSVDatabase &store);

} // namespace sporalyx
