// The body of the resampler's vector passes, included once per instruction set by resample_kernels.cpp
// inside a namespace of its own (within resample_detail), after the vector types V (unsigned 32-bit
// lanes), VI (signed) and VF (float) of one width and these primitives:
// - MaddFields(V, V): each word's two 16-bit fields multiplied as signed numbers and the two products
//   added, in 32 bits;
// - MulWeight(V, W): each lane (a byte value) times the signed weight kept in the low 16 bits of W;
// - WidenHalf<H>(V): the bytes of half H (0 low, 1 high) of a vector, in order, as 16-bit fields;
// - WidenQuarters(P, Out): 4 Lanes bytes from P, one a lane, in order over the four vectors Out;
// - PackBytes(VI, VI, VI, VI): the lanes of the four vectors (each 0..255) as bytes, in order.
// Every sum is taken modulo 2^32 as the plain loops add; the finish is exact, so the results are the
// plain loops' own at every width. No include guard on purpose.

constexpr int Lanes = static_cast<int>(sizeof(V) / sizeof(std::uint32_t));
static_assert(Lanes >= 4 && Lanes <= VectorColumnStep && VectorColumnStep % Lanes == 0);

typedef std::uint8_t VB __attribute__((vector_size(sizeof(V))));

template <typename T> [[gnu::always_inline]] inline T Load(const void *P)
{
    T v;
    std::memcpy(&v, P, sizeof v);
    return v;
}

[[gnu::always_inline]] inline V Load(const void *P)
{
    return Load<V>(P);
}

[[gnu::always_inline]] inline void Store(void *P, const V &v)
{
    std::memcpy(P, &v, sizeof v);
}

template <typename T> [[gnu::always_inline]] inline T Min(const T &A, const T &B)
{
    return A < B ? A : B;
}

template <typename T> [[gnu::always_inline]] inline T Max(const T &A, const T &B)
{
    return A < B ? B : A;
}

// Byte B of a shuffled vector comes from byte Index(B); Index maps each 16-byte part onto itself
// where the targets' byte shuffles work in such parts.
template <int (*Index)(int), std::size_t... I>
[[gnu::always_inline]] inline V ShuffleBytes(const V &W, std::index_sequence<I...>)
{
    return V(__builtin_shufflevector(VB(W), VB(W), Index(int(I))...));
}

template <int (*Index)(int), std::size_t... I>
[[gnu::always_inline]] inline V ShuffleWords(const V &A, const V &B, std::index_sequence<I...>)
{
    return __builtin_shufflevector(A, B, Index(int(I))...);
}

// In each 16 bytes (four pixel words), the same channel of two neighbouring pixels side by side: blue,
// green, red and reserved of pixels 0 and 1, then of pixels 2 and 3.
constexpr int PairByte(int B)
{
    constexpr int order[16] = { 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15 };
    return (B & ~15) + order[B & 15];
}

// In each 16 bytes, the blue, green and red bytes of four pixel words packed into the first 12.
constexpr int PackByte(int B)
{
    constexpr int order[16] = { 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15 };
    return (B & ~15) + order[B & 15];
}

// Words of packed 24-bit pixels: each four words of the result take the three words that hold the
// next four pixels (the last repeated), then SpreadByte spreads their 12 bytes to four pixel words.
constexpr int SpreadWord(int L)
{
    return 3 * (L / 4) + (L % 4 < 3 ? L % 4 : 2);
}

constexpr int SpreadByte(int B)
{
    const int b = B & 15;
    return (B & ~15) + 3 * (b / 4) + (b % 4 < 3 ? b % 4 : 2);
}

// Of the groups of four lanes of A then B, the even groups (Odd 0) or the odd ones (Odd 1).
constexpr int EvenGroupLane(int L)
{
    return 4 * (2 * (L / 4)) + L % 4;
}

constexpr int OddGroupLane(int L)
{
    return 4 * (2 * (L / 4) + 1) + L % 4;
}

[[gnu::always_inline]] inline V PairChannels(const V &W)
{
    return ShuffleBytes<PairByte>(W, std::make_index_sequence<sizeof(V)> {});
}

[[gnu::always_inline]] inline V PackPixels(const V &W)
{
    return ShuffleBytes<PackByte>(W, std::make_index_sequence<sizeof(V)> {});
}

// Lanes pixels of a packed 24-bit row as pixel words with the reserved byte 0.
[[gnu::always_inline]] inline V SpreadPixels(const V &Packed)
{
    const V words = ShuffleWords<SpreadWord>(Packed, Packed, std::make_index_sequence<Lanes> {});
    return ShuffleBytes<SpreadByte>(words, std::make_index_sequence<sizeof(V)> {}) & 0x00FFFFFFu;
}

// Adjacent groups of four lanes of A, then of B, added: two vectors of G groups a column become one of
// G / 2 groups a column, for twice the columns.
[[gnu::always_inline]] inline V FoldGroups(const V &A, const V &B)
{
    return ShuffleWords<EvenGroupLane>(A, B, std::make_index_sequence<Lanes> {})
        + ShuffleWords<OddGroupLane>(A, B, std::make_index_sequence<Lanes> {});
}

// ClampByte(T div S) for 0 <= T <= 256 S, as FinishFast takes it: the quotient through the float
// reciprocal, off by at most one, corrected by one integer step (a true comparison is -1).
[[gnu::always_inline]] inline VI Quotient(const VI &T, const VI &S, const VF &Inverse)
{
    const VI q = __builtin_convertvector(__builtin_convertvector(T, VF) * Inverse, VI);
    const VI r = T - q * S;
    return Min(q - (r >= S) + (r < 0), VI {} + 255);
}

// The finish of one destination row of the vertical pass, the same divisor in every lane (a shift
// where it is a power of 2).
struct TLaneDivisor {
    VI S, Limit;
    VF Inverse;
    int Shift;
    bool Negate, Zero, PowerOfTwo;
};

inline TLaneDivisor MakeLaneDivisor(const TFastDivisor &D)
{
    TLaneDivisor v;
    v.S = VI {} + D.S;
    v.Limit = VI {} + D.Limit;
    v.Inverse = VF {} + D.Inverse;
    v.Negate = D.Negate;
    v.Zero = D.Zero;
    v.PowerOfTwo = !D.Zero && (D.S & (D.S - 1)) == 0;
    v.Shift = std::countr_zero(std::uint32_t(D.S));
    return v;
}

[[gnu::always_inline]] inline VI FinishLanes(V T, const TLaneDivisor &D)
{
    if (D.Zero)
        return VI(Min(T >> 8, V {} + 255u));
    if (D.Negate)
        T = V {} - T;
    const VI tc = Min(Max(VI(T), VI {}), D.Limit);
    if (D.PowerOfTwo)
        return Min(VI(V(tc) >> D.Shift), VI {} + 255);
    return Quotient(tc, D.S, D.Inverse);
}

// The divisors of the horizontal pass, one a destination column, repeated for the four bytes of a
// pixel word (plain pointers, so that the stores into the work rows cannot make the compiler reload
// them).
struct TColumnDivisors {
    const std::int32_t *Negate, *Zero, *S, *Limit;
    const float *Inverse;
};

// FinishLanes of the sums T of the lanes at At, each with its own divisor: negated where Negate is all
// ones, T shr 8 where Zero is.
[[gnu::always_inline]] inline VI FinishColumns(const V &T, const TColumnDivisors &D, std::size_t At)
{
    const V negate = Load(D.Negate + At);
    const VI isZero = Load<VI>(D.Zero + At);
    // (t xor m) - m is -t where m is all ones and t where it is 0.
    const V t = (T ^ negate) - negate;
    const VI tc = Min(Max(VI(t), VI {}), Load<VI>(D.Limit + At));
    const VI q = Quotient(tc, Load<VI>(D.S + At), Load<VF>(D.Inverse + At));
    const VI shifted = VI(Min(t >> 8, V {} + 255u));
    return isZero != 0 ? shifted : q;
}

// The sums of one destination column over its 16 neighbouring source pixels: Lanes / 4 groups of
// blue, green, red and reserved, still to be added up. Each step pairs the channels of neighbouring
// pixels and takes two 16-bit multiply-adds; the weights are laid out for that order.
[[gnu::always_inline]] inline V ColumnSums(const THorizontalRow &h, int col)
{
    if (col >= h.Width)
        return V {};
    const int start = h.Starts[col];
    if (start < 0) {
        std::int32_t sums[4];
        ListSumsPlain(h, col, sums);
        // Lane by lane rather than through memory: a vector load of the four words just stored would
        // wait for the stores to retire.
        V v {};
        v[0] = std::uint32_t(sums[0]);
        v[1] = std::uint32_t(sums[1]);
        v[2] = std::uint32_t(sums[2]);
        return v;
    }
    const std::int16_t *w = h.Weights16 + std::size_t(col) * 64;
    V sum {};
    for (int j = 0; j < 16; j += Lanes) {
        const V p = PairChannels(Load(h.RowWords + start + j));
        sum += MaddFields(WidenHalf<0>(p), Load(w + 4 * j))
            + MaddFields(WidenHalf<1>(p), Load(w + 4 * j + 2 * Lanes));
    }
    return sum;
}

// Horizontal pass: Lanes destination columns a step, each the dot product of 16 source pixel words
// with its weights (ColumnSums), their groups folded together until each vector holds whole columns,
// finished without division and packed to 24-bit pixels.
void HorizontalPassVector(const TContributorList &c,
    const TVectorColumns *Columns,
    const TBgrView &Src,
    TWork &work,
    int dw,
    int y0,
    int y1)
{
    const TVectorColumns &v = *Columns;
    // One source row as pixel words, with 16 spare words so that every load of 16 stays inside.
    std::vector<std::uint32_t> row(std::size_t(Src.Width) + 16, 0);
    const TColumnDivisors divisors {
        v.Negate4.data(), v.Zero4.data(), v.S4.data(), v.Limit4.data(), v.Inverse4.data()
    };
    const std::uint8_t *const plainFinish = v.PlainFinish.data();
    const bool anyPlainFinish = v.AnyPlainFinish;
    std::uint32_t *const rowWords = row.data();
    const THorizontalRow h {
        dw, v.Start.data(), c.Start.data(), c.Pixel.data(), c.Weight.data(), v.Weights.data(), rowWords
    };
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *s = Src.Bits + y * Src.Stride;
        RowWords(Src, s, rowWords);
        std::uint8_t *d = work.Row(y);
        for (int i = 0; i < dw; i += Lanes) {
            V t[Lanes];
#pragma GCC unroll 16
            for (int k = 0; k < Lanes; ++k)
                t[k] = ColumnSums(h, i + k);
                // Each vector starts with Lanes / 4 groups of one column; four vectors of whole columns are
                // left, vector m holding columns i + m Lanes / 4 onwards.
#pragma GCC unroll 4
            for (int n = Lanes; n > 4; n /= 2)
#pragma GCC unroll 8
                for (int j = 0; j < n / 2; ++j)
                    t[j] = FoldGroups(t[2 * j], t[2 * j + 1]);
            const std::size_t at = std::size_t(i) * 4;
            const V bytes = PackPixels(PackBytes(FinishColumns(t[0], divisors, at),
                FinishColumns(t[1], divisors, at + Lanes),
                FinishColumns(t[2], divisors, at + 2 * Lanes),
                FinishColumns(t[3], divisors, at + 3 * Lanes)));
            // Sixteen bytes for each four columns, of which the last four (and any columns from dw on)
            // fall where the next columns or the row's padding go.
            for (int m = 0; m < Lanes / 4 && i + 4 * m < dw; ++m)
                std::memcpy(d + 3 * (i + 4 * m), reinterpret_cast<const std::uint8_t *>(&bytes) + 16 * m, 16);
            if (anyPlainFinish)
                PlainFinishColumns(c, plainFinish, s, Src.PixelBytes, d, i, std::min(Lanes, dw - i));
        }
    }
}

// The packed 24-bit row Packed (with 64 bytes of slack) as W pixel words of the row O, reserved 0.
[[gnu::always_inline]] inline void SpreadPackedRow(const std::uint8_t *Packed, std::uint8_t *O, int W)
{
    int p = 0;
    // The load at pixel p ends by 3 W + Lanes, inside the slack.
    for (; p + Lanes <= W; p += Lanes)
        Store(O + 4 * p, SpreadPixels(Load(Packed + 3 * p)));
    SpreadPackedTail(Packed, O, p, W);
}

// Vertical pass: 4 Lanes bytes of a destination row at a time, their sums held in four vectors over
// all contributing work rows, then finished without division.
void VerticalRowsVector(const TContributorList &c, TWork &work, int dw, const TBgrView &Dst, int i0, int i1)
{
    constexpr int Step = 4 * Lanes;
    static_assert(Step <= int(WorkPadding));
    const int n = dw * 3;
    std::vector<const std::uint8_t *> rows;
    std::vector<std::int32_t> weights;
    std::vector<std::uint8_t> packed(Dst.PixelBytes == 4 ? std::size_t(n) + 64 : 0);
    for (int i = i0; i < i1; ++i) {
        TFastDivisor fd;
        if (!VectorRowInputs(c, work, i, rows, weights, fd)) {
            VerticalRowsBody(c, work, dw, Dst, i, i + 1);
            continue;
        }
        const TLaneDivisor div = MakeLaneDivisor(fd);
        const int count = int(rows.size());
        const std::uint8_t *const *const from = rows.data();
        const std::int32_t *const weight = weights.data();
        std::uint8_t *d = Dst.PixelBytes == 3 ? Dst.Bits + i * Dst.Stride : packed.data();
        // Work rows are padded, so the last step's loads stay inside them; only its store is cut.
        for (int x = 0; x < n; x += Step) {
            V a0 {}, a1 {}, a2 {}, a3 {};
            for (int k = 0; k < count; ++k) {
                V b[4];
                WidenQuarters(from[k] + x, b);
                a0 += MulWeight(b[0], weight[k]);
                a1 += MulWeight(b[1], weight[k]);
                a2 += MulWeight(b[2], weight[k]);
                a3 += MulWeight(b[3], weight[k]);
            }
            const V bytes = PackBytes(
                FinishLanes(a0, div), FinishLanes(a1, div), FinishLanes(a2, div), FinishLanes(a3, div));
            if (x + Step <= n)
                Store(d + x, bytes);
            else
                std::memcpy(d + x, &bytes, std::size_t(n - x));
        }
        if (Dst.PixelBytes == 4)
            SpreadPackedRow(packed.data(), Dst.Bits + i * Dst.Stride, dw);
    }
}

constexpr TResampleKernels Kernels { HorizontalPassVector, VerticalRowsVector, true };
