#include "imaging/filters/flip.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/row_split.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cstring>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

// Reverses each of Count words starting at A into B and B into A (A and B may be the same span).
[[gnu::always_inline]] inline void ReverseRow(std::uint32_t *Row, int Width)
{
    std::uint32_t *a = Row;
    std::uint32_t *b = Row + Width - 1;
    for (int i = 0; i < Width / 2; ++i) {
        const std::uint32_t t = a[i];
        a[i] = b[-i];
        b[-i] = t;
    }
}

void FlipRowsDefault(std::uint32_t *Bits, int Width, int First, int Last)
{
    for (int y = First; y < Last; ++y)
        ReverseRow(Bits + static_cast<std::ptrdiff_t>(y) * Width, Width);
}

// Swaps and reverses the word ranges [A, A + N) and [B - N + 1, B] against each other.
[[gnu::always_inline]] inline void SwapReversed(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N)
{
    for (std::ptrdiff_t i = 0; i < N; ++i) {
        const std::uint32_t t = A[i];
        A[i] = BEnd[-i];
        BEnd[-i] = t;
    }
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void FlipRowsAvx512(std::uint32_t *Bits, int Width, int First, int Last)
{
    for (int y = First; y < Last; ++y)
        ReverseRow(Bits + static_cast<std::ptrdiff_t>(y) * Width, Width);
}

SPX_TARGET_AVX512 void SwapReversedAvx512(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N)
{
    SwapReversed(A, BEnd, N);
}

// The same loops widened by the compiler for AVX2 (the plain build already widens them for SSE2,
// which the SSE4 level adds nothing to).
SPX_TARGET_AVX2 void FlipRowsAvx2(std::uint32_t *Bits, int Width, int First, int Last)
{
    for (int y = First; y < Last; ++y)
        ReverseRow(Bits + static_cast<std::ptrdiff_t>(y) * Width, Width);
}

SPX_TARGET_AVX2 void SwapReversedAvx2(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N)
{
    SwapReversed(A, BEnd, N);
}
#endif

void SwapReversedAny(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N)
{
#if SPX_X86_DISPATCH
    if (HasAvx512())
        return SwapReversedAvx512(A, BEnd, N);
    if (HasAvx2())
        return SwapReversedAvx2(A, BEnd, N);
#endif
    SwapReversed(A, BEnd, N);
}

} // namespace

void FlipX(TVazudBitmap &Bmp)
{
    const int w = Bmp.Width();
    if (w < 2)
        return;
    std::uint32_t *bits = Bmp.Words();
    ParallelFor(Bmp.Height(), ParallelMinPixels / w, [&](int first, int last) {
#if SPX_X86_DISPATCH
        if (HasAvx512())
            return FlipRowsAvx512(bits, w, first, last);
        if (HasAvx2())
            return FlipRowsAvx2(bits, w, first, last);
#endif
        FlipRowsDefault(bits, w, first, last);
    });
}

void FlipY(TVazudBitmap &Bmp)
{
    const int h = Bmp.Height();
    const int w = Bmp.Width();
    ParallelFor(h / 2, ParallelMinPixels / 2 / w, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            std::swap_ranges(Bmp.GetLine(i), Bmp.GetLine(i) + w, Bmp.GetLine(h - 1 - i));
    });
}

void FlipXY(TVazudBitmap &Bmp)
{
    const std::ptrdiff_t n = Bmp.PixelCount();
    std::uint32_t *bits = Bmp.Words();
    // Pairs (i, n - 1 - i) for i < n / 2; a middle pixel of an odd count stays.
    ParallelFor(static_cast<int>(n / 2), ParallelMinPixels / 2, [&](int first, int last) {
        SwapReversedAny(bits + first, bits + n - 1 - first, last - first);
    });
}

} // namespace sporalyx
