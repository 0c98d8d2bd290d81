// Calibrating from a stage micrometer as a user does it on the simulated microscope: the micrometer
// slide gives its true scale at every picture size, and "From Stage Micrometer ..." on the shown picture
// sets the scale, saves the lens and measures a spore of the spore slide at its true length.
#include "capture/sim/simulated_microscope.h"
#include "settings/ini_file32.h"
#include "ui/micrometer_dialog.h"
#include "ui_test_support.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// One frame of the simulated microscope at its default settings.
QImage SimulatedFrame(int w, int h, bool micrometer)
{
    TSlideRenderer renderer(SimulatedMicroscope().Slide());
    TSimulatedExposure exposure;
    exposure.StageMicrometer = micrometer;
    QImage frame(w, h, QImage::Format_BGR888);
    renderer.Render(frame.bits(), int(frame.bytesPerLine()), w, h, TSimulatedPixelFormat::BGR24, exposure, 7);
    return frame.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(MicrometerCalibration, TheSimulatedMicrometerGivesItsTrueScaleAtEverySize)
{
    for (const QSize size : { QSize(640, 480), QSize(1280, 960), QSize(2592, 1944) }) {
        SCOPED_TRACE(size.width());
        const double truth = TSimulatedSlide::MicronsPerPixel(size.width(), size.height());
        const TRulerFit fit =
            FindRuler(SimulatedFrame(size.width(), size.height(), true), TMicrometerSlide::DivisionUm);
        ASSERT_TRUE(fit.Found) << fit.Reason.toStdString();
        EXPECT_LE(std::abs(fit.UnitsPerPixel - truth), 2e-4 * truth)
            << fit.UnitsPerPixel << " against " << truth;
        EXPECT_LE(std::abs(fit.UnitsPerPixel - truth), fit.Uncertainty);
        EXPECT_NEAR(fit.AngleDeg, TMicrometerSlide::AngleDeg, 0.25);
    }
    // The spore slide holds no ruler.
    EXPECT_FALSE(FindRuler(SimulatedFrame(640, 480, false), 10).Found);
}

TEST(MicrometerCalibration, TheDialogShowsTheScaleAtTheSpacingAndOffersOkOnlyWithARuler)
{
    QLocale::setDefault(QLocale::c());
    TMicrometerDialog dialog(SimulatedFrame(640, 480, true));
    ASSERT_TRUE(dialog.btnOK->isEnabled()) << dialog.lblResult->text().toStdString();
    const double truth = TSimulatedSlide::MicronsPerPixel(640, 480);
    EXPECT_NEAR(dialog.lblResult->text().section(' ', 0, 0).toDouble(), truth, truth * 2e-4)
        << dialog.lblResult->text().toStdString();
    EXPECT_TRUE(dialog.lblResult->text().contains(QString::fromUtf8("µm per pixel ±")));
    // Read as a micrometer of 5 unit divisions, the same ticks give half the scale.
    dialog.reSpacing->setValue(5);
    EXPECT_NEAR(dialog.Fit().UnitsPerPixel, truth / 2, truth * 1e-4);
    EXPECT_NEAR(dialog.lblResult->text().section(' ', 0, 0).toDouble(), truth / 2, truth * 1e-4)
        << dialog.lblResult->text().toStdString();
    dialog.SetPicture(SimulatedFrame(640, 480, false));
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_FALSE(dialog.Fit().Found);
    EXPECT_FALSE(dialog.lblResult->text().isEmpty());
}

TEST(MicrometerCalibration, FromStageMicrometerSetsTheScaleSavesTheLensAndASporeMeasuresTrue)
{
    QLocale::setDefault(QLocale::c());
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    w.SetPictureSize(640, 480);
    w.tabProcess->imgProcess->Picture() = SimulatedFrame(640, 480, true);
    w.SetActivePage(piProcessPage, true);
    QImage asked;
    f.Dialogs.OnAskMicrometer = [&](const QImage &shown) -> std::optional<TMicrometerChoice> {
        asked = shown;
        TMicrometerDialog dialog(shown);
        if (!dialog.btnOK->isEnabled())
            return std::nullopt;
        return TMicrometerChoice { dialog.Picture(), dialog.Fit() };
    };
    const QString lens = w.State.LensFileDir + "micrometer.cam";
    f.Dialogs.OnAskSaveFileName =
        [&](const QString &caption, const QString &, const QString &, const QString &) {
            return caption == "Save Lens File" ? lens : QString();
        };
    w.miFromStageMicrometer->trigger();
    EXPECT_EQ(asked.size(), QSize(640, 480));
    ASSERT_TRUE(QFileInfo::exists(lens)) << f.Warnings.join('\n').toStdString();
    const double truth = TSimulatedSlide::MicronsPerPixel(640, 480);
    TIniFile32 saved(lens);
    EXPECT_NEAR(saved.ReadFloat("Setup", "CircleScaleFactor", 0), truth, truth * 2e-4);
    EXPECT_EQ(saved.ReadInteger("Setup", "ImageWidth", 0), 640);
    EXPECT_TRUE(w.windowTitle().endsWith("[using scaling from micrometer]")) << w.windowTitle().toStdString();

    // A spore of the spore slide in focus, measured end to end with the line.
    w.tabProcess->imgProcess->Picture() = SimulatedFrame(640, 480, false);
    w.ImageToMeasure();
    MeasurePage *page = w.tabMeasure;
    page->Tools().SetAnnotationLine(true);
    const TSlideTruth slide = SimulatedMicroscope().Slide().Truth(640, 480);
    const TSporeTruth *spore = nullptr;
    for (const TSporeTruth &s : slide.Spores) {
        const double dx = std::cos(s.AngleDeg * 3.14159265358979 / 180) * s.LengthPx / 2,
                     dy = std::sin(s.AngleDeg * 3.14159265358979 / 180) * s.LengthPx / 2;
        if (std::abs(s.DepthUm - TSimulatedSlide::InFocusDepthUm) < 1 && s.CentreX - std::abs(dx) > 10
            && s.CentreX + std::abs(dx) < 630 && s.CentreY - std::abs(dy) > 10
            && s.CentreY + std::abs(dy) < 470) {
            spore = &s;
            break;
        }
    }
    ASSERT_NE(spore, nullptr);
    const double a = spore->AngleDeg * 3.14159265358979 / 180;
    const QPointF half(std::cos(a) * spore->LengthPx / 2, std::sin(a) * spore->LengthPx / 2);
    const QPointF centre(spore->CentreX, spore->CentreY);
    DragLine(page->imgMeasure, (centre - half).toPoint(), (centre + half).toPoint());
    QTest::keyClick(page->imgMeasure, Qt::Key_L);
    // The drag's ends fall on whole pixels: within a pixel and a half of the true length.
    EXPECT_NEAR(CellNumber(page->Table().Cell(TMeasureTable::colL, 1)), spore->LengthUm, 1.5 * truth + 0.05);
}
