/*
 * Switches one picture view between live frames and a picture chosen from the gallery folder. The
 * file name in edGalleryPic links the parts: a click or a successful grab sets it, a live video
 * change clears it, and deleting, transferring and opening a specimen start from it.
 * State.PauseGallery carries the live or paused choice to the rest of the program. Live frames are
 * copied straight into the view's image, so their size must match it. Transfers and specimen files
 * leave the page as signals after the checks here.
 */
#include "ui/gallery_page.h"

#include "files/gallery_files.h"
#include "imaging/live/live_pipeline.h"
#include "imaging/picture_files.h"
#include "imaging/vazud_bitmap.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "ui/app_state.h"
#include "ui/dialogs.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QVBoxLayout>

namespace sporalyx
{

GalleryPage::GalleryPage(TAppState &state, QWidget *parent)
    : TPage(state, "Gallery", 144, parent)
{
    imgGalleryPic = new TPictureView(Box()->Content());
    imgGalleryPic->setObjectName("imgGalleryPic");
    Group()->setObjectName("grpGallery");
    Box()->setObjectName("boxGallery");

    // Reads the state at each call, so a later change of the picture size is followed.
    ShownPictureSize = [this] {
        return QSize(State.PicWidth, State.PicHeight);
    };
    // An invalid size (-1 by -1) equals no picture's size, not even a null image's 0 by 0, so
    // nothing is transferred until this function is replaced.
    MeasurePictureSize = [] {
        return QSize();
    };

    auto *layout = new QVBoxLayout(Group());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    lblGalleryFiles = new QLabel("GalleryFiles");
    lblGalleryFiles->setObjectName("lblGalleryFiles");
    layout->addWidget(lblGalleryFiles);
    gridGallery = new TImageGrid;
    gridGallery->setObjectName("gridGallery");
    gridGallery->setFixedWidth(123);
    gridGallery->setMinimumHeight(120);
    gridGallery->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    gridGallery->resize(123, 446);
    QPalette white = gridGallery->palette();
    white.setColor(QPalette::Base, Qt::white);
    gridGallery->setPalette(white);
    gridGallery->SetKeepAspectRatio(true);
    gridGallery->SetSorted(true);
    gridGallery->SetFileFormats({ "bmp", "jpg", "jpeg", "gif", "png" });
    gridGallery->OnClick = [this](TImageGrid &, int index) {
        gridGalleryClick(index);
    };
    layout->addWidget(gridGallery, 1);

    btnGalleryLiveVideo = new QPushButton("Live Video");
    btnGalleryLiveVideo->setObjectName("btnGalleryLiveVideo");
    btnGalleryLiveVideo->setToolTip("Turn on live video");
    layout->addWidget(btnGalleryLiveVideo);
    lblCurrentImage = new QLabel("Current Image:");
    layout->addWidget(lblCurrentImage);
    edGalleryPic = new QLineEdit;
    edGalleryPic->setObjectName("edGalleryPic");
    edGalleryPic->setReadOnly(true);
    // The width hint is ignored, so a long file name cannot widen the group.
    edGalleryPic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(edGalleryPic);

    popGallery = new QMenu(this);
    popGallery->setObjectName("popGallery");
    const auto add = [this](const char *caption, void (GalleryPage::*handler)()) {
        QAction *action = popGallery->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    piLiveVideo = popGallery->addAction("Live Video");
    piLiveVideo->setCheckable(true);
    // The menu item has toggled its check mark itself when this runs.
    connect(piLiveVideo, &QAction::triggered, this, &GalleryPage::LiveVideoChanged);
    piGrabImage = popGallery->addAction("Grab Image [SPACE BAR]");
    // GrabImage returns a bool and so does not fit the handler type that add takes; the lambda
    // drops the result.
    connect(piGrabImage, &QAction::triggered, this, [this] {
        GrabImage();
    });
    piGrabImage->setEnabled(false);
    piDeleteImage = add("Delete Image", &GalleryPage::piDeleteImageClick);
    piDeleteAllImages = add("Delete ALL Images", &GalleryPage::piDeleteAllImagesClick);
    piTransferToMeasure = add("Transfer to Measure", &GalleryPage::piTransferToMeasureClick);
    piOpenCamFile = add("Open CAM File", &GalleryPage::piOpenCamFileClick);
    piCopyImage = add("Copy Image", &GalleryPage::piCopyImageClick);
    popGallery->addSeparator();
    // No handler is connected here; choosing it just closes the menu.
    piCancel = popGallery->addAction("Cancel");
    connect(btnGalleryLiveVideo, &QPushButton::clicked, this, &GalleryPage::piLiveVideoClick);
    for (QWidget *owner : std::initializer_list<QWidget *> { imgGalleryPic, gridGallery, Group() }) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, this, [this, owner](QPoint pos) {
            popGallery->popup(owner->mapToGlobal(pos));
        });
    }
}

void GalleryPage::GalleryFolderChanged()
{
    gridGallery->SetFolder(State.GalleryFileDir);
}

QString GalleryPage::ShownFile() const
{
    // Folder and name are joined without a separator, so GalleryFileDir must end in one: "pics/"
    // and "a.jpg" give "pics/a.jpg". Without a name the result is empty rather than the bare
    // folder, which keeps callers from acting on the folder itself.
    return edGalleryPic->text().isEmpty() ? QString() : State.GalleryFileDir + edGalleryPic->text();
}

void GalleryPage::piLiveVideoClick()
{
    // setChecked does not emit triggered, so the button has to call LiveVideoChanged itself; the
    // menu item reaches it through the signal. Either way it runs once.
    piLiveVideo->setChecked(!piLiveVideo->isChecked());
    LiveVideoChanged();
}

void GalleryPage::LiveVideoChanged()
{
    piGrabImage->setEnabled(piLiveVideo->isChecked());
    // The view is no longer tied to a gallery file, so ShownFile returns empty and the delete,
    // transfer and specimen commands find nothing to act on.
    edGalleryPic->clear();
    State.PauseGallery = !piLiveVideo->isChecked();
    // Takes the focus off the live video button, where the space bar would press the button again
    // instead of grabbing.
    if (window())
        window()->setFocus();
}

bool GalleryPage::GrabImage()
{
    const QString name = NextGalleryFileName(State.GalleryFileDir);
    if (name.isEmpty())
        return false;
    const QString path = State.GalleryFileDir + name;
    const QImage picture = imgGalleryPic->Picture();
    // The encoder writes to the device it is handed; an empty error text means the file was
    // written.
    const QString error = WriteFileSafely(path, [&](QIODevice &out) {
        // The encoder's usual quality; none is chosen for gallery pictures.
        return EncodeJpeg(picture, 75, out);
    });
    if (!error.isEmpty()) {
        Dialogs().Warn(QStringLiteral("Cannot write file \"%1\". %2").arg(path, error));
        return false;
    }
    // Set only after a successful write, so a failed grab never leaves the name of a file that was
    // not written.
    edGalleryPic->setText(name);
    return true;
}

void GalleryPage::gridGalleryClick(int index)
{
    // Live frames go into the same image as the chosen picture, so they are paused before it is
    // loaded. The flag is set directly because setChecked below does not run LiveVideoChanged.
    State.PauseGallery = true;
    piLiveVideo->setChecked(false);
    const QString path = gridGallery->Model().FileName(index);
    edGalleryPic->setText(QFileInfo(path).fileName());
    const QString file = ShownFile();
    if (!SafeFileExists(file))
        return;
    {
        // The inner block ends the wait cursor as soon as the picture is loaded and placed.
        TWaitCursor busy;
        QString error;
        const QImage picture = LoadPictureFile(file, error);
        const QSize size = ShownPictureSize();
        if (!picture.isNull() && !size.isEmpty()) {
            // Stretched to exactly the shown size, without keeping proportions: a 1600 by 900
            // picture shown at 640 by 480 is squeezed sideways. An unreadable file or an empty
            // target size leaves the former picture in place.
            QImage shown = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shown.convertTo(QImage::Format_RGB32);
            imgGalleryPic->SetPicture(shown);
            imgGalleryPic->update();
            Box()->PlaceView(imgGalleryPic);
        }
    }
    piOpenCamFile->setEnabled(SafeFileExists(GalleryCamFile(State.CamFileDir, edGalleryPic->text())));
}

void GalleryPage::piDeleteImageClick()
{
    if (!Dialogs().AskYesNo("Delete image from gallery?"))
        return;
    // Begins after the question, so the user does not answer it under a wait cursor.
    TWaitCursor busy;
    const QString file = ShownFile();
    if (SafeFileExists(file))
        QFile::remove(file);
}

void GalleryPage::piDeleteAllImagesClick()
{
    if (!Dialogs().AskYesNo("Delete ALL images from gallery?"))
        return;
    TWaitCursor busy;
    TFolderWatcher &watcher = gridGallery->FolderWatcher();
    // Watching stops during the deletion, so the list is not rebuilt while files are still
    // disappearing. The question comes first, so a No leaves the watcher untouched.
    watcher.SetWatching(false);
    DeleteGalleryJpegs(State.GalleryFileDir);
    // Publishes one fresh list.
    watcher.SetWatching(true);
}

void GalleryPage::piTransferToMeasureClick()
{
    const QString file = ShownFile();
    // The file must still exist and the sizes must be equal: a 640 by 480 picture for an 800 by
    // 600 view is not sent, and no message appears. What is sent is the scaled picture in the
    // view, not the file's contents.
    if (!SafeFileExists(file) || imgGalleryPic->Picture().size() != MeasurePictureSize())
        return;
    emit TransferToMeasure(imgGalleryPic->Picture(), edGalleryPic->text());
}

void GalleryPage::piOpenCamFileClick()
{
    const QString path = GalleryCamFile(State.CamFileDir, edGalleryPic->text());
    // Tested again here, as the specimen file may have gone since the click that enabled the menu
    // item.
    if (!edGalleryPic->text().isEmpty() && SafeFileExists(path))
        emit OpenCamFile(path);
}

void GalleryPage::piCopyImageClick()
{
    QApplication::clipboard()->setImage(imgGalleryPic->Picture());
}

void GalleryPage::ShowLiveFrame(const TVazudBitmap &picture)
{
    // A reference to the view's own image: the frame is written in place, so a 640 by 480 frame is
    // dropped while the view holds 800 by 600. Writing this way bypasses SetPicture, hence the
    // explicit update afterwards.
    QImage &shown = imgGalleryPic->Picture();
    if (shown.width() != picture.Width() || shown.height() != picture.Height())
        return;
    CopyPixels(picture, shown);
    imgGalleryPic->update();
}

} // namespace sporalyx
