// The live filter chain as the separate filters in their fixed order: the reference that the
// fused chain and the one-call frame pass are tested against.
#pragma once

#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/point_ops.h"
#include "imaging/live/live_chain.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>

namespace sporalyx::test
{

// Flips, colour balance with brightness, contrast, despeckle, sharpen, edge finding through Temp in
// monochrome form, the monochrome switches and negative, all on Capture.
inline void RefChainSteps(const TLiveChainSettings &S, TVazudBitmap &Capture, TVazudBitmap &Temp)
{
    if (S.FlipX)
        FlipX(Capture);
    if (S.FlipY)
        FlipY(Capture);
    ColorBalance(Capture,
        MulDiv(S.Redness, S.Brightness, 128),
        MulDiv(S.Greenness, S.Brightness, 128),
        MulDiv(S.Blueness, S.Brightness, 128),
        Capture);
    Contrast(Capture, S.Contrast, Capture);
    if (S.Despeckle)
        Despeckle(Capture);
    if (S.Sharpen)
        Convolve(Capture, Capture, 5, SharpenKernel5x5, 0.125L);
    if (S.FindEdges) {
        Temp.SetMonochrome(true);
        ColorDifference(Capture, Temp);
        std::copy(Temp.Words(), Temp.Words() + Temp.PixelCount(), Capture.Words());
    }
    Temp.SetMonochrome(false);
    Capture.SetMonochrome(S.Mono);
    if (S.Negative)
        Negative(Capture, Capture);
}

} // namespace sporalyx::test
