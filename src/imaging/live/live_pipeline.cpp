/*
 * Turns source pictures into processed ones and copies the result to a display image. There are
 * two routes: RenderSource followed by ProcessChain works from a QImage, while ProcessFrame does
 * the radial correction and filters in one call from a prepared picture. ShowAverage then blends
 * the result into a picture that carries the average from call to call.
 */
#include "imaging/live/live_pipeline.h"

#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/live/live_chain.h"
#include "imaging/pixel_math.h"
#include "imaging/resample.h"
#include "imaging/vazud_bitmap.h"

#include <cstring>
#include <mutex>

namespace sporalyx
{

void RenderSource(TVazudBitmap &bmpCapture, const QImage &source, double radialCorrect)
{
    {
        // Held while the source picture is replaced and marked changed; released before rendering.
        std::lock_guard<std::mutex> lock(bmpCapture.CanvasLock());
        bmpCapture.SetMonochrome(false);
        QImage &target = bmpCapture.Bitmap();
        if (source.width() == bmpCapture.Width() && source.height() == bmpCapture.Height()) {
            target = source.convertToFormat(QImage::Format_BGR888);
        } else if (!source.isNull()) {
            QImage copy = source.convertToFormat(QImage::Format_BGR888);
            ResampleTo(bmpCapture.Width(), bmpCapture.Height(), sfLanczos3, target, copy, 3);
        } else {
            // A null source gives a black picture, so the previous one does not linger.
            target = QImage(bmpCapture.Width(), bmpCapture.Height(), QImage::Format_BGR888);
            target.fill(Qt::black);
        }
        bmpCapture.BMPChanged();
    }
    bmpCapture.SetRadialCorrection(radialCorrect);
    bmpCapture.Render();
}

// Radial correction, flat field and averaging are not copied, as they are not chain steps. A new
// filter setting must be added here too, or the chain keeps its default.
TLiveChainSettings ChainSettings(const TProcessSettings &s)
{
    TLiveChainSettings c;
    c.FlipX = s.FlipX;
    c.FlipY = s.FlipY;
    c.Redness = s.Redness;
    c.Greenness = s.Greenness;
    c.Blueness = s.Blueness;
    c.Brightness = s.Brightness;
    c.Contrast = s.Contrast;
    c.Despeckle = s.Despeckle;
    c.Sharpen = s.Sharpen;
    c.FindEdges = s.FindEdges;
    c.Mono = s.Mono;
    c.Negative = s.Negative;
    return c;
}

void ProcessChain(TVazudBitmap &bmpCapture, TVazudBitmap &bmpTemp, const TProcessSettings &s)
{
    ApplyLiveChain(ChainSettings(s), bmpCapture, bmpTemp);
}

void ProcessFrame(TVazudBitmap &bmpCapture, TVazudBitmap &bmpTemp, const TProcessSettings &s)
{
    std::lock_guard<std::mutex> lock(bmpCapture.CanvasLock());
    // bmpTemp is both input and scratch, so with FindEdges set the prepared frame is overwritten
    // by the edge picture.
    ProcessLiveFrame(ChainSettings(s), s.RadialCorrect, bmpTemp, bmpCapture, bmpTemp);
}

void ShowAverage(
    TVazudBitmap &bmpProcess, const TVazudBitmap &bmpCapture, int n, bool restart, QImage &display)
{
    // One fused pass: the float colours take the running average (weights 1 - 1/n and 1/n as single
    // floats) and are shown in bmpProcess's own pixels.
    AverageInto(bmpProcess, bmpCapture, n, restart);
    CopyPixels(bmpProcess, display);
}

void CopyPixels(const TVazudBitmap &source, QImage &display)
{
    // On a mismatch display stays untouched and the caller is not told.
    if (display.width() != source.Width() || display.height() != source.Height()
        || display.format() != QImage::Format_RGB32)
        return;
    const std::size_t rowBytes = std::size_t(source.Width()) * 4;
    for (int y = 0; y < source.Height(); ++y)
        std::memcpy(display.scanLine(y), source.GetLine(y), rowBytes);
}

} // namespace sporalyx
