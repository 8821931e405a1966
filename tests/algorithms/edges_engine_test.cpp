// The edge-driven engine: row window sums, local mean, the four operations,
// the entry points and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>
#include <limits>
#include <random>

#include "algorithms/edges/borbor_internal.h"
#include "algorithms/edges/borbor_rows.h"
#include "algorithms/edges/engine.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/edges_engine_oracle.h"
#include "tests/support/test_images.h"

using kvtest::TestImage;

namespace {

std::vector<uint8_t> Random(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)d(g);
    return v;
}

BorborParams Params(int largeur, int derive, float expo = 1.0f, float delta = 2.0f, int op = 0, float beta = 0.5f,
                    int k = 2) {
    return BorborParams{largeur, derive, expo, delta, op, beta, k};
}

int RunEngine(imgdes* img, int etape, const BorborParams& p) {
    borbor_params = p;
    return borbor(img, img, etape);
}

// A copy of an image, pixels and area.
void CopyInto(const imgdes* from, imgdes* to) {
    for (int y = 0; y < img_height(from); ++y)
        for (int x = 0; x < img_width(from); ++x)
            for (int k = 0; k < img_bpp(from) / 8; ++k) kvtest::SetPx(to, x, y, k, kvtest::Px(from, x, y, k));
    setimagearea(to, from->stx, from->sty, from->endx, from->endy);
}

const char* kOps[] = {"", "contrast", "stages", "contour", "threshold"};

// The six sums of one row: n1, d1, then dark and bright n2, dark and bright d2.
struct RowSums {
    std::vector<float> v[6];
};
RowSums SumsOf(const borbor_rows::EdgeRow& row, const borbor_rows::EdgeWeights& w, int W, int dx) {
    RowSums s;
    for (auto& t : s.v) t.assign(dx, -1.0f);
    borbor_rows::flou_n1_d1(row, w, W, s.v[0].data(), s.v[1].data(), dx);
    borbor_rows::flou_n2_d2(row, w, W, s.v[2].data(), s.v[3].data(), s.v[4].data(), s.v[5].data(), dx);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- row sums

// W = 3 on a row of 6 with G = 1 (every weight 1) and I a power of two per
// column, so each sum names the columns it holds.
TEST(EngineRows, WindowCoverageForWidthThreeOnARowOfSix) {
    const uint8_t I[6] = {1, 2, 4, 8, 16, 32};
    const uint8_t G[6] = {1, 1, 1, 1, 1, 1};
    const uint8_t E[6] = {1, 2, 4, 8, 16, 32};
    borbor_rows::EdgeWeights w;
    borbor_rows::edge_weights(&w, 1.7f, 2.0f);
    const RowSums s = SumsOf({I, G, E}, w, 3, 6);
    const auto& n1 = s.v[0];
    const auto& d1 = s.v[1];
    // Columns 0..1, 0..2, 1..3, 2..3, 3, nothing.
    const float want_n[6] = {3, 7, 14, 12, 8, 0};
    const float want_d[6] = {2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(n1[i], want_n[i]) << "column " << i;
        EXPECT_EQ(d1[i], want_d[i]) << "column " << i;
    }
}

// Width 3, fractional weights: the running sums of the last column have had
// every term added and taken away again, which leaves rounding residue; an
// empty window holds exactly 0 instead, so it weighs nothing.
TEST(EngineRows, EmptyWindowOfWidthThreeHoldsExactlyZero) {
    for (int dx : {5, 6, 17, 64}) {
        auto I = Random(dx, (uint32_t)dx);
        auto G = Random(dx, (uint32_t)dx + 1);
        auto E = Random(dx, (uint32_t)dx + 2);
        borbor_rows::EdgeWeights w;
        borbor_rows::edge_weights(&w, 1.7f, 2.3f);
        const RowSums s = SumsOf({I.data(), G.data(), E.data()}, w, 3, dx);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(s.v[k][dx - 1], 0.0f) << "sum " << k << " on " << dx;
    }
}

// flou_n2 / flou_d2 split by I <= E: a column equal to its local mean is on
// the dark side. G = 0 makes every weight 1, so the sums are plain.
TEST(EngineRows, SidesSplitAtTheLocalMeanWithTiesDark) {
    struct Case {
        uint8_t I[6], E[6];
        float dark_n[6], bright_n[6], dark_d[6], bright_d[6];
    } cases[] = {
        // Every pixel equal to its mean: all dark.
        {{1, 2, 4, 8, 16, 32}, {1, 2, 4, 8, 16, 32}, {3, 7, 14, 12, 8, 0}, {0, 0, 0, 0, 0, 0},
         {2, 3, 3, 2, 1, 0}, {0, 0, 0, 0, 0, 0}},
        // Columns 1 and 3 above their mean, column 2 equal to it.
        {{1, 2, 4, 8, 16, 32}, {1, 1, 4, 7, 16, 32}, {1, 5, 4, 4, 0, 0}, {2, 2, 10, 8, 8, 0},
         {1, 2, 1, 1, 0, 0}, {1, 1, 2, 1, 1, 0}},
    };
    const uint8_t G[6] = {0, 0, 0, 0, 0, 0};
    borbor_rows::EdgeWeights w;
    borbor_rows::edge_weights(&w, 1.0f, 2.5f);
    for (const Case& c : cases) {
        const RowSums s = SumsOf({c.I, G, c.E}, w, 3, 6);
        const auto& n1 = s.v[2];
        const auto& n2 = s.v[3];
        const auto& d1 = s.v[4];
        const auto& d2 = s.v[5];
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(n1[i], c.dark_n[i]) << "column " << i;
            EXPECT_EQ(n2[i], c.bright_n[i]) << "column " << i;
            EXPECT_EQ(d1[i], c.dark_d[i]) << "column " << i;
            EXPECT_EQ(d2[i], c.bright_d[i]) << "column " << i;
        }
    }
}

// With expo = 1 the terms I * G and G are whole numbers and every running
// sum is exact, so the sums must equal the direct sums over the windows'
// bounds; rows of W and W + 1 columns included.
TEST(EngineRows, RunningSumsEqualDirectWindowSumsOnWholeTerms) {
    borbor_rows::EdgeWeights w;
    borbor_rows::edge_weights(&w, 1.0f, 1.0f);
    const int widths[] = {3, 5, 7, 9, 49};
    for (int W : widths) {
        for (int dx : {W, W + 1, W + 2, W + 3, 2 * W + 5, 130}) {
            if (dx < W) continue;
            auto I = Random(dx, (uint32_t)(W * 977 + dx));
            auto G = Random(dx, (uint32_t)(W * 31 + dx));
            std::vector<uint8_t> zero(dx, 0);
            auto E = Random(dx, (uint32_t)(W + dx * 7));
            const RowSums s1 = SumsOf({I.data(), G.data(), E.data()}, w, W, dx);
            const RowSums s2 = SumsOf({I.data(), zero.data(), E.data()}, w, W, dx);
            const auto& n1 = s1.v[0];
            const auto& d1 = s1.v[1];
            const auto& a = s2.v[2];
            const auto& b = s2.v[3];
            const auto& c = s2.v[4];
            const auto& d = s2.v[5];
            for (int p = 0; p < dx; ++p) {
                int first, last;
                engine_oracle::window_bounds(W, dx, p, &first, &last);
                double sn = 0, sd = 0, dn = 0, bn = 0, dc = 0, bc = 0;
                for (int q = first; q <= last; ++q) {
                    sn += I[q] * G[q], sd += G[q];
                    if (I[q] <= E[q]) {
                        dn += I[q], dc += 1;
                    } else {
                        bn += I[q], bc += 1;
                    }
                }
                ASSERT_EQ(n1[p], (float)sn) << "W " << W << " dx " << dx << " column " << p;
                ASSERT_EQ(d1[p], (float)sd) << "W " << W << " dx " << dx << " column " << p;
                ASSERT_EQ(a[p], (float)dn) << "W " << W << " dx " << dx << " column " << p;
                ASSERT_EQ(b[p], (float)bn) << "W " << W << " dx " << dx << " column " << p;
                ASSERT_EQ(c[p], (float)dc) << "W " << W << " dx " << dx << " column " << p;
                ASSERT_EQ(d[p], (float)bc) << "W " << W << " dx " << dx << " column " << p;
            }
        }
    }
}

// With fractional exponents the sums carry rounding; the tabled powers and
// the walk must still give the straightforward sums bit for bit.
TEST(EngineRows, TabledSumsAreTheStraightforwardSums) {
    struct Case {
        int W, dx;
        float expo, delta;
    } cases[] = {{3, 3, 0.1f, 0.1f}, {3, 6, 1.5f, 2.0f}, {5, 6, 2.5f, 3.3f},
                 {9, 200, 1.0f, 2.0f}, {49, 300, 7.3f, 10.0f}, {15, 16, 0.7f, 0.5f}};
    for (const Case& c : cases) {
        auto I = Random(c.dx, (uint32_t)c.dx * 3 + c.W);
        auto G = Random(c.dx, (uint32_t)c.dx * 5 + c.W);
        auto E = Random(c.dx, (uint32_t)c.dx * 11 + c.W);
        borbor_rows::EdgeWeights w;
        borbor_rows::edge_weights(&w, c.expo, c.delta);
        const RowSums s = SumsOf({I.data(), G.data(), E.data()}, w, c.W, c.dx);
        const auto& got = s.v;
        std::vector<float> want[6];
        for (auto& v : want) v.assign(c.dx, -1.0f);
        engine_oracle::flou_n1(I.data(), G.data(), c.W, c.expo, want[0].data(), c.dx);
        engine_oracle::flou_d1(G.data(), c.W, c.expo, want[1].data(), c.dx);
        engine_oracle::flou_n2(I.data(), G.data(), E.data(), c.W, c.delta, want[2].data(), want[3].data(), c.dx);
        engine_oracle::flou_d2(I.data(), G.data(), E.data(), c.W, c.delta, want[4].data(), want[5].data(), c.dx);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]) << "sum " << k << " W " << c.W << " dx " << c.dx;
    }
}

// The walkers of up to eight rows, each row walked in pieces resuming from
// the state the piece before left, give the straightforward sums at every
// vector width. Whole-number terms (expo 1) are summed directly up to the
// widest window whose sums stay exact; saturated rows (I = G = 255) put the
// sums just below 2^24 at width 257 and past it at 259, where the running
// roundings must be kept.
TEST(EngineRows, PiecesOfRowsAtEveryWidthAreTheStraightforwardSums) {
    struct Case {
        int W, dx;
        float expo, delta;
    } cases[] = {{3, 5, 1.0f, 2.0f},     {9, 10, 1.0f, 2.0f},   {9, 11, 1.0f, 2.0f},   {9, 700, 1.0f, 2.0f},  {13, 300, 1.0f, 0.5f},
                 {13, 300, 1.3f, 2.0f},  {255, 600, 1.0f, 2.0f}, {257, 259, 1.0f, 2.0f}, {257, 600, 1.0f, 2.0f},
                 {259, 600, 1.0f, 2.0f}, {259, 600, 2.0f, 2.0f}, {101, 2100, 1.0f, 2.0f}};
    const int saved = simd::level();
    for (const Case& c : cases) {
        const int R = 8;
        std::vector<std::vector<uint8_t>> I(R), G(R), E(R);
        for (int r = 0; r < R; ++r) {
            I[r] = Random(c.dx, (uint32_t)(c.W * 131 + r), r == 1 ? 255 : 0, 255);
            G[r] = Random(c.dx, (uint32_t)(c.dx * 17 + r), r == 1 ? 255 : 0, 255);
            E[r] = Random(c.dx, (uint32_t)(c.W + c.dx + r));
        }
        std::vector<float> want[R][6];
        for (int r = 0; r < R; ++r) {
            for (auto& v : want[r]) v.assign(c.dx, -1.0f);
            engine_oracle::flou_n1(I[r].data(), G[r].data(), c.W, c.expo, want[r][0].data(), c.dx);
            engine_oracle::flou_d1(G[r].data(), c.W, c.expo, want[r][1].data(), c.dx);
            engine_oracle::flou_n2(I[r].data(), G[r].data(), E[r].data(), c.W, c.delta, want[r][2].data(),
                                   want[r][3].data(), c.dx);
            engine_oracle::flou_d2(I[r].data(), G[r].data(), E[r].data(), c.W, c.delta, want[r][4].data(),
                                   want[r][5].data(), c.dx);
        }
        borbor_rows::EdgeWeights w;
        borbor_rows::edge_weights(&w, c.expo, c.delta);
        // Rows shorter than W + 2 are walked whole only.
        std::vector<int> cuts = {0, c.dx};
        if (c.dx >= c.W + 2) {
            cuts = {0, 1, c.W / 2 + 3, c.dx / 3, c.dx / 3 + 8, c.dx - c.W / 2 - 2, c.dx - 1, c.dx};
            for (int& x : cuts) x = std::clamp(x, 0, c.dx);
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        }
        for (int level = 0; level <= simd::max_level(); ++level) {
            simd::set_level(level);
            for (int count : {1, 3, 4, 8}) {
                // Two sets of rows, the second in reverse order, walked piece
                // by piece in turn: nothing a walker keeps between calls
                // may stand in for what the piece must make itself.
                std::vector<float> got[2][R][6];
                borbor_rows::EdgeRow rows[2][R];
                borbor_rows::MeanState ms[2][R] = {};
                borbor_rows::SideState ss[2][R] = {};
                for (int set = 0; set < 2; ++set)
                    for (int r = 0; r < count; ++r) {
                        const int row = set ? R - 1 - r : r;
                        rows[set][r] = {I[row].data(), G[row].data(), E[row].data()};
                        for (auto& v : got[set][r]) v.assign(c.dx, -1.0f);
                    }
                for (size_t q = 0; q + 1 < cuts.size(); ++q)
                    for (int set = 0; set < 2; ++set) {
                        const int p0 = cuts[q], p1 = cuts[q + 1];
                        float* t[6][R];
                        for (int k = 0; k < 6; ++k)
                            for (int r = 0; r < count; ++r) t[k][r] = got[set][r][k].data() + p0;
                        borbor_rows::flou_n1_d1_rows(rows[set], count, w, c.W, c.dx, p0, p1, ms[set], t[0], t[1]);
                        borbor_rows::flou_n2_d2_rows(rows[set], count, w, c.W, c.dx, p0, p1, ss[set], t[2], t[3], t[4],
                                                     t[5]);
                    }
                for (int set = 0; set < 2; ++set)
                    for (int r = 0; r < count; ++r)
                        for (int k = 0; k < 6; ++k)
                            ASSERT_EQ(got[set][r][k], want[set ? R - 1 - r : r][k])
                                << "sum " << k << " row " << r << " of " << count << " set " << set << " W " << c.W
                                << " dx " << c.dx << " expo " << c.expo << " level " << level;
            }
        }
    }
    simd::set_level(saved);
}

// ---------------------------------------------------------------- local mean

// E on whole-number terms is the truncated quotient of the direct sums over
// the square window; the last two rows and columns never weigh in, and on
// areas of W and W + 1 rows the windows follow the walk. Where the window
// holds no edge weight the pixel keeps its own value.
TEST(EngineLocalMean, IsTheDirectWindowQuotient) {
    struct Case {
        int W, dx, dy;
    } cases[] = {{3, 3, 3}, {3, 6, 6}, {3, 8, 4}, {5, 5, 6}, {5, 12, 9}, {7, 20, 7}, {9, 11, 30}};
    for (const Case& c : cases) {
        const size_t n = (size_t)c.dx * c.dy;
        auto I = Random(n, (uint32_t)(c.W * 100 + c.dx));
        auto G = Random(n, (uint32_t)(c.W * 7 + c.dy), 0, 60);
        for (size_t j = 0; j < n; j += 5) G[j] = 0;  // some windows without weight
        for (int i = 0; i < c.dx; ++i) G[i] = 0;
        auto E = engine_oracle::local_mean(I, G, c.dx, c.dy, c.W, 1.0f);
        for (int r = 0; r < c.dy; ++r) {
            int r0, r1;
            engine_oracle::window_bounds(c.W, c.dy, r, &r0, &r1);
            for (int i = 0; i < c.dx; ++i) {
                int c0, c1;
                engine_oracle::window_bounds(c.W, c.dx, i, &c0, &c1);
                double num = 0, den = 0;
                for (int q = r0; q <= r1; ++q)
                    for (int p = c0; p <= c1; ++p) {
                        num += (double)I[(size_t)q * c.dx + p] * G[(size_t)q * c.dx + p];
                        den += G[(size_t)q * c.dx + p];
                    }
                const int want = den > 0 ? (int)(float)(num / den) : I[(size_t)r * c.dx + i];
                ASSERT_EQ(E[(size_t)r * c.dx + i], want) << c.W << " on " << c.dx << "x" << c.dy << " at " << r << "," << i;
            }
        }
    }
}

// Where every sum of the vertical walk is exact, the local mean is made in
// blocks that do not wait for each other; it must be the walk's, at every
// vector width, on one thread and all cores, in blocks of every shape. The
// saturated planes (I = G = 255) put the window sums at width 15 just below
// 2^24 and past it at 17 and 19, where the walk rounds (at 19 enough to turn
// the quotient 255 into 254), so the blocks must not be used there.
TEST(EngineLocalMean, BlocksOfExactSumsAreTheWalk) {
    struct Case {
        int W, dx, dy;
        float expo;
        bool saturated, blocks;
    } cases[] = {{3, 5, 5, 1.0f, false, true},     {3, 40, 37, 1.0f, false, true}, {9, 70, 45, 1.0f, false, true},
                 {15, 60, 50, 1.0f, true, true},   {15, 61, 17, 1.0f, false, true}, {17, 60, 50, 1.0f, true, false},
                 {19, 60, 50, 1.0f, true, false},  {9, 70, 45, 1.3f, false, false}, {9, 10, 45, 1.0f, false, false},
                 {9, 45, 10, 1.0f, false, false}};
    const int saved = simd::level();
    const int rows = borbor_internal::whole_rows, columns = borbor_internal::whole_columns;
    for (const Case& c : cases) {
        const size_t n = (size_t)c.dx * c.dy;
        std::vector<uint8_t> I(n, 255), G(n, 255);
        if (!c.saturated) {
            I = Random(n, (uint32_t)(c.W * 7 + c.dx));
            G = Random(n, (uint32_t)(c.W * 11 + c.dy));
            for (size_t j = 0; j < n; j += 7) G[j] = 0;
        }
        borbor_rows::EdgeWeights w;
        borbor_rows::edge_weights(&w, c.expo, 2.0f);
        ASSERT_EQ(borbor_internal::whole_local_mean_applies(w, c.W, c.dx, c.dy), c.blocks) << "W " << c.W;
        if (!c.blocks) continue;
        const auto want = engine_oracle::local_mean(I, G, c.dx, c.dy, c.W, c.expo);
        const int blocks[][2] = {{rows, columns}, {5, 24}, {3, 7}, {1, 1}};
        for (const auto& b : blocks)
            for (int level = 0; level <= simd::max_level(); ++level)
                for (int threads : {1, 0}) {
                    simd::set_level(level);
                    par::set_threads(threads);
                    borbor_internal::whole_rows = b[0];
                    borbor_internal::whole_columns = b[1];
                    std::vector<uint8_t> E(n, 0);
                    const borbor_internal::ChannelPlanes planes{I.data(), G.data(), E.data(), nullptr, c.dx, c.dy};
                    ASSERT_EQ(borbor_internal::whole_local_mean(planes, c.W, E.data()), 0);
                    ASSERT_EQ(E, want) << "W " << c.W << " on " << c.dx << "x" << c.dy << " blocks " << b[0] << "x"
                                       << b[1] << " level " << level << " threads " << threads;
                }
    }
    borbor_internal::whole_rows = rows;
    borbor_internal::whole_columns = columns;
    simd::set_level(saved);
    par::set_threads(0);
}

// ---------------------------------------------------------------- whole engine

// A photo-like image (seeded by photo_seed) or random bytes (random_seed).
void FillCase(imgdes* img, bool photo, uint32_t photo_seed, uint32_t random_seed) {
    const int w = img_width(img), h = img_height(img);
    if (photo) {
        kvtest::FillPhotoLike(img, photo_seed);
        return;
    }
    auto v = Random((size_t)w * h * 3, random_seed);
    if (img_bpp(img) == 8) {
        kvtest::FillGray(img, [&](int x, int y) { return v[(size_t)y * w + x]; });
    } else {
        kvtest::Fill24(img, [&](int x, int y, int k) { return v[((size_t)y * w + x) * 3 + k]; });
    }
}

// The engine against the straightforward one on photo-like and random
// images, every operation, operator and a spread of widths and parameters,
// on a sub-area with pixels around it.
TEST(EngineOracle, BitIdenticalOnPhotoLikeAndRandomImages) {
    struct Case {
        int w, h, bpp, etape;
        BorborParams p;
        bool photo;
    } cases[] = {
        {40, 33, 8, 1, Params(9, 0, 1.0f, 2.0f, 0, 0.5f, 2), true},
        {40, 33, 8, 1, Params(5, 1, 2.5f, 2.0f, 1, 3.0f, 2), false},
        {40, 33, 24, 1, Params(7, 2, 0.3f, 2.0f, 2, 0.5f, 3), true},
        {37, 41, 8, 1, Params(3, 0, 1.0f, 2.0f, 3, 0.5f, 3), false},
        {37, 41, 8, 1, Params(11, 1, 1.0f, 2.0f, 4, 0.5f, 2), true},
        {30, 30, 8, 2, Params(13, 0, 1.0f, 2.0f), true},
        {30, 30, 24, 2, Params(3, 1, 1.5f, 0.4f), false},
        {35, 28, 8, 2, Params(8, 2, 4.0f, 9.5f), true},
        {40, 33, 8, 3, Params(9, 0, 1.0f), true},
        {40, 33, 24, 3, Params(5, 2, 2.0f), true},
        {31, 26, 24, 3, Params(3, 1, 0.1f), false},
        {40, 33, 8, 4, Params(9, 0), true},
        {40, 33, 24, 4, Params(9, 1), false},
        {26, 26, 8, 4, Params(3, 2), true},
        {70, 60, 8, 4, Params(49, 0), true},
    };
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, c.bpp), want(c.w, c.h, c.bpp);
        FillCase(img.get(), c.photo, (uint32_t)(c.w + c.etape), (uint32_t)(c.h + c.etape));
        setimagearea(img.get(), 2, 1, c.w - 2, c.h - 3);
        CopyInto(img.get(), want.get());
        ASSERT_EQ(engine_oracle::borbor(want.get(), want.get(), c.etape, c.p), 0);
        ASSERT_EQ(RunEngine(img.get(), c.etape, c.p), 0) << kOps[c.etape];
        EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get()))
            << kOps[c.etape] << " width " << c.p.largeur << " derive " << c.p.derive << " bpp " << c.bpp;
    }
}

// Drawn parameters over the whole range the dialogs allow (and even widths),
// random areas, both depths: the engine and the straightforward one agree.
TEST(EngineOracle, BitIdenticalOverDrawnParameters) {
    std::mt19937 g(20240607);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto real = [&](double lo, double hi) { return (float)std::uniform_real_distribution<double>(lo, hi)(g); };
    for (int n = 0; n < 40; ++n) {
        const int w = pick(12, 64), h = pick(12, 64), bpp = pick(0, 1) ? 24 : 8, etape = pick(1, 4);
        const int x0 = pick(0, 3), y0 = pick(0, 3), x1 = w - 1 - pick(0, 3), y1 = h - 1 - pick(0, 3);
        const int side = std::min(x1 - x0 + 1, y1 - y0 + 1);
        const BorborParams p = Params(pick(3, side), pick(0, 2), real(0.1, 10.0), real(0.1, 10.0), pick(0, 4),
                                      real(0.1, 10.0), pick(2, 3));
        TestImage img(w, h, bpp), want(w, h, bpp);
        kvtest::FillPhotoLike(img.get(), (uint32_t)n);
        setimagearea(img.get(), x0, y0, x1, y1);
        CopyInto(img.get(), want.get());
        ASSERT_EQ(engine_oracle::borbor(want.get(), want.get(), etape, p), 0);
        ASSERT_EQ(RunEngine(img.get(), etape, p), 0);
        EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get()))
            << "case " << n << ": " << kOps[etape] << " W " << p.largeur << " derive " << p.derive << " expo "
            << p.expo << " delta " << p.delta_puissance << " op " << p.op_contraste << " beta "
            << p.beta_contraste << " k " << p.k_contraste << " bpp " << bpp;
    }
}

// Areas tall and wide enough for the walk to run in many chunks of row sums
// and many column strips, at every vector width, with one thread and with
// all cores, with the row sums kept in rings or computed again, with tiles
// of the usual size, small and odd ones (rows walked in many pieces, strips
// narrower than the window) and wide ones: the same bytes as the
// straightforward engine.
TEST(EngineOracle, ChunksStripsAndThreadsLeaveTheBytes) {
    struct Case {
        int w, h, bpp, etape;
        BorborParams p;
        bool photo;
    } cases[] = {
        {300, 290, 8, 1, Params(9, 0, 1.0f, 2.0f, 4, 0.5f, 3), true},
        {300, 290, 8, 2, Params(13, 1, 1.0f, 2.0f), true},
        {270, 150, 24, 2, Params(7, 0, 2.0f, 0.7f), false},
        {270, 150, 24, 3, Params(5, 2, 1.5f), true},
        {300, 290, 8, 4, Params(3, 0), true},
        {290, 140, 8, 4, Params(9, 0), false},
        {140, 270, 24, 4, Params(49, 1), true},
        {620, 40, 24, 2, Params(11, 0, 1.0f, 2.0f), true},
    };
    for (const Case& c : cases) {
        TestImage src(c.w, c.h, c.bpp), want(c.w, c.h, c.bpp);
        FillCase(src.get(), c.photo, (uint32_t)(c.w + c.etape), (uint32_t)(c.h + c.etape));
        setimagearea(src.get(), 1, 2, c.w - 3, c.h - 2);
        CopyInto(src.get(), want.get());
        ASSERT_EQ(engine_oracle::borbor(want.get(), want.get(), c.etape, c.p), 0);
        const int saved = simd::level();
        const size_t ring = borbor_internal::ring_bytes;
        const int rows = borbor_internal::walk_rows, columns = borbor_internal::walk_columns;
        const int whole_rows = borbor_internal::whole_rows, whole_columns = borbor_internal::whole_columns;
        // The last one walks rows in pieces wider than the walkers hold at hand.
        const int tiles[][2] = {{rows, columns}, {5, 24}, {3, 10}, {8, 1024}};
        for (int t = 0; t < 4; ++t)
            for (int level = 0; level <= simd::max_level(); ++level)
                for (int threads : {1, 0}) {
                    simd::set_level(level);
                    par::set_threads(threads);
                    borbor_internal::walk_rows = borbor_internal::whole_rows = tiles[t][0];
                    borbor_internal::walk_columns = borbor_internal::whole_columns = tiles[t][1];
                    // Half the runs with the leaving rows' sums computed again.
                    const bool again = (t + level + (threads == 0)) % 2 == 1;
                    borbor_internal::ring_bytes = again ? 0 : ring;
                    TestImage img(c.w, c.h, c.bpp);
                    CopyInto(src.get(), img.get());
                    ASSERT_EQ(RunEngine(img.get(), c.etape, c.p), 0);
                    EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get()))
                        << kOps[c.etape] << " W " << c.p.largeur << " bpp " << c.bpp << " level " << level
                        << " threads " << threads << " tile " << tiles[t][0] << "x" << tiles[t][1] << " again " << again;
                }
        borbor_internal::walk_rows = rows;
        borbor_internal::walk_columns = columns;
        borbor_internal::whole_rows = whole_rows;
        borbor_internal::whole_columns = whole_columns;
        borbor_internal::ring_bytes = ring;
        simd::set_level(saved);
        par::set_threads(0);
    }
}

// Areas exactly W and W + 1 pixels wide or high run the walk's short forms.
TEST(EngineOracle, AreasOfWidthWAndWPlusOne) {
    struct Case {
        int dx, dy, W;
    } cases[] = {{9, 9, 9}, {10, 20, 9}, {20, 10, 9}, {3, 3, 3}, {4, 3, 3}, {5, 4, 3}, {6, 5, 5}};
    for (const Case& c : cases) {
        for (int etape = 1; etape <= 4; ++etape) {
            TestImage img(c.dx, c.dy, 8), want(c.dx, c.dy, 8);
            kvtest::FillPhotoLike(img.get(), (uint32_t)(c.dx * c.dy + etape));
            CopyInto(img.get(), want.get());
            const BorborParams p = Params(c.W, 0, 1.3f, 2.0f, 2, 0.5f, 2);
            ASSERT_EQ(engine_oracle::borbor(want.get(), want.get(), etape, p), 0);
            ASSERT_EQ(RunEngine(img.get(), etape, p), 0);
            EXPECT_EQ(kvtest::Plane(img.get()), kvtest::Plane(want.get()))
                << kOps[etape] << " on " << c.dx << "x" << c.dy << " W " << c.W;
        }
    }
}

// ---------------------------------------------------------------- fixtures by operation

// A uniform area has no derivative, so E = I: contrast and stages return it
// unchanged, contour makes it white but for the last column and row,
// threshold makes it black. Every operator, both depths.
TEST(EngineOperations, UniformAreas) {
    const int w = 12, h = 10;
    for (int bpp : {8, 24}) {
        for (int derive = 0; derive < 3; ++derive) {
            for (int etape = 1; etape <= 4; ++etape) {
                TestImage img(w, h, bpp);
                if (bpp == 8) {
                    kvtest::FillGray(img.get(), [](int, int) { return 90; });
                } else {
                    kvtest::Fill24(img.get(), [](int, int, int k) { return 60 + 40 * k; });
                }
                ASSERT_EQ(RunEngine(img.get(), etape, Params(5, derive, 1.0f, 2.0f, 0, 0.5f, 2)), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < bpp / 8; ++k) {
                            const int in = bpp == 8 ? 90 : 60 + 40 * k;
                            int want = in;
                            if (etape == 3) want = (x == w - 1 || y == h - 1) ? 0 : 255;
                            if (etape == 4) want = 0;
                            ASSERT_EQ(kvtest::Px(img.get(), x, y, k), want)
                                << kOps[etape] << " derive " << derive << " bpp " << bpp << " at " << x << "," << y;
                        }
            }
        }
    }
}

// A vertical step between two flat regions (40 | 200 at column 10 of 24).
TEST(EngineOperations, StepBetweenTwoFlatRegions) {
    const int w = 24, h = 16, step = 10, W = 5;
    auto make = [&](TestImage& img) { kvtest::FillGray(img.get(), [&](int x, int) { return x < step ? 40 : 200; }); };
    // Stages: each side's mean is its own level, so the step comes back as it
    // was. The windows of the last two rows have shrunk by subtraction, and
    // the residue of the single-precision sums may take a level off there.
    {
        TestImage img(w, h, 8);
        make(img);
        const auto before = kvtest::Plane(img.get());
        ASSERT_EQ(RunEngine(img.get(), 2, Params(W, 0, 1.0f, 2.0f)), 0);
        const auto after = kvtest::Plane(img.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d = (int)after[(size_t)y * w + x] - before[(size_t)y * w + x];
                if (y < h - 2) {
                    ASSERT_EQ(d, 0) << x << "," << y;
                } else {
                    ASSERT_LE(std::abs(d), 1) << x << "," << y;
                }
            }
    }
    // Threshold: white only on bright pixels near the step; the dark side and
    // bright pixels farther than h from any edge weight are black.
    {
        TestImage img(w, h, 8);
        make(img);
        ASSERT_EQ(RunEngine(img.get(), 4, Params(W, 0)), 0);
        for (int y = 0; y < h - 2; ++y)
            for (int x = 0; x < w - 2; ++x) {
                const int v = kvtest::Px(img.get(), x, y);
                if (x < step || x > step + W) {
                    EXPECT_EQ(v, 0) << x << "," << y;
                } else if (x == step) {
                    EXPECT_EQ(v, 255) << x << "," << y;
                }
            }
    }
    // Contour: the dark pixel next to the step crosses its bright neighbour
    // and is white; the pixels beside it on either side compare with a mean
    // pulled towards the other side and are black; the flat regions equal
    // their mean and are white; the last column and row are black.
    {
        TestImage img(w, h, 8);
        make(img);
        ASSERT_EQ(RunEngine(img.get(), 3, Params(W, 0, 1.0f)), 0);
        for (int y = 0; y < h - 1; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool black = x == step - 2 || x == step || x == step + 1 || x == w - 1;
                ASSERT_EQ(kvtest::Px(img.get(), x, y), black ? 0 : 255) << x << "," << y;
            }
        }
        for (int x = 0; x < w; ++x) EXPECT_EQ(kvtest::Px(img.get(), x, h - 1), 0);
    }
    // Contrast with C^0.5: the dark side near the step is pushed down, the
    // bright side up; far from it (no edge weight) nothing changes.
    {
        TestImage img(w, h, 8);
        make(img);
        ASSERT_EQ(RunEngine(img.get(), 1, Params(W, 0, 1.0f, 2.0f, 0, 0.5f, 2)), 0);
        for (int y = 0; y < h - 2; ++y) {
            EXPECT_LT(kvtest::Px(img.get(), step - 1, y), 40);
            EXPECT_GT(kvtest::Px(img.get(), step, y), 200);
            EXPECT_EQ(kvtest::Px(img.get(), 0, y), 40);
            EXPECT_EQ(kvtest::Px(img.get(), w - 4, y), 200);
        }
    }
}

// The contour of a 24-bit area is the contour of its luminance (blue 0.114,
// green 0.587, red 0.299, rounded), written grey into all three channels.
TEST(EngineOperations, ContourOfA24BitAreaIsGrey) {
    const int w = 30, h = 22;
    TestImage rgb(w, h, 24), grey(w, h, 8);
    kvtest::FillPhotoLike(rgb.get(), 7);
    kvtest::FillGray(grey.get(), [&](int x, int y) {
        const double l = ((double)kvtest::Px(rgb.get(), x, y, 0) * 0.114 + 0.5) +
                         (double)kvtest::Px(rgb.get(), x, y, 1) * 0.587 + (double)kvtest::Px(rgb.get(), x, y, 2) * 0.299;
        return (int)l;
    });
    ASSERT_EQ(RunEngine(rgb.get(), 3, Params(7, 1, 1.5f)), 0);
    ASSERT_EQ(RunEngine(grey.get(), 3, Params(7, 1, 1.5f)), 0);
    const auto g = kvtest::Plane(grey.get());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kvtest::Plane(rgb.get(), k), g) << "channel " << k;
}

// The luminance is rounded to the nearest level: black beside a colour whose
// luminance rounds to 0 is one uniform level (contour white everywhere but
// the last column and row); beside one that rounds to 1 or more it is a step,
// which leaves black pixels inside the area.
TEST(EngineOperations, ContourRoundsTheLuminance) {
    struct Case {
        int b, g, r;
        bool uniform;
    } cases[] = {
        {4, 0, 0, true},     // 0.456 + 0.5 -> 0
        {5, 0, 0, false},    // 0.570 + 0.5 -> 1
        {0, 0, 1, true},     // 0.299 + 0.5 -> 0
        {0, 0, 2, false},    // 0.598 + 0.5 -> 1
        {0, 1, 0, false},    // 0.587 + 0.5 -> 1
        {1, 0, 1, true},     // 0.413 + 0.5 -> 0
        {255, 255, 255, false},
    };
    for (const Case& c : cases) {
        const int w = 10, h = 8;
        TestImage img(w, h, 24);
        kvtest::Fill24(img.get(), [&](int x, int, int k) { return x < 5 ? 0 : (k == 0 ? c.b : (k == 1 ? c.g : c.r)); });
        ASSERT_EQ(RunEngine(img.get(), 3, Params(3, 0, 1.0f)), 0);
        bool all_white = true;
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x < w - 1; ++x) all_white = all_white && kvtest::Px(img.get(), x, y) == 255;
        EXPECT_EQ(all_white, c.uniform) << c.b << "," << c.g << "," << c.r;
    }
}

// Operation 1 on single pixels: (I, E) -> result, hand-computed.
TEST(EngineOperations, ContrastFunctionsOnOnePixel) {
    struct Case {
        int op;
        float beta;
        int k, I, E, want;
    } cases[] = {
        // Equal to its mean: unchanged whatever the function.
        {0, 0.5f, 2, 100, 100, 100},
        {3, 0.5f, 3, 100, 100, 100},
        // C = 1/3; C^0.5 = 0.57735: below, 100 * 0.42265 / 1.57735 = 26.79.
        {0, 0.5f, 2, 50, 100, 26},
        // Above: 50 * 1.57735 / 0.42265 = 186.6.
        {0, 0.5f, 2, 100, 50, 186},
        // f(C) = C (unknown function): I comes back up to truncation.
        {9, 0.5f, 2, 100, 50, 100},
        {9, 0.5f, 2, 50, 100, 50},
        // log(1 + 3C) with C = 0.6 > (e - 1) / 3: above 1, so a dark pixel goes to 0.
        {3, 0.5f, 3, 20, 80, 0},
        // ... and a bright pixel with f >= 0.999 keeps its value.
        {3, 0.5f, 3, 80, 20, 80},
        // tanh(3 * 0.9) = 0.991: bright pixel 190 / (190 + 10) -> 10 * 1.991 / 0.009 > 255.
        {4, 0.5f, 3, 190, 10, 255},
        // Black pixel, black mean: C = 0 by the guard.
        {2, 0.5f, 2, 0, 0, 0},
        // C^2 (1 + beta C^2) / (1 + beta), beta 1, C = 1/3: f = 0.0617; 100 * 0.9383 / 1.0617 = 88.37.
        {1, 1.0f, 2, 50, 100, 88},
    };
    for (const Case& c : cases) {
        const BorborParams p = Params(3, 0, 1.0f, 2.0f, c.op, c.beta, c.k);
        EXPECT_EQ(borbor_internal::contrast_value(c.I, c.E, p), c.want)
            << "op " << c.op << " I " << c.I << " E " << c.E;
    }
}

// Right of a textured strip the windows hold no edge weight, but their
// running sums have taken the strip's fractional weights in and out again and
// keep a residue (about 1e-12 for the denominators); the 1e-6 test reads it
// as no weight, so E is the pixel itself there and the contour of the flat
// region is white (equal to its mean) up to the last column and row.
TEST(EngineOperations, ResidueBelowTheThresholdCountsAsNoWeight) {
    const int w = 40, h = 12;
    for (float expo : {1.7f, 2.3f, 0.35f}) {
        TestImage img(w, h, 8);
        kvtest::FillGray(img.get(), [](int x, int y) { return x < 6 ? (x * 37 + y * 11) % 97 + 20 : 201; });
        ASSERT_EQ(RunEngine(img.get(), 3, Params(5, 0, expo)), 0);
        for (int y = 0; y < h - 1; ++y)
            for (int x = 12; x < w - 1; ++x)
                ASSERT_EQ(kvtest::Px(img.get(), x, y), 255) << x << "," << y << " expo " << expo;
    }
}

// A black pixel cannot lie above any midpoint, so it never turns white, also
// where its window is empty (width 3, last column and row).
TEST(EngineOperations, ThresholdNeverWhitensABlackPixel) {
    TestImage img(12, 12, 8);
    kvtest::FillGray(img.get(), [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 180; });
    auto before = kvtest::Plane(img.get());
    ASSERT_EQ(RunEngine(img.get(), 4, Params(3, 0)), 0);
    int white = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            if (before[(size_t)y * 12 + x] == 0) {
                EXPECT_EQ(kvtest::Px(img.get(), x, y), 0) << x << "," << y;
            }
            white += kvtest::Px(img.get(), x, y) == 255;
        }
    EXPECT_GT(white, 0);  // the bright pixels beside the black ones do pass
}

// Width 3: the window of the last column and of the last row holds nothing.
// Our rule gives it no weight, so there the local mean is the pixel itself:
// stages and contrast keep I, contour marks it as equal (then black as the
// last column/row), threshold gives 0.
TEST(EngineOperations, EmptyWindowsOfWidthThreeKeepThePixel) {
    const int w = 9, h = 8;
    for (int etape : {1, 2}) {
        TestImage img(w, h, 8);
        kvtest::FillPhotoLike(img.get(), 3);
        const auto before = kvtest::Plane(img.get());
        ASSERT_EQ(RunEngine(img.get(), etape, Params(3, 0, 1.7f, 2.0f, 2, 0.5f, 3)), 0);
        for (int y = 0; y < h; ++y) EXPECT_EQ(kvtest::Px(img.get(), w - 1, y), before[(size_t)y * w + w - 1]) << y;
        for (int x = 0; x < w; ++x) EXPECT_EQ(kvtest::Px(img.get(), x, h - 1), before[(size_t)(h - 1) * w + x]) << x;
    }
}

// Parameters no dialog lets through still follow the stated rules: a NaN
// exponent makes every weight NaN, which no 1e-6 test accepts, so E = I and
// contrast returns the area; a zero exponent weighs every pixel 1.
TEST(EngineOperations, NaNAndZeroExponents) {
    TestImage img(16, 14, 8);
    kvtest::FillPhotoLike(img.get(), 5);
    const auto before = kvtest::Plane(img.get());
    ASSERT_EQ(RunEngine(img.get(), 1, Params(5, 0, std::numeric_limits<float>::quiet_NaN(), 2.0f, 9)), 0);
    EXPECT_EQ(kvtest::Plane(img.get()), before);
    for (float expo : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        for (int etape = 1; etape <= 4; ++etape) {
            TestImage a(16, 14, 8), b(16, 14, 8);
            kvtest::FillPhotoLike(a.get(), 5);
            CopyInto(a.get(), b.get());
            const BorborParams p = Params(5, 1, expo, std::numeric_limits<float>::quiet_NaN(), 0, 0.5f, 2);
            ASSERT_EQ(RunEngine(a.get(), etape, p), 0);
            ASSERT_EQ(engine_oracle::borbor(b.get(), b.get(), etape, p), 0);
            EXPECT_EQ(kvtest::Plane(a.get()), kvtest::Plane(b.get())) << kOps[etape] << " expo " << expo;
        }
    }
}

// ---------------------------------------------------------------- entry points

// Each entry point loads its parameters (even widths run one narrower,
// k index + 2, fixed exponents) and runs its operation.
TEST(EngineEntryPoints, LoadTheirParameters) {
    struct Case {
        int etape;
        BorborParams p;
        std::function<int(imgdes*)> run;
    } cases[] = {
        {4, Params(9, 1, 1.0f, 2.0f), [](imgdes* i) { return dalmoret(i, i, 1, 10); }},
        {3, Params(7, 2, 1.5f, 2.0f), [](imgdes* i) { return contour(i, i, 2, 7, 1.5f); }},
        {1, Params(5, 0, 2.0f, 2.0f, 3, 0.7f, 3), [](imgdes* i) { return zorlanet(i, i, 0, 6, 2.0f, 3, 0.7f, 1); }},
        {1, Params(9, 0, 1.0f, 2.0f, 0, 0.5f, 2), [](imgdes* i) { return zorlanet(i, i, 0, 9, 1.0f, 0, 0.5f, 0); }},
        {2, Params(13, 1, 1.0f, 3.5f), [](imgdes* i) { return impressionism(i, i, 1, 13, 1.0f, 3.5f); }},
        // No dialog passes such a k index; the sum saturates instead of overflowing.
        {1, Params(5, 0, 1.0f, 2.0f, 2, 0.5f, INT_MAX),
         [](imgdes* i) { return zorlanet(i, i, 0, 5, 1.0f, 2, 0.5f, INT_MAX); }},
    };
    for (const Case& c : cases) {
        for (int bpp : {8, 24}) {
            TestImage img(40, 36, bpp), want(40, 36, bpp);
            kvtest::FillPhotoLike(img.get(), 11);
            CopyInto(img.get(), want.get());
            ASSERT_EQ(engine_oracle::borbor(want.get(), want.get(), c.etape, c.p), 0);
            ASSERT_EQ(c.run(img.get()), 0);
            EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get())) << kOps[c.etape] << " bpp " << bpp;
        }
    }
}

// ---------------------------------------------------------------- refusals

// Refusals leave the image as it was.
TEST(EngineErrors, RefusedInputs) {
    struct Case {
        const char* what;
        int w, h, bpp, imgtype, largeur, derive, etape, want;
    } cases[] = {
        {"8-bit palette image", 20, 20, 8, 0, 5, 0, 4, BAD_BPP},
        {"1-bit image", 20, 20, 1, 0, 5, 0, 3, BAD_BPP},
        {"4-bit image", 20, 20, 4, 0, 5, 0, 1, BAD_BPP},
        {"width 2 runs as 1", 20, 20, 8, 1, 2, 0, 4, BAD_DATA},
        {"width 1", 20, 20, 8, 1, 1, 0, 2, BAD_DATA},
        {"width 0", 20, 20, 8, 1, 0, 0, 2, BAD_DATA},
        {"negative width", 20, 20, 24, 0, -7, 0, 2, BAD_DATA},
        {"smallest width", 20, 20, 24, 0, INT_MIN, 0, 2, BAD_DATA},
        {"wider than the area", 8, 20, 8, 1, 9, 0, 3, BAD_DATA},
        {"higher than the area", 20, 8, 24, 0, 9, 0, 1, BAD_DATA},
        {"unknown operator", 20, 20, 8, 1, 5, 3, 4, BAD_DATA},
        {"negative operator", 20, 20, 8, 1, 5, -1, 4, BAD_DATA},
        {"unknown operation 0", 20, 20, 8, 1, 5, 0, 0, BAD_DATA},
        {"unknown operation 5", 20, 20, 8, 1, 5, 0, 5, BAD_DATA},
    };
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, c.bpp);
        img.d.imgtype = c.imgtype;
        auto v = Random(kvtest::AllPixels(img.get()).size(), 3);
        size_t j = 0;
        for (int y = 0; y < c.h; ++y) {
            unsigned char* row = img_row(img.get(), y);
            for (size_t b = 0; b < ((size_t)c.w * c.bpp + 7) / 8; ++b) row[b] = v[j++];
        }
        const auto before = kvtest::AllPixels(img.get());
        EXPECT_EQ(RunEngine(img.get(), c.etape, Params(c.largeur, c.derive)), c.want) << c.what;
        EXPECT_EQ(kvtest::AllPixels(img.get()), before) << c.what;
    }
}

// An area exactly W wide and high is accepted, one pixel less is refused.
TEST(EngineErrors, WindowAgainstTheAreaSize) {
    struct Case {
        int aw, ah, W, want;
    } cases[] = {{9, 9, 9, 0}, {8, 9, 9, BAD_DATA}, {9, 8, 9, BAD_DATA}, {3, 3, 3, 0}, {3, 2, 3, BAD_DATA}};
    for (const Case& c : cases) {
        TestImage img(20, 20, 8);
        kvtest::FillPhotoLike(img.get(), 2);
        setimagearea(img.get(), 4, 5, 4 + c.aw - 1, 5 + c.ah - 1);
        const auto before = kvtest::AllPixels(img.get());
        EXPECT_EQ(dalmoret(img.get(), img.get(), 0, c.W), c.want) << c.aw << "x" << c.ah << " W " << c.W;
        if (c.want) {
            EXPECT_EQ(kvtest::AllPixels(img.get()), before);
        }
    }
}

// Pixels outside the area are neither read nor written: bright pixels around
// the area change nothing inside it and are left as they were.
TEST(EngineErrors, NothingOutsideTheAreaIsReadOrWritten) {
    for (int bpp : {8, 24}) {
        for (int etape = 1; etape <= 4; ++etape) {
            TestImage a(24, 20, bpp), b(24, 20, bpp);
            kvtest::FillPhotoLike(a.get(), 9);
            CopyInto(a.get(), b.get());
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    if (x < 3 || x > 19 || y < 2 || y > 16)
                        for (int k = 0; k < bpp / 8; ++k) kvtest::SetPx(b.get(), x, y, k, 255);
            setimagearea(a.get(), 3, 2, 19, 16);
            setimagearea(b.get(), 3, 2, 19, 16);
            const auto outside_b = kvtest::AllPixels(b.get());
            ASSERT_EQ(RunEngine(a.get(), etape, Params(5, 0, 1.0f, 2.0f, 2)), 0);
            ASSERT_EQ(RunEngine(b.get(), etape, Params(5, 0, 1.0f, 2.0f, 2)), 0);
            for (int k = 0; k < bpp / 8; ++k)
                EXPECT_EQ(kvtest::PlaneRect(a.get(), k, 3, 2, 19, 16), kvtest::PlaneRect(b.get(), k, 3, 2, 19, 16))
                    << kOps[etape] << " bpp " << bpp;
            const auto after_b = kvtest::AllPixels(b.get());
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    if (x < 3 || x > 19 || y < 2 || y > 16) {
                        for (int k = 0; k < bpp / 8; ++k) ASSERT_EQ(kvtest::Px(b.get(), x, y, k), 255);
                    }
        }
    }
}

// Every allocation made to fail in turn: -14, and the channels are either
// untouched or finished, in storage order; a failure before the first channel
// is written leaves the image unchanged.
TEST(EngineErrors, AllocationFailures) {
    for (int bpp : {8, 24}) {
        for (int etape = 1; etape <= 4; ++etape) {
            for (int derive = 0; derive < 3; ++derive) {
                TestImage orig(14, 12, bpp), done(14, 12, bpp);
                kvtest::FillPhotoLike(orig.get(), 4);
                CopyInto(orig.get(), done.get());
                const BorborParams p = Params(5, derive, 1.0f, 2.0f, 0);
                ASSERT_EQ(RunEngine(done.get(), etape, p), 0);
                bool succeeded = false;
                for (long n = 0; n < 200 && !succeeded; ++n) {
                    TestImage img(14, 12, bpp);
                    CopyInto(orig.get(), img.get());
                    borbor_params = p;
                    kv_fail_allocations_after(n);
                    const int rc = borbor(img.get(), img.get(), etape);
                    kv_fail_allocations_after(-1);
                    if (rc == 0) {
                        succeeded = true;
                        EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(done.get()));
                        continue;
                    }
                    ASSERT_EQ(rc, BAD_MEM) << "allocation " << n;
                    int written = 0;
                    while (written < bpp / 8 && kvtest::Plane(img.get(), written) == kvtest::Plane(done.get(), written) &&
                           kvtest::Plane(done.get(), written) != kvtest::Plane(orig.get(), written))
                        ++written;
                    for (int k = written; k < bpp / 8; ++k)
                        EXPECT_EQ(kvtest::Plane(img.get(), k), kvtest::Plane(orig.get(), k))
                            << kOps[etape] << " allocation " << n << " channel " << k;
                    if (n == 0) {
                        EXPECT_EQ(written, 0);
                    }
                }
                EXPECT_TRUE(succeeded) << kOps[etape];
            }
        }
    }
}
