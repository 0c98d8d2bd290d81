// The Compare page: a second specimen opened read-only beside the one on the Measure page. Its table
// `sgMeasurements2` takes no typing; its picture `imgCompare` shows the specimen's picture and reports the
// colour of a clicked pixel.
#pragma once

#include "measure/measure_table.h"
#include "ui/measure_grid.h"
#include "ui/page.h"
#include "ui/paint_view.h"
#include "ui/specimen_panel.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace sporalyx
{

struct TSpecimenLoad;

class ComparePage : public TPage
{
    Q_OBJECT
public:
    explicit ComparePage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpCompare() const { return Group(); }
    TScrollBox *boxCompare() const { return Box(); }
    TMeasureTable &Table() { return FTable; }

    // Shows an opened comparison specimen: title, notes, the table filled without an undo snapshot, and
    // the picture in a view of the specimen's size (cut around its centre when larger).
    void ShowSpecimen(const TSpecimenLoad &specimen);
    // The overall correlation of the two tables ("0%" until the statistics compute one).
    void SetCorrelation(const QString &text) { edCompareCorrelation->setText(text); }
    // "Copy Measurements": the table as tab-separated text on the clipboard.
    void piCopyComparisonClick();
    // "Copy Image": the picture as shown.
    void piCompareCopyImageClick();
    void imgCompareMouseDown(QPoint pos, Qt::MouseButton button);

    TPaintView *imgCompare = nullptr;
    TMeasureGrid *sgMeasurements2 = nullptr;
    QLineEdit *edCompareTitle = nullptr;
    QLineEdit *edCompareNotes = nullptr;
    QLineEdit *edCompareClickedColor = nullptr;
    QLineEdit *edCompareCorrelation = nullptr;
    QFrame *pnlCompareColor = nullptr;
    QPushButton *btnLoadCompFile = nullptr;
    QMenu *popCompare = nullptr;
    QAction *piCompareStatistics = nullptr;
    QAction *piCompareMeasure = nullptr;
    QAction *piCompareOpen = nullptr;
    QAction *piCopyComparison = nullptr;
    QAction *piCompareClickedColor = nullptr;
    QAction *piCompareCopyImage = nullptr;

signals:
    // "Open File": the window asks for a comparison file and opens it.
    void OpenRequested();
    void PageRequested(int index);

private:
    TMeasureTable FTable;
    TSpecimenPanel FPanel;
};

} // namespace sporalyx
