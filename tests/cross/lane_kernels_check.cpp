// Runs the row kernels of every lane-kernel family (despeckle, edge contrast, ring convolution) over a
// fixed set of generated rows and either writes what they produce to a file or compares against such a
// file; the per-channel byte tables are also checked against lookups made here, and the resampler's
// vector passes against its plain loops, on either target (filter weights come from the target's own
// maths library, so resampled pictures are compared on one target only). Built for
// x86-64 (run at the SSE4 level) and for arm64 (run under an emulator), the two 128-bit forms of one kernel
// source must write the same words to the same columns (and the despeckle the same next column); the x86
// forms are themselves held to the plain loops by the imaging tests.
//
// Usage: lane_kernels_check write FILE | check FILE

#include "imaging/filters/channel_luts.h"
#include "imaging/filters/lane_kernels.h"
#include "imaging/resample_core.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace sporalyx::filters_detail;

namespace
{

constexpr std::uint32_t Unwritten = 0xDEADBEEFu;

// A small generator with the same sequence on every target.
struct TXorShift {
    std::uint32_t State;
    std::uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
};

// Rows of pixel words in one of three kinds: any word; few colours (many ties between neighbours);
// channels only 0 or 255 (the limits of every sum).
std::vector<std::uint32_t> MakeRow(TXorShift &Rng, int W, int Kind)
{
    static const std::uint32_t palette[3] = { 0x00102030u, 0x00102031u, 0x00FF0000u };
    std::vector<std::uint32_t> row(static_cast<std::size_t>(W));
    for (auto &p : row) {
        const std::uint32_t r = Rng.Next();
        if (Kind == 0)
            p = r;
        else if (Kind == 1)
            p = palette[r % 3] | (r & 0xFF000000u);
        else
            p = ((r & 1) ? 0xFFu : 0) | ((r & 2) ? 0xFF00u : 0) | ((r & 4) ? 0xFF0000u : 0)
                | (r & 0xFF000000u);
    }
    return row;
}

// Collects the results in order; in check mode compares each with the recorded one.
class TRecord
{
public:
    TRecord(bool Check, std::vector<std::uint32_t> Expected)
        : FCheck(Check)
        , FExpected(std::move(Expected))
    {
    }

    void Add(const std::string &Case, const std::vector<std::uint32_t> &Words)
    {
        for (std::size_t i = 0; i < Words.size(); ++i) {
            if (FCheck && !FFailed) {
                if (FAt >= FExpected.size()) {
                    std::fprintf(stderr, "%s: the recorded results end early\n", Case.c_str());
                    FFailed = true;
                } else if (FExpected[FAt] != Words[i]) {
                    std::fprintf(stderr,
                        "%s: word %zu is %08X, the other form gave %08X\n",
                        Case.c_str(),
                        i,
                        static_cast<unsigned>(Words[i]),
                        static_cast<unsigned>(FExpected[FAt]));
                    FFailed = true;
                }
            }
            FResults.push_back(Words[i]);
            ++FAt;
        }
        ++FCases;
    }

    bool Failed() const { return FFailed || (FCheck && FAt != FExpected.size()); }
    const std::vector<std::uint32_t> &Results() const { return FResults; }
    int Cases() const { return FCases; }

private:
    bool FCheck;
    std::vector<std::uint32_t> FExpected;
    std::vector<std::uint32_t> FResults;
    std::size_t FAt = 0;
    bool FFailed = false;
    int FCases = 0;
};

void RunAll(TRecord &Record, TDespeckleRow Despeckle, TContrastRow Contrast, TRingRow Ring)
{
    // Widths around the lane count, the kernels' block of 512 columns and its multiples.
    const int widths[] = { 3,
        4,
        5,
        6,
        7,
        8,
        9,
        11,
        13,
        16,
        17,
        31,
        33,
        64,
        65,
        100,
        511,
        512,
        513,
        514,
        515,
        516,
        517,
        1025,
        1031,
        2592 };
    struct TRingCase {
        int R, A, B, C, Shift;
    };
    // Kernels of the kinds the convolution picks: sharpening, smoothing, a box, signed rings.
    const TRingCase rings[] = { { 1, 9, -1, 0, 0 },
        { 1, 4, 1, 0, 2 },
        { 1, 12, -1, 0, 2 },
        { 2, 49, -2, -1, 3 },
        { 2, 1, 1, 1, 4 },
        { 2, 3, 2, 1, 5 },
        { 2, -7, 3, 1, 1 } };
    TXorShift rng { 0x2545F491u };
    for (int w : widths) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::uint32_t> rows[5];
            for (auto &r : rows)
                r = MakeRow(rng, w, kind);
            const std::string tag = "width " + std::to_string(w) + " kind " + std::to_string(kind);

            std::vector<std::uint32_t> out(static_cast<std::size_t>(w), Unwritten);
            const int next = Despeckle(rows[0].data(), rows[1].data(), rows[2].data(), out.data(), w);
            out.push_back(static_cast<std::uint32_t>(next));
            Record.Add("despeckle " + tag, out);

            for (int k = 0; k < 3 && w >= 3; ++k) {
                std::vector<std::uint32_t> sums(static_cast<std::size_t>(w), Unwritten);
                Contrast(rows[1].data(), rows[2].data(), rows[3].data(), w, sums.data(), k, rows[4].data());
                Record.Add("contrast " + std::to_string(k) + " " + tag, sums);
            }

            for (const TRingCase &c : rings) {
                if (w < 2 * c.R + 1)
                    continue;
                const std::uint32_t *src[5] = {
                    rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()
                };
                const std::uint32_t *const *from = c.R == 2 ? src : src + 1;
                std::vector<std::uint32_t> ringOut(static_cast<std::size_t>(w), Unwritten);
                Ring(from, nullptr, w, ringOut.data(), c.R, w - c.R, c.R, c.A, c.B, c.C, c.Shift);
                Record.Add("ring " + std::to_string(c.R) + "/" + std::to_string(c.A) + "/"
                        + std::to_string(c.B) + "/" + std::to_string(c.C) + ">>" + std::to_string(c.Shift)
                        + " " + tag,
                    ringOut);
            }
        }
    }
}

// The byte tables applied to runs of words of many lengths, in place and into a second buffer, keeping
// the source's or the destination's reserved byte; each result checked against plain lookups.
bool TablesMatch(TRecord &Record)
{
    TXorShift rng { 0x9E3779B9u };
    sporalyx::TChannelLuts luts;
    for (int v = 0; v < 256; ++v) {
        luts.Blue[v] = static_cast<std::uint8_t>(rng.Next());
        luts.Green[v] = static_cast<std::uint8_t>(255 - v);
        luts.Red[v] = static_cast<std::uint8_t>(rng.Next() >> 8);
    }
    const std::size_t counts[] = { 0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 4095, 4096, 4097, 70001 };
    for (std::size_t n : counts) {
        for (int mode = 0; mode < 3; ++mode) {
            const bool inPlace = mode == 0, keepDst = mode == 2;
            std::vector<std::uint32_t> src(n), dst(n);
            for (std::size_t i = 0; i < n; ++i) {
                src[i] = rng.Next();
                dst[i] = rng.Next();
            }
            std::vector<std::uint32_t> expected(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t p = src[i];
                expected[i] = ((keepDst ? dst[i] : p) & 0xFF000000u)
                    | (std::uint32_t(luts.Red[(p >> 16) & 0xFF]) << 16)
                    | (std::uint32_t(luts.Green[(p >> 8) & 0xFF]) << 8) | luts.Blue[p & 0xFF];
            }
            std::vector<std::uint32_t> &out = inPlace ? src : dst;
            sporalyx::ApplyChannelLuts(luts, src.data(), out.data(), n, keepDst);
            for (std::size_t i = 0; i < n; ++i)
                if (out[i] != expected[i]) {
                    std::fprintf(stderr,
                        "tables, %zu words, mode %d: word %zu is %08X, the lookups give %08X\n",
                        n,
                        mode,
                        i,
                        static_cast<unsigned>(out[i]),
                        static_cast<unsigned>(expected[i]));
                    return false;
                }
            Record.Add("tables " + std::to_string(n) + " mode " + std::to_string(mode), out);
        }
    }
    return true;
}

double NegativeTriangle(double X)
{
    return X > -1 && X < 1 ? -(1 - (X < 0 ? -X : X)) : 0;
}

// Odd about 0: the weights of a column add up to 0 or nearly so.
double OddRamp(double X)
{
    return X > -1 && X < 1 ? X : 0;
}

// Every filter and some made-up ones (negative and vanishing weight sums), 24- and 32-bit pictures, sizes
// around the horizontal pass's groups of four and the vertical pass's 16-byte steps: the vector passes
// must give the plain loops' bytes.
bool ResamplerMatches()
{
    struct TSize {
        int SW, SH, DW, DH;
    };
    const TSize sizes[] = { { 1, 1, 171, 1 },
        { 5, 5, 172, 2 },
        { 37, 23, 13, 41 },
        { 200, 3, 511, 2 },
        { 640, 10, 320, 5 },
        { 1031, 4, 517, 3 },
        { 64, 64, 64, 63 },
        { 9, 300, 3, 100 },
        { 3, 2, 1, 1 } };
    struct TFilter {
        sporalyx::TFilterFunction F;
        double Radius;
    };
    std::vector<TFilter> filters;
    for (int f = sporalyx::sfBox; f <= sporalyx::sfMitchell; ++f) {
        const auto kind = static_cast<sporalyx::TResamplingFilter>(f);
        filters.push_back({ sporalyx::FilterFunction(kind), sporalyx::DefaultFilterRadius(kind) });
    }
    filters.push_back({ NegativeTriangle, 1.0 });
    filters.push_back({ OddRamp, 1.0 });
    filters.push_back({ sporalyx::FilterFunction(sporalyx::sfLanczos3), 7.5 });
    TXorShift rng { 0x1234567u };
    int cases = 0;
    for (const TSize &z : sizes)
        for (int bytes = 3; bytes <= 4; ++bytes)
            for (std::size_t f = 0; f < filters.size(); ++f) {
                std::vector<std::uint8_t> src(static_cast<std::size_t>(z.SW * z.SH * bytes));
                for (auto &b : src)
                    b = static_cast<std::uint8_t>(rng.Next() >> 24);
                const sporalyx::TBgrView from { src.data(), z.SW, z.SH, z.SW * bytes, bytes };
                std::vector<std::uint8_t> plain(static_cast<std::size_t>(z.DW * z.DH * bytes), 0xA5);
                std::vector<std::uint8_t> vector(plain);
                sporalyx::SetResampleVectorCode(false);
                sporalyx::StretchFiltered(filters[f].F,
                    from,
                    sporalyx::TBgrView { plain.data(), z.DW, z.DH, z.DW * bytes, bytes },
                    filters[f].Radius);
                sporalyx::SetResampleVectorCode(true);
                sporalyx::StretchFiltered(filters[f].F,
                    from,
                    sporalyx::TBgrView { vector.data(), z.DW, z.DH, z.DW * bytes, bytes },
                    filters[f].Radius);
                for (std::size_t i = 0; i < plain.size(); ++i)
                    if (plain[i] != vector[i]) {
                        std::fprintf(stderr,
                            "resample %dx%d to %dx%d, %d bytes, filter %zu: byte %zu is %u, the plain loops "
                            "give "
                            "%u\n",
                            z.SW,
                            z.SH,
                            z.DW,
                            z.DH,
                            bytes,
                            f,
                            i,
                            unsigned(vector[i]),
                            unsigned(plain[i]));
                        return false;
                    }
                ++cases;
            }
    std::printf("%d resampled pictures, the same with the vector passes and the plain loops\n", cases);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "check") != 0)) {
        std::fprintf(stderr, "usage: %s write|check FILE\n", argv[0]);
        return 2;
    }
    const TDespeckleRow despeckle = FilterKernels().DespeckleRow;
    const TContrastRow contrast = FilterKernels().ContrastRow;
    const TRingRow ring = FilterKernels().RingRow;
    if (!despeckle || !contrast || !ring) {
        std::fprintf(stderr, "no vector row kernels at this processor level\n");
        return 2;
    }
    const bool check = std::strcmp(argv[1], "check") == 0;
    std::vector<std::uint32_t> expected;
    if (check) {
        std::FILE *f = std::fopen(argv[2], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        std::uint32_t word;
        while (std::fread(&word, sizeof word, 1, f) == 1)
            expected.push_back(word);
        std::fclose(f);
    }
    TRecord record(check, std::move(expected));
    RunAll(record, despeckle, contrast, ring);
    if (!TablesMatch(record) || !ResamplerMatches())
        return 1;
    if (check) {
        if (record.Failed())
            return 1;
        std::printf(
            "%d kernel rows, %zu words, the same in both forms\n", record.Cases(), record.Results().size());
        return 0;
    }
    std::FILE *f = std::fopen(argv[2], "wb");
    if (!f
        || std::fwrite(record.Results().data(), sizeof(std::uint32_t), record.Results().size(), f)
            != record.Results().size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        if (f)
            std::fclose(f);
        return 2;
    }
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 2;
    }
    std::printf("%d kernel rows, %zu words written\n", record.Cases(), record.Results().size());
    return 0;
}
