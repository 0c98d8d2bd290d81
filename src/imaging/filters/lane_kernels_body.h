// The body of the lane kernels, included once per instruction set by lane_kernels.cpp inside a
// namespace of its own, after the vector types V (unsigned 32-bit lanes), VI (signed) and VF (float) of
// one width, SqrtRound(VF) (the correctly rounded root, then rounded to an integer, halves to even),
// MaddFields(V, V) (each word's two 16-bit fields multiplied as signed numbers and the two products
// added, in 32 bits) and ThirdOfFields(V) (each 16-bit field f, at most 765, as f div 3). No include
// guard on purpose.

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

// Column sums for the edge contrast of a block of columns: over rows A, B and C, the blue and red
// bytes (two 16-bit fields, each at most 765), the green bytes, and the squares of all channels.
struct TContrastColumns {
    static constexpr int Columns = 512 + 2;
    std::uint32_t Even[Columns];
    std::uint32_t Green[Columns];
    std::uint32_t Squares[Columns];
};

// The squares of a word's three channels, added.
[[gnu::always_inline]] inline V ChannelSquares(const V &W)
{
    const V e = W & 0x00FF00FFu, g = (W >> 8) & 0xFFu;
    return MaddFields(e, e) + MaddFields(g, g);
}

// The edge contrast row of the plain loop for inner columns from 1 in whole vectors: Kind 0 the sums,
// 1 the strength as grey, 2 the centre with the strength in its reserved byte. Returns the next column.
// The sum over the eight neighbours of the squared channel differences to the centre c equals, over
// the whole 3x3 window (the centre adds 0), 9 c^2 - 2 c S + Q per channel, with S the window's sum of
// the channel and Q that of its squares; S and Q come from column sums, each made once for the three
// windows that contain the column. Every term is exact in 32 bits, and the result is not negative.
int ContrastRowBody(const std::uint32_t *A,
    const std::uint32_t *B,
    const std::uint32_t *C,
    int W,
    std::uint32_t *Out,
    int Kind)
{
    constexpr int Block = TContrastColumns::Columns - 2;
    static_assert(Block % Lanes == 0);
    TContrastColumns cols;
    int x = 1;
    while (x + Lanes <= W - 1) {
        // Windows x .. x + n - 1 need columns x - 1 .. x + n, all inside the row.
        const int n = std::min(Block, (W - 1 - x) / Lanes * Lanes);
        for (int first = x - 1;; first += Lanes) {
            // The last step ends at the block's last column, overlapping the step before.
            const int s = std::min(first, x + n + 1 - Lanes);
            const V a = Load(A + s), b = Load(B + s), c = Load(C + s);
            const int i = s - (x - 1);
            Store(cols.Even + i, (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu));
            Store(cols.Green + i, ((a >> 8) & 0xFFu) + ((b >> 8) & 0xFFu) + ((c >> 8) & 0xFFu));
            Store(cols.Squares + i, ChannelSquares(a) + ChannelSquares(b) + ChannelSquares(c));
            if (s + Lanes >= x + n + 1)
                break;
        }
        for (int i = 0; i < n; i += Lanes) {
            const V even = Load(cols.Even + i) + Load(cols.Even + i + 1) + Load(cols.Even + i + 2);
            const V green = Load(cols.Green + i) + Load(cols.Green + i + 1) + Load(cols.Green + i + 2);
            const V squares =
                Load(cols.Squares + i) + Load(cols.Squares + i + 1) + Load(cols.Squares + i + 2);
            const V centre = Load(B + x + i);
            const V cross = MaddFields(centre & 0x00FF00FFu, even) + MaddFields((centre >> 8) & 0xFFu, green);
            const V s = ChannelSquares(centre) * 9u + squares - cross * 2u;
            if (Kind == 0) {
                Store(Out + x + i, s);
                continue;
            }
            // Sums stay below 2^24, exact in single precision.
            VF r = SqrtRound(__builtin_convertvector(VI(s), VF));
            r = Min(r, VF {} + 255.0f);
            const V d = V(__builtin_convertvector(r, VI));
            Store(Out + x + i, Kind == 1 ? d * 0x010101u : (centre & 0x00FFFFFFu) | (d << 24));
        }
        x += n;
    }
    return x;
}

// Blue and red of each word in two 16-bit fields; green alone.
[[gnu::always_inline]] inline V EvenBytes(const V &W)
{
    return W & 0x00FF00FFu;
}

[[gnu::always_inline]] inline V GreenByte(const V &W)
{
    return (W >> 8) & 0xFFu;
}

typedef std::int16_t VI16 __attribute__((vector_size(sizeof(V))));

// Division by 2^Shift rounding halves to even, as RoundShift of the plain loop, in 16-bit lanes.
[[gnu::always_inline]] inline VI16 RoundShiftLanes(const VI16 &S, int Shift)
{
    if (Shift == 0)
        return S;
    const std::int16_t bias = static_cast<std::int16_t>((1 << (Shift - 1)) - 1);
    return (S + bias + ((S >> Shift) & 1)) >> Shift;
}

// The ring sums of the channels in the 16-bit fields of Centre, Box3 and Box5 (blue and red, or green
// and 0), rounded and limited to 0..255 in place; a field of 0s stays 0. The chosen ring kernels keep
// every partial sum inside 16 bits.
[[gnu::always_inline]] inline V RingFields(
    const V &Centre, const V &Box3, const V &Box5, int A, int B, int C, int Shift)
{
    const VI16 s = VI16(Centre) * static_cast<std::int16_t>(A - B)
        + VI16(Box3) * static_cast<std::int16_t>(B - C) + VI16(Box5) * static_cast<std::int16_t>(C);
    return V(Max(Min(RoundShiftLanes(s, Shift), VI16 {} + 255), VI16 {}));
}

// One output row of a ring kernel (centre weight A, ring 1 weight B, ring 2 weight C, scale 2^-Shift)
// from the rows Rows[0 .. 2R] of W words: Out[x] for x from X0 in whole vectors while they end by X1,
// reading columns x - R .. x + R. First the 3- and 5-row column sums go to Scratch (4 W words), blue
// and red sharing a word in 16-bit fields (at most 25 * 255), then each output adds its neighbouring
// columns. Returns the next column.
template <int R>
[[gnu::always_inline]] inline int RingRowT(const std::uint32_t *const *Rows,
    std::uint32_t *Out,
    int W,
    int X0,
    int X1,
    int A,
    int B,
    int C,
    int Shift,
    std::uint32_t *Scratch)
{
    const int count = (X1 - X0) / Lanes * Lanes;
    if (count == 0 || X0 < R)
        return X0;
    std::uint32_t *s3e = Scratch, *s3g = Scratch + W, *s5e = Scratch + 2 * W, *s5g = Scratch + 3 * W;
    // Columns c0 .. c1 - 1, the last vector moved back to end at c1 (there are at least Lanes).
    const int c0 = X0 - R, c1 = X0 + count + R;
    for (int c = c0;; c += Lanes) {
        c = Min(c, c1 - Lanes);
        const V w1 = Load(Rows[R - 1] + c), w2 = Load(Rows[R] + c), w3 = Load(Rows[R + 1] + c);
        const V e3 = EvenBytes(w1) + EvenBytes(w2) + EvenBytes(w3);
        const V g3 = GreenByte(w1) + GreenByte(w2) + GreenByte(w3);
        Store(s3e + c, e3);
        Store(s3g + c, g3);
        if (R == 2) {
            const V w0 = Load(Rows[0] + c), w4 = Load(Rows[4] + c);
            Store(s5e + c, e3 + EvenBytes(w0) + EvenBytes(w4));
            Store(s5g + c, g3 + GreenByte(w0) + GreenByte(w4));
        }
        if (c + Lanes >= c1)
            break;
    }
    int x = X0;
    for (; x < X0 + count; x += Lanes) {
        const V box3e = Load(s3e + x - 1) + Load(s3e + x) + Load(s3e + x + 1);
        const V box3g = Load(s3g + x - 1) + Load(s3g + x) + Load(s3g + x + 1);
        V box5e = V {}, box5g = V {};
        if (R == 2) {
            box5e =
                Load(s5e + x - 2) + Load(s5e + x - 1) + Load(s5e + x) + Load(s5e + x + 1) + Load(s5e + x + 2);
            box5g =
                Load(s5g + x - 2) + Load(s5g + x - 1) + Load(s5g + x) + Load(s5g + x + 1) + Load(s5g + x + 2);
        }
        const V c = Load(Rows[R] + x);
        const V blueRed = RingFields(EvenBytes(c), box3e, box5e, A, B, C, Shift);
        const V green = RingFields(GreenByte(c), box3g, box5g, A, B, C, Shift);
        Store(Out + x, blueRed | (green << 8));
    }
    return x;
}

int RingRowBody(const std::uint32_t *const *Rows,
    std::uint32_t *Out,
    int W,
    int X0,
    int X1,
    int R,
    int A,
    int B,
    int C,
    int Shift,
    std::uint32_t *Scratch)
{
    return R == 2 ? RingRowT<2>(Rows, Out, W, X0, X1, A, B, C, Shift, Scratch)
                  : RingRowT<1>(Rows, Out, W, X0, X1, A, B, C, Shift, Scratch);
}

// The entries of TFilterKernels that this body fills.
constexpr void SetLaneKernels(TFilterKernels &K)
{
    K.DespeckleRow = DespeckleRowBody;
    K.ContrastRow = ContrastRowBody;
    K.RingRow = RingRowBody;
}
