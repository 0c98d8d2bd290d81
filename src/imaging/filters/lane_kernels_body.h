// The body of the lane kernels, included once per instruction set by lane_kernels.cpp inside a
// namespace of its own, after the vector types V (unsigned 32-bit lanes), VI (signed) and VF (float) of
// one width, SqrtRound(VF) (the correctly rounded root, then rounded to an integer, halves to even),
// MaddFields(V, V) (each word's two 16-bit fields multiplied as signed numbers and the two products
// added, in 32 bits), ThirdOfFields(V) (each 16-bit field f, at most 765, as f div 3), Shifted<D>(Prev,
// Cur, Next) (lane i holds word i + D of the run Prev, Cur, Next; D from -2 to 2), LoadFirst(P, N) (words
// P[0 .. N), N < Lanes, the other lanes 0), StoreLanes(P, First, Last, V) (lanes First .. Last - 1 to
// P), GreyWords(V) (each lane's low byte, at most 255, times 0x010101) and PackFields(Lo, Hi) (16-bit
// fields limited to 0..255; blue and red from Lo, green from Hi, into words with reserved byte 0). No
// include guard on purpose.

constexpr int Lanes = static_cast<int>(sizeof(V) / sizeof(std::uint32_t));

[[gnu::always_inline]] inline V Load(const std::uint32_t *P)
{
    V v;
    std::memcpy(&v, P, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void Store(std::uint32_t *P, const V &v)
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

[[gnu::always_inline]] inline void Sort(V &A, V &B)
{
    const V lo = Min(A, B);
    B = Max(A, B);
    A = lo;
}

// Each channel of the result is the sum of that channel in the three words, divided by 3 (no
// remainder): blue and red are summed in two 16-bit fields of one word and green in another, then each
// field divided by ThirdOfFields.
[[gnu::always_inline]] inline V MeanOfThree(const V &R, const V &G, const V &B)
{
    const V even = (R & 0x00FF00FFu) + (G & 0x00FF00FFu) + (B & 0x00FF00FFu);
    const V green = ((R >> 8) & 0xFFu) + ((G >> 8) & 0xFFu) + ((B >> 8) & 0xFFu);
    return ThirdOfFields(even) | (ThirdOfFields(green) << 8);
}

// The key of the channel at bit Shift: that channel's byte above the colour, so that keys are unique up
// to equal colour. Red is already the colour's top byte.
template <int Shift> [[gnu::always_inline]] inline V KeyOf(const V &C)
{
    return Shift == 16 ? C : ((C << (24 - Shift)) & 0xFF000000u) | C;
}

// Sorted column triples of one key for a block of columns: the lowest, middle and highest key of rows
// A, B and C in each column.
struct TTriples {
    static constexpr int Columns = 512 + 2;
    std::uint32_t Lo[Columns];
    std::uint32_t Mid[Columns];
    std::uint32_t Hi[Columns];
};

template <int Shift>
[[gnu::always_inline]] inline void SortColumn(const V &A, const V &B, const V &C, TTriples &T, int I)
{
    V a = KeyOf<Shift>(A), b = KeyOf<Shift>(B), c = KeyOf<Shift>(C);
    Sort(a, b);
    Sort(b, c);
    Sort(a, b);
    Store(T.Lo + I, a);
    Store(T.Mid + I, b);
    Store(T.Hi + I, c);
}

// The median of the nine keys around each of Lanes windows whose left columns start at index I: the
// median of the three column triples' highest lowest, middle middle and lowest highest key, as the
// median-of-nine network gives it.
[[gnu::always_inline]] inline V WindowMedian(const TTriples &T, int I)
{
    const V lo = Max(Max(Load(T.Lo + I), Load(T.Lo + I + 1)), Load(T.Lo + I + 2));
    const V hi = Min(Min(Load(T.Hi + I), Load(T.Hi + I + 1)), Load(T.Hi + I + 2));
    const V m0 = Load(T.Mid + I), m1 = Load(T.Mid + I + 1), m2 = Load(T.Mid + I + 2);
    const V mid = Max(Min(m0, m1), Min(Max(m0, m1), m2));
    return Max(Min(lo, mid), Min(Max(lo, mid), hi)) & 0x00FFFFFFu;
}

int DespeckleRowBody(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, std::uint32_t *Out, int W)
{
    // Each column's sorted triples serve the three windows that hold the column; they are made for a
    // block of columns at a time, which stays in the first-level cache.
    constexpr int Block = TTriples::Columns - 2;
    static_assert(Block % Lanes == 0);
    TTriples red, green, blue;
    int x = 1;
    for (;;) {
        // Windows x .. x + n - 1 need columns x - 1 .. x + n, all inside the row.
        int n;
        if (x + Lanes <= W - 1) {
            n = std::min(Block, (W - 1 - x) / Lanes * Lanes);
        } else if (x < W - 1 && W - 1 - Lanes >= 1) {
            // The few windows left: one vector that ends at the last inner column, writing some windows
            // again with the same values.
            x = W - 1 - Lanes;
            n = Lanes;
        } else {
            break;
        }
        for (int first = x - 1;; first += Lanes) {
            // The last step ends at the block's last column, overlapping the step before.
            const int s = std::min(first, x + n + 1 - Lanes);
            const V a = Load(A + s) & 0x00FFFFFFu, b = Load(B + s) & 0x00FFFFFFu,
                    c = Load(C + s) & 0x00FFFFFFu;
            const int i = s - (x - 1);
            SortColumn<16>(a, b, c, red, i);
            SortColumn<8>(a, b, c, green, i);
            SortColumn<0>(a, b, c, blue, i);
            if (s + Lanes >= x + n + 1)
                break;
        }
        for (int i = 0; i < n; i += Lanes) {
            const V r = WindowMedian(red, i);
            const V g = WindowMedian(green, i);
            const V b = WindowMedian(blue, i);
            Store(Out + x + i, MeanOfThree(r, g, b));
        }
        x += n;
    }
    return x;
}

// Words X .. X + Lanes - 1 of a row of W words; the words at W and beyond read as 0 and are never
// touched.
[[gnu::always_inline]] inline V LoadWords(const std::uint32_t *Row, int X, int W)
{
    const int left = W - X;
    if (left >= Lanes)
        return Load(Row + X);
    if (left <= 0)
        return V {};
    return LoadFirst(Row + X, left);
}

// Stores the lanes of Word that fall on columns [From, To) (X + Lanes > From).
[[gnu::always_inline]] inline void StoreWords(std::uint32_t *Row, int X, int From, int To, const V &Word)
{
    if (X >= From && X + Lanes <= To)
        Store(Row + X, Word);
    else
        StoreLanes(Row + X, std::max(From - X, 0), std::min(To - X, Lanes), Word);
}

// The next source row's words at X asked into the cache early, one line of 16 words at a time.
[[gnu::always_inline]] inline void FetchAhead(const std::uint32_t *Ahead, int X)
{
    if (Ahead && X % 16 == 0)
        __builtin_prefetch(Ahead + X, 0, 3);
}

// The sum of each word's left neighbour, itself and its right neighbour in the run Prev, Cur, Next.
[[gnu::always_inline]] inline V Box3(const V &Prev, const V &Cur, const V &Next)
{
    return Shifted<-1>(Prev, Cur, Next) + Cur + Shifted<1>(Prev, Cur, Next);
}

// Round(sqrt(N)) limited to 255 (see Strength of the plain loop); sums stay below 2^24, exact in
// single precision.
[[gnu::always_inline]] inline V StrengthLanes(const V &N)
{
    const VI r = __builtin_convertvector(SqrtRound(__builtin_convertvector(VI(N), VF)), VI);
    return V(Min(r, VI {} + 255));
}

// Per pixel word: Lo holds blue and red as two 16-bit fields, Hi holds green (its high field 0), so
// that one MaddFields of a pair of such words sums the products of the channels; P = b^2 + g^2 + r^2.
// The reserved byte never takes part.
struct TParts {
    V Lo, Hi, P;
};

[[gnu::always_inline]] inline TParts Split(const V &X)
{
    TParts t;
    t.Lo = X & 0x00FF00FFu;
    t.Hi = (X >> 8) & 0xFFu;
    t.P = MaddFields(t.Lo, t.Lo) + MaddFields(t.Hi, t.Hi);
    return t;
}

// Three-row column sums of Lo, Hi and P at Lanes pixels, and the centre row's own parts.
struct TColumn {
    TParts Sum, Centre;
    V Raw;
};

[[gnu::always_inline]] inline TColumn Column(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, int X, int W)
{
    const TParts a = Split(LoadWords(A, X, W));
    const V raw = LoadWords(B, X, W);
    const TParts b = Split(raw);
    const TParts c = Split(LoadWords(C, X, W));
    TColumn col;
    // Field sums stay below 3 * 255 (16 bits) and 9 * 3 * 255^2 (32 bits): no carries.
    col.Sum.Lo = a.Lo + b.Lo + c.Lo;
    col.Sum.Hi = a.Hi + b.Hi + c.Hi;
    col.Sum.P = a.P + b.P + c.P;
    col.Centre = b;
    col.Raw = raw;
    return col;
}

// The edge contrast row of the plain loop (see ContrastRow), Lanes pixels at a time along the row with
// each column's sums made once for the three windows that hold it. The sum over the 8 neighbours of
// the squared channel differences to the centre c equals, over the 9 pixels of the window (the centre
// adds 0), 9 P(c) - 2 (Lo(c) . S(Lo) + Hi(c) . S(Hi)) + S(P), with S the window sums. Exact in 32 bits.
template <int Kind>
[[gnu::always_inline]] inline void ContrastRowT(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    const std::uint32_t *Ahead)
{
    TParts prev { V {}, V {}, V {} };
    TColumn cur = Column(A, B, C, 0, W);
    for (int x = 0; x < W; x += Lanes) {
        const TColumn next = Column(A, B, C, x + Lanes, W);
        FetchAhead(Ahead, x);
        const V sLo = Box3(prev.Lo, cur.Sum.Lo, next.Sum.Lo);
        const V sHi = Box3(prev.Hi, cur.Sum.Hi, next.Sum.Hi);
        const V q = Box3(prev.P, cur.Sum.P, next.Sum.P);
        const V cross = MaddFields(cur.Centre.Lo, sLo) + MaddFields(cur.Centre.Hi, sHi);
        const V p = cur.Centre.P;
        const V n = (p << 3) + p + q - (cross << 1);
        V v;
        if constexpr (Kind == 0)
            v = n;
        else if constexpr (Kind == 1)
            v = GreyWords(StrengthLanes(n));
        else
            v = (cur.Raw & 0x00FFFFFFu) | (StrengthLanes(n) << 24);
        StoreWords(Out, x, 0, W, v);
        prev = cur.Sum;
        cur = next;
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

void ContrastRowBody(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    int Kind,
    const std::uint32_t *Ahead)
{
    if (Kind == 0)
        ContrastRowT<0>(A, B, C, W, Out, Ahead);
    else if (Kind == 1)
        ContrastRowT<1>(A, B, C, W, Out, Ahead);
    else
        ContrastRowT<2>(A, B, C, W, Out, Ahead);
}

// The 3x3 sums of rows of 32-bit values (see BoxSumRow), Lanes at a time; Out[0] and Out[W - 1] are 0.
void BoxSumRowBody(
    const std::int32_t *A, const std::int32_t *B, const std::int32_t *C, int W, std::int32_t *Out)
{
    const auto *a = reinterpret_cast<const std::uint32_t *>(A);
    const auto *b = reinterpret_cast<const std::uint32_t *>(B);
    const auto *c = reinterpret_cast<const std::uint32_t *>(C);
    auto *out = reinterpret_cast<std::uint32_t *>(Out);
    V prev {};
    V cur = LoadWords(a, 0, W) + LoadWords(b, 0, W) + LoadWords(c, 0, W);
    for (int x = 0; x < W; x += Lanes) {
        const V next = LoadWords(a, x + Lanes, W) + LoadWords(b, x + Lanes, W) + LoadWords(c, x + Lanes, W);
        StoreWords(out, x, 0, W, Box3(prev, cur, next));
        prev = cur;
        cur = next;
    }
    Out[0] = 0;
    Out[W - 1] = 0;
}

// The edge strength of N contrast sums (see EdgeStrengthRow): as grey, or into the reserved byte of
// the centre words.
void StrengthRowBody(const std::int32_t *S, const std::uint32_t *Centre, std::uint32_t *Out, int N, bool Mono)
{
    const auto *s = reinterpret_cast<const std::uint32_t *>(S);
    for (int i = 0; i < N; i += Lanes) {
        const V d = StrengthLanes(LoadWords(s, i, N));
        StoreWords(Out, i, 0, N, Mono ? GreyWords(d) : (LoadWords(Centre, i, N) & 0x00FFFFFFu) | (d << 24));
    }
}

// Sixteen-bit fields of Lanes pixel words: Lo holds blue and red, Hi green (its high field 0, so the
// reserved byte never takes part).
struct TPlanes {
    VI16 Lo, Hi;
};

[[gnu::always_inline]] inline TPlanes Planes(const V &X)
{
    return { VI16(X & 0x00FF00FFu), VI16((X >> 8) & 0xFFu) };
}

[[gnu::always_inline]] inline TPlanes operator+(const TPlanes &A, const TPlanes &B)
{
    return { A.Lo + B.Lo, A.Hi + B.Hi };
}

// The 16-bit fields of Cur moved by D words within the run Prev, Cur, Next.
template <int D>
[[gnu::always_inline]] inline VI16 ShiftedFields(const VI16 &Prev, const VI16 &Cur, const VI16 &Next)
{
    return VI16(Shifted<D>(V(Prev), V(Cur), V(Next)));
}

// The ring kernel's weights in every field: AB = A - B, BC = B - C and C; the rounding bias and shift.
struct TRingWeights {
    VI16 AB, BC, C, Bias;
    int Shift;
};

// At Lanes pixels: the centre row, U = (B - C) V3 + C V5 with V3 and V5 the 3- and 5-row column sums,
// and V5 itself. Then (B - C) box3 + C box5 = box3 of U + C (V5[x - 2] + V5[x + 2]).
struct TRingColumn {
    TPlanes C, U, V5;
};

// The words at X of a row of W words; Inner: the whole vector lies inside the row (no edge checks).
template <bool Inner> [[gnu::always_inline]] inline V LoadRowWords(const std::uint32_t *Row, int X, int W)
{
    if constexpr (Inner)
        return Load(Row + X);
    else
        return LoadWords(Row, X, W);
}

template <int R, bool Inner>
[[gnu::always_inline]] inline TRingColumn RingColumn(
    const std::uint32_t *const *Rows, int X, int W, const TRingWeights &K)
{
    TRingColumn col;
    col.C = Planes(LoadRowWords<Inner>(Rows[R], X, W));
    const TPlanes v3 = Planes(LoadRowWords<Inner>(Rows[R - 1], X, W)) + col.C
        + Planes(LoadRowWords<Inner>(Rows[R + 1], X, W));
    if constexpr (R == 2) {
        col.V5 = v3 + Planes(LoadRowWords<Inner>(Rows[0], X, W)) + Planes(LoadRowWords<Inner>(Rows[4], X, W));
        col.U = { v3.Lo * K.BC + col.V5.Lo * K.C, v3.Hi * K.BC + col.V5.Hi * K.C };
    } else {
        col.V5 = v3;
        col.U = { v3.Lo * K.BC, v3.Hi * K.BC };
    }
    return col;
}

// One field plane of the ring sums, rounded as RoundShift of the plain loop (PackFields limits it). The
// chosen ring kernels keep every partial sum, and a sum plus the bias and 1, inside 16 bits.
template <int R>
[[gnu::always_inline]] inline VI16 RingPlane(const VI16 &C,
    const VI16 &PrevU,
    const VI16 &U,
    const VI16 &NextU,
    const VI16 &PrevV5,
    const VI16 &V5,
    const VI16 &NextV5,
    const TRingWeights &K)
{
    VI16 s = ShiftedFields<-1>(PrevU, U, NextU) + U + ShiftedFields<1>(PrevU, U, NextU) + C * K.AB;
    if constexpr (R == 2)
        s += (ShiftedFields<-2>(PrevV5, V5, NextV5) + ShiftedFields<2>(PrevV5, V5, NextV5)) * K.C;
    if (K.Shift > 0)
        s = (s + K.Bias + ((s >> K.Shift) & 1)) >> K.Shift;
    return s;
}

// The ring row's vectors at X .. End - 1 (steps of Lanes), carrying the columns Prev and Cur along.
// Inner: every vector stored lies in [X0, X1) and every column loaded inside the row.
template <int R, bool Inner>
[[gnu::always_inline]] inline int RingSpan(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingWeights &K,
    int X,
    int End,
    TRingColumn &Prev,
    TRingColumn &Cur)
{
    for (; X < End; X += Lanes) {
        const TRingColumn next = RingColumn<R, Inner>(Rows, X + Lanes, W, K);
        FetchAhead(Ahead, X);
        const VI16 lo =
            RingPlane<R>(Cur.C.Lo, Prev.U.Lo, Cur.U.Lo, next.U.Lo, Prev.V5.Lo, Cur.V5.Lo, next.V5.Lo, K);
        const VI16 hi =
            RingPlane<R>(Cur.C.Hi, Prev.U.Hi, Cur.U.Hi, next.U.Hi, Prev.V5.Hi, Cur.V5.Hi, next.V5.Hi, K);
        if constexpr (Inner)
            Store(Out + X, PackFields(lo, hi));
        else
            StoreWords(Out, X, X0, X1, PackFields(lo, hi));
        Prev = Cur;
        Cur = next;
    }
    return X;
}

// One output row of a ring kernel from the rows Rows[0 .. 2R] of W words: Out[X0 .. X1), reading
// columns x - R .. x + R (all inside the row), Lanes pixels at a time from column 0 on (X0 < Lanes).
// The first vector (cut by X0) and the last ones (cut by X1 or the row's end) take the checked loads
// and stores; those between take plain ones.
template <int R>
[[gnu::always_inline]] inline void RingRowT(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    const TRingWeights &K)
{
    // The rows copied out of the caller's table, so that stores to the output cannot make the compiler
    // read them again.
    const std::uint32_t *rows[5] = {};
    for (int i = 0; i <= 2 * R; ++i)
        rows[i] = Rows[i];
    TRingColumn prev;
    prev.C = prev.U = prev.V5 = { VI16 {}, VI16 {} };
    TRingColumn cur = RingColumn<R, false>(rows, 0, W, K);
    // Vectors at x >= Lanes with x + Lanes <= X1 and the next column's x + 2 Lanes <= W are inner.
    const int innerEnd = std::max(Lanes, std::min(X1 - Lanes, W - 2 * Lanes) + 1);
    int x = RingSpan<R, false>(rows, Ahead, W, Out, X0, X1, K, 0, std::min(X1, Lanes), prev, cur);
    x = RingSpan<R, true>(rows, Ahead, W, Out, X0, X1, K, x, std::min(X1, innerEnd), prev, cur);
    RingSpan<R, false>(rows, Ahead, W, Out, X0, X1, K, x, X1, prev, cur);
}

void RingRowBody(const std::uint32_t *const *Rows,
    const std::uint32_t *Ahead,
    int W,
    std::uint32_t *Out,
    int X0,
    int X1,
    int R,
    int A,
    int B,
    int C,
    int Shift)
{
    const std::int16_t bias = static_cast<std::int16_t>(Shift > 0 ? (1 << (Shift - 1)) - 1 : 0);
    const TRingWeights k { VI16 {} + static_cast<std::int16_t>(A - B),
        VI16 {} + static_cast<std::int16_t>(B - C),
        VI16 {} + static_cast<std::int16_t>(C),
        VI16 {} + bias,
        Shift };
    if (R == 2)
        RingRowT<2>(Rows, Ahead, W, Out, X0, X1, k);
    else
        RingRowT<1>(Rows, Ahead, W, Out, X0, X1, k);
}

// The entries of TFilterKernels that this body fills.
constexpr void SetLaneKernels(TFilterKernels &K)
{
    K.DespeckleRow = DespeckleRowBody;
    K.ContrastRow = ContrastRowBody;
    K.RingRow = RingRowBody;
    K.BoxSumRow = BoxSumRowBody;
    K.StrengthRow = StrengthRowBody;
}
