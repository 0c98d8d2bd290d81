/*
 * Shows a measurement table as a spreadsheet-like grid and passes edits, mouse presses and keys
 * back to it. The model reads texts and colours straight from the table whenever the view asks,
 * taking the table's row 0 as the column headings. An edit goes through the model into the table
 * and is then announced, while a press goes from the view to the table, which may choose another
 * row. Since the table does not notify the view itself, Refresh has to be called after it changes
 * in other ways.
 */
#include "ui/measure_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace sporalyx
{

namespace
{

// The in-place editor of a cell shows its text centred, as the cell does.
class TCentredEditDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // An editor of another kind is returned as it was made.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setAlignment(Qt::AlignCenter);
        return editor;
    }
};

} // namespace

TMeasureGridModel::TMeasureGridModel(TMeasureTable &table, bool editable, QObject *parent)
    : QAbstractTableModel(parent)
    , FTable(table)
    , FEditable(editable)
{
}

int TMeasureGridModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; only the invalid root index has rows.
    return parent.isValid() ? 0 : TMeasureTable::LastRow;
}

int TMeasureGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TMeasureTable::ColCount;
}

QVariant TMeasureGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Grid rows count from 0 and table rows from 1, because row 0 holds the headings: the grid's
    // row 4 is the table's row 5.
    const int col = index.column(), row = TMeasureGrid::TableRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return FTable.Cell(col, row);
    case Qt::BackgroundRole:
        if (const auto color = FTable.CellColor(col, row))
            return *color;
        // An empty value leaves the background to the view's own palette.
        return QVariant();
    case Qt::ForegroundRole:
        return FTable.CellTextColor(col, row);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignTop);
    default:
        return QVariant();
    }
}

// The flags are checked here too, so a locked cell or a read-only grid refuses a value however the
// call arrives. The table is changed before the signals go out, so that listeners read the new
// value.
bool TMeasureGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    FTable.SetCell(index.column(), TMeasureGrid::TableRow(index.row()), value.toString());
    emit dataChanged(index, index);
    emit CellEdited();
    return true;
}

QVariant TMeasureGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole)
            return FTable.Cell(section, 0);
        if (role == Qt::BackgroundRole) {
            if (const auto color = FTable.CellColor(section, 0))
                return *color;
        }
        return QVariant();
    }
    // Row headers show the table's own row number: section 0 is labelled 1.
    if (role == Qt::DisplayRole)
        return section + 1;
    return QVariant();
}

Qt::ItemFlags TMeasureGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FEditable && !TMeasureTable::IsLockedCell(index.column(), TMeasureGrid::TableRow(index.row())))
        f |= Qt::ItemIsEditable;
    return f;
}

// No roles are named, so the view reads texts and colours again; the headings need a signal of
// their own because they also come from the table.
void TMeasureGridModel::Changed()
{
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

TMeasureGrid::TMeasureGrid(TMeasureTable &table, bool editable, QWidget *parent)
    : QTableView(parent)
    , FTable(table)
    , FModel(new TMeasureGridModel(table, editable, this))
    , FEditable(editable)
{
    setModel(FModel);
    connect(FModel, &TMeasureGridModel::CellEdited, this, &TMeasureGrid::CellEdited);
    setItemDelegate(new TCentredEditDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A single press is not an edit trigger; mousePressEvent gives it to the table instead.
    setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed
                | QAbstractItemView::EditKeyPressed
                             : QAbstractItemView::NoEditTriggers);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    setWordWrap(false);
    // The classic sizes are the least; the fonts in use may need more for "100.0" and "1.85".
    const QFontMetrics metrics(small);
    // A font 15 pixels high needs rows of at least 17; a larger classic height wins.
    const int rowHeight = std::max(TMeasureTable::RowHeight, metrics.height() + 2);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    // Set before the column widths, since the header raises any width below its minimum.
    horizontalHeader()->setMinimumSectionSize(20);
    const int numberWidth = metrics.horizontalAdvance(QStringLiteral("000.0")) + 8;
    for (int c = 0; c < TMeasureTable::ColCount; ++c)
        setColumnWidth(c, std::max(TMeasureTable::ColumnWidth(c), numberWidth));
}

// Uses the present column widths and stops at the last column when more are asked for.
int TMeasureGrid::WidthFor(int columns) const
{
    // Row numbers up to "100", the first columns, the vertical scroll bar and the frame; the columns
    // beyond are reached by scrolling sideways.
    const int numbers = std::max(verticalHeader()->sizeHint().width(),
        verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 8);
    int cells = 0;
    for (int c = 0; c < std::min(columns, int(TMeasureTable::ColCount)); ++c)
        cells += columnWidth(c);
    return numbers + cells + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

// Repaints everything, then moves the current cell to the table's active measurement but keeps its
// column: measurement 7 selects grid row 6. A measurement outside the table leaves the selection
// alone, and a current cell already in the right row is not set again.
void TMeasureGrid::Refresh()
{
    FModel->Changed();
    const int row = FTable.Measurement();
    if (row >= 1 && row <= TMeasureTable::LastRow) {
        const QModelIndex current = currentIndex();
        const int col = current.isValid() ? current.column() : TMeasureTable::colL;
        if (!current.isValid() || TableRow(current.row()) != row)
            setCurrentIndex(FModel->index(row - 1, col));
    }
}

void TMeasureGrid::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first so that the pressed cell is already current; Refresh then keeps
    // its column even if the table moves to another row.
    QTableView::mousePressEvent(event);
    // A read-only grid (the comparison) only selects: its table is never changed by a press.
    if (!FEditable)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press on the empty area beyond the cells gives an invalid index and does not reach the
    // table.
    if (index.isValid()) {
        FTable.CellPressed(index.column(), TableRow(index.row()));
        Refresh();
    }
}

void TMeasureGrid::keyPressEvent(QKeyEvent *event)
{
    // Typing into L to Q is discarded; navigation keys still move the selection.
    const QModelIndex current = currentIndex();
    // Arrow keys carry no text, and Enter or Escape carry a control character, so they do not
    // count as typing; a space does.
    const bool typing = !event->text().isEmpty() && event->text().at(0).isPrint();
    if (typing && current.isValid()
        && TMeasureTable::IsLockedCell(current.column(), TableRow(current.row()))) {
        // Accepted and dropped here, because the base class would take a character it cannot edit
        // with as a keyboard search and might move the selection.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace sporalyx
