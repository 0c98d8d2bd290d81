/*
 * Checks the simulated slide, its renderer and the microscope's controls against numbers that can
 * be worked out by hand. The slide supplies the true position, size and depth of its spores for a
 * picture size, and the renderer draws the same slide for a given exposure and frame number. Tests
 * on the picture switch noise off first, so that a difference between two renderings comes from
 * the one setting they changed.
 */
#include "capture/sim/simulated_microscope.h"
#include "capture/sim/simulated_slide.h"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

// Rows are packed without padding, so pixel (x, y) starts at byte (y * w + x) * 3.
std::vector<std::uint8_t> RenderBgr(
    TSlideRenderer &r, int w, int h, const TSimulatedExposure &e, std::uint64_t frame)
{
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 3);
    r.Render(out.data(), w * 3, w, h, TSimulatedPixelFormat::BGR24, e, frame);
    return out;
}

// Sum of absolute horizontal and vertical steps of the green channel inside a box.
double Sharpness(const std::vector<std::uint8_t> &img, int w, int x0, int y0, int x1, int y1)
{
    // The steps read one pixel to the right of and below the box, so x1 and y1 must stay below the
    // picture's width and height.
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int g = img[std::size_t(y * w + x) * 3 + 1];
            sum += std::abs(g - img[std::size_t(y * w + x + 1) * 3 + 1])
                + std::abs(g - img[std::size_t((y + 1) * w + x) * 3 + 1]);
        }
    return sum;
}

TEST(SimulatedSlideTest, GroundTruthAtTheModeScale)
{
    const TSimulatedSlide slide;
    const TSlideTruth t640 = slide.Truth(640, 480);
    const TSlideTruth t1280 = slide.Truth(1280, 960);
    // The picture spans 128 µm whatever its width: 128 / 640 is 0.2 and 128 / 1280 is 0.1.
    EXPECT_DOUBLE_EQ(t640.MicronsPerPixel, 0.2);
    EXPECT_DOUBLE_EQ(t1280.MicronsPerPixel, 0.1);
    EXPECT_NEAR(slide.Truth(2592, 1944).MicronsPerPixel, 128.0 / 2592, 1e-12);
    ASSERT_GE(t1280.Spores.size(), 20u);
    int offPlane = 0, touching = 0;
    for (std::size_t i = 0; i < t1280.Spores.size(); ++i) {
        const TSporeTruth &s = t1280.Spores[i];
        EXPECT_GE(s.LengthUm, s.WidthUm);
        EXPECT_NEAR(s.LengthPx, s.LengthUm / 0.1, 1e-9);
        // Both truths list the spores in the same order, so index i is the same spore at half the
        // scale.
        EXPECT_NEAR(t640.Spores[i].CentreX * 2, s.CentreX, 1e-9);
        EXPECT_GE(s.AngleDeg, 0);
        EXPECT_LT(s.AngleDeg, 180);
        EXPECT_TRUE(s.CentreX > 0 && s.CentreX < 1280 && s.CentreY > 0 && s.CentreY < 960);
        offPlane += std::abs(s.DepthUm - TSimulatedSlide::InFocusDepthUm) > 2;
        for (std::size_t j = i + 1; j < t1280.Spores.size(); ++j) {
            const TSporeTruth &o = t1280.Spores[j];
            const double d = std::hypot(s.CentreX - o.CentreX, s.CentreY - o.CentreY);
            // Two spores touch when they lie parallel with their centres half the sum of their
            // widths apart; each pair is counted once.
            touching += s.AngleDeg == o.AngleDeg && std::abs(d - (s.WidthPx + o.WidthPx) / 2) < 1e-6;
        }
    }
    EXPECT_GE(offPlane, 2);
    EXPECT_GE(touching, 1);
    // The same seed gives the same slide.
    EXPECT_EQ(TSimulatedSlide().Spores().size(), slide.Spores().size());
    EXPECT_EQ(TSimulatedSlide().Spores()[3].Length, slide.Spores()[3].Length);
}

TEST(SimulatedSlideTest, FocusExposureAndGainChangeThePicture)
{
    const TSimulatedSlide slide;
    TSlideRenderer renderer(slide);
    const int w = 640, h = 480;
    const TSlideTruth truth = slide.Truth(w, h);
    const TSporeTruth *spore = nullptr;
    // Takes a spore near the focal plane and at least 60 pixels from the borders, so the 80-pixel
    // box around it, with the extra pixel Sharpness reads, stays inside the picture.
    for (const TSporeTruth &s : truth.Spores)
        if (std::abs(s.DepthUm - TSimulatedSlide::InFocusDepthUm) < 0.5 && s.CentreX > 60
            && s.CentreX < w - 60 && s.CentreY > 60 && s.CentreY < h - 60) {
            spore = &s;
            break;
        }
    ASSERT_NE(spore, nullptr);
    const int x0 = int(spore->CentreX - 40), y0 = int(spore->CentreY - 40);
    TSimulatedExposure sharp;
    sharp.NoiseSigma = 0;
    TSimulatedExposure blurred = sharp;
    blurred.FocusUm = TSimulatedSlide::InFocusDepthUm + 4;
    const auto a = RenderBgr(renderer, w, h, sharp, 0);
    const auto b = RenderBgr(renderer, w, h, blurred, 0);
    EXPECT_GT(Sharpness(a, w, x0, y0, x0 + 80, y0 + 80), 1.5 * Sharpness(b, w, x0, y0, x0 + 80, y0 + 80));
    // The spore is darker than the slide around it.
    const auto at = [&](const std::vector<std::uint8_t> &img, int x, int y) {
        return int(img[std::size_t(y * w + x) * 3 + 1]);
    };
    const int cx = int(spore->CentreX), cy = int(spore->CentreY);
    // The reference pixel lies in the same row, near the left border.
    EXPECT_LT(at(a, cx, cy), at(a, 5, cy));

    // Half the exposure, half the light.
    TSimulatedExposure dim = sharp;
    dim.Brightness = 0.5;
    const auto d = RenderBgr(renderer, w, h, dim, 0);
    const double meanA = std::accumulate(a.begin(), a.end(), 0.0) / double(a.size());
    const double meanD = std::accumulate(d.begin(), d.end(), 0.0) / double(d.size());
    EXPECT_NEAR(meanD / meanA, 0.5, 0.02);

    // More gain, more noise: two frames differ more.
    auto frameNoise = [&](double sigma) {
        TSimulatedExposure e = sharp;
        e.NoiseSigma = sigma;
        // The frames differ in nothing but their number, so without noise they must be identical
        // to the byte.
        const auto f1 = RenderBgr(renderer, w, h, e, 1), f2 = RenderBgr(renderer, w, h, e, 2);
        double s = 0;
        for (std::size_t i = 0; i < f1.size(); ++i)
            s += std::abs(int(f1[i]) - int(f2[i]));
        return s / double(f1.size());
    };
    EXPECT_EQ(frameNoise(0), 0);
    EXPECT_GT(frameNoise(4.5), 2 * frameNoise(1.5));
}

TEST(SimulatedSlideTest, Yuy2MatchesTheBgrPicture)
{
    const TSimulatedSlide slide;
    TSlideRenderer renderer(slide);
    TSimulatedExposure e;
    e.NoiseSigma = 0;
    const int w = 64, h = 48;
    const auto bgr = RenderBgr(renderer, w, h, e, 0);
    std::vector<std::uint8_t> yuy2(std::size_t(w) * 2 * h);
    renderer.Render(yuy2.data(), w * 2, w, h, TSimulatedPixelFormat::YUY2, e, 0);
    for (int i : { 0, 7, 200, 3000 }) {
        const int b = bgr[std::size_t(i) * 3], g = bgr[std::size_t(i) * 3 + 1],
                  r = bgr[std::size_t(i) * 3 + 2];
        // YUY2 keeps the luma of pixel i at byte 2 * i. The integer formula maps black to 16 and
        // white to 16 + (56228 >> 8) = 235.
        EXPECT_EQ(yuy2[std::size_t(i) * 2], 16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)) << i;
    }
}

TEST(SimulatedSlideTest, MicroscopeControlsKeepTheirRanges)
{
    TSimulatedMicroscope m;
    // 201 lies past the end of the focus range and is refused; 140 is taken and means 14.0 µm, so
    // one step is 0.1 µm.
    EXPECT_FALSE(m.SetControl(ControlIdFocus, 201));
    EXPECT_TRUE(m.SetControl(ControlIdFocus, 140));
    EXPECT_FALSE(m.SetControl(0x12345, 1));
    // The exposure is asked for by frame, and drift would move the focus away from the exact value
    // expected below.
    m.SetFocusDriftUm(0);
    EXPECT_DOUBLE_EQ(m.ExposureAt(7).FocusUm, 14.0);
    EXPECT_TRUE(m.SetControl(ControlIdExposure, 200));
    EXPECT_TRUE(m.SetControl(ControlIdGain, 50));
    // Exposure 200 and gain 50 double the light each, and the factors multiply to 4.
    EXPECT_DOUBLE_EQ(m.ExposureAt(0).Brightness, 2.0 * 2.0);
    EXPECT_DOUBLE_EQ(m.ExposureAt(0).NoiseSigma, 3.0);
}

} // namespace
} // namespace sporalyx
