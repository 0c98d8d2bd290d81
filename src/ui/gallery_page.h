// The Gallery page: its control group and the picture view `imgGalleryPic`.
#pragma once

#include "ui/page.h"
#include "ui/picture_view.h"

namespace sporalyx
{

class GalleryPage : public TPage
{
    Q_OBJECT
public:
    explicit GalleryPage(TAppState &state, QWidget *parent = nullptr);

    QGroupBox *grpGallery() const { return Group(); }
    TScrollBox *boxGallery() const { return Box(); }
    TPictureView *imgGalleryPic = nullptr;
};

} // namespace sporalyx
