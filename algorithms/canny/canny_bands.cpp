// The detector of canny_edge: the steps of canny() on bands of rows shared
// out over the cores, their loops run on many pixels at once with the same
// operations in the same order per pixel, so that the edge map is the one
// canny() makes, whatever the vector width and the number of threads.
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
//   number the double root + 0.5 truncates to (see magnitude_row_avx2);
// - the suppression decides on signs only; the sign of a double sum of two
//   exact products is the sign of the float it rounds to.
// The sums along the columns stay in double, two or four at a time.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "algorithms/canny/canny.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace canny_simd {

int detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return 2;
    return 1;
}

int level = detect();

}  // namespace canny_simd

namespace {

enum : unsigned char { NOEDGE = 0, POSSIBLE_EDGE = 128, START = 192, EDGE = 255 };
constexpr int kHistSize = 32768;
constexpr int kBand = 16;  // rows per task

// ---- along the rows: tempim = (sum of in[c + cc] * k[cc]) / rowsum[c] ----

// Column c with only the taps that stay inside the row.
inline float row_tap_sum(const unsigned char* in, int cols, int c, const float* kernel, int center) {
    float dot = 0.0f;
    for (int cc = -center; cc <= center; ++cc) {
        if (c + cc < 0 || c + cc >= cols) continue;
        dot = (float)((double)dot + (double)in[c + cc] * (double)kernel[center + cc]);
    }
    return dot;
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

__attribute__((target("avx2,fma"))) int row_whole_fma(const unsigned char* in, int c0, int c1,
                                                      const float* kernel, int ws, float rsum,
                                                      float* out) {
    const int center = ws / 2;
    const __m256 vr = _mm256_set1_ps(rsum);
    int c = c0;
    for (; c + 32 <= c1; c += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const unsigned char* p = in + c - center;
        for (int t = 0; t < ws; ++t) {
            const __m256 k = _mm256_set1_ps(kernel[t]);
            const unsigned char* q = p + t;
            const __m256 v0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)q)));
            const __m256 v1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(q + 8))));
            const __m256 v2 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(q + 16))));
            const __m256 v3 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(q + 24))));
            a0 = _mm256_fmadd_ps(v0, k, a0);
            a1 = _mm256_fmadd_ps(v1, k, a1);
            a2 = _mm256_fmadd_ps(v2, k, a2);
            a3 = _mm256_fmadd_ps(v3, k, a3);
        }
        _mm256_storeu_ps(out + c, _mm256_div_ps(a0, vr));
        _mm256_storeu_ps(out + c + 8, _mm256_div_ps(a1, vr));
        _mm256_storeu_ps(out + c + 16, _mm256_div_ps(a2, vr));
        _mm256_storeu_ps(out + c + 24, _mm256_div_ps(a3, vr));
    }
    return c;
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

struct RowPass {
    const unsigned char* image;
    int rows, cols, ws;
    const float* kernel;
    const float* rowsum;
    bool fuse;
    float* tempim;
};

void row_pass(const RowPass& a, int r0, int r1) {
    const int center = a.ws / 2, cols = a.cols;
    // Columns with the whole window: center .. cols - 1 - center.
    const int w0 = std::min(center, cols), w1 = std::max(w0, cols - center);
    const float rsum = w1 > w0 ? a.rowsum[w0] : 0.0f;
    for (int r = r0; r < r1; ++r) {
        const unsigned char* in = a.image + (size_t)r * cols;
        float* out = a.tempim + (size_t)r * cols;
        for (int c = 0; c < w0; ++c) out[c] = (float)((double)row_tap_sum(in, cols, c, a.kernel, center) / (double)a.rowsum[c]);
        for (int c = w1; c < cols; ++c) out[c] = (float)((double)row_tap_sum(in, cols, c, a.kernel, center) / (double)a.rowsum[c]);
        int c = w0;
        if (canny_simd::level >= 2 && a.fuse) c = row_whole_fma(in, c, w1, a.kernel, a.ws, rsum, out);
        else if (canny_simd::level >= 2) c = row_whole_avx2(in, c, w1, a.kernel, a.ws, rsum, out);
        // The SSE2 loop reads eight bytes past a group's first tap: the
        // last groups stay within the row's window.
        if (canny_simd::level >= 1) c = row_whole_sse2(in, c, w1, a.kernel, a.ws, rsum, out);
        row_whole_scalar(in, c, w1, a.kernel, a.ws, rsum, out);
    }
}

// ---- along the columns: smoothed = line * 90 / sum + 0.5 ----

struct ColPass {
    const float* tempim;
    int rows, cols, ws;
    const float* kernel;
    short* smoothed;
    const float** tapin;  // per slot: ws rows
    double* tapk;         // per slot: ws taps
};

void col_scalar(const float* const* in, const double* k, int n, int c0, int c1, double sum, short* out) {
    for (int c = c0; c < c1; ++c) {
        float line = 0.0f;
        for (int t = 0; t < n; ++t) line = (float)((double)line + (double)in[t][c] * k[t]);
        out[c] = (short)((double)line * 90.0 / sum + 0.5);
    }
}

int col_sse2(const float* const* in, const double* k, int n, int c0, int c1, double sum, short* out) {
    const __m128d s = _mm_set1_pd(sum), ninety = _mm_set1_pd(90.0), half = _mm_set1_pd(0.5);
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
        auto fin = [&](__m128d a) { return _mm_cvttpd_epi32(_mm_add_pd(_mm_div_pd(_mm_mul_pd(a, ninety), s), half)); };
        const __m128i lo = _mm_unpacklo_epi64(fin(a0), fin(a1)), hi = _mm_unpacklo_epi64(fin(a2), fin(a3));
        _mm_storeu_si128((__m128i*)(out + c), _mm_packs_epi32(lo, hi));
    }
    return c;
}

__attribute__((target("avx2"))) int col_avx2(const float* const* in, const double* k, int n, int c0, int c1,
                                             double sum, short* out) {
    const __m256d s = _mm256_set1_pd(sum), ninety = _mm256_set1_pd(90.0), half = _mm256_set1_pd(0.5);
    int c = c0;
    for (; c + 16 <= c1; c += 16) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int t = 0; t < n; ++t) {
            const __m256d kk = _mm256_set1_pd(k[t]);
            const float* p = in[t] + c;
            a0 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a0, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p)), kk))));
            a1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a1, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 4)), kk))));
            a2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a2, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 8)), kk))));
            a3 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a3, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 12)), kk))));
        }
#define KV_FIN(a) _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(a, ninety), s), half))
        const __m128i lo = _mm_packs_epi32(KV_FIN(a0), KV_FIN(a1)), hi = _mm_packs_epi32(KV_FIN(a2), KV_FIN(a3));
#undef KV_FIN
        _mm_storeu_si128((__m128i*)(out + c), lo);
        _mm_storeu_si128((__m128i*)(out + c + 8), hi);
    }
    return c;
}

void col_pass(const ColPass& a, int r0, int r1) {
    const int center = a.ws / 2, cols = a.cols, sl = par::slot();
    const float** in = a.tapin + (size_t)sl * a.ws;
    double* k = a.tapk + (size_t)sl * a.ws;
    for (int r = r0; r < r1; ++r) {
        const int lo = std::max(-center, -r), hi = std::min(center, a.rows - 1 - r);
        float sum = 0.0f;
        int n = 0;
        for (int rr = lo; rr <= hi; ++rr) {
            in[n] = a.tempim + (size_t)(r + rr) * cols;
            k[n++] = (double)a.kernel[center + rr];
            sum = (float)((double)sum + (double)a.kernel[center + rr]);
        }
        short* out = a.smoothed + (size_t)r * cols;
        int c = 0;
        if (canny_simd::level >= 2) c = col_avx2(in, k, n, c, cols, (double)sum, out);
        if (canny_simd::level >= 1) c = col_sse2(in, k, n, c, cols, (double)sum, out);
        col_scalar(in, k, n, c, cols, (double)sum, out);
    }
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
                                                       int cols, short* mag) {
    int c = 1;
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

}  // namespace

void canny_magnitude_row(const short* up, const short* row, const short* down, int cols, short* mag) {
    mag[0] = magnitude_of(row[1] - row[0], down[0] - up[0]);
    mag[cols - 1] = magnitude_of(row[cols - 1] - row[cols - 2], down[cols - 1] - up[cols - 1]);
    int c = 1;
    if (canny_simd::level >= 2) c = magnitude_row_avx2(up, row, down, cols, mag);
    if (canny_simd::level >= 1) c = magnitude_row_sse2(up, row, down, cols, c, mag);
    for (; c < cols - 1; ++c) mag[c] = magnitude_of(row[c + 1] - row[c - 1], down[c] - up[c]);
}

namespace {

struct MagPass {
    const short* s;
    int rows, cols;
    short* mag;
};

void mag_pass(const MagPass& a, int r0, int r1) {
    const int cols = a.cols;
    for (int r = r0; r < r1; ++r) {
        const short* row = a.s + (size_t)r * cols;
        // One-sided differences on the first and last row.
        const short* up = r == 0 ? row : row - cols;
        const short* down = r == a.rows - 1 ? row : row + cols;
        canny_magnitude_row(up, row, down, cols, a.mag + (size_t)r * cols);
    }
}

// ---- non-maximum suppression ----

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

// The octant's differences of canny_nms_row for interior columns from c on,
// sixteen at a time (the tie rules as there); returns the first column not done.
__attribute__((target("avx2"))) int nms_row_avx2(const short* mag, const short* s, int cols, int c,
                                                unsigned char* out) {
    const __m256i zero = _mm256_setzero_si256();
    for (; c + 16 <= cols - 1; c += 16) {
        const short* m = mag + c;
        const __m256i M = load16(m), N = load16(m - cols), S = load16(m + cols), W = load16(m - 1),
                      E = load16(m + 1);
        const __m256i NW = load16(m - cols - 1), NE = load16(m - cols + 1), SW = load16(m + cols - 1),
                      SE = load16(m + cols + 1);
        const short* sr = s + c;
        const __m256i gx = _mm256_sub_epi16(load16(sr + 1), load16(sr - 1));
        const __m256i gy = _mm256_sub_epi16(load16(sr + cols), load16(sr - cols));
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
        const __m256i k0 = keep8(M, gx, gy, d1, d2, d3, d4, 0), k1 = keep8(M, gx, gy, d1, d2, d3, d4, 1);
        // 32-bit masks to 16-bit ones (packs interleaves the halves), then bytes.
        const __m256i k16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(k0, k1), 0xd8);
        const __m256i cand = _mm256_and_si256(k16, nz);
        const __m128i k8 = _mm_packs_epi16(_mm256_castsi256_si128(cand), _mm256_extracti128_si256(cand, 1));
        _mm_storeu_si128((__m128i*)(out + c), _mm_and_si128(k8, _mm_set1_epi8((char)POSSIBLE_EDGE)));
    }
    return c;
}

struct NmsPass {
    const short* s;
    const short* mag;
    int rows, cols;
    unsigned char* edge;
    short* gxy;  // per slot: 2 * cols
    int* hist;   // per slot: kHistSize
};

void nms_pass(const NmsPass& a, int r0, int r1) {
    const int cols = a.cols, sl = par::slot();
    short* gx = a.gxy + (size_t)sl * 2 * cols;
    short* gy = gx + cols;
    int* hist = a.hist + (size_t)sl * kHistSize;
    for (int r = r0; r < r1; ++r) {
        unsigned char* out = a.edge + (size_t)r * cols;
        if (r == 0 || r == a.rows - 1) {
            std::memset(out, NOEDGE, (size_t)cols);
            continue;
        }
        const short* row = a.s + (size_t)r * cols;
        const short* m = a.mag + (size_t)r * cols;
        out[0] = out[cols - 1] = NOEDGE;
        int c = 1;
        if (canny_simd::level >= 2) c = nms_row_avx2(m, row, cols, c, out);
        if (c < cols - 1) {
            for (int x = c; x < cols - 1; ++x) {
                gx[x] = (short)(row[x + 1] - row[x - 1]);
                gy[x] = (short)(row[x + cols] - row[x - cols]);
            }
            canny_nms_row(m, gx, gy, cols, c, cols - 1, out);
        }
        // Candidates are a small share of the pixels: visit only them.
        int x = 0;
        for (; x + 16 <= cols; x += 16) {
            unsigned mask = (unsigned)_mm_movemask_epi8(_mm_loadu_si128((const __m128i*)(out + x)));
            while (mask) {
                hist[m[x + __builtin_ctz(mask)]]++;
                mask &= mask - 1;
            }
        }
        for (; x < cols; ++x)
            if (out[x]) hist[m[x]]++;
    }
}

// Before the edges are followed, each candidate becomes what following can
// make of it: START where its magnitude reaches the high threshold,
// POSSIBLE_EDGE where it is above the low one (joined when a neighbour is an
// edge), NOEDGE otherwise. The edges are then the starts and the candidates
// they reach, in any order of following.
void classify(unsigned char* e, const short* mag, size_t len, int high, long long low) {
    // Magnitudes are 0 .. 32767: m >= high is m > high - 1, and a low value
    // outside -1 .. 32767 compares like its nearer end.
    const __m128i hi1 = _mm_set1_epi16((short)std::min(high - 1, 32767));
    const __m128i lo = _mm_set1_epi16((short)std::clamp(low, -1LL, 32767LL));
    const __m128i possible = _mm_set1_epi8((char)POSSIBLE_EDGE);
    size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(e + i));
        const __m128i m0 = _mm_loadu_si128((const __m128i*)(mag + i));
        const __m128i m1 = _mm_loadu_si128((const __m128i*)(mag + i + 8));
        const __m128i start = _mm_packs_epi16(_mm_cmpgt_epi16(m0, hi1), _mm_cmpgt_epi16(m1, hi1));
        const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(m0, lo), _mm_cmpgt_epi16(m1, lo));
        const __m128i kind = _mm_or_si128(_mm_and_si128(start, _mm_set1_epi8((char)START)), _mm_and_si128(above, possible));
        _mm_storeu_si128((__m128i*)(e + i), _mm_and_si128(_mm_cmpeq_epi8(v, possible), kind));
    }
    for (; i < len; ++i) {
        const unsigned char v = e[i];
        const int m = mag[i];
        e[i] = v == POSSIBLE_EDGE ? (m >= high ? START : (m > low ? POSSIBLE_EDGE : NOEDGE)) : NOEDGE;
    }
}

// Index of the first START byte at or after i, or n.
size_t next_start(const unsigned char* e, size_t i, size_t n) {
    const __m128i edge = _mm_set1_epi8((char)START);
    while (i + 16 <= n) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(e + i)), edge));
        if (mask) return i + (size_t)__builtin_ctz((unsigned)mask);
        i += 16;
    }
    while (i < n && e[i] != START) ++i;
    return i;
}

}  // namespace

int canny_bands_alloc(CannyBands* w, int rows, int cols, float sigma) {
    size_t n;
    if (rows < 1 || cols < 1 || !kv_mul_ok((size_t)rows, (size_t)cols, &n) || n > (size_t)INT_MAX)
        return BAD_MEM;
    w->windowsize = canny_window_size(sigma);
    w->slots = par::slots();
    w->kernel = kv_alloc<float>((size_t)w->windowsize);
    w->rowsum = kv_alloc<float>((size_t)cols);
    w->tempim = kv_alloc<float>(n);
    w->smoothed = kv_alloc<short>(n);
    w->magnitude = kv_alloc<short>(n);
    w->tapin = kv_alloc<const float*>((size_t)w->slots * (size_t)w->windowsize);
    w->tapk = kv_alloc<double>((size_t)w->slots * (size_t)w->windowsize);
    w->gxy = kv_alloc<short>((size_t)w->slots * 2 * (size_t)cols);
    w->hist = kv_alloc<int>((size_t)w->slots * kHistSize);
    w->stack = kv_alloc<int>(n);
    if (!w->kernel || !w->rowsum || !w->tempim || !w->smoothed || !w->magnitude || !w->tapin || !w->tapk ||
        !w->gxy || !w->hist || !w->stack)
        return BAD_MEM;
    return NO_ERROR_CODE;
}

void canny_bands(const unsigned char* image, int rows, int cols, float sigma, float tlow, float thigh,
                 unsigned char* edge, const CannyBands* w) {
    float* kernel = w->kernel.get();
    const int ws = w->windowsize, center = ws / 2;
    make_gaussian_kernel(sigma, kernel, ws);
    float* rowsum = w->rowsum.get();
    for (int c = 0; c < cols; ++c) rowsum[c] = 0.0f;
    for (int cc = -center; cc <= center; ++cc) {
        const int lo = std::max(0, -cc), hi = std::min(cols, cols - cc);
        for (int c = lo; c < hi; ++c) rowsum[c] = (float)((double)rowsum[c] + (double)kernel[center + cc]);
    }

    const RowPass rp{image, rows, cols, ws, kernel, rowsum, taps_fuse(kernel, ws), w->tempim.get()};
    par::for_range(0, rows, kBand, [&](int r0, int r1) { row_pass(rp, r0, r1); });
    const ColPass cp{w->tempim.get(), rows, cols, ws, kernel, w->smoothed.get(), w->tapin.get(), w->tapk.get()};
    par::for_range(0, rows, kBand, [&](int r0, int r1) { col_pass(cp, r0, r1); });
    const MagPass mp{w->smoothed.get(), rows, cols, w->magnitude.get()};
    par::for_range(0, rows, kBand, [&](int r0, int r1) { mag_pass(mp, r0, r1); });
    std::memset(w->hist.get(), 0, sizeof(int) * kHistSize * (size_t)w->slots);
    const NmsPass np{w->smoothed.get(), w->magnitude.get(), rows, cols, edge, w->gxy.get(), w->hist.get()};
    par::for_range(0, rows, kBand, [&](int r0, int r1) { nms_pass(np, r0, r1); });

    int* hist = w->hist.get();
    for (int s = 1; s < w->slots; ++s)
        for (int m = 0; m < kHistSize; ++m) hist[m] += hist[(size_t)s * kHistSize + m];
    long long lowthreshold;
    const int highthreshold = canny_thresholds(hist, tlow, thigh, &lowthreshold);

    const short* mag = w->magnitude.get();
    par::for_range(0, rows, kBand * 4, [&](int r0, int r1) {
        const size_t at = (size_t)r0 * cols;
        classify(edge + at, mag + at, (size_t)(r1 - r0) * cols, highthreshold, lowthreshold);
    });
    // What is left to join is above the low value: every magnitude is above
    // -1. Following joins POSSIBLE_EDGE pixels only; the starts it meets are
    // followed from when the scan reaches them.
    const size_t n = (size_t)rows * cols;
    for (size_t i = next_start(edge, 0, n); i < n; i = next_start(edge, i + 1, n)) {
        edge[i] = EDGE;
        follow_edges(edge, mag, cols, (int)i, -1, w->stack.get());
    }
    par::for_range(0, rows, kBand * 4, [&](int r0, int r1) {
        unsigned char* e = edge + (size_t)r0 * cols;
        const size_t len = (size_t)(r1 - r0) * cols;
        for (size_t i = 0; i < len; ++i) e[i] = e[i] == EDGE ? EDGE : NOEDGE;
    });
}
