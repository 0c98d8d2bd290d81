/*
 * Builds ten rows of a launch button and a command-line field, and reports a pressed button by its
 * tag through LaunchClicked; LaunchLine turns the tag back into the field's text. Array index i
 * belongs to grid row i + 1 and tag i + 1.
 */
#include "ui/extras_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace sporalyx
{

ExtrasPage::ExtrasPage(TAppState &state, QWidget *parent)
    : TPage(state, QString(), 0, parent)
{
    auto *group = new QGroupBox("Quick Launch", this);
    group->setObjectName("grpQuickLaunch");
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Filename and Parameters"), 0, 1);
    for (int i = 0; i < 10; ++i) {
        btnL[i] = new QPushButton(QString("Launch %1").arg(i + 1));
        btnL[i]->setObjectName(QString("btnL%1").arg(i + 1));
        btnL[i]->setProperty("Tag", i + 1);
        connect(btnL[i], &QPushButton::clicked, this, [this, i] {
            emit LaunchClicked(btnL[i]->property("Tag").toInt());
        });
        edL[i] = new QLineEdit;
        edL[i]->setObjectName(QString("edL%1").arg(i + 1));
        grid->addWidget(btnL[i], i + 1, 0);
        grid->addWidget(edL[i], i + 1, 1);
    }
    grid->addWidget(new QLabel("Macros:"), 11, 1);
    grid->addWidget(
        new QLabel("Folders: %CamFiles%, %Images%, %Stack%, %Gallery%, %MyDocuments%, %MyPictures%"), 12, 1);
    grid->addWidget(new QLabel("Cam Files: %Measure%, %Compare%"), 13, 1);
    grid->addWidget(new QLabel("Data: %Measurements%, %Comparison%"), 14, 1);
    // The empty row 15 takes the spare height, so the rows above stay together.
    grid->setRowStretch(15, 1);
    layout()->addWidget(group);
}

QString ExtrasPage::LaunchLine(int tag) const
{
    // Tag 1 reads edL[0] and tag 10 reads edL[9]; 0 and 11 are outside and give an empty string.
    return tag >= 1 && tag <= int(edL.size()) ? edL[std::size_t(tag - 1)]->text() : QString();
}

} // namespace sporalyx
