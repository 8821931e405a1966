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

template <typename Rule>
int correct(int width, imgdes* srcimg, imgdes* desimg, Rule rule) {
    const int largeur = filters::odd_width(width);
    int rc = filters::check_window(srcimg, desimg, largeur, largeur);
    if (rc) return rc;
    const filters::BandArea a = filters::band_area(srcimg, desimg);
    const int b = a.b;
    WorkImage mean;
    if ((rc = allocimage(&mean.d, a.x, a.y, 8 * b))) return rc;
    kv_ptr<unsigned char> tables = kv_alloc<unsigned char>((size_t)b << 16);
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
    const unsigned char* t0 = tables.get();
    par::for_range(0, a.y, filters::PLANE_ROWS, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const unsigned char* s = a.src + (ptrdiff_t)r * a.src_step;
            unsigned char* m = img_row(&mean.d, (unsigned)r);
            unsigned char* d = via_work ? m : a.des + (ptrdiff_t)r * a.des_step;
            if (b == 1) {
                for (int j = 0; j < a.x; ++j) d[j] = t0[(size_t)s[j] << 8 | m[j]];
            } else {
                const unsigned char *t1 = t0 + 65536, *t2 = t1 + 65536;
                for (size_t i = 0; i < (size_t)a.x * 3; i += 3) {
                    const unsigned char v0 = t0[(size_t)s[i] << 8 | m[i]];
                    const unsigned char v1 = t1[(size_t)s[i + 1] << 8 | m[i + 1]];
                    const unsigned char v2 = t2[(size_t)s[i + 2] << 8 | m[i + 2]];
                    d[i] = v0;
                    d[i + 1] = v1;
                    d[i + 2] = v2;
                }
            }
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
