// Column steps of the engine's vertical walk; contract in borbor_columns.h.
// The AVX2 forms take eight columns at a time; their remainder, and every
// column at the lower levels, go through the scalar rules, which are the
// rules as they are stated.
#include "algorithms/edges/borbor_columns.h"

#include <immintrin.h>

#include <cmath>

#include "platform/par/simd.h"

namespace borbor_columns {

namespace {

// Divides the two accumulated sums of one column. With ax = 300 and ay = 2 the result is 150; with
// ay = 0 the test fails before any division and the pixel keeps its own I. A NaN in ay fails the
// same test.
inline unsigned char mean_value(int I, float ax, float ay) {
    if ((double)ay >= 1e-6) {
        float x = (float)((double)ax / (double)ay);
        // Written as a negated comparison because `x < 0.0f` is false for NaN and would let it
        // through to the integer conversion below, where the result is undefined.
        if (!(x >= 0.0f)) x = 0.0f;  // negative or NaN
        if (x > 255.0f) x = 255.0f;
        return (unsigned char)(int)x;
    }
    return (unsigned char)I;  // no edge weight in the window
}

inline unsigned char threshold_value(int I, float an1, float ad1, float an2, float ad2) {
    float x_1 = (std::fabs((double)an1) >= 1e-6 && std::fabs((double)ad1) >= 1e-6)
                    ? (float)((double)an1 / (double)ad1)
                    : (float)I;
    if ((double)x_1 < 1e-6) x_1 = 0.0f;
    float x_2 = (std::fabs((double)an2) >= 1e-6 && std::fabs((double)ad2) >= 1e-6)
                    ? (float)((double)an2 / (double)ad2)
                    : (float)I;
    if ((double)x_2 < 1e-6) x_2 = 0.0f;
    const float x = (float)(((double)x_1 + (double)x_2) * 0.5);
    // x >= 0 here; a midpoint of 256 or more cannot lie below I.
    const int t = (x < 256.0f) ? (int)x : 256;
    return t < I ? 255 : 0;
}

// Pixels above E take the quotient of side 2, the others, equality included, that of side 1. For I
// = 200, E = 150, an2 = 420 and ad2 = 2 the result is 210. The denominator test is signed for side
// 2 and by magnitude for side 1, and stages8 has to keep that difference.
inline unsigned char stages_value(int I, int E, float an1, float ad1, float an2, float ad2) {
    float y;
    if (I > E) {
        y = ((double)ad2 >= 1e-6) ? (float)((double)an2 / (double)ad2) : (float)I;
    } else {
        y = (std::fabs((double)ad1) >= 1e-6) ? (float)((double)an1 / (double)ad1) : (float)I;
    }
    // Falls back to I, not to 0 as mean_value does, so an unusable quotient leaves the pixel
    // unchanged.
    if (!(y >= 0.0f)) y = (float)I;  // negative or NaN
    if (y > 255.0f) y = 255.0f;
    return (unsigned char)(int)y;
}

// The smallest float that is at least 1e-6.
float tiny() {
    // Rounding 1e-6 to float may land just below the double constant; one step up then makes a
    // single-precision `>=` against this value agree with the double test of the scalar rules.
    float c = (float)1e-6;
    if ((double)c < 1e-6) c = std::nextafter(c, 1.0f);
    return c;
}

// Guards each call of the AVX2 loops below: their target attribute lets them use those
// instructions whatever the processor, so they may run only when this returns true.
bool wide() { return simd::level() >= simd::SIMD_AVX2; }

// A quotient or sum of two floats evaluated in double and rounded to float is
// the float quotient or sum itself (double carries more than twice a
// float's precision, so the two roundings cannot differ from one), so the
// vector forms divide and add in single precision.
__attribute__((target("avx2"))) inline __m256 quotient8(__m256 n, __m256 d) { return _mm256_div_ps(n, d); }

// -0.0f has only its sign bit set, and andnot clears that bit in each lane. NaN stays NaN and so
// still fails the ordered comparisons made on the result.
__attribute__((target("avx2"))) inline __m256 absf8(__m256 v) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

// Reads exactly eight bytes, with no alignment needed, so a block that ends at the last column
// does not read past it.
__attribute__((target("avx2"))) inline __m256i bytes8(const unsigned char* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
}

// Eight 32-bit values 0..255 to eight bytes.
__attribute__((target("avx2"))) inline void store8(unsigned char* p, __m256i v) {
    // The pack works within each 128-bit half, leaving values 0..3 in quadword 0 and 4..7 in
    // quadword 2; the control 0x08 brings these two together in the low half, in column order.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    const __m128i w16 = _mm256_castsi256_si128(w);
    _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(w16, w16));
}

// Returns the first column it did not handle, from which the caller's scalar loop goes on; the
// other AVX2 loops do the same. From c0 = 3 to c1 = 21 it takes 3..10 and 11..18 and returns 19.
__attribute__((target("avx2"))) int accumulate_avx2(float* acc, const float* w, int c0, int c1, bool subtract) {
    int i = c0;
    for (; i + 8 <= c1; i += 8) {
        const __m256 a = _mm256_loadu_ps(acc + i), v = _mm256_loadu_ps(w + i);
        _mm256_storeu_ps(acc + i, subtract ? _mm256_sub_ps(a, v) : _mm256_add_ps(a, v));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i mean8(__m256 ax, __m256 ay, __m256i I) {
    const __m256 c = _mm256_set1_ps(tiny()), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 has = _mm256_cmp_ps(ay, c, _CMP_GE_OQ);
    __m256 x = quotient8(ax, ay);
    // The ordered comparison is false for NaN as well as for negative values, so the mask turns
    // both into 0. This has to come before the minimum, which would turn a NaN into 255.
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, zero, _CMP_GE_OQ));
    x = _mm256_min_ps(x, top);
    return _mm256_blendv_epi8(I, _mm256_cvttps_epi32(x), _mm256_castps_si256(has));
}

__attribute__((target("avx2"))) int mean_out_avx2(const float* ax, const float* ay, const unsigned char* I,
                                                   unsigned char* E, int c0, int c1) {
    int i = c0;
    for (; i + 8 <= c1; i += 8) store8(E + i, mean8(_mm256_loadu_ps(ax + i), _mm256_loadu_ps(ay + i), bytes8(I + i)));
    return i;
}

// acc - leaving + entering, stored back: the two steps of accumulate().
__attribute__((target("avx2"))) inline __m256 slide8(float* acc, const float* leaving, const float* entering) {
    // The order matters because each step rounds. With acc = 16777216 and both sums 1, subtracting
    // first gives 16777216 again, but adding first would round the 1 away and end at 16777215.
    const __m256 a = _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(acc), _mm256_loadu_ps(leaving)),
                                   _mm256_loadu_ps(entering));
    _mm256_storeu_ps(acc, a);
    return a;
}

// Slides only the columns it also writes to E. From the returned column on, the accumulators still
// hold the old window and the caller must slide them.
__attribute__((target("avx2"))) int mean_slide_avx2(float* ax, float* ay, const float* const* leaving,
                                                     const float* const* entering, const unsigned char* I,
                                                     unsigned char* E, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = slide8(ax + i, leaving[0] + i, entering[0] + i);
        const __m256 y = slide8(ay + i, leaving[1] + i, entering[1] + i);
        store8(E + i, mean8(x, y, bytes8(I + i)));
    }
    return i;
}

// A side's quotient where both sums pass the test, else I; then 0 below 1e-6.
__attribute__((target("avx2"))) inline __m256 side_mean8(__m256 n, __m256 d, __m256 If, __m256 c) {
    const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(absf8(n), c, _CMP_GE_OQ), _mm256_cmp_ps(absf8(d), c, _CMP_GE_OQ));
    const __m256 x = _mm256_blendv_ps(If, quotient8(n, d), ok);
    // Clears negative quotients too: n = -4 and d = 2 give -2, which becomes 0, as in the scalar
    // rule.
    return _mm256_and_ps(x, _mm256_cmp_ps(x, c, _CMP_GE_OQ));
}

__attribute__((target("avx2"))) inline __m256i threshold8(__m256i Ii, __m256 an1, __m256 ad1, __m256 an2,
                                                           __m256 ad2) {
    const __m256 c = _mm256_set1_ps(tiny()), limit = _mm256_set1_ps(256.0f);
    // The midpoint is formed in double, four lanes at a time, and rounded to float once, because
    // the scalar rule does not round the sum before halving it.
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256 If = _mm256_cvtepi32_ps(Ii);
    const __m256 x1 = side_mean8(an1, ad1, If, c);
    const __m256 x2 = side_mean8(an2, ad2, If, c);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x1)), _mm256_cvtps_pd(_mm256_castps256_ps128(x2))),
        half));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x1, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(x2, 1))),
        half));
    // Limiting to 256 keeps the conversion within integer range without altering the answer, since
    // 256 is already above the highest I. The insert also fills the upper half, which the cast
    // leaves undefined.
    const __m256 x = _mm256_min_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1), limit);
    const __m256i t = _mm256_cvttps_epi32(x);
    // The comparison gives all ones where t < I; masking with 255 leaves 255 or 0, the range
    // store8 expects.
    return _mm256_and_si256(_mm256_cmpgt_epi32(Ii, t), _mm256_set1_epi32(255));
}

// Evaluates both sides for all lanes and then selects one per lane, so a quotient from the side
// not selected, even NaN or infinite, has no effect.
__attribute__((target("avx2"))) inline __m256i stages8(__m256i Ii, __m256i Ei, __m256 an1, __m256 ad1, __m256 an2,
                                                        __m256 ad2) {
    const __m256 c = _mm256_set1_ps(tiny()), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 If = _mm256_cvtepi32_ps(Ii);
    const __m256 bright = _mm256_castsi256_ps(_mm256_cmpgt_epi32(Ii, Ei));
    const __m256 yb = _mm256_blendv_ps(If, quotient8(an2, ad2), _mm256_cmp_ps(ad2, c, _CMP_GE_OQ));
    const __m256 yd = _mm256_blendv_ps(If, quotient8(an1, ad1), _mm256_cmp_ps(absf8(ad1), c, _CMP_GE_OQ));
    __m256 y = _mm256_blendv_ps(yd, yb, bright);
    y = _mm256_blendv_ps(If, y, _mm256_cmp_ps(y, zero, _CMP_GE_OQ));  // negative or NaN: I
    // Must follow the replacement of NaN: this minimum returns its second operand when the first
    // is NaN, so such a lane would come out as 255 instead of I.
    y = _mm256_min_ps(y, top);
    return _mm256_cvttps_epi32(y);
}

__attribute__((target("avx2"))) int threshold_out_avx2(const unsigned char* I, const float* an1, const float* ad1,
                                                        const float* an2, const float* ad2, unsigned char* out,
                                                        int c0, int c1) {
    int i = c0;
    for (; i + 8 <= c1; i += 8)
        store8(out + i, threshold8(bytes8(I + i), _mm256_loadu_ps(an1 + i), _mm256_loadu_ps(ad1 + i),
                                   _mm256_loadu_ps(an2 + i), _mm256_loadu_ps(ad2 + i)));
    return i;
}

__attribute__((target("avx2"))) int stages_out_avx2(const unsigned char* I, const unsigned char* E, const float* an1,
                                                     const float* ad1, const float* an2, const float* ad2,
                                                     unsigned char* out, int c0, int c1) {
    int i = c0;
    for (; i + 8 <= c1; i += 8)
        store8(out + i, stages8(bytes8(I + i), bytes8(E + i), _mm256_loadu_ps(an1 + i), _mm256_loadu_ps(ad1 + i),
                                _mm256_loadu_ps(an2 + i), _mm256_loadu_ps(ad2 + i)));
    return i;
}

// Accumulators and sums in the order n1, n2, d1, d2.
__attribute__((target("avx2"))) int side_slide_avx2(float* const* acc, const float* const* leaving,
                                                     const float* const* entering, const unsigned char* I,
                                                     const unsigned char* E, unsigned char* out, int n,
                                                     bool threshold) {
    // All four accumulators of a block are slid before its output is computed, so the rule sees
    // the complete new window.
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 n1 = slide8(acc[0] + i, leaving[0] + i, entering[0] + i);
        const __m256 n2 = slide8(acc[1] + i, leaving[1] + i, entering[1] + i);
        const __m256 d1 = slide8(acc[2] + i, leaving[2] + i, entering[2] + i);
        const __m256 d2 = slide8(acc[3] + i, leaving[3] + i, entering[3] + i);
        const __m256i Ii = bytes8(I + i);
        // The rules take numerator and denominator side by side (n1, d1, n2, d2), unlike the
        // accumulator order n1, n2, d1, d2.
        store8(out + i, threshold ? threshold8(Ii, n1, d1, n2, d2) : stages8(Ii, bytes8(E + i), n1, d1, n2, d2));
    }
    return i;
}

}  // namespace

void accumulate(float* acc, const float* w, int c0, int c1, bool subtract) {
    int i = wide() ? accumulate_avx2(acc, w, c0, c1, subtract) : c0;
    // Multiplying by 1 or -1 is exact, so one loop serves both directions and only the sum is
    // rounded to float.
    const double sign = subtract ? -1.0 : 1.0;
    for (; i < c1; ++i) acc[i] = (float)((double)acc[i] + sign * (double)w[i]);
}

void mean_out(const float* ax, const float* ay, const unsigned char* I, unsigned char* E, int c0, int c1) {
    int i = wide() ? mean_out_avx2(ax, ay, I, E, c0, c1) : c0;
    for (; i < c1; ++i) E[i] = mean_value(I[i], ax[i], ay[i]);
}

void threshold_out(const unsigned char* I, const float* an1, const float* ad1, const float* an2, const float* ad2,
                   unsigned char* out, int c0, int c1) {
    int i = wide() ? threshold_out_avx2(I, an1, ad1, an2, ad2, out, c0, c1) : c0;
    for (; i < c1; ++i) out[i] = threshold_value(I[i], an1[i], ad1[i], an2[i], ad2[i]);
}

void stages_out(const unsigned char* I, const unsigned char* E, const float* an1, const float* ad1,
                const float* an2, const float* ad2, unsigned char* out, int c0, int c1) {
    int i = wide() ? stages_out_avx2(I, E, an1, ad1, an2, ad2, out, c0, c1) : c0;
    for (; i < c1; ++i) out[i] = stages_value(I[i], E[i], an1[i], ad1[i], an2[i], ad2[i]);
}

void mean_slide(float* ax, float* ay, const float* const* leaving, const float* const* entering,
                const unsigned char* I, unsigned char* E, int n) {
    // Columns before i are finished, accumulators included. For n = 19 the AVX2 loop covers 0..15
    // and leaves 16..18; at lower levels i is 0 and the steps below do the whole row.
    const int i = wide() ? mean_slide_avx2(ax, ay, leaving, entering, I, E, n) : 0;
    float* acc[2] = {ax, ay};
    for (int k = 0; k < 2; ++k) {
        // Starts at i, not 0, since a second slide of the earlier columns would corrupt their
        // running sums for the following rows.
        accumulate(acc[k], leaving[k], i, n, true);
        accumulate(acc[k], entering[k], i, n, false);
    }
    mean_out(ax, ay, I, E, i, n);
}

void side_slide(float* const* acc, const float* const* leaving, const float* const* entering, const unsigned char* I,
                const unsigned char* E, unsigned char* out, int n, bool threshold) {
    const int i = wide() ? side_slide_avx2(acc, leaving, entering, I, E, out, n, threshold) : 0;
    // The remaining columns need all four sums updated before either rule runs, because both
    // sides' numerators and denominators are read there.
    for (int k = 0; k < 4; ++k) {
        accumulate(acc[k], leaving[k], i, n, true);
        accumulate(acc[k], entering[k], i, n, false);
    }
    if (threshold) {
        // Indices 0, 2, 1, 3 pair each side's numerator with its own denominator; passing them in
        // storage order would divide n1 by n2.
        threshold_out(I, acc[0], acc[2], acc[1], acc[3], out, i, n);
    } else {
        stages_out(I, E, acc[0], acc[2], acc[1], acc[3], out, i, n);
    }
}

}  // namespace borbor_columns
