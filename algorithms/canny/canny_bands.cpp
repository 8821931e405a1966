// The detector of canny_edge: the steps of canny() on bands of rows shared
// out over the cores, their loops run on many pixels at once with the same
// operations in the same order per pixel, so that the edge map is the one
// canny() makes, whatever the vector width and the number of threads.
//
// Each band streams its rows through the steps: a row smoothed along the
// row, then the column sums of the rows around it, its magnitude and its
// suppression follow as soon as the rows they read exist, in small rings of
// rows that stay in the cache. Only the suppression's result leaves the band,
// as one 16-bit plane holding each candidate's magnitude (0 elsewhere), since
// the thresholds come from every band's candidates. Hysteresis then works on
// rows of bits: each band spreads its strong pixels down and up its rows,
// whole runs along a row at a time, then follows what is left inside its
// rows from every pixel next to an edge; then each seam between bands is
// followed inside a window from one band's middle to the next, all at once,
// and last, alone, the windows' edges without limit. The result
// is the set of candidates joined to a strong one, which does not depend on
// the order of following. The pixels waiting to be followed are kept in the
// candidate rows already made into bits, so no plane-sized stack is taken
// (and zeroed) per call; when those rows are full, the following goes over
// its rows again instead.
//
// Where the vectors keep single precision instead of the double the steps
// write:
// - a quotient of two floats evaluated in double and rounded to float is
//   the float quotient (double has more than twice float's precision plus
//   two bits), so the divisions run on floats;
// - along the rows a tap adds in[c] * k (a byte times a float, exact in
//   double) to a float sum below 512. When every tap is at least 2^-21, all
//   these values are multiples of 2^-44 below 2^9, so the double sum is
//   exact and its one rounding to float is the one of a fused multiply-add;
//   other kernels (sigma below about 0.2) take the double vectors;
// - the magnitude's root is worked out in float and corrected to the whole
//   number the double root + 0.5 truncates to (see round_root_avx2);
// - the suppression decides on signs only; the sign of a double sum of two
//   exact products is the sign of the float it rounds to.
// - along the columns a float times a float is exact in double, but the sum
//   may round in double before it rounds to float. For kernels whose taps
//   are all at least 2^-10 (sigma up to about 17) the sums run as fused float
//   multiply-adds, with a check of each tap's rounding error that picks out
//   every column where the two roundings could differ; those columns, and
//   the sums of other kernels, are taken in double, two or four at a time
//   (see col_f32_n);
// - the scaling by 90 / sum multiplies by the rounded reciprocal of the sum
//   and divides only where the result lies too near a whole number for the
//   truncation to be sure (see kScaleDoubt).
#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "algorithms/canny/canny.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

namespace {

constexpr int kHistSize = 32768;
constexpr int kHistWays = 2;  // histograms of a slot, taking turns

// ---- along the rows: tempim = (sum of in[c + cc] * k[cc]) / rowsum[c] ----

// Columns c0 .. c1 - 1 with only the taps that stay inside the row, in
// ascending order. The columns go side by side tap after tap: each sum's
// roundings wait on each other, different columns' do not.
void row_cut(const unsigned char* in, int cols, int c0, int c1, const float* kernel, int center,
             const float* rowsum, float* out) {
    for (int c = c0; c < c1; ++c) out[c] = 0.0f;
    for (int cc = -center; cc <= center; ++cc) {
        const int lo = std::max(c0, -cc), hi = std::min(c1, cols - cc);
        const double k = (double)kernel[center + cc];
        for (int c = lo; c < hi; ++c) out[c] = (float)((double)out[c] + (double)in[c + cc] * k);
    }
    for (int c = c0; c < c1; ++c) out[c] = (float)((double)out[c] / (double)rowsum[c]);
}

// Whole-window columns c0 <= c < c1 one at a time.
void row_whole_scalar(const unsigned char* in, int c0, int c1, const float* kernel, int ws,
                      float rsum, float* out) {
    const int center = ws / 2;
    for (int c = c0; c < c1; ++c) {
        float dot = 0.0f;
        const unsigned char* p = in + c - center;
        for (int t = 0; t < ws; ++t) dot = (float)((double)dot + (double)p[t] * (double)kernel[t]);
        out[c] = (float)((double)dot / (double)rsum);
    }
}

// Eight columns from bytes p[0..7] as four doubles each.
inline void bytes_to_pd(const unsigned char* p, __m128d* lo, __m128d* mid1, __m128d* mid2, __m128d* hi) {
    const __m128i z = _mm_setzero_si128();
    const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), z);
    const __m128i a = _mm_unpacklo_epi16(w, z), b = _mm_unpackhi_epi16(w, z);
    *lo = _mm_cvtepi32_pd(a);
    *mid1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(a, 0x0e));
    *mid2 = _mm_cvtepi32_pd(b);
    *hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(b, 0x0e));
}

inline __m128d round_to_float_pd(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

// Returns the first column not done.
int row_whole_sse2(const unsigned char* in, int c0, int c1, const float* kernel, int ws, float rsum,
                   float* out) {
    const int center = ws / 2;
    const __m128 vr = _mm_set1_ps(rsum);
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        const unsigned char* p = in + c - center;
        for (int t = 0; t < ws; ++t) {
            const __m128d k = _mm_set1_pd((double)kernel[t]);
            __m128d v0, v1, v2, v3;
            bytes_to_pd(p + t, &v0, &v1, &v2, &v3);
            a0 = round_to_float_pd(_mm_add_pd(a0, _mm_mul_pd(v0, k)));
            a1 = round_to_float_pd(_mm_add_pd(a1, _mm_mul_pd(v1, k)));
            a2 = round_to_float_pd(_mm_add_pd(a2, _mm_mul_pd(v2, k)));
            a3 = round_to_float_pd(_mm_add_pd(a3, _mm_mul_pd(v3, k)));
        }
        const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(a0), _mm_cvtpd_ps(a1));
        const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(a2), _mm_cvtpd_ps(a3));
        _mm_storeu_ps(out + c, _mm_div_ps(lo, vr));
        _mm_storeu_ps(out + c + 4, _mm_div_ps(hi, vr));
    }
    return c;
}

// The row's bytes as floats, for the fused taps to read whole vectors.
__attribute__((target("avx2"))) void bytes_to_floats_avx2(const unsigned char* in, int cols, float* out) {
    int c = 0;
    for (; c + 8 <= cols; c += 8)
        _mm256_storeu_ps(out + c, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(in + c)))));
    for (; c < cols; ++c) out[c] = (float)in[c];
}

// Each sum waits four cycles on the one before it: NA groups of eight
// columns keep both multiply-add units going.
template <int NA>
__attribute__((target("avx2,fma"))) inline int row_fma_n(const float* in, int c, int c1, const float* kernel, int ws,
                                                         float rsum, float* out) {
    const int center = ws / 2;
    const __m256 vr = _mm256_set1_ps(rsum);
    for (; c + 8 * NA <= c1; c += 8 * NA) {
        __m256 a[NA];
        for (int i = 0; i < NA; ++i) a[i] = _mm256_setzero_ps();
        const float* p = in + c - center;
        for (int t = 0; t < ws; ++t) {
            const __m256 k = _mm256_set1_ps(kernel[t]);
            for (int i = 0; i < NA; ++i) a[i] = _mm256_fmadd_ps(_mm256_loadu_ps(p + t + 8 * i), k, a[i]);
        }
        for (int i = 0; i < NA; ++i) _mm256_storeu_ps(out + c + 8 * i, _mm256_div_ps(a[i], vr));
    }
    return c;
}

__attribute__((target("avx2,fma"))) int row_whole_fma(const float* in, int c0, int c1, const float* kernel,
                                                      int ws, float rsum, float* out) {
    return row_fma_n<1>(in, row_fma_n<8>(in, c0, c1, kernel, ws, rsum, out), c1, kernel, ws, rsum, out);
}

#define KV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

KV_AVX512 inline __m512i load32(const short* p) { return _mm512_loadu_si512((const void*)p); }

// row_fma_n on sixteen columns a vector.
template <int NA>
KV_AVX512 inline int row_fma_512_n(const float* in, int c, int c1, const float* kernel, int ws, float rsum,
                                   float* out) {
    const int center = ws / 2;
    const __m512 vr = _mm512_set1_ps(rsum);
    for (; c + 16 * NA <= c1; c += 16 * NA) {
        __m512 a[NA];
        for (int i = 0; i < NA; ++i) a[i] = _mm512_setzero_ps();
        const float* p = in + c - center;
        for (int t = 0; t < ws; ++t) {
            const __m512 k = _mm512_set1_ps(kernel[t]);
            for (int i = 0; i < NA; ++i) a[i] = _mm512_fmadd_ps(_mm512_loadu_ps(p + t + 16 * i), k, a[i]);
        }
        for (int i = 0; i < NA; ++i) _mm512_storeu_ps(out + c + 16 * i, _mm512_div_ps(a[i], vr));
    }
    return c;
}

KV_AVX512 int row_whole_512(const float* in, int c0, int c1, const float* kernel, int ws, float rsum, float* out) {
    return row_fma_512_n<8>(in, c0, c1, kernel, ws, rsum, out);
}

__attribute__((target("avx2"))) int row_whole_avx2(const unsigned char* in, int c0, int c1,
                                                   const float* kernel, int ws, float rsum, float* out) {
    const int center = ws / 2;
    const __m128 vr = _mm_set1_ps(rsum);
    int c = c0;
    for (; c + 16 <= c1; c += 16) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        const unsigned char* p = in + c - center;
        for (int t = 0; t < ws; ++t) {
            const __m256d k = _mm256_set1_pd((double)kernel[t]);
            const __m128i b = _mm_loadu_si128((const __m128i*)(p + t));
            const __m256i lo = _mm256_cvtepu8_epi32(b), hi = _mm256_cvtepu8_epi32(_mm_srli_si128(b, 8));
            const __m256d v0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(lo));
            const __m256d v1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(lo, 1));
            const __m256d v2 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(hi));
            const __m256d v3 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(hi, 1));
            a0 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a0, _mm256_mul_pd(v0, k))));
            a1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a1, _mm256_mul_pd(v1, k))));
            a2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a2, _mm256_mul_pd(v2, k))));
            a3 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a3, _mm256_mul_pd(v3, k))));
        }
        _mm_storeu_ps(out + c, _mm_div_ps(_mm256_cvtpd_ps(a0), vr));
        _mm_storeu_ps(out + c + 4, _mm_div_ps(_mm256_cvtpd_ps(a1), vr));
        _mm_storeu_ps(out + c + 8, _mm_div_ps(_mm256_cvtpd_ps(a2), vr));
        _mm_storeu_ps(out + c + 12, _mm_div_ps(_mm256_cvtpd_ps(a3), vr));
    }
    return c;
}

// The fused multiply-add rounds once where the double sum rounds once too.
bool taps_fuse(const float* kernel, int ws) {
    for (int t = 0; t < ws; ++t)
        if (!(kernel[t] >= 0x1p-21f)) return false;
    return true;
}

// ---- along the columns: line = sum of in[t][c] * k[t], rounded to float
// after every tap; then smoothed = line * 90 / sum + 0.5 ----

void col_scalar(const float* const* in, const double* k, int n, int c0, int c1, float* line) {
    for (int c = c0; c < c1; ++c) {
        float a = 0.0f;
        for (int t = 0; t < n; ++t) a = (float)((double)a + (double)in[t][c] * k[t]);
        line[c] = a;
    }
}

int col_sse2(const float* const* in, const double* k, int n, int c0, int c1, float* line) {
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int t = 0; t < n; ++t) {
            const __m128d kk = _mm_set1_pd(k[t]);
            const __m128 lo = _mm_loadu_ps(in[t] + c), hi = _mm_loadu_ps(in[t] + c + 4);
            a0 = round_to_float_pd(_mm_add_pd(a0, _mm_mul_pd(_mm_cvtps_pd(lo), kk)));
            a1 = round_to_float_pd(_mm_add_pd(a1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(lo, lo)), kk)));
            a2 = round_to_float_pd(_mm_add_pd(a2, _mm_mul_pd(_mm_cvtps_pd(hi), kk)));
            a3 = round_to_float_pd(_mm_add_pd(a3, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(hi, hi)), kk)));
        }
        _mm_storeu_ps(line + c, _mm_movelh_ps(_mm_cvtpd_ps(a0), _mm_cvtpd_ps(a1)));
        _mm_storeu_ps(line + c + 4, _mm_movelh_ps(_mm_cvtpd_ps(a2), _mm_cvtpd_ps(a3)));
    }
    return c;
}

// The product of two floats is exact in double, so the multiply-add rounds
// the sum once, as the separate product and sum do. Each sum waits on the
// roundings of the one before it: NA groups of four columns at a time keep
// enough of them going.
template <int NA>
__attribute__((target("avx2,fma"))) inline int col_fma_n(const float* const* in, const double* k, int n, int c,
                                                         int c1, float* line) {
    for (; c + 4 * NA <= c1; c += 4 * NA) {
        __m256d a[NA];
        for (int i = 0; i < NA; ++i) a[i] = _mm256_setzero_pd();
        for (int t = 0; t < n; ++t) {
            const __m256d kk = _mm256_set1_pd(k[t]);
            const float* p = in[t] + c;
            for (int i = 0; i < NA; ++i)
                a[i] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 4 * i)), kk, a[i])));
        }
        for (int i = 0; i < NA; ++i) _mm_storeu_ps(line + c + 4 * i, _mm256_cvtpd_ps(a[i]));
    }
    return c;
}

__attribute__((target("avx2,fma"))) int col_fma(const float* const* in, const double* k, int n, int c0, int c1,
                                                float* line) {
    return col_fma_n<2>(in, k, n, col_fma_n<12>(in, k, n, c0, c1, line), c1, line);
}

// The same sums on floats. A tap's double sum rounds twice, to double and
// then to float; the float multiply-add rounds once, to the same float unless
// the double rounding lands exactly on a midpoint between two floats that the
// exact sum is not on. With every tap at least 2^-10, each nonzero input is
// at least about 2^-10 and each nonzero sum at least 2^-21, sums stay below
// 2^8, and a float times a float has at most 48 significant bits; so the exact
// sum fits in double (no trouble) unless the product lies below 2^-5 of the
// sum, and then the sum before the tap is within 2^-5 of the new one, their
// difference d is exact, and v * k - d, the rounding error, rounds to exactly
// half a unit of the result wherever the double rounding could go astray.
// Columns where that is seen anywhere among the taps are worked out again in
// double; exact midpoints of smooth areas set it off too, rarely enough.
bool taps_fit_float(const float* kernel, int ws) {
    for (int t = 0; t < ws; ++t)
        if (!(kernel[t] >= 0x1p-10f)) return false;
    return true;
}

template <int NA>
__attribute__((target("avx2,fma"))) inline int col_f32_n(const float* const* in, const double* k, const float* kf,
                                                         int n, int c, int c1, float* line) {
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), exponent = _mm256_set1_epi32(0x7f800000);
    const __m256i half_unit = _mm256_set1_epi32(24 << 23);  // 2^-24 of a power of two, in its bits
    for (; c + 8 * NA <= c1; c += 8 * NA) {
        __m256 a[NA];
        __m256i doubt[NA];
        for (int i = 0; i < NA; ++i) {
            a[i] = _mm256_setzero_ps();
            doubt[i] = _mm256_setzero_si256();
        }
        for (int t = 0; t < n; ++t) {
            const __m256 kk = _mm256_set1_ps(kf[t]);
            const float* p = in[t] + c;
            for (int i = 0; i < NA; ++i) {
                const __m256 v = _mm256_loadu_ps(p + 8 * i);
                const __m256 r = _mm256_fmadd_ps(v, kk, a[i]);
                const __m256 e = _mm256_fmsub_ps(v, kk, _mm256_sub_ps(r, a[i]));
                // |e| = 2^-24 * 2^exponent(r): the bits of |e| plus 24 << 23 are those of r's power of two.
                const __m256i pe = _mm256_add_epi32(_mm256_and_si256(_mm256_castps_si256(e), magnitude), half_unit);
                doubt[i] = _mm256_or_si256(doubt[i], _mm256_cmpeq_epi32(pe, _mm256_and_si256(_mm256_castps_si256(r), exponent)));
                a[i] = r;
            }
        }
        for (int i = 0; i < NA; ++i) {
            if (_mm256_testz_si256(doubt[i], doubt[i])) _mm256_storeu_ps(line + c + 8 * i, a[i]);
            else col_fma_n<2>(in, k, n, c + 8 * i, c + 8 * i + 8, line);
        }
    }
    return c;
}

__attribute__((target("avx2,fma"))) int col_f32(const float* const* in, const double* k, const float* kf, int n,
                                                int c0, int c1, float* line) {
    return col_f32_n<1>(in, k, kf, n, col_f32_n<4>(in, k, kf, n, c0, c1, line), c1, line);
}

// col_f32_n on sixteen columns a vector. The bits of |e| + 24 << 23 xor
// those of r's power of two are 0 exactly where col_f32_n sees doubt; their
// unsigned minimum over the taps keeps that.
template <int NA>
KV_AVX512 inline int col_f32_512_n(const float* const* in, const double* k, const float* kf, int n, int c, int c1,
                                   float* line) {
    const __m512i magnitude = _mm512_set1_epi32(0x7fffffff), exponent = _mm512_set1_epi32(0x7f800000);
    const __m512i half_unit = _mm512_set1_epi32(24 << 23);
    for (; c + 16 * NA <= c1; c += 16 * NA) {
        __m512 a[NA];
        __m512i sure[NA];
        for (int i = 0; i < NA; ++i) {
            a[i] = _mm512_setzero_ps();
            sure[i] = _mm512_set1_epi32(-1);
        }
        for (int t = 0; t < n; ++t) {
            const __m512 kk = _mm512_set1_ps(kf[t]);
            const float* p = in[t] + c;
            for (int i = 0; i < NA; ++i) {
                const __m512 v = _mm512_loadu_ps(p + 16 * i);
                const __m512 r = _mm512_fmadd_ps(v, kk, a[i]);
                const __m512 e = _mm512_fmsub_ps(v, kk, _mm512_sub_ps(r, a[i]));
                const __m512i pe = _mm512_add_epi32(_mm512_and_si512(_mm512_castps_si512(e), magnitude), half_unit);
                // 0x78: pe ^ (r & exponent). The masked minimum: GCC 12 warns of the plain one's undefined source.
                sure[i] = _mm512_mask_min_epu32(sure[i], 0xffff, sure[i],
                                                _mm512_ternarylogic_epi32(pe, _mm512_castps_si512(r), exponent, 0x78));
                a[i] = r;
            }
        }
        for (int i = 0; i < NA; ++i) {
            if (!_mm512_testn_epi32_mask(sure[i], sure[i])) _mm512_storeu_ps(line + c + 16 * i, a[i]);
            else col_fma_n<4>(in, k, n, c + 16 * i, c + 16 * i + 16, line);
        }
    }
    return c;
}

KV_AVX512 int col_f32_512(const float* const* in, const double* k, const float* kf, int n, int c0, int c1,
                          float* line) {
    return col_f32_512_n<1>(in, k, kf, n, col_f32_512_n<8>(in, k, kf, n, c0, c1, line), c1, line);
}

// Sums at the vector width of `level`; kf the taps as floats, `fit` whether
// they allow the float sums.
void col_sums(int level, bool fit, const float* const* in, const double* k, const float* kf, int n, int cols,
              float* line) {
    int c = 0;
    if (level >= simd::SIMD_AVX512 && fit) c = col_f32_512(in, k, kf, n, c, cols, line);
    if (level >= simd::SIMD_AVX2) c = fit ? col_f32(in, k, kf, n, c, cols, line) : col_fma(in, k, n, c, cols, line);
    if (level >= simd::SIMD_SSE2) c = col_sse2(in, k, n, c, cols, line);
    col_scalar(in, k, n, c, cols, line);
}

void scale_scalar(const float* line, int c0, int c1, double sum, short* out) {
    for (int c = c0; c < c1; ++c) out[c] = (short)((double)line[c] * 90.0 / sum + 0.5);
}

int scale_sse2(const float* line, int c0, int c1, double sum, short* out) {
    const __m128d s = _mm_set1_pd(sum), ninety = _mm_set1_pd(90.0), half = _mm_set1_pd(0.5);
    auto fin = [&](__m128 v) { return _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(_mm_mul_pd(_mm_cvtps_pd(v), ninety), s), half)); };
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        const __m128 lo = _mm_loadu_ps(line + c), hi = _mm_loadu_ps(line + c + 4);
        const __m128i a = _mm_unpacklo_epi64(fin(lo), fin(_mm_movehl_ps(lo, lo)));
        const __m128i b = _mm_unpacklo_epi64(fin(hi), fin(_mm_movehl_ps(hi, hi)));
        _mm_storeu_si128((__m128i*)(out + c), _mm_packs_epi32(a, b));
    }
    return c;
}

// The vectors multiply by the rounded reciprocal of the sum instead of
// dividing. L * 90 is exact; L * 90 * (1 / sum) is within 2^-51 of itself
// of the rounded quotient, which is below 2^16 (L below 2^9, the sum above
// 1/2), so within 2^-35 of it; and adding 0.5 rounds by 2^-38 at most. A
// result z farther than 2^-30 from a whole number therefore truncates as
// the rounded quotient + 0.5 does; groups with a z closer to one divide.
constexpr double kScaleDoubt = 0x1p-30;

__attribute__((target("avx2"))) inline __m128i scale4_avx2(const float* line, __m256d s) {
    const __m256d v = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(line)), _mm256_set1_pd(90.0));
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_div_pd(v, s), _mm256_set1_pd(0.5)));
}

// z = L * 90 * inv + 0.5 of four columns; *doubt gets the lanes too close to
// a whole number.
__attribute__((target("avx2"))) inline __m128i scale4_fast_avx2(const float* line, __m256d inv, __m256d* doubt) {
    const __m256d v = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(line)), _mm256_set1_pd(90.0));
    const __m256d z = _mm256_add_pd(_mm256_mul_pd(v, inv), _mm256_set1_pd(0.5));
    const __m256d off = _mm256_sub_pd(z, _mm256_round_pd(z, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m256d dist = _mm256_andnot_pd(_mm256_set1_pd(-0.0), off);
    *doubt = _mm256_or_pd(*doubt, _mm256_cmp_pd(dist, _mm256_set1_pd(kScaleDoubt), _CMP_LE_OQ));
    return _mm256_cvttpd_epi32(z);
}

__attribute__((target("avx2"))) int scale_avx2(const float* line, int c0, int c1, double sum, short* out) {
    const __m256d s = _mm256_set1_pd(sum), inv = _mm256_set1_pd(1.0 / sum);
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        __m256d doubt = _mm256_setzero_pd();
        const __m128i lo = scale4_fast_avx2(line + c, inv, &doubt), hi = scale4_fast_avx2(line + c + 4, inv, &doubt);
        if (_mm256_testz_pd(doubt, doubt)) _mm_storeu_si128((__m128i*)(out + c), _mm_packs_epi32(lo, hi));
        else _mm_storeu_si128((__m128i*)(out + c), _mm_packs_epi32(scale4_avx2(line + c, s), scale4_avx2(line + c + 4, s)));
    }
    return c;
}

// scale_avx2 on sixteen columns at a time (the zero-masked forms: GCC 12
// warns of the unmasked ones' undefined source).
KV_AVX512 inline __m256i scale8_512(const float* line, __m512d inv, __mmask8* doubt) {
    const __m512d v = _mm512_mul_pd(_mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(line)), _mm512_set1_pd(90.0));
    const __m512d z = _mm512_add_pd(_mm512_mul_pd(v, inv), _mm512_set1_pd(0.5));
    const __m512d off = _mm512_sub_pd(z, _mm512_maskz_roundscale_pd(0xff, z, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m512i dist = _mm512_and_epi64(_mm512_castpd_si512(off), _mm512_set1_epi64(0x7fffffffffffffff));
    *doubt |= _mm512_cmp_pd_mask(_mm512_castsi512_pd(dist), _mm512_set1_pd(kScaleDoubt), _CMP_LE_OQ);
    return _mm512_maskz_cvttpd_epi32(0xff, z);
}

KV_AVX512 int scale_512(const float* line, int c0, int c1, double sum, short* out) {
    const __m512d inv = _mm512_set1_pd(1.0 / sum);
    int c = c0;
    for (; c + 16 <= c1; c += 16) {
        __mmask8 doubt = 0;
        const __m256i lo = scale8_512(line + c, inv, &doubt), hi = scale8_512(line + c + 8, inv, &doubt);
        if (!doubt) _mm256_storeu_si256((__m256i*)(out + c), _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xd8));
        else scale_avx2(line, c, c + 16, sum, out);
    }
    return c;
}

// smoothed = line * 90 / sum + 0.5, truncated, at the vector width of `level`.
void scale_row(int level, const float* line, int cols, double sum, short* out) {
    int c = 0;
    if (level >= simd::SIMD_AVX512) c = scale_512(line, c, cols, sum, out);
    if (level >= simd::SIMD_AVX2) c = scale_avx2(line, c, cols, sum, out);
    if (level >= simd::SIMD_SSE2) c = scale_sse2(line, c, cols, sum, out);
    scale_scalar(line, c, cols, sum, out);
}

// ---- first differences and magnitude ----

inline short magnitude_of(int dx, int dy) {
    return (short)(0.5 + std::sqrt((double)(dx * dx) + (double)(dy * dy)));
}

// Interior columns c .. cols - 2 of a row whose differences along the
// column are down - up; returns the first column not done.
int magnitude_row_sse2(const short* up, const short* row, const short* down, int cols, int c, short* mag) {
    const __m128d half = _mm_set1_pd(0.5);
    for (; c + 8 <= cols - 1; c += 8) {
        const __m128i dx = _mm_sub_epi16(_mm_loadu_si128((const __m128i*)(row + c + 1)),
                                         _mm_loadu_si128((const __m128i*)(row + c - 1)));
        const __m128i dy = _mm_sub_epi16(_mm_loadu_si128((const __m128i*)(down + c)),
                                         _mm_loadu_si128((const __m128i*)(up + c)));
        const __m128i lo = _mm_unpacklo_epi16(dx, dy), hi = _mm_unpackhi_epi16(dx, dy);
        const __m128i q0 = _mm_madd_epi16(lo, lo), q1 = _mm_madd_epi16(hi, hi);
        auto m2 = [&](__m128i q) { return _mm_cvttpd_epi32(_mm_add_pd(half, _mm_sqrt_pd(_mm_cvtepi32_pd(q)))); };
        const __m128i a = _mm_unpacklo_epi64(m2(q0), m2(_mm_shuffle_epi32(q0, 0x0e)));
        const __m128i b = _mm_unpacklo_epi64(m2(q1), m2(_mm_shuffle_epi32(q1, 0x0e)));
        _mm_storeu_si128((__m128i*)(mag + c), _mm_packs_epi32(a, b));
    }
    return c;
}

// The double root + 0.5 truncates to the m with (m - 1/2)^2 <= v < (m + 1/2)^2,
// that is m^2 - m < v <= m^2 + m (m = 0 for v = 0): the root of a whole
// number lies at least 1/(4 (m + 1)) from a half, far more than its rounding.
// The float root of the float v is within 0.004 of the true root and never
// truncates below m (at the least v of each m, m^2 - m + 1, it does not, and
// it grows with v; every m up to 32457 checked), so at most one step down
// corrects it.
__attribute__((target("avx2"))) inline __m256i round_root_avx2(__m256i v) {
    __m256i m = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)), _mm256_set1_ps(0.5f)));
    const __m256i sq = _mm256_mullo_epi32(m, m);
    // m too large: m^2 - m >= v and m > 0.
    const __m256i too_large = _mm256_andnot_si256(_mm256_cmpgt_epi32(v, _mm256_sub_epi32(sq, m)),
                                                  _mm256_cmpgt_epi32(m, _mm256_setzero_si256()));
    return _mm256_add_epi32(m, too_large);  // all ones is -1
}

__attribute__((target("avx2"))) int magnitude_row_avx2(const short* up, const short* row, const short* down,
                                                       int cols, int c, short* mag) {
    for (; c + 16 <= cols - 1; c += 16) {
        const __m256i dx = _mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)(row + c + 1)),
                                            _mm256_loadu_si256((const __m256i*)(row + c - 1)));
        const __m256i dy = _mm256_sub_epi16(_mm256_loadu_si256((const __m256i*)(down + c)),
                                            _mm256_loadu_si256((const __m256i*)(up + c)));
        // Lanes in the order of the 128-bit halves; packs_epi32 puts them back.
        const __m256i lo = _mm256_unpacklo_epi16(dx, dy), hi = _mm256_unpackhi_epi16(dx, dy);
        const __m256i a = round_root_avx2(_mm256_madd_epi16(lo, lo)), b = round_root_avx2(_mm256_madd_epi16(hi, hi));
        _mm256_storeu_si256((__m256i*)(mag + c), _mm256_packs_epi32(a, b));
    }
    return c;
}

// round_root_avx2 on sixteen sums (the zero-masked forms: GCC 12 warns of
// the unmasked ones' undefined source).
KV_AVX512 inline __m512i round_root_512(__m512i v) {
    const __m512 root = _mm512_maskz_sqrt_ps(0xffff, _mm512_maskz_cvtepi32_ps(0xffff, v));
    const __m512i m = _mm512_maskz_cvttps_epi32(0xffff, _mm512_add_ps(root, _mm512_set1_ps(0.5f)));
    const __mmask16 too_large = _mm512_cmple_epi32_mask(v, _mm512_sub_epi32(_mm512_mullo_epi32(m, m), m)) &
                                _mm512_cmpgt_epi32_mask(m, _mm512_setzero_si512());
    return _mm512_mask_sub_epi32(m, too_large, m, _mm512_set1_epi32(1));
}

// magnitude_row_avx2 on 32 columns a vector, from column 1.
KV_AVX512 int magnitude_row_512(const short* up, const short* row, const short* down, int cols, short* mag) {
    int c = 1;
    for (; c + 32 <= cols - 1; c += 32) {
        const __m512i dx = _mm512_sub_epi16(load32(row + c + 1), load32(row + c - 1));
        const __m512i dy = _mm512_sub_epi16(load32(down + c), load32(up + c));
        const __m512i lo = _mm512_unpacklo_epi16(dx, dy), hi = _mm512_unpackhi_epi16(dx, dy);
        const __m512i a = round_root_512(_mm512_madd_epi16(lo, lo)), b = round_root_512(_mm512_madd_epi16(hi, hi));
        _mm512_storeu_si512((void*)(mag + c), _mm512_packs_epi32(a, b));
    }
    return c;
}

void magnitude_row_at(int level, const short* up, const short* row, const short* down, int cols, short* mag) {
    mag[0] = magnitude_of(row[1] - row[0], down[0] - up[0]);
    mag[cols - 1] = magnitude_of(row[cols - 1] - row[cols - 2], down[cols - 1] - up[cols - 1]);
    int c = 1;
    if (level >= simd::SIMD_AVX512) c = magnitude_row_512(up, row, down, cols, mag);
    if (level >= simd::SIMD_AVX2) c = magnitude_row_avx2(up, row, down, cols, c, mag);
    if (level >= simd::SIMD_SSE2) c = magnitude_row_sse2(up, row, down, cols, c, mag);
    for (; c < cols - 1; ++c) mag[c] = magnitude_of(row[c + 1] - row[c - 1], down[c] - up[c]);
}

// ---- non-maximum suppression ----

// Rows above, at and below the pixel's row: magnitudes m[0..2] and
// smoothed values s[0..2].
struct Around {
    const short* m[3];
    const short* s[3];
};

// Columns c0 .. c1 - 1 as canny_nms_row does them, the neighbours taken from
// three separate rows: out = M on a candidate, 0 elsewhere.
void nms_row_scalar(const Around& a, int c0, int c1, short* out) {
    // Neighbours in the order NW N NE W M E SW S SE, picked by octant as in
    // canny_nms_row.
    enum { NW, N, NE, W, M, E, SW, S, SE };
    static const unsigned char pick[8][8] = {
        {M, W, NW, W, M, E, SE, E},  {N, NW, N, M, S, SE, S, M},  {M, W, W, SW, M, E, E, NE},
        {S, SW, M, S, N, NE, M, N},  {E, M, NE, E, W, M, SW, W},  {NE, N, N, M, SW, S, S, M},
        {E, M, E, SE, W, M, W, NW},  {SE, S, M, S, NW, N, M, N},
    };
    for (int c = c0; c < c1; ++c) {
        const int m00 = a.m[1][c];
        if (m00 == 0) {
            out[c] = 0;
            continue;
        }
        const int v[9] = {a.m[0][c - 1], a.m[0][c], a.m[0][c + 1], a.m[1][c - 1], m00,
                          a.m[1][c + 1], a.m[2][c - 1], a.m[2][c], a.m[2][c + 1]};
        const int gx = a.s[1][c + 1] - a.s[1][c - 1], gy = a.s[2][c] - a.s[0][c];
        const float xperp = (float)(-(double)gx / (double)m00);
        const float yperp = (float)((double)gy / (double)m00);
        const int ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
        const int q = (gx < 0) * 4 + (gy < 0) * 2;
        const int steep = q == 6 ? (ax <= ay) : (ax < ay);
        const unsigned char* o = pick[q + steep];
        const float mag1 = (float)((double)(v[o[0]] - v[o[1]]) * (double)xperp +
                                   (double)(v[o[2]] - v[o[3]]) * (double)yperp);
        const float mag2 = (float)((double)(v[o[4]] - v[o[5]]) * (double)xperp +
                                   (double)(v[o[6]] - v[o[7]]) * (double)yperp);
        out[c] = ((mag1 <= 0.0f) & (mag2 < 0.0f)) ? (short)m00 : (short)0;
    }
}

// Selects by mask: m ? a : b.
__attribute__((target("avx2"))) inline __m256i sel(__m256i m, __m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, m);
}

// Per operand the eight octants' differences, chosen by steepness, then the
// sign of gy, then the sign of gx.
__attribute__((target("avx2"))) inline __m256i pick8(__m256i nx, __m256i ny, __m256i st, __m256i q0,
                                                      __m256i q1, __m256i q2, __m256i q3, __m256i q4,
                                                      __m256i q5, __m256i q6, __m256i q7) {
    const __m256i y0 = sel(ny, sel(st, q3, q2), sel(st, q1, q0));
    const __m256i y1 = sel(ny, sel(st, q7, q6), sel(st, q5, q4));
    return sel(nx, y1, y0);
}

// 16-bit lanes 8 * half .. 8 * half + 7 as 32-bit integers.
__attribute__((target("avx2"))) inline __m256i wide16(__m256i v, int half) {
    return _mm256_cvtepi16_epi32(half ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
}

// 32-bit lanes 4 * q .. 4 * q + 3 as doubles.
__attribute__((target("avx2"))) inline __m256d lane4(__m256i v, int q) {
    return _mm256_cvtepi32_pd(q ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
}
__attribute__((target("avx2"))) inline __m256d lane4(__m256 v, int q) {
    return _mm256_cvtps_pd(q ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v));
}

// Eight pixels: all ones where mag1 <= 0 and mag2 < 0.
__attribute__((target("avx2"))) inline __m256i keep8(__m256i M, __m256i gx, __m256i gy, __m256i d1,
                                                      __m256i d2, __m256i d3, __m256i d4, int h) {
    const __m256 mm = _mm256_cvtepi32_ps(_mm256_max_epi32(wide16(M, h), _mm256_set1_epi32(1)));
    const __m256 xp = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_setzero_si256(), wide16(gx, h))), mm);
    const __m256 yp = _mm256_div_ps(_mm256_cvtepi32_ps(wide16(gy, h)), mm);
    const __m256i e1 = wide16(d1, h), e2 = wide16(d2, h), e3 = wide16(d3, h), e4 = wide16(d4, h);
    const __m256i idx = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m128i res[2];
    for (int q = 0; q < 2; ++q) {
        const __m256d x4 = lane4(xp, q), y4 = lane4(yp, q);
        const __m256d m1 = _mm256_add_pd(_mm256_mul_pd(lane4(e1, q), x4), _mm256_mul_pd(lane4(e2, q), y4));
        const __m256d m2 = _mm256_add_pd(_mm256_mul_pd(lane4(e3, q), x4), _mm256_mul_pd(lane4(e4, q), y4));
        const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(m1, _mm256_setzero_pd(), _CMP_LE_OQ),
                                         _mm256_cmp_pd(m2, _mm256_setzero_pd(), _CMP_LT_OQ));
        // Four 64-bit masks: their low halves, in order.
        res[q] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(ok), idx));
    }
    return _mm256_set_m128i(res[1], res[0]);
}

__attribute__((target("avx2"))) inline __m256i load16(const short* p) {
    return _mm256_loadu_si256((const __m256i*)p);
}

// The octant's differences of canny_nms_row for the sixteen interior
// columns c .. c + 15 (the tie rules as there).
__attribute__((target("avx2"))) inline void nms16_avx2(const Around& a, int c, short* out) {
    const __m256i zero = _mm256_setzero_si256();
    {
        const short *mu = a.m[0] + c, *m = a.m[1] + c, *md = a.m[2] + c;
        const __m256i M = load16(m), N = load16(mu), S = load16(md), W = load16(m - 1), E = load16(m + 1);
        const __m256i NW = load16(mu - 1), NE = load16(mu + 1), SW = load16(md - 1), SE = load16(md + 1);
        const __m256i gx = _mm256_sub_epi16(load16(a.s[1] + c + 1), load16(a.s[1] + c - 1));
        const __m256i gy = _mm256_sub_epi16(load16(a.s[2] + c), load16(a.s[0] + c));
        const __m256i nx = _mm256_cmpgt_epi16(zero, gx), ny = _mm256_cmpgt_epi16(zero, gy);
        const __m256i ax = _mm256_abs_epi16(gx), ay = _mm256_abs_epi16(gy);
        const __m256i st = _mm256_or_si256(
            _mm256_cmpgt_epi16(ay, ax),
            _mm256_and_si256(_mm256_and_si256(nx, ny), _mm256_cmpeq_epi16(ax, ay)));
#define KV_D(a, b) _mm256_sub_epi16(a, b)
        const __m256i d1 = pick8(nx, ny, st, KV_D(M, W), KV_D(N, NW), KV_D(M, W), KV_D(S, SW), KV_D(E, M),
                                 KV_D(NE, N), KV_D(E, M), KV_D(SE, S));
        const __m256i d2 = pick8(nx, ny, st, KV_D(NW, W), KV_D(N, M), KV_D(W, SW), KV_D(M, S), KV_D(NE, E),
                                 KV_D(N, M), KV_D(E, SE), KV_D(M, S));
        const __m256i d3 = pick8(nx, ny, st, KV_D(M, E), KV_D(S, SE), KV_D(M, E), KV_D(N, NE), KV_D(W, M),
                                 KV_D(SW, S), KV_D(W, M), KV_D(NW, N));
        const __m256i d4 = pick8(nx, ny, st, KV_D(SE, E), KV_D(S, M), KV_D(E, NE), KV_D(M, N), KV_D(SW, W),
                                 KV_D(S, M), KV_D(W, NW), KV_D(M, N));
#undef KV_D
        const __m256i nz = _mm256_xor_si256(_mm256_cmpeq_epi16(M, zero), _mm256_set1_epi16(-1));
        // mag1 * M is near V1 = d2 gy - d1 gx, mag2 * M near V2 = d4 gy - d3 gx,
        // whole numbers. The quotients xperp and yperp are off by 2^-24 of
        // themselves at most and the rest is exact up to a rounding that
        // keeps the sign, so mag has the sign of V wherever |V| exceeds
        // 2^-23 T, T = |d1 gx| + |d2 gy| (mag and V are both 0 when T is).
        // Only groups with a pixel in doubt take the double products.
        const __m256i gl = _mm256_unpacklo_epi16(gx, gy), gh = _mm256_unpackhi_epi16(gx, gy);
        const __m256i al = _mm256_unpacklo_epi16(ax, ay), ah = _mm256_unpackhi_epi16(ax, ay);
        __m256i v[2][2], sure[2][2];
        const __m256i pairs[2][2] = {{d1, d2}, {d3, d4}};
        for (int j = 0; j < 2; ++j) {
            const __m256i na = _mm256_sub_epi16(zero, pairs[j][0]), b = pairs[j][1];
            const __m256i pa = _mm256_abs_epi16(pairs[j][0]), pb = _mm256_abs_epi16(b);
            v[j][0] = _mm256_madd_epi16(_mm256_unpacklo_epi16(na, b), gl);
            v[j][1] = _mm256_madd_epi16(_mm256_unpackhi_epi16(na, b), gh);
            for (int h = 0; h < 2; ++h) {
                const __m256i t = _mm256_madd_epi16(h ? _mm256_unpackhi_epi16(pa, pb) : _mm256_unpacklo_epi16(pa, pb), h ? ah : al);
                sure[j][h] = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(v[j][h]), _mm256_srli_epi32(t, 23)),
                                             _mm256_cmpeq_epi32(t, zero));
            }
        }
        // Lanes of the 128-bit halves in order again (see magnitude_row_avx2).
        const __m256i sure16 = _mm256_packs_epi32(_mm256_and_si256(sure[0][0], sure[1][0]),
                                                  _mm256_and_si256(sure[0][1], sure[1][1]));
        __m256i k16;
        if (_mm256_testc_si256(_mm256_or_si256(sure16, _mm256_cmpeq_epi16(M, zero)), _mm256_set1_epi16(-1))) {
            // mag1 <= 0 and mag2 < 0.
            const __m256i k_lo = _mm256_andnot_si256(_mm256_cmpgt_epi32(v[0][0], zero), _mm256_cmpgt_epi32(zero, v[1][0]));
            const __m256i k_hi = _mm256_andnot_si256(_mm256_cmpgt_epi32(v[0][1], zero), _mm256_cmpgt_epi32(zero, v[1][1]));
            k16 = _mm256_packs_epi32(k_lo, k_hi);
        } else {
            const __m256i k0 = keep8(M, gx, gy, d1, d2, d3, d4, 0), k1 = keep8(M, gx, gy, d1, d2, d3, d4, 1);
            // 32-bit masks to 16-bit ones (packs interleaves the halves).
            k16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(k0, k1), 0xd8);
        }
        _mm256_storeu_si256((__m256i*)(out + c), _mm256_and_si256(_mm256_and_si256(k16, nz), M));
    }
}

// Interior columns from c on, sixteen at a time; returns the first column
// not done.
__attribute__((target("avx2"))) int nms_row_avx2(const Around& a, int cols, int c, short* out) {
    for (; c + 16 <= cols - 1; c += 16) {
        nms16_avx2(a, c, out);
        // The last columns as a group that overlaps the one before: those
        // get the same values again, and no pixel is left to the slow loop.
        if (c + 16 < cols - 1 && c + 32 > cols - 1) c = cols - 1 - 32;
    }
    return c;
}

// m ? a : b, per 16-bit lane.
KV_AVX512 inline __m512i sel32(__mmask32 m, __m512i a, __m512i b) { return _mm512_mask_blend_epi16(m, b, a); }

KV_AVX512 inline __m512i pick8_512(__mmask32 nx, __mmask32 ny, __mmask32 st, __m512i q0, __m512i q1, __m512i q2,
                                   __m512i q3, __m512i q4, __m512i q5, __m512i q6, __m512i q7) {
    const __m512i y0 = sel32(ny, sel32(st, q3, q2), sel32(st, q1, q0));
    const __m512i y1 = sel32(ny, sel32(st, q7, q6), sel32(st, q5, q4));
    return sel32(nx, y1, y0);
}

// nms16_avx2 on 32 columns at once; the pixels where the signs of V1 and V2
// are in doubt are done again one at a time.
KV_AVX512 int nms_row_512(const Around& a, int cols, int c, short* out) {
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi32(-1);
    for (; c + 32 <= cols - 1; c += 32) {
        const short *mu = a.m[0] + c, *m = a.m[1] + c, *md = a.m[2] + c;
        const __m512i M = load32(m), N = load32(mu), S = load32(md), W = load32(m - 1), E = load32(m + 1);
        const __m512i NW = load32(mu - 1), NE = load32(mu + 1), SW = load32(md - 1), SE = load32(md + 1);
        const __m512i gx = _mm512_sub_epi16(load32(a.s[1] + c + 1), load32(a.s[1] + c - 1));
        const __m512i gy = _mm512_sub_epi16(load32(a.s[2] + c), load32(a.s[0] + c));
        const __mmask32 nx = _mm512_cmpgt_epi16_mask(zero, gx), ny = _mm512_cmpgt_epi16_mask(zero, gy);
        const __m512i ax = _mm512_abs_epi16(gx), ay = _mm512_abs_epi16(gy);
        const __mmask32 st = _mm512_cmpgt_epi16_mask(ay, ax) | (nx & ny & _mm512_cmpeq_epi16_mask(ax, ay));
#define KV_D(a, b) _mm512_sub_epi16(a, b)
        const __m512i d1 = pick8_512(nx, ny, st, KV_D(M, W), KV_D(N, NW), KV_D(M, W), KV_D(S, SW), KV_D(E, M),
                                     KV_D(NE, N), KV_D(E, M), KV_D(SE, S));
        const __m512i d2 = pick8_512(nx, ny, st, KV_D(NW, W), KV_D(N, M), KV_D(W, SW), KV_D(M, S), KV_D(NE, E),
                                     KV_D(N, M), KV_D(E, SE), KV_D(M, S));
        const __m512i d3 = pick8_512(nx, ny, st, KV_D(M, E), KV_D(S, SE), KV_D(M, E), KV_D(N, NE), KV_D(W, M),
                                     KV_D(SW, S), KV_D(W, M), KV_D(NW, N));
        const __m512i d4 = pick8_512(nx, ny, st, KV_D(SE, E), KV_D(S, M), KV_D(E, NE), KV_D(M, N), KV_D(SW, W),
                                     KV_D(S, M), KV_D(W, NW), KV_D(M, N));
#undef KV_D
        // As in nms16_avx2: V = d2 gy - d1 gx and d4 gy - d3 gx, sure of
        // their sign where |V| > 2^-23 T.
        const __m512i gl = _mm512_unpacklo_epi16(gx, gy), gh = _mm512_unpackhi_epi16(gx, gy);
        const __m512i al = _mm512_unpacklo_epi16(ax, ay), ah = _mm512_unpackhi_epi16(ax, ay);
        __m512i v[2][2];
        __mmask16 sure_lo = 0xffff, sure_hi = 0xffff;
        const __m512i pairs[2][2] = {{d1, d2}, {d3, d4}};
        for (int j = 0; j < 2; ++j) {
            const __m512i na = _mm512_sub_epi16(zero, pairs[j][0]), b = pairs[j][1];
            const __m512i pa = _mm512_abs_epi16(pairs[j][0]), pb = _mm512_abs_epi16(b);
            v[j][0] = _mm512_madd_epi16(_mm512_unpacklo_epi16(na, b), gl);
            v[j][1] = _mm512_madd_epi16(_mm512_unpackhi_epi16(na, b), gh);
            for (int h = 0; h < 2; ++h) {
                const __m512i t = _mm512_madd_epi16(h ? _mm512_unpackhi_epi16(pa, pb) : _mm512_unpacklo_epi16(pa, pb), h ? ah : al);
                // The zero-masked forms: GCC 12 warns of the unmasked ones' undefined source.
                (h ? sure_hi : sure_lo) &= _mm512_cmpgt_epi32_mask(_mm512_maskz_abs_epi32(0xffff, v[j][h]), _mm512_maskz_srli_epi32(0xffff, t, 23)) |
                        _mm512_cmpeq_epi32_mask(t, zero);
            }
        }
        // mag1 <= 0 and mag2 < 0; packs puts the lanes of the 128-bit
        // halves back in order.
        const __mmask16 k_lo = _mm512_cmple_epi32_mask(v[0][0], zero) & _mm512_cmplt_epi32_mask(v[1][0], zero);
        const __mmask16 k_hi = _mm512_cmple_epi32_mask(v[0][1], zero) & _mm512_cmplt_epi32_mask(v[1][1], zero);
        const __m512i k16 = _mm512_packs_epi32(_mm512_maskz_mov_epi32(k_lo, ones), _mm512_maskz_mov_epi32(k_hi, ones));
        _mm512_storeu_si512((void*)(out + c), _mm512_and_si512(k16, M));
        // The pixels in doubt, one by one: bit 4 q + i of a half stands for
        // column 8 q + i, or 8 q + 4 + i in the high half.
        for (uint32_t u = (uint32_t)(__mmask16)~sure_lo | (uint32_t)(__mmask16)~sure_hi << 16; u; u &= u - 1) {
            const int b = __builtin_ctz(u), l = b & 15;
            const int col = c + 8 * (l >> 2) + (l & 3) + (b >> 4) * 4;
            nms_row_scalar(a, col, col + 1, out);
        }
        if (c + 32 < cols - 1 && c + 64 > cols - 1) c = cols - 1 - 64;
    }
    return c;
}

// ---- one band: smoothing, magnitude and suppression, row after row ----

struct Source {
    const imgdes* img;
    int k, bytes;  // channel, bytes per pixel
};

// Shuffles that pick, from the 48 bytes of 16 three-byte pixels, channel k
// of each (gather) or, from channel k of 16 pixels, its bytes among the 48
// (scatter): table[k][v] for the 16-byte part v; 0x80 clears a byte.
// For 64 pixels at once (gather64): wide[k][0][i] picks byte 3 i + k of
// the first 128 bytes, wide[k][1][i] the same byte counted from byte 64,
// for the pixels whose bit is set in upper[k].
struct Shuffles {
    unsigned char gather[3][3][16], scatter[3][3][16];
    unsigned char wide[3][2][64];
    uint64_t upper[3];
    Shuffles() {
        for (int k = 0; k < 3; ++k) {
            for (int v = 0; v < 3; ++v)
                for (int i = 0; i < 16; ++i) {
                    const int from = 3 * i + k, to = 16 * v + i;
                    gather[k][v][i] = from / 16 == v ? (unsigned char)(from % 16) : 0x80;
                    scatter[k][v][i] = to % 3 == k ? (unsigned char)(to / 3) : 0x80;
                }
            upper[k] = 0;
            for (int i = 0; i < 64; ++i) {
                const int from = 3 * i + k;
                wide[k][0][i] = (unsigned char)(from & 127);
                wide[k][1][i] = (unsigned char)((from - 64) & 127);
                if (from >= 128) upper[k] |= (uint64_t)1 << i;
            }
        }
    }
};
const Shuffles kShuffles;

__attribute__((target("avx2"))) int gather_avx2(const unsigned char* px, int k, int cols, unsigned char* out) {
    const __m128i m0 = _mm_loadu_si128((const __m128i*)kShuffles.gather[k][0]);
    const __m128i m1 = _mm_loadu_si128((const __m128i*)kShuffles.gather[k][1]);
    const __m128i m2 = _mm_loadu_si128((const __m128i*)kShuffles.gather[k][2]);
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        const unsigned char* p = px + 3 * (size_t)c;
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)p), m0),
                                                    _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 16)), m1)),
                                       _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(p + 32)), m2));
        _mm_storeu_si128((__m128i*)(out + c), v);
    }
    return c;
}

// gather_avx2 on 64 pixels at a time.
KV_AVX512 int gather_512(const unsigned char* px, int k, int cols, unsigned char* out) {
    const __m512i lo = _mm512_loadu_si512((const void*)kShuffles.wide[k][0]);
    const __m512i hi = _mm512_loadu_si512((const void*)kShuffles.wide[k][1]);
    const __mmask64 upper = (__mmask64)kShuffles.upper[k];
    int c = 0;
    for (; c + 64 <= cols; c += 64) {
        const unsigned char* p = px + 3 * (size_t)c;
        const __m512i a = _mm512_loadu_si512((const void*)p), b = _mm512_loadu_si512((const void*)(p + 64));
        const __m512i d = _mm512_loadu_si512((const void*)(p + 128));
        const __m512i first = _mm512_permutex2var_epi8(a, lo, b), second = _mm512_permutex2var_epi8(b, hi, d);
        _mm512_storeu_si512((void*)(out + c), _mm512_mask_blend_epi8(upper, first, second));
    }
    return c;
}

// Byte row r of the channel's area: in the image itself for 8 bits, else
// gathered into `buf`.
const unsigned char* source_row(const Source& src, int r, unsigned char* buf, int cols, int level) {
    const unsigned char* px = img_row(src.img, src.img->sty + (unsigned)r) + (size_t)src.img->stx * src.bytes;
    if (src.bytes == 1) return px;
    int c = level >= simd::SIMD_AVX512 ? gather_512(px, src.k, cols, buf) : 0;
    if (level >= simd::SIMD_AVX2) c += gather_avx2(px + 3 * (size_t)c, src.k, cols - c, buf + c);
    for (; c < cols; ++c) buf[c] = px[(size_t)c * 3 + src.k];
    return buf;
}

struct BandJob {
    Source src;
    int rows, cols, ws, level;
    const float* kernel;
    const float* rowsum;
    bool fuse;  // the taps along the rows as fused multiply-adds
    bool fit;   // the sums along the columns in float (taps_fit_float)
    const CannyBands* w;
    short* cand;
};

// The rings of one band: tempim rows t % tr, smoothed and magnitude rows
// r % 4. Each step asks for the rows it reads and they are made in order.
struct BandRings {
    const BandJob& a;
    float* temp;
    int tr;
    short* smooth;
    short* mag;
    unsigned char* gather;
    float* rowf;
    const float** tapin;
    double* tapk;
    int t_next, s_next, m_next;

    float* temp_row(int t) const { return temp + (size_t)(t % tr) * a.cols; }
    short* smooth_row(int s) const { return smooth + (size_t)(s & 3) * a.cols; }
    short* mag_row(int m) const { return mag + (size_t)(m & 3) * a.cols; }

    void make_temp(int t) {
        const int cols = a.cols, center = a.ws / 2;
        // The next row of the source is asked for while this one is worked
        // on: each row starts on pages of its own, where the processor does
        // not fetch ahead by itself.
        if (t + 1 < a.rows) {
            const Source& src = a.src;
            const char* next = (const char*)img_row(src.img, src.img->sty + (unsigned)t + 1) + (size_t)src.img->stx * src.bytes;
            for (size_t o = 0; o < (size_t)cols * src.bytes; o += 64) _mm_prefetch(next + o, _MM_HINT_T0);
        }
        const unsigned char* in = source_row(a.src, t, gather, cols, a.level);
        float* out = temp_row(t);
        // Columns with the whole window: center .. cols - 1 - center.
        const int w0 = std::min(center, cols), w1 = std::max(w0, cols - center);
        const float rsum = w1 > w0 ? a.rowsum[w0] : 0.0f;
        row_cut(in, cols, 0, w0, a.kernel, center, a.rowsum, out);
        row_cut(in, cols, w1, cols, a.kernel, center, a.rowsum, out);
        int c = w0;
        if (a.level >= simd::SIMD_AVX2 && a.fuse) {
            bytes_to_floats_avx2(in, cols, rowf);
            if (a.level >= simd::SIMD_AVX512) c = row_whole_512(rowf, c, w1, a.kernel, a.ws, rsum, out);
            c = row_whole_fma(rowf, c, w1, a.kernel, a.ws, rsum, out);
        } else if (a.level >= simd::SIMD_AVX2) {
            c = row_whole_avx2(in, c, w1, a.kernel, a.ws, rsum, out);
        }
        // The SSE2 loop reads eight bytes past a group's first tap: the
        // last groups stay within the row's window.
        if (a.level >= simd::SIMD_SSE2) c = row_whole_sse2(in, c, w1, a.kernel, a.ws, rsum, out);
        row_whole_scalar(in, c, w1, a.kernel, a.ws, rsum, out);
    }

    void make_smooth(int s) {
        const int center = a.ws / 2, cols = a.cols;
        const int lo = std::max(-center, -s), hi = std::min(center, a.rows - 1 - s);
        while (t_next <= s + hi) make_temp(t_next++);
        float sum = 0.0f;
        int n = 0;
        for (int rr = lo; rr <= hi; ++rr) {
            tapin[n] = temp_row(s + rr);
            tapk[n++] = (double)a.kernel[center + rr];
            sum = (float)((double)sum + (double)a.kernel[center + rr]);
        }
        // The row buffer of make_temp is free until the next row is made.
        col_sums(a.level, a.fit, tapin, tapk, a.kernel + center + lo, n, cols, rowf);
        scale_row(a.level, rowf, cols, (double)sum, smooth_row(s));
    }

    // One-sided differences on the first and last row.
    void make_mag(int m) {
        const int up = std::max(m - 1, 0), down = std::min(m + 1, a.rows - 1);
        while (s_next <= down) make_smooth(s_next++);
        magnitude_row_at(a.level, smooth_row(up), smooth_row(m), smooth_row(down), a.cols, mag_row(m));
    }
};

void band_pass(const BandJob& a, int r0, int r1, int* hist) {
    int* hist2 = hist + kHistSize;
    const CannyBands* w = a.w;
    const int cols = a.cols;
    const CannySlot& sl = w->slot[par::slot()];
    BandRings g{a,
                sl.temp,
                w->temp_rows,
                sl.smooth,
                sl.mag,
                sl.gather,
                sl.rowf,
                sl.tapin,
                sl.tapk,
                0, 0, 0};
    // The first row suppressed reads the magnitudes of the row above it,
    // which read the smoothed row above that.
    const int first = std::max(r0, 1);
    g.m_next = first - 1;
    g.s_next = std::max(first - 2, 0);
    g.t_next = std::max(g.s_next - a.ws / 2, 0);
    __m128i top = _mm_setzero_si128();
    for (int r = r0; r < r1; ++r) {
        short* out = a.cand + (size_t)r * cols;
        if (r == 0 || r == a.rows - 1) {
            std::memset(out, 0, sizeof(short) * (size_t)cols);
            continue;
        }
        while (g.m_next <= r + 1) g.make_mag(g.m_next++);
        const Around around{{g.mag_row(r - 1), g.mag_row(r), g.mag_row(r + 1)},
                            {g.smooth_row(r - 1), g.smooth_row(r), g.smooth_row(r + 1)}};
        out[0] = out[cols - 1] = 0;
        int c = 1;
        if (a.level >= simd::SIMD_AVX512) c = nms_row_512(around, cols, c, out);
        if (a.level >= simd::SIMD_AVX2) c = nms_row_avx2(around, cols, c, out);
        nms_row_scalar(around, c, cols - 1, out);
        // Only the candidates are counted, 64 columns to a mask; two
        // histograms take turns so that runs of one magnitude do not wait on
        // each other's counts.
        int x = 0;
        for (; x + 64 <= cols; x += 64) {
            uint64_t mask = 0;
            for (int i = 0; i < 64; i += 16) {
                const __m128i m0 = _mm_loadu_si128((const __m128i*)(out + x + i));
                const __m128i m1 = _mm_loadu_si128((const __m128i*)(out + x + i + 8));
                top = _mm_max_epi16(top, _mm_max_epi16(m0, m1));
                const __m128i v0 = _mm_cmpeq_epi16(m0, _mm_setzero_si128());
                const __m128i v1 = _mm_cmpeq_epi16(m1, _mm_setzero_si128());
                mask |= (uint64_t)((unsigned)_mm_movemask_epi8(_mm_packs_epi16(v0, v1)) ^ 0xffffu) << i;
            }
            while (mask) {
                hist[out[x + __builtin_ctzll(mask)]]++;
                mask &= mask - 1;
                if (!mask) break;
                hist2[out[x + __builtin_ctzll(mask)]]++;
                mask &= mask - 1;
            }
        }
        for (; x < cols; ++x)
            if (out[x]) {
                hist[out[x]]++;
                *sl.top = std::max(*sl.top, (int)out[x]);
            }
    }
    // Magnitudes are 0 .. 32767: the signed maximum is the largest.
    alignas(16) short lanes[8];
    _mm_store_si128((__m128i*)lanes, top);
    for (short v : lanes) *sl.top = std::max(*sl.top, (int)v);
}

// ---- hysteresis on rows of bits ----
//
// Bit c % 64 of word c / 64 of a row stands for column c; bits past the last
// column are 0. `x` marks the pixels an edge may pass through (candidates
// above the low threshold, and the starts), `e` the edges found so far.

// The candidates of one row against the thresholds: x and e (the starts,
// magnitude >= high) for `words` words.
void classify_row(const short* m, int cols, int high, long long low, uint64_t* x, uint64_t* e, int words) {
    // Magnitudes are 0 .. 32767 and high >= 1: m >= high is m > high - 1
    // and implies a candidate; a low value outside -1 .. 32767 compares like
    // its nearer end.
    const __m128i hi1 = _mm_set1_epi16((short)std::min(high - 1, 32767));
    const __m128i lo = _mm_set1_epi16((short)std::clamp(low, -1LL, 32767LL));
    const __m128i zero = _mm_setzero_si128();
    for (int w = 0; w < words; ++w) {
        const int base = w * 64;
        uint64_t xb = 0, sb = 0;
        if (base + 64 <= cols) {
            for (int i = 0; i < 64; i += 16) {
                const __m128i v0 = _mm_loadu_si128((const __m128i*)(m + base + i));
                const __m128i v1 = _mm_loadu_si128((const __m128i*)(m + base + i + 8));
                const __m128i s0 = _mm_cmpgt_epi16(v0, hi1), s1 = _mm_cmpgt_epi16(v1, hi1);
                const __m128i j0 = _mm_and_si128(_mm_cmpgt_epi16(v0, zero), _mm_cmpgt_epi16(v0, lo));
                const __m128i j1 = _mm_and_si128(_mm_cmpgt_epi16(v1, zero), _mm_cmpgt_epi16(v1, lo));
                xb |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_packs_epi16(_mm_or_si128(j0, s0), _mm_or_si128(j1, s1))) << i;
                sb |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_packs_epi16(s0, s1)) << i;
            }
        } else {
            for (int c = base; c < cols; ++c) {
                const int v = m[c];
                const uint64_t bit = (uint64_t)1 << (c - base);
                if (v >= high) sb |= bit;
                if (v >= high || (v > 0 && v > low)) xb |= bit;
            }
        }
        x[w] = xb;
        e[w] = sb;
    }
}

// Bits of p reached from g by steps towards higher (up) or lower (down)
// bits through p. Upward, an addition does it: the bits of p that g or the
// bit below them in g starts from are seeds, each seed's carry runs through
// the ones of p above it and stops at the run's end, clearing the run from
// the seed up; where two seeds share a run the second one stays set in the
// sum, so the seeds are added back.
inline uint64_t fill_up(uint64_t g, uint64_t p) {
    const uint64_t s = p & (g | (g << 1));
    return g | (p & (((p + s) ^ p) | s));
}
inline uint64_t fill_down(uint64_t g, uint64_t p) {
    g |= p & (g >> 1);
    p &= p >> 1;
    g |= p & (g >> 2);
    p &= p >> 2;
    g |= p & (g >> 4);
    p &= p >> 4;
    g |= p & (g >> 8);
    p &= p >> 8;
    g |= p & (g >> 16);
    p &= p >> 16;
    return g | (p & (g >> 32));
}
// The whole runs of p within the word that g touches.
inline uint64_t fill_word(uint64_t g, uint64_t p) { return fill_down(fill_up(g, p), p); }

// g (within x) grows over the whole runs of x that it touches. Each word is
// filled on its own first, so that the words do not wait on each other;
// then the runs that go on into the next word: a run filled from the word
// below is whole and goes on only at its top, so one pass up the row and
// one down carry every run across (a run filled on the way down meets the
// next word at a bit that is set already).
void fill_row(uint64_t* g, const uint64_t* x, int words) {
    for (int w = 0; w < words; ++w)
        if (g[w]) g[w] = fill_word(g[w], x[w]);
    for (int w = 1; w < words; ++w)
        if ((g[w - 1] >> 63) & x[w] & ~g[w] & 1) g[w] = fill_word(g[w] | 1, x[w]);
    for (int w = words - 2; w >= 0; --w)
        if ((g[w + 1] & 1) & ((x[w] & ~g[w]) >> 63)) g[w] = fill_word(g[w] | ((uint64_t)1 << 63), x[w]);
}

// Word w of a row and its neighbours one column to each side.
inline uint64_t spread(const uint64_t* e, int w, int words) {
    const uint64_t v = e[w];
    const uint64_t below = w > 0 ? e[w - 1] >> 63 : 0, above = w + 1 < words ? e[w + 1] << 63 : 0;
    return v | (v << 1) | (v >> 1) | below | above;
}

// Row `e` gains the pixels of x next to an edge of row `near` (none when
// near is null) and the runs of x they touch, its own edges spread along
// their runs too when `fill` is set; false when it gains nothing.
bool grow_from(uint64_t* e, const uint64_t* x, const uint64_t* near, int words, bool fill, uint64_t* g) {
    bool more = fill;
    for (int w = 0; w < words; ++w) {
        g[w] = e[w] | (near ? x[w] & spread(near, w, words) : 0);
        more |= g[w] != e[w];
    }
    if (!more) return false;
    fill_row(g, x, words);
    std::memcpy(e, g, sizeof(uint64_t) * (size_t)words);
    return true;
}

// Rows r0 .. r1 - 1: twice a pass down and a pass up, each row taking the
// edges of the row before it and spreading them along its runs. The first
// pass down spreads every row's own edges too; after it each row's edges
// are whole runs, and a row that gains nothing is left as it is. The second
// round takes the paths that turn back once, far cheaper than following
// them pixel by pixel; what the passes leave (paths that turn back more
// often) join_band finds.
void sweep_band(const uint64_t* x, uint64_t* e, int words, int r0, int r1, uint64_t* g) {
    const size_t W = (size_t)words;
    for (int round = 0; round < 2; ++round) {
        for (int r = r0; r < r1; ++r) {
            uint64_t* er = e + (size_t)r * W;
            grow_from(er, x + (size_t)r * W, r > r0 ? er - W : nullptr, words, round == 0, g);
        }
        for (int r = r1 - 2; r >= r0; --r)
            grow_from(e + (size_t)r * W, x + (size_t)r * W, e + (size_t)(r + 1) * W, words, false, g);
    }
}

inline bool bit(const uint64_t* p, size_t b) { return (p[b >> 6] >> (b & 63)) & 1; }
inline void set_bit(uint64_t* p, size_t b) { p[b >> 6] |= (uint64_t)1 << (b & 63); }

size_t g_follow_limit = SIZE_MAX;

// The edge pixels whose neighbours are still to be looked at. When it is
// full a pixel still becomes an edge but is not looked at from: `dropped`
// says that the rows must be gone over again.
struct Pending {
    size_t* at;
    size_t room;
    bool dropped;
};

// Room in the candidate rows r0 .. r1 - 1, whose magnitudes have been made
// into bits already.
Pending pending_in(short* cand, int cols, int r0, int r1) {
    const uintptr_t a = ((uintptr_t)(cand + (size_t)r0 * cols) + 7) & ~(uintptr_t)7;
    const uintptr_t b = (uintptr_t)(cand + (size_t)r1 * cols);
    const size_t room = b > a ? (size_t)(b - a) / sizeof(size_t) : 0;
    return Pending{(size_t*)a, std::min(room, g_follow_limit), false};
}

// The pixel at bit b becomes an edge and so do, in turn, the pixels of x
// next to it whose bits lie in [lo, hi). The first and last rows and columns
// hold no x, so no step leaves the plane or wraps around a row.
void follow_bits(const uint64_t* x, uint64_t* e, size_t b, size_t sb, size_t lo, size_t hi, Pending* st) {
    const ptrdiff_t s = (ptrdiff_t)sb;
    const ptrdiff_t off[8] = {1, -s + 1, -s, -s - 1, -1, s - 1, s, s + 1};
    size_t* stack = st->at;
    const size_t room = st->room;
    set_bit(e, b);
    size_t top = 0;
    if (room > 0) stack[top++] = b;
    else st->dropped = true;
    while (top > 0) {
        const size_t p = stack[--top];
        for (int k = 0; k < 8; ++k) {
            const size_t q = p + off[k];
            if (q >= lo && q < hi && bit(x, q) && !bit(e, q)) {
                set_bit(e, q);
                if (top < room) stack[top++] = q;
                else st->dropped = true;
            }
        }
    }
}

// Row r's pixels of x that are not edges and touch an edge of rows r0 ..
// r1 - 1 (r itself and its neighbours there) each grow by follow_bits within
// [lo, hi).
void join_row(const uint64_t* x, uint64_t* e, int words, int r, int r0, int r1, size_t lo, size_t hi,
              Pending* st) {
    const size_t W = (size_t)words, sb = W * 64;
    const uint64_t* xr = x + (size_t)r * W;
    uint64_t* er = e + (size_t)r * W;
    for (int w = 0; w < words; ++w) {
        uint64_t f = xr[w] & ~er[w];
        if (!f) continue;
        uint64_t near = 0;
        for (int n = std::max(r - 1, r0); n <= std::min(r + 1, r1 - 1); ++n) near |= spread(e + (size_t)n * W, w, words);
        f &= near;
        while (f) {
            const size_t b = (size_t)r * sb + (size_t)w * 64 + (size_t)__builtin_ctzll(f);
            f &= f - 1;
            if (!bit(e, b)) follow_bits(x, e, b, sb, lo, hi, st);
        }
    }
}

// What the sweeps left inside rows r0 .. r1 - 1: every pixel of x next to an
// edge becomes one, and so on from it, without leaving the rows. Afterwards
// no edge of the rows has a pixel of x beside it within them. A pass whose
// following dropped nothing leaves it so (an edge made later in the pass was
// looked at from), so the passes repeat until one drops nothing; each one
// that drops makes at least one edge, so they end.
void join_band(const uint64_t* x, uint64_t* e, int words, int r0, int r1, Pending* st) {
    const size_t sb = (size_t)words * 64, lo = (size_t)r0 * sb, hi = (size_t)r1 * sb;
    do {
        st->dropped = false;
        for (int r = r0; r < r1; ++r) join_row(x, e, words, r, r0, r1, lo, hi, st);
    } while (st->dropped);
}

// Where rows r - 1 and r meet: the pixels of x on either side next to an
// edge on the other grow within the rows r0 .. r1 - 1 around them. When the
// rows above and below were each joined inside, this leaves the rows joined
// inside; what the following dropped, a pass over them finds.
void join_across(const uint64_t* x, uint64_t* e, int words, int r, int r0, int r1, Pending* st) {
    const size_t sb = (size_t)words * 64, lo = (size_t)r0 * sb, hi = (size_t)r1 * sb;
    st->dropped = false;
    join_row(x, e, words, r, r - 1, r + 1, lo, hi, st);
    join_row(x, e, words, r - 1, r - 1, r + 1, lo, hi, st);
    if (st->dropped) join_band(x, e, words, r0, r1, st);
}

// Sixteen bits as sixteen bytes, 255 where a bit is set.
inline __m128i bytes_of_bits(unsigned v) {
    const __m128i sel = _mm_set_epi8((char)128, 64, 32, 16, 8, 4, 2, 1, (char)128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i b = _mm_unpacklo_epi64(_mm_set1_epi8((char)(v & 0xff)), _mm_set1_epi8((char)(v >> 8)));
    return _mm_cmpeq_epi8(_mm_and_si128(b, sel), sel);
}

inline unsigned bits16(const uint64_t* e, int c) { return (unsigned)(e[c >> 6] >> (c & 63)) & 0xffffu; }

// Sixteen three-byte pixels from each channel's edge bits; returns the first
// column not done.
__attribute__((target("avx2"))) int write_rgb_avx2(const uint64_t* const* e, int cols, unsigned char* out) {
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        const __m128i ch[3] = {bytes_of_bits(bits16(e[0], c)), bytes_of_bits(bits16(e[1], c)), bytes_of_bits(bits16(e[2], c))};
        for (int v = 0; v < 3; ++v) {
            __m128i o = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k)
                o = _mm_or_si128(o, _mm_shuffle_epi8(ch[k], _mm_loadu_si128((const __m128i*)kShuffles.scatter[k][v])));
            _mm_storeu_si128((__m128i*)(out + 3 * (size_t)c + 16 * v), o);
        }
    }
    return c;
}

// Row r of the destination's area from the edge bits of each channel: 255 on
// an edge, 0 elsewhere.
void write_row(const CannyBands* w, imgdes* des, int bytes, int r, int cols, int level) {
    unsigned char* out = img_row(des, des->sty + (unsigned)r) + (size_t)des->stx * bytes;
    const size_t plane = (size_t)img_area_h(des) * w->words, at = (size_t)r * w->words;
    const uint64_t* e[3];
    for (int k = 0; k < bytes; ++k) e[k] = w->ebits + k * plane + at;
    int c = 0;
    if (bytes == 1) {
        for (; c + 16 <= cols; c += 16) _mm_storeu_si128((__m128i*)(out + c), bytes_of_bits(bits16(e[0], c)));
    } else if (level >= simd::SIMD_AVX2) {
        c = write_rgb_avx2(e, cols, out);
    }
    for (; c < cols; ++c)
        for (int k = 0; k < bytes; ++k) out[(size_t)c * bytes + k] = bit(e[k], (size_t)c) ? 255 : 0;
}

}  // namespace

void canny_magnitude_row(const short* up, const short* row, const short* down, int cols, short* mag) {
    magnitude_row_at(simd::level(), up, row, down, cols, mag);
}

void canny_scale_row(const float* line, int cols, double sum, short* out) {
    scale_row(simd::level(), line, cols, sum, out);
}

void canny_column_sums(const float* const* in, const float* k, int n, int cols, float* line) {
    kv_ptr<double> kd = kv_alloc<double>((size_t)std::max(n, 1));
    if (!kd) return;
    for (int t = 0; t < n; ++t) kd.get()[t] = (double)k[t];
    col_sums(simd::level(), taps_fit_float(k, n), in, kd.get(), k, n, cols, line);
}

namespace {

// Places the parts of the work block one after the other, each on its own
// cache line; sizes that do not fit in size_t make it fail.
struct Layout {
    size_t at = 0;
    bool ok = true;
    size_t take(size_t count, size_t size) {
        size_t bytes;
        if (!kv_mul_ok(count, size, &bytes) || at > SIZE_MAX - 64 - bytes) {
            ok = false;
            return 0;
        }
        const size_t off = (at + 63) & ~(size_t)63;
        at = off + bytes;
        return off;
    }
};

}  // namespace

int canny_bands_alloc(CannyBands* w, int rows, int cols, int channels, float sigma) {
    size_t n;
    if (rows < 1 || cols < 1 || !kv_mul_ok((size_t)rows, (size_t)cols, &n) || n > (size_t)INT_MAX)
        return BAD_MEM;
    w->windowsize = canny_window_size(sigma);
    w->slots = par::slots();
    // The band streams rows: a window of smoothed-along-the-row rows, never
    // more than the area has.
    w->temp_rows = std::min(w->windowsize, rows);
    w->words = (cols + 63) / 64;
    const size_t slots = (size_t)w->slots, ccols = (size_t)cols, ws = (size_t)w->windowsize;
    size_t bits_n = 0;
    Layout l;
    l.ok = kv_mul_ok((size_t)rows, (size_t)w->words, &bits_n);
    // The plane first: its large pages below start at the block's start.
    const size_t cand = l.take(n, sizeof(short));
    const size_t kernel = l.take(ws, sizeof(float)), rowsum = l.take(ccols, sizeof(float));
    const size_t xbits = l.take(bits_n, sizeof(uint64_t)), ebits = l.take(bits_n, sizeof(uint64_t) * (size_t)channels);
    const size_t slot = l.take(slots, sizeof(CannySlot));
    struct {
        size_t temp, smooth, mag, gather, rowf, tapin, tapk, hist, top, grow;
    } part;
    Layout one;  // one slot's parts, from a cache line on
    part.temp = one.take((size_t)w->temp_rows * ccols, sizeof(float));
    part.smooth = one.take(4 * ccols, sizeof(short));
    part.mag = one.take(4 * ccols, sizeof(short));
    part.gather = one.take(ccols, 1);
    part.rowf = one.take(ccols, sizeof(float));
    part.tapin = one.take(ws, sizeof(const float*));
    part.tapk = one.take(ws, sizeof(double));
    part.hist = one.take((size_t)kHistWays * kHistSize, sizeof(int));
    part.top = one.take(1, sizeof(int));
    part.grow = one.take((size_t)w->words, sizeof(uint64_t));
    const size_t per_slot = one.take(0, 1);
    const size_t slot0 = l.take(slots, per_slot);
    if (!l.ok || !one.ok) return BAD_MEM;
    w->block = kv_alloc<unsigned char>(l.at);
    if (!w->block) return BAD_MEM;
    unsigned char* base = w->block.get();
    w->cand = (short*)(base + cand);
    w->kernel = (float*)(base + kernel);
    w->rowsum = (float*)(base + rowsum);
    w->xbits = (uint64_t*)(base + xbits);
    w->ebits = (uint64_t*)(base + ebits);
    w->slot = (CannySlot*)(base + slot);
    for (size_t i = 0; i < slots; ++i) {
        unsigned char* b = base + slot0 + i * per_slot;
        w->slot[i] = CannySlot{(float*)(b + part.temp),         (short*)(b + part.smooth),
                               (short*)(b + part.mag),          b + part.gather,
                               (float*)(b + part.rowf),         (const float**)(b + part.tapin),
                               (double*)(b + part.tapk),        (int*)(b + part.hist),
                               (int*)(b + part.top),            (uint64_t*)(b + part.grow)};
    }
    // The plane is written whole on every channel: large pages spare a
    // fault per 4 KiB.
    const uintptr_t p = (uintptr_t)w->cand, huge = (uintptr_t)1 << 21;
    const uintptr_t b = (p + huge - 1) & ~(huge - 1), e = (p + n * sizeof(short)) & ~(huge - 1);
    if (e > b) madvise((void*)b, e - b, MADV_HUGEPAGE);
    return NO_ERROR_CODE;
}

void canny_bands(const imgdes* src, int k, float sigma, float tlow, float thigh, const CannyBands* w) {
    const int rows = (int)img_area_h(src), cols = (int)img_area_w(src);
    const int bytes = img_bpp(src) / 8;
    float* kernel = w->kernel;
    const int ws = w->windowsize, center = ws / 2;
    make_gaussian_kernel(sigma, kernel, ws);
    float* rowsum = w->rowsum;
    for (int c = 0; c < cols; ++c) rowsum[c] = 0.0f;
    for (int cc = -center; cc <= center; ++cc) {
        const int lo = std::max(0, -cc), hi = std::min(cols, cols - cc);
        for (int c = lo; c < hi; ++c) rowsum[c] = (float)((double)rowsum[c] + (double)kernel[center + cc]);
    }

    // Bands: one on one thread (nothing made twice), else up to four per
    // thread, so that a thread held up (by other work of the machine, or by
    // a band with more candidates) leaves its share to the others instead of
    // making all wait; a band remakes the rows of the window above it, so
    // none is lower than two windows (and 16 rows). A whole number per
    // thread where the area allows it: 50 bands on 15 threads keep ten of
    // them waiting for the five that take a fourth.
    const int threads = par::threads();
    const int most = rows / std::max(16, 2 * ws);
    const int bands = threads == 1 ? 1
                      : most >= threads ? threads * std::min(4, most / threads)
                                        : std::max(1, most);
    auto band_row = [&](int b) { return (int)((long long)rows * b / bands); };

    short* cand = w->cand;
    const BandJob job{{src, k, bytes}, rows, cols, ws, simd::level(), kernel, rowsum, taps_fuse(kernel, ws),
                       taps_fit_float(kernel, ws), w, cand};
    par::for_range(0, bands, 1, [&](int b0, int b1) {
        for (int b = b0; b < b1; ++b) band_pass(job, band_row(b), band_row(b + 1), w->slot[par::slot()].hist);
    });

    // The counts of every slot into slot 0's first histogram, the others
    // left zero for the next channel; none lies above the largest magnitude.
    int* hist = w->slot[0].hist;
    int top = 0;
    for (int s = 0; s < w->slots; ++s) {
        top = std::max(top, *w->slot[s].top);
        *w->slot[s].top = 0;
    }
    par::for_range(0, top + 1, 2048, [&](int m0, int m1) {
        for (int s = 0; s < w->slots; ++s)
            for (int h = 0; h < kHistWays; ++h) {
                if (s == 0 && h == 0) continue;
                int* other = w->slot[s].hist + (size_t)h * kHistSize;
                for (int m = m0; m < m1; ++m) hist[m] += other[m];
                std::memset(other + m0, 0, sizeof(int) * (size_t)(m1 - m0));
            }
    });
    long long lowthreshold;
    const int highthreshold = canny_thresholds(hist, tlow, thigh, &lowthreshold);
    std::memset(hist, 0, sizeof(int) * (size_t)(top + 1));

    const int words = w->words;
    const size_t W = (size_t)words;
    uint64_t* x = w->xbits;
    uint64_t* e = w->ebits + (size_t)k * rows * W;
    par::for_range(0, bands, 1, [&](int b0, int b1) {
        uint64_t* g = w->slot[par::slot()].grow;
        for (int b = b0; b < b1; ++b) {
            const int r0 = band_row(b), r1 = band_row(b + 1);
            for (int r = r0; r < r1; ++r)
                classify_row(cand + (size_t)r * cols, cols, highthreshold, lowthreshold, x + r * W, e + r * W, words);
            sweep_band(x, e, words, r0, r1, g);
            // The band's magnitudes are bits now: their rows hold what waits
            // to be followed.
            Pending st = pending_in(cand, cols, r0, r1);
            join_band(x, e, words, r0, r1, &st);
        }
    });
    // The seams, each inside a window from the middle of the band above it
    // to the middle of the band below, all at once; then, alone, what the
    // windows' following brought to their edges.
    auto mid = [&](int b) { return (band_row(b) + band_row(b + 1)) / 2; };
    par::for_range(1, bands, 1, [&](int b0, int b1) {
        for (int b = b0; b < b1; ++b) {
            Pending st = pending_in(cand, cols, mid(b - 1), mid(b));
            join_across(x, e, words, band_row(b), mid(b - 1), mid(b), &st);
        }
    });
    if (bands > 1) {
        Pending st = pending_in(cand, cols, 0, rows);
        for (int b = 0; b < bands; ++b) join_across(x, e, words, mid(b), 0, rows, &st);
    }
}

void canny_limit_following(size_t n) { g_follow_limit = n; }

void canny_bands_write(imgdes* des, const CannyBands* w) {
    const int rows = (int)img_area_h(des), cols = (int)img_area_w(des), bytes = img_bpp(des) / 8;
    const int level = simd::level();
    par::for_range(0, rows, 64, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) write_row(w, des, bytes, r, cols, level);
    });
}
