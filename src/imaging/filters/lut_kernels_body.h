// The body of the channel table kernels, included once per instruction set by lane_kernels.cpp inside
// a namespace of its own (and once without a target), after that target's table primitives: LutWords
// (the words one lookup step takes; 0 where the target has no vector lookup), TLutTables (the tables
// held for the vector lookups), LoadLutTables(const TChannelLuts &, TLutTables &) and
// LookupWords(const TLutTables &, const std::uint32_t *Src, std::uint32_t *Dst, bool KeepDst), which
// writes LutWords words as ApplyChannelLuts does. No include guard on purpose.

void ApplyLutsLoop(
    const TChannelLuts &L, const std::uint32_t *Src, std::uint32_t *Dst, std::size_t N, bool KeepDst)
{
    std::size_t i = 0;
    if constexpr (LutWords > 0) {
        TLutTables tables;
        LoadLutTables(L, tables);
        for (; i + LutWords <= N; i += LutWords)
            LookupWords(tables, Src + i, Dst + i, KeepDst);
    }
    for (; i < N; ++i) {
        const std::uint32_t p = Src[i];
        const std::uint32_t reserved = (KeepDst ? Dst[i] : p) & 0xFF000000u;
        Dst[i] = reserved | (std::uint32_t(L.Red[(p >> 16) & 0xFF]) << 16)
            | (std::uint32_t(L.Green[(p >> 8) & 0xFF]) << 8) | L.Blue[p & 0xFF];
    }
}

// The entries of TFilterKernels that this body fills.
constexpr void SetLutKernels(TFilterKernels &K)
{
    K.ApplyLuts = ApplyLutsLoop;
}
