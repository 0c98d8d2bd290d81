// The resampler's vector body at 16 lanes (the width of its AVX-512 copy), built here on plain GCC vector
// arithmetic so that it runs on any x86-64 or arm64 processor: the folding of four groups a column, the
// 16-column steps and the 64-byte vertical steps must give exactly the plain loops' pictures. The
// per-target primitives of the real copies are held to the plain loops by the resample tests at each
// level the machine has.
#include "imaging/resample_core.h"
#include "imaging/resample_passes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// 64-byte vectors pass between the functions here without AVX-512 registers, which GCC notes as an ABI
// change; they never cross into code built otherwise.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace sporalyx::resample_detail::wide16
{

typedef std::uint32_t V __attribute__((vector_size(64)));
typedef std::int32_t VI __attribute__((vector_size(64)));
typedef float VF __attribute__((vector_size(64)));
typedef std::int16_t VField __attribute__((vector_size(64)));
constexpr int Count = 16;

V MaddFields(V A, V B)
{
    const VField a = VField(A), b = VField(B);
    V r {};
    for (int i = 0; i < Count; ++i)
        r[i] = std::uint32_t(std::int32_t(a[2 * i]) * b[2 * i])
            + std::uint32_t(std::int32_t(a[2 * i + 1]) * b[2 * i + 1]);
    return r;
}

V MulWeight(V Bytes, std::int32_t Weight)
{
    return V(VI(Bytes) * std::int32_t(std::int16_t(Weight)));
}

template <int H> V WidenHalf(V Bytes)
{
    std::uint8_t b[64];
    std::memcpy(b, &Bytes, sizeof b);
    VField r {};
    for (int i = 0; i < 2 * Count; ++i)
        r[i] = b[H * 32 + i];
    return V(r);
}

void WidenQuarters(const std::uint8_t *P, V (&Out)[4])
{
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < Count; ++i)
            Out[j][i] = P[Count * j + i];
}

V PackBytes(VI A, VI B, VI C, VI D)
{
    const VI *parts[4] = { &A, &B, &C, &D };
    std::uint8_t b[64];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < Count; ++i)
            b[Count * j + i] = std::uint8_t((*parts[j])[i]);
    V r;
    std::memcpy(&r, b, sizeof r);
    return r;
}

#include "imaging/resample_kernels_body.h"

} // namespace sporalyx::resample_detail::wide16

namespace
{

using namespace sporalyx;
using namespace sporalyx::resample_detail;

// The two passes of Kernels over Src into Dst, as the resampler's driver runs them.
void Stretch(const TResampleKernels &Kernels,
    TFilterFunction Filter,
    double Radius,
    const TBgrView &Src,
    const TBgrView &Dst)
{
    const TContributorList horizontal = BuildContributors(Filter, Radius, Src.Width, Dst.Width);
    const TContributorList vertical = BuildContributors(Filter, Radius, Src.Height, Dst.Height);
    TWork work;
    work.Stride = (std::size_t(Dst.Width) * 3 + WorkPadding + 63) / 64 * 64;
    std::vector<std::uint8_t> memory(work.Stride * std::size_t(Src.Height), 0);
    work.Bytes = memory.data();
    const TVectorColumns columns = BuildVectorColumns(horizontal, Dst.Width);
    Kernels.Horizontal(horizontal, &columns, Src, work, Dst.Width, 0, Src.Height);
    Kernels.Vertical(vertical, work, Dst.Width, Dst, 0, Dst.Height);
}

TEST(ResampleWideBody, SixteenLanesGiveThePlainLoopsPictures)
{
    struct TSize {
        int SW, SH, DW, DH;
    };
    // Widths around the 16-column steps and the 64-byte vertical steps, reductions and enlargements.
    const TSize sizes[] = { { 1, 1, 171, 1 },
        { 5, 5, 172, 2 },
        { 37, 23, 13, 41 },
        { 200, 3, 511, 2 },
        { 640, 10, 320, 5 },
        { 1031, 4, 517, 3 },
        { 64, 64, 64, 63 },
        { 9, 300, 3, 100 },
        { 3, 2, 1, 1 },
        { 100, 7, 21, 6 } };
    struct TFilter {
        const char *Name;
        TFilterFunction F;
        double Radius;
    };
    const TFilter filters[] = {
        { "lanczos3", FilterFunction(sfLanczos3), 3.0 },
        { "box", FilterFunction(sfBox), 0.5 },
        { "mitchell", FilterFunction(sfMitchell), 2.0 },
        // Sums of weights below 0: the sign moves to the total.
        { "negative triangle",
            [](double x) {
                return x > -1.0 && x < 1.0 ? std::fabs(x) - 1.0 : 0.0;
            },
            1.0 },
        // Sums of 0: a shift instead of a division.
        { "odd ramp",
            [](double x) {
                return x;
            },
            1.0 },
        // Contributors spread over more than 16 source pixels: the listed sums.
        { "wide lanczos", FilterFunction(sfLanczos3), 7.5 },
        // Weight sums too large for the division-free finish: the plain finish of single columns and rows.
        { "huge weights",
            [](double x) {
                return x > -1.0 && x < 1.0 ? 400.0 * (1.0 - std::fabs(x)) : 0.0;
            },
            1.0 },
    };
    std::uint32_t state = 0x2468ACEu;
    for (const TSize &z : sizes)
        for (int bytes = 3; bytes <= 4; ++bytes)
            for (const TFilter &f : filters) {
                SCOPED_TRACE(testing::Message() << f.Name << ", " << bytes << " bytes, " << z.SW << "x"
                                                << z.SH << " -> " << z.DW << "x" << z.DH);
                std::vector<std::uint8_t> src(std::size_t(z.SW * z.SH * bytes));
                for (auto &b : src) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    b = std::uint8_t(state >> 24);
                }
                const TBgrView from { src.data(), z.SW, z.SH, z.SW * bytes, bytes };
                std::vector<std::uint8_t> plain(std::size_t(z.DW * z.DH * bytes), 0xA5), wide(plain);
                Stretch(PlainResampleKernels(),
                    f.F,
                    f.Radius,
                    from,
                    { plain.data(), z.DW, z.DH, z.DW * bytes, bytes });
                Stretch(
                    wide16::Kernels, f.F, f.Radius, from, { wide.data(), z.DW, z.DH, z.DW * bytes, bytes });
                for (std::size_t i = 0; i < plain.size(); ++i)
                    ASSERT_EQ(int(wide[i]), int(plain[i])) << "byte " << i;
            }
}

} // namespace
