#include "imaging/filters/local_contrast.h"

#include "imaging/filters/filter_support.h"

#include <algorithm>
#include <cmath>

namespace sporalyx::filters_detail
{

namespace
{

[[gnu::always_inline]] inline std::int32_t Sq(std::int32_t c, std::uint32_t n, int shift)
{
    const std::int32_t d = c - static_cast<std::int32_t>((n >> shift) & 0xFF);
    return d * d;
}

[[gnu::always_inline]] inline void Row(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int W, std::int32_t *Out)
{
    for (int x = 1; x < W - 1; ++x) {
        const std::uint32_t c = B[x];
        const std::int32_t cb = c & 0xFF, cg = (c >> 8) & 0xFF, cr = (c >> 16) & 0xFF;
        const std::uint32_t n[8] = { A[x - 1], A[x], A[x + 1], B[x - 1], B[x + 1], C[x - 1], C[x], C[x + 1] };
        std::int32_t s = 0;
        for (int k = 0; k < 8; ++k)
            s += Sq(cb, n[k], 0) + Sq(cg, n[k], 8) + Sq(cr, n[k], 16);
        Out[x] = s;
    }
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void RowAvx512(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int W, std::int32_t *Out)
{
    Row(A, B, C, W, Out);
}
#endif

// Round(sqrt(n)) for integer n: the single-precision root is close enough, since sqrt(n) never lies
// within 1e-4 of a half for n below 65281, and every n from there on gives 255 anyway.
[[gnu::always_inline]] inline std::uint32_t Strength(std::int32_t N)
{
    const float n = static_cast<float>(std::min(N, 65535));
    return static_cast<std::uint32_t>(std::min(std::nearbyint(std::sqrt(n)), 255.0f));
}

[[gnu::always_inline]] inline void StrengthLoop(
    const std::int32_t *S, const std::uint32_t *C, std::uint32_t *Out, int N, bool Mono)
{
    if (Mono) {
        for (int i = 0; i < N; ++i)
            Out[i] = Strength(S[i]) * 0x010101u;
    } else {
        for (int i = 0; i < N; ++i)
            Out[i] = (C[i] & 0x00FFFFFFu) | Strength(S[i]) << 24;
    }
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void StrengthAvx512(
    const std::int32_t *S, const std::uint32_t *C, std::uint32_t *Out, int N, bool Mono)
{
    StrengthLoop(S, C, Out, N, Mono);
}
#endif

} // namespace

void EdgeStrengthRow(
    const std::int32_t *Sums, const std::uint32_t *Centre, std::uint32_t *Out, int Count, bool Mono)
{
#if SPX_X86_DISPATCH
    if (HasAvx512())
        return StrengthAvx512(Sums, Centre, Out, Count, Mono);
#endif
    StrengthLoop(Sums, Centre, Out, Count, Mono);
}

void LocalContrastRow(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int Width, std::int32_t *Out)
{
#if SPX_X86_DISPATCH
    if (HasAvx512())
        return RowAvx512(A, B, C, Width, Out);
#endif
    Row(A, B, C, Width, Out);
}

} // namespace sporalyx::filters_detail
