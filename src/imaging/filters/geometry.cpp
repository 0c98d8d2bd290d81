#include "imaging/filters/geometry.h"

#include "imaging/filters/filter_support.h"
#include "imaging/vazud_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace sporalyx
{

using namespace filters_detail;

namespace
{

constexpr long double Pi = 3.141592653589793238462643383279502884L;

// Memory index of picture pixel (x, y).
std::ptrdiff_t MemIndex(const TVazudBitmap &Bmp, int X, int Y)
{
    return (Bmp.GetLine(Y) - Bmp.Bits()) + X;
}

// Source memory index per destination memory index (-1: outside) of one radial correction.
struct TRadialTable {
    int Width = 0;
    int Height = 0;
    bool BottomUp = false;
    long double Amount = 0;
    std::vector<std::int32_t> Source;
};

std::shared_ptr<const TRadialTable> RadialTable(const TVazudBitmap &Bmp, long double Amount)
{
    static std::mutex mutex;
    static std::shared_ptr<const TRadialTable> cached;
    std::lock_guard lock(mutex);
    if (cached && cached->Width == Bmp.Width() && cached->Height == Bmp.Height()
        && cached->BottomUp == Bmp.BottomUp() && cached->Amount == Amount)
        return cached;
    auto table = std::make_shared<TRadialTable>();
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    table->Width = w;
    table->Height = h;
    table->BottomUp = Bmp.BottomUp();
    table->Amount = Amount;
    table->Source.assign(static_cast<std::size_t>(Bmp.PixelCount()), -1);
    const long double d = std::sqrt(static_cast<long double>(w) * w + static_cast<long double>(h) * h);
    const long double half = d / 2;
    ParallelFor(h, ParallelMinPixels / w / 8, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::ptrdiff_t rowBase = MemIndex(Bmp, 0, y);
            const long double dy = y - h / 2;
            for (int x = 0; x < w; ++x) {
                const long double dx = x - w / 2;
                const long double r = std::sqrt(dx * dx + dy * dy);
                const long double b = Amount * (1 - r / half);
                const long double sx = x + std::nearbyint(b * dx);
                const long double sy = y + std::nearbyint(b * dy);
                if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                    table->Source[static_cast<std::size_t>(rowBase + x)] =
                        static_cast<std::int32_t>(MemIndex(Bmp, static_cast<int>(sx), static_cast<int>(sy)));
            }
        }
    });
    cached = table;
    return cached;
}

[[gnu::always_inline]] inline void GatherLoop(
    const std::uint32_t *Src, const std::int32_t *Index, std::uint32_t *Dst, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::int32_t k = Index[i];
        Dst[i] = k >= 0 ? Src[k] : 0u;
    }
}

#if SPX_X86_DISPATCH
SPX_TARGET_AVX512 void GatherAvx512(
    const std::uint32_t *Src, const std::int32_t *Index, std::uint32_t *Dst, std::size_t N)
{
    GatherLoop(Src, Index, Dst, N);
}
#endif

void Gather(const std::uint32_t *Src, const std::int32_t *Index, std::uint32_t *Dst, std::size_t N)
{
    constexpr std::size_t block = 4096;
    ParallelFor(
        static_cast<int>((N + block - 1) / block), ParallelMinPixels / block, [&](int first, int last) {
            const std::size_t begin = static_cast<std::size_t>(first) * block;
            const std::size_t end = std::min(N, static_cast<std::size_t>(last) * block);
#if SPX_X86_DISPATCH
            if (HasAvx512())
                return GatherAvx512(Src, Index + begin, Dst + begin, end - begin);
#endif
            GatherLoop(Src, Index + begin, Dst + begin, end - begin);
        });
}

} // namespace

void Rotate(TVazudBitmap &Bmp, int OX, int OY, long double Angle)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    const std::vector<std::uint32_t> source(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    const long double a = -Angle * Pi / 180;
    const long double cosA = std::cos(a);
    const long double sinA = std::sin(a);
    ParallelFor(h, ParallelMinPixels / w / 8, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            TRGB4 *out = Bmp.GetLine(y);
            const long double dy = y - OY;
            for (int x = 0; x < w; ++x) {
                const long double dx = x - OX;
                const long double sx = std::nearbyint(OX + cosA * dx - sinA * dy);
                const long double sy = std::nearbyint(OY + sinA * dx + cosA * dy);
                std::uint32_t v = 0;
                if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                    v = source[static_cast<std::size_t>(
                        MemIndex(Bmp, static_cast<int>(sx), static_cast<int>(sy)))];
                out[x].SetColor(v);
            }
        }
    });
}

void RadialCorrect(TVazudBitmap &Bmp, long double Amount)
{
    const std::vector<std::uint32_t> source(Bmp.Words(), Bmp.Words() + Bmp.PixelCount());
    const auto table = RadialTable(Bmp, Amount);
    Gather(source.data(), table->Source.data(), Bmp.Words(), source.size());
}

void RadialCorrectFrom(const TVazudBitmap &Src, TVazudBitmap &Dst, long double Amount)
{
    if (&Src == &Dst)
        return RadialCorrect(Dst, Amount);
    if (Src.Width() != Dst.Width() || Src.Height() != Dst.Height() || Src.BottomUp() != Dst.BottomUp())
        return;
    const auto table = RadialTable(Dst, Amount);
    Gather(Src.Words(), table->Source.data(), Dst.Words(), static_cast<std::size_t>(Dst.PixelCount()));
}

void RadialCorrect2(TVazudBitmap &Bmp, float K)
{
    const int w = Bmp.Width();
    const int h = Bmp.Height();
    // Work picture two pixels wider and higher; the extra columns and rows repeat the last ones.
    const int ww = w + 2;
    std::vector<std::uint32_t> work(static_cast<std::size_t>(ww) * (h + 2));
    for (int y = 0; y < h + 2; ++y) {
        const TRGB4 *row = Bmp.GetLine(std::min(y, h - 1));
        for (int x = 0; x < ww; ++x)
            work[static_cast<std::size_t>(y) * ww + x] = row[std::min(x, w - 1)].Color();
    }
    const float a = w / 2.0f;
    const float c = h / 2.0f;
    const float l = K / (a * a);
    auto cubic = [](float q0, float q1, float q2, float q3, float t) {
        return q1 + t * ((q2 - q1) - (q0 - q1) / 3 - (q3 - q1) / 6) + t * t * ((q0 - q1) + (q2 - q1)) / 2
            + t * t * t * ((q3 - q0) / 6 - (q2 - q1) / 2);
    };
    for (int y = 0; y < h; ++y) {
        TRGB4 *out = Bmp.GetLine(y);
        for (int x = 0; x < w; ++x) {
            const float bx = x - a;
            const float by = y - c;
            const float s = (1 - K) + l * (bx * bx + by * by);
            const float px = a + bx * s;
            const float py = c + by * s;
            std::uint32_t v = 0x00FFFFFFu;
            if (px > 0 && px < w && py > 0 && py < h) {
                const int d = static_cast<int>(px);
                const int e = static_cast<int>(py);
                if (d > 0 && e > 0) {
                    const float fx = px - d;
                    const float fy = py - e;
                    v = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        float rows[4];
                        for (int m = 0; m < 4; ++m) {
                            const std::uint32_t *r =
                                work.data() + static_cast<std::size_t>(e - 1 + m) * ww + d - 1;
                            float q[4];
                            for (int n = 0; n < 4; ++n)
                                q[n] = static_cast<float>((r[n] >> (8 * ch)) & 0xFF);
                            rows[m] = cubic(q[0], q[1], q[2], q[3], fx);
                        }
                        v |= static_cast<std::uint32_t>(
                                 RoundClampByte(cubic(rows[0], rows[1], rows[2], rows[3], fy)))
                            << (8 * ch);
                    }
                }
            }
            out[x].SetColor(v);
        }
    }
}

} // namespace sporalyx
