// TFlatField: the flat-field correction of the processing thread in one object. It measures the
// correction factors over ten frames (per pixel and channel, the mean of target colour / observed
// colour), holds them, follows the picture size and applies them to every later frame. Frames are
// 32-bit B,G,R,reserved pictures; the factors and the frame's float colours live in two pictures of
// its own. It belongs to the processing thread and locks nothing: the window reaches it only through
// the settings snapshot (a request) and the frame it is shown (a finished measurement).
#pragma once

#include "imaging/pixel_math.h"
#include "imaging/vazud_bitmap.h"

#include <cstdint>

namespace sporalyx
{

class TFlatField
{
public:
    // Frames a measurement averages over; the last one scales the sum by 1 / Frames.
    static constexpr int Frames = 10;

    // Starts a measurement toward target (blue, green, red, 0..255), over the next Frames frames. A
    // measurement already running starts over with the new target.
    void Start(const TFloatColor &target);
    bool Measuring() const { return FMakeFlat > 0; }
    // Frames still to measure: Frames when a measurement starts, 0 when none runs.
    int Countdown() const { return FMakeFlat; }
    const TFloatColor &Target() const { return FFlatFieldColor; }
    // A finished measurement's factors are held (at the picture size they were last fitted to). A
    // 1 x 1 factor picture counts as none: it is what an unused flat field keeps.
    bool Held() const { return !Measuring() && (bmpFlat.Width() > 1 || bmpFlat.Height() > 1); }
    // The factors, one float colour per pixel (1 x 1 when none are held or measured).
    const TVazudBitmap &Factors() const { return bmpFlat; }

    // Gives the pictures the picture size for the next frame; apply: "Apply Flat Field" is ticked. Held
    // factors take every new size (a new size clears them to 0: re-creating a picture clears its float
    // colours); the frame's float colours take it only while a measurement runs or held factors are
    // applied. Otherwise both stay 1 x 1, so that no memory is held for a flat field nobody uses. A
    // picture keeps its buffer while its size stays.
    void Fit(int width, int height, bool apply);
    // Gives back the pictures' memory (out of memory at a new size): both become 1 x 1, the factors are
    // gone, and the next Fit sizes the pictures anew.
    void Free();
    // Pixels held by the two pictures, for the thread's memory accounting.
    std::int64_t PixelsHeld() const;

    // One frame of the cycle, on frame's pixels (frame must have the fitted size, else nothing
    // happens): while a measurement runs, its factors take this frame (the factors are cleared on the
    // first frame, scaled by 1 / Frames on the last) and the frame is left as it was; otherwise, when
    // apply and factors are held, each channel of the frame becomes RoundClampByte(pixel x factor).
    // True when this frame finished a measurement.
    bool Process(TVazudBitmap &frame, bool apply);

    // True once after a measurement finished, when canAnnounce (the page that announces it shows);
    // the finished measurement waits for that otherwise.
    bool TakeFinished(bool canAnnounce);

private:
    TVazudBitmap bmpStack; // the float colours of the frame being measured or corrected
    TVazudBitmap bmpFlat; // the factors
    int FMakeFlat = 0; // frames still to measure
    bool FFlatMade = false; // finished and not yet announced
    TFloatColor FFlatFieldColor { 128, 128, 128 }; // the target colour
};

} // namespace sporalyx
