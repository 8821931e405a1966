// Second pass of the edge-driven engine: side means, stages and threshold.
//
// Over the window of each pixel (the same walk as the local mean) a pixel
// weighs w = 1 / (1 + G^delta_puissance) and belongs to the dark side when
// I <= E (its own local mean; ties are dark) and to the bright side when
// I > E. Four single-precision column accumulators hold sum w * I and sum w
// of each side.
//
// Threshold: x_1, x_2 are the side means (the pixel's own I where a side's
// sums fail the 1e-6 tests, then 0 below 1e-6); the pixel becomes 255 when
// the truncated midpoint (x_1 + x_2) * 0.5 lies below I, else 0.
// Stages: the pixel becomes the mean of its own side (its I where the
// divisor fails the 1e-6 test, or where the mean is negative or NaN).
// Our choice: the mean is also limited to 255 before truncation, as every
// result is; only rounding residue in a window whose side has emptied (the
// last two rows and columns, whose pixels lie outside their own window) can
// give a quotient above it.
#include <cmath>
#include <cstring>

#include "algorithms/edges/borbor_internal.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

namespace borbor_internal {

namespace {

using borbor_rows::EdgeRow;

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
    // x >= 0 here; a midpoint of 256 or more (or NaN) cannot lie below I.
    const int t = (x < 256.0f) ? (int)x : 256;
    return t < I ? 255 : 0;
}

inline unsigned char stages_value(int I, int E, float an1, float ad1, float an2, float ad2) {
    float y;
    if (I > E) {
        y = ((double)ad2 >= 1e-6) ? (float)((double)an2 / (double)ad2) : (float)I;
    } else {
        y = (std::fabs((double)ad1) >= 1e-6) ? (float)((double)an1 / (double)ad1) : (float)I;
    }
    if (!(y >= 0.0f)) y = (float)I;  // negative or NaN
    if (y > 255.0f) y = 255.0f;
    return (unsigned char)(int)y;
}

}  // namespace

int side_means(const ChannelPlanes& c, int largeur, const borbor_rows::EdgeWeights& w, int etape) {
    const int dx = c.dx, dy = c.dy;
    const size_t row = (size_t)dx;
    const size_t row_bytes = sizeof(float) * row;
    // accun1, accun2, accud1, accud2, then windown1, windown2, windowd1 and
    // windowd2 of the leaving and of the entering row.
    kv_ptr<float> rows = kv_alloc<float>(12 * row);
    if (!rows) return BAD_MEM;
    kv_ptr<unsigned char> buf_fibor = kv_alloc<unsigned char>((size_t)dx * dy);
    if (!buf_fibor) return BAD_MEM;
    float* an1 = rows.get();
    float* an2 = an1 + row;
    float* ad1 = an2 + row;
    float* ad2 = ad1 + row;
    float* wn1[2] = {rows.get() + 4 * row, rows.get() + 5 * row};
    float* wn2[2] = {rows.get() + 6 * row, rows.get() + 7 * row};
    float* wd1[2] = {rows.get() + 8 * row, rows.get() + 9 * row};
    float* wd2[2] = {rows.get() + 10 * row, rows.get() + 11 * row};

    auto row_of = [&](int k) {
        const size_t o = (size_t)k * row;
        return EdgeRow{c.I + o, c.G + o, c.E + o};
    };
    auto accumulate = [&](int s, double sign) {
        const float *n1 = wn1[s], *n2 = wn2[s], *d1 = wd1[s], *d2 = wd2[s];
        for (int i = 0; i < dx; ++i) {
            an1[i] = (float)((double)an1[i] + sign * (double)n1[i]);
            ad1[i] = (float)((double)ad1[i] + sign * (double)d1[i]);
            an2[i] = (float)((double)an2[i] + sign * (double)n2[i]);
            ad2[i] = (float)((double)ad2[i] + sign * (double)d2[i]);
        }
    };
    auto add = [&](int k) {
        borbor_rows::flou_n2_d2(row_of(k), w, largeur, wn1[0], wn2[0], wd1[0], wd2[0], dx);
        accumulate(0, 1.0);
    };
    auto remove = [&](int k) {
        borbor_rows::flou_n2_d2(row_of(k), w, largeur, wn1[0], wn2[0], wd1[0], wd2[0], dx);
        accumulate(0, -1.0);
    };
    auto replace = [&](int leaving, int entering) {
        const EdgeRow r[2] = {row_of(leaving), row_of(entering)};
        borbor_rows::flou_n2_d2_two(r, w, largeur, wn1, wn2, wd1, wd2, dx);
        accumulate(0, -1.0);
        accumulate(1, 1.0);
    };
    unsigned char* fibor = buf_fibor.get();
    auto out = [&](int r) {
        const size_t o = (size_t)r * row;
        const unsigned char* I = c.I + o;
        const unsigned char* E = c.E + o;
        unsigned char* f = fibor + o;
        if (etape == 4) {
            for (int i = 0; i < dx; ++i) f[i] = threshold_value(I[i], an1[i], ad1[i], an2[i], ad2[i]);
        } else {
            for (int i = 0; i < dx; ++i) f[i] = stages_value(I[i], E[i], an1[i], ad1[i], an2[i], ad2[i]);
        }
    };
    auto empty = [&] { std::memset(an1, 0, 4 * row_bytes); };
    borbor_rows::slide_window(largeur, dy, add, remove, replace, out, empty);
    std::memcpy(c.out, fibor, (size_t)dx * dy);
    return NO_ERROR_CODE;
}

}  // namespace borbor_internal
