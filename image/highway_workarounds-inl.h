// Highway 1.0.3 (Debian's), where it leaves out an instruction the vector
// code needs for its speed, or cannot compile one: each operation here names
// the instruction bare on the targets that have it, and elsewhere gives
// Highway's portable form where the code has one. A later Highway has these
// operations, or lets them be written in its own: an upgrade replaces each
// call with that and deletes this file. Included once per target after
// <hwy/foreach_target.h> and <hwy/highway.h>, as Highway's own -inl.h files
// are; none of it exists for the scalar target.
#if defined(CHROMALOOM_HIGHWAY_WORKAROUNDS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef CHROMALOOM_HIGHWAY_WORKAROUNDS_INL_H_
#undef CHROMALOOM_HIGHWAY_WORKAROUNDS_INL_H_
#else
#define CHROMALOOM_HIGHWAY_WORKAROUNDS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// The feature list of the AVX-512 target with 16-bit dot products
// (HWY_TARGET_STR for AVX3_DL) names avxvnni but not avx512vnni, so the
// 512-bit dot product cannot be compiled in its functions. A function that
// calls the dot products below names the feature itself.
#undef CHROMALOOM_DOT_PRODUCTS
#if HWY_TARGET == HWY_AVX3_DL
#define CHROMALOOM_DOT_PRODUCTS __attribute__((target(HWY_TARGET_STR ",avx512vnni")))
#else
#define CHROMALOOM_DOT_PRODUCTS
#endif

// The products of neighbouring 16-bit lanes: added in twos into sum0, with
// sum1 zero, in the order that RearrangeToOddPlusEven undoes.
template <class V16, class V32>
CHROMALOOM_DOT_PRODUCTS inline V32 FirstDotProducts(V16 samples, V16 weights, V32& sum1) {
    const hn::DFromV<V32> d32;
    sum1 = hn::Zero(d32);
#if HWY_TARGET == HWY_AVX3_DL
    return V32{_mm512_madd_epi16(samples.raw, weights.raw)};
#else
    return hn::ReorderWidenMulAccumulate(d32, samples, weights, hn::Zero(d32), sum1);
#endif
}

// The same products added to running sums. ReorderWidenMulAccumulate
// multiplies and then adds even where the CPU does both in one instruction
// (vpdpwssd), which is named here instead.
template <class V16, class V32>
CHROMALOOM_DOT_PRODUCTS inline V32 AddDotProducts(V16 samples, V16 weights, V32 sum0, V32& sum1) {
#if HWY_TARGET == HWY_AVX3_DL
    (void)sum1;
    return V32{_mm512_dpwssd_epi32(sum0.raw, samples.raw, weights.raw)};
#else
    return hn::ReorderWidenMulAccumulate(hn::DFromV<V32>(), samples, weights, sum0, sum1);
#endif
}

// Conversions toward zero of values known to lie far inside 32 bits.
// ConvertTo and DemoteTo fix up every lane that overflows, which these
// values never do: where the instruction can be named, it is used bare.
#undef CHROMALOOM_TRUNCATE
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define CHROMALOOM_TRUNCATE(bits) _mm512_cvtt##bits
#elif HWY_TARGET == HWY_AVX2
#define CHROMALOOM_TRUNCATE(bits) _mm256_cvtt##bits
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
#define CHROMALOOM_TRUNCATE(bits) _mm_cvtt##bits
#endif

template <class DH, class VD>
HWY_INLINE hn::Vec<DH> TruncateDoubles(DH dh, VD v) {
#ifdef CHROMALOOM_TRUNCATE
    (void)dh;
    return hn::Vec<DH>{CHROMALOOM_TRUNCATE(pd_epi32)(v.raw)};
#else
    return hn::DemoteTo(dh, v);
#endif
}

template <class VF>
HWY_INLINE hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>> TruncateFloats(VF v) {
    using VI = hn::Vec<hn::RebindToSigned<hn::DFromV<VF>>>;
#ifdef CHROMALOOM_TRUNCATE
    return VI{CHROMALOOM_TRUNCATE(ps_epi32)(v.raw)};
#else
    return hn::ConvertTo(hn::DFromV<VI>(), v);
#endif
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Stores the low byte of each 32-bit lane, in one step (vpmovdb): the
// lanes hold 0 to 255.
template <class V32>
HWY_INLINE void StoreLowBytes(V32 v, std::uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(v.raw));
}
#endif

#if HWY_TARGET == HWY_AVX3_DL
// The 512-bit byte operations, which this Highway has no form of.

// Each lane of a times b, rounded toward zero: a product that would round up
// to an integer stays below it, and so truncates as the exact product does.
template <class VF>
HWY_INLINE VF MulTowardZero(VF a, float b) {
    return VF{_mm512_mul_round_ps(a.raw, _mm512_set1_ps(b), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
}

// The lanes (bit l for lane l) where each of a, b and c has one of `bits` set.
template <class V32>
HWY_INLINE std::uint64_t LanesWithBitsInAll(V32 a, V32 b, V32 c, std::int32_t bits) {
    const __m512i mask = _mm512_set1_epi32(bits);
    return _mm512_mask_test_epi32_mask(_mm512_mask_test_epi32_mask(_mm512_test_epi32_mask(a.raw, mask), b.raw, mask),
                                       c.raw, mask);
}

// Stores byte 2 of each of the first count lanes of a, b and c in turn: a's,
// b's and c's of lane 0, then of lane 1, and so on; no byte past them.
template <class V32>
HWY_INLINE void StoreInterleavedByte2(V32 a, V32 b, V32 c, std::uint8_t* out, std::int32_t count) {
    // b's beside a's, then c's after each of those two.
    alignas(64) static constexpr std::uint8_t FirstTwo[64] = {
        2,  66, 0,   6,  70, 0,  10,  74, 0,  14,  78, 0,  18,  82, 0,  22,  86, 0,  26,  90, 0,  30,
        94, 0,  34,  98, 0,  38, 102, 0,  42, 106, 0,  46, 110, 0,  50, 114, 0,  54, 118, 0,  58, 122,
        0,  62, 126, 0,  0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0};
    alignas(64) static constexpr std::uint8_t WithThird[64] = {
        0,   1,  66, 3,   4,  70, 6,  7,   74, 9,  10,  78, 12, 13,  82, 15, 16,  86, 18, 19,  90, 21,
        22,  94, 24, 25,  98, 27, 28, 102, 30, 31, 106, 33, 34, 110, 36, 37, 114, 39, 40, 118, 42, 43,
        122, 45, 46, 126, 0,  0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0};
    const __m512i firstTwo = _mm512_permutex2var_epi8(a.raw, _mm512_load_si512(FirstTwo), b.raw);
    const __m512i bytes = _mm512_permutex2var_epi8(firstTwo, _mm512_load_si512(WithThird), c.raw);
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, unsigned(3 * count)), bytes);
}

// The bytes from p on, at most `available` of them (zeros past those), as
// 16-bit lanes in pairs: each 32-bit lane holds a byte and its right
// neighbour, the first in its lower half.
template <class D16>
HWY_INLINE hn::Vec<D16> NeighbourPairs(D16, const std::uint8_t* p, std::int32_t available) {
    alignas(64) static constexpr std::uint8_t Spread[64] = {
        0, 0, 1, 0, 1, 0, 2,  0, 2,  0, 3,  0, 3,  0, 4,  0, 4,  0, 5,  0, 5,  0, 6,  0, 6,  0, 7,  0, 7,  0, 8,  0,
        8, 0, 9, 0, 9, 0, 10, 0, 10, 0, 11, 0, 11, 0, 12, 0, 12, 0, 13, 0, 13, 0, 14, 0, 14, 0, 15, 0, 15, 0, 16, 0};
    const __m512i bytes = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, unsigned(available)), p);
    return hn::Vec<D16>{_mm512_maskz_permutexvar_epi8(0x5555555555555555ull, _mm512_load_si512(Spread), bytes)};
}
#endif

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Two chains of fused multiply-adds of 8 lanes each, side by side in one
// 512-bit vector, sixteen taps a step: the lower half takes taps 0 to 7,
// 16 to 23, ..., the upper half taps 8 to 15, 24 to 31, ..., in that order; a
// last step of 8 taps goes to the lower half. `x`: the samples from the first
// tap on; `c`: the coefficients.
HWY_INLINE __m512 PairedMulAdds(const float* x, const float* c, int taps) {
    __m512 sums = _mm512_setzero_ps();
    int j = 0;
    for (; j + 16 <= taps; j += 16)
        sums = _mm512_fmadd_ps(_mm512_loadu_ps(c + j), _mm512_loadu_ps(x + j), sums);
    if (j < taps) {
        __m256 sum0 = _mm512_castps512_ps256(sums);
        for (; j < taps; j += 8)
            sum0 = _mm256_fmadd_ps(_mm256_loadu_ps(c + j), _mm256_loadu_ps(x + j), sum0);
        sums = _mm512_insertf32x8(sums, sum0, 0);
    }
    return sums;
}

// The two halves of a 512-bit vector added lane by lane.
HWY_INLINE __m256 AddHalves(__m512 sums) {
    return _mm256_add_ps(_mm512_castps512_ps256(sums), _mm512_extractf32x8_ps(sums, 1));
}

// Sixteen sums of lanes taken across in whole 512-bit vectors, each with
// the association of a single SumOfLanes of its two halves added: `sums(t)`
// gives place t's two halves; a vector of two places' halves added (v), one
// of four places' w, one of eight places' u0 and u1, then one of all
// sixteen, stored with places 0, 4, 8, 12, 1, 5, ... in its lanes.
template <class Sums>
HWY_INLINE void StoreSumsOfSixteen(const Sums& sums, float* out) {
    // [v of place 2p | v of place 2p + 1]
    __m512 v[8];
#pragma GCC unroll 8
    for (std::size_t p = 0; p < 8; ++p) {
        const __m512 a = sums(2 * p), b = sums(2 * p + 1);
        v[p] = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xEE));
    }
    // [w of places 4q, 4q + 1, 4q + 2, 4q + 3]
    __m512 w[4];
#pragma GCC unroll 4
    for (std::size_t q = 0; q < 4; ++q)
        w[q] = _mm512_add_ps(_mm512_shuffle_f32x4(v[2 * q], v[2 * q + 1], 0x88),
                             _mm512_shuffle_f32x4(v[2 * q], v[2 * q + 1], 0xDD));
    // Block i: [u0, u1 of place i, u0, u1 of place 4 + i] and of places 8 + i, 12 + i
    const __m512 u01 = _mm512_add_ps(_mm512_shuffle_ps(w[0], w[1], 0x44), _mm512_shuffle_ps(w[0], w[1], 0xEE));
    const __m512 u23 = _mm512_add_ps(_mm512_shuffle_ps(w[2], w[3], 0x44), _mm512_shuffle_ps(w[2], w[3], 0xEE));
    // Block i: places i, 4 + i, 8 + i, 12 + i
    _mm512_storeu_ps(out, _mm512_add_ps(_mm512_shuffle_ps(u01, u23, 0x88), _mm512_shuffle_ps(u01, u23, 0xDD)));
}
#endif

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Eight sums of 8 lanes in one tree of shuffles instead of eight, each with
// the association of a single SumOfLanes: w = v0 + v4 and so on, then
// u0 = w0 + w2 and u1 = w1 + w3, then u0 + u1. `lanes(i)` gives the lanes
// of sum i; sums i and i + 4 share a vector from the first step on, so that
// they come out in order.
template <class Lanes>
HWY_INLINE void StoreSumsOfEight(const Lanes& lanes, float* out) {
    __m256 w[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const __m256 a = lanes(i), b = lanes(i + 4);
        // [a0 + a4, a1 + a5, a2 + a6, a3 + a7 | the same of b]
        w[i] = _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
    }
    // [ua0, ua1, uc0, uc1 | ub0, ub1, ud0, ud1]
    const __m256 u01 = _mm256_add_ps(_mm256_shuffle_ps(w[0], w[1], 0x44), _mm256_shuffle_ps(w[0], w[1], 0xEE));
    const __m256 u23 = _mm256_add_ps(_mm256_shuffle_ps(w[2], w[3], 0x44), _mm256_shuffle_ps(w[2], w[3], 0xEE));
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_shuffle_ps(u01, u23, 0x88), _mm256_shuffle_ps(u01, u23, 0xDD)));
}
#endif

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#endif
