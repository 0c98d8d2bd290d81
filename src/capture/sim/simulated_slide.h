// A synthetic microscope slide of spore-like ellipses at a known scale, and a renderer that
// turns it into camera frames (24-bit BGR or YUY2) with uneven lighting, sensor noise, exposure,
// gain and a focal plane that blurs each spore by its distance from it. Usable without a window.
#pragma once

#include <cstdint>
#include <vector>

namespace sporalyx
{

// One spore in slide coordinates (micrometres from the slide field's top-left corner).
struct TSimulatedSpore {
    double X = 0, Y = 0; // centre, µm
    double Length = 0, Width = 0; // full axes, µm
    double Angle = 0; // long axis, degrees from +x toward +y (clockwise on screen), 0..180
    double Depth = 0; // µm; in focus when equal to the focal plane
};

// A spore as a picture of a given size shows it (pixels, top-left origin, pixel centres at +0.5).
struct TSporeTruth {
    double CentreX = 0, CentreY = 0; // px
    double LengthPx = 0, WidthPx = 0;
    double LengthUm = 0, WidthUm = 0;
    double AngleDeg = 0;
    double DepthUm = 0;
};

struct TSlideTruth {
    double MicronsPerPixel = 0;
    std::vector<TSporeTruth> Spores;
};

class TSimulatedSlide
{
public:
    static constexpr double FieldWidthUm = 128.0;
    static constexpr double FieldHeightUm = 96.0;
    static constexpr double InFocusDepthUm = 10.0;

    // The same seed gives the same slide on every machine.
    explicit TSimulatedSlide(std::uint32_t seed = 20240611u);

    const std::vector<TSimulatedSpore> &Spores() const { return FSpores; }
    // µm per pixel for a picture of this size: the field fills it, centred.
    static double MicronsPerPixel(int width, int height);
    TSlideTruth Truth(int width, int height) const;

private:
    std::vector<TSimulatedSpore> FSpores;
};

// The stage micrometer slide: a ruler of 10 µm divisions at 17 degrees through the field's centre, its
// lines 1.5 µm wide and 20 µm long, 30 µm at every fifth and 40 µm at every tenth division, standing on a
// base line; the lines of divisions 3 and -6 are faint. Its scale is the slide's (MicronsPerPixel).
struct TMicrometerSlide {
    static constexpr double DivisionUm = 10.0;
    static constexpr double AngleDeg = 17.0; // counter-clockwise as the picture is seen
    static constexpr double LineUm = 1.5;
};

// Camera settings of one frame.
struct TSimulatedExposure {
    bool StageMicrometer = false; // the stage micrometer under the lens instead of the spore slide
    double FocusUm = TSimulatedSlide::InFocusDepthUm; // focal plane
    double Brightness = 1.0; // exposure × gain factor
    double NoiseSigma = 1.5; // 8-bit levels
};

enum class TSimulatedPixelFormat { BGR24, YUY2 };

class TSlideRenderer
{
public:
    explicit TSlideRenderer(const TSimulatedSlide &slide);

    // Renders one frame into `out` (rows of `stride` bytes). `frameIndex` seeds the noise. The
    // noise-free picture is cached per size and focal plane (to 0.05 µm), so a steady focus costs
    // only lighting, noise and packing per frame.
    void Render(std::uint8_t *out,
        int stride,
        int width,
        int height,
        TSimulatedPixelFormat format,
        const TSimulatedExposure &exposure,
        std::uint64_t frameIndex);

    // The noise-free picture (B, G, R in 8.8 fixed point) for a size and focal plane.
    const std::vector<std::uint16_t> &Clean(int width, int height, double focusUm, bool micrometer = false);

private:
    void RenderClean(int width, int height, double focusUm);
    // The stage micrometer's lines over the lamp light in FClean, blurred by the distance from focus.
    void RenderMicrometer(int width, int height, double focusUm);
    void PrepareNoise(double sigma);

    const TSimulatedSlide &FSlide;
    std::vector<std::uint16_t> FClean;
    int FCleanWidth = 0, FCleanHeight = 0;
    long FCleanFocusKey = -1;
    bool FCleanMicrometer = false;
    std::vector<std::int8_t> FNoise;
    double FNoiseSigma = -1;
    std::vector<std::uint8_t> FRow;
};

} // namespace sporalyx
