// The values the processing thread takes from the Process page on every pass, and the conversions
// from slider positions to those values.
#pragma once

#include <cstdint>

namespace sporalyx
{

struct TProcessSettings {
    bool FlipX = false;
    bool FlipY = false;
    bool Despeckle = false;
    bool Sharpen = false;
    bool FindEdges = false;
    bool Mono = false;
    bool Negative = false;
    bool ApplyFlat = false;
    bool UseLiveVideo = true;
    std::uint8_t Redness = 127;
    std::uint8_t Greenness = 127;
    std::uint8_t Blueness = 127;
    std::uint8_t Brightness = 132;
    std::uint8_t Contrast = 127;
    double RadialCorrect = 0.0;
    int ImageAveraging = 1;
};

// Vertical colour and brightness sliders (0..255) have their largest value at the top: position 0.
inline std::uint8_t SliderToByte(int position)
{
    return static_cast<std::uint8_t>(255 - position);
}
// The contrast slider runs -128..127; 127 - position is 0..255.
inline std::uint8_t ContrastFromSlider(int position)
{
    return static_cast<std::uint8_t>(127 - position);
}
// The distortion slider runs 80..120; 100 means no correction.
inline double RadialFromSlider(int position)
{
    return 100.0 / position - 1.0;
}

} // namespace sporalyx
