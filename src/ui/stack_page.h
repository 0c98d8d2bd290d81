// The Stack page: the stack folder's frames in a check list, the focus-stacking options, stacking on a
// worker thread with a moving progress bar, and the hand-over of the shown picture to the Measure page.
#pragma once

#include "imaging/focus_stack.h"
#include "imaging/stack_list.h"
#include "settings/thread_mailbox.h"
#include "ui/page.h"
#include "ui/picture_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <atomic>
#include <functional>
#include <thread>

namespace sporalyx
{

class StackPage : public TPage
{
    Q_OBJECT
public:
    explicit StackPage(TAppState &state, QWidget *parent = nullptr);
    // Stops a running stacking and waits for its thread.
    ~StackPage() override;

    QGroupBox *grpFocusStack() const { return Group(); }
    TScrollBox *boxFocusStack() const { return Box(); }

    // Lists the folder of edStackSubfolder2 into cbStackFileList (all checked; a blank field becomes
    // "[Stack Subfolder]" first) and shows the first frame.
    void RefreshStackList();
    // The page is shown again: the list is refreshed only when the folder's frames changed meanwhile,
    // so the stacking result and the check marks stay until the user replaces them.
    void PageShown();
    // Shows frame Index of the list in imgFocusStack; a missing file or an index outside the list clears
    // the view.
    void ShowStackImage(int Index);
    // "Perform Focus Stacking": starts stacking the checked frames on a worker thread; while one runs,
    // the button cancels it and the previous picture stays.
    void ProcessStack();
    bool Stacking() const { return FWorker.joinable(); }
    // "Save Depth Map": writes the depth map of the last stacking (each pixel the frame it came from,
    // frame 1 black, the last white) to FileName by its extension; a failure is shown to the user.
    // Returns whether it was written.
    bool SaveDepthMap(const QString &FileName);
    const QImage &DepthMap() const { return FDepthMap; }
    // Pop-up menu commands.
    void CheckAll();
    void UncheckAll();
    void UncheckContaining(const QString &text);
    void DeleteUnchecked();
    const TStackList &List() const { return FList; }

    QLineEdit *edStackSubfolder2 = nullptr;
    QListWidget *cbStackFileList = nullptr;
    QGroupBox *rgSampleMatrix = nullptr;
    QRadioButton *rbNearestNeighbors = nullptr;
    QRadioButton *rb3x3 = nullptr;
    QRadioButton *rbWide = nullptr;
    QCheckBox *chkAlignFrames = nullptr;
    QCheckBox *chkDespeckleFrames = nullptr;
    QCheckBox *chkGaussianBlur = nullptr;
    QCheckBox *chkResharpen = nullptr;
    QPushButton *btnProcessStack = nullptr;
    QPushButton *btnTransferToMeasure = nullptr;
    QPushButton *btnSaveDepthMap = nullptr;
    QLabel *lblProgress = nullptr;
    QProgressBar *pbProgress = nullptr;
    TPictureView *imgFocusStack = nullptr;
    QMenu *popStack = nullptr;
    QAction *piCheckAll = nullptr;
    QAction *piUncheckAll = nullptr;
    QAction *piUncheckStack = nullptr;
    QAction *piUncheckImage = nullptr;
    QAction *piDeleteUnchecked = nullptr;
    QAction *piCancel = nullptr;

signals:
    // "Transfer to Measure " and a double click on the picture: the picture shown.
    void TransferToMeasure(const QImage &picture);
    // "Delete Unchecked" changed the number of frames in the folder.
    void StackCountChanged(int count);
    // The list was filled anew; the measurement tables' column headings are written then.
    void StackListRefreshed();
    // A stacking ended: Done, NoFrames, Cancelled or Failed.
    void StackingFinished(sporalyx::TStackOutcome outcome);

private:
    void FillListWidget();
    void ClearView();
    void ShowPicture(const QImage &picture);
    void StackingEnded(const TFocusStackResult &result);
    void Warn(const QString &text);

    TStackList FList;
    QImage FDepthMap; // of the last stacking that ended Done
    bool FFilling = false;
    TThreadMailbox FMailbox { this }; // the worker's progress and result, run on this page's thread
    std::thread FWorker;
    std::atomic<bool> FCancel { false };
};

} // namespace sporalyx
