// Saves a PNG of every page of the main window, run on the simulated microscope in a workspace of its
// own: sporalyx_screenshots <output folder> <documents folder>. Used by scripts/screenshots.
#include "capture/capture_backend.h"
#include "capture/sim/simulated_microscope.h"
#include "capture/sim/simulated_slide.h"
#include "imaging/live/capture_thread.h"
#include "measure/measure_table.h"
#include "settings/number_format.h"
#include "settings/safe_write.h"
#include "ui/main_window.h"
#include "ui/measure_page.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextStream>

#include <cmath>
#include <numbers>

namespace
{

void Wait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Drag(QWidget *view, QPoint a, QPoint b)
{
    const auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    send(QEvent::MouseMove, (a + b) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void Key(QWidget *view, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(view, &release);
}

// Freezes the processed picture on the Measure page and measures length and width of a few spores
// along the simulated slide's true axes, as a user drags them.
void MeasureSomeSpores(sporalyx::TfrmSporalyx5 &window)
{
    using namespace sporalyx;
    window.ImageToMeasure();
    MeasurePage *page = window.tabMeasure;
    QWidget *view = page->imgMeasure;
    const QSize size = view->size();
    page->SetScaleFactor(TSimulatedSlide::MicronsPerPixel(size.width(), size.height()));
    page->Tools().SetAnnotationLine(true);
    int measured = 0;
    for (const TSporeTruth &spore : TSimulatedSlide().Truth(size.width(), size.height()).Spores) {
        const double a = spore.AngleDeg * std::numbers::pi / 180, ux = std::cos(a), uy = std::sin(a);
        const auto at = [](double x, double y) {
            return QPoint(int(std::lround(x)), int(std::lround(y)));
        };
        const QPoint l1 =
            at(spore.CentreX - ux * spore.LengthPx / 2, spore.CentreY - uy * spore.LengthPx / 2);
        const QPoint l2 =
            at(spore.CentreX + ux * spore.LengthPx / 2, spore.CentreY + uy * spore.LengthPx / 2);
        const QPoint w1 = at(spore.CentreX + uy * spore.WidthPx / 2, spore.CentreY - ux * spore.WidthPx / 2);
        const QPoint w2 = at(spore.CentreX - uy * spore.WidthPx / 2, spore.CentreY + ux * spore.WidthPx / 2);
        const QRect inside(20, 20, size.width() - 40, size.height() - 40);
        if (!inside.contains(l1) || !inside.contains(l2)
            || std::abs(spore.DepthUm - TSimulatedSlide::InFocusDepthUm) > 1.0)
            continue;
        // Each line is frozen into the picture, as a user keeps the record of what was measured.
        Drag(view, l1, l2);
        Key(view, Qt::Key_L, "l");
        Key(view, Qt::Key_F, "f");
        Drag(view, w1, w2);
        Key(view, Qt::Key_W, "w");
        Key(view, Qt::Key_F, "f");
        Key(view, Qt::Key_N, "n");
        if (++measured == 4)
            break;
    }
}

// Grabs frames of the simulated slide at several focus positions into the stack folder (spores lie at
// different depths) and combines them on the Stack page.
void StackSomeFrames(sporalyx::TfrmSporalyx5 &window)
{
    using namespace sporalyx;
    TSimulatedMicroscope &scope = SimulatedMicroscope();
    const double drift = scope.FocusDriftUm();
    scope.SetFocusDriftUm(0);
    window.ClearStack();
    for (int focus : { 65, 80, 100, 120, 135 }) {
        scope.SetControl(ControlIdFocus, focus);
        Wait(1500);
        window.AddToStack(false);
    }
    scope.SetControl(ControlIdFocus, TSimulatedMicroscope::FocusDefault);
    scope.SetFocusDriftUm(drift);
    window.SetActivePage(piStackPage, true);
    StackPage *page = window.tabFocusStack;
    page->RefreshStackList();
    bool finished = false;
    QObject::connect(page, &StackPage::StackingFinished, page, [&finished](TStackOutcome) {
        finished = true;
    });
    page->btnProcessStack->click();
    for (int i = 0; i < 600 && !finished; ++i)
        Wait(100);
}

// Grabs frames of the simulated slide at several focus positions into the gallery and shows the last.
void GrabSomeFrames(sporalyx::TfrmSporalyx5 &window)
{
    using namespace sporalyx;
    window.SetActivePage(piGalleryPage, true);
    GalleryPage *page = window.tabGallery;
    page->piLiveVideoClick();
    TSimulatedMicroscope &scope = SimulatedMicroscope();
    for (int focus : { 70, 85, 100, 115, 130, 100 }) {
        scope.SetControl(ControlIdFocus, focus);
        Wait(1500);
        page->GrabImage();
    }
    scope.SetControl(ControlIdFocus, TSimulatedMicroscope::FocusDefault);
    Wait(1500);
    page->gridGalleryClick(page->gridGallery->Count() - 1);
}

// Saves the measured specimen and opens it as the comparison.
void CompareSpecimen(sporalyx::TfrmSporalyx5 &window)
{
    const QString cam = window.State.CamFileDir + "simulated slide.cam";
    window.tabMeasure->edMeasureNotes->setText(
        QStringLiteral("Simulated microscope slide, 640 x 480 at 0.2 µm per pixel; four spores measured."));
    window.SaveCamFile(cam);
    window.LoadCompareFile(cam);
    window.SetActivePage(sporalyx::piComparePage, true);
}

// Saves a second collection (a dozen spores of another simulated slide, a fifth smaller) as a specimen,
// opens it as the comparison and the measured specimen again on the Measure page, so that the
// Statistics page plots two different collections.
void CompareSecondCollection(sporalyx::TfrmSporalyx5 &window)
{
    using namespace sporalyx;
    const QString measured = window.State.CamFile;
    TMeasureTable &table = window.tabMeasure->Table();
    table.ClearRows();
    int row = 1;
    for (const TSporeTruth &spore : TSimulatedSlide(7).Truth(1280, 960).Spores) {
        table.SetCell(TMeasureTable::colL, row, FormatFloat("##0.0", spore.LengthUm * 0.8));
        table.SetCell(TMeasureTable::colW, row, FormatFloat("##0.0", spore.WidthUm * 0.8));
        if (++row > 12)
            break;
    }
    table.Refresh();
    const QString second = window.State.CamFileDir + "second slide.cam";
    window.SaveCamFile(second);
    window.LoadCompareFile(second);
    window.LoadCamFile(measured);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sporalyx;
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: sporalyx_screenshots <output folder> <documents folder>\n";
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    TStartOptions options;
    options.DocumentsFolder = QString::fromLocal8Bit(argv[2]);
    // Nobody clicks during the run: values go into new rows and a warning goes to the error output.
    TUnattendedDialogs dialogs([](const QString &text) {
        QTextStream(stderr) << text << "\n";
    });
    options.Dialogs = &dialogs;
    TfrmSporalyx5 window(options);
    window.ShowAndStart();
    window.resize(1100, 760);
    Wait(1500);
    const char *names[] = {
        "preview", "process", "stack", "measure", "compare", "statistics", "gallery", "extras"
    };
    bool failed = false;
    for (int page = 0; page < window.PageControl->count(); ++page) {
        if (page == piMeasurePage)
            MeasureSomeSpores(window);
        else if (page == piStackPage)
            StackSomeFrames(window);
        else if (page == piComparePage)
            CompareSpecimen(window);
        else if (page == piGalleryPage)
            GrabSomeFrames(window);
        else if (page == piStatsPage) {
            CompareSecondCollection(window);
            window.SetActivePage(page, true);
            window.tabStats->btnPlotBoth->click();
        } else
            window.SetActivePage(page, true);
        if (page == piProcessPage) {
            window.tabProcess->ieImageAveraging->SetValue(3);
            window.tabProcess->chkSharpen->setChecked(true);
        }
        if (page == piExtrasPage) {
            const char *lines[] = { "gimp, %Images%",
                "gedit, %CamFiles%%Measure%",
                "%CamFiles%",
                "%Gallery%",
                "libreoffice, --calc",
                "nautilus, %Stack%" };
            for (int i = 0; i < 6; ++i)
                window.tabExtras->edL[std::size_t(i)]->setText(lines[i]);
        }
        Wait(page == piProcessPage ? 4000 : 800);
        const QString file = output + "/" + names[page] + ".png";
        const QImage shot = window.grab().toImage();
        const QString reason = sporalyx::WriteFileSafely(file, [&shot](QIODevice &out) {
            return shot.save(&out, "PNG");
        });
        if (!reason.isEmpty()) {
            QTextStream(stderr) << "Cannot write file \"" << file << "\". " << reason << "\n";
            failed = true;
        }
    }
    window.close();
    return failed ? 1 : 0;
}
