// The local mean and the averaging filter.
#include <gtest/gtest.h>

#include <random>

#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

namespace {

// Checks the box mean in three forms, on one line, on a bare byte plane and on an image area,
// mostly by comparing it byte for byte with the line-by-line mean of oracle::flou. Expected planes
// are computed before the call under test, because oracle and filter both overwrite their input.
// Several tests step through the vector level and the thread count, which are settings shared by
// the whole process, and put them back to the highest level and to all cores at the end. Fixed
// seeds let a test rebuild the same input instead of keeping a copy.
std::vector<uint8_t> RandomPlane(int x, int y, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 g(seed);
    // The distribution draws int because the standard does not allow uint8_t as its type. Both
    // bounds are inclusive, so 255 can occur.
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
        // The seed mixes width and line length, so the two cases of width 3 get different data:
        // 3003 and 3017.
        auto want = RandomPlane(c.x, c.y, (uint32_t)(c.w * 1000 + c.x));
        auto got = want;
        oracle::flou(c.w, want, c.x, c.y);
        // On success flou returns the buffer it was given, now holding the result.
        ASSERT_EQ(flou(c.w, got.data(), c.x, c.y), got.data());
        EXPECT_EQ(got, want) << "width " << c.w << " on " << c.x << "x" << c.y;
    }
}

// Planes of several row bands, photo-like and random, at every vector width,
// with one thread and with all cores; widths up to the widest whose sums fit
// 16 bits (257) and beyond.
TEST(Flou, BandsLevelsAndThreadsGiveTheLineByLineMean) {
    // The widest 16-bit case is exact: 257 * 255 = 65535, the largest value 16 bits hold. At width
    // 259 a window of white pixels sums to 66045 and needs a wider type.
    struct Case {
        int w, x, y;
        bool photo;
    } cases[] = {{3, 300, 140, true},   {7, 290, 130, false},  {31, 257, 120, true}, {101, 300, 110, false},
                 {2, 45, 200, true},    {257, 260, 262, false}, {259, 262, 261, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> plane = RandomPlane(c.x, c.y, (uint32_t)c.w);
        if (c.photo) {
            kvtest::TestImage img(c.x, c.y, 8);
            kvtest::FillPhotoLike(img.get(), (uint32_t)c.w);
            plane = kvtest::Plane(img.get());
        }
        auto want = plane;
        oracle::flou(c.w, want, c.x, c.y);
        for (int level = 0; level <= simd::max_level(); ++level) {
            simd::set_level(level);
            for (int threads : {1, 0}) {
                par::set_threads(threads);
                // flou works in place, so each combination of level and thread count starts from a
                // new copy of the plane.
                auto got = plane;
                ASSERT_EQ(flou(c.w, got.data(), c.x, c.y), got.data());
                EXPECT_EQ(got, want) << "width " << c.w << " level " << level << " threads " << threads;
            }
        }
        simd::set_level(simd::max_level());
        par::set_threads(0);
    }
}

// The filter works on the image area itself: a sub-area of a gray and of a
// 24-bit image, in place and into a separate destination, at every vector
// width, with one thread and with all cores, is the line-by-line mean of
// each channel.
TEST(Averaging, AreasAtEveryLevelAndThreadCountGiveTheLineByLineMean) {
    // The area covers columns 3 to 292 and rows 2 to 221, which leaves a margin on all four sides.
    const int X = 301, Y = 230, l = 3, t = 2, x = 290, y = 220;
    for (int bpp : {8, 24}) {
        kvtest::TestImage src(X, Y, bpp);
        kvtest::FillPhotoLike(src.get(), (uint32_t)bpp);
        ASSERT_EQ(setimagearea(src.get(), l, t, l + x - 1, t + y - 1), 0);
        for (int w : {3, 7, 31, 101}) {
            // One set of expected planes serves all levels, thread counts and both destinations,
            // since src is never passed as the destination.
            std::vector<std::vector<uint8_t>> want;
            for (int k = 0; k < bpp / 8; ++k) {
                want.push_back(kvtest::PlaneRect(src.get(), k, l, t, l + x - 1, t + y - 1));
                oracle::flou(w, want.back(), x, y);
            }
            for (int level = 0; level <= simd::max_level(); ++level) {
                simd::set_level(level);
                for (int threads : {1, 0}) {
                    par::set_threads(threads);
                    for (bool in_place : {false, true}) {
                        kvtest::TestImage des(X, Y, bpp), self(X, Y, bpp);
                        ASSERT_EQ(setimagearea(des.get(), l, t, l + x - 1, t + y - 1), 0);
                        imgdes* out = des.get();
                        if (in_place) {
                            // The same seed as for src gives the same pixels, so the means
                            // computed from src hold for the in-place run too.
                            kvtest::FillPhotoLike(self.get(), (uint32_t)bpp);
                            ASSERT_EQ(setimagearea(self.get(), l, t, l + x - 1, t + y - 1), 0);
                            out = self.get();
                        }
                        ASSERT_EQ(averaging(w, in_place ? out : src.get(), out), 0);
                        for (int k = 0; k < bpp / 8; ++k)
                            EXPECT_EQ(kvtest::PlaneRect(out, k, l, t, l + x - 1, t + y - 1), want[(size_t)k])
                                << bpp << "-bit width " << w << " level " << level << " threads " << threads
                                << (in_place ? " in place" : " apart") << " channel " << k;
                    }
                }
            }
        }
    }
    simd::set_level(simd::max_level());
    par::set_threads(0);
}

// A destination area that overlaps the source area elsewhere in the same
// buffer receives the result of the source as it was before the call.
TEST(Averaging, OverlappingAreasOfOneBufferSmoothTheSourceAsItWas) {
    using Run = int (*)(int, imgdes*, imgdes*);
    for (Run run : {Run(averaging), Run(binomial)}) {
        // ref and apart are two separate buffers; running the filter from one to the other gives
        // the expected result without any overlap.
        kvtest::TestImage img(120, 90, 24), ref(120, 90, 24), apart(120, 90, 24);
        kvtest::FillPhotoLike(img.get(), 31);
        kvtest::FillPhotoLike(ref.get(), 31);
        ASSERT_EQ(setimagearea(ref.get(), 0, 0, 99, 79), 0);
        ASSERT_EQ(setimagearea(apart.get(), 7, 5, 106, 84), 0);
        ASSERT_EQ(run(9, ref.get(), apart.get()), 0);
        // The copied descriptors refer to the same pixels as img, but each carries its own area.
        imgdes src = *img.get(), des = *img.get();
        ASSERT_EQ(setimagearea(&src, 0, 0, 99, 79), 0);
        // The destination lies 7 right and 5 down of the source. Width 9 reaches 4 rows below its
        // centre: source row 1 needs row 5, yet destination row 5 takes the result of source row
        // 0. Writing results straight out from top to bottom would therefore spoil rows still to
        // be read.
        ASSERT_EQ(setimagearea(&des, 7, 5, 106, 84), 0);
        for (int threads : {1, 0}) {
            par::set_threads(threads);
            // The previous run overwrote part of the source, so the pixels are filled again for
            // each thread count.
            kvtest::FillPhotoLike(img.get(), 31);
            ASSERT_EQ(run(9, &src, &des), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(kvtest::PlaneRect(&des, k, 7, 5, 106, 84), kvtest::PlaneRect(apart.get(), k, 7, 5, 106, 84))
                    << "threads " << threads << " channel " << k;
        }
        par::set_threads(0);
    }
}

// At the borders the sum is divided by the number of pixels really inside the window. For 3, 6, 9,
// 255 at width 3: 9 / 2 = 4, 18 / 3 = 6, 270 / 3 = 90, 264 / 2 = 132.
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
    // A clipped window of n pixels sums to 201 * n and is divided by n, so truncation loses
    // nothing, even in the corners.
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
        // A pass that left the total unchanged would fail as well. Each pass is measured against
        // the one before it, not against the starting image.
        EXPECT_LT(now, before) << "pass " << pass;
        before = now;
    }
}

// An area of more than 8 MB is written past the caches; its rows start at
// odd addresses. The result is the line-by-line mean all the same.
TEST(Averaging, LargeAreaGivesTheLineByLineMean) {
    // The area holds 1701 * 1700 * 3 = 8675100 bytes, just above 8 MB (8388608). Starting at
    // column 1 shifts each row by 3 bytes.
    const int X = 1703, Y = 1702, l = 1, t = 1, x = 1701, y = 1700;
    kvtest::TestImage img(X, Y, 24);
    kvtest::FillPhotoLike(img.get(), 5);
    ASSERT_EQ(setimagearea(img.get(), l, t, l + x - 1, t + y - 1), 0);
    std::vector<std::vector<uint8_t>> want;
    for (int k = 0; k < 3; ++k) {
        want.push_back(kvtest::PlaneRect(img.get(), k, l, t, l + x - 1, t + y - 1));
        oracle::flou(5, want.back(), x, y);
    }
    ASSERT_EQ(averaging(5, img.get(), img.get()), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kvtest::PlaneRect(img.get(), k, l, t, l + x - 1, t + y - 1), want[(size_t)k]) << k;
}
