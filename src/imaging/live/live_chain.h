// The per-frame processing of the live picture on 32-bit B,G,R,reserved pictures, as one call per step
// of the processing thread: flat-field correction of the fetched frame, the filter chain on the
// processed frame, and the running average of the shown picture. Each step gives the same pixels and
// float colours as the separate operations in their fixed order, with passes fused where possible.
#pragma once

#include "imaging/pixel_math.h"

namespace sporalyx
{

class TVazudBitmap;

// The Process page settings as the thread takes them (slider values already turned the right way up).
struct TLiveChainSettings {
    bool FlipX = false;
    bool FlipY = false;
    int Redness = 127; // 0..255
    int Greenness = 127;
    int Blueness = 127;
    int Brightness = 132; // 0..255, a common factor on the three colour values
    int Contrast = 127; // 0..255; 128 keeps the contrast
    bool Despeckle = false;
    bool Sharpen = false;
    bool FindEdges = false;
    bool Mono = false;
    bool Negative = false;
};

// Flips, ColorBalance(MulDiv(colour, brightness, 128) each), Contrast, Despeckle, the 5x5 sharpening
// Convolve (scale 0.125), edge finding (ColorDifference into Temp in monochrome form, copied over
// Capture), Capture.Monochrome := Mono, Temp.Monochrome := false, Negative; all on Capture in that order.
// Temp must have Capture's size; its pixels hold the edge picture afterwards when FindEdges is set.
void ApplyLiveChain(const TLiveChainSettings &Settings, TVazudBitmap &Capture, TVazudBitmap &Temp);

// Flat-field state carried from frame to frame.
struct TFlatFieldState {
    int MakeFlat = 0; // countdown of a measurement: 10 when it starts, 0 when none runs
    bool ApplyFlat = false;
    bool FlatMade = false; // set when a measurement has just finished
    TFloatColor FlatFieldColor { 128, 128, 128 }; // target colour, blue, green, red in 0..255
};

// One frame of the flat-field cycle: Stack's float colours are cleared and filled from Frame; while a
// measurement runs, Flat collects the factors (cleared on its first frame, Mult 0.1 on its last); when
// correction is on and no measurement runs, the factors are applied; the float colours are shown back
// into Frame with multiplier 1. The three pictures have one size (else nothing happens).
// KeepStackColors false: outside a measurement Stack's float colours are not written at all (they keep
// what they held), which saves a third of the memory traffic; for a caller that never reads them
// between frames, as the live thread, whose next frame clears and fills them again before any use.
// During a measurement they are always written, since the factors are made from them.
void ApplyFlatField(TFlatFieldState &State,
    TVazudBitmap &Frame,
    TVazudBitmap &Stack,
    TVazudBitmap &Flat,
    bool KeepStackColors = true);

// The running average of the shown picture: Process's float colours become a copy of Capture's pixels
// when Restart or Frames < 2, else DstScale 1 - 1/Frames and SrcScale 1/Frames; then they are shown in
// Process's own pixels with multiplier 1. Sizes must agree (else nothing happens).
void AverageInto(TVazudBitmap &Process, const TVazudBitmap &Capture, int Frames, bool Restart);

// Where ProcessLiveFrame puts the running average (AverageInto's arguments).
struct TLiveAverage {
    TVazudBitmap *Process = nullptr;
    int Frames = 1;
    bool Restart = false;
};

// One whole pass of the processing thread after the flat field, with the fewest passes over memory:
// Capture.Monochrome := false; RadialCorrectFrom(Frame, Capture, RadialAmount) (Amount 0: a plain
// copy of Frame); ApplyLiveChain(Settings, Capture, Temp); then, when Average is given,
// AverageInto(*Average->Process, Capture, Average->Frames, Average->Restart). Same pixels, forms and
// float colours as those calls in that order. Temp may be Frame (it is read before Temp is written).
// The radial source positions are kept from call to call while the size and amount stay.
void ProcessLiveFrame(const TLiveChainSettings &Settings,
    long double RadialAmount,
    const TVazudBitmap &Frame,
    TVazudBitmap &Capture,
    TVazudBitmap &Temp,
    const TLiveAverage *Average = nullptr);

} // namespace sporalyx
