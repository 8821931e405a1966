// The median and centred weighted median filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "algorithms/filters/median.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

using kvtest::Plane;
using kvtest::TestImage;

namespace {

// Runs the filter on a whole 8-bit image made of `plane` and returns the plane.
std::vector<uint8_t> Median(const std::vector<uint8_t>& plane, int x, int y, int w, int h, int weight) {
    TestImage img(x, y, 8);
    kvtest::FillGray(img.get(), [&](int c, int r) { return plane[(size_t)r * x + c]; });
    EXPECT_EQ(median(w, h, weight, img.get(), img.get()), 0);
    return Plane(img.get());
}

}  // namespace

// The tracked selection, the column histograms of tall windows and the
// sorting network of 3 x 3 windows (every extra count from 0 to past the
// window) give the bytes of the histogram walk.
TEST(Median, FastPathsMatchTheHistogramWalk) {
    struct Case {
        int w, h, weight, x, y;
    } cases[] = {{3, 3, 0, 3, 3},   {3, 3, 0, 17, 11}, {5, 3, 0, 9, 20},  {3, 7, 0, 20, 7},   {7, 7, 3, 30, 25},
                 {3, 3, 3, 12, 12}, {9, 5, 101, 16, 9}, {31, 31, 0, 40, 35}, {5, 5, 2, 5, 5},  {3, 5, 1, 6, 7},
                 {3, 3, 2, 7, 9},   {3, 3, 4, 10, 5},  {3, 3, 5, 3, 8},   {3, 3, 6, 9, 3},    {3, 3, 101, 20, 20},
                 {3, 3, 1, 64, 4},  {3, 3, 2, 40, 9},  {3, 3, 4, 33, 5},  {3, 3, 5, 50, 6},   {3, 3, 0, 100, 8},
                 {3, 9, 3, 12, 30}, {11, 13, 101, 25, 20}, {9, 9, 0, 9, 9}, {5, 21, 2, 60, 22}, {101, 101, 7, 103, 101}};
    for (const Case& c : cases) {
        TestImage img(c.x, c.y, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)(c.w + 7 * c.x));
        std::vector<uint8_t> want = Plane(img.get());
        int cwm = c.weight ? c.weight - 1 : 0;
        oracle::median(c.w, c.h, cwm, want, c.x, c.y);
        ASSERT_EQ(median(c.w, c.h, c.weight, img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), want) << c.w << "x" << c.h << " weight " << c.weight << " on " << c.x << "x" << c.y;
    }
}

namespace {

// A 3 x 3 image: the output of its centre pixel, whose window is the image.
int CentreOf(std::vector<uint8_t> v, int weight) {
    return Median(v, 3, 3, 3, 3, weight)[4];
}

}  // namespace

TEST(Median, RankValuesOfTheWindow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> window;  // row by row, centre at index 4
        int weight, want;
    } cases[] = {
        {"single bright pixel", {0, 0, 0, 0, 255, 0, 0, 0, 0}, 0, 0},
        // Weight 3 gives 2 extra counts: rank (9 + 4 + 1) / 2 = 7 of six
        // counts at 0 and five at 100.
        {"weighted, centre 0, five neighbours at 100", {0, 100, 0, 100, 0, 100, 0, 100, 100}, 3, 100},
        {"plain, centre 0, five neighbours at 100", {0, 100, 0, 100, 0, 100, 0, 100, 100}, 0, 100},
        {"weighted, centre 0, four neighbours at 100", {0, 100, 0, 100, 0, 100, 0, 100, 0}, 3, 0},
        {"weight 1 is the plain median", {9, 1, 8, 2, 7, 3, 6, 4, 5}, 1, 5},
        {"weighted, centre 200 pulls upward", {1, 2, 3, 4, 200, 5, 6, 7, 8}, 3, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(CentreOf(c.window, c.weight), c.want) << c.what;
}

TEST(Median, ClippedCornerWindowAndUniformArea) {
    // 3 x 3 median at the top-left corner: the 2 x 2 window 10, 20 / 30, 40,
    // rank (4 + 1) / 2 = 2.
    const std::vector<uint8_t> corner = {10, 20, 0, 0, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Median(corner, 4, 4, 3, 3, 0)[0], 20);
    const std::vector<uint8_t> uniform(12 * 9, 77);
    EXPECT_EQ(Median(uniform, 12, 9, 5, 7, 0), uniform);
    EXPECT_EQ(Median(uniform, 12, 9, 3, 3, 5), uniform);
}

TEST(Median, EvenSidesAreUsedAsTheOddSidesBelow) {
    TestImage a(20, 16, 24), b(20, 16, 24);
    kvtest::FillPhotoLike(a.get(), 15);
    kvtest::FillPhotoLike(b.get(), 15);
    ASSERT_EQ(median(4, 6, 0, a.get(), a.get()), 0);
    ASSERT_EQ(median(3, 5, 0, b.get(), b.get()), 0);
    EXPECT_EQ(kvtest::AllPixels(a.get()), kvtest::AllPixels(b.get()));
}

TEST(Median, NegativeWeightIsInvalidData) {
    for (int weight : {-2, INT_MIN}) {
        TestImage img(8, 8, 8);
        kvtest::FillPhotoLike(img.get(), 16);
        const auto before = kvtest::AllPixels(img.get());
        EXPECT_EQ(median(3, 3, weight, img.get(), img.get()), BAD_DATA);
        EXPECT_EQ(kvtest::AllPixels(img.get()), before);
    }
}

// Once the centre's extra counts reach the window's size the result is the
// centre or the median, whichever is higher, however large the weight.
TEST(Median, HugeWeightActsAsAWeightPastTheWindow) {
    for (auto [w, h] : {std::pair{3, 3}, std::pair{3, 9}, std::pair{5, 5}}) {
        TestImage a(30, 20, 8), b(30, 20, 8);
        kvtest::FillPhotoLike(a.get(), 18);
        kvtest::FillPhotoLike(b.get(), 18);
        ASSERT_EQ(median(w, h, INT_MAX, a.get(), a.get()), 0);
        ASSERT_EQ(median(w, h, 101, b.get(), b.get()), 0);
        EXPECT_EQ(Plane(a.get()), Plane(b.get())) << w << "x" << h;
    }
}

// The definition itself: every clipped window sorted, the centre counted
// weight - 1 extra times, the (N + 2 cwm + 1) / 2-th value taken.
TEST(Median, EqualsTheRankOfEverySortedClippedWindow) {
    struct Case {
        int w, h, weight, x, y;
    } cases[] = {{3, 3, 0, 9, 7}, {5, 3, 3, 11, 6}, {3, 7, 2, 8, 9}, {7, 5, 9, 7, 7}};
    for (const Case& c : cases) {
        TestImage img(c.x, c.y, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)(c.x * c.y + c.weight));
        const std::vector<uint8_t> in = Plane(img.get());
        const int cwm = c.weight ? c.weight - 1 : 0, hh = c.w / 2, vv = c.h / 2;
        std::vector<uint8_t> want(in.size());
        for (int i = 0; i < c.y; ++i)
            for (int j = 0; j < c.x; ++j) {
                std::vector<uint8_t> win;
                for (int r = std::max(0, i - vv); r <= std::min(c.y - 1, i + vv); ++r)
                    for (int q = std::max(0, j - hh); q <= std::min(c.x - 1, j + hh); ++q) win.push_back(in[(size_t)r * c.x + q]);
                const int N = (int)win.size();
                win.insert(win.end(), (size_t)cwm, in[(size_t)i * c.x + j]);
                std::sort(win.begin(), win.end());
                want[(size_t)i * c.x + j] = win[(size_t)(N + 2 * cwm + 1) / 2 - 1];
            }
        ASSERT_EQ(median(c.w, c.h, c.weight, img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), want) << c.w << "x" << c.h << " weight " << c.weight;
    }
}

// Areas cut into several tiles and bands: every window kind, with one thread
// and with all cores, inside a larger image, against the histogram walk; and
// a window of more than 65535 pixels, whose counts do not fit the column
// histograms' 16 bits.
TEST(Median, TilesAndThreadsGiveTheHistogramWalk) {
    struct Case {
        int w, h, weight, x, y, kind;  // kind: 0 photo-like, 1 random, 2 random in 100 .. 103
    } cases[] = {{3, 3, 0, 530, 300, 0}, {3, 3, 3, 530, 300, 1}, {5, 5, 0, 290, 270, 1}, {7, 5, 2, 300, 140, 0},
                 {9, 9, 0, 530, 300, 0}, {31, 31, 4, 530, 290, 1}, {257, 257, 0, 262, 259, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " weight " << c.weight << " on " << c.x << "x" << c.y);
        const int X = c.x + 5, Y = c.y + 4, l = 3, t = 2;
        TestImage src(X, Y, 8);
        if (c.kind == 0) {
            kvtest::FillPhotoLike(src.get(), (uint32_t)c.w);
        } else {
            std::mt19937 g((uint32_t)c.x);
            kvtest::FillGray(src.get(), [&](int, int) { return c.kind == 1 ? (int)(g() % 256) : 100 + (int)(g() % 4); });
        }
        std::vector<uint8_t> want = kvtest::PlaneRect(src.get(), 0, l, t, l + c.x - 1, t + c.y - 1);
        oracle::median(c.w, c.h, c.weight ? c.weight - 1 : 0, want, c.x, c.y);
        ASSERT_EQ(setimagearea(src.get(), l, t, l + c.x - 1, t + c.y - 1), 0);
        for (int threads : {1, 0}) {
            par::set_threads(threads);
            TestImage des(X, Y, 8);
            ASSERT_EQ(setimagearea(des.get(), l, t, l + c.x - 1, t + c.y - 1), 0);
            ASSERT_EQ(median(c.w, c.h, c.weight, src.get(), des.get()), 0);
            EXPECT_EQ(kvtest::PlaneRect(des.get(), 0, l, t, l + c.x - 1, t + c.y - 1), want) << "threads " << threads;
        }
        par::set_threads(0);
    }
}

namespace {

// Channel k of the area l, t .. l + x - 1, t + y - 1 after the histogram walk.
std::vector<uint8_t> WalkOf(imgdes* img, int k, int l, int t, int x, int y, int w, int hh, int weight) {
    std::vector<uint8_t> want = kvtest::PlaneRect(img, k, l, t, l + x - 1, t + y - 1);
    oracle::median(w, hh, weight ? weight - 1 : 0, want, x, y);
    return want;
}

}  // namespace

// The sorting networks (3 x 3 and 5 x 5, every weight up to one past the
// window) and the column histograms (other windows, up to the largest they
// take, with a weight past any window), gray and 24-bit, at every vector
// width, on one thread and on all cores, in place and into another image:
// areas narrower than a vector, with a tail, just wide enough for the 3 x 3
// rows read in place (two vectors and a pixel each side), in several bands
// and tiles, inside a larger image.
TEST(Median, VectorPathsGiveTheHistogramWalk) {
    struct Case {
        int w, hh, weight, x, y, bpp, kind;  // kind: 0 photo-like, 1 random, 2 random in 100 .. 103
    } cases[] = {{3, 3, 0, 3, 3, 8, 1},       {3, 3, 0, 45, 150, 24, 0},   {3, 3, 0, 133, 70, 8, 1},
                 {3, 3, 2, 70, 131, 24, 1},   {3, 3, 3, 33, 5, 8, 0},      {3, 3, 4, 40, 66, 8, 2},
                 {3, 3, 5, 17, 40, 24, 1},    {3, 3, 6, 100, 9, 8, 1},     {3, 3, 7, 37, 20, 8, 0},
                 {3, 3, 2, 66, 7, 8, 1},      {3, 3, 0, 24, 67, 24, 1},
                 {5, 5, 0, 5, 5, 8, 1},       {5, 5, 0, 140, 150, 24, 0},  {5, 5, 0, 71, 67, 8, 2},
                 {5, 5, 2, 6, 70, 24, 1},     {5, 5, 3, 99, 30, 8, 1},     {5, 5, 9, 38, 19, 24, 2},
                 {5, 5, 13, 44, 12, 8, 1},    {5, 5, 14, 65, 65, 8, 0},    {7, 7, 0, 7, 9, 8, 1},
                 {3, 5, 2, 40, 20, 24, 0},    {9, 3, 0, 30, 12, 8, 2},     {15, 11, 3, 530, 300, 24, 0},
                 {31, 31, 0, 560, 280, 8, 1}, {101, 101, 5, 103, 105, 8, 0}, {127, 129, 20000, 131, 130, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.hh << " weight " << c.weight << " on " << c.x << "x"
                                          << c.y << " bpp " << c.bpp);
        const int X = c.x + 4, Y = c.y + 3, l = 3, t = 1, nk = c.bpp / 8;
        TestImage src(X, Y, c.bpp);
        std::mt19937 g((uint32_t)(c.x * 31 + c.y));
        auto value = [&] { return c.kind == 1 ? (int)(g() % 256) : 100 + (int)(g() % 4); };
        if (c.kind == 0) {
            kvtest::FillPhotoLike(src.get(), (uint32_t)c.x);
        } else if (c.bpp == 8) {
            kvtest::FillGray(src.get(), [&](int, int) { return value(); });
        } else {
            kvtest::Fill24(src.get(), [&](int, int, int) { return value(); });
        }
        std::vector<std::vector<uint8_t>> want;
        for (int k = 0; k < nk; ++k) want.push_back(WalkOf(src.get(), k, l, t, c.x, c.y, c.w, c.hh, c.weight));
        const std::vector<uint8_t> outside = kvtest::AllPixels(src.get());
        for (int level = 0; level <= simd::max_level(); ++level) {
            simd::set_level(level);
            for (int threads : {1, 0}) {
                par::set_threads(threads);
                for (bool in_place : {false, true}) {
                    TestImage des(X, Y, c.bpp);
                    kvtest::FillPhotoLike(des.get(), 3);
                    imgdes* s = in_place ? des.get() : src.get();
                    if (in_place) {
                        for (int y = 0; y < Y; ++y)
                            for (int x = 0; x < X; ++x)
                                for (int k = 0; k < nk; ++k) kvtest::SetPx(des.get(), x, y, k, kvtest::Px(src.get(), x, y, k));
                    }
                    ASSERT_EQ(setimagearea(s, l, t, l + c.x - 1, t + c.y - 1), 0);
                    ASSERT_EQ(setimagearea(des.get(), l, t, l + c.x - 1, t + c.y - 1), 0);
                    ASSERT_EQ(median(c.w, c.hh, c.weight, s, des.get()), 0);
                    for (int k = 0; k < nk; ++k)
                        EXPECT_EQ(kvtest::PlaneRect(des.get(), k, l, t, l + c.x - 1, t + c.y - 1), want[k])
                            << "level " << level << " threads " << threads << " in place " << in_place << " channel " << k;
                    if (in_place) {
                        // Nothing outside the area moves.
                        for (int k = 0; k < nk; ++k) {
                            std::vector<uint8_t> got = kvtest::Plane(des.get(), k), was = kvtest::Plane(src.get(), k);
                            for (int y = t; y < t + c.y; ++y)
                                for (int x = l; x < l + c.x; ++x) got[(size_t)y * X + x] = was[(size_t)y * X + x];
                            EXPECT_EQ(got, was) << "channel " << k;
                        }
                    }
                }
            }
        }
        simd::set_level(simd::max_level());
        par::set_threads(0);
        EXPECT_EQ(kvtest::AllPixels(src.get()), outside);
    }
}

// A destination area in the same image as the source but shifted: the
// results are those of the source area's input, whatever it overwrites.
TEST(Median, ShiftedAreaOfTheSameImageReadsTheInput) {
    for (int w : {3, 5, 7}) {
        SCOPED_TRACE(w);
        const int X = 60, Y = 50, x = 40, y = 30;
        TestImage img(X, Y, 24);
        kvtest::FillPhotoLike(img.get(), (uint32_t)w);
        std::vector<std::vector<uint8_t>> want;
        for (int k = 0; k < 3; ++k) want.push_back(WalkOf(img.get(), k, 5, 4, x, y, w, w, 0));
        ASSERT_EQ(setimagearea(img.get(), 5, 4, 5 + x - 1, 4 + y - 1), 0);
        imgdes shifted = *img.get();
        ASSERT_EQ(setimagearea(&shifted, 7, 6, 7 + x - 1, 6 + y - 1), 0);
        ASSERT_EQ(median(w, w, 0, img.get(), &shifted), 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(kvtest::PlaneRect(img.get(), k, 7, 6, 7 + x - 1, 6 + y - 1), want[k]);
    }
}
