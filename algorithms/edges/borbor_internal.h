// What the engine's frame (borbor.cpp) shares with its second pass
// (borbor_sides.cpp): the three planes of one channel and the side means.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// The local mean where the vertical walk's sums are exact (borbor_mean.cpp):
// whole-number terms, windows up to WHOLE_WINDOW_WIDTH (a window's sums then
// stay below 2^24), areas of at least largeur + 2 rows and columns. Blocks
// of whole_rows x whole_columns pixels run on all cores, each on its own;
// tests lower the sizes. 0, or -14.
constexpr int WHOLE_WINDOW_WIDTH = 15;
inline int whole_rows = 128;
inline int whole_columns = 512;
bool whole_local_mean_applies(const borbor_rows::EdgeWeights& w, int largeur, int dx, int dy);
int whole_local_mean(const ChannelPlanes& c, int largeur, unsigned char* E);

// The vertical walk on all cores. A column's accumulators see only the row
// sums of that column, in the order of the walk, and a row's sums depend on
// that row alone, each on the ones to its left. So the area is cut into
// tiles: chunks of the walk's steps (the steps up to the next walk_rows rows
// it adds) across strips of about walk_columns columns. A tile first walks the
// rows the chunk adds over its strip's columns, each resuming where the
// strip to the left left it, then takes the chunk's steps over its columns,
// resuming where the chunk above left them. Tile (k, t) thus needs (k - 1, t)
// and (k, t - 1) done, and nothing else (run_tiles), and every column and
// row gets the same additions in the same order as in one walk down the
// area, however the tiles fall on the cores. A tile's sums stay in the cache of the core that made
// them. Each strip keeps a row's sums in its ring until the row leaves the
// window; where the rings would take more than ring_bytes (very wide
// windows) a leaving row's sums are computed again from the row's walk
// state at the strip's left edge, which gives the same floats.
enum { WALK_ADD, WALK_REMOVE, WALK_OUT, WALK_EMPTY };
struct WalkStep {
    int kind;
    int row;
    int sums;  // ADD, REMOVE: the ring slot of the row's sums
};
// The walk's usual step at steps[k]: a row leaves, one enters, a row is
// put out, which the column routines take in one pass.
inline bool slide_at(const WalkStep* steps, int k, int count) {
    return k + 2 < count && steps[k].kind == WALK_REMOVE && steps[k + 1].kind == WALK_ADD &&
           steps[k + 2].kind == WALK_OUT;
}
// Tile size; tests lower them to run many tiles on small areas.
inline int walk_rows = 32;
inline int walk_columns = 256;
// The rings' limit; tests lower it to run the other form.
inline size_t ring_bytes = (size_t)96 << 20;

// Runs tile(k, t) for every k < K, t < T on all cores, each once (k - 1, t)
// and (k, t - 1) are done. A core takes the leftmost strip that nobody holds
// and whose next chunk is ready, and keeps going down it while the strip to
// its left stays ahead: the strips run as a pipeline one chunk apart, each
// strip's ring stays in the cache of the core that walks it, and no lock is
// taken. A core that finds its strip held up lets it go and takes another
// one, so that a core slowed or taken away by the system holds back at most
// the tile it is on. A core with nothing ready looks again for a while, then
// sleeps until a tile is done. The order changes no result.
struct alignas(64) StripProgress {
    std::atomic<int> chunks{0};  // chunks done
    std::atomic<bool> held{false};
};

template <class Tile>
void run_tiles(int K, int T, Tile tile) {
    std::vector<StripProgress> strips((size_t)T);
    alignas(64) std::atomic<int> finished{0};  // tiles done, for the sleepers
    const int tiles = K * T;
    auto ready = [&](int t) {
        const int k = strips[(size_t)t].chunks.load(std::memory_order_acquire);
        return k < K && (t == 0 || strips[(size_t)t - 1].chunks.load(std::memory_order_acquire) > k);
    };
    par::for_range(0, std::min(par::threads(), T), 1, [&](int, int) {
        for (int spins = 0;;) {
            const int seen = finished.load(std::memory_order_acquire);
            if (seen == tiles) return;
            int t = 0;
            for (; t < T; ++t) {
                StripProgress& s = strips[(size_t)t];
                if (s.held.load(std::memory_order_relaxed) || !ready(t)) continue;
                if (s.held.exchange(true, std::memory_order_acquire)) continue;
                // Held now: go down while the strip to the left is ahead.
                while (ready(t)) {
                    const int k = s.chunks.load(std::memory_order_relaxed);
                    tile(k, t);
                    s.chunks.store(k + 1, std::memory_order_release);
                    finished.fetch_add(1, std::memory_order_release);
                    finished.notify_all();
                }
                s.held.store(false, std::memory_order_release);
                break;
            }
            if (t < T) {
                spins = 0;
                continue;
            }
            // The next tile is usually a moment away: sleeping and being
            // woken would take longer than a tile.
            if (++spins < 2000) {
                _mm_pause();
                continue;
            }
            finished.wait(seen, std::memory_order_acquire);
            spins = 0;
        }
    });
}

// Strips for a row of dx columns cut for the walk: about walk_columns wide,
// their number a multiple of the cores so that the last round of strips
// keeps every core busy.
inline int strip_width(int dx, int largeur) {
    // A row too short for its walk to be cut is one strip.
    if (dx < largeur + 2) return dx;
    const int w = std::min(dx, walk_columns > 0 ? walk_columns : 1);
    const int P = par::threads(), T0 = (dx + w - 1) / w;
    if (P <= 1 || T0 <= 1) return w;
    const int T = P * std::max(1, (T0 + P / 2) / P);
    return std::max(1, (dx + T - 1) / T);
}

// row_sums(const int* rows, int count, int c0, int c1, State* state,
// float* const* out): outputs c0 .. c1 - 1 of the row walks of count <= 8
// rows, resuming from state[k] and leaving the state after output c1 - 1
// there; sum s of row k, column i, into out[k * ns + s][i - c0].
// strip(const WalkStep* steps, int count, const float* sums, size_t stride,
// int c0, int c1): the steps for columns c0 .. c1 - 1, where sum s of a
// step's row, column i, is at sums[(step.sums * ns + s) * stride + i - c0].
// fetch(const int* rows, int count, int f0, int f1): a hint that the row
// sums will soon read columns f0 .. f1 - 1 of those rows.
// 0, or -14 without memory for the sums.
template <class State, class RowSums, class Strip, class Fetch>
int parallel_walk(int largeur, int dx, int dy, int ns, RowSums row_sums, Strip strip, Fetch fetch) {
    std::vector<WalkStep> steps;
    steps.reserve((size_t)dy * 3 + 8);
    borbor_rows::slide_window(
        largeur, dy, [&](int k) { steps.push_back({WALK_ADD, k, 0}); },
        [&](int k) { steps.push_back({WALK_REMOVE, k, 0}); }, [&](int r) { steps.push_back({WALK_OUT, r, 0}); },
        [&] { steps.push_back({WALK_EMPTY, 0, 0}); });
    const int band = walk_rows > 0 ? walk_rows : 1;
    const int width = strip_width(dx, largeur);
    const int T = (dx + width - 1) / width;
    // A row leaves at the latest largeur rows after it entered; a chunk
    // overwrites the slots of rows band + largeur + 2 before its own.
    const int ring = std::min(dy, largeur + 2 + band);
    const size_t strip_row = (size_t)ns * (size_t)width;
    const bool keep = (size_t)ring * strip_row * (size_t)T * sizeof(float) <= ring_bytes;
    const size_t strip_floats = (size_t)(keep ? ring : band) * strip_row;
    kv_ptr<float> sums = kv_alloc<float>(strip_floats * (size_t)T);
    if (!sums) return BAD_MEM;
    // The walk state of every row at the left edge of every strip.
    kv_ptr<State> states = kv_alloc<State>((size_t)(T + 1) * (size_t)dy);
    if (!states) return BAD_MEM;
    // Chunks: their steps, and the rows whose sums they compute.
    struct Chunk {
        size_t step0, step1;
        int row0, count;
    };
    std::vector<Chunk> chunks;
    std::vector<int> rows, again;
    for (size_t i = 0; i < steps.size();) {
        Chunk ch{i, i, (int)rows.size(), 0};
        size_t j = i;
        for (; j < steps.size(); ++j) {
            WalkStep& st = steps[j];
            const bool computed = st.kind == WALK_ADD || (!keep && st.kind == WALK_REMOVE);
            if (keep && st.kind == WALK_REMOVE) st.sums = st.row % ring;
            if (!computed) continue;
            if (ch.count == band) break;
            st.sums = keep ? st.row % ring : ch.count;
            rows.push_back(st.row);
            again.push_back(st.kind == WALK_REMOVE);
            ++ch.count;
        }
        ch.step1 = j;
        chunks.push_back(ch);
        i = j;
    }
    const int K = (int)chunks.size();
    run_tiles(K, T, [&](int k, int t) {
        const Chunk& ch = chunks[k];
        const int c0 = t * width, c1 = std::min(dx, c0 + width);
        float* ring_t = sums.get() + strip_floats * (size_t)t;
        // The rows of the first group come from memory while the tile
        // waits; each later group's are asked for one group ahead, and the
        // chunk below's first group at the last, so that they are in the
        // cache when their walk starts.
        const int h = largeur / 2, f0 = std::max(0, c0 - h - 1), f1 = std::min(dx, c1 + h);
        if (k == 0) fetch(rows.data() + ch.row0, std::min(8, ch.count), f0, f1);
        for (int g = 0; g < ch.count; g += 8) {
            const int m = std::min(8, ch.count - g);
            const int* r = rows.data() + ch.row0 + g;
            if (g + 8 < ch.count) {
                fetch(r + 8, std::min(8, ch.count - g - 8), f0, f1);
            } else if (k + 1 < K) {
                fetch(rows.data() + chunks[k + 1].row0, std::min(8, chunks[k + 1].count), f0, f1);
            }
            float* out[8 * 8];
            State st[8];
            for (int q = 0; q < m; ++q) {
                const int slot = keep ? r[q] % ring : g + q;
                for (int s = 0; s < ns; ++s) out[q * ns + s] = ring_t + ((size_t)slot * ns + s) * width;
                st[q] = states[(size_t)t * dy + r[q]];
            }
            row_sums(r, m, c0, c1, st, out);
            for (int q = 0; q < m; ++q)
                if (!again[ch.row0 + g + q]) states[(size_t)(t + 1) * dy + r[q]] = st[q];
        }
        strip(steps.data() + ch.step0, (int)(ch.step1 - ch.step0), ring_t, (size_t)width, c0, c1);
    });
    return NO_ERROR_CODE;
}

}  // namespace borbor_internal
