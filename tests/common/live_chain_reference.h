// The live filter chain as the separate filters in their fixed order: the reference that the
// fused chain, the one-call frame pass and the window's processed picture are tested against.
#pragma once

#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/geometry.h"
#include "imaging/filters/point_ops.h"
#include "imaging/live/live_chain.h"
#include "imaging/live/process_settings.h"
#include "imaging/vazud_bitmap.h"

#include <QImage>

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

// A frame processed as the Process page shows it: radial correction, then the chain steps above,
// with the page's settings copied field by field (not through the program's own conversion).
inline QImage RefProcessedFrame(const QImage &Frame, const TProcessSettings &S)
{
    TVazudBitmap capture;
    capture.SetSize(Frame.width(), Frame.height());
    capture.SetBMP(Frame.convertToFormat(QImage::Format_BGR888));
    if (S.RadialCorrect != 0)
        RadialCorrect(capture, S.RadialCorrect);
    TLiveChainSettings chain;
    chain.FlipX = S.FlipX;
    chain.FlipY = S.FlipY;
    chain.Redness = S.Redness;
    chain.Greenness = S.Greenness;
    chain.Blueness = S.Blueness;
    chain.Brightness = S.Brightness;
    chain.Contrast = S.Contrast;
    chain.Despeckle = S.Despeckle;
    chain.Sharpen = S.Sharpen;
    chain.FindEdges = S.FindEdges;
    chain.Mono = S.Mono;
    chain.Negative = S.Negative;
    TVazudBitmap temp;
    temp.SetSize(capture.Width(), capture.Height());
    RefChainSteps(chain, capture, temp);
    return capture.ToImage();
}

} // namespace sporalyx::test
