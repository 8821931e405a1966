// Homogenisation and straightening against the local mean.
#include "algorithms/filters/homogene.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "algorithms/filters/bands.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

// The bytes are summed as integers in bands over the cores: a double holds
// every integer up to 2^53, far above 255 times the largest image, so each
// partial and their total are exactly the double sum taken byte by byte, in
// any order and on any split.
float val_moyenne(const unsigned char* image, int x, int y) {
    const size_t n = (size_t)x * (size_t)y;
    constexpr size_t kBand = (size_t)1 << 16;
    const int bands = (int)((n + kBand - 1) / kBand);
    std::atomic<uint64_t> total{0};
    par::for_range(0, bands, 16, [&](int b0, int b1) {
        uint64_t sum = 0;
        const size_t end = std::min(n, (size_t)b1 * kBand);
        for (size_t k = (size_t)b0 * kBand; k < end; ++k) sum += image[k];
        total.fetch_add(sum, std::memory_order_relaxed);
    });
    return (float)((double)total.load() / (double)n);
}

namespace {

unsigned char homogene_pixel(unsigned char o, unsigned char m, float moy) {
    if (m == 0) return o;
    const float v = (float)((double)o * (double)moy / (double)m);
    if ((double)v < 1e-6) return 0;
    if (v > 255.0f) return 255;
    return (unsigned char)(int)v;
}

unsigned char straighten_pixel(unsigned char o, unsigned char m, float moy) {
    const float v = (float)((double)o + (double)moy - (double)m);
    if (v >= 0.0f && v <= 255.0f) return (unsigned char)(int)v;
    return o;
}

// A pixel's result depends only on its byte, its local mean and its
// channel's mean, so the rule is evaluated once for each of the 65536 pairs
// of every channel and the pixels are looked up: the same values at a
// fraction of the cost of a double division per pixel. The local means of
// all channels come at once from the averaging filter (it keeps the channels
// of a 24-bit row apart, with the same windows as flou on each plane) into a
// work image, and the lookup reads each original byte and its mean where
// they lie and writes the result in place of the original, so no channel is
// copied out or back. When the destination overlaps the source at other
// places, the results go first into the work image, so that no original is
// overwritten before it is read. All memory is taken before anything is
// written.
struct WorkImage {
    imgdes d{};
    ~WorkImage() {
        if (d.ibuff) freeimage(&d);
    }
};

bool overlap_elsewhere(const filters::BandArea& a, const imgdes* src, const imgdes* des) {
    if (a.src == a.des && a.src_step == a.des_step) return false;
    const unsigned char *ps = src->ibuff, *pd = des->ibuff;
    const size_t ns = (size_t)src->buffwidth * (size_t)src->bmh->biHeight;
    const size_t nd = (size_t)des->buffwidth * (size_t)des->bmh->biHeight;
    return ps < pd + nd && pd < ps + ns;
}

// Adds the bytes of each channel of a row of x pixels of b bytes to sum[k].
// With SSE2 a 24-bit row goes 16 pixels (three vectors) at a time: byte i of
// the 48 belongs to channel i % 3, so each vector is masked once per channel
// and its bytes summed by psadbw into 64-bit lanes.
void channel_sums(const unsigned char* s, int x, int b, uint64_t* sum) {
    size_t j = 0;
    const size_t n = (size_t)x * b;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[3] = {zero, zero, zero};
    if (b == 1) {
        for (; j + 16 <= n; j += 16)
            acc[0] = _mm_add_epi64(acc[0], _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(s + j)), zero));
    } else {
        alignas(16) unsigned char pattern[3][16];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) pattern[c][i] = i % 3 == c ? 0xff : 0;
        const __m128i mask[3] = {_mm_load_si128((const __m128i*)pattern[0]), _mm_load_si128((const __m128i*)pattern[1]),
                                 _mm_load_si128((const __m128i*)pattern[2])};
        for (; j + 48 <= n; j += 48) {
            const __m128i v0 = _mm_loadu_si128((const __m128i*)(s + j));
            const __m128i v1 = _mm_loadu_si128((const __m128i*)(s + j + 16));
            const __m128i v2 = _mm_loadu_si128((const __m128i*)(s + j + 32));
            for (int c = 0; c < 3; ++c) {
                // Byte i of v1 is byte i + 16 of the block, of v2 byte i + 32.
                __m128i t = _mm_sad_epu8(_mm_and_si128(v0, mask[c]), zero);
                t = _mm_add_epi64(t, _mm_sad_epu8(_mm_and_si128(v1, mask[(c + 2) % 3]), zero));
                t = _mm_add_epi64(t, _mm_sad_epu8(_mm_and_si128(v2, mask[(c + 1) % 3]), zero));
                acc[c] = _mm_add_epi64(acc[c], t);
            }
        }
    }
    for (int k = 0; k < b; ++k) {
        alignas(16) uint64_t lanes[2];
        _mm_store_si128((__m128i*)lanes, acc[k]);
        sum[k] += lanes[0] + lanes[1];
    }
#endif
    for (; j < n; ++j) sum[j % b] += s[j];
}

// d[i] = the result of byte s[i] (channel i % b) with its local mean m[i],
// for the n bytes of a row; d may be s or m (each byte is read before it is
// written). t holds the tables of the b channels, 65536 bytes each, entry
// o << 8 | m.
using LookupFn = void (*)(const unsigned char* s, const unsigned char* m, unsigned char* d, size_t n, int b,
                          const unsigned char* t);

void lookup_scalar(const unsigned char* s, const unsigned char* m, unsigned char* d, size_t n, int b,
                   const unsigned char* t) {
    if (b == 1) {
        for (size_t i = 0; i < n; ++i) d[i] = t[(size_t)s[i] << 8 | m[i]];
        return;
    }
    const unsigned char *t1 = t + 65536, *t2 = t1 + 65536;
    for (size_t i = 0; i + 3 <= n; i += 3) {
        const unsigned char v0 = t[(size_t)s[i] << 8 | m[i]];
        const unsigned char v1 = t1[(size_t)s[i + 1] << 8 | m[i + 1]];
        const unsigned char v2 = t2[(size_t)s[i + 2] << 8 | m[i + 2]];
        d[i] = v0;
        d[i + 1] = v1;
        d[i + 2] = v2;
    }
}

#ifdef __SSE2__
// Eight bytes a gather: each index k << 16 | o << 8 | m picks four bytes of
// which the first is the entry. In a 24-bit row the channel of eight bytes
// from a multiple of 3 runs 0 1 2 0 1 2 0 1, of the next eight 2 0 1 ...,
// then 1 2 0 ...: three steps cover 24 bytes, eight whole pixels.
__attribute__((target("avx2,fma"))) inline void lookup8_avx2(const unsigned char* s, const unsigned char* m,
                                                               unsigned char* d, const unsigned char* t, __m256i c) {
    const __m256i low = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i o = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)s));
    const __m256i mm = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)m));
    const __m256i idx = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(o, 8), mm), c);
    __m256i v = _mm256_shuffle_epi8(_mm256_i32gather_epi32((const int*)t, idx, 1), low);
    v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64((__m128i*)d, _mm256_castsi256_si128(v));
}

__attribute__((target("avx2,fma"))) void lookup_avx2(const unsigned char* s, const unsigned char* m,
                                                      unsigned char* d, size_t n, int b, const unsigned char* t) {
    const bool rgb = b == 3;
    const __m256i c0 = rgb ? _mm256_setr_epi32(0, 1, 2, 0, 1, 2, 0, 1) : _mm256_setzero_si256();
    const __m256i c1 = rgb ? _mm256_setr_epi32(2, 0, 1, 2, 0, 1, 2, 0) : _mm256_setzero_si256();
    const __m256i c2 = rgb ? _mm256_setr_epi32(1, 2, 0, 1, 2, 0, 1, 2) : _mm256_setzero_si256();
    const __m256i k0 = _mm256_slli_epi32(c0, 16), k1 = _mm256_slli_epi32(c1, 16), k2 = _mm256_slli_epi32(c2, 16);
    size_t i = 0;
    for (; i + 24 <= n; i += 24) {
        lookup8_avx2(s + i, m + i, d + i, t, k0);
        lookup8_avx2(s + i + 8, m + i + 8, d + i + 8, t, k1);
        lookup8_avx2(s + i + 16, m + i + 16, d + i + 16, t, k2);
    }
    lookup_scalar(s + i, m + i, d + i, n - i, b, t);
}
#else
constexpr LookupFn lookup_avx2 = lookup_scalar;
#endif

template <typename Rule>
int correct(int width, imgdes* srcimg, imgdes* desimg, Rule rule) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    const filters::BandArea a = filters::band_area(srcimg, desimg);
    const int b = a.b;
    WorkImage mean;
    if ((rc = allocimage(&mean.d, a.x, a.y, 8 * b))) return rc;
    // Channel k's table at k << 16, and the few bytes a gather reads past the last entry.
    kv_ptr<unsigned char> tables = kv_alloc<unsigned char>(((size_t)b << 16) + 4);
    if (!tables) return BAD_MEM;
    if ((rc = averaging(largeur, srcimg, &mean.d))) return rc;
    // The channel sums are whole numbers, exact in any order and on any
    // split: the mean is the one val_moyenne gives on the channel's plane.
    std::atomic<uint64_t> total[3] = {};
    par::for_range(0, a.y, filters::PLANE_ROWS, [&](int r0, int r1) {
        uint64_t sum[3] = {};
        for (int r = r0; r < r1; ++r) channel_sums(a.src + (ptrdiff_t)r * a.src_step, a.x, b, sum);
        for (int k = 0; k < b; ++k) total[k].fetch_add(sum[k], std::memory_order_relaxed);
    });
    const double n = (double)a.x * (double)a.y;
    par::for_range(0, b << 8, 16, [&](int o0, int o1) {
        for (int i = o0; i < o1; ++i) {
            const int k = i >> 8, o = i & 255;
            const float moy = (float)((double)total[k].load() / n);
            unsigned char* t = tables.get() + ((size_t)k << 16) + ((size_t)o << 8);
            for (int m = 0; m < 256; ++m) t[m] = rule((unsigned char)o, (unsigned char)m, moy);
        }
    });
    const bool via_work = overlap_elsewhere(a, srcimg, desimg);
    const LookupFn lookup = simd::level() >= simd::SIMD_AVX2 ? lookup_avx2 : lookup_scalar;
    par::for_range(0, a.y, filters::PLANE_ROWS, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            unsigned char* m = img_row(&mean.d, (unsigned)r);
            lookup(a.src + (ptrdiff_t)r * a.src_step, m, via_work ? m : a.des + (ptrdiff_t)r * a.des_step, a.n, b,
                   tables.get());
        }
    });
    if (via_work)
        par::for_range(0, a.y, filters::PLANE_ROWS, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r)
                std::memcpy(a.des + (ptrdiff_t)r * a.des_step, img_row(&mean.d, (unsigned)r), a.n);
        });
    return NO_ERROR_CODE;
}

}  // namespace

int homogene(int width, imgdes* srcimg, imgdes* desimg) { return correct(width, srcimg, desimg, homogene_pixel); }

int straighten(int width, imgdes* srcimg, imgdes* desimg) {
    return correct(width, srcimg, desimg, straighten_pixel);
}
