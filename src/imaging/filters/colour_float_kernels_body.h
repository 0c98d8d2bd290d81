// The body of the flat-field step and the end of the live chain (see FlatLoop and FinishLoop) on whole
// vectors of pixel words and their float colours (three floats a word, blue first), included by
// lane_kernels.cpp once per instruction set that has the primitives, inside that set's namespace, after
// them:
// - the vector types V, VI and VF of one width (unsigned and signed 32-bit lanes, floats);
// - ToColourGroups(V, VI (&)[3]): the blue, green and red bytes of the words in their order in memory
//   (b0 g0 r0 b1 ...) as three groups of lanes, and FromColourGroups(const VI (&)[3], V Keep): the
//   inverse for lanes of 0..255, with the reserved bytes from Keep;
// - RoundClamp(VF): each lane limited to 0..255 (NaN giving 0) and rounded to the nearest integer,
//   halves to even, as ClampRound;
// - AverageOf(VF Old, VI P, double D, double S): D * Old + S * P per lane, formed in double (both
//   products are exact there, so the sum is rounded once) and rounded to single;
// - LuminanceGrey(V): the Luminance of each word in its blue, green and red bytes, reserved byte 0;
// - StreamCapture and StreamFloatColours: whether stores that bypass the cache pay off for the chain's
//   words and for the flat field's float colours at this width, with StreamWords(P, V), StreamFloats(P,
//   VF) (P aligned to a whole vector) and StoreFence().
// Every kernel gives exactly the plain loops' words and floats. No include guard on purpose.

constexpr std::size_t GroupLanes = sizeof(V) / sizeof(std::uint32_t);

template <typename T, typename E> [[gnu::always_inline]] inline T LoadVector(const E *P)
{
    T v;
    std::memcpy(&v, P, sizeof v);
    return v;
}

// Through an unaligned type of the vector's own kind, so that float vectors take float stores.
template <typename T, typename E> [[gnu::always_inline]] inline void StoreVector(E *P, const T &V)
{
    typedef T TUnaligned __attribute__((aligned(alignof(E)), may_alias));
    *reinterpret_cast<TUnaligned *>(P) = V;
}

template <bool Apply, bool Store> void FlatKernel(std::uint32_t *P, float *F, const float *K, std::size_t N)
{
    std::size_t i = 0;
    bool stream = false;
    if constexpr (Store && StreamFloatColours) {
        // The float colours are only written: streaming them out saves reading every line first.
        // Streamed stores need whole aligned vectors, so the first few pixels go the plain way until
        // F + 3 i is on a vector boundary (12 i runs through every multiple of 4 modulo the vector size).
        while (i < N && i < GroupLanes && reinterpret_cast<std::uintptr_t>(F + 3 * i) % sizeof(VF) != 0)
            ++i;
        if (reinterpret_cast<std::uintptr_t>(F + 3 * i) % sizeof(VF) != 0)
            i = 0;
        FlatLoop<Apply, Store>(P, F, K, i);
        stream = reinterpret_cast<std::uintptr_t>(F + 3 * i) % sizeof(VF) == 0;
    }
    for (; i + GroupLanes <= N; i += GroupLanes) {
        const V v = LoadVector<V>(P + i);
        VI ch[3];
        ToColourGroups(v, ch);
        for (std::size_t j = 0; j < 3; ++j) {
            VF f = __builtin_convertvector(ch[j], VF);
            if constexpr (Apply)
                f *= LoadVector<VF>(K + 3 * i + GroupLanes * j);
            if constexpr (Store) {
                if (stream)
                    StreamFloats(F + 3 * i + GroupLanes * j, f);
                else
                    StoreVector(F + 3 * i + GroupLanes * j, f);
            }
            ch[j] = RoundClamp(f);
        }
        StoreVector(P + i, FromColourGroups(ch, v));
    }
    if (stream)
        StoreFence();
    FlatLoop<Apply, Store>(P + i, Store ? F + 3 * i : nullptr, Apply ? K + 3 * i : nullptr, N - i);
}

template <bool Mono, bool Negative, bool Average>
void FinishKernel(const std::uint32_t *Src,
    std::uint32_t *Cap,
    float *F,
    std::uint32_t *Out,
    std::size_t N,
    double D,
    double S)
{
    // A separate source means Cap's lines are not in the cache: streaming them out saves reading each
    // line from memory before it is overwritten.
    const bool stream = StreamCapture && Cap && Src != Cap && Out != Cap
        && reinterpret_cast<std::uintptr_t>(Cap) % sizeof(V) == 0;
    std::size_t i = 0;
    for (; i + GroupLanes <= N; i += GroupLanes) {
        V p = LoadVector<V>(Src + i);
        if constexpr (Mono)
            p = LuminanceGrey(p);
        if constexpr (Negative)
            p ^= 0x00FFFFFFu;
        if (Cap) {
            if (stream)
                StreamWords(Cap + i, p);
            else
                StoreVector(Cap + i, p);
        }
        if constexpr (Average) {
            VI ch[3];
            ToColourGroups(p, ch);
            for (std::size_t j = 0; j < 3; ++j) {
                float *f = F + 3 * i + GroupLanes * j;
                const VF sum = AverageOf(LoadVector<VF>(f), ch[j], D, S);
                StoreVector(f, sum);
                ch[j] = RoundClamp(sum);
            }
            // Loaded after the store to Cap, which Out may be.
            StoreVector(Out + i, FromColourGroups(ch, LoadVector<V>(Out + i)));
        }
    }
    if (stream)
        StoreFence();
    FinishLoop<Mono, Negative, Average>(Src + i,
        Cap ? Cap + i : nullptr,
        Average ? F + 3 * i : nullptr,
        Average ? Out + i : nullptr,
        N - i,
        D,
        S);
}

// The entries of TFilterKernels that this body fills.
constexpr void SetColourFloatKernels(TFilterKernels &K)
{
    K.Flat[0][0] = FlatKernel<false, false>;
    K.Flat[0][1] = FlatKernel<false, true>;
    K.Flat[1][0] = FlatKernel<true, false>;
    K.Flat[1][1] = FlatKernel<true, true>;
    K.Finish[0][0][0] = FinishKernel<false, false, false>;
    K.Finish[0][0][1] = FinishKernel<false, false, true>;
    K.Finish[0][1][0] = FinishKernel<false, true, false>;
    K.Finish[0][1][1] = FinishKernel<false, true, true>;
    K.Finish[1][0][0] = FinishKernel<true, false, false>;
    K.Finish[1][0][1] = FinishKernel<true, false, true>;
    K.Finish[1][1][0] = FinishKernel<true, true, false>;
    K.Finish[1][1][1] = FinishKernel<true, true, true>;
}
