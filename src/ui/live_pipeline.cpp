/*
 * Turns camera frames or still pictures into the processed picture on the screen. PrepareFrame
 * evens out a frame with the flat field, RenderSource brings a source to the capture bitmap's
 * size, ProcessChain applies the user's settings in place, and ShowAverage blends the result into
 * a running average and copies it out. The bitmaps belong to the caller and are reused from frame
 * to frame.
 */
#include "ui/live_pipeline.h"

#include "imaging/filters/convolve.h"
#include "imaging/filters/despeckle.h"
#include "imaging/filters/edges.h"
#include "imaging/filters/flip.h"
#include "imaging/filters/live_chain.h"
#include "imaging/filters/point_ops.h"
#include "imaging/float_colors.h"
#include "imaging/pixel_math.h"
#include "imaging/resample.h"
#include "imaging/vazud_bitmap.h"

#include <cstring>
#include <mutex>

namespace sporalyx
{

// Returns true for the one frame that completes a flat field. Started at 10, makeFlat clears the
// old factors, passes 1.0 for the counts 10 to 2 and 0.1 for the count 1, then reaches 0. Since
// the count drops before the test below, that last frame can already be corrected.
bool PrepareFrame(const QImage &frame,
    TVazudBitmap &bmpTemp,
    TVazudBitmap &bmpStack,
    TVazudBitmap &bmpFlat,
    int &makeFlat,
    const float flatColor[3],
    bool applyFlat)
{
    ClearFloatColors(bmpStack);
    bmpTemp.SetBMP(frame);
    FillFloatColors(bmpStack, bmpTemp, 1, 1);
    bool finished = false;
    if (makeFlat > 0) {
        if (makeFlat == 10)
            ClearFloatColors(bmpFlat);
        const TFloatColor target { flatColor[0], flatColor[1], flatColor[2] };
        FillFloatFactors(bmpFlat, bmpStack, target, makeFlat > 1 ? 1.0f : 0.1f);
        --makeFlat;
        finished = makeFlat == 0;
    }
    if (applyFlat && makeFlat == 0)
        ApplyFloatFactors(bmpStack, bmpFlat);
    ShowFloatColors(bmpStack, bmpTemp, 1);
    return finished;
}

// The canvas lock covers the replacement of the pixels and ends with the inner block, before the
// correction and Render run. A null source gives a black picture of the bitmap's own size.
void RenderSource(TVazudBitmap &bmpCapture, const QImage &source, double radialCorrect)
{
    {
        std::lock_guard<std::mutex> lock(bmpCapture.CanvasLock());
        bmpCapture.SetMonochrome(false);
        QImage &target = bmpCapture.Bitmap();
        if (source.width() == bmpCapture.Width() && source.height() == bmpCapture.Height()) {
            target = source.convertToFormat(QImage::Format_BGR888);
        } else if (!source.isNull()) {
            // The resampler writes into target, so it reads from a separate converted copy, 3
            // bytes per pixel.
            QImage copy = source.convertToFormat(QImage::Format_BGR888);
            ResampleTo(bmpCapture.Width(), bmpCapture.Height(), sfLanczos3, target, copy, 3);
        } else {
            target = QImage(bmpCapture.Width(), bmpCapture.Height(), QImage::Format_BGR888);
            target.fill(Qt::black);
        }
        bmpCapture.BMPChanged();
    }
    bmpCapture.SetRadialCorrection(radialCorrect);
    bmpCapture.Render();
}

// The steps work on each other's output, so their order shapes the picture. A Brightness of 128
// leaves the colour values as they are; 64 turns a Redness of 100 into 50.
void ProcessChain(TVazudBitmap &bmpCapture, TVazudBitmap &bmpTemp, const TProcessSettings &s)
{
    if (s.FlipX)
        FlipX(bmpCapture);
    if (s.FlipY)
        FlipY(bmpCapture);
    // Brightness is a common factor on the three colour values.
    ColorBalance(bmpCapture,
        MulDiv(s.Redness, s.Brightness, 128),
        MulDiv(s.Greenness, s.Brightness, 128),
        MulDiv(s.Blueness, s.Brightness, 128),
        bmpCapture);
    Contrast(bmpCapture, s.Contrast, bmpCapture);
    if (s.Despeckle)
        Despeckle(bmpCapture);
    if (s.Sharpen)
        Convolve(bmpCapture, bmpCapture, 5, SharpenKernel5x5, 0.125L);
    if (s.FindEdges) {
        // The edges are built in bmpTemp because each result must not disturb the pixels still to
        // be read; they are then copied back over the picture.
        bmpTemp.SetMonochrome(true);
        ColorDifference(bmpCapture, bmpTemp);
        std::memcpy(bmpCapture.Bits(), bmpTemp.Bits(), static_cast<std::size_t>(bmpCapture.Size()));
    }
    bmpTemp.SetMonochrome(false);
    bmpCapture.SetMonochrome(s.Mono);
    if (s.Negative)
        Negative(bmpCapture, bmpCapture);
}

void ShowAverage(
    TVazudBitmap &bmpProcess, const TVazudBitmap &bmpCapture, int n, bool restart, QImage &display)
{
    // One fused pass: the float colours take the running average (weights 1 - 1/n and 1/n as single
    // floats) and are shown in bmpProcess's own pixels.
    AverageInto(bmpProcess, bmpCapture, n, restart);
    CopyPixels(bmpProcess, display);
}

// A display of another size or format is left untouched. Rows are copied one at a time because a
// QImage line may be laid out with its own stride; 640 pixels take 2560 bytes.
void CopyPixels(const TVazudBitmap &source, QImage &display)
{
    if (display.width() != source.Width() || display.height() != source.Height()
        || display.format() != QImage::Format_RGB32)
        return;
    const std::size_t rowBytes = std::size_t(source.Width()) * 4;
    for (int y = 0; y < source.Height(); ++y)
        std::memcpy(display.scanLine(y), source.GetLine(y), rowBytes);
}

} // namespace sporalyx
