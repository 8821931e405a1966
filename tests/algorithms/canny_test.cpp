// The Canny edge detector: kernel taps, smoothing against the pixel-by-pixel
// reference, the suppression table and its ties, hysteresis thresholds and
// edge following, whole-image results, refusals and memory failures; the
// banded detector against the step-by-step one at every vector width and
// thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "algorithms/canny/canny.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/canny_oracle.h"
#include "tests/support/test_images.h"

using kvtest::AllPixels;
using kvtest::Plane;
using kvtest::PlaneText;
using kvtest::TestImage;

namespace {

// Edge map of a whole 8-bit image whose pixel (x, y) is f(x, y).
std::vector<uint8_t> EdgesOf(int w, int h, const std::function<int(int, int)>& f, float sigma,
                             float tlow = 0.1f, float thigh = 0.1f) {
    TestImage img(w, h, 8);
    kvtest::FillGray(img.get(), f);
    EXPECT_EQ(canny_edge(nullptr, sigma, tlow, thigh, img.get(), img.get()), 0);
    return Plane(img.get());
}

// A plane that is 255 on column `col` (rows 1 .. h - 2) or on row `row`
// (columns 1 .. w - 2), 0 elsewhere.
std::vector<uint8_t> LineAt(int w, int h, int col, int row) {
    std::vector<uint8_t> p((size_t)w * h, 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (x == col || y == row) p[(size_t)y * w + x] = 255;
    return p;
}

}  // namespace

TEST(CannyKernel, TapsFollowTheDecimalConstants) {
    // Expected taps from the centre outwards, worked out apart from the
    // program with the same float roundings; e and 2 pi instead of 2.71828
    // and 6.2831853 change every one of them.
    struct Case {
        float sigma;
        int windowsize;
        std::vector<float> half;
    } cases[] = {
        {0.5f, 5, {0.786570549f, 0.106450886f, 0.000263866445f}},
        {1.0f, 7, {0.399050146f, 0.242036238f, 0.0540056378f, 0.00443306006f}},
        {2.0f, 11,
         {0.200565368f, 0.176998317f, 0.121649079f, 0.0651140884f, 0.0271436051f, 0.00881224498f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        ASSERT_EQ(canny_window_size(c.sigma), c.windowsize);
        std::vector<float> k((size_t)c.windowsize);
        make_gaussian_kernel(c.sigma, k.data(), c.windowsize);
        const int center = c.windowsize / 2;
        for (int i = 0; i <= center; ++i) {
            EXPECT_EQ(k[(size_t)(center + i)], c.half[(size_t)i]) << "tap " << i;
            EXPECT_EQ(k[(size_t)(center - i)], c.half[(size_t)i]) << "tap " << -i;
        }
    }
}

TEST(CannyKernel, WindowSizeIsOnePlusTwiceTheCeilingOfTwoAndAHalfSigma) {
    struct Case {
        float sigma;
        int windowsize;
    } cases[] = {{0.1f, 3}, {0.25f, 3}, {0.4f, 5} /* 0.4f lies just above 0.4 */, {1.0f, 7},
                 {2.5f, 15}, {3.5f, 19}, {200.0f, 1001}};
    for (const Case& c : cases) EXPECT_EQ(canny_window_size(c.sigma), c.windowsize) << c.sigma;
}

TEST(CannySmooth, RowAtATimeMatchesThePixelByPixelReference) {
    // Areas narrower and lower than the kernel too, where every output pixel
    // renormalises its taps.
    struct Case {
        int rows, cols;
        float sigma;
    } cases[] = {{1, 1, 0.3f},  {3, 7, 1.0f},   {7, 3, 1.0f},   {12, 40, 2.0f},
                 {33, 17, 0.7f}, {25, 25, 5.0f}, {64, 9, 3.3f},  {5, 200, 12.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " sigma " << c.sigma);
        TestImage img(c.cols, c.rows, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)(c.rows * 31 + c.cols));
        std::vector<uint8_t> plane = Plane(img.get());
        CannyWork w;
        ASSERT_EQ(canny_work_alloc(&w, c.rows, c.cols, c.sigma), 0);
        make_gaussian_kernel(c.sigma, w.kernel.get(), w.windowsize);
        gaussian_smooth(plane.data(), c.rows, c.cols, &w, w.smoothedim.get());
        std::vector<short> expect = canny_oracle::GaussianSmooth(plane, c.rows, c.cols, w.kernel.get(), w.windowsize);
        std::vector<short> got(w.smoothedim.get(), w.smoothedim.get() + expect.size());
        EXPECT_EQ(got, expect);
    }
}

TEST(CannySmooth, UniformLevelIsScaledByNinety) {
    std::vector<uint8_t> plane(8 * 9, 200);
    CannyWork w;
    ASSERT_EQ(canny_work_alloc(&w, 8, 9, 1.5f), 0);
    make_gaussian_kernel(1.5f, w.kernel.get(), w.windowsize);
    gaussian_smooth(plane.data(), 8, 9, &w, w.smoothedim.get());
    for (int i = 0; i < 8 * 9; ++i) ASSERT_EQ(w.smoothedim.get()[i], 18000) << i;
}

TEST(CannySteps, DifferencesAreCentralInsideAndOneSidedAtTheBorder) {
    // s(r, c) = 10 c + 100 r^2 on 3 rows x 4 columns.
    const int rows = 3, cols = 4;
    short s[rows * cols], dx[rows * cols], dy[rows * cols], mag[rows * cols];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) s[r * cols + c] = (short)(10 * c + 100 * r * r);
    derrivative_x_y(s, rows, cols, dx, dy);
    const short expect_dx[] = {10, 20, 20, 10, 10, 20, 20, 10, 10, 20, 20, 10};
    const short expect_dy[] = {100, 100, 100, 100, 400, 400, 400, 400, 300, 300, 300, 300};
    for (int i = 0; i < rows * cols; ++i) {
        EXPECT_EQ(dx[i], expect_dx[i]) << i;
        EXPECT_EQ(dy[i], expect_dy[i]) << i;
    }
    // sqrt(10^2 + 100^2) = 100.499 -> 100; sqrt(20^2 + 400^2) = 400.4998 -> 400;
    // sqrt(20^2 + 300^2) = 300.666 -> 301.
    magnitude_x_y(dx, dy, rows, cols, mag);
    EXPECT_EQ(mag[0], 100);
    EXPECT_EQ(mag[5], 400);
    EXPECT_EQ(mag[9], 301);
    // The largest difference a 0/255 step can make stays in 16 bits.
    short bx = 22950, by = -22950, bm;
    magnitude_x_y(&bx, &by, 1, 1, &bm);
    EXPECT_EQ(bm, 32456);
}

TEST(CannySteps, SuppressionPicksTheNeighboursOfTheGradientsOctant) {
    // Centre magnitude 10 with its eight neighbours; each neighbourhood gives
    // a candidate under its own octant's interpolation and no candidate under
    // any of the seven others.
    struct Case {
        int gx, gy;
        int N, S, W, E, NW, NE, SW, SE;
    } cases[] = {
        {3, 1, 8, 4, 8, 6, 0, 16, 0, 12},     {1, 3, 14, 4, 14, 6, 0, 8, 6, 14},
        {3, -1, 4, 16, 6, 12, 0, 4, 18, 18},  {1, -3, 12, 4, 6, 16, 18, 0, 8, 4},
        {-3, 1, 0, 8, 8, 8, 18, 14, 2, 0},    {-1, 3, 12, 2, 4, 2, 0, 2, 14, 0},
        {-3, -1, 4, 8, 12, 4, 0, 8, 2, 14},   {-1, -3, 6, 14, 12, 16, 14, 2, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gx " << c.gx << " gy " << c.gy);
        // Row 0 is the row above.
        const short mag[9] = {(short)c.NW, (short)c.N, (short)c.NE, (short)c.W, 10,
                              (short)c.E,  (short)c.SW, (short)c.S, (short)c.SE};
        short gx[9] = {}, gy[9] = {};
        gx[4] = (short)c.gx;
        gy[4] = (short)c.gy;
        unsigned char out[9];
        std::fill(out, out + 9, 77);
        non_max_supp(mag, gx, gy, 3, 3, out);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], i == 4 ? 128 : 0) << i;
        // A zero magnitude is never a candidate.
        short zero[9];
        std::copy(mag, mag + 9, zero);
        zero[4] = 0;
        non_max_supp(zero, gx, gy, 3, 3, out);
        EXPECT_EQ(out[4], 0);
    }
}

TEST(CannySteps, TableSuppressionMatchesTheBranchingReference) {
    // Small random gradients hit every octant, the ties |gx| = |gy|, zero
    // magnitudes and interpolations that cancel exactly; large ones the full
    // 16-bit range; the smoothed photographs realistic ones.
    std::mt19937 rng(17);
    const int rows = 61, cols = 47;
    struct Range {
        int grad, mag;
    } ranges[] = {{3, 5}, {40, 60}, {22950, 32456}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.grad);
        std::vector<short> mag((size_t)rows * cols), gx(mag.size()), gy(mag.size());
        for (size_t i = 0; i < mag.size(); ++i) {
            gx[i] = (short)((int)(rng() % (2 * range.grad + 1)) - range.grad);
            gy[i] = (short)((int)(rng() % (2 * range.grad + 1)) - range.grad);
            mag[i] = (short)(rng() % (range.mag + 1));
        }
        std::vector<unsigned char> got(mag.size());
        non_max_supp(mag.data(), gx.data(), gy.data(), rows, cols, got.data());
        EXPECT_EQ(got, canny_oracle::NonMaxSupp(mag.data(), gx.data(), gy.data(), rows, cols));
    }

    for (float sigma : {0.6f, 1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(sigma);
        TestImage img(90, 70, 8);
        kvtest::FillPhotoLike(img.get(), 5);
        std::vector<uint8_t> plane = Plane(img.get());
        CannyWork w;
        ASSERT_EQ(canny_work_alloc(&w, 70, 90, sigma), 0);
        make_gaussian_kernel(sigma, w.kernel.get(), w.windowsize);
        gaussian_smooth(plane.data(), 70, 90, &w, w.smoothedim.get());
        derrivative_x_y(w.smoothedim.get(), 70, 90, w.delta_x.get(), w.delta_y.get());
        magnitude_x_y(w.delta_x.get(), w.delta_y.get(), 70, 90, w.magnitude.get());
        non_max_supp(w.magnitude.get(), w.delta_x.get(), w.delta_y.get(), 70, 90, w.nms.get());
        std::vector<unsigned char> expect =
            canny_oracle::NonMaxSupp(w.magnitude.get(), w.delta_x.get(), w.delta_y.get(), 70, 90);
        EXPECT_EQ(std::vector<unsigned char>(w.nms.get(), w.nms.get() + expect.size()), expect);
    }
}

TEST(CannyEdge, StepEdgeGivesOneLineOnTheBrightSide) {
    // Two equal magnitudes straddle a step: mag1 = 0 still allows a
    // candidate, mag2 = 0 does not, so the line falls on the first bright
    // column (or row) whichever side the bright region is on.
    const int w = 20, h = 14;
    struct Case {
        const char* name;
        std::function<int(int, int)> f;
        int col, row;
    } cases[] = {
        {"dark left", [](int x, int) { return x < 10 ? 40 : 210; }, 10, -1},
        {"dark right", [](int x, int) { return x < 10 ? 210 : 40; }, 9, -1},
        {"dark top", [](int, int y) { return y < 7 ? 40 : 210; }, -1, 7},
        {"dark bottom", [](int, int y) { return y < 7 ? 210 : 40; }, -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (float sigma : {0.5f, 1.0f, 2.0f}) {
            std::vector<uint8_t> got = EdgesOf(w, h, c.f, sigma);
            EXPECT_EQ(got, LineAt(w, h, c.col, c.row)) << "sigma " << sigma << "\n" << PlaneText(got, w);
        }
    }
}

TEST(CannyEdge, UniformAreaHasNoEdge) {
    std::vector<uint8_t> got = EdgesOf(12, 9, [](int, int) { return 93; }, 1.0f);
    EXPECT_EQ(got, std::vector<uint8_t>(12 * 9, 0));
}

TEST(CannyEdge, DiagonalStepIsThinAndFollowsTheDiagonal) {
    const int n = 24;
    std::vector<uint8_t> got = EdgesOf(n, n, [](int x, int y) { return x + y < n ? 30 : 220; }, 1.0f);
    int count = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t v = got[(size_t)y * n + x];
            if (!v) continue;
            ++count;
            EXPECT_EQ(v, 255);
            EXPECT_LE(std::abs(x + y - n), 1) << x << "," << y;
            // One pixel thick: never a 2 x 2 block of edges.
            if (x + 1 < n && y + 1 < n) {
                EXPECT_FALSE(got[(size_t)y * n + x + 1] && got[(size_t)(y + 1) * n + x] &&
                             got[(size_t)(y + 1) * n + x + 1]);
            }
        }
    EXPECT_GE(count, n - 4) << PlaneText(got, n);
}

TEST(CannyEdge, PureRedStepMarksTheRedChannelOnly) {
    const int w = 16, h = 10;
    TestImage img(w, h, 24);
    kvtest::Fill24(img.get(), [](int x, int, int k) { return k == 2 ? (x < 8 ? 0 : 255) : 60; });
    ASSERT_EQ(canny_edge(nullptr, 1.0f, 0.1f, 0.1f, img.get(), img.get()), 0);
    EXPECT_EQ(Plane(img.get(), 2), LineAt(w, h, 8, -1));
    EXPECT_EQ(Plane(img.get(), 1), std::vector<uint8_t>(w * h, 0));
    EXPECT_EQ(Plane(img.get(), 0), std::vector<uint8_t>(w * h, 0));
}

TEST(CannyEdge, TheAreaIsProcessedAsAnImageOfItsOwn) {
    // Bright pixels just outside the area neither show in the result nor
    // change; the area's result is that of the same pixels as a whole image.
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        TestImage img(40, 36, bpp);
        kvtest::FillPhotoLike(img.get(), 7);
        const int l = 5, t = 6, r = 30, b = 27;
        for (int k = 0; k < bpp / 8; ++k) {
            kvtest::SetPx(img.get(), l - 1, 15, k, 255);
            kvtest::SetPx(img.get(), r + 1, 15, k, 255);
            kvtest::SetPx(img.get(), 12, t - 1, k, 255);
            kvtest::SetPx(img.get(), 12, b + 1, k, 0);
        }
        TestImage crop(r - l + 1, b - t + 1, bpp);
        for (int k = 0; k < bpp / 8; ++k)
            for (int y = t; y <= b; ++y)
                for (int x = l; x <= r; ++x)
                    kvtest::SetPx(crop.get(), x - l, y - t, k, kvtest::Px(img.get(), x, y, k));
        ASSERT_EQ(canny_edge(nullptr, 1.5f, 0.2f, 0.3f, crop.get(), crop.get()), 0);

        std::vector<uint8_t> before = AllPixels(img.get());
        ASSERT_EQ(setimagearea(img.get(), l, t, r, b), 0);
        ASSERT_EQ(canny_edge(nullptr, 1.5f, 0.2f, 0.3f, img.get(), img.get()), 0);
        for (int k = 0; k < bpp / 8; ++k) {
            EXPECT_EQ(kvtest::PlaneRect(img.get(), k, l, t, r, b), Plane(crop.get(), k)) << "channel " << k;
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 40; ++x) {
                    if (x >= l && x <= r && y >= t && y <= b) continue;
                    const size_t i = ((size_t)y * 40 + x) * (bpp / 8) + k;
                    ASSERT_EQ(kvtest::Px(img.get(), x, y, k), before[i]) << x << "," << y;
                }
        }
    }
}

TEST(CannyHysteresis, HighThresholdComesFromTheCandidatesHistogram) {
    // Three isolated candidates of magnitude 1, 3 and 10 on 5 x 9 pixels.
    // thigh 0: highthreshold 1, all three are edges. thigh 0.5: highcount 2,
    // the walk stops at 3 and the magnitude-1 candidate is dropped. thigh 1:
    // the walk stops at maximum_mag - 1 = 9, leaving the 10 alone.
    const int rows = 5, cols = 9;
    short mag[rows * cols] = {};
    unsigned char nms[rows * cols] = {};
    const int pos[3] = {1 * cols + 1, 2 * cols + 4, 3 * cols + 7};
    const short m[3] = {1, 3, 10};
    for (int i = 0; i < 3; ++i) {
        mag[pos[i]] = m[i];
        nms[pos[i]] = 128;
    }
    // Candidates on the border are dropped whatever their magnitude.
    mag[4] = 500;
    nms[4] = 128;
    mag[2 * cols + 8] = 500;
    nms[2 * cols + 8] = 128;
    struct Case {
        float thigh;
        bool edge[3];
    } cases[] = {{0.0f, {true, true, true}}, {0.5f, {false, true, true}}, {1.0f, {false, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thigh);
        unsigned char edge[rows * cols];
        std::vector<int> hist(32768), stack(rows * cols);
        apply_hysteresis(mag, nms, rows, cols, 0.5f, c.thigh, edge, hist.data(), stack.data());
        for (int i = 0; i < rows * cols; ++i) {
            int expect = 0;
            for (int k = 0; k < 3; ++k)
                if (i == pos[k] && c.edge[k]) expect = 255;
            EXPECT_EQ(edge[i], expect) << i;
        }
    }
}

TEST(CannyHysteresis, ThresholdsAreFormedInDoubleFromTheFloatFractions) {
    // 0.7f lies just below 0.7: in double 5 * 0.7f + 0.5 = 3.99999994 truncates
    // to 3, where a product rounded to float first (3.5) would give 4.
    // Isolated candidates on row 2 of 5 x 13 pixels, (column, magnitude).
    struct Case {
        const char* name;
        float tlow, thigh;
        std::vector<std::pair<int, short>> cand;
        std::vector<int> edges;  // columns that become edges
    } cases[] = {
        // Five candidates, highcount 3: the walk stops at magnitude 3.
        {"high count", 0.0f, 0.7f, {{1, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 20}}, {5, 7, 9}},
        // Magnitudes 4, 5, 9: highcount 2 puts the high threshold at 5, the
        // low one at 3, so the 4 beside the 5 joins it.
        {"low threshold", 0.7f, 0.5f, {{2, 5}, {3, 4}, {7, 9}}, {2, 3, 7}},
    };
    const int rows = 5, cols = 13;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        short mag[rows * cols] = {};
        unsigned char nms[rows * cols] = {}, edge[rows * cols];
        for (const auto& [col, m] : c.cand) {
            mag[2 * cols + col] = m;
            nms[2 * cols + col] = 128;
        }
        std::vector<int> hist(32768), stack(rows * cols);
        apply_hysteresis(mag, nms, rows, cols, c.tlow, c.thigh, edge, hist.data(), stack.data());
        for (int i = 0; i < rows * cols; ++i) {
            const bool on = i / cols == 2 && std::count(c.edges.begin(), c.edges.end(), i % cols) > 0;
            EXPECT_EQ(edge[i], on ? 255 : 0) << "row " << i / cols << " column " << i % cols;
        }
    }
}

TEST(CannyHysteresis, NoCandidateLeavesAnEmptyMap) {
    short mag[4 * 4];
    unsigned char nms[4 * 4] = {}, edge[4 * 4];
    std::fill(mag, mag + 16, 40);
    std::vector<int> hist(32768), stack(16);
    apply_hysteresis(mag, nms, 4, 4, 0.1f, 0.1f, edge, hist.data(), stack.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(edge[i], 0);
}

TEST(CannyHysteresis, FollowingTakesEightNeighboursStrictlyAboveTheLowValue) {
    // 5 x 7, (row, column): the edge at (2, 1) reaches (2, 2) (6 > 4), then
    // diagonally (1, 3) (5 > 4) and from there (1, 4); (2, 3) equals the low
    // value and stays a candidate; (3, 5) touches none of them.
    const int rows = 5, cols = 7;
    short mag[rows * cols] = {};
    unsigned char edge[rows * cols] = {};
    auto set = [&](int r, int c, short m, unsigned char v) {
        mag[r * cols + c] = m;
        edge[r * cols + c] = v;
    };
    set(2, 1, 50, 255);
    set(2, 2, 6, 128);
    set(2, 3, 4, 128);
    set(1, 3, 5, 128);
    set(1, 4, 9, 128);
    set(3, 5, 9, 128);
    std::vector<int> stack(rows * cols);
    follow_edges(edge, mag, cols, 2 * cols + 1, 4, stack.data());
    EXPECT_EQ(edge[2 * cols + 2], 255);
    EXPECT_EQ(edge[1 * cols + 3], 255);
    EXPECT_EQ(edge[1 * cols + 4], 255);
    EXPECT_EQ(edge[2 * cols + 3], 128);
    EXPECT_EQ(edge[3 * cols + 5], 128);
}

TEST(CannyHysteresis, ChainAsLargeAsTheAreaIsFollowedWithoutRecursion) {
    // A serpentine chain through every other row of 1024 x 1024 pixels, more
    // than half a million candidates long, grown from one strong end.
    const int n = 1024;
    std::vector<short> mag((size_t)n * n, 0);
    std::vector<unsigned char> nms((size_t)n * n, 0), edge((size_t)n * n);
    int chain = 0;
    for (int r = 1; r < n - 1; ++r) {
        for (int c = 1; c < n - 1; ++c) {
            bool on = (r % 2 == 1) || (r % 4 == 2 ? c == n - 2 : c == 1);
            if (!on) continue;
            nms[(size_t)r * n + c] = 128;
            mag[(size_t)r * n + c] = 10;
            ++chain;
        }
    }
    mag[(size_t)1 * n + 1] = 100;
    std::vector<int> hist(32768), stack((size_t)n * n);
    apply_hysteresis(mag.data(), nms.data(), n, n, 0.05f, 1.0f, edge.data(), hist.data(), stack.data());
    int edges = 0;
    for (size_t i = 0; i < edge.size(); ++i) {
        ASSERT_EQ(edge[i], nms[i] ? 255 : 0) << i;
        edges += edge[i] == 255;
    }
    EXPECT_EQ(edges, chain);
}

TEST(CannyRefusals, BadSizesSigmasAndDepthsLeaveTheImage) {
    struct Case {
        const char* name;
        int w, h, bpp;
        float sigma;
        int rc;
    } cases[] = {
        {"5 wide, sigma 2", 5, 20, 8, 2.0f, BAD_DATA},
        {"6 wide, sigma 2", 6, 20, 8, 2.0f, NO_ERROR_CODE},
        {"5 high, sigma 2", 20, 5, 24, 2.0f, BAD_DATA},
        {"sigma 0", 20, 20, 8, 0.0f, BAD_DATA},
        {"sigma 1e-6", 20, 20, 8, 1e-6f, BAD_DATA},
        {"negative sigma", 20, 20, 8, -1.0f, BAD_DATA},
        {"sigma not a number", 20, 20, 8, NAN, BAD_DATA},
        {"infinite sigma", 20, 20, 8, INFINITY, BAD_DATA},
        {"one row", 20, 1, 8, 0.3f, BAD_DATA},
        {"one column", 1, 20, 24, 0.3f, BAD_DATA},
        {"one pixel", 1, 1, 8, 0.2f, BAD_DATA},
        {"two by two", 2, 2, 8, 0.5f, NO_ERROR_CODE},
        {"1-bit", 20, 20, 1, 1.0f, BAD_BPP},
        {"4-bit", 20, 20, 4, 1.0f, BAD_BPP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage img(c.w, c.h, c.bpp);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < (c.bpp == 24 ? 3 : 1); ++k)
                    if (c.bpp >= 8) kvtest::SetPx(img.get(), x, y, k, (x * 37 + y * 11 + k * 5) % 256);
        std::vector<uint8_t> before = AllPixels(img.get());
        EXPECT_EQ(canny_edge(nullptr, c.sigma, 0.1f, 0.1f, img.get(), img.get()), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(AllPixels(img.get()), before);
        }
    }
    // An 8-bit image with a colour palette.
    TestImage pal(20, 20, 8);
    pal.d.imgtype = 0;
    EXPECT_EQ(canny_edge(nullptr, 1.0f, 0.1f, 0.1f, pal.get(), pal.get()), BAD_BPP);
    // Thresholds that are not numbers.
    TestImage img(20, 20, 8);
    EXPECT_EQ(canny_edge(nullptr, 1.0f, NAN, 0.1f, img.get(), img.get()), BAD_DATA);
    EXPECT_EQ(canny_edge(nullptr, 1.0f, 0.1f, INFINITY, img.get(), img.get()), BAD_DATA);
}

TEST(CannyRefusals, FailedAllocationReturnsInsufficientMemoryAndChangesNothing) {
    // Each of the detector's blocks in turn is refused; the leak checker of
    // the test build sees that the ones taken before it were freed.
    TestImage img(30, 24, 24);
    kvtest::FillPhotoLike(img.get(), 3);
    const std::vector<uint8_t> before = AllPixels(img.get());
    int rc = BAD_MEM;
    long n = 0;
    for (; n < 40 && rc == BAD_MEM; ++n) {
        kv_fail_allocations_after(n);
        rc = canny_edge(nullptr, 1.0f, 0.1f, 0.1f, img.get(), img.get());
        kv_fail_allocations_after(-1);
        if (rc == BAD_MEM) {
            ASSERT_EQ(AllPixels(img.get()), before) << "failure at allocation " << n;
        }
    }
    EXPECT_EQ(rc, 0);
    EXPECT_GE(n, 2);  // the work block was refused once before the run went through
    EXPECT_NE(AllPixels(img.get()), before);
}

namespace {

// Vector widths the processor has, and the thread counts to compare.
std::vector<int> SimdLevels() {
    std::vector<int> levels;
    for (int l = simd::SIMD_SCALAR; l <= simd::max_level(); ++l) levels.push_back(l);
    return levels;
}

// A line that runs down column 5, across, up column 13, across, down 21 ...,
// brighter the further along it: pixel (x, y) of a w x h image.
int Serpentine(int w, int h, int x, int y) {
    const int top = 4, bottom = h - 5, step = 8, legs = (w - 10) / step;
    if (x < 5 || y < top || y > bottom) return 0;
    const int leg = (x - 5) / step, o = (x - 5) % step, len = bottom - top + step;
    if (leg > legs || (leg == legs && o > 0)) return 0;
    int along;
    if (o == 0) along = leg % 2 == 0 ? y - top : bottom - y;
    else if (y == (leg % 2 == 0 ? bottom : top)) along = bottom - top + o;
    else return 0;
    return 40 + 200 * (leg * len + along) / ((legs + 1) * len);
}

struct SimdGuard {
    int saved = simd::level();
    ~SimdGuard() {
        simd::set_level(saved);
        par::set_threads(0);
    }
};

}  // namespace

TEST(CannyBands, EveryWidthAndThreadCountGivesTheStepByStepMap) {
    // Photo-like and random images, levels of full range and of a few values
    // (ties, zero magnitudes), a sigma below the fused taps' limit, a low
    // threshold above the high one and areas inside larger images; the
    // reference is canny() step by step.
    SimdGuard guard;
    struct Case {
        int w, h, bpp;
        float sigma, tlow, thigh;
        int kind;  // 0 photo-like, 1 random 0..255, 2 random 0..3, 3 serpentine
        int l, t, r, b;
    } cases[] = {
        {173, 91, 8, 1.0f, 0.5f, 0.8f, 0, 0, 0, 172, 90},
        {150, 120, 24, 2.0f, 0.3f, 0.7f, 0, 7, 5, 140, 118},
        {200, 64, 8, 5.0f, 0.4f, 0.9f, 0, 0, 0, 199, 63},
        // Bands are at least three windows high: a wide window over several.
        {90, 260, 24, 5.0f, 0.3f, 0.8f, 0, 2, 3, 87, 257},
        {97, 83, 8, 0.15f, 0.2f, 0.5f, 1, 3, 2, 90, 80},
        {120, 77, 24, 0.6f, 0.5f, 0.6f, 1, 0, 0, 119, 76},
        {131, 70, 8, 1.0f, 0.1f, 0.3f, 2, 1, 1, 129, 68},
        {64, 40, 8, 0.3f, 0.5f, 0.8f, 2, 0, 0, 63, 39},
        // A low threshold above the high one: starts that following never joins.
        {90, 66, 8, 1.0f, 1.5f, 0.6f, 0, 0, 0, 89, 65},
        // One chain up and down through every band, strong at one end only.
        {121, 150, 8, 0.5f, 0.05f, 0.98f, 3, 0, 0, 120, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "/" << c.bpp << " sigma " << c.sigma);
        TestImage src(c.w, c.h, c.bpp);
        std::mt19937 rng(c.kind * 7 + c.w);
        if (c.kind == 0) kvtest::FillPhotoLike(src.get(), (uint32_t)c.h);
        else if (c.kind == 3) kvtest::FillGray(src.get(), [&](int x, int y) { return Serpentine(c.w, c.h, x, y); });
        else
            for (int k = 0; k < c.bpp / 8; ++k)
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        kvtest::SetPx(src.get(), x, y, k, (int)(rng() % (c.kind == 1 ? 256 : 4)));
        ASSERT_EQ(setimagearea(src.get(), c.l, c.t, c.r, c.b), 0);
        const int cols = c.r - c.l + 1, rows = c.b - c.t + 1;
        std::vector<std::vector<unsigned char>> expect;
        CannyWork w;
        ASSERT_EQ(canny_work_alloc(&w, rows, cols, c.sigma), 0);
        for (int k = 0; k < c.bpp / 8; ++k) {
            std::vector<unsigned char> plane = kvtest::PlaneRect(src.get(), k, c.l, c.t, c.r, c.b);
            std::vector<unsigned char> edge(plane.size());
            canny(plane.data(), rows, cols, c.sigma, c.tlow, c.thigh, edge.data(), &w);
            expect.push_back(edge);
        }
        for (int level : SimdLevels())
            for (int threads : {1, 0}) {
                SCOPED_TRACE(::testing::Message() << "level " << level << " threads " << threads);
                simd::set_level(level);
                par::set_threads(threads);
                TestImage des(c.w, c.h, c.bpp);
                ASSERT_EQ(setimagearea(des.get(), c.l, c.t, c.r, c.b), 0);
                ASSERT_EQ(canny_edge(nullptr, c.sigma, c.tlow, c.thigh, src.get(), des.get()), 0);
                for (int k = 0; k < c.bpp / 8; ++k)
                    EXPECT_EQ(kvtest::PlaneRect(des.get(), k, c.l, c.t, c.r, c.b), expect[(size_t)k]) << "channel " << k;
            }
    }
}

TEST(CannyBands, FollowingPastItsRoomGivesTheSameMap) {
    // The edges waiting to be followed are limited to a few, or none: the
    // rows are gone over again until nothing is left, in every band, seam
    // and across the whole area. A chain through every band, a photograph
    // with many short ones and random levels with large blobs.
    SimdGuard guard;
    struct Case {
        int w, h;
        float sigma, tlow, thigh;
        int kind;  // 0 photo-like, 1 random 0..3, 3 serpentine
    } cases[] = {
        {121, 150, 0.5f, 0.05f, 0.98f, 3},
        {160, 130, 1.0f, 0.3f, 0.6f, 0},
        {140, 120, 0.3f, 0.2f, 0.4f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " kind " << c.kind);
        TestImage src(c.w, c.h, 8);
        std::mt19937 rng(c.w);
        if (c.kind == 0) kvtest::FillPhotoLike(src.get(), (uint32_t)c.h);
        else if (c.kind == 3) kvtest::FillGray(src.get(), [&](int x, int y) { return Serpentine(c.w, c.h, x, y); });
        else kvtest::FillGray(src.get(), [&](int, int) { return (int)(rng() % 4); });
        CannyWork w;
        ASSERT_EQ(canny_work_alloc(&w, c.h, c.w, c.sigma), 0);
        std::vector<unsigned char> plane = kvtest::PlaneRect(src.get(), 0, 0, 0, c.w - 1, c.h - 1);
        std::vector<unsigned char> expect(plane.size());
        canny(plane.data(), c.h, c.w, c.sigma, c.tlow, c.thigh, expect.data(), &w);
        for (size_t limit : {(size_t)0, (size_t)1, (size_t)3, (size_t)50})
            for (int threads : {1, 0}) {
                SCOPED_TRACE(::testing::Message() << "limit " << limit << " threads " << threads);
                par::set_threads(threads);
                canny_limit_following(limit);
                TestImage des(c.w, c.h, 8);
                const int rc = canny_edge(nullptr, c.sigma, c.tlow, c.thigh, src.get(), des.get());
                canny_limit_following(SIZE_MAX);
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(kvtest::PlaneRect(des.get(), 0, 0, 0, c.w - 1, c.h - 1), expect);
            }
    }
}

TEST(CannyBands, VectorMagnitudesRoundAsTheDoubleRoot) {
    // Sums of squares dx^2 + dy^2 (differences within the smoothed range
    // 0 .. 22950) on both sides of the points where the rounded root steps,
    // m^2 - m and m^2 - m + 1, m^2 + m and m^2 + m + 1, and a sweep of dx.
    SimdGuard guard;
    std::vector<std::pair<int, int>> pairs;
    for (int dx = 0; dx <= 22950; dx += 3) pairs.push_back({dx, (dx * 7919) % 22951});
    for (int m = 1; m <= 32456; m += m < 200 ? 1 : 97) {
        const long long m2 = (long long)m * m;
        for (long long v : {m2 - m, m2 - m + 1, m2 + m, m2 + m + 1}) {
            for (int dx = (int)std::sqrt((double)v / 2); dx <= 22950 && (long long)dx * dx <= v; ++dx) {
                const int dy = (int)std::llround(std::sqrt((double)(v - (long long)dx * dx)));
                if ((long long)dx * dx + (long long)dy * dy == v && dy <= 22950) {
                    pairs.push_back({dx, dy});
                    break;
                }
            }
        }
    }
    // Row layout: row[4j + 1] = 0 and row[4j + 3] = dx_j give the differences
    // dx_j at 4j + 2 and -dx_j at 4j + 4; the row below holds dy_j there.
    const int cols = 4 * (int)pairs.size() + 2;
    std::vector<short> row((size_t)cols, 0), up((size_t)cols, 0), down((size_t)cols, 0);
    for (size_t j = 0; j < pairs.size(); ++j) {
        row[4 * j + 3] = (short)pairs[j].first;
        down[4 * j + 2] = down[4 * j + 4] = (short)pairs[j].second;
    }
    std::vector<short> expect((size_t)cols);
    simd::set_level(simd::SIMD_SCALAR);
    canny_magnitude_row(up.data(), row.data(), down.data(), cols, expect.data());
    for (size_t j = 0; j < pairs.size(); ++j) {
        const double v = (double)pairs[j].first * pairs[j].first + (double)pairs[j].second * pairs[j].second;
        ASSERT_EQ(expect[4 * j + 2], (short)(0.5 + std::sqrt(v))) << pairs[j].first << "," << pairs[j].second;
    }
    for (int level : SimdLevels()) {
        simd::set_level(level);
        std::vector<short> got((size_t)cols);
        canny_magnitude_row(up.data(), row.data(), down.data(), cols, got.data());
        EXPECT_EQ(got, expect) << "level " << level;
    }
}

TEST(CannyBands, ColumnSumsRoundTwiceAsInDouble) {
    // Sums a + v * k whose double lies exactly on a midpoint between two
    // floats while the exact sum does not: the double rounding and a single
    // fused rounding give neighbouring floats. Each such pair sits in several
    // columns (vector lanes, groups and the last columns) among ordinary
    // ones; the first tap (1.0) puts a in place. Taps below 2^-10 keep the
    // whole row in double.
    SimdGuard guard;
    struct Case {
        float k, v, a;
    } cases[] = {
        {0x1.101cbep-4f, 0x1.b864c2p+4f, 0x1.2c0002p+7f}, {0x1.4a8af6p-4f, 0x1.eba366p+4f, 0x1.2c0002p+7f},
        {0x1.11bd2ap-4f, 0x1.940686p+4f, 0x1.2cp+7f},     {0x1.8e42bap-4f, 0x1.138a16p+4f, 0x1.2c0002p+7f},
        {0x1.b801dap-4f, 0x1.2cb9cap+4f, 0x1.2c0002p+7f}, {0x1.12dd36p-4f, 0x1.038f26p+4f, 0x1.2c0002p+7f},
    };
    const int cols = 77;
    const int at[] = {0, 9, 31, 40, 47, 70, 76};
    for (float first : {1.0f, 0x1p-12f})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "k " << c.k << " first tap " << first);
            std::mt19937 rng((uint32_t)(c.v * 1000));
            std::vector<float> r0((size_t)cols), r1((size_t)cols), r2((size_t)cols);
            for (int x = 0; x < cols; ++x) {
                r0[(size_t)x] = (float)(rng() % 25500) / 97.0f;
                r1[(size_t)x] = (float)(rng() % 25500) / 101.0f;
                r2[(size_t)x] = (float)(rng() % 25500) / 89.0f;
            }
            for (int x : at) {
                r0[(size_t)x] = c.a / first;
                r1[(size_t)x] = c.v;
            }
            const float* in[3] = {r0.data(), r1.data(), r2.data()};
            const float k[3] = {first, c.k, 0.125f};
            // The fixture shows the fault: one rounding per tap differs.
            const float a = (float)((double)c.a / first * (double)first);
            ASSERT_EQ(a, c.a);
            ASSERT_NE(std::fma(c.v, c.k, a), (float)((double)a + (double)c.v * (double)c.k));
            for (int level : SimdLevels())
                for (int n : {2, 3}) {
                    simd::set_level(level);
                    std::vector<float> got((size_t)cols);
                    canny_column_sums(in, k, n, cols, got.data());
                    std::vector<float> want((size_t)cols);
                    for (int x = 0; x < cols; ++x) {
                        float s = 0.0f;
                        for (int t = 0; t < n; ++t) s = (float)((double)s + (double)in[t][x] * (double)k[t]);
                        want[(size_t)x] = s;
                    }
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * (size_t)cols), 0)
                        << "level " << level << " taps " << n;
                }
        }
}

TEST(CannyBands, ScalingTruncatesAsTheDoubleQuotient) {
    // line * 90 / sum exactly half way between whole numbers (sum 45 m /
    // 2^p, line (2n - 1) m / 2^(p + 2): the quotient is n - 1/2 and + 0.5
    // lands on n), the floats next to those, and ordinary sums, in every lane
    // position. A row's sums stay within 255 times the sum of its taps.
    SimdGuard guard;
    struct Case {
        int m, p;  // m = 0: an ordinary sum, 1 / p
    } cases[] = {{1, 6}, {3, 8}, {5, 8}, {7, 9}, {11, 9}, {13, 10}, {0, 1}};
    for (const Case& k : cases) {
        const double sum = k.m ? 45.0 * k.m / std::ldexp(1.0, k.p) : 1.0 / k.p;
        SCOPED_TRACE(sum);
        std::vector<float> line;
        std::mt19937 rng((uint32_t)(k.m * 31 + k.p));
        for (int n = 1; line.size() < 3000; n += 1 + (int)(rng() % 23)) {
            const float tie = (float)std::ldexp((double)(2 * n - 1) * (k.m ? k.m : 1), -(k.p + 2));
            if (tie >= 255.0 * sum) break;
            line.push_back(tie);
            line.push_back(std::nextafter(tie, 0.0f));
            line.push_back(std::nextafter(tie, 512.0f));
            line.push_back((float)((double)(rng() % 25500) / 100.0 * sum));
        }
        const int cols = (int)line.size() - 3;  // not a whole number of vectors
        std::vector<short> want((size_t)cols);
        for (int c = 0; c < cols; ++c) want[(size_t)c] = (short)((double)line[(size_t)c] * 90.0 / sum + 0.5);
        for (int level : SimdLevels()) {
            simd::set_level(level);
            std::vector<short> got((size_t)cols);
            canny_scale_row(line.data(), cols, sum, got.data());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(short) * (size_t)cols), 0) << "level " << level;
        }
    }
}
