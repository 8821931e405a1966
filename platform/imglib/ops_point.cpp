// Point operations: each level v of the area becomes table[v].
//
// The tables are built per channel (blue, green, red for 24-bit). An 8-bit
// grayscale image (imgtype 1) maps its pixel values. An 8-bit colour palette
// image maps the blue, green and red of its palette entries instead: its
// pixels keep their indices, the histograms the tables depend on are counted
// from the palette colours of the area's pixels, and since the palette is
// shared by the whole image every pixel showing a changed entry changes with
// it (the undo backup of a palette image covers the whole image for that
// reason). 1-bit images are refused (-26).
#include <cmath>
#include <cstring>

#include "platform/imglib/imgops.h"
#include "platform/imglib/ops_util.h"

using namespace imgops;

namespace {

typedef uint8_t Luts[3][256];
typedef long Hist[3][256];

inline uint8_t clamp255(long v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Histograms of the area's levels: three tables for 24-bit and colour palette
// images, hist[0] only for grayscale. Returns the number of tables.
int area_hist(const imgdes* s, Hist hist) {
    std::memset(hist, 0, sizeof(Hist));
    long part[4][256] = {};
    int bpp = img_bpp(s);
    bool colour = is_colour8(s);
    for (unsigned y = s->sty; y <= s->endy; ++y) {
        const uint8_t* r = img_row(s, y);
        if (bpp == 24) {
            for (unsigned x = s->stx; x <= s->endx; ++x) {
                ++hist[0][r[3 * x]];
                ++hist[1][r[3 * x + 1]];
                ++hist[2][r[3 * x + 2]];
            }
        } else if (colour) {
            for (unsigned x = s->stx; x <= s->endx; ++x) {
                const RGBQUAD& q = s->palette[r[x] < s->colors ? r[x] : 0];
                ++hist[0][q.rgbBlue];
                ++hist[1][q.rgbGreen];
                ++hist[2][q.rgbRed];
            }
        } else {
            // Four partial tables: neighbouring pixels of equal level do not
            // wait on one counter.
            unsigned x = s->stx;
            for (; x + 3 <= s->endx; x += 4) {
                ++part[0][r[x]];
                ++part[1][r[x + 1]];
                ++part[2][r[x + 2]];
                ++part[3][r[x + 3]];
            }
            for (; x <= s->endx; ++x) ++part[0][r[x]];
        }
    }
    if (bpp == 8 && !colour)
        for (int v = 0; v < 256; ++v) hist[0][v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return (bpp == 24 || colour) ? 3 : 1;
}

// Bytes are read a word at a time, and each word is read before any of its
// bytes is written, so the source row may be the destination row itself (in
// place). map8 maps the eight bytes of a word through the tables t0, t1, t2,
// t0, t1, t2, t0, t1.
inline uint64_t map8(uint64_t v, const uint8_t* t0, const uint8_t* t1, const uint8_t* t2) {
    return (uint64_t)t0[v & 255] | (uint64_t)t1[(v >> 8) & 255] << 8 | (uint64_t)t2[(v >> 16) & 255] << 16 |
           (uint64_t)t0[(v >> 24) & 255] << 24 | (uint64_t)t1[(v >> 32) & 255] << 32 |
           (uint64_t)t2[(v >> 40) & 255] << 40 | (uint64_t)t0[(v >> 48) & 255] << 48 |
           (uint64_t)t1[(v >> 56) & 255] << 56;
}

void map_row8(const uint8_t* s, uint8_t* d, unsigned w, const uint8_t* lut) {
    unsigned x = 0;
    for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, s + x, 8);
        v = map8(v, lut, lut, lut);
        std::memcpy(d + x, &v, 8);
    }
    for (; x < w; ++x) d[x] = lut[s[x]];
}

// Byte j of a 24-bit row goes through table j % 3 (blue, green, red): eight
// pixels are three words starting on blue, red and green.
void map_row24(const uint8_t* s, uint8_t* d, unsigned w, const Luts luts) {
    const uint8_t *b = luts[0], *g = luts[1], *r = luts[2];
    size_t n = (size_t)w * 3, j = 0;
    for (; j + 24 <= n; j += 24) {
        uint64_t v[3];
        std::memcpy(v, s + j, 24);
        v[0] = map8(v[0], b, g, r);
        v[1] = map8(v[1], r, b, g);
        v[2] = map8(v[2], g, r, b);
        std::memcpy(d + j, v, 24);
    }
    for (; j < n; ++j) d[j] = luts[j % 3][s[j]];
}

// One table for every byte, two bytes per lookup: pair[b1 << 8 | b0] holds
// lut[b1] << 8 | lut[b0], the two bytes as a little-endian word reads them.
// Built only for areas large enough to repay its 65536 entries; when its
// memory is refused the byte tables do the work.
struct PairTable {
    kv_ptr<uint16_t> pair;
    bool build(const uint8_t* lut) {
        pair = kv_alloc<uint16_t>(65536);
        if (!pair) return false;
        for (unsigned hi = 0; hi < 256; ++hi)
            for (unsigned lo = 0; lo < 256; ++lo) pair[hi << 8 | lo] = (uint16_t)(lut[hi] << 8 | lut[lo]);
        return true;
    }
    void map(const uint8_t* s, uint8_t* d, size_t n, const uint8_t* lut) const {
        const uint16_t* p = pair.get();
        size_t j = 0;
        for (; j + 8 <= n; j += 8) {
            uint64_t v;
            std::memcpy(&v, s + j, 8);
            v = (uint64_t)p[v & 0xffff] | (uint64_t)p[(v >> 16) & 0xffff] << 16 | (uint64_t)p[(v >> 32) & 0xffff] << 32 |
                (uint64_t)p[v >> 48] << 48;
            std::memcpy(d + j, &v, 8);
        }
        for (; j < n; ++j) d[j] = lut[s[j]];
    }
};

const size_t kPairTableBytes = (size_t)1 << 18;

// Applies the tables from src's area to des's area (both checked, same depth).
int apply_luts(imgdes* src, imgdes* des, const Luts luts) {
    unsigned w, h;
    common_size(src, des, &w, &h);
    int bpp = img_bpp(src);
    bool colour = bpp == 8 && is_colour8(src);
    // Different areas of one buffer may overlap: read the source first.
    bool copy_first = src->ibuff == des->ibuff && (src->stx != des->stx || src->sty != des->sty);
    Work wk;
    if (copy_first) {
        int rc = load_work(src, w, h, bpp == 24 ? 3 : 1, &wk);
        if (rc) return rc;
        if (colour)  // indices, not colours
            for (unsigned y = 0; y < h; ++y) std::memcpy(wk.row(y), img_row(src, src->sty + y) + src->stx, w);
    }
    PairTable pt;
    bool one_table = !colour && (bpp == 8 || (std::memcmp(luts[0], luts[1], 256) == 0 &&
                                              std::memcmp(luts[0], luts[2], 256) == 0));
    bool pairs = one_table && (size_t)w * h * (bpp / 8) >= kPairTableBytes && pt.build(luts[0]);
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* s = copy_first ? wk.row(y) : img_row(src, src->sty + y) + (size_t)src->stx * (bpp / 8);
        uint8_t* d = img_row(des, des->sty + y) + (size_t)des->stx * (bpp / 8);
        if (pairs)
            pt.map(s, d, (size_t)w * (bpp / 8), luts[0]);
        else if (bpp == 24)
            map_row24(s, d, w, luts);
        else if (colour)
            std::memmove(d, s, w);
        else
            map_row8(s, d, w, luts[0]);
    }
    if (colour) {
        int n = src->colors < des->colors ? src->colors : des->colors;
        for (int i = 0; i < n; ++i) {
            RGBQUAD q = src->palette[i];
            q.rgbBlue = luts[0][q.rgbBlue];
            q.rgbGreen = luts[1][q.rgbGreen];
            q.rgbRed = luts[2][q.rgbRed];
            des->palette[i] = q;
        }
        if (des != src) des->imgtype = src->imgtype;
    }
    return 0;
}

// The same table for every channel.
int apply_one(imgdes* src, imgdes* des, const uint8_t* lut) {
    int rc = check_pair(src, des, D8 | D24);
    if (rc) return rc;
    Luts luts;
    for (int k = 0; k < 3; ++k) std::memcpy(luts[k], lut, 256);
    return apply_luts(src, des, luts);
}

// Linear stretch of lo..hi onto 0..255 (lo < hi), rounded.
void stretch(uint8_t* lut, int lo, int hi) {
    for (int v = 0; v < 256; ++v) {
        if (v <= lo)
            lut[v] = 0;
        else if (v >= hi)
            lut[v] = 255;
        else
            lut[v] = (uint8_t)(((v - lo) * 255 + (hi - lo) / 2) / (hi - lo));
    }
}

}  // namespace

int histoequalize(imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    Hist hist;
    int nch = area_hist(srcimg, hist);
    Luts luts;
    for (int k = 0; k < 3; ++k) {
        const long* hk = hist[nch == 1 ? 0 : k];
        long n = 0, cmin = 0;
        for (int v = 0; v < 256; ++v) {
            n += hk[v];
            if (!cmin && hk[v]) cmin = hk[v];
        }
        long cum = 0;
        for (int v = 0; v < 256; ++v) {
            cum += hk[v];
            if (n == cmin)  // a single level: nothing to spread
                luts[k][v] = (uint8_t)v;
            else if (cum < cmin)
                luts[k][v] = 0;
            else
                luts[k][v] = (uint8_t)(((cum - cmin) * 255 + (n - cmin) / 2) / (n - cmin));
        }
    }
    return apply_luts(srcimg, desimg, luts);
}

int histobrighten(imgdes* srcimg, imgdes* desimg) {
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    Hist hist;
    int nch = area_hist(srcimg, hist);
    long all[256] = {0}, total = 0;
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < nch; ++k) all[v] += hist[k][v];
        total += all[v];
    }
    long cut = total / 100;
    int lo = 0, hi = 255;
    long cum = 0;
    for (lo = 0; lo < 256; ++lo) {
        cum += all[lo];
        if (cum > cut) break;
    }
    cum = 0;
    for (hi = 255; hi >= 0; --hi) {
        cum += all[hi];
        if (cum > cut) break;
    }
    uint8_t lut[256];
    if (hi <= lo)
        for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)v;
    else
        stretch(lut, lo, hi);
    return apply_one(srcimg, desimg, lut);
}

int gammabrighten(double gamma, imgdes* srcimg, imgdes* desimg) {
    if (!(gamma >= 0.0) || !std::isfinite(gamma)) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)(255.0 * std::pow(v / 255.0, gamma) + 0.5));
    return apply_one(srcimg, desimg, lut);
}

int expandcontrast(int min, int max, imgdes* srcimg, imgdes* desimg) {
    if (min < 0 || max > 255 || min > max) return BAD_RANGE;
    uint8_t lut[256];
    if (min == max)
        for (int v = 0; v < 256; ++v) lut[v] = v < min ? 0 : 255;
    else
        stretch(lut, min, max);
    return apply_one(srcimg, desimg, lut);
}

int changebright(int amount, imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)v + amount);
    return apply_one(srcimg, desimg, lut);
}

int multiply(int multiplier, imgdes* srcimg, imgdes* desimg) {
    if (multiplier < 0) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = clamp255((long)v * multiplier);
    return apply_one(srcimg, desimg, lut);
}

int divide(int divisor, imgdes* srcimg, imgdes* desimg) {
    if (divisor <= 0) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v / divisor);
    return apply_one(srcimg, desimg, lut);
}

int exchangelevel(int min, int max, int newval, imgdes* srcimg, imgdes* desimg) {
    if (min < 0 || max > 255 || min > max || newval < 0 || newval > 255) return BAD_RANGE;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v >= min && v <= max ? newval : v);
    return apply_one(srcimg, desimg, lut);
}

int kodalith(int threshold, imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = v >= threshold ? 255 : 0;
    return apply_one(srcimg, desimg, lut);
}

int brightenmidrange(imgdes* srcimg, imgdes* desimg) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = (uint8_t)(v + (v * (255 - v) + 255) / 510);
    return apply_one(srcimg, desimg, lut);
}

int usetable(const unsigned char* redtab, const unsigned char* grntab, const unsigned char* blutab,
             imgdes* srcimg, imgdes* desimg) {
    if (!redtab || !grntab || !blutab) return BAD_DATA;
    int rc = check_pair(srcimg, desimg, D8 | D24);
    if (rc) return rc;
    Luts luts;
    std::memcpy(luts[0], blutab, 256);
    std::memcpy(luts[1], grntab, 256);
    std::memcpy(luts[2], redtab, 256);
    // A grayscale image has one level per pixel: the red table maps it.
    if (!(img_bpp(srcimg) == 24 || is_colour8(srcimg))) std::memcpy(luts[0], redtab, 256);
    return apply_luts(srcimg, desimg, luts);
}

int calcavglevel(imgdes* srcimg, int* redavg, int* grnavg, int* bluavg) {
    int rc = check(srcimg, D8 | D24);
    if (rc) return rc;
    if (!redavg || !grnavg || !bluavg) return BAD_DATA;
    Hist hist;
    int nch = area_hist(srcimg, hist);
    int* out[3] = {bluavg, grnavg, redavg};
    for (int k = 0; k < 3; ++k) {
        const long* hk = hist[nch == 1 ? 0 : k];
        unsigned long long n = 0, sum = 0;
        for (int v = 0; v < 256; ++v) {
            n += (unsigned long long)hk[v];
            sum += (unsigned long long)hk[v] * (unsigned)v;
        }
        *out[k] = (int)((sum + n / 2) / n);
    }
    return 0;
}
