// Alignment of the frames of a focus stack to the first frame: each frame's move (shift, scale and a
// small rotation, as focus breathing and stage drift give) is found coarse to fine on a pyramid of the
// resampler's reductions of the luminance, refined by Gauss-Newton steps on the luminance to a small
// fraction of a pixel, and the frame is then resampled once into the first frame's coordinates. Works
// on 32-bit B,G,R,reserved pixel rows.
#pragma once

#include "imaging/resample_core.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace sporalyx
{

// An affine map from the first frame's pixel coordinates (pixel centres at whole numbers) to those of
// another frame: the point (x, y) of the first frame is seen at (M[0] . (x, y, 1), M[1] . (x, y, 1)).
struct TFrameMove {
    double M[2][3] = { { 1, 0, 0 }, { 0, 1, 0 } };

    void Apply(double X, double Y, double &Fx, double &Fy) const
    {
        Fx = M[0][0] * X + M[0][1] * Y + M[0][2];
        Fy = M[1][0] * X + M[1][1] * Y + M[1][2];
    }
    // The mean of the scale along both axes, the rotation in degrees (counter-clockwise in picture rows
    // that run down) and the shift of the picture's centre.
    double Scale() const;
    double AngleDeg() const;
};

// The luminance of a frame and of its successive reductions by the resampler, built once per frame.
// Frames are registered pairwise: a frame's move against another frame's pyramid (from several threads
// at once).
class TAlignPyramid
{
public:
    // Words: Width x Height pixels, rows top-down without gaps.
    TAlignPyramid(const std::uint32_t *Words, int Width, int Height);
    ~TAlignPyramid();
    TAlignPyramid(const TAlignPyramid &) = delete;
    TAlignPyramid &operator=(const TAlignPyramid &) = delete;

    // Finds the move from this frame's pixels to those of Frame (of the same size). False when it cannot
    // be found (too little detail to follow, or Frame does not match this frame) or is beyond what two
    // frames of a stack do (MoveAllowed with Factor 2); Problem then says which.
    bool Register(const TAlignPyramid &Frame, TFrameMove &Move, QString &Problem) const;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    struct TPlane;

private:
    int FWidth, FHeight;
    std::vector<TPlane> FLevels;
};

// The move of a frame to the first frame from those of each frame to the one before it: Moves[0] is
// the identity, Moves[k] the move from frame k - 1 to frame k on entry and from frame 0 to frame k on
// return. Neighbouring frames are focused alike and share most of their detail, which a frame focused
// far from the first lacks; the chain keeps every registration between pictures that agree.
void ChainMoves(std::vector<TFrameMove> &Moves);

// Whether a move from the first frame stays within what a stack's frames do: a shift of the centre up
// to a tenth of the picture's width and height, a scale change up to 8 %, a rotation up to 3 degrees
// (each times Factor). Problem says how far it goes when not.
bool MoveAllowed(const TFrameMove &Move, int Width, int Height, QString &Problem, double Factor = 1);

// Resamples a frame into the first frame's coordinates one output row at a time, in two separable
// passes with the resampler's Lanczos filter (a column pass along the move's slanted rows, then a row
// pass), which is exact for an affine move. A pixel of the first frame that the frame does not show is
// marked by a reserved byte of 0; every other pixel's reserved byte is 0xFF. The frame's 16-bit samples
// (a 48-bit picture's) go through the same passes with the same weights.
class TFrameWarp
{
public:
    TFrameWarp(const TFrameMove &Move, int Width, int Height);
    // The frame rows [First, Last] (inside the frame) that output row Y reads.
    void SourceRows(int Y, int &First, int &Last) const;
    // The most rows SourceRows spans for any output row.
    int MaxSourceRows() const { return FMaxRows; }
    // Output row Y into Out (Width words). Row(r) gives frame row r for every r that SourceRows names.
    template <typename TRowOf> void WarpRow(int Y, const TRowOf &Row, std::uint32_t *Out) const
    {
        WarpRowOf<std::uint32_t>(Y, Row, Out);
    }
    // Output row Y of 16-bit samples (red, green, blue per pixel, 3 x Width a row) into Out, rounded and
    // limited to 0..65535; Row(r) gives frame row r's samples. Nothing marks the pixels not shown.
    template <typename TRowOf> void WarpRow16(int Y, const TRowOf &Row, std::uint16_t *Out) const
    {
        WarpRowOf<std::uint16_t>(Y, Row, Out);
    }

private:
    template <typename TSample, typename TRowOf> void WarpRowOf(int Y, const TRowOf &Row, TSample *Out) const
    {
        int first = 0, last = 0;
        SourceRows(Y, first, last);
        std::vector<const TSample *> rows(static_cast<std::size_t>(last - first + 1));
        for (int r = first; r <= last; ++r)
            rows[static_cast<std::size_t>(r - first)] = Row(r);
        WarpRowFrom(Y, rows.data(), first, last, Out);
    }
    void WarpRowFrom(int Y, const std::uint32_t *const *Rows, int First, int Last, std::uint32_t *Out) const;
    void WarpRowFrom(int Y, const std::uint16_t *const *Rows, int First, int Last, std::uint16_t *Out) const;
    // Both passes for one layout of pixels (TLayout: how a row's channels are read and written).
    template <typename TLayout>
    void Passes(int Y,
        const typename TLayout::TSample *const *Rows,
        int First,
        int Last,
        typename TLayout::TSample *Out) const;

    TFrameMove FMove;
    int FWidth, FHeight;
    // Frame column u of output row y is read at frame row Alpha u + Beta y + Gamma; output pixel x of row
    // y at column M[0] . (x, y, 1).
    double FAlpha, FBeta, FGamma;
    int FMaxRows = 1;
    std::vector<std::int16_t> FWeights; // Phases x Taps, summing to 1 << WeightBits
    mutable std::vector<std::int32_t> FColumnPass; // one row of the column pass, 3 sums per column
};

} // namespace sporalyx
