// The body of the pixel loops over memory, included once per instruction set by lane_kernels.cpp inside
// a namespace of its own (and once without a target for the plain entries): plain loops on words and
// floats that the compiler widens to the registers of the target it is compiled for. Every loop gives
// the same words and floats at every width. No include guard on purpose.

// D = S XOR 0x00FFFFFF: blue, green and red inverted, reserved byte kept.
void NegativeLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = S[i] ^ 0x00FFFFFFu;
}

// Luminance * 0x010101 with reserved byte 0 (colour to colour grey).
void GreyLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = S[i];
        const std::uint32_t l =
            static_cast<std::uint16_t>(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF))
            / 100u;
        D[i] = l * 0x010101u;
    }
}

// Luminance in the low byte, the other bytes 0 (colour to monochrome).
void LuminanceLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = S[i];
        D[i] = static_cast<std::uint16_t>(30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF))
            / 100u;
    }
}

// The low byte spread into blue, green and red (monochrome to colour).
void SpreadLoop(const std::uint32_t *S, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = S[i] * 0x010101u;
}

// Rows First .. Last - 1 of Width words each, every row reversed in place.
void ReverseRowsLoop(std::uint32_t *Bits, int Width, int First, int Last)
{
    for (int y = First; y < Last; ++y) {
        std::uint32_t *a = Bits + static_cast<std::ptrdiff_t>(y) * Width;
        std::uint32_t *b = a + Width - 1;
        for (int i = 0; i < Width / 2; ++i) {
            const std::uint32_t t = a[i];
            a[i] = b[-i];
            b[-i] = t;
        }
    }
}

// Swaps and reverses the word ranges [A, A + N) and [BEnd - N + 1, BEnd] against each other.
void SwapReversedLoop(std::uint32_t *A, std::uint32_t *BEnd, std::ptrdiff_t N)
{
    for (std::ptrdiff_t i = 0; i < N; ++i) {
        const std::uint32_t t = A[i];
        A[i] = BEnd[-i];
        BEnd[-i] = t;
    }
}

// F = D F + S (blue, green, red of P), three floats a word. Each product of two singles is exact in
// double, so a fused multiply-add gives the same sum.
void FillFloatsLoop(float *F, const std::uint32_t *P, std::size_t N, double D, double S)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t p = P[i];
        F[3 * i] = static_cast<float>(D * F[3 * i] + S * static_cast<double>(p & 0xFF));
        F[3 * i + 1] = static_cast<float>(D * F[3 * i + 1] + S * static_cast<double>((p >> 8) & 0xFF));
        F[3 * i + 2] = static_cast<float>(D * F[3 * i + 2] + S * static_cast<double>((p >> 16) & 0xFF));
    }
}

void MulFloatsLoop(float *F, const float *S, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        F[i] *= S[i];
}

// Three floats a word (blue, green, red) rounded and limited (see ClampRound) into D, its reserved bytes
// kept.
void ShowFloatsLoop(const float *F, std::uint32_t *D, std::size_t N)
{
    for (std::size_t i = 0; i < N; ++i)
        D[i] = (D[i] & 0xFF000000u) | ClampRound(F[3 * i + 2]) << 16 | ClampRound(F[3 * i + 1]) << 8
            | ClampRound(F[3 * i]);
}

// The entries of TFilterKernels that this body fills.
constexpr void SetPixelKernels(TFilterKernels &K)
{
    K.Negative = NegativeLoop;
    K.Grey = GreyLoop;
    K.Luminance = LuminanceLoop;
    K.Spread = SpreadLoop;
    K.ReverseRows = ReverseRowsLoop;
    K.SwapReversed = SwapReversedLoop;
    K.FillFloats = FillFloatsLoop;
    K.MulFloats = MulFloatsLoop;
    K.ShowFloats = ShowFloatsLoop;
}
