// The processing chain of the live thread as plain functions on its pictures, so that the thread and
// the tests run the very same steps: rendering of the source picture with radial correction, the
// filters in their fixed order, and the running average.
#pragma once

#include "imaging/live/live_chain.h"
#include "imaging/live/process_settings.h"

#include <QImage>

namespace sporalyx
{

class TVazudBitmap;

// bmpCapture's source picture := source resampled to bmpCapture's size (Lanczos3, radius 3; a picture
// of the same size is taken as it is), then rendered with the radial correction amount.
void RenderSource(TVazudBitmap &bmpCapture, const QImage &source, double radialCorrect);

// Flips, colour balance with brightness, contrast, despeckle, sharpen, edge finding (with bmpTemp as
// scratch), monochrome and negative, in that order.
void ProcessChain(TVazudBitmap &bmpCapture, TVazudBitmap &bmpTemp, const TProcessSettings &s);

// The live path in one call: bmpTemp (the prepared frame, of bmpCapture's size) is rendered into
// bmpCapture 1:1 with the radial correction, then the chain runs on it; bmpTemp serves as the chain's
// scratch picture afterwards. Same pixels as RenderSource of bmpTemp's picture plus ProcessChain.
void ProcessFrame(TVazudBitmap &bmpCapture, TVazudBitmap &bmpTemp, const TProcessSettings &s);

// The chain's part of the Process page settings.
TLiveChainSettings ChainSettings(const TProcessSettings &s);

// Adds bmpCapture into the running average kept in bmpProcess's float colours (a plain copy when
// restart or n < 2, else weight 1/n) and writes the result into display (same size, 32-bit).
void ShowAverage(
    TVazudBitmap &bmpProcess, const TVazudBitmap &bmpCapture, int n, bool restart, QImage &display);

// Copies the pixel words of a picture into a display picture of the same size.
void CopyPixels(const TVazudBitmap &source, QImage &display);

} // namespace sporalyx
