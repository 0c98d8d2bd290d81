// The layered image control on screen: the paint hooks run before and after the image is drawn, so a
// caller can change a layer just before it is shown and draw over the shown image.
#include "ui/vazud_view.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

using namespace sporalyx;

TEST(VazudView, PaintHooksRunBeforeTheImageAndDrawOverIt)
{
    TVazud core;
    core.SetSize(40, 30);
    core.Layers(0)->Fill(0x0000FF); // red, as a colour value
    TVazudView view(core);
    QStringList calls;
    view.OnBeforePaint = [&] {
        calls << "before";
        // A change made here is what this paint shows.
        core.Layers(0)->Fill(0xFF0000); // blue
        core.Compose();
    };
    view.OnAfterPaint = [&](QPainter &painter) {
        calls << "after";
        painter.fillRect(QRect(0, 0, 5, 5), Qt::green);
    };
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(calls, QStringList({ "before", "after" }));
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(20, 15), QColor(0, 0, 255));
}
