// The morphology engine: level count, disc shapes through single points,
// two-level steps, the skeleton, the area contract, refusals, and the fast
// steps against the straightforward engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/morphology/morpho.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/morpho_oracle.h"
#include "tests/support/test_images.h"

using kvtest::Fill24;
using kvtest::FillGray;
using kvtest::Plane;
using kvtest::PlaneText;
using kvtest::TestImage;

namespace {

// An 8-bit image from rows of text: '.' is 0, '#' is 255, a digit d is d * 25.
void FromText(TestImage& img, const std::vector<std::string>& rows) {
    FillGray(img.get(), [&](int x, int y) {
        char c = rows[(size_t)y][(size_t)x];
        return c == '.' ? 0 : c == '#' ? 255 : (c - '0') * 25;
    });
}

// Uses the same character mapping as FromText and joins the rows top first, so the result can be
// compared directly with Plane of an image or handed to the oracle as its input plane.
std::vector<uint8_t> PlaneOf(const std::vector<std::string>& rows) {
    std::vector<uint8_t> v;
    for (const auto& r : rows)
        for (char c : r) v.push_back(c == '.' ? 0 : c == '#' ? 255 : (uint8_t)((c - '0') * 25));
    return v;
}

// Both bounds are inclusive, so lo 0 and hi 1 give a two-valued plane. A given seed repeats the
// same bytes, which keeps a failing case reproducible.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)d(g);
    return v;
}

// Blobs of foreground: rectangles and discs of random size, value `fg`.
void FillShapes(imgdes* img, uint32_t seed, int fg) {
    std::mt19937 g(seed);
    const int w = img_width(img), h = img_height(img);
    std::vector<uint8_t> v((size_t)w * h, 0);
    for (int n = 0; n < 6; ++n) {
        // The centre lies inside the image and both half-sizes are at least 1, so each shape sets
        // at least its centre pixel. Parts that run over the edge are skipped below, which also
        // gives objects touching the border.
        int cx = (int)(g() % (unsigned)w), cy = (int)(g() % (unsigned)h), a = 1 + (int)(g() % 9), b = 1 + (int)(g() % 7);
        bool disc = g() % 2;
        for (int y = cy - b; y <= cy + b; ++y)
            for (int x = cx - a; x <= cx + a; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                // Ellipse test in integers, multiplied out to avoid division. With a = 3 and b = 2
                // the limit is 36: offset (3, 0) gives 9 * 4 = 36 and is kept, offset (2, 2) gives
                // 4 * 4 + 4 * 9 = 52 and is dropped.
                if (disc && (x - cx) * (x - cx) * b * b + (y - cy) * (y - cy) * a * a > a * a * b * b) continue;
                v[(size_t)y * w + x] = 1;
            }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < img_bpp(img) / 8; ++k) kvtest::SetPx(img, x, y, k, v[(size_t)y * w + x] ? fg : 0);
}

}  // namespace

// ---- level count ------------------------------------------------------------

TEST(TestBinaire, CountsTheLevelsOfTheAreaOverTheRichestChannel) {
    // The function f gives the value at x, y and channel k. The 24-bit rows tell a maximum over
    // the channels from other ways of counting: 2, 5 and 3 levels must give 5, not the sum 10, and
    // the constant channels 0, 40 and 80 must give 1, not 3 distinct values.
    struct Case {
        const char* what;
        int bpp;
        std::function<int(int, int, int)> f;
        bool area;  // count only x, y in 1..4
        int want;
    } cases[] = {
        {"uniform", 8, [](int, int, int) { return 7; }, false, 1},
        {"0 and 255", 8, [](int x, int, int) { return x % 2 ? 255 : 0; }, false, 2},
        {"50 and 200", 8, [](int x, int y, int) { return (x + y) % 2 ? 50 : 200; }, false, 2},
        {"three levels", 8, [](int x, int, int) { return x % 3 * 10; }, false, 3},
        {"a third level outside the area", 8, [](int x, int, int) { return x == 0 ? 9 : x % 2 * 255; }, true, 2},
        {"24-bit: blue 2, green 5, red 3", 24, [](int x, int, int k) { return k == 0 ? x % 2 : k == 1 ? x % 5 : x % 3; },
         false, 5},
        {"24-bit: one level per channel", 24, [](int, int, int k) { return 40 * k; }, false, 1},
    };
    for (const Case& c : cases) {
        TestImage img(6, 6, c.bpp);
        if (c.bpp == 8)
            FillGray(img.get(), [&](int x, int y) { return c.f(x, y, 0); });
        else
            Fill24(img.get(), c.f);
        // In the case that sets an area, column 0 holds the value 9 and columns 1..4 alternate
        // between 255 and 0. A count over the whole image would find 3 levels, the area alone has
        // 2.
        if (c.area) {
            ASSERT_EQ(setimagearea(img.get(), 1, 1, 4, 4), 0);
        }
        EXPECT_EQ(test_binaire(img.get()), c.want) << c.what;
    }
}

TEST(TestBinaire, RefusesOtherDepthsAndReportsAllocationFailure) {
    TestImage pal(4, 4, 8), one(4, 4, 1), four(4, 4, 4), gray(4, 4, 8);
    // With imgtype 0 the image counts as a palette image, whose bytes are not grey levels, so it
    // must be refused although its depth is 8.
    pal.d.imgtype = 0;
    EXPECT_EQ(test_binaire(pal.get()), BAD_BPP);
    EXPECT_EQ(test_binaire(one.get()), BAD_BPP);
    EXPECT_EQ(test_binaire(four.get()), BAD_BPP);
    // Each n lets a later allocation be the one that fails, so the error return is checked at
    // three different points of the call.
    for (int n = 0; n < 3; ++n) {
        kv_fail_allocations_after(n);
        EXPECT_EQ(test_binaire(gray.get()), BAD_MEM) << "allocation " << n;
    }
    // The failure switch outlives the call, so it has to be turned off here or it would reach
    // later tests. The count of 1 that follows shows that the earlier failures left nothing behind
    // that spoils a normal call.
    kv_fail_allocations_after(-1);
    EXPECT_EQ(test_binaire(gray.get()), 1);
}

// ---- grey and two-level steps on single points ------------------------------

TEST(Morpho, SinglePointsShowTheDiscAndItsWeights) {
    // The digit 8 stands for 200, so a dilated neighbour at weight 1 is 200 - 1 = 199, and the
    // eroded neighbour of a 0 is 0 + 1 = 1. At radius 1 a diagonal has squared distance 2, more
    // than 1, and is outside the disc; at radius 2 it is inside with its distance 1.41 rounded to
    // 1, hence x on the diagonals and z only at distance 2. The last case also shows that the
    // area's border does not count as background for an erosion.
    struct Case {
        const char* what;
        int code, radius;
        std::vector<std::string> in, want;
    } cases[] = {
        {"grey dilatation r 1: direct neighbours 199, diagonals stay 0", MORPHO_DILATE_8, 1,
         {".....", ".....", "..8..", ".....", "....."},
         {".....", "..x..", ".x8x.", "..x..", "....."}},
        {"grey erosion r 1: direct neighbours 1, centre stays 0", MORPHO_ERODE_8, 1,
         {"88888", "88888", "88.88", "88888", "88888"},
         {"88888", "88y88", "8y.y8", "88y88", "88888"}},
        {"grey dilatation r 2: twelve points, the four at distance 2 get 198", MORPHO_DILATE_8, 2,
         {".......", ".......", ".......", "...8...", ".......", ".......", "......."},
         {".......", "...z...", "..xxx..", ".zx8xz.", "..xxx..", "...z...", "......."}},
        {"two-level dilatation r 2: a disc of 255", MORPHO_DILATE_2, 2,
         {".......", ".......", ".......", "...#...", ".......", ".......", "......."},
         {".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}},
        {"two-level erosion r 1: a cross of 0", MORPHO_ERODE_2, 1,
         {"#####", "#####", "##.##", "#####", "#####"},
         {"#####", "##.##", "#...#", "##.##", "#####"}},
        {"two-level erosion reads non-zero as foreground", MORPHO_ERODE_2, 1,
         {"44444", "44444", "44444"},
         {"#####", "#####", "#####"}},
    };
    for (const Case& c : cases) {
        const int w = (int)c.in[0].size(), h = (int)c.in.size();
        TestImage img(w, h, 8);
        FromText(img, c.in);
        ASSERT_EQ(morpho_8bits(c.code, c.radius, img.get(), img.get(), nullptr), 0) << c.what;
        // x is 199, y is 1, z is 198 (8 is 200).
        std::vector<uint8_t> want;
        // The letters x, y and z exist only in the expected pictures because these values are not
        // multiples of 25. Other characters go through PlaneOf one at a time, so both pictures
        // share one mapping.
        for (const auto& r : c.want)
            for (char ch : r)
                want.push_back(ch == 'x' ? 199 : ch == 'y' ? 1 : ch == 'z' ? 198 : PlaneOf({std::string(1, ch)})[0]);
        EXPECT_EQ(Plane(img.get()), want) << c.what << "\n" << PlaneText(Plane(img.get()), w);
    }
}

TEST(Morpho, OpeningAndClosingRunTheirTwoSteps) {
    // A one-pixel notch closes under the closing and a one-pixel spike goes
    // under the opening; the step order decides which.
    TestImage a(9, 7, 8), b(9, 7, 8);
    // The hole is at x = 4, y = 3. Dilating first fills it from its four neighbours, and the
    // erosion then finds only foreground around it, so the closing gives 255. Eroding first clears
    // those four neighbours as well, so the dilatation has nothing to spread back and the opening
    // leaves 0.
    const std::vector<std::string> notch = {".........", ".#######.", ".#######.", ".###.###.",
                                            ".#######.", ".#######.", "........."};
    FromText(a, notch);
    ASSERT_EQ(morpho_8bits(MORPHO_CLOSE_2, 1, a.get(), a.get(), nullptr), 0);
    EXPECT_EQ(kvtest::Px(a.get(), 4, 3), 255);
    FromText(b, notch);
    ASSERT_EQ(morpho_8bits(MORPHO_OPEN_2, 1, b.get(), b.get(), nullptr), 0);
    EXPECT_EQ(kvtest::Px(b.get(), 4, 3), 0);
    // The single pixel checked above cannot show a wrong value elsewhere, so the whole plane is
    // compared with the oracle, for the grey versions of the two operations too.
    for (int code : {MORPHO_OPEN_8, MORPHO_CLOSE_8, MORPHO_OPEN_2, MORPHO_CLOSE_2}) {
        std::vector<uint8_t> want = PlaneOf(notch);
        oracle::morpho_plane(code, 1, want, 9, 7);
        FromText(a, notch);
        ASSERT_EQ(morpho_8bits(code, 1, a.get(), a.get(), nullptr), 0);
        EXPECT_EQ(Plane(a.get()), want) << "code " << code;
    }
}

// ---- skeleton -----------------------------------------------------------------

TEST(Skeleton, LinesAndBands) {
    // The two-pixel band shows why the order of the passes matters. The second pass removes the
    // top left corner at x = 1, and the third removes x = 2..7 of the upper row, whose three lower
    // neighbours are all set. At x = 8 the lower right neighbour is 0, so that pixel stays; in the
    // fourth pass its left neighbour is already gone, so it stays for good. That is the single #
    // above the kept row.
    struct Case {
        const char* what;
        std::vector<std::string> in, want;
    } cases[] = {
        {"a horizontal line one pixel wide is kept",
         {"........", ".######.", "........"},
         {"........", ".######.", "........"}},
        {"a vertical line on the area's border is kept",
         {"#...", "#...", "#...", "#..."},
         {"#...", "#...", "#...", "#..."}},
        {"a band two pixels high keeps its bottom row",
         {"..........", ".########.", ".########.", ".........."},
         {"..........", "........#.", ".########.", ".........."}},
        {"a band filling the area's width is thinned against the border",
         {"......", "######", "######", "......"},
         {"......", ".....#", "######", "......"}},
        {"two non-zero levels are one object the size of the area; kept pixels keep their value",
         {"4848", "8484"},
         {"...8", "8484"}},
    };
    for (const Case& c : cases) {
        const int w = (int)c.in[0].size(), h = (int)c.in.size();
        TestImage img(w, h, 8);
        FromText(img, c.in);
        ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, img.get(), img.get(), nullptr), 0) << c.what;
        // The name before :: is looked up among namespaces and types only, so the local vector
        // called oracle does not hide the namespace in the next call.
        std::vector<uint8_t> want = PlaneOf(c.want), oracle = PlaneOf(c.in);
        oracle::morpho_plane(MORPHO_SKELETON, 1, oracle, w, h);
        // The table is checked against the oracle as well as against the engine, so a failure
        // tells whether the hand-drawn picture or the engine is off.
        EXPECT_EQ(want, oracle) << c.what << " (the oracle disagrees with the table)\n" << PlaneText(oracle, w);
        EXPECT_EQ(Plane(img.get()), want) << c.what << "\n" << PlaneText(Plane(img.get()), w);
    }
}

TEST(Skeleton, AFilledRectangleThinsToLinesOnePixelWide) {
    TestImage img(24, 16, 8);
    FillGray(img.get(), [](int x, int y) { return x >= 3 && x <= 20 && y >= 3 && y <= 12 ? 255 : 0; });
    std::vector<uint8_t> before = Plane(img.get());
    // The result is written over the source, which is why the input was saved first.
    ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 7, img.get(), img.get(), nullptr), 0);  // the radius is not used
    std::vector<uint8_t> after = Plane(img.get());
    int kept = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // Thinning may only clear pixels: one that is set afterwards must have been set before,
        // with the same value.
        EXPECT_TRUE(after[i] == 0 || (after[i] == 255 && before[i] == 255)) << i;
        kept += after[i] != 0;
    }
    // An empty result would pass both the check above and the block check below, so at least one
    // pixel must survive.
    EXPECT_GT(kept, 0);
    // Four set pixels in a square mean a place where the line is still two pixels thick in both
    // directions. The loops stop one short of the last row and column because each block reaches
    // one pixel right and down.
    for (int y = 0; y + 1 < 16; ++y)
        for (int x = 0; x + 1 < 24; ++x)
            EXPECT_FALSE(after[y * 24 + x] && after[y * 24 + x + 1] && after[(y + 1) * 24 + x] &&
                         after[(y + 1) * 24 + x + 1])
                << "a 2 x 2 block at " << x << "," << y << "\n"
                << PlaneText(after, 24);
}

// ---- the area ---------------------------------------------------------------

TEST(Morpho, PixelsOutsideTheAreaAreNeitherReadNorWritten) {
    // Area 2..37 x 2..7 of an image whose outside holds a bright ring (255) on
    // dark (0) inside, or the opposite for the erosions; right outside the
    // area's corner and edges sit the values that would win if they were read.
    for (int code = 1; code <= 9; ++code) {
        for (int bpp : {8, 24}) {
            // The openings belong with the erosions because their first step is an erosion, the
            // one that a 0 outside the area would disturb. The closings start with a dilatation
            // and get the bright outside.
            const bool erodes = code == MORPHO_ERODE_8 || code == MORPHO_ERODE_2 || code == MORPHO_OPEN_8 ||
                                code == MORPHO_OPEN_2;
            TestImage img(40, 10, bpp), want(40, 10, bpp);
            auto f = [&](int x, int y, int k) {
                const bool inside = x >= 2 && x <= 37 && y >= 2 && y <= 7;
                if (!inside) return erodes ? 0 : 255;
                // The skeleton needs a thick object to have something to remove, so it gets a 6 x
                // 4 block that starts one pixel inside the area's corner.
                if (code == MORPHO_SKELETON) return x >= 3 && x <= 8 && y >= 3 && y <= 6 ? 255 : 0;
                // The inside levels are kept far from the outside ones: 200, 199 and 198 by
                // channel against 0, or 10, 17 and 24 against 255. A single outside pixel taken in
                // by a step would therefore stand out.
                return erodes ? 200 - k : 10 + 7 * ((x * y + k) % 3);
            };
            if (bpp == 8) {
                FillGray(img.get(), [&](int x, int y) { return f(x, y, 0); });
                FillGray(want.get(), [&](int x, int y) { return f(x, y, 0); });
            } else {
                Fill24(img.get(), f);
                Fill24(want.get(), f);
            }
            ASSERT_EQ(setimagearea(img.get(), 2, 2, 37, 7), 0);
            ASSERT_EQ(setimagearea(want.get(), 2, 2, 37, 7), 0);
            oracle::morpho_image(code, 3, want.get());
            ASSERT_EQ(morpho_8bits(code, 3, img.get(), img.get(), nullptr), 0);
            // Comparing whole images, not just areas, also catches a write outside the area, since
            // the oracle writes only inside it.
            EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get())) << "code " << code << ", " << bpp;
            // A value read from outside would have won: 255 lowered by at most
            // 3 in a dilatation, 0 raised by at most 3 in an erosion.
            if (code <= MORPHO_OPEN_8) {
                // This bound does not depend on the oracle. Reading outside would give at least
                // 255 - 3 = 252 in a dilatation, well over 24, or at most 0 + 3 = 3 in an erosion,
                // well under 190. The two-level steps are left out because they write 0 and 255
                // themselves.
                for (int k = 0; k < bpp / 8; ++k)
                    for (uint8_t v : kvtest::PlaneRect(img.get(), k, 2, 2, 37, 7))
                        EXPECT_TRUE(erodes ? v >= 190 : v <= 24) << "code " << code << " took " << (int)v;
            }
        }
    }
}

TEST(Morpho, DestinationOfTheSameAreaSizeElsewhere) {
    TestImage src(8, 8, 8), des(12, 12, 8);
    kvtest::FillPhotoLike(src.get(), 3);
    FillGray(des.get(), [](int, int) { return 77; });
    ASSERT_EQ(setimagearea(src.get(), 1, 1, 6, 5), 0);
    // Both areas are 6 x 5, bounds included, but sit at different corners of images of different
    // size. Only the area sizes have to agree, so mixing up the two origins or row lengths would
    // show here.
    ASSERT_EQ(setimagearea(des.get(), 4, 5, 9, 9), 0);
    // The expected plane is cut from the source area alone. The source pixels around it must not
    // influence the result, although a radius of 2 reaches them.
    std::vector<uint8_t> want = kvtest::PlaneRect(src.get(), 0, 1, 1, 6, 5);
    oracle::morpho_plane(MORPHO_DILATE_8, 2, want, 6, 5);
    std::vector<uint8_t> src_before = Plane(src.get());
    ASSERT_EQ(morpho_8bits(MORPHO_DILATE_8, 2, src.get(), des.get(), nullptr), 0);
    EXPECT_EQ(kvtest::PlaneRect(des.get(), 0, 4, 5, 9, 9), want);
    EXPECT_EQ(Plane(src.get()), src_before);
    // This pixel is directly left of the destination area's first row and must keep the fill
    // value.
    EXPECT_EQ(kvtest::Px(des.get(), 3, 5), 77);
}

// ---- refusals ---------------------------------------------------------------

TEST(Morpho, RefusalsLeaveTheImageUnchanged) {
    // The radii 0, 16 and -3 lie just outside or below the accepted range; 1 and 15 are used
    // successfully in the tests further down. The skeleton does not use its radius but still has
    // it checked, and the codes 0 and 10 enclose the valid 1..9. The 24-bit row has imgtype 0 and
    // must get as far as the radius check, so imgtype 0 is a reason for refusal at 8 bits but not
    // at 24.
    struct Case {
        const char* what;
        int bpp, imgtype, code, radius;
        int want;
    } cases[] = {
        {"8-bit palette", 8, 0, MORPHO_DILATE_8, 1, BAD_BPP},
        {"1-bit", 1, 0, MORPHO_ERODE_2, 1, BAD_BPP},
        {"4-bit", 4, 0, MORPHO_SKELETON, 1, BAD_BPP},
        {"radius 0", 8, 1, MORPHO_DILATE_8, 0, BAD_DATA},
        {"radius 16", 24, 0, MORPHO_ERODE_8, 16, BAD_DATA},
        {"negative radius", 8, 1, MORPHO_OPEN_2, -3, BAD_DATA},
        {"skeleton with radius 0", 8, 1, MORPHO_SKELETON, 0, BAD_DATA},
        {"operation code 0", 8, 1, 0, 1, BAD_DATA},
        {"operation code 10", 8, 1, 10, 1, BAD_DATA},
    };
    for (const Case& c : cases) {
        TestImage img(9, 7, c.bpp);
        img.d.imgtype = c.imgtype;
        kvtest::FillPhotoLike(img.get(), 5);
        std::vector<uint8_t> before = kvtest::AllPixels(img.get());
        EXPECT_EQ(morpho_8bits(c.code, c.radius, img.get(), img.get(), nullptr), c.want) << c.what;
        // The image is both source and destination in the call, so a refusal that came after a
        // first write would show as a changed pixel.
        EXPECT_EQ(kvtest::AllPixels(img.get()), before) << c.what;
    }
}

TEST(Morpho, MismatchedDestinationIsRefused) {
    TestImage src(8, 8, 8), rgb(8, 8, 24), small(8, 8, 8);
    // The small image has the same dimensions as the source but an area of only 4 x 4, so it is
    // the area size that is compared and not the image size.
    ASSERT_EQ(setimagearea(small.get(), 0, 0, 3, 3), 0);
    EXPECT_EQ(morpho_8bits(MORPHO_DILATE_8, 1, src.get(), rgb.get(), nullptr), BAD_BPP);
    EXPECT_EQ(morpho_8bits(MORPHO_DILATE_8, 1, src.get(), small.get(), nullptr), BAD_DATA);
}

TEST(Morpho, AllocationFailureGivesMinus14AndAnUnchangedImage) {
    // In place, the disc steps take a copy of the source and their tasks'
    // rings; the skeleton its bands' records, their tables and its row buffers.
    struct Case {
        // The number of allocations a successful call makes, pinned so that a new allocation in
        // the engine has to be noticed here.
        int code, allocations;
    } cases[] = {{MORPHO_DILATE_8, 2}, {MORPHO_CLOSE_2, 2}, {MORPHO_SKELETON, 3}};
    for (const Case& c : cases) {
        TestImage img(20, 12, 24);
        kvtest::FillPhotoLike(img.get(), 9);
        std::vector<uint8_t> before = kvtest::AllPixels(img.get());
        int n = 0;
        // Each round lets n allocations succeed and fails the next one. The first n that returns 0
        // is therefore the number the call needs: for 2, the rounds n = 0 and n = 1 fail and n = 2
        // succeeds.
        for (;; ++n) {
            kv_fail_allocations_after(n);
            int rc = morpho_8bits(c.code, 2, img.get(), img.get(), nullptr);
            // Turned off before the checks, because a failing ASSERT leaves the test at once and
            // would otherwise leave the switch on for the tests that follow.
            kv_fail_allocations_after(-1);
            if (rc == 0) break;
            ASSERT_EQ(rc, BAD_MEM) << "code " << c.code << ", allocation " << n;
            ASSERT_EQ(kvtest::AllPixels(img.get()), before) << "code " << c.code << ", allocation " << n;
            // Keeps the loop from running forever should the call go on returning BAD_MEM.
            ASSERT_LT(n, 20);
        }
        EXPECT_EQ(n, c.allocations) << "code " << c.code;
    }
}

// ---- fast steps against the straightforward engine ---------------------------

// Runs `body` at every vector width the processor has, on one thread and on
// several (three, then every core), and restores both settings.
static void OnEachPath(const std::function<void(const std::string&)>& body) {
    // Only the vector level is saved and put back; the thread count goes back to 0. An ASSERT that
    // fails inside body returns from that lambda alone, so the remaining paths still run and the
    // settings are still restored.
    const int had = simd::level();
    for (int level = 0; level <= simd::max_level(); ++level)
        for (int threads : {1, 3, 0}) {
            simd::set_level(level);
            par::set_threads(threads);
            body("vector level " + std::to_string(level) + ", threads " + std::to_string(threads));
        }
    simd::set_level(had);
    par::set_threads(0);
}

TEST(Morpho, FastStepsMatchTheStraightforwardEngine) {
    struct Size {
        // Several of these sizes are smaller than the larger discs. In a 1 x 1 image each
        // neighbour lies outside the area at any radius, and the widths 15, 17 and 83 leave a
        // remainder after full groups of 16 pixels.
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {15, 4}, {17, 6}, {64, 5}, {83, 13}};
    for (const Size& sz : sizes)
        for (int code = 1; code <= 8; ++code)
            for (int radius = 1; radius <= 15; ++radius) {
                // Codes from 5 on are the two-level operations, so their input is drawn from 0 and
                // 1 and then stretched to 0 and a foreground value.
                const bool binary = code >= 5;
                std::vector<uint8_t> in =
                    RandomBytes((size_t)sz.w * sz.h, (uint32_t)(sz.w * 131 + code * 17 + radius), 0, binary ? 1 : 255);
                if (binary)
                    for (auto& b : in) b = b ? (uint8_t)(sz.w % 2 ? 255 : 90) : 0;
                std::vector<uint8_t> want = in;
                // The oracle runs once per case, outside OnEachPath, because its result depends on
                // neither the vector level nor the thread count.
                oracle::morpho_plane(code, radius, want, sz.w, sz.h);
                OnEachPath([&](const std::string& path) {
                    TestImage img(sz.w, sz.h, 8);
                    FillGray(img.get(), [&](int x, int y) { return in[(size_t)y * sz.w + x]; });
                    ASSERT_EQ(morpho_8bits(code, radius, img.get(), img.get(), nullptr), 0);
                    ASSERT_EQ(Plane(img.get()), want)
                        << sz.w << "x" << sz.h << " code " << code << " radius " << radius << ", " << path;
                });
            }
}

TEST(Morpho, StripsBandsAndSubAreasGiveTheStraightforwardBytes) {
    // Areas wide enough to be cut into strips of columns at the larger radii
    // (the rings of a strip stay in the cache), inside bigger images, on
    // photograph-like and random pixels; the result in place and in a second
    // image must be the same.
    struct Case {
        // Apart from the second case, which starts at the top left corner, the areas are inset on
        // all four sides, so their rows do not begin at the start of an image row.
        int w, h, bpp;
        int l, t, r, b;  // area
        bool photo;
        std::vector<int> radii;
    } cases[] = {
        {704, 30, 8, 3, 2, 699, 27, true, {3, 15}},
        {252, 26, 24, 0, 0, 251, 25, false, {1, 2, 15}},
        {1700, 9, 24, 1, 1, 1698, 7, true, {5}},
        {97, 41, 8, 5, 3, 90, 39, false, {1, 2, 4}},
    };
    for (const Case& c : cases)
        for (int radius : c.radii)
            for (int code = 1; code <= 8; ++code) {
                SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.bpp << " radius " << radius << " code "
                                                  << code);
                TestImage src(c.w, c.h, c.bpp), want(c.w, c.h, c.bpp);
                for (imgdes* d : {src.get(), want.get()}) {
                    if (c.photo) {
                        kvtest::FillPhotoLike(d, (uint32_t)(c.w + radius));
                    } else {
                        // The generator is created anew for each of the two images, so both
                        // receive the same pixels; one shared generator would give them different
                        // pictures.
                        std::mt19937 g((uint32_t)(c.h + radius));
                        for (int y = 0; y < c.h; ++y)
                            for (int x = 0; x < c.w; ++x)
                                for (int k = 0; k < c.bpp / 8; ++k) kvtest::SetPx(d, x, y, k, (int)(g() % 256));
                    }
                    // The foreground becomes 200 while the two-level steps write 255, so a pixel
                    // inside the area that was skipped differs from one that was processed.
                    if (code >= MORPHO_ERODE_2)  // two levels, one of them not 255
                        for (int y = 0; y < c.h; ++y)
                            for (int x = 0; x < c.w; ++x)
                                for (int k = 0; k < c.bpp / 8; ++k)
                                    kvtest::SetPx(d, x, y, k, kvtest::Px(d, x, y, k) >= 128 ? 200 : 0);
                    ASSERT_EQ(setimagearea(d, c.l, c.t, c.r, c.b), 0);
                }
                oracle::morpho_image(code, radius, want.get());
                const std::vector<uint8_t> expect = kvtest::AllPixels(want.get());
                OnEachPath([&](const std::string& path) {
                    TestImage in_place(c.w, c.h, c.bpp), des(c.w, c.h, c.bpp);
                    // The whole buffer is copied row padding included, which works because the
                    // images have the same width, height and depth and therefore the same row
                    // length.
                    std::memcpy(in_place.d.ibuff, src.d.ibuff, (size_t)src.d.buffwidth * c.h);
                    // The second image starts as a copy of the source so that its pixels outside
                    // the area match the expected image, which was also made from the source
                    // picture.
                    std::memcpy(des.d.ibuff, src.d.ibuff, (size_t)src.d.buffwidth * c.h);
                    ASSERT_EQ(setimagearea(in_place.get(), c.l, c.t, c.r, c.b), 0);
                    ASSERT_EQ(setimagearea(des.get(), c.l, c.t, c.r, c.b), 0);
                    ASSERT_EQ(morpho_8bits(code, radius, in_place.get(), in_place.get(), nullptr), 0);
                    EXPECT_EQ(kvtest::AllPixels(in_place.get()), expect) << "in place, " << path;
                    // The source is read again by each later path, so the call must leave it as it
                    // was; a change would show as a mismatch on the next path.
                    ASSERT_EQ(morpho_8bits(code, radius, src.get(), des.get(), nullptr), 0);
                    EXPECT_EQ(kvtest::AllPixels(des.get()), expect) << "into a second image, " << path;
                });
            }
}

TEST(Morpho, FastGreyStepsMatchOnAPhotographLikeImage) {
    TestImage want(150, 40, 24);
    for (int code = 1; code <= 4; ++code)
        for (int radius : {1, 4, 15}) {
            // The oracle works in place, so the picture has to be filled again for each code and
            // radius, or the operations would pile up on one another.
            kvtest::FillPhotoLike(want.get(), 11);
            oracle::morpho_image(code, radius, want.get());
            OnEachPath([&](const std::string& path) {
                TestImage img(150, 40, 24);
                kvtest::FillPhotoLike(img.get(), 11);
                ASSERT_EQ(morpho_8bits(code, radius, img.get(), img.get(), nullptr), 0);
                ASSERT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get()))
                    << "code " << code << " radius " << radius << ", " << path;
            });
        }
}

TEST(Skeleton, FastThinningMatchesOnAThickNoisyObject) {
    // Many iterations, fronts crossing tile borders, pixels removed late far
    // from where the last changes were.
    TestImage img(150, 90, 8);
    std::mt19937 g(12);
    FillGray(img.get(), [&](int x, int y) {
        // A disc of radius 40 around (70, 45) with the right half of a small disc of radius 6 cut
        // out beside its centre. The hole gives the thinning an inner front as well as the outer
        // one.
        const int dx = x - 70, dy = y - 45;
        const bool disc = dx * dx + dy * dy <= 40 * 40 && !(dx * dx + dy * dy <= 36 && x > 70);
        // About one pixel in 23 is flipped: a set noise bit clears a pixel inside the disc and
        // sets one outside it. The generator is drawn once for each pixel whatever the shape says,
        // so changing the disc leaves the noise pattern as it is.
        const bool noise = g() % 23 == 0;
        return disc != noise ? 255 : 0;
    });
    // Taken before the engine call, which overwrites the image with its result.
    std::vector<uint8_t> want = Plane(img.get());
    oracle::morpho_plane(MORPHO_SKELETON, 1, want, 150, 90);
    ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, img.get(), img.get(), nullptr), 0);
    EXPECT_EQ(Plane(img.get()), want);
}

TEST(Skeleton, FastThinningMatchesTheStraightforwardOne) {
    struct Case {
        // The widths 64, 128, 65 and 130 lie on and just past multiples of 64, and the 3 x 3 and 1
        // x 6 images have hardly any interior, so most or all of their pixels touch the frame.
        int w, h, bpp;
        uint32_t seed;
    } cases[] = {{20, 15, 8, 1}, {70, 30, 8, 2}, {130, 21, 8, 3}, {65, 64, 24, 4},
                 {64, 20, 8, 7}, {128, 9, 8, 8}, {3, 3, 8, 5},   {1, 6, 8, 6}};
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, c.bpp), want(c.w, c.h, c.bpp);
        FillShapes(img.get(), c.seed, 255);
        FillShapes(want.get(), c.seed, 255);
        if (c.bpp == 24) {  // a different picture in each channel
            // FillShapes draws the same picture in all channels, so an engine that mixed them up
            // would go unnoticed. Channel 1 is therefore replaced, in both images alike, by shapes
            // from another seed with the value 180.
            TestImage other(c.w, c.h, 8);
            FillShapes(other.get(), c.seed + 100, 180);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    kvtest::SetPx(img.get(), x, y, 1, kvtest::Px(other.get(), x, y));
                    kvtest::SetPx(want.get(), x, y, 1, kvtest::Px(other.get(), x, y));
                }
        }
        oracle::morpho_image(MORPHO_SKELETON, 1, want.get());
        ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, img.get(), img.get(), nullptr), 0);
        EXPECT_EQ(kvtest::AllPixels(img.get()), kvtest::AllPixels(want.get())) << c.w << "x" << c.h << " seed " << c.seed;
    }
}

TEST(Skeleton, EveryPathGivesTheStraightforwardBytes) {
    // Thick objects take dozens of iterations, so the bands of several
    // threads trade their halo rows many times; random pixels change almost
    // every tile; lines one pixel wide must come out as they went in. Kept
    // pixels keep their own non-zero value. Each case runs in place, into a
    // second image, and onto an area of the same image moved by a few pixels.
    enum Kind { PHOTO, RANDOM, LINES, DISC };
    struct Case {
        const char* what;
        int w, h, bpp;
        // Each area ends at least 3 columns and 2 rows before the image's right and bottom edges.
        // The last check moves it by that much, so a new case has to leave the same room.
        int l, t, r, b;  // area
        Kind kind;
    } cases[] = {
        {"thresholded photograph", 160, 140, 8, 0, 0, 156, 137, PHOTO},
        {"thresholded photograph, 24-bit sub-area", 203, 97, 24, 5, 3, 194, 93, PHOTO},
        {"random pixels, 24-bit", 70, 66, 24, 0, 0, 66, 63, RANDOM},
        {"random pixels in a sub-area", 131, 75, 8, 1, 2, 126, 70, RANDOM},
        {"lines one pixel wide", 100, 80, 8, 2, 2, 95, 76, LINES},
        {"thick disc with holes and noise", 150, 120, 8, 0, 0, 145, 115, DISC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nb = c.bpp / 8;
        TestImage src(c.w, c.h, c.bpp);
        std::mt19937 g((uint32_t)(c.w * 7 + c.kind));
        // The photograph has to be in the image before the loop, which reads each pixel back and
        // replaces it by its two-level version.
        if (c.kind == PHOTO) kvtest::FillPhotoLike(src.get(), (uint32_t)c.w);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < nb; ++k) {
                    int v = 0;
                    if (c.kind == PHOTO) v = kvtest::Px(src.get(), x, y, k) >= 128 ? 200 : 0;
                    // Half of the pixels are 0 and the others take a value from 1 to 255. The 1 +
                    // keeps a foreground pixel from coming out as 0.
                    if (c.kind == RANDOM) v = g() % 2 ? 1 + (int)(g() % 255) : 0;
                    if (c.kind == LINES) v = (y % 9 == 4 && x % 31 < 25) || x % 13 == 6 || (x + y) % 17 == 0 ? 255 : 0;
                    if (c.kind == DISC) {
                        const int ex = x - 70, ey = y - 60, d2 = ex * ex + ey * ey;
                        // A disc of radius 55 with a half disc of radius 7 cut out to the right of
                        // its centre, with about one pixel in 29 flipped by the comparison of the
                        // two conditions.
                        v = (d2 <= 55 * 55 && !(d2 <= 49 && x > 70)) != (g() % 29 == 0) ? 120 : 0;
                    }
                    kvtest::SetPx(src.get(), x, y, k, v);
                }
        // The expected image: the area thinned by the oracle, written at
        // (l + sx, t + sy) of a copy of the source.
        const auto expect = [&](int sx, int sy) {
            TestImage want(c.w, c.h, c.bpp);
            std::memcpy(want.d.ibuff, src.d.ibuff, (size_t)src.d.buffwidth * c.h);
            const int dx = c.r - c.l + 1, dy = c.b - c.t + 1;
            for (int k = 0; k < nb; ++k) {
                std::vector<uint8_t> plane = kvtest::PlaneRect(src.get(), k, c.l, c.t, c.r, c.b);
                oracle::morpho_plane(MORPHO_SKELETON, 1, plane, dx, dy);
                for (int y = 0; y < dy; ++y)
                    for (int x = 0; x < dx; ++x) kvtest::SetPx(want.get(), c.l + sx + x, c.t + sy + y, k, plane[(size_t)y * dx + x]);
            }
            return kvtest::AllPixels(want.get());
        };
        const std::vector<uint8_t> same = expect(0, 0), moved = expect(3, 2);
        OnEachPath([&](const std::string& path) {
            TestImage img(c.w, c.h, c.bpp), des(c.w, c.h, c.bpp);
            for (TestImage* t : {&img, &des}) {
                std::memcpy(t->d.ibuff, src.d.ibuff, (size_t)src.d.buffwidth * c.h);
                ASSERT_EQ(setimagearea(t->get(), c.l, c.t, c.r, c.b), 0);
            }
            ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, img.get(), img.get(), nullptr), 0);
            // Compared with == inside EXPECT_TRUE so that a failure prints the message and not the
            // contents of two whole images.
            EXPECT_TRUE(kvtest::AllPixels(img.get()) == same) << "in place, " << path;
            ASSERT_EQ(setimagearea(src.get(), c.l, c.t, c.r, c.b), 0);
            ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, src.get(), des.get(), nullptr), 0);
            EXPECT_TRUE(kvtest::AllPixels(des.get()) == same) << "into a second image, " << path;
            // A copy of the descriptor only: it refers to the same pixels as des but can carry an
            // area of its own, which gives a source and a destination that overlap in one buffer.
            imgdes to = *des.get();
            // The previous call left its result in des, so the source picture is restored before
            // the overlapping run.
            std::memcpy(des.d.ibuff, src.d.ibuff, (size_t)src.d.buffwidth * c.h);
            ASSERT_EQ(setimagearea(des.get(), c.l, c.t, c.r, c.b), 0);
            ASSERT_EQ(setimagearea(&to, c.l + 3, c.t + 2, c.r + 3, c.b + 2), 0);
            // The destination covers most of the source area, so a row written too early would
            // destroy source pixels that have not been read yet.
            ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, des.get(), &to, nullptr), 0);
            EXPECT_TRUE(kvtest::AllPixels(des.get()) == moved) << "onto an overlapping area, " << path;
        });
    }
}

TEST(Skeleton, APixelRemovedAtACornerReachesItsDiagonalNeighbour) {
    // Random 16 x 16 pictures, each with a pixel removed at the corner of an
    // 8 x 8 block (one per corner) whose diagonal neighbour across the
    // corner, quiet until then, becomes removable in the following pass.
    for (uint32_t seed : {10421u, 20847u, 14832u, 1934u}) {
        std::mt19937 g(seed);
        // Between 2 and 6, so a pixel is set with a chance of 2/8 to 6/8, depending on the seed.
        const int dens = 2 + (int)(g() % 5);
        std::vector<uint8_t> in(16 * 16);
        for (auto& v : in) v = (int)(g() % 8) < dens ? 255 : 0;
        std::vector<uint8_t> want = in;
        oracle::morpho_plane(MORPHO_SKELETON, 1, want, 16, 16);
        OnEachPath([&](const std::string& path) {
            TestImage img(16, 16, 8);
            FillGray(img.get(), [&](int x, int y) { return in[(size_t)y * 16 + x]; });
            ASSERT_EQ(morpho_8bits(MORPHO_SKELETON, 1, img.get(), img.get(), nullptr), 0);
            EXPECT_EQ(Plane(img.get()), want) << "seed " << seed << ", " << path;
        });
    }
}
