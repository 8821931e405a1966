// What the engine's frame (borbor.cpp) shares with its second pass
// (borbor_sides.cpp): the three planes of one channel and the side means.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "algorithms/edges/borbor_rows.h"
#include "algorithms/edges/engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace borbor_internal {

// One channel: I, G and E are dx * dy planes, row-major, row 0 the area's
// top row; `out` receives the operation's result.
struct ChannelPlanes {
    const unsigned char* I;
    const unsigned char* G;
    const unsigned char* E;
    unsigned char* out;
    int dx, dy;
};

// f(C) of contrast function `op` (0 C^beta, 1 (beta C^2 + 1) C^2 / (1 + beta),
// 2 1 - exp(-kC), 3 log(kC + 1), 4 tanh(kC), any other C itself), in double.
double contrast_function(int op, float c0, float beta, int k);
// Operation 1 on one pixel of intensity I and local mean E: the local
// contrast C = |I - E| / (I + E) (0 when I + E is 0), c1 = f(C); above E the
// pixel keeps I when 1 - c1 < 0.001 and becomes E (1 + c1) / (1 - c1)
// otherwise, at or below E it becomes E (1 - c1) / (1 + c1); limited to
// 0..255 (NaN to 0) and truncated.
unsigned char contrast_value(int I, int E, const BorborParams& p);

// Second pass of operations 2 (stages) and 4 (threshold): the weighted means
// of the dark side (I <= E) and the bright side (I > E) of every window, and
// the operation's rule, into `out`. 0, or -14 when its row sums
// cannot be obtained (`out` is then unchanged).
int side_means(const ChannelPlanes& c, int largeur, const borbor_rows::EdgeWeights& w, int etape);

// The vertical walk on all cores. A column's accumulators see only the row
// sums of that column, in the order of the walk, and the row sums of a row
// depend on that row alone; so the walk runs in chunks: first the row sums
// of the next ROW_SUMS rows it adds, the rows shared out over the cores,
// then the walk's steps over those rows, column strip by column strip on the
// cores. Every column gets the same additions in the same order as in one
// walk down the area. The sums of a row are kept in a ring until the row
// leaves the window; where the ring would take more than ring_bytes (very
// wide windows) a leaving row's sums are computed again instead, which
// gives the same floats.
enum { WALK_ADD, WALK_REMOVE, WALK_OUT, WALK_EMPTY };
struct WalkStep {
    int kind;
    int row;
    int sums;  // ADD, REMOVE: where the row's sums lie
};
enum { ROW_SUMS = 128, WALK_STRIP = 128 };
// The ring's limit; tests lower it to run the other form.
inline size_t ring_bytes = (size_t)96 << 20;

// row_sums(const int* rows, int count, float* const* out): the ns sums of
// each of count <= 8 rows, sum s of row k into out[k * ns + s] (dx floats).
// strip(const WalkStep* steps, int count, const float* sums, int c0, int c1):
// the steps for columns c0 .. c1 - 1, where sum s of a step's row is at
// sums + (step.sums * ns + s) * dx. 0, or -14 without memory for the sums.
template <class RowSums, class Strip>
int parallel_walk(int largeur, int dx, int dy, int ns, RowSums row_sums, Strip strip) {
    std::vector<WalkStep> steps;
    steps.reserve((size_t)dy * 3 + 8);
    borbor_rows::slide_window(
        largeur, dy, [&](int k) { steps.push_back({WALK_ADD, k, 0}); },
        [&](int k) { steps.push_back({WALK_REMOVE, k, 0}); }, [&](int r) { steps.push_back({WALK_OUT, r, 0}); },
        [&] { steps.push_back({WALK_EMPTY, 0, 0}); });
    const size_t row_floats = (size_t)ns * (size_t)dx;
    // A row leaves at the latest largeur rows after it entered; a chunk
    // overwrites the slots of rows ROW_SUMS + largeur + 2 before its own.
    const int ring = std::min(dy, largeur + 2 + ROW_SUMS);
    const bool keep = (size_t)ring * row_floats * sizeof(float) <= ring_bytes;
    kv_ptr<float> sums = kv_alloc<float>((size_t)(keep ? ring : ROW_SUMS) * row_floats);
    if (!sums) return BAD_MEM;
    const int strips = (dx + WALK_STRIP - 1) / WALK_STRIP;
    int rows[ROW_SUMS], at[ROW_SUMS];
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        int count = 0;
        for (; j < steps.size(); ++j) {
            WalkStep& st = steps[j];
            const bool computed = st.kind == WALK_ADD || (!keep && st.kind == WALK_REMOVE);
            if (keep && st.kind == WALK_REMOVE) st.sums = st.row % ring;
            if (!computed) continue;
            if (count == ROW_SUMS) break;
            st.sums = keep ? st.row % ring : count;
            at[count] = st.sums;
            rows[count++] = st.row;
        }
        par::for_range(0, count, 8, [&](int lo, int hi) {
            float* out[8 * 8];
            for (int k = lo; k < hi; ++k)
                for (int s = 0; s < ns; ++s) out[(k - lo) * ns + s] = sums.get() + (size_t)at[k] * row_floats + s * (size_t)dx;
            row_sums(rows + lo, hi - lo, out);
        });
        par::for_range(0, strips, 1, [&](int lo, int hi) {
            for (int t = lo; t < hi; ++t) {
                const int c0 = t * WALK_STRIP, c1 = c0 + WALK_STRIP < dx ? c0 + WALK_STRIP : dx;
                strip(steps.data() + i, (int)(j - i), sums.get(), c0, c1);
            }
        });
        i = j;
    }
    return NO_ERROR_CODE;
}

}  // namespace borbor_internal
