#include "ui/gallery_page.h"

namespace sporalyx
{

GalleryPage::GalleryPage(TAppState &state, QWidget *parent)
    : TPage(state, "Gallery", 144, parent)
{
    imgGalleryPic = new TPictureView(Box()->Content());
    imgGalleryPic->setObjectName("imgGalleryPic");
    Group()->setObjectName("grpGallery");
    Box()->setObjectName("boxGallery");
}

} // namespace sporalyx
