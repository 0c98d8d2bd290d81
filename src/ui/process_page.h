// The Process page: the "Process Image" controls that feed the processing thread, the picture size
// fields, and the processed picture `imgProcess` that shows the running average.
#pragma once

#include "imaging/live/live_host.h"
#include "imaging/live/process_settings.h"
#include "ui/number_edit.h"
#include "ui/page.h"
#include "ui/picture_view.h"
#include "ui/wait_cursor.h"

#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <functional>
#include <optional>

namespace sporalyx
{

class ProcessPage : public TPage
{
    Q_OBJECT
public:
    explicit ProcessPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpProcess() const { return Group(); }
    TScrollBox *boxProcess() const { return Box(); }

    // Every value the processing thread takes, as the controls stand now.
    TProcessSettings Settings() const;
    // "Reset All": everything back to neutral except the flips and the swatch.
    void ResetProcessing();
    // "Restore Default" of a slider: (minimum + maximum) div 2.
    static void RestoreDefault(QSlider *slider);
    // Double click on the averaging field: 1 with Shift, 10 with Ctrl, 3 otherwise.
    void AveragingDoubleClick(Qt::KeyboardModifiers modifiers);
    // The swatch takes the colour of the displayed pixel at pos.
    void PickSwatch(QPoint pos);
    QColor FlatFieldColor() const { return FFlatFieldColor; }
    // A flat-field measurement was asked for and its frames are not all measured yet.
    bool FlatFieldMeasuring() const { return FFlatFieldWait.has_value(); }
    void SetFlatFieldColor(const QColor &color);
    // "Copy Image": the shown picture to the clipboard.
    void CopyImage();
    // "Add to Stack": saves the shown picture as the next frame of the stack folder named by the
    // subfolder field ("ref" instead of "stack" when ref is set, as with Shift held). Nothing while a
    // flat field is being measured or without a stack folder; a failure is told as a warning.
    void AddToStack(bool ref);
    // "Clear Stack": deletes the frames of that folder once AskYesNo agrees (not asked when it holds none).
    void ClearStack();
    // The subfolder field changed: blank becomes "[Stack Subfolder]", the count follows the folder and
    // the Stack page takes the same subfolder (StackChanged).
    void StackSubfolderChanged();
    // "Flat Field Color ->" after its message: asks the processing thread for a flat-field measurement
    // (wait cursor, "Apply Flat Field" off and disabled until it is made).
    void StartFlatField();
    // A measurement finished: the cursor returns and "Apply Flat Field" can be ticked.
    void FlatFieldMade();
    // The picture size changes from madeFor: a flat field made before no longer fits, so "Apply Flat
    // Field" is unticked and disabled until a new one is made, and the text bar says why. Nothing when
    // no flat field was made (or one is being measured).
    void DropFlatField(QSize madeFor);
    // This page's part of the processing thread's settings snapshot: the picture size of imgProcess, a
    // flat-field request once per "Flat Field Color ->" (with the swatch's colour; "Apply Flat Field"
    // is unticked then) and the processing values as the controls stand after that.
    void TakeLiveSnapshot(TLiveSnapshot &snapshot);
    // A processed frame of the thread: added into the running average kept in average's float colours
    // (over n frames; restarted when the window asked for it) and shown in imgProcess. Nothing while
    // imgProcess has another size (just after a size change).
    void ShowLiveFrame(const TVazudBitmap &picture, TVazudBitmap &average, int n);

    TPictureView *imgProcess = nullptr;
    QCheckBox *chkFlipX = nullptr;
    QCheckBox *chkFlipY = nullptr;
    QCheckBox *chkDespeckle = nullptr;
    QCheckBox *chkSharpen = nullptr;
    QCheckBox *chkFindEdges = nullptr;
    QCheckBox *chkMono = nullptr;
    QCheckBox *chkNegative = nullptr;
    QSlider *tbDistortion = nullptr;
    QSlider *tbRed = nullptr;
    QSlider *tbGreen = nullptr;
    QSlider *tbBlue = nullptr;
    QSlider *tbBrightness = nullptr;
    QSlider *tbContrast = nullptr;
    TIntegerEdit *ieImageAveraging = nullptr;
    QFrame *pnlFlatField = nullptr;
    QPushButton *btnMakeFlat = nullptr;
    QCheckBox *chkApplyFlat = nullptr;
    QPushButton *btnResetProcessing = nullptr;
    QPushButton *btnGrabImage = nullptr;
    QPushButton *btnOpenImage = nullptr;
    QLineEdit *edStackSubfolder = nullptr;
    TIntegerEdit *ieStackImageCount = nullptr;
    QPushButton *btnAddToStack = nullptr;
    QPushButton *btnClearFocusStack = nullptr;
    TIntegerEdit *ieWidth = nullptr;
    TIntegerEdit *ieHeight = nullptr;
    QMenu *popProcess = nullptr;
    QMenu *popSlider = nullptr;
    QAction *piProcessToMeasure = nullptr;
    QAction *piCopyImage = nullptr;
    QAction *piPreview = nullptr;
    QAction *piRestoreDefault = nullptr;

signals:
    // The running average must restart (averaging field changed or double-clicked).
    void AverageChanged();
    void ImageToMeasure();
    void ShowPreview();
    void MakeFlatRequested();
    void OpenImageRequested();
    // "Add to Stack" or "Clear Stack" changed the frames of the stack folder.
    void StackChanged();
    // The width or height field changed (the window applies the size rules).
    void WidthChanged();
    void HeightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSlider *FPopupSlider = nullptr;
    QColor FFlatFieldColor { 0x80, 0x80, 0x80 };
    // The hourglass of a flat-field measurement, from its request until its frames are measured.
    std::optional<TWaitCursor> FFlatFieldWait;
    // A measured flat field fits the picture size ("Apply Flat Field" can be ticked).
    bool FFlatFieldHeld = false;
};

} // namespace sporalyx
