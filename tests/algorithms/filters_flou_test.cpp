// The local mean and the averaging filter.
#include <gtest/gtest.h>

#include <random>

#include "algorithms/filters/flou.h"
#include "platform/par/par.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

namespace {

std::vector<uint8_t> RandomPlane(int x, int y, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v((size_t)x * y);
    for (auto& b : v) b = (uint8_t)d(g);
    return v;
}

}  // namespace

TEST(Flou, RunningSumsMatchTheLineByLineMean) {
    struct Case {
        int w, x, y;
    } cases[] = {{1, 5, 4}, {3, 3, 3}, {3, 17, 9}, {5, 5, 12}, {7, 31, 7}, {4, 9, 8},
                 {6, 6, 6}, {31, 40, 33}, {45, 50, 45}, {101, 101, 120}, {2, 7, 3}};
    for (const Case& c : cases) {
        auto want = RandomPlane(c.x, c.y, (uint32_t)(c.w * 1000 + c.x));
        auto got = want;
        oracle::flou(c.w, want, c.x, c.y);
        ASSERT_EQ(flou(c.w, got.data(), c.x, c.y), got.data());
        EXPECT_EQ(got, want) << "width " << c.w << " on " << c.x << "x" << c.y;
    }
}

// Planes of several column strips and row bands, photo-like and random,
// with one thread and with all cores.
TEST(Flou, StripsAndThreadsGiveTheLineByLineMean) {
    struct Case {
        int w, x, y;
        bool photo;
    } cases[] = {{3, 300, 140, true}, {7, 290, 130, false}, {31, 257, 120, true}, {101, 300, 110, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> plane = RandomPlane(c.x, c.y, (uint32_t)c.w);
        if (c.photo) {
            kvtest::TestImage img(c.x, c.y, 8);
            kvtest::FillPhotoLike(img.get(), (uint32_t)c.w);
            plane = kvtest::Plane(img.get());
        }
        auto want = plane;
        oracle::flou(c.w, want, c.x, c.y);
        for (int threads : {1, 0}) {
            par::set_threads(threads);
            auto got = plane;
            ASSERT_EQ(flou(c.w, got.data(), c.x, c.y), got.data());
            EXPECT_EQ(got, want) << "width " << c.w << " threads " << threads;
        }
        par::set_threads(0);
    }
}

TEST(FlouLigne, ClippedWindowsGiveTheIntegerPartOfTheMean) {
    struct Case {
        int w;
        std::vector<uint8_t> in, want;
    } cases[] = {
        {3, {0, 0, 1}, {0, 0, 0}},              // 0, 1/3 and 1/2, truncated
        {5, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}},  // uniform, borders included
        {3, {3, 6, 9, 255}, {4, 6, 90, 132}},
        {5, {10, 0, 0, 0, 0, 0, 20}, {3, 2, 2, 0, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.in.size());
        flou_ligne(c.w, c.in.data(), out.data(), (int)c.in.size());
        EXPECT_EQ(out, c.want) << "width " << c.w;
    }
}

TEST(Averaging, EvenWidthIsUsedAsTheOddWidthBelow) {
    for (auto [even, odd] : {std::pair{8, 7}, std::pair{4, 3}}) {
        kvtest::TestImage a(30, 20, 24), b(30, 20, 24);
        kvtest::FillPhotoLike(a.get(), 12);
        kvtest::FillPhotoLike(b.get(), 12);
        ASSERT_EQ(averaging(even, a.get(), a.get()), 0);
        ASSERT_EQ(averaging(odd, b.get(), b.get()), 0);
        EXPECT_EQ(kvtest::AllPixels(a.get()), kvtest::AllPixels(b.get())) << even;
    }
}

TEST(Averaging, UniformAreaIsUnchangedAndRepeatedPassesDarkenSlowly) {
    for (int w : {3, 7, 31}) {
        kvtest::TestImage img(40, 35, 8);
        kvtest::FillGray(img.get(), [](int, int) { return 201; });
        ASSERT_EQ(averaging(w, img.get(), img.get()), 0);
        EXPECT_EQ(kvtest::Plane(img.get()), std::vector<uint8_t>(40 * 35, 201)) << w;
    }
    // Each pass truncates toward zero: the sum of the area never grows.
    kvtest::TestImage img(40, 35, 8);
    kvtest::FillPhotoLike(img.get(), 13);
    auto total = [&] {
        long s = 0;
        for (uint8_t v : kvtest::Plane(img.get())) s += v;
        return s;
    };
    long before = total();
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_EQ(averaging(5, img.get(), img.get()), 0);
        const long now = total();
        EXPECT_LT(now, before) << "pass " << pass;
        before = now;
    }
}
