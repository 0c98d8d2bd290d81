// The body of the lane kernels, included once per instruction set by lane_kernels.cpp inside a
// namespace of its own, after an alias V for the vector of 32-bit lanes. No include guard on purpose.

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

[[gnu::always_inline]] inline V Min(const V &A, const V &B)
{
    return A < B ? A : B;
}

[[gnu::always_inline]] inline V Max(const V &A, const V &B)
{
    return A < B ? B : A;
}

[[gnu::always_inline]] inline void Sort(V &A, V &B)
{
    const V lo = Min(A, B);
    B = Max(A, B);
    A = lo;
}

// The median-of-nine exchange network on keys that are unique up to equal colour, so that exchanging
// words is the same as taking minima and maxima of the keys.
[[gnu::always_inline]] inline V Median9(V p0, V p1, V p2, V p3, V p4, V p5, V p6, V p7, V p8)
{
    Sort(p1, p2);
    Sort(p4, p5);
    Sort(p7, p8);
    Sort(p0, p1);
    Sort(p3, p4);
    Sort(p6, p7);
    Sort(p1, p2);
    Sort(p4, p5);
    Sort(p7, p8);
    p3 = Max(p3, p0);
    p5 = Min(p5, p8);
    Sort(p4, p7);
    p6 = Max(p6, p3);
    p4 = Max(p4, p1);
    p2 = Min(p2, p5);
    p4 = Min(p4, p7);
    Sort(p4, p2);
    p4 = Max(p4, p6);
    return Min(p4, p2);
}

// The median colour for the key channel at bit Shift: the key is that channel's byte above the colour.
template <int Shift> [[gnu::always_inline]] inline V MedianColour(const V (&C)[9])
{
    V k[9];
    for (int i = 0; i < 9; ++i)
        k[i] = ((C[i] << (24 - Shift)) & 0xFF000000u) | C[i];
    return Median9(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]) & 0x00FFFFFFu;
}

// (sum of the channel at bit Shift of the three words) div 3, in place at that bit; s * 21846 >> 16
// equals s div 3 for every sum up to 765.
template <int Shift> [[gnu::always_inline]] inline V Third(const V &R, const V &G, const V &B)
{
    const V s = ((R >> Shift) & 0xFFu) + ((G >> Shift) & 0xFFu) + ((B >> Shift) & 0xFFu);
    return ((s * 21846u) >> 16) << Shift;
}

int DespeckleRowBody(
    const std::uint32_t *A, const std::uint32_t *B, const std::uint32_t *C, std::uint32_t *Out, int W)
{
    int x = 1;
    for (; x + Lanes <= W - 1; x += Lanes) {
        const V c[9] = { Load(A + x - 1) & 0x00FFFFFFu,
            Load(A + x) & 0x00FFFFFFu,
            Load(A + x + 1) & 0x00FFFFFFu,
            Load(B + x - 1) & 0x00FFFFFFu,
            Load(B + x) & 0x00FFFFFFu,
            Load(B + x + 1) & 0x00FFFFFFu,
            Load(C + x - 1) & 0x00FFFFFFu,
            Load(C + x) & 0x00FFFFFFu,
            Load(C + x + 1) & 0x00FFFFFFu };
        const V r = MedianColour<16>(c);
        const V g = MedianColour<8>(c);
        const V b = MedianColour<0>(c);
        Store(Out + x, Third<16>(r, g, b) | Third<8>(r, g, b) | Third<0>(r, g, b));
    }
    return x;
}
