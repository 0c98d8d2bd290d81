// The Gallery page: thumbnails of the gallery folder that follow the folder on disk (`gridGallery`), the
// live view or a chosen picture in `imgGalleryPic`, grabbing the shown frame as the next numbered picture,
// deleting pictures, and handing a picture to the Measure page or opening its specimen.
#pragma once

#include "ui/image_grid.h"
#include "ui/page.h"
#include "ui/picture_view.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <functional>

namespace sporalyx
{

class TVazudBitmap;

class GalleryPage : public TPage
{
    Q_OBJECT
public:
    explicit GalleryPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpGallery() const { return Group(); }
    TScrollBox *boxGallery() const { return Box(); }

    // Watches the gallery folder (State.GalleryFileDir) anew; called at start and when the folder changes.
    void GalleryFolderChanged();

    // "Live Video": toggles the live view; grabbing is possible exactly while it runs.
    void piLiveVideoClick();
    // "Grab Image [SPACE BAR]": saves the shown picture as the next "Z####.jpg" of the gallery folder.
    // False when nothing was written (no folder, or the write failed; a failure is told with the name).
    bool GrabImage();
    // A click on a thumbnail: live view off, the picture shown at the Process page's size.
    void gridGalleryClick(int index);
    void piDeleteImageClick();
    void piDeleteAllImagesClick();
    // "Transfer to Measure" and "Open CAM File": checked here, carried out by the window.
    void piTransferToMeasureClick();
    void piOpenCamFileClick();
    void piCopyImageClick();
    // A frame of the processing thread, shown raw in imgGalleryPic; nothing while the view has another
    // size (just after a size change).
    void ShowLiveFrame(const TVazudBitmap &picture);

    // The size a chosen picture is shown at (the Process page's width and height); the picture size
    // unless replaced.
    std::function<QSize()> ShownPictureSize;
    // The size of the Measure page's view; a picture of another size is not transferred.
    std::function<QSize()> MeasurePictureSize;

    TImageGrid *gridGallery = nullptr;
    QLabel *lblGalleryFiles = nullptr;
    QPushButton *btnGalleryLiveVideo = nullptr;
    TPictureView *imgGalleryPic = nullptr;
    QLabel *lblCurrentImage = nullptr;
    QLineEdit *edGalleryPic = nullptr;
    QMenu *popGallery = nullptr;
    QAction *piLiveVideo = nullptr;
    QAction *piGrabImage = nullptr;
    QAction *piDeleteImage = nullptr;
    QAction *piDeleteAllImages = nullptr;
    QAction *piTransferToMeasure = nullptr;
    QAction *piOpenCamFile = nullptr;
    QAction *piCopyImage = nullptr;
    QAction *piCancel = nullptr;

signals:
    // The shown picture and its file name go to the Measure page.
    void TransferToMeasure(const QImage &picture, const QString &fileName);
    // The specimen file of the shown picture is to be opened on the Measure page.
    void OpenCamFile(const QString &path);

private:
    void LiveVideoChanged();
    QString ShownFile() const;
};

} // namespace sporalyx
