// The engine's local mean where every sum of the vertical walk is exact:
// whole-number terms (expo 1) and windows up to WHOLE_WINDOW_WIDTH. A window
// then holds at most largeur^2 terms of at most 65025, below 2^24, so every
// row sum and every column accumulator of the walk is a whole number that
// each float rounding keeps exactly: the walk's accumulators hold the plain
// sums over the windows' rows, whatever the order they were added in. So
// the area is cut into blocks of rows and columns that make their sums
// afresh, each from the row sums of its own rows and the window's rows
// around them, with no block waiting for another; the quotient is the walk's
// (borbor_columns::mean_out). Contract of the local mean in engine.h.
#include <algorithm>
#include <atomic>

#include "algorithms/edges/borbor_columns.h"
#include "algorithms/edges/borbor_internal.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"

namespace borbor_internal {

bool whole_local_mean_applies(const borbor_rows::EdgeWeights& w, int largeur, int dx, int dy) {
    return largeur <= WHOLE_WINDOW_WIDTH && borbor_rows::whole_mean_sums(w, largeur, dx) && dy >= largeur + 2;
}

int whole_local_mean(const ChannelPlanes& c, int largeur, unsigned char* E) {
    const int dx = c.dx, dy = c.dy, h = largeur / 2;
    const int band = std::max(1, whole_rows), width = std::max(1, whole_columns);
    const int bands = (dy + band - 1) / band, strips = (dx + width - 1) / width;
    const int tasks = bands * strips;
    // Each task's ring of row sums (largeur + 2 rows, two sums: a row that
    // enters never takes the slot of the one leaving at the same step) and
    // column accumulators, one slot per thread.
    const int slots = par::slots(), ring_rows = largeur + 2;
    const size_t ring_row = (size_t)std::min(dx, width);
    const size_t per_slot = ((size_t)ring_rows * 2 + 2) * ring_row;
    kv_ptr<float> work = kv_alloc<float>(per_slot * (size_t)slots);
    if (!work) return BAD_MEM;
    std::atomic<bool> failed{false};
    par::for_range(0, tasks, 1, [&](int t0, int t1) {
        float* ring = work.get() + per_slot * (size_t)par::slot();
        float* ax = ring + (size_t)ring_rows * 2 * ring_row;
        float* ay = ax + ring_row;
        for (int task = t0; task < t1; ++task) {
            const int r0 = (task / strips) * band, r1 = std::min(dy, r0 + band);
            const int c0 = (task % strips) * width, c1 = std::min(dx, c0 + width), n = c1 - c0;
            auto sums = [&](int row) { return ring + (size_t)(row % ring_rows) * 2 * ring_row; };
            // Rows that never enter a window (the last two) have no sums.
            auto make = [&](int row) {
                float* s = sums(row);
                const size_t o = (size_t)row * dx;
                const borbor_rows::EdgeRow er{c.I + o, c.G + o, nullptr};
                return borbor_rows::flou_n1_d1_whole(er, largeur, dx, c0, c1, s, s + ring_row);
            };
            std::fill(ax, ax + n, 0.0f);
            std::fill(ay, ay + n, 0.0f);
            // The window of row r holds rows max(0, r - h) .. min(r + h, dy - 3).
            bool ok = true;
            for (int row = std::max(0, r0 - h); ok && row <= std::min(r0 + h, dy - 3); ++row) {
                ok = make(row);
                borbor_columns::accumulate(ax, sums(row), 0, n, false);
                borbor_columns::accumulate(ay, sums(row) + ring_row, 0, n, false);
            }
            for (int r = r0; ok && r < r1; ++r) {
                const size_t o = (size_t)r * dx;
                const bool leaves = r > r0 && r - 1 - h >= 0, enters = r > r0 && r + h <= dy - 3;
                if (enters) ok = make(r + h);
                if (!ok) break;
                if (leaves && enters) {
                    // The usual step: one pass over the columns.
                    const float* out[2] = {sums(r - 1 - h), sums(r - 1 - h) + ring_row};
                    const float* in[2] = {sums(r + h), sums(r + h) + ring_row};
                    borbor_columns::mean_slide(ax, ay, out, in, c.I + o + c0, E + o + c0, n);
                    continue;
                }
                if (leaves) {
                    borbor_columns::accumulate(ax, sums(r - 1 - h), 0, n, true);
                    borbor_columns::accumulate(ay, sums(r - 1 - h) + ring_row, 0, n, true);
                }
                if (enters) {
                    borbor_columns::accumulate(ax, sums(r + h), 0, n, false);
                    borbor_columns::accumulate(ay, sums(r + h) + ring_row, 0, n, false);
                }
                borbor_columns::mean_out(ax, ay, c.I + o + c0, E + o + c0, 0, n);
            }
            if (!ok) failed.store(true, std::memory_order_relaxed);
        }
    });
    return failed.load() ? BAD_MEM : NO_ERROR_CODE;
}

}  // namespace borbor_internal
