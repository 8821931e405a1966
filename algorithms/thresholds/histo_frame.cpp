// The frame shared by otsu, pun, kapur and kittler.
//
// Each channel is thresholded with its own histogram, counted from the source
// area before anything is written; the channels never mix, so counting all of
// them in one pass and writing all of them in one pass gives the same bytes as
// taking them one after the other (the write of channel k touches no byte of
// another channel).
#include "algorithms/thresholds/histo_frame.h"

#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

int thr_check(const imgdes* srcimg, const imgdes* desimg) {
    if (!srcimg || !desimg || !srcimg->bmh || !desimg->bmh || !srcimg->ibuff || !desimg->ibuff) return BAD_DATA;
    if (!img_is_gray_or_rgb(srcimg)) return BAD_BPP;
    if (img_bpp(desimg) != img_bpp(srcimg)) return BAD_BPP;
    // The destination is written at the source's area positions: both images
    // must hold them.
    for (const imgdes* d : {srcimg, desimg}) {
        if (img_width(d) <= 0 || img_height(d) <= 0) return BAD_DATA;
        if (srcimg->stx > srcimg->endx || srcimg->sty > srcimg->endy) return BAD_DATA;
        if ((long)srcimg->endx >= img_width(d) || (long)srcimg->endy >= img_height(d)) return BAD_DATA;
    }
    return NO_ERROR_CODE;
}

namespace {

// Rows per task of the write; the count takes bands of at least COUNT_BYTES
// bytes, since each band clears and folds tables of its own.
constexpr int BAND = 64;
constexpr size_t COUNT_BYTES = 1 << 19;

// Grey rows counted two pixels at a time: each pair of neighbours adds one
// to its cell of a 256 x 256 table, half the counter updates of counting
// pixel by pixel, and the table then gives each level its count (the row
// sums for the first pixel of a pair, the column sums for the second).
// Cells are 16-bit, so that the cells a photograph's rows touch stay in the
// first-level cache; a cell that wraps to 0 has counted 65536 more pairs,
// which go at once to the 64-bit counts of both its levels. The table thus
// never has to be emptied, and one table serves every band a thread counts.
// Whole numbers, so the counts are those of counting pixel by pixel.
enum { PAIR_CELLS = 65536 };

inline void count_pair(uint16_t* T, unsigned cell, uint64_t* count) {
    if (__builtin_expect(++T[cell] == 0, 0)) {
        count[cell & 255] += 65536;
        count[cell >> 8] += 65536;
    }
}

void count_pair_rows(const imgdes* srcimg, unsigned y0, unsigned y1, uint16_t* T, uint64_t* count) {
    const unsigned w = img_area_w(srcimg);
    for (unsigned y = y1; y-- > y0;) {  // rows bottom-up: ascending addresses
        const unsigned char* p = img_row(srcimg, y) + srcimg->stx;
        unsigned x = 0;
        // Two words at a time, their pairs taken in turn: neighbouring
        // updates rarely meet in one cell, which would chain them.
        for (; x + 16 <= w; x += 16) {
            uint64_t v, u;
            std::memcpy(&v, p + x, 8);
            std::memcpy(&u, p + x + 8, 8);
            for (int k = 0; k < 64; k += 16) {
                count_pair(T, (unsigned)((v >> k) & 0xFFFF), count);
                count_pair(T, (unsigned)((u >> k) & 0xFFFF), count);
            }
        }
        for (; x + 2 <= w; x += 2) count_pair(T, (unsigned)(p[x] | p[x + 1] << 8), count);
        for (; x < w; ++x) ++count[p[x]];
    }
}

// Adds the levels of the pairs in T to count (cell first + 256 * second:
// little-endian loads).
void fold_pairs(const uint16_t* T, uint64_t* count) {
    for (int second = 0; second < 256; ++second) {
        const uint16_t* row = T + (size_t)second * 256;
        uint64_t seconds = 0;
        for (int first = 0; first < 256; ++first) {
            count[first] += row[first];
            seconds += row[first];
        }
        count[second] += seconds;
    }
}

// The counts of area rows y0 .. y1 - 1 into count (256 per channel, zeroed here).
void count_rows(const imgdes* srcimg, unsigned y0, unsigned y1, uint64_t* count) {
    const int nb = thr_nboctet(srcimg);
    const unsigned w = img_area_w(srcimg);
    std::memset(count, 0, sizeof(uint64_t) * 256 * (size_t)nb);
    if (nb == 1) {
        // Four interleaved 32-bit sub-histograms break the store-to-load chain
        // on runs of equal values; they are folded into the 64-bit counts
        // before any of them could overflow.
        uint32_t sub[4][256];
        std::memset(sub, 0, sizeof sub);
        uint64_t pending = 0;
        auto fold = [&] {
            for (int v = 0; v < 256; ++v) count[v] += (uint64_t)sub[0][v] + sub[1][v] + sub[2][v] + sub[3][v];
            std::memset(sub, 0, sizeof sub);
            pending = 0;
        };
        for (unsigned y = y1; y-- > y0;) {  // rows bottom-up: ascending addresses
            if (pending + w > 0xFFFFFFFFull) fold();
            const unsigned char* p = img_row(srcimg, y) + srcimg->stx;
            unsigned x = 0;
            for (; x + 4 <= w; x += 4) {
                ++sub[0][p[x]];
                ++sub[1][p[x + 1]];
                ++sub[2][p[x + 2]];
                ++sub[3][p[x + 3]];
            }
            for (; x < w; ++x) ++sub[0][p[x]];
            pending += w;
        }
        fold();
    } else {
        uint32_t sub[2][3][256];
        std::memset(sub, 0, sizeof sub);
        uint64_t pending = 0;
        auto fold = [&] {
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v) count[c * 256 + v] += (uint64_t)sub[0][c][v] + sub[1][c][v];
            std::memset(sub, 0, sizeof sub);
            pending = 0;
        };
        for (unsigned y = y1; y-- > y0;) {  // rows bottom-up: ascending addresses
            if (pending + w > 0xFFFFFFFFull) fold();
            const unsigned char* p = img_row(srcimg, y) + (size_t)srcimg->stx * 3;
            unsigned x = 0;
            // Eight pixels (24 bytes) per three loads.
            for (; x + 8 <= w; x += 8, p += 24) {
                uint64_t v0, v1, v2;
                std::memcpy(&v0, p, 8);
                std::memcpy(&v1, p + 8, 8);
                std::memcpy(&v2, p + 16, 8);
#define KV_COUNT(word, byte, sub_index, channel) ++sub[sub_index][channel][(word >> (8 * byte)) & 255]
                KV_COUNT(v0, 0, 0, 0), KV_COUNT(v0, 1, 0, 1), KV_COUNT(v0, 2, 0, 2);
                KV_COUNT(v0, 3, 1, 0), KV_COUNT(v0, 4, 1, 1), KV_COUNT(v0, 5, 1, 2);
                KV_COUNT(v0, 6, 0, 0), KV_COUNT(v0, 7, 0, 1), KV_COUNT(v1, 0, 0, 2);
                KV_COUNT(v1, 1, 1, 0), KV_COUNT(v1, 2, 1, 1), KV_COUNT(v1, 3, 1, 2);
                KV_COUNT(v1, 4, 0, 0), KV_COUNT(v1, 5, 0, 1), KV_COUNT(v1, 6, 0, 2);
                KV_COUNT(v1, 7, 1, 0), KV_COUNT(v2, 0, 1, 1), KV_COUNT(v2, 1, 1, 2);
                KV_COUNT(v2, 2, 0, 0), KV_COUNT(v2, 3, 0, 1), KV_COUNT(v2, 4, 0, 2);
                KV_COUNT(v2, 5, 1, 0), KV_COUNT(v2, 6, 1, 1), KV_COUNT(v2, 7, 1, 2);
#undef KV_COUNT
            }
            for (; x < w; ++x, p += 3) {
                ++sub[x & 1][0][p[0]];
                ++sub[x & 1][1][p[1]];
                ++sub[x & 1][2][p[2]];
            }
            pending += w;
        }
        fold();
    }
}

}  // namespace

// Bands of rows counted apart and added up: whole numbers, so the sum does
// not depend on the split.
void thr_count(const imgdes* srcimg, uint64_t* count) {
    const int nb = thr_nboctet(srcimg);
    const size_t n = 256 * (size_t)nb;
    std::memset(count, 0, sizeof(uint64_t) * n);
    const size_t row_bytes = (size_t)img_area_w(srcimg) * (size_t)nb;
    const int rows = (int)std::max<size_t>(1, COUNT_BYTES / row_bytes);
    const int y0 = (int)srcimg->sty, y1 = (int)srcimg->endy + 1;

    // Grey: every thread keeps its pair table and its counts over all the
    // bands it takes, and the tables are folded once at the end; a table
    // per band cost as much to clear and fold as a third of its counting.
    // Each table is taken by its thread, when it first counts: a thread
    // that gets none counts its bands level by level instead.
    const int nslots = par::slots();
    kv_ptr<uint64_t> slot_counts = nb == 1 ? kv_alloc<uint64_t>(256 * (size_t)nslots) : nullptr;
    kv_ptr<uint16_t*> tables = slot_counts ? kv_alloc<uint16_t*>((size_t)nslots) : nullptr;
    if (tables) {
        par::for_range(y0, y1, rows, [&](int lo, int hi) {
            const int s = par::slot();
            uint64_t* mine = slot_counts.get() + 256 * (size_t)s;
            uint16_t*& T = tables[s];
            if (!T) T = static_cast<uint16_t*>(kv_calloc(PAIR_CELLS, sizeof(uint16_t)));
            if (T) {
                count_pair_rows(srcimg, (unsigned)lo, (unsigned)hi, T, mine);
            } else {
                uint64_t part[256];
                count_rows(srcimg, (unsigned)lo, (unsigned)hi, part);
                for (int v = 0; v < 256; ++v) mine[v] += part[v];
            }
        });
        // A fold reads a whole table: the cores fold theirs side by side.
        par::for_range(0, nslots, 1, [&](int lo, int hi) {
            for (int s = lo; s < hi; ++s)
                if (tables[s]) {
                    fold_pairs(tables[s], slot_counts.get() + 256 * (size_t)s);
                    kv_free(tables[s]);
                }
        });
        for (int s = 0; s < nslots; ++s)
            for (int v = 0; v < 256; ++v) count[v] += slot_counts[256 * (size_t)s + v];
        return;
    }

    std::mutex m;
    par::for_range(y0, y1, rows, [&](int lo, int hi) {
        uint64_t part[3 * 256];
        count_rows(srcimg, (unsigned)lo, (unsigned)hi, part);
        std::lock_guard<std::mutex> lock(m);
        for (size_t i = 0; i < n; ++i) count[i] += part[i];
    });
}

void thr_range(const uint64_t count[256], uint64_t* n, int* kd, int* kf) {
    *n = 0;
    *kd = *kf = -1;
    for (int k = 0; k < 256; ++k) {
        *n += count[k];
        if (count[k]) {
            if (*kd < 0) *kd = k;
            *kf = k;
        }
    }
}

namespace {

// Bytes of one row of the area: 255 where the byte is greater than the
// threshold of its channel, else 0. `t` holds the threshold of every byte
// position of one period (3 * 32 bytes, the channels repeating every three
// bytes; every entry alike for a grey image), each XORed with 0x80 so that a
// signed byte comparison orders them as unsigned bytes; `lut` gives the same
// answers for the bytes after the last whole vector.
using ApplyRow = void (*)(const unsigned char* s, unsigned char* d, size_t n, const unsigned char* t,
                          const unsigned char (*lut)[256]);

void apply_row_scalar(const unsigned char* s, unsigned char* d, size_t n, const unsigned char*,
                      const unsigned char (*lut)[256]) {
    for (size_t i = 0; i < n; ++i) d[i] = lut[i % 3][s[i]];
}

void apply_row_sse2(const unsigned char* s, unsigned char* d, size_t n, const unsigned char* t,
                    const unsigned char (*lut)[256]) {
    const __m128i bias = _mm_set1_epi8((char)0x80);
    __m128i tv[3];
    for (int k = 0; k < 3; ++k) tv[k] = _mm_loadu_si128((const __m128i*)(t + 16 * k));
    size_t i = 0;
    for (; i + 48 <= n; i += 48)
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(s + i + 16 * k)), bias);
            _mm_storeu_si128((__m128i*)(d + i + 16 * k), _mm_cmpgt_epi8(v, tv[k]));
        }
    for (; i < n; ++i) d[i] = lut[i % 3][s[i]];
}

__attribute__((target("avx2"))) void apply_row_avx2(const unsigned char* s, unsigned char* d, size_t n,
                                                     const unsigned char* t, const unsigned char (*lut)[256]) {
    const __m256i bias = _mm256_set1_epi8((char)0x80);
    __m256i tv[3];
    for (int k = 0; k < 3; ++k) tv[k] = _mm256_loadu_si256((const __m256i*)(t + 32 * k));
    size_t i = 0;
    for (; i + 96 <= n; i += 96)
        for (int k = 0; k < 3; ++k) {
            const __m256i v = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(s + i + 32 * k)), bias);
            _mm256_storeu_si256((__m256i*)(d + i + 32 * k), _mm256_cmpgt_epi8(v, tv[k]));
        }
    for (; i < n; ++i) d[i] = lut[i % 3][s[i]];
}

}  // namespace

void thr_apply(const imgdes* srcimg, imgdes* desimg, const int* T) {
    const int nb = thr_nboctet(srcimg);
    const size_t n = (size_t)img_area_w(srcimg) * (size_t)nb;
    // Per byte position of a row: its channel's threshold and answers.
    unsigned char lut[3][256], t[96];
    for (int p = 0; p < 3; ++p)
        for (int v = 0; v < 256; ++v) lut[p][v] = v > T[p % nb] ? 255 : 0;
    for (int p = 0; p < 96; ++p) t[p] = (unsigned char)(T[p % 3 % nb] ^ 0x80);
    const int level = simd::level();
    const ApplyRow row = level >= simd::SIMD_AVX2 ? apply_row_avx2
                         : level >= simd::SIMD_SSE2 ? apply_row_sse2
                                                    : apply_row_scalar;
    // Bands are numbered from the area's bottom row up: one thread then
    // writes in one sweep of ascending addresses, starting where the count
    // ended, on the source rows the caches are most likely still to hold.
    const unsigned last = srcimg->endy;
    par::for_range(0, (int)(last - srcimg->sty) + 1, BAND, [&](int b0, int b1) {
        for (int k = b0; k < b1; ++k) {
            const unsigned y = last - (unsigned)k;
            row(img_row(srcimg, y) + (size_t)srcimg->stx * nb, img_row(desimg, y) + (size_t)srcimg->stx * nb, n, t,
                lut);
        }
    });
}

int thr_run(imgdes* srcimg, imgdes* desimg, int nfloat, const ThresholdOf& threshold, int* levels) {
    int rc = thr_check(srcimg, desimg);
    if (rc) return rc;
    const int nb = thr_nboctet(srcimg);
    kv_ptr<uint64_t> count = kv_alloc<uint64_t>(256 * (size_t)nb);
    if (!count) return BAD_MEM;
    enum { MAX_WORK = 8 };
    kv_ptr<float> arrays[MAX_WORK];
    float* work[MAX_WORK] = {};
    for (int k = 0; k < nfloat && k < MAX_WORK; ++k) {
        arrays[k] = kv_alloc<float>(256);
        if (!arrays[k]) return BAD_MEM;
        work[k] = arrays[k].get();
    }

    thr_count(srcimg, count.get());
    int T[3] = {0, 0, 0};
    for (int color = 0; color < nb; ++color) T[color] = threshold(count.get() + 256 * color, work);
    thr_apply(srcimg, desimg, T);
    if (levels)
        for (int color = 0; color < nb; ++color) levels[color] = T[color];
    return NO_ERROR_CODE;
}
