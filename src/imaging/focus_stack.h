// Focus stacking of 32-bit B,G,R,reserved pictures: frames of one scene taken at several focus depths
// become one picture in which every pixel comes from the frame with the greatest local contrast there.
// Frames are decoded, measured and combined in bands of rows, so that memory stays bounded by the band
// size and not by the number of frames.
#pragma once

#include "imaging/frame_align.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace sporalyx
{

// The frame (0-based) that ends in the last place when the candidates (Values[k], frame k) are sorted
// ascending by the stacking's quicksort: i := lo, j := hi, pivot := the value at (lo + hi) div 2;
// repeat { while value[i] < pivot, i++; while value[j] > pivot, j--; if i <= j, exchange candidates i
// and j, i++, j-- } until i > j; then sort lo..j, then i..hi. Only the partitions that reach the last
// place are run: a partition never moves a candidate across the other one's range. Count >= 1.
int QuicksortLastFrame(const std::int32_t *Values, int Count);

// QuicksortLastFrame of Count equal values (the featureless areas and the picture's outer frame).
int AllEqualWinner(int Count);

// For each of Width pixel positions x: the winner among the candidates (Values[k][x], frame k), the
// same frame as QuicksortLastFrame; a single greatest value wins without any sorting.
void SelectWinners(const std::int32_t *const *Values, int Count, int Width, std::int32_t *Winners);

// The "Wide" focus measure: the local contrast against the 8 neighbours summed over a square window of
// (2 WideRadius + 1) pixels a side, clipped at the picture's edges. On synthetic stacks with a known
// truth (dense and sparse detail, 8 frames, lossless and JPEG) windows of 5 to 9 pixels came out best
// and alike, wider ones worse: 9 x 9 also evens out noise where detail is sparse.
constexpr int WideMeasure = 13;
constexpr int WideRadius = 4;

struct TFocusStackOptions {
    // The per-pixel focus measure: 11 the local contrast against the 8 neighbours ("Nearest Neighbors"),
    // 12 that measure summed over 3 x 3 ("3x3"), WideMeasure that measure summed over a wide window
    // ("Wide").
    int Measure = 11;
    // Every frame after the first is registered to the first frame (shift, scale, small rotation) and
    // resampled into its coordinates before it is measured; a pixel that a moved frame does not show, or
    // whose measure reaches such a pixel, never comes from that frame.
    bool AlignFrames = false;
    // The result's DepthMap is made: each pixel the index of the frame it came from, scaled to 0..255.
    bool DepthMap = false;
    // Speckle removal on every frame before it is measured.
    bool DespeckleFrames = false;
    // 5 x 5 Gaussian smoothing of the result, then 5 x 5 Gaussian sharpening (when both, in this order).
    bool GaussianSmooth = false;
    bool GaussianSharpen = false;
    // Rows per band; 0 chooses them so that the bands of all frames take about 16 MB.
    int BandRows = 0;
};

// Called on the stacking's own thread after each piece of work with the work done and the total (in
// rows of the result; aligning adds the first frame's rows, shared out over the frames as each is
// registered); returning false stops the stacking.
using TStackProgress = std::function<bool(int Done, int Total)>;

enum class TStackOutcome {
    Done, // Picture holds the result
    NoFrames, // the list was empty
    Cancelled, // the progress callback asked to stop
    Failed, // Error names the frame and the reason
};

struct TFocusStackResult {
    TStackOutcome Outcome = TStackOutcome::NoFrames;
    // Format_RGB32 of the first frame's size; null unless Done.
    QImage Picture;
    // With the DepthMap option: Format_Grayscale8 of the same size, frame k of n (from 0) shown as
    // k * 255 / (n - 1) rounded (0 for a single frame); null otherwise.
    QImage DepthMap;
    // When every frame is a 48-bit TIFF and neither Despeckle Frames, smoothing nor sharpening is on:
    // the result with the frames' full 16-bit samples (red, green, blue per pixel, rows top-down), each
    // pixel's samples those of the frame chosen for Picture there. With Align Frames, a moved frame's
    // samples are resampled by the same move and filter as its 8-bit pixels, rounded and limited to
    // 0..65535 (samples of a frame moved by whole pixels stay exactly as they are). Empty otherwise.
    std::vector<std::uint16_t> Samples16;
    QString Error;
};

// Stacks the picture files Frames (frame 1 first) with the given options. Every frame must have the
// first frame's width and height: another size fails naming that file, as does a missing, unreadable,
// damaged or truncated frame ("Cannot load picture "<file>": <reason>"), and with AlignFrames a frame
// that cannot be aligned ("Cannot align frame "<file>" to the first frame: <reason>."). Baseline JPEG
// frames are decoded in bands as the stacking needs their rows, and so are PNG frames that are not
// interlaced (TPngRows), uncompressed 24-bit BMP frames and RGB TIFF frames of 8- or 16-bit samples
// (strips, not tiles); every other picture file is decoded once, whole, one frame at a time, into a
// temporary file of its rows (TDecodedRows) that is read back in bands and removed when the stacking
// ends, also on failure or Cancel. Never throws for bad files; nothing is returned but a whole result.
TFocusStackResult FocusStack(
    const QStringList &Frames, const TFocusStackOptions &Options, const TStackProgress &Progress = {});

// The registration of AlignFrames on its own: the move of every frame from the first (Moves[0] the
// identity), each frame registered to the one before it and the moves chained. False with Error (the
// stacking's message) when a frame cannot be read or aligned.
bool FindFrameMoves(const QStringList &Frames, std::vector<TFrameMove> &Moves, QString &Error);

} // namespace sporalyx
