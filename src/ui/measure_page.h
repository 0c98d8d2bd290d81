// The Measure page: the measuring view `imgMeasure` (a drawing layer over the picture handed over from the
// Process page), the measurement grid `sgMeasurements`, the notes and clicked-colour fields, and the
// view's pop-up menu `popMeasure`. The tools' logic lives in TMeasureTools and TMeasureTable; this page
// forwards input to them and shows their questions and messages.
#pragma once

#include "measure/measure_table.h"
#include "measure/measure_tools.h"
#include "measure/specimen_file.h"
#include "measure/spore_selection.h"
#include "settings/thread_mailbox.h"
#include "ui/measure_grid.h"
#include "ui/page.h"
#include "ui/paint_view.h"
#include "ui/specimen_panel.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace sporalyx
{

class MeasurePage : public TPage
{
    Q_OBJECT
public:
    explicit MeasurePage(TAppState &state, QWidget *parent = nullptr);
    ~MeasurePage() override;

    QGroupBox *grpMeasure() const { return Group(); }
    TScrollBox *boxMeasure() const { return Box(); }

    TMeasureTools &Tools() { return *FTools; }
    TMeasureTable &Table() { return FTable; }

    // ---- Specimens ---------------------------------------------------------------------------------
    // Shows an opened specimen: title, notes, the table (one undo snapshot), and the picture in a view of
    // the specimen's size with Center on (a larger picture cut around its centre); the tool in the middle
    // with size 0. The scale is the window's business (lens or the file's own).
    void ShowSpecimen(const TSpecimenLoad &specimen);
    // What a save writes besides the table: the view's size, scale, magnification, lens and notes.
    TSpecimenValues SpecimenValues() const;
    // The picture a save writes: the view's picture with its frozen annotations, the tool erased.
    QImage SpecimenPicture();
    // The lens box: its items, the selected one (-1: none, the box shows "[Choose lens]").
    void SetLensList(const QStringList &names, int selected);
    // "Save CSV File" and "Copy Measurements" of the grid's menu.
    void piSaveCSVClick();
    void piCopyMeasurementsClick();

    // A new picture on the page (kept for "Undo All Picture Changes"): magnification 1, the tool in the
    // middle with size 0.
    void NewPicture(const QImage &picture);
    // The scale from a lens or specimen file: real size per view pixel.
    void SetScaleFactor(double factor);
    // The window's "Auto" menu items were toggled or read from the settings.
    void SetAutoOptions(bool swap, bool newAfterWidth, bool freeze);

    // Input of the measuring view, in view pixels from its top-left corner (the view's signals call
    // these; tests may call them directly).
    void imgMeasureMouseDown(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void imgMeasureMouseMove(QPoint pos, Qt::KeyboardModifiers mods);
    void imgMeasureMouseUp(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void imgMeasureMouseWheel(bool up, Qt::KeyboardModifiers mods);
    void imgMeasureKeyDown(int key, Qt::KeyboardModifiers mods);

    // Menu commands.
    void piFreezeClick();
    // "Scale Bar [B]": the bar for the view's scale in the chosen corner and colour, frozen into the
    // picture; refused with a message without a scale.
    void piScaleBarClick();
    TScaleBarCorner ScaleBarCorner() const { return FScaleBarCorner; }
    void SetScaleBarCorner(TScaleBarCorner Value);
    QColor ScaleBarColor() const { return FScaleBarColor; }
    void SetScaleBarColor(const QColor &Value);
    void piUndoLastAnnotationClick();
    void piUndoAnnotationClick();
    void piSetCircleScaleClick();
    void piToggleAnnotationTypeClick();
    void piLineColorClick();
    void piToggleClick();
    // "Save Image File [J]": the picture with its frozen annotations into a file the user chooses; the
    // key also makes the chosen folder the picture folder.
    void piGrabJPEGClick(bool fromKey);
    // "Copy Image": the view as shown, without the unfrozen tool, to the clipboard.
    void piMeasureCopyImageClick();
    // Moves the mouse pointer to the tool's centre.
    void CenterCursor();

    // ---- Spores found by themselves ----------------------------------------------------------------
    // "Detect Spores [Ctrl-D]": finds the spores of the shown picture with the scale in force, on a
    // worker thread with progress; while it runs, the same command (or Cancel) stops it. Refused with a
    // message without a picture or a scale. The candidates are then shown over the picture: accepted
    // ones ticked, left-out ones unticked with their reason as a tool tip; a click toggles one.
    void piDetectSporesClick();
    bool Detecting() const { return FDetector.joinable(); }
    // "Add to Table": one row per ticked spore through the table's own command (one undo step); the
    // candidates are taken off the picture.
    void piAddSporesClick();
    // "Clear Detected Spores": the candidates go without a row.
    void piClearSporesClick();
    // The candidates of the picture shown (empty when there are none, or the picture changed since).
    const TSporeSelection &Spores();
    // The finder's parameters (from the Options).
    const TSporeOptions &SporeOptions() const { return FSporeOptions; }
    void SetSporeOptions(const TSporeOptions &Value) { FSporeOptions = Value; }
    // "Snap Line to Edges [E]" (checkable): the ends of a dragged line move to the object's edges.
    void SetEdgeSnap(bool on);

    TPaintView *imgMeasure = nullptr;
    TMeasureGrid *sgMeasurements = nullptr;
    QLineEdit *edMeasureTitle = nullptr;
    QLineEdit *edMeasureNotes = nullptr;
    QLineEdit *edMeasureClickedColor = nullptr;
    QFrame *pnlMeasureColor = nullptr;
    QMenu *popMeasure = nullptr;
    QAction *piStatistics = nullptr;
    QAction *piProcess = nullptr;
    QAction *piPreview = nullptr;
    QAction *piOpenFile = nullptr;
    QAction *piSaveFile = nullptr;
    QAction *piNewMeasurement = nullptr;
    QAction *piUpdateLength = nullptr;
    QAction *piUpdateWidth = nullptr;
    QAction *piUpdateDepth = nullptr;
    QAction *piFreeze = nullptr;
    QAction *piScaleBar = nullptr;
    QMenu *popScaleBarCorner = nullptr;
    QMenu *popScaleBarColor = nullptr;
    QAction *piUndoLastAnnotation = nullptr;
    QAction *piUndoAnnotation = nullptr;
    QAction *piSetCircleScale = nullptr;
    QAction *piToggleAnnotationType = nullptr;
    QAction *piLineColor = nullptr;
    QAction *piToggle = nullptr;
    QAction *piGrabJPEG = nullptr;
    QAction *piMeasureCopyImage = nullptr;
    QAction *piDetectSpores = nullptr;
    QAction *piAddSpores = nullptr;
    QAction *piClearSpores = nullptr;
    QAction *piEdgeSnap = nullptr;
    QAction *piCancel = nullptr;
    // The grid's pop-up menu.
    QMenu *popMeasurements = nullptr;
    QAction *piNewMeasurement2 = nullptr;
    QAction *piDeleteMeasurement = nullptr;
    QAction *piDeleteAllMeasurements = nullptr;
    QAction *piUndoMeasurement = nullptr;
    QAction *piMeasureClickedColor = nullptr;
    QAction *piSaveCSV = nullptr;
    QAction *piCopyMeasurements = nullptr;
    QPushButton *btnLoadCamFile = nullptr;
    QPushButton *btnSaveCamFile = nullptr;
    QComboBox *cmbLenses = nullptr;
    // The spore finder's controls: "Add to Table", its progress and its Cancel.
    QPushButton *btnAddSpores = nullptr;
    QProgressBar *pbDetectSpores = nullptr;
    QPushButton *btnCancelDetect = nullptr;

signals:
    // A page of the window is wanted (Statistics, Process, Preview).
    void PageRequested(int index);
    // The scale was set by the user: the lens file is saved.
    void ScaleSet();
    // The table was changed by a command.
    void TableChanged();
    // The user typed into a cell of the table.
    void CellsEdited();
    // "Open File" and "Save File" (button or menu): the window runs the dialogs and the file code.
    void OpenFileRequested();
    void SaveFileRequested();
    // A lens was picked in the lens box (its name, without folder or extension).
    void LensSelected(const QString &name);
    // A spore detection ended (found, cancelled or refused by its result); Count candidates are shown.
    void SporeDetectionFinished(int count);
    // "Snap Line to Edges" was switched.
    void EdgeSnapChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetValue(int column, TValueSource source);
    void NewMeasurementCommand();
    void ShowResult(TTableResult result);
    void UpdateUndoItems();
    void DetectionEnded(const TSporeDetection &result, const QString &error, qint64 pictureKey);
    // Drops the candidates when the picture is no longer the one they were found in; true while some
    // are shown.
    bool SporesShown();
    void SporesChanged();
    void PaintSpores(QPainter &painter, const QRect &area);
    // A view point (top-left origin, integer pixels) to the centre of the picture pixel it shows.
    QPointF ViewToPicture(QPoint pos) const;
    QString SporeSummary() const;

    TMeasureTable FTable;
    TSpecimenPanel FPanel;
    std::unique_ptr<TMeasureTools> FTools;
    TScaleBarCorner FScaleBarCorner = sbBottomRight;
    QColor FScaleBarColor = Qt::white;
    TSporeSelection FSpores;
    TSporeOptions FSporeOptions;
    QPoint FPressPos;
    bool FPressed = false;
    TThreadMailbox FMailbox { this }; // the finder's progress and result, run on this page's thread
    std::thread FDetector;
    std::atomic<bool> FDetectCancel { false };
};

} // namespace sporalyx
