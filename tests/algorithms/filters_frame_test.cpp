// The contract every histogram threshold and every smoothing filter shares:
// accepted depths, refusals that leave the image as it was, work memory
// taken before the first write, the image area as the only pixels read or
// written, and the channels of a 24-bit area kept apart.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/homogene.h"
#include "algorithms/filters/median.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"
#include "tests/support/test_images.h"

using kvtest::AllPixels;
using kvtest::Plane;
using kvtest::TestImage;

namespace {

struct Routine {
    const char* name;
    std::function<int(imgdes*, imgdes*)> run;
    // Runs with a window of `w` (width and height); null for the routines
    // without one.
    std::function<int(int w, imgdes*, imgdes*)> windowed;
};

const std::vector<Routine>& Routines() {
    static const std::vector<Routine> r = {
        {"otsu", otsu, nullptr},
        {"pun", pun, nullptr},
        {"kapur", kapur, nullptr},
        {"kittler", kittler, nullptr},
        {"abutaleb", [](imgdes* s, imgdes* d) { return abutaleb(5, s, d); }, abutaleb},
        {"averaging", [](imgdes* s, imgdes* d) { return averaging(5, s, d); }, averaging},
        {"binomial", [](imgdes* s, imgdes* d) { return binomial(5, s, d); }, binomial},
        {"median", [](imgdes* s, imgdes* d) { return median(5, 3, 0, s, d); },
         [](int w, imgdes* s, imgdes* d) { return median(w, w, 0, s, d); }},
        {"cwmedian", [](imgdes* s, imgdes* d) { return median(3, 5, 3, s, d); },
         [](int w, imgdes* s, imgdes* d) { return median(w, w, 3, s, d); }},
        {"median, tall window", [](imgdes* s, imgdes* d) { return median(3, 9, 2, s, d); }, nullptr},
        {"homogene", [](imgdes* s, imgdes* d) { return homogene(5, s, d); }, homogene},
        {"straighten", [](imgdes* s, imgdes* d) { return straighten(5, s, d); }, straighten},
    };
    return r;
}

struct Snapshot {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};
Snapshot Snap(const imgdes* img) {
    Snapshot s{AllPixels(img), {}};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(img->palette);
    if (p) s.palette.assign(p, p + (size_t)img->colors * 4);
    return s;
}
bool operator==(const Snapshot& a, const Snapshot& b) { return a.pixels == b.pixels && a.palette == b.palette; }

}  // namespace

TEST(RoutineFrame, RefusesOtherDepthsWithMinus26AndChangesNothing) {
    struct Case {
        const char* what;
        int bpp;
        int imgtype;  // -1: as allocated
    } cases[] = {{"8-bit palette colour", 8, 0}, {"1-bit", 1, -1}, {"4-bit", 4, -1}};
    for (const Case& c : cases) {
        for (const Routine& r : Routines()) {
            TestImage img(12, 10, c.bpp);
            for (int y = 0; y < 10; ++y)
                for (unsigned b = 0; b < img.d.buffwidth; ++b) img_row(img.get(), y)[b] = (uint8_t)(y * 37 + b * 11);
            if (c.imgtype >= 0) img.d.imgtype = c.imgtype;
            const Snapshot before = Snap(img.get());
            EXPECT_EQ(r.run(img.get(), img.get()), BAD_BPP) << r.name << " on " << c.what;
            EXPECT_TRUE(Snap(img.get()) == before) << r.name << " on " << c.what;
        }
    }
}

TEST(RoutineFrame, DestinationOfAnotherDepthOrAreaIsRefused) {
    for (const Routine& r : Routines()) {
        TestImage src(12, 10, 8), deep(12, 10, 24), small(8, 10, 8);
        kvtest::FillPhotoLike(src.get(), 3);
        const Snapshot d1 = Snap(deep.get()), d2 = Snap(small.get());
        EXPECT_EQ(r.run(src.get(), deep.get()), BAD_BPP) << r.name;
        EXPECT_NE(r.run(src.get(), small.get()), 0) << r.name;
        EXPECT_TRUE(Snap(deep.get()) == d1) << r.name;
        EXPECT_TRUE(Snap(small.get()) == d2) << r.name;
    }
}

TEST(RoutineFrame, WindowBelowThreeOrLargerThanTheAreaIsInvalidData) {
    // Area 9 x 7: a window of 7 fits (8 is used as 7), 9 does not fit the
    // height; 2 is used as 1.
    struct Case {
        int w, want;
    } cases[] = {{2, BAD_DATA},  {1, BAD_DATA}, {0, BAD_DATA}, {-3, BAD_DATA},     {9, BAD_DATA},
                 {10, BAD_DATA}, {7, 0},        {8, 0},        {3, 0},            {INT_MIN, BAD_DATA},
                 {INT_MAX, BAD_DATA}};
    for (const Routine& r : Routines()) {
        if (!r.windowed) continue;
        for (const Case& c : cases) {
            for (int bpp : {8, 24}) {
                TestImage img(9, 7, bpp);
                kvtest::FillPhotoLike(img.get(), 5);
                const Snapshot before = Snap(img.get());
                EXPECT_EQ(r.windowed(c.w, img.get(), img.get()), c.want) << r.name << " width " << c.w;
                if (c.want != 0) {
                    EXPECT_TRUE(Snap(img.get()) == before) << r.name << " width " << c.w;
                }
            }
        }
    }
}

// Every refused allocation gives -14. In an 8-bit image nothing has been
// written then; in a 24-bit image the channels already done keep their
// result and the others are untouched.
TEST(RoutineFrame, RefusedAllocationsGiveMinus14WithoutPartialChannels) {
    for (const Routine& r : Routines()) {
        for (int bpp : {8, 24}) {
            TestImage ref(21, 17, bpp);
            kvtest::FillPhotoLike(ref.get(), 9);
            TestImage done(21, 17, bpp);
            kvtest::FillPhotoLike(done.get(), 9);
            ASSERT_EQ(r.run(done.get(), done.get()), 0) << r.name;
            const int nch = bpp / 8;
            int rc = -1;
            for (long n = 0; n < 64 && rc != 0; ++n) {
                TestImage img(21, 17, bpp);
                kvtest::FillPhotoLike(img.get(), 9);
                kv_fail_allocations_after(n);
                rc = r.run(img.get(), img.get());
                kv_fail_allocations_after(-1);
                if (rc == 0) {
                    EXPECT_EQ(AllPixels(img.get()), AllPixels(done.get())) << r.name;
                    break;
                }
                ASSERT_EQ(rc, BAD_MEM) << r.name << " after " << n << " allocations";
                int first_open = 0;  // channels before it hold their result
                while (first_open < nch && Plane(img.get(), first_open) == Plane(done.get(), first_open)) ++first_open;
                if (nch == 1) first_open = 0;
                for (int k = first_open; k < nch; ++k)
                    EXPECT_EQ(Plane(img.get(), k), Plane(ref.get(), k)) << r.name << " channel " << k << " after " << n;
            }
            EXPECT_EQ(rc, 0) << r.name << " never succeeded";
        }
    }
}

// A bright frame just outside the area: the result inside is the result of
// the same routine on an image holding the area alone, and every byte outside
// the area is as it was.
TEST(RoutineFrame, PixelsOutsideTheAreaAreNeitherReadNorWritten) {
    const int W = 23, H = 19, L = 4, T = 3, R = 18, B = 14;
    for (const Routine& r : Routines()) {
        for (int bpp : {8, 24}) {
            TestImage img(W, H, bpp);
            kvtest::FillPhotoLike(img.get(), 21);
            const int nch = bpp / 8;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (x == L - 1 || x == R + 1 || y == T - 1 || y == B + 1)
                        for (int k = 0; k < nch; ++k) kvtest::SetPx(img.get(), x, y, k, 255);
            TestImage alone(R - L + 1, B - T + 1, bpp);
            for (int y = T; y <= B; ++y)
                for (int x = L; x <= R; ++x)
                    for (int k = 0; k < nch; ++k) kvtest::SetPx(alone.get(), x - L, y - T, k, kvtest::Px(img.get(), x, y, k));
            ASSERT_EQ(r.run(alone.get(), alone.get()), 0) << r.name;

            std::vector<std::vector<uint8_t>> outside(nch);
            auto collect = [&](std::vector<std::vector<uint8_t>>& v) {
                for (int k = 0; k < nch; ++k) {
                    v[k].clear();
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            if (x < L || x > R || y < T || y > B) v[k].push_back((uint8_t)kvtest::Px(img.get(), x, y, k));
                }
            };
            collect(outside);
            ASSERT_EQ(setimagearea(img.get(), L, T, R, B), 0);
            ASSERT_EQ(r.run(img.get(), img.get()), 0) << r.name;
            std::vector<std::vector<uint8_t>> after(nch);
            collect(after);
            for (int k = 0; k < nch; ++k) {
                EXPECT_EQ(after[k], outside[k]) << r.name << " wrote outside the area, channel " << k;
                EXPECT_EQ(kvtest::PlaneRect(img.get(), k, L, T, R, B), Plane(alone.get(), k))
                    << r.name << " read outside the area, channel " << k;
            }
        }
    }
}

// Each channel of a 24-bit area is processed as an 8-bit image of that
// channel alone would be.
TEST(RoutineFrame, ChannelsOfA24BitAreaAreIndependent) {
    const int W = 19, H = 15;
    auto value = [](int x, int y, int k) {
        switch (k) {
            case 0: return (x * 13 + y * 7) % 256;                   // ramp
            case 1: return (x < 9) ? 40 + (x * y) % 9 : 190 - y;    // two regions
            default: return ((x / 3 + y / 2) % 2) ? 230 : 15 + x;  // blocks
        }
    };
    for (const Routine& r : Routines()) {
        TestImage rgb(W, H, 24);
        kvtest::Fill24(rgb.get(), value);
        ASSERT_EQ(r.run(rgb.get(), rgb.get()), 0) << r.name;
        for (int k = 0; k < 3; ++k) {
            TestImage gray(W, H, 8);
            kvtest::FillGray(gray.get(), [&](int x, int y) { return value(x, y, k); });
            ASSERT_EQ(r.run(gray.get(), gray.get()), 0) << r.name;
            EXPECT_EQ(Plane(rgb.get(), k), Plane(gray.get())) << r.name << " channel " << k;
        }
    }
}

// A separate destination of the same size receives the result at the
// source's area positions; the source is left as it was.
TEST(RoutineFrame, SeparateDestinationGetsTheResultAndTheSourceStays) {
    for (const Routine& r : Routines()) {
        TestImage src(16, 14, 24), des(16, 14, 24), inplace(16, 14, 24);
        kvtest::FillPhotoLike(src.get(), 4);
        kvtest::FillPhotoLike(inplace.get(), 4);
        const auto before = AllPixels(src.get());
        ASSERT_EQ(r.run(src.get(), des.get()), 0) << r.name;
        ASSERT_EQ(r.run(inplace.get(), inplace.get()), 0) << r.name;
        EXPECT_EQ(AllPixels(src.get()), before) << r.name;
        EXPECT_EQ(AllPixels(des.get()), AllPixels(inplace.get())) << r.name;
    }
}
