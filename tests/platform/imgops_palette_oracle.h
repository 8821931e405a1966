// The straightforward colour quantiser, kept as the oracle of
// convertrgbtopalex and reduceimagecolors: one serial count, the median cut
// box by box, every palette entry searched for every pixel (lowest index on
// a tie), and the error of each pixel carried in two whole-row arrays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/imglib/ops_util.h"

namespace kvtest {

// Reduces an image's area to a small palette in a slow, plain way whose result can be compared
// byte for byte. Both entry points copy the source pixels, gather them into weighted colour items,
// let the median cut turn the items into palette entries, and then map each pixel to its nearest
// entry. An item carries the channel sums and pixel count that make up the averages, while `c` is
// the single colour by which it is measured and sorted. Item order and box order decide ties and
// palette indices, so they are part of the result.
struct OracleItem {
    unsigned long long sum[3];  // blue, green, red
    unsigned long long count;
    int c[3];
};

// A half-open range of the item array, with its widest channel and that channel's spread. Boxes
// never overlap, so sorting one leaves the others intact.
struct OracleBox {
    size_t begin, end;
    int axis, range;
};

inline void OracleMeasure(OracleBox* b, const std::vector<OracleItem>& it) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = b->begin; i < b->end; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], it[i].c[k]);
            hi[k] = std::max(hi[k], it[i].c[k]);
        }
    // The -1 lets the first channel tested win even with a spread of 0. The strict comparison then
    // settles ties in the order green, red, blue.
    b->axis = 1;
    b->range = -1;
    for (int o : {1, 2, 0})
        if (hi[o] - lo[o] > b->range) {
            b->range = hi[o] - lo[o];
            b->axis = o;
        }
}

// Returns the number of entries written, which is below `ncolors` once no box has any spread left.
// It reorders `items`, and each item needs a nonzero count.
inline int OracleMedianCut(std::vector<OracleItem>& items, int ncolors, RGBQUAD* pal) {
    if (items.empty()) return 0;
    std::vector<OracleBox> boxes(1, OracleBox{0, items.size(), 0, 0});
    OracleMeasure(&boxes[0], items);
    while ((int)boxes.size() < ncolors) {
        int pick = -1;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].range > 0 && (pick < 0 || boxes[i].range > boxes[pick].range)) pick = (int)i;
        if (pick < 0) break;
        OracleBox b = boxes[pick];
        int ax = b.axis;
        // Stability keeps items with equal keys in their earlier order, so the outcome of later
        // cuts is fully determined.
        std::stable_sort(items.begin() + (long)b.begin, items.begin() + (long)b.end,
                         [ax](const OracleItem& p, const OracleItem& q) { return p.c[ax] < q.c[ax]; });
        unsigned long long total = 0, cum = 0;
        for (size_t i = b.begin; i < b.end; ++i) total += items[i].count;
        size_t cut = b.begin + 1;
        for (size_t i = b.begin; i < b.end; ++i) {
            cum += items[i].count;
            // Cuts after the item that reaches half the pixels: counts 5, 1, 1 give 10 >= 7 at the
            // first item, so one item goes left.
            if (cum * 2 >= total) {
                cut = i + 1;
                break;
            }
        }
        // Counts 1, 1, 5 reach half only at the last item, so the cut steps back to leave the
        // right box one item. A spread above 0 guarantees at least two items.
        if (cut >= b.end) cut = b.end - 1;
        while (cut > b.begin + 1 && items[cut].c[ax] == items[cut - 1].c[ax]) --cut;
        while (cut < b.end - 1 && items[cut].c[ax] == items[cut - 1].c[ax]) ++cut;
        OracleBox l{b.begin, cut, 0, 0}, r{cut, b.end, 0, 0};
        OracleMeasure(&l, items);
        OracleMeasure(&r, items);
        boxes[pick] = l;
        boxes.push_back(r);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        unsigned long long s[3] = {0, 0, 0}, n = 0;
        for (size_t j = boxes[i].begin; j < boxes[i].end; ++j) {
            for (int k = 0; k < 3; ++k) s[k] += items[j].sum[k];
            n += items[j].count;
        }
        // `n / 2` rounds the pixel-weighted mean to nearest.
        pal[i] = RGBQUAD{(BYTE)((s[0] + n / 2) / n), (BYTE)((s[1] + n / 2) / n), (BYTE)((s[2] + n / 2) / n), 0};
    }
    return (int)boxes.size();
}

inline int OracleNearest(const RGBQUAD* pal, int n, int b, int g, int r) {
    int best = 0;
    long bestd = -1;
    for (int i = 0; i < n; ++i) {
        long db = b - pal[i].rgbBlue, dg = g - pal[i].rgbGreen, dr = r - pal[i].rgbRed;
        long d = db * db + dg * dg + dr * dr;
        // The strict comparison keeps the lowest index on a tie.
        if (bestd < 0 || d < bestd) bestd = d, best = i;
    }
    return best;
}

inline int OracleRgbToPalette(int colors, imgdes* src, imgdes* des, int method) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    std::vector<uint8_t> in((size_t)w * h * 3);
    for (unsigned y = 0; y < h; ++y)
        std::copy_n(img_row(src, src->sty + y) + (size_t)src->stx * 3, (size_t)w * 3, in.begin() + (long)((size_t)y * w * 3));
    std::vector<OracleItem> cells(32768, OracleItem{});
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        const uint8_t* p = &in[3 * i];
        // Five bits per channel with red on top: blue 200, green 100, red 50 fall in cell 6 * 1024
        // + 12 * 32 + 25 = 6553.
        OracleItem& it = cells[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3)];
        for (int k = 0; k < 3; ++k) it.sum[k] += p[k];
        ++it.count;
    }
    std::vector<OracleItem> items;
    for (OracleItem it : cells)
        if (it.count) {
            for (int k = 0; k < 3; ++k) it.c[k] = (int)((it.sum[k] + it.count / 2) / it.count);
            items.push_back(it);
        }
    RGBQUAD pal[256] = {};
    int n = OracleMedianCut(items, colors, pal);
    // Column x lives in slot x + 1; the spare slot at each end takes the error pushed past the
    // row's edges.
    std::vector<int> err(((size_t)w + 2) * 3), next(((size_t)w + 2) * 3);
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* p = &in[(size_t)y * w * 3];
        uint8_t* d = img_row(des, des->sty + y) + des->stx;
        for (unsigned x = 0; x < w; ++x) {
            int v[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = method == 2 ? p[3 * x + k] + err[(x + 1) * 3 + k] : p[3 * x + k];
                // Clamping comes before the search and the error, so no channel's error exceeds
                // 255 in size.
                v[k] = v[k] < 0 ? 0 : v[k] > 255 ? 255 : v[k];
            }
            int idx = OracleNearest(pal, n, v[0], v[1], v[2]);
            d[x] = (uint8_t)idx;
            if (method != 2) continue;
            const int q[3] = {pal[idx].rgbBlue, pal[idx].rgbGreen, pal[idx].rgbRed};
            for (int k = 0; k < 3; ++k) {
                int e = v[k] - q[k];
                // Each share truncates toward zero: an error of 10 passes on 4, 1, 3 and 0, and
                // the remaining 2 is dropped.
                err[(x + 2) * 3 + k] += e * 7 / 16;
                next[x * 3 + k] += e * 3 / 16;
                next[(x + 1) * 3 + k] += e * 5 / 16;
                next[(x + 2) * 3 + k] += e / 16;
            }
        }
        err.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
    for (int i = 0; i < des->colors; ++i) des->palette[i] = i < n ? pal[i] : RGBQUAD{0, 0, 0, 0};
    des->imgtype = 0;
    return 0;
}

inline int OracleReduceColors(imgdes* src, imgdes* des) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    std::vector<uint8_t> in((size_t)w * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t v = img_row(src, src->sty + y)[src->stx + x];
            // An index past the palette counts as entry 0, both in the histogram and in the final
            // mapping.
            in[(size_t)y * w + x] = v < src->colors ? v : 0;
        }
    unsigned long long count[256] = {0};
    for (uint8_t v : in) ++count[v];
    std::vector<OracleItem> items;
    for (int i = 0; i < 256; ++i) {
        if (!count[i]) continue;
        const RGBQUAD& q = src->palette[i];
        const int c[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
        auto same = std::find_if(items.begin(), items.end(),
                                 [&](const OracleItem& it) { return it.c[0] == c[0] && it.c[1] == c[1] && it.c[2] == c[2]; });
        if (same == items.end()) {
            items.push_back(OracleItem{{0, 0, 0}, 0, {c[0], c[1], c[2]}});
            // The insertion may reallocate the vector, so the iterator is taken afresh.
            same = items.end() - 1;
        }
        for (int k = 0; k < 3; ++k) same->sum[k] += count[i] * (unsigned)c[k];
        same->count += count[i];
    }
    RGBQUAD pal[256] = {};
    int n = OracleMedianCut(items, des->colors, pal);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const RGBQUAD& q = src->palette[in[(size_t)y * w + x]];
            img_row(des, des->sty + y)[des->stx + x] = (uint8_t)OracleNearest(pal, n, q.rgbBlue, q.rgbGreen, q.rgbRed);
        }
    // Written only after the mapping loop, which still reads the source palette; this matters when
    // both images share one.
    for (int i = 0; i < des->colors; ++i) des->palette[i] = i < n ? pal[i] : RGBQUAD{0, 0, 0, 0};
    des->imgtype = 0;
    return 0;
}

}  // namespace kvtest
