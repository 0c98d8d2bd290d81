// TMeasureGrid: the grid widget of a TMeasureTable (sgMeasurements, and the read-only comparison grid
// sgMeasurements2): the heading row L W D Q E F G H as the column header, measurement rows 1 to 100 below
// it, cell colours and swatches from the table, locked cells in L to Q, centred in-place editors, and the
// current row selected. A read-only grid only shows and selects; nothing it receives changes its table.
#pragma once

#include "measure/measure_table.h"

#include <QAbstractTableModel>
#include <QTableView>

namespace sporalyx
{

class TMeasureGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    TMeasureGridModel(TMeasureTable &table, bool editable, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Every cell may have changed.
    void Changed();

signals:
    // The user typed a cell's new text.
    void CellEdited();

private:
    TMeasureTable &FTable;
    bool FEditable;
};

class TMeasureGrid : public QTableView
{
    Q_OBJECT
public:
    TMeasureGrid(TMeasureTable &table, bool editable, QWidget *parent = nullptr);

    TMeasureTable &Table() { return FTable; }
    // The width that shows the row numbers and the first `columns` columns side by side.
    int WidthFor(int columns) const;
    // Shows the table as it stands and selects the current row.
    void Refresh();
    // The table row (1 to 100) of a view row, and back.
    static int TableRow(int viewRow) { return viewRow + 1; }
    static int ViewRow(int tableRow) { return tableRow - 1; }

signals:
    // The user typed a cell's new text (columns E to H).
    void CellEdited();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TMeasureTable &FTable;
    TMeasureGridModel *FModel;
    bool FEditable;
};

} // namespace sporalyx
