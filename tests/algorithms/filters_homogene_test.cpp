// Homogenisation and straightening against the local mean.
#include <gtest/gtest.h>

#include <random>

#include "algorithms/filters/homogene.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/filters_oracles.h"
#include "tests/support/test_images.h"

using kvtest::Plane;
using kvtest::Px;
using kvtest::TestImage;

TEST(ValMoyenne, MeanOfTheBytes) {
    const unsigned char v[] = {0, 1, 2, 255, 255, 255};
    EXPECT_FLOAT_EQ(val_moyenne(v, 3, 2), (float)(768.0 / 6.0));
    EXPECT_FLOAT_EQ(val_moyenne(v, 1, 1), 0.0f);
}

TEST(Homogene, UniformAreaIsUnchangedByBothTools) {
    for (auto run : {homogene, straighten}) {
        for (int level : {0, 1, 99, 255}) {
            TestImage img(50, 47, 24);
            kvtest::Fill24(img.get(), [&](int, int, int k) { return (level + 40 * k) % 256; });
            const auto before = kvtest::AllPixels(img.get());
            ASSERT_EQ(run(45, img.get(), img.get()), 0);
            EXPECT_EQ(kvtest::AllPixels(img.get()), before) << level;
        }
    }
}

// Left half 50, right half 150, window 3: the area's mean is 100. Far from
// the boundary the local mean is the pixel itself and every pixel becomes
// 100; beside it the local means are 250 / 3 = 83 and 350 / 3 = 116, so 50
// becomes 5000 / 83 = 60.2 and 150 becomes 15000 / 116 = 129.3.
TEST(Homogene, TwoHalvesBecomeTheGlobalMeanAwayFromTheBoundary) {
    TestImage img(20, 10, 8);
    kvtest::FillGray(img.get(), [](int x, int) { return x < 10 ? 50 : 150; });
    ASSERT_EQ(homogene(3, img.get(), img.get()), 0);
    std::vector<uint8_t> want;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) want.push_back(x == 9 ? 60 : x == 10 ? 129 : 100);
    EXPECT_EQ(Plane(img.get()), want) << kvtest::PlaneText(Plane(img.get()), 20);
}

TEST(Homogene, PixelWhoseLocalMeanIsZeroKeepsItsValue) {
    TestImage img(12, 9, 8);
    kvtest::FillGray(img.get(), [](int x, int y) { return x >= 6 ? 200 : (x == 2 && y == 4) ? 1 : 0; });
    ASSERT_EQ(homogene(3, img.get(), img.get()), 0);
    EXPECT_EQ(Px(img.get(), 2, 4), 1);
    EXPECT_EQ(Px(img.get(), 0, 0), 0);
}

TEST(Homogene, ResultsBeyond255AreClamped) {
    // A 250 among 30s, in an area of mean about 106: its local mean is 54,
    // so 250 * 106 / 54 would be about 490; it becomes 255.
    TestImage img(9, 9, 8);
    kvtest::FillGray(img.get(), [](int x, int y) { return (x == 4 && y == 4) ? 250 : (x < 6 ? 30 : 250); });
    ASSERT_EQ(homogene(3, img.get(), img.get()), 0);
    EXPECT_EQ(Px(img.get(), 4, 4), 255);
}

TEST(Straighten, OutOfRangeResultKeepsThePixel) {
    // Left 10 with one 250, right 190: the area's mean is near 100 and the
    // 250's local mean 36, so 250 + 100 - 36 exceeds 255: it keeps 250.
    TestImage img(40, 20, 8);
    kvtest::FillGray(img.get(), [](int x, int y) { return (x == 5 && y == 10) ? 250 : (x < 20 ? 10 : 190); });
    ASSERT_EQ(straighten(3, img.get(), img.get()), 0);
    EXPECT_EQ(Px(img.get(), 5, 10), 250);
    // Far from the boundary every pixel equals its local mean: it becomes
    // the truncated mean of the area.
    double sum = 0;
    TestImage ref(40, 20, 8);
    kvtest::FillGray(ref.get(), [](int x, int y) { return (x == 5 && y == 10) ? 250 : (x < 20 ? 10 : 190); });
    for (uint8_t v : Plane(ref.get())) sum += v;
    const int mean = (int)(float)(sum / 800.0);
    EXPECT_EQ(Px(img.get(), 12, 3), mean);
    EXPECT_EQ(Px(img.get(), 30, 15), mean);
}

TEST(Homogene, WidthRules) {
    TestImage a(50, 48, 8), b(50, 48, 8);
    kvtest::FillPhotoLike(a.get(), 17);
    kvtest::FillPhotoLike(b.get(), 17);
    ASSERT_EQ(homogene(46, a.get(), a.get()), 0);
    ASSERT_EQ(homogene(45, b.get(), b.get()), 0);
    EXPECT_EQ(Plane(a.get()), Plane(b.get()));
    TestImage low(60, 40, 8);
    kvtest::FillPhotoLike(low.get(), 17);
    const auto before = Plane(low.get());
    EXPECT_EQ(homogene(45, low.get(), low.get()), BAD_DATA);
    EXPECT_EQ(straighten(45, low.get(), low.get()), BAD_DATA);
    EXPECT_EQ(Plane(low.get()), before);
}

namespace {

// The straightforward correction of one channel after another: the mean of
// the area's bytes summed one by one in a double, the line-by-line local
// mean, then the rule pixel by pixel with its double division or sum.
void OracleCorrect(bool homog, int width, imgdes* img) {
    const int w = width % 2 == 0 ? width - 1 : width;
    const int x = (int)img_area_w(img), y = (int)img_area_h(img), nb = img_bpp(img) / 8;
    for (int k = 0; k < nb; ++k) {
        std::vector<uint8_t> orig = kvtest::PlaneRect(img, k, (int)img->stx, (int)img->sty, (int)img->endx,
                                                      (int)img->endy);
        double sum = 0.0;
        for (uint8_t v : orig) sum += (double)v;
        const float moy = (float)(sum / (double)orig.size());
        std::vector<uint8_t> mean = orig;
        oracle::flou(w, mean, x, y);
        for (int r = 0; r < y; ++r)
            for (int c = 0; c < x; ++c) {
                const uint8_t o = orig[(size_t)r * x + c], m = mean[(size_t)r * x + c];
                int out = o;
                if (homog) {
                    if (m != 0) {
                        const float v = (float)((double)o * (double)moy / (double)m);
                        out = (double)v < 1e-6 ? 0 : v > 255.0f ? 255 : (int)v;
                    }
                } else {
                    const float v = (float)((double)o + (double)moy - (double)m);
                    if (v >= 0.0f && v <= 255.0f) out = (int)v;
                }
                kvtest::SetPx(img, (int)img->stx + c, (int)img->sty + r, k, out);
            }
    }
}

}  // namespace

// Photo-like and random images, whole and in part, gray and 24-bit, on one
// thread and on every core, at every vector width of the local mean: the
// same bytes as the straightforward routine, pixels outside the area
// untouched.
TEST(Homogene, SameBytesAsTheStraightforwardRoutine) {
    struct Case {
        int w, h, bpp, width;
        bool photo;
        int l, t, r, b;  // area; r < 0: the whole image
    } cases[] = {{97, 61, 8, 15, true, 0, 0, -1, -1},  {83, 70, 24, 45, true, 3, 5, 70, 66},
                 {64, 40, 24, 7, false, 0, 0, -1, -1}, {120, 90, 8, 46, false, 11, 2, 100, 80}};
    const int levels = simd::max_level();
    for (const Case& c : cases)
        for (bool homog : {true, false}) {
            kvtest::TestImage src(c.w, c.h, c.bpp);
            if (c.photo) {
                kvtest::FillPhotoLike(src.get(), (uint32_t)c.width);
            } else {
                std::mt19937 g((uint32_t)c.w);
                for (int y = 0; y < c.h; ++y)
                    for (unsigned i = 0; i < src.get()->buffwidth; ++i) img_row(src.get(), y)[i] = (uint8_t)g();
            }
            for (int level = 0; level <= levels; ++level)
                for (int threads : {1, 0}) {
                    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp << " width " << c.width
                                                    << (homog ? " homogene" : " straighten") << " level " << level
                                                    << " threads " << threads);
                    simd::set_level(level);
                    par::set_threads(threads);
                    kvtest::TestImage got(c.w, c.h, c.bpp), ref(c.w, c.h, c.bpp);
                    for (kvtest::TestImage* t : {&got, &ref}) {
                        copyimagebits(src.get(), t->get());
                        if (c.r >= 0)
                            setimagearea(t->get(), (unsigned)c.l, (unsigned)c.t, (unsigned)c.r, (unsigned)c.b);
                    }
                    OracleCorrect(homog, c.width, ref.get());
                    ASSERT_EQ((homog ? homogene : straighten)(c.width, got.get(), got.get()), 0);
                    EXPECT_EQ(kvtest::AllPixels(got.get()), kvtest::AllPixels(ref.get()));
                }
            simd::set_level(levels);
            par::set_threads(0);
        }
}

// The destination area 3 left and 2 up in the same image: every original is
// read before it is overwritten, and the rest of the image stays.
TEST(Homogene, OverlappingDestinationAreaReadsTheSourceAsItWas) {
    for (int bpp : {8, 24})
        for (bool homog : {true, false})
            for (int threads : {1, 0}) {
                SCOPED_TRACE(testing::Message() << bpp << (homog ? " homogene" : " straighten") << " threads " << threads);
                par::set_threads(threads);
                kvtest::TestImage img(90, 80, bpp), ref(90, 80, bpp);
                kvtest::FillPhotoLike(img.get(), 12);
                copyimagebits(img.get(), ref.get());
                const auto before = kvtest::AllPixels(img.get());
                setimagearea(ref.get(), 5, 4, 84, 75);
                OracleCorrect(homog, 9, ref.get());
                imgdes src = *img.get(), des = *img.get();
                setimagearea(&src, 5, 4, 84, 75);
                setimagearea(&des, 2, 2, 81, 73);
                ASSERT_EQ((homog ? homogene : straighten)(9, &src, &des), 0);
                const int nb = bpp / 8;
                for (int y = 0; y < 80; ++y)
                    for (int x = 0; x < 90; ++x)
                        for (int k = 0; k < nb; ++k) {
                            const bool in = x >= 2 && x <= 81 && y >= 2 && y <= 73;
                            const int want = in ? kvtest::Px(ref.get(), x + 3, y + 2, k)
                                                : before[((size_t)y * 90 + x) * nb + k];
                            ASSERT_EQ(kvtest::Px(img.get(), x, y, k), want) << x << "," << y << " channel " << k;
                        }
            }
    par::set_threads(0);
}
