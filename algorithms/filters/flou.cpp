// Local mean (box mean with clipped windows) and the averaging filter.
#include "algorithms/filters/flou.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

void flou_ligne(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt) {
    const int demi_larg = flou_largeur / 2;
    const int limite_1 = demi_larg + 1;
    float accu = 0.0f, diviseur = 0.0f;
    int i = 0;
    for (; i < limite_1; ++i) {
        accu = (float)((double)accu + (double)bufin[i]);
        diviseur = (float)((double)diviseur + 1.0);
    }
    bufout[0] = (unsigned char)(int)((double)accu / (double)diviseur);
    for (i = limite_1; i < flou_largeur; ++i) {
        accu = (float)((double)accu + (double)bufin[i]);
        diviseur = (float)((double)diviseur + 1.0);
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
    for (i = flou_largeur; i < nb_pt; ++i) {
        accu = (float)((double)accu + (double)((int)bufin[i] - (int)bufin[i - flou_largeur]));
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
    for (i = nb_pt; i < nb_pt + demi_larg; ++i) {
        accu = (float)((double)accu - (double)bufin[i - flou_largeur]);
        diviseur = (float)((double)diviseur - 1.0);
        bufout[i - demi_larg] = (unsigned char)(int)((double)accu / (double)diviseur);
    }
}

namespace {

// The sums of a window are whole numbers below 255 * count. While count is
// below 65536 such a sum is exact in a float and the correctly rounded float
// quotient cannot cross an integer (a non-integer mean lies at least 1/count
// from the next integer, the rounding error is at most 2^-16), so truncating
// it gives the integer part of the mean, as the float running sum of
// flou_ligne does. Beyond that the integer quotient is taken.
inline unsigned char mean_of(uint32_t sum, uint32_t count) {
    if (count < 65536u) return (unsigned char)(int)((float)sum / (float)count);
    return (unsigned char)(sum / count);
}

// One line: window p - lo .. p + hi clipped to 0 .. n - 1 (n >= lo + hi + 1).
// Prefix sums (S[i] = sum of the first i inputs, in `prefix`, n + 1 entries)
// give every window's sum by one subtraction, so the positions with a whole
// window, all sharing one count, form a loop the compiler runs on many
// positions at once.
void box_line(const unsigned char* in, unsigned char* out, int n, int lo, int hi, uint32_t* prefix) {
    prefix[0] = 0;
    for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + in[i];
    auto clipped = [&](int p) {
        const int a = std::max(0, p - lo), b = std::min(n - 1, p + hi);
        out[p] = mean_of(prefix[b + 1] - prefix[a], (uint32_t)(b - a + 1));
    };
    const int first_whole = lo, last_whole = n - 1 - hi;
    for (int p = 0; p < first_whole; ++p) clipped(p);
    const uint32_t count = (uint32_t)(lo + hi + 1);
    if (count < 65536u) {
        const float fc = (float)count;
        for (int p = first_whole; p <= last_whole; ++p)
            out[p] = (unsigned char)(int)((float)(prefix[p + hi + 1] - prefix[p - lo]) / fc);
    } else {
        for (int p = first_whole; p <= last_whole; ++p) out[p] = (unsigned char)((prefix[p + hi + 1] - prefix[p - lo]) / count);
    }
    for (int p = std::max(first_whole, last_whole + 1); p < n; ++p) clipped(p);
}

// Columns in strips of this many, one strip per task.
constexpr int STRIP = 128;

// Columns c0 .. c0 + w - 1: one running sum per column, moved down a row at a
// time, so that the image is read in memory order. A row's input is needed
// until the window has passed it, after its output has been written, so the
// last lo + 1 input rows of the strip are kept in a ring.
void column_strip(unsigned char* image, int x, int y, int lo, int hi, int c0, int w, unsigned char* ring,
                  uint32_t* cs) {
    const size_t ring_rows = (size_t)lo + 1;
    std::memset(cs, 0, sizeof(uint32_t) * (size_t)w);
    for (int r = 0; r <= hi; ++r) {
        const unsigned char* row = image + (size_t)r * x + c0;
        for (int c = 0; c < w; ++c) cs[c] += row[c];
    }
    uint32_t count = (uint32_t)hi + 1;
    for (int r = 0; r < y; ++r) {
        unsigned char* row = image + (size_t)r * x + c0;
        unsigned char* slot = ring + (size_t)(r % ring_rows) * w;
        std::memcpy(slot, row, (size_t)w);
        if (count < 65536u) {
            const float fc = (float)count;
            for (int c = 0; c < w; ++c) row[c] = (unsigned char)(int)((float)cs[c] / fc);
        } else {
            for (int c = 0; c < w; ++c) row[c] = (unsigned char)(cs[c] / count);
        }
        const int add = r + 1 + hi, sub = r - lo;
        if (add < y) {
            const unsigned char* in = image + (size_t)add * x + c0;
            for (int c = 0; c < w; ++c) cs[c] += in[c];
            ++count;
        }
        if (sub >= 0) {
            const unsigned char* old = ring + (size_t)(sub % ring_rows) * w;
            for (int c = 0; c < w; ++c) cs[c] -= old[c];
            --count;
        }
    }
}

}  // namespace

// Rows, then columns in strips; every row and every strip on its own, shared
// out over the cores with line buffers per thread, all taken before the
// image is touched. The sums are whole numbers, so the split changes nothing.
unsigned char* flou(int largeur, unsigned char* image, int x, int y) {
    if (!image || x <= 0 || y <= 0 || largeur < 1 || largeur > x || largeur > y) return nullptr;
    const int hi = largeur / 2, lo = largeur - 1 - hi;
    const int slots = par::slots(), sw = std::min(x, STRIP);
    const size_t ring_bytes = ((size_t)lo + 1) * (size_t)sw;
    kv_ptr<unsigned char> lines = kv_alloc<unsigned char>((size_t)slots * ((size_t)x + ring_bytes));
    if (!lines) return nullptr;
    kv_ptr<uint32_t> sums = kv_alloc<uint32_t>((size_t)slots * ((size_t)x + 1 + (size_t)sw));
    if (!sums) return nullptr;
    auto line_of = [&](int s) { return lines.get() + (size_t)s * ((size_t)x + ring_bytes); };
    auto sums_of = [&](int s) { return sums.get() + (size_t)s * ((size_t)x + 1 + (size_t)sw); };

    par::for_range(0, y, 16, [&](int r0, int r1) {
        const int s = par::slot();
        unsigned char* line = line_of(s);
        for (int r = r0; r < r1; ++r) {
            unsigned char* row = image + (size_t)r * x;
            std::memcpy(line, row, (size_t)x);
            box_line(line, row, x, lo, hi, sums_of(s));
        }
    });
    const int strips = (x + sw - 1) / sw;
    par::for_range(0, strips, 1, [&](int t0, int t1) {
        const int s = par::slot();
        for (int t = t0; t < t1; ++t) {
            const int c0 = t * sw;
            column_strip(image, x, y, lo, hi, c0, std::min(sw, x - c0), line_of(s) + x, sums_of(s) + x + 1);
        }
    });
    return image;
}

int averaging(int width, imgdes* srcimg, imgdes* desimg) {
    return filters::smooth_channels(filters::odd_width(width), srcimg, desimg, flou);
}
