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

// Rows per task of the count and the write.
constexpr int BAND = 64;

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
        for (unsigned y = y0; y < y1; ++y) {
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
        for (unsigned y = y0; y < y1; ++y) {
            if (pending + w > 0xFFFFFFFFull) fold();
            const unsigned char* p = img_row(srcimg, y) + (size_t)srcimg->stx * 3;
            unsigned x = 0;
            for (; x + 2 <= w; x += 2, p += 6) {
                ++sub[0][0][p[0]];
                ++sub[0][1][p[1]];
                ++sub[0][2][p[2]];
                ++sub[1][0][p[3]];
                ++sub[1][1][p[4]];
                ++sub[1][2][p[5]];
            }
            if (x < w) {
                ++sub[0][0][p[0]];
                ++sub[0][1][p[1]];
                ++sub[0][2][p[2]];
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
    const size_t n = 256 * (size_t)thr_nboctet(srcimg);
    std::memset(count, 0, sizeof(uint64_t) * n);
    std::mutex m;
    par::for_range((int)srcimg->sty, (int)srcimg->endy + 1, BAND, [&](int y0, int y1) {
        uint64_t part[3 * 256];
        count_rows(srcimg, (unsigned)y0, (unsigned)y1, part);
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

void thr_apply(const imgdes* srcimg, imgdes* desimg, const int* T) {
    const int nb = thr_nboctet(srcimg);
    const unsigned w = img_area_w(srcimg);
    if (nb == 1) {
        const unsigned char t = (unsigned char)T[0];
        par::for_range((int)srcimg->sty, (int)srcimg->endy + 1, BAND, [&](int y0, int y1) {
            for (unsigned y = (unsigned)y0; y < (unsigned)y1; ++y) {
                const unsigned char* s = img_row(srcimg, y) + srcimg->stx;
                unsigned char* d = img_row(desimg, y) + srcimg->stx;
                for (unsigned x = 0; x < w; ++x) d[x] = s[x] > t ? 255 : 0;
            }
        });
    } else {
        unsigned char lut[3][256];
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) lut[c][v] = v > T[c] ? 255 : 0;
        par::for_range((int)srcimg->sty, (int)srcimg->endy + 1, BAND, [&](int y0, int y1) {
            for (unsigned y = (unsigned)y0; y < (unsigned)y1; ++y) {
                const unsigned char* s = img_row(srcimg, y) + (size_t)srcimg->stx * 3;
                unsigned char* d = img_row(desimg, y) + (size_t)srcimg->stx * 3;
                for (unsigned x = 0; x < w; ++x, s += 3, d += 3) {
                    d[0] = lut[0][s[0]];
                    d[1] = lut[1][s[1]];
                    d[2] = lut[2][s[2]];
                }
            }
        });
    }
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
