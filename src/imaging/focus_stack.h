// Focus stacking of 32-bit B,G,R,reserved pictures: frames of one scene taken at several focus depths
// become one picture in which every pixel comes from the frame with the greatest local contrast there.
// Frames are decoded, measured and combined in bands of rows, so that memory stays bounded by the band
// size and not by the number of frames.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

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

struct TFocusStackOptions {
    // The per-pixel focus measure: 11 the local contrast against the 8 neighbours ("Nearest Neighbors"),
    // 12 that measure summed over 3 x 3 ("3x3").
    int Measure = 11;
    // Speckle removal on every frame before it is measured.
    bool DespeckleFrames = false;
    // 5 x 5 Gaussian smoothing of the result, then 5 x 5 Gaussian sharpening (when both, in this order).
    bool GaussianSmooth = false;
    bool GaussianSharpen = false;
    // Rows per band; 0 chooses them so that the bands of all frames take about 16 MB.
    int BandRows = 0;
};

// Called on the stacking's own thread after each piece of work with the work done and the total (both
// in rows of the result); returning false stops the stacking.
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
    QString Error;
};

// Stacks the picture files Frames (frame 1 first) with the given options. Every frame must have the
// first frame's width and height: another size fails naming that file, as does a missing, unreadable,
// damaged or truncated frame ("Cannot load picture "<file>": <reason>"). JPEG frames are decoded in
// bands as the stacking needs their rows; other picture files are read whole. Never throws for bad
// files; nothing is returned but a whole result.
TFocusStackResult FocusStack(
    const QStringList &Frames, const TFocusStackOptions &Options, const TStackProgress &Progress = {});

} // namespace sporalyx
