// The body of the radial correction's rows (see RadialRowLoop) on whole vectors, included by
// lane_kernels.cpp once per instruction set that has a gather and a vector table lookup, inside that
// set's namespace, after its primitives: the vector types V and VI (unsigned and signed 32-bit lanes);
// Gather(Src, VI Index) (Src[Index] per lane, 0 where Index is negative); and the table primitives of
// lut_kernels_body.h, LutWords, TLutTables and LoadLutTables, with LookupLanes(const TLutTables &,
// V (&)[LutWords / lanes]), the channel tables on those vectors of words in place, reserved bytes kept,
// and LutTablesInRegisters, whether the tables stay in registers through a row.
// Every kernel writes exactly the plain loop's words. No include guard on purpose.

constexpr int RowLanes = static_cast<int>(sizeof(V) / sizeof(std::uint32_t));
// The vectors of one step: those of one table lookup, which also makes the step of the plain copies.
constexpr int RowGroup = static_cast<int>(LutWords) / RowLanes;
static_assert(RowGroup >= 1 && RowGroup * RowLanes == static_cast<int>(LutWords));

template <typename T, std::size_t... I>
[[gnu::always_inline]] inline T ReversedLanes(T A, std::index_sequence<I...>)
{
    return __builtin_shufflevector(A, A, (RowLanes - 1 - static_cast<int>(I))...);
}

// Stores taking the vector by value, so that it stays in its register (a copy from the address of an
// array element keeps the whole array on the stack).
[[gnu::always_inline]] inline void StoreRowWords(std::uint32_t *P, V W)
{
    std::memcpy(P, &W, sizeof W);
}

// Words (or indices) J .. J + RowLanes - 1 of a row in lane order, reversed when Reverse: the words
// RadialRowLoop reads for those columns.
template <bool Reverse, bool Table>
[[gnu::always_inline]] inline V RowWords(
    const std::uint32_t *Src, const std::int32_t *Index, std::ptrdiff_t Base, int J)
{
    constexpr auto lanes = std::make_index_sequence<RowLanes>();
    if constexpr (Table) {
        VI k;
        std::memcpy(&k, Index + J, sizeof k);
        if constexpr (Reverse)
            k = ReversedLanes(k, lanes);
        return Gather(Src, k);
    } else {
        V v;
        std::memcpy(&v, Src + Base + J, sizeof v);
        if constexpr (Reverse)
            v = ReversedLanes(v, lanes);
        return v;
    }
}

template <bool Reverse, bool Table, bool Lut>
void RadialRowKernel(const std::uint32_t *Src,
    const std::int32_t *Index,
    std::ptrdiff_t Base,
    std::uint32_t *Dst,
    int Width,
    const TChannelLuts *L,
    const std::int32_t *Ahead)
{
    constexpr int step = RowLanes * RowGroup;
    TLutTables own;
    const TLutTables *tables = &own;
    if constexpr (Lut) {
        LoadLutTables(*L, own);
        // Where the tables do not fit the registers beside the lookups' own, the lookups read them
        // through a pointer the compiler cannot follow: knowing that nothing in the loop writes them,
        // it would move their loads out of the loop into registers and spill them to other stack slots.
        if constexpr (!LutTablesInRegisters)
            __asm__("" : "+r"(tables));
    }
    int x = 0;
    for (; x + step <= Width; x += step) {
        if (Table && Ahead) {
            // The sources of one row lie on a curve across many rows, which defeats the hardware
            // prefetchers: every new line would wait for memory. Asking for the lines of a row a few
            // rows ahead (the first and the last source of every 16) turns those waits into parallel
            // loads.
            const int j = Reverse ? Width - step - x : x;
            if (const std::int32_t a = Ahead[j]; a >= 0)
                __builtin_prefetch(Src + a);
            for (int k = 15; k < step; k += 16)
                if (const std::int32_t a = Ahead[j + k]; a >= 0)
                    __builtin_prefetch(Src + a);
        }
        V v[RowGroup];
        for (int g = 0; g < RowGroup; ++g)
            v[g] = RowWords<Reverse, Table>(
                Src, Index, Base, Reverse ? Width - RowLanes - (x + RowLanes * g) : x + RowLanes * g);
        if constexpr (Lut)
            LookupLanes(*tables, v);
        for (int g = 0; g < RowGroup; ++g)
            StoreRowWords(Dst + x + RowLanes * g, v[g]);
    }
    if constexpr (!Lut) {
        for (; x + RowLanes <= Width; x += RowLanes) {
            StoreRowWords(
                Dst + x, RowWords<Reverse, Table>(Src, Index, Base, Reverse ? Width - RowLanes - x : x));
        }
    }
    RadialRowLoop<Reverse, Table, Lut>(Src, Index, Base, Dst, x, Width, L);
}

// The entries of TFilterKernels that this body fills.
constexpr void SetRadialRowKernels(TFilterKernels &K)
{
    K.RadialRow[0][0][0] = RadialRowKernel<false, false, false>;
    K.RadialRow[0][0][1] = RadialRowKernel<false, false, true>;
    K.RadialRow[0][1][0] = RadialRowKernel<false, true, false>;
    K.RadialRow[0][1][1] = RadialRowKernel<false, true, true>;
    K.RadialRow[1][0][0] = RadialRowKernel<true, false, false>;
    K.RadialRow[1][0][1] = RadialRowKernel<true, false, true>;
    K.RadialRow[1][1][0] = RadialRowKernel<true, true, false>;
    K.RadialRow[1][1][1] = RadialRowKernel<true, true, true>;
}
