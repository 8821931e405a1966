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

#include "algorithms/edges/borbor_columns.h"
#include "algorithms/edges/borbor_internal.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"

namespace borbor_internal {

using borbor_rows::EdgeRow;

int side_means(const ChannelPlanes& c, int largeur, const borbor_rows::EdgeWeights& w, int etape) {
    const int dx = c.dx;
    const size_t row = (size_t)dx;
    // accun1, accun2, accud1, accud2.
    kv_ptr<float> accus = kv_alloc<float>(4 * row);
    if (!accus) return BAD_MEM;
    float* an1 = accus.get();
    float* an2 = an1 + row;
    float* ad1 = an2 + row;
    float* ad2 = ad1 + row;
    // The sums of a row: windown1, windown2, windowd1, windowd2.
    auto row_sums = [&](const int* rows, int count, int c0, int c1, borbor_rows::SideState* state,
                        float* const* out) {
        EdgeRow r[8];
        float *n1[8], *n2[8], *d1[8], *d2[8];
        for (int k = 0; k < count; ++k) {
            const size_t o = (size_t)rows[k] * row;
            r[k] = EdgeRow{c.I + o, c.G + o, c.E + o};
            n1[k] = out[4 * k], n2[k] = out[4 * k + 1], d1[k] = out[4 * k + 2], d2[k] = out[4 * k + 3];
        }
        borbor_rows::flou_n2_d2_rows(r, count, w, largeur, dx, c0, c1, state, n1, n2, d1, d2);
    };
    // The result goes straight into `out`: the rules read I and E only, and
    // every buffer was obtained before the first row is written.
    auto strip = [&](const WalkStep* st, int count, const float* sums, size_t stride, int c0, int c1) {
        const int n = c1 - c0;
        for (int k = 0; k < count; ++k) {
            const WalkStep& s = st[k];
            if (slide_at(st, k, count)) {
                const float *leaving[4], *entering[4];
                for (int q = 0; q < 4; ++q) {
                    leaving[q] = sums + (size_t)(4 * s.sums + q) * stride;
                    entering[q] = sums + (size_t)(4 * st[k + 1].sums + q) * stride;
                }
                float* acc[4] = {an1 + c0, an2 + c0, ad1 + c0, ad2 + c0};
                const size_t o = (size_t)st[k + 2].row * row + c0;
                borbor_columns::side_slide(acc, leaving, entering, c.I + o, c.E + o, c.out + o, n, etape == 4);
                k += 2;
            } else if (s.kind == WALK_ADD || s.kind == WALK_REMOVE) {
                const bool subtract = s.kind == WALK_REMOVE;
                const float* n1 = sums + (size_t)(4 * s.sums) * stride;
                borbor_columns::accumulate(an1 + c0, n1, 0, n, subtract);
                borbor_columns::accumulate(an2 + c0, n1 + stride, 0, n, subtract);
                borbor_columns::accumulate(ad1 + c0, n1 + 2 * stride, 0, n, subtract);
                borbor_columns::accumulate(ad2 + c0, n1 + 3 * stride, 0, n, subtract);
            } else if (s.kind == WALK_OUT) {
                const size_t o = (size_t)s.row * row;
                if (etape == 4) {
                    borbor_columns::threshold_out(c.I + o, an1, ad1, an2, ad2, c.out + o, c0, c1);
                } else {
                    borbor_columns::stages_out(c.I + o, c.E + o, an1, ad1, an2, ad2, c.out + o, c0, c1);
                }
            } else {
                for (int i = c0; i < c1; ++i) an1[i] = an2[i] = ad1[i] = ad2[i] = 0.0f;
            }
        }
    };
    const unsigned char* planes[3] = {c.I, c.G, c.E};
    auto fetch = [&](const int* rows, int count, int f0, int f1) {
        borbor_rows::fetch_rows(planes, 3, rows, count, row, f0, f1);
    };
    return parallel_walk<borbor_rows::SideState>(largeur, dx, c.dy, 4, row_sums, strip, fetch);
}

}  // namespace borbor_internal
