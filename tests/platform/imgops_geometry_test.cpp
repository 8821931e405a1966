// Rotation and resizing: box sizes, exact quarter turns, the bilinear turn's
// reach, overlapping areas of one buffer, clipping, interpolation and area
// averaging, palettes, and the bad-input answers.
#include <cmath>

#include "tests/platform/imgops_fixtures.h"
#include "tests/platform/imgops_resize_oracle.h"
#include "tests/platform/imgops_rotate_oracle.h"

using namespace kvtest;

// A box side is the turned extent rounded up, while multiples of 90 degrees must come out exact.
// For 100 x 50 at 45 degrees both sides are (100 + 50) * 0.7071 = 106.07, so 107; for 1 x 1 at 30
// degrees 0.866 + 0.5 = 1.366 gives 2. At 90 degrees a cosine computed in floating point is not
// exactly 0, so plain rounding up could turn 50 into 51.
TEST(ImgopsGeometry, RotateboxSizes) {
    struct Case {
        double angle;
        unsigned w, h;
        unsigned long long dw, dh;
    } cases[] = {
        {90, 100, 50, 50, 100},   {45, 100, 50, 107, 107}, {720, 100, 50, 100, 50},
        {360, 100, 50, 100, 50},  {-720, 100, 50, 100, 50}, {0, 7, 3, 7, 3},
        {-90, 100, 50, 50, 100},  {180, 100, 50, 100, 50},  {30, 1, 1, 2, 2},
        {3600045, 100, 50, 107, 107},
    };
    // Whole turns drop out: 3600045 is 10000 * 360 + 45 and must give the box of 45 degrees, just
    // as 720 and -720 give the unturned size.
    for (const Case& c : cases) {
        unsigned long long dw = 0, dh = 0;
        ASSERT_EQ(rotatebox(c.angle, c.w, c.h, &dw, &dh), 0) << c.angle;
        EXPECT_EQ(dw, c.dw) << c.angle;
        EXPECT_EQ(dh, c.dh) << c.angle;
    }
    unsigned long long dw, dh;
    // NaN and infinity have no sine or cosine to size a box with, so the answer is an error code
    // and the two outputs are not looked at.
    EXPECT_EQ(rotatebox(std::nan(""), 5, 5, &dw, &dh), BAD_RANGE);
    EXPECT_EQ(rotatebox(INFINITY, 5, 5, &dw, &dh), BAD_RANGE);
}

// For 90 degrees, destination pixel (x, y) is source pixel (2 - y, x): (0, 0) takes (2, 0) = 12
// and (1, 0) takes (2, 1) = 15, the first row of that case. Angles a whole turn apart, such as 90
// and -270, share one expected plane.
TEST(ImgopsGeometry, QuarterTurnsMovePixelsUnchanged) {
    // Source 3 x 2: a b c / d e f. Counter-clockwise on screen by 90 degrees
    // gives c f / b e / a d.
    TestImage src(3, 2, 8);
    FillGray(src.get(), [](int x, int y) { return 10 + 3 * y + x; });
    struct Case {
        double angle;
        int w, h;
        std::vector<uint8_t> plane;
    } cases[] = {
        {90, 2, 3, {12, 15, 11, 14, 10, 13}},
        {-270, 2, 3, {12, 15, 11, 14, 10, 13}},
        {180, 3, 2, {15, 14, 13, 12, 11, 10}},
        {270, 2, 3, {13, 10, 14, 11, 15, 12}},
        {-90, 2, 3, {13, 10, 14, 11, 15, 12}},
        {360, 3, 2, {10, 11, 12, 13, 14, 15}},
        {720, 3, 2, {10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        // The destination has exactly the size of the turned box, so the comparison of the whole
        // plane covers each pixel of the turn.
        TestImage des(c.w, c.h, 8);
        ASSERT_EQ(rotate(c.angle, src.get(), des.get()), 0) << c.angle;
        EXPECT_EQ(Plane(des.get()), c.plane) << c.angle;
    }
    // 24-bit and 1-bit alike.
    TestImage rgb(3, 2, 24), rgbd(2, 3, 24);
    Fill24(rgb.get(), [](int x, int y, int k) { return 40 * k + 3 * y + x; });
    ASSERT_EQ(rotate(90, rgb.get(), rgbd.get()), 0);
    // Channel 2 holds 80 to 85 in the layout of the gray 10 to 15, so these are the values of the
    // 90 degree case plus 70.
    EXPECT_EQ(Plane(rgbd.get(), 2), (std::vector<uint8_t>{82, 85, 81, 84, 80, 83}));
    TestImage bits(3, 2, 1), bitsd(2, 3, 1);
    // Source bit (2, 0) must land on (0, 0). The other five bits are expected to be 0, which
    // relies on a new 1-bit image starting with its bits clear.
    SetBit(bits.get(), 2, 0, 1);  // top-right
    ASSERT_EQ(rotate(90, bits.get(), bitsd.get()), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Bit(bitsd.get(), x, y), x == 0 && y == 0) << x << "," << y;
}

TEST(ImgopsGeometry, TurnReachesASymmetricShapeAndLeavesTheRestOfTheBox) {
    TestImage src(10, 10, 8);
    FillGray(src.get(), [](int, int) { return 200; });
    // The box of a 10 x 10 square at 45 degrees is 20 * 0.7071 = 14.14, so 15 each way. Being odd,
    // it has a middle pixel, (7, 7), for the shape to turn about.
    TestImage des(15, 15, 8);
    FillGray(des.get(), [](int, int) { return 7; });
    ASSERT_EQ(rotate(45, src.get(), des.get()), 0);
    EXPECT_EQ(Px(des.get(), 7, 7), 200);
    // Towards a corner of the box the turned square reaches 5 pixels from the centre, while the
    // corner pixel lies about 9.9 away, so it must keep the 7 filled in before the call.
    EXPECT_EQ(Px(des.get(), 0, 0), 7);  // corners of the box lie outside the turned square
    EXPECT_EQ(Px(des.get(), 14, 14), 7);
    // Reached pixels are the level itself (interpolation of equal levels) and
    // form a shape that a quarter turn maps onto itself.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            int v = Px(des.get(), x, y);
            ASSERT_TRUE(v == 200 || v == 7) << x << "," << y;
            // (x, y) to (y, 14 - x) is a quarter turn about (7, 7): (0, 7) goes to (7, 14), (14,
            // 7), (7, 0) and back. A rotation centre slightly off the middle would reach more
            // pixels on one side and fail here.
            EXPECT_EQ(v, Px(des.get(), y, 14 - x)) << x << "," << y;
        }
}

TEST(ImgopsGeometry, RotateEqualsTheStraightforwardRotation) {
    for (double angle : {17.0, 45.0, 90.0, 123.4, -33.0, 200.0, 359.9, -721.5})
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(std::to_string(angle) + " bpp " + std::to_string(bpp));
            const unsigned w = 23, h = 14;
            const int c = bpp / 8;
            TestImage src(w, h, bpp);
            FillRandom(src.get(), 40 + bpp);
            unsigned long long bw, bh;
            ASSERT_EQ(rotatebox(angle, w, h, &bw, &bh), 0);
            TestImage des((int)bw, (int)bh, bpp);
            // Random bytes in the destination make a pixel that the turn should not touch, or one
            // that it misses, show up as a difference; a flat background could hide it.
            FillRandom(des.get(), 41);
            // Both copies are taken before rotate runs. The expected image starts as the
            // destination's own bytes and the oracle turns the source into it, so pixels outside
            // the turned shape are compared as well.
            std::vector<uint8_t> in = AllPixels(src.get()), want = AllPixels(des.get());
            OracleRotate(in, w, h, c, angle, bw, bh, &want, (unsigned)bw, (unsigned)bh);
            ASSERT_EQ(rotate(angle, src.get(), des.get()), 0);
            EXPECT_EQ(AllPixels(des.get()), want);
        }
}

// The reference run uses two separate buffers, so it cannot read what it has already written. The
// run under test has both areas in one buffer, starting at the same corner (2, 2), and must give
// the same bytes.
TEST(ImgopsGeometry, OverlappingAreasOfOneBufferRotateTheSourceAsItWas) {
    for (double angle : {90.0, 33.0}) {
        SCOPED_TRACE(angle);
        TestImage img(20, 20, 24);
        FillRandom(img.get(), 17);
        // Expected: the same rotation from a separate copy of the source.
        TestImage ref;
        CopyInto(img.get(), &ref);
        TestImage srccopy;
        CopyInto(img.get(), &srccopy);
        setimagearea(srccopy.get(), 2, 2, 9, 5);
        unsigned long long bw, bh;
        ASSERT_EQ(rotatebox(angle, 8, 4, &bw, &bh), 0);
        // The source area is 8 x 4. At 90 degrees the box is 4 x 8; at 33 degrees it is 9 x 8,
        // from 6.71 + 2.18 = 8.89 and 4.36 + 3.35 = 7.71 rounded up. Both fit in the 20 x 20 image
        // from (2, 2).
        setimagearea(ref.get(), 2, 2, 2 + (unsigned)bw - 1, 2 + (unsigned)bh - 1);
        ASSERT_EQ(rotate(angle, srccopy.get(), ref.get()), 0);

        // Copying the descriptor gives a second area on the same pixels, not a second image. The
        // pixels still belong to img, so dst must not be freed.
        imgdes dst = img.d;
        setimagearea(img.get(), 2, 2, 9, 5);
        setimagearea(&dst, 2, 2, 2 + (unsigned)bw - 1, 2 + (unsigned)bh - 1);
        ASSERT_EQ(rotate(angle, img.get(), &dst), 0);
        // Both images held the same bytes before the turn, so comparing whole planes also checks
        // that nothing outside the destination area changed.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Plane(img.get(), k), Plane(ref.get(), k));
    }
}

// The area is smaller than the 4 x 6 box, so its first pixel (1, 1) must equal pixel (0, 0) of the
// full turn. The turn is cut off at the right and bottom, not scaled or centred, and the border
// keeps its 9.
TEST(ImgopsGeometry, ClippedDestinationGetsTheTopLeftOfTheTurn) {
    TestImage src(6, 4, 8);
    FillRandom(src.get(), 3);
    TestImage full(4, 6, 8), part(3, 5, 8);
    FillGray(part.get(), [](int, int) { return 9; });
    ASSERT_EQ(rotate(90, src.get(), full.get()), 0);
    setimagearea(part.get(), 1, 1, 2, 4);  // 2 x 4 of the 4 x 6 box
    ASSERT_EQ(rotate(90, src.get(), part.get()), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) {
            bool inside = x >= 1 && y >= 1;
            EXPECT_EQ(Px(part.get(), x, y), inside ? Px(full.get(), x - 1, y - 1) : 9) << x << "," << y;
        }
}

TEST(ImgopsGeometry, EightBitDestinationTakesTheSourcePalette) {
    TestImage src(3, 2, 8);
    // Red is i, so no two entries are equal and an unchanged colour has just one matching index.
    // That lets the plane be compared by index after an operation that works on colours.
    MakeColourPalette(src.get(), [](int i) { return RGBQUAD{(BYTE)(i * 7), (BYTE)(255 - i), (BYTE)i, 0}; });
    FillGray(src.get(), [](int x, int y) { return 40 * y + 5 * x; });
    // Neither operation may change a colour here: one is a quarter turn and the other a resize to
    // the same size. The indices therefore survive, and the destination's gray ramp must give way
    // to the source palette, type included.
    for (int op = 0; op < 2; ++op) {
        TestImage des(op == 0 ? 2 : 3, op == 0 ? 3 : 2, 8);  // made with the gray ramp
        ASSERT_EQ(op == 0 ? rotate(90, src.get(), des.get()) : resizeex(src.get(), des.get(), 1), 0);
        EXPECT_EQ(des.d.imgtype, 0);
        EXPECT_EQ(std::memcmp(des.d.palette, src.d.palette, 256 * sizeof(RGBQUAD)), 0);
        if (op == 0)
            EXPECT_EQ(Plane(des.get()), (std::vector<uint8_t>{10, 50, 5, 45, 0, 40}));
        else
            EXPECT_EQ(Plane(des.get()), Plane(src.get()));
    }
}

TEST(ImgopsGeometry, ResizeAveragesWhenShrinkingAndInterpolatesWhenGrowing) {
    struct Case {
        const char* name;
        int w, h, nw, nh, mode;
        std::vector<int> in;
        std::vector<uint8_t> out;
    } cases[] = {
        // Pairs averaged, halves rounded up: (30 + 41) / 2 = 35.5 -> 36.
        {"shrink", 4, 1, 2, 1, 1, {10, 20, 30, 41}, {15, 36}},
        // Centres of 4 outputs at -0.25, 0.25, 0.75, 1.25 source pixels.
        {"grow", 2, 1, 4, 1, 1, {0, 255}, {0, 64, 191, 255}},
        // Three into two: overlaps 1 + 1/2 and 1/2 + 1.
        {"shrink 3:2", 3, 1, 2, 1, 1, {0, 90, 180}, {30, 150}},
        {"both axes", 2, 2, 1, 1, 1, {0, 100, 50, 250}, {100}},
        {"vertical grow", 1, 2, 1, 4, 1, {0, 255}, {0, 64, 191, 255}},
        {"nearest", 4, 1, 2, 1, 0, {10, 20, 30, 41}, {20, 41}},
        {"same size", 3, 1, 3, 1, 1, {5, 6, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(c.w, c.h, 8), des(c.nw, c.nh, 8);
        // The input list is row by row, so in "both axes" the value 50 is pixel (0, 1) and the
        // single output is (0 + 100 + 50 + 250) / 4 = 100.
        FillGray(src.get(), [&](int x, int y) { return c.in[(size_t)y * c.w + x]; });
        ASSERT_EQ(resizeex(src.get(), des.get(), c.mode), 0);
        EXPECT_EQ(Plane(des.get()), c.out);
    }
}

TEST(ImgopsGeometry, ResizeEqualsTheStraightforwardResize) {
    struct Size {
        // The sizes mix directions on purpose: 30 x 8 to 7 x 29 shrinks one axis while growing the
        // other, 17 x 13 keeps its size, and 64 to 63 shrinks by less than one pixel in total per
        // row.
        unsigned w, h, nw, nh;
    } sizes[] = {{37, 23, 11, 9}, {9, 7, 40, 31}, {17, 13, 17, 13}, {30, 8, 7, 29}, {5, 1, 1, 6}, {64, 64, 63, 1}};
    for (const Size& z : sizes)
        for (int bpp : {8, 24})
            for (int mode : {0, 1}) {
                SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " -> " + std::to_string(z.nw) + "x" +
                             std::to_string(z.nh) + " bpp " + std::to_string(bpp) + " mode " + std::to_string(mode));
                int c = bpp / 8;
                TestImage src(z.w, z.h, bpp), des(z.nw, z.nh, bpp);
                FillRandom(src.get(), z.w * 31 + z.nh);
                std::vector<uint8_t> in;
                // The oracle takes the pixels row by row with the channels of a pixel next to each
                // other, and the result is compared in that same layout.
                for (unsigned y = 0; y < z.h; ++y)
                    for (unsigned x = 0; x < z.w; ++x)
                        for (int k = 0; k < c; ++k) in.push_back((uint8_t)Px(src.get(), x, y, k));
                ASSERT_EQ(resizeex(src.get(), des.get(), mode), 0);
                EXPECT_EQ(AllPixels(des.get()), OracleResize(in, z.w, z.h, c, z.nw, z.nh, mode));
            }
}

TEST(ImgopsGeometry, ResizeReadsOnlyTheSourceAreaAndFillsTheDestinationArea) {
    // A 101-wide area at half size: 50 pixels; a constant area stays constant
    // though the pixels beside it are white.
    TestImage src(103, 3, 24);
    // Columns 0 and 102 are white and lie just beside the area. Each output spans 101 / 50 = 2.02
    // source pixels, the last one ending exactly at the area's right edge, so a span that runs
    // over would pull in white and lift the level above 60 + k.
    Fill24(src.get(), [](int x, int, int k) { return x >= 1 && x <= 101 ? 60 + k : 255; });
    setimagearea(src.get(), 1, 0, 101, 2);
    TestImage des(50, 1, 24);
    ASSERT_EQ(resizeex(src.get(), des.get(), 1), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Plane(des.get(), k), std::vector<uint8_t>(50, (uint8_t)(60 + k)));
}

TEST(ImgopsGeometry, BadInputAndFailedMemoryChangeNothing) {
    // The last number selects the allocation that fails, so it depends on how many allocations the
    // operation makes before that point. Adding, removing or reordering allocations in rotate or
    // resizeex moves the failure to another step, and the number must follow to keep matching the
    // case name. Even a late failure must leave the destination's pixels, palette and type as they
    // were.
    std::vector<RefusedCase> cases = {
        {"rotate nan", [](imgdes* s, imgdes* d) { return rotate(std::nan(""), s, d); }, 8, 8, BAD_RANGE, -1},
        {"rotate 4-bit", [](imgdes* s, imgdes* d) { return rotate(90, s, d); }, 4, 4, BAD_BPP, -1},
        {"rotate depths differ", [](imgdes* s, imgdes* d) { return rotate(90, s, d); }, 8, 24, BAD_BPP, -1},
        {"rotate no memory", [](imgdes* s, imgdes* d) { return rotate(30, s, d); }, 24, 24, BAD_MEM, 0},
        {"rotate mask fails", [](imgdes* s, imgdes* d) { return rotate(30, s, d); }, 8, 8, BAD_MEM, 2},
        {"resize mode 2", [](imgdes* s, imgdes* d) { return resizeex(s, d, 2); }, 8, 8, BAD_RANGE, -1},
        {"resize 4-bit", [](imgdes* s, imgdes* d) { return resizeex(s, d, 1); }, 4, 4, BAD_BPP, -1},
        {"resize no memory", [](imgdes* s, imgdes* d) { return resizeex(s, d, 1); }, 8, 8, BAD_MEM, 1},
        {"resize palette store fails", [](imgdes* s, imgdes* d) { return resizeex(s, d, 1); }, 8, 8, BAD_MEM, 7},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
}

// Sizes of the source and destination areas; the images around them are made larger.
struct ResizeSize {
    unsigned w, h, nw, nh;
};

// resizeex of a source area (photo-like or random) into a destination area of
// other images, compared with the straightforward resize, outside pixels kept.
void ExpectResizeOfAreaMatches(const ResizeSize& z, int bpp, bool photo) {
    SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + " -> " + std::to_string(z.nw) + "x" +
                 std::to_string(z.nh) + " bpp " + std::to_string(bpp) + (photo ? " photo" : " random"));
    int c = bpp / 8;
    // The margins differ on each side: the source area has 2 columns to its left and 3 to its
    // right, the destination area 3 and 1. Mixed-up offsets therefore do not cancel out.
    TestImage src(z.w + 5, z.h + 3, bpp), des(z.nw + 4, z.nh + 6, bpp);
    photo ? FillPhotoLike(src.get(), 9) : FillRandom(src.get(), 9);
    FillRandom(des.get(), 10);
    setimagearea(src.get(), 2, 1, z.w + 1, z.h);
    setimagearea(des.get(), 3, 2, z.nw + 2, z.nh + 1);
    TestImage before;
    CopyInto(des.get(), &before);
    std::vector<uint8_t> in;
    for (unsigned y = 0; y < z.h; ++y)
        for (unsigned x = 0; x < z.w; ++x)
            for (int k = 0; k < c; ++k) in.push_back((uint8_t)Px(src.get(), x + 2, y + 1, k));
    // A failed ASSERT leaves this helper but not the calling test, so the remaining sizes still
    // run.
    ASSERT_EQ(resizeex(src.get(), des.get(), 1), 0);
    std::vector<uint8_t> want = OracleResize(in, z.w, z.h, c, z.nw, z.nh, 1);
    for (int k = 0; k < c; ++k)
        EXPECT_EQ(Plane(des.get(), k), Expect(before.get(), k, 3, 2, z.nw + 2, z.nh + 1, [&](int x, int y) {
                      // Image coordinates are brought back to the area's origin (3, 2) before
                      // indexing the oracle's result, whose rows are nw pixels long.
                      return want[((size_t)(y - 2) * z.nw + (x - 3)) * c + k];
                  })) << k;
}

TEST(ImgopsGeometry, ResizeOfPhotoLikeAreasEqualsTheStraightforwardResize) {
    // Halving through a power-of-two and another width (two taps per sample),
    // shrinking by more than half (many taps), growing, into destination areas.
    const ResizeSize sizes[] = {{128, 64, 64, 32}, {300, 90, 151, 60}, {210, 70, 40, 13}, {100, 40, 250, 97}};
    for (const ResizeSize& z : sizes)
        for (int bpp : {8, 24})
            for (bool photo : {true, false}) ExpectResizeOfAreaMatches(z, bpp, photo);
}

TEST(ImgopsGeometry, ResizeAtEveryVectorWidthAndThreadCountEqualsTheStraightforwardResize) {
    // Both axes halved, columns and rows doubled, rows grown by another
    // factor; widths that leave tails after the vector steps, and enough rows
    // for several bands.
    const ResizeSize sizes[] = {{166, 22, 83, 11}, {74, 600, 37, 300}, {43, 9, 86, 18},
                                {21, 300, 42, 600}, {40, 10, 53, 27},  {2, 2, 4, 4}};
    // The images are built anew inside the callback, so each width and thread count starts from
    // identical bytes and no run sees another's output.
    EveryWidthAndThreadCount([&] {
        for (const ResizeSize& z : sizes)
            for (int bpp : {8, 24})
                for (bool photo : {true, false}) ExpectResizeOfAreaMatches(z, bpp, photo);
    });
}

TEST(ImgopsGeometry, RotateOfAPhotoLikeSourceAreaEqualsTheStraightforwardRotation) {
    // The source area read in place from another image, into a destination
    // area; at every vector width, one thread and all cores, and a box tall
    // enough for several bands.
    struct Size {
        unsigned w, h;
    } sizes[] = {{41, 27}, {300, 200}};
    for (double angle : {30.0, -61.0, 90.0, 180.0, -90.0, 0.0})
        for (int bpp : {8, 24})
            for (const Size& z : sizes) {
                SCOPED_TRACE(std::to_string(angle) + " bpp " + std::to_string(bpp) + " " + std::to_string(z.w));
                const unsigned w = z.w, h = z.h;
                const int c = bpp / 8;
                TestImage src(w + 7, h + 4, bpp);
                FillPhotoLike(src.get(), 3);
                setimagearea(src.get(), 5, 3, 5 + w - 1, 3 + h - 1);
                unsigned long long bw, bh;
                ASSERT_EQ(rotatebox(angle, w, h, &bw, &bh), 0);
                // The destination area starts at (4, 1) and leaves 2 columns to its right and 1
                // row below it, so writes past any side of the box are noticed.
                TestImage before((int)bw + 6, (int)bh + 2, bpp);
                FillRandom(before.get(), 4);
                std::vector<uint8_t> in, box;
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x)
                        for (int k = 0; k < c; ++k) in.push_back((uint8_t)Px(src.get(), x + 5, y + 3, k));
                // The box starts as the destination area's present pixels, because the turn leaves
                // those outside the turned shape alone. The oracle then works on the box by
                // itself, and Expect puts it back into the surrounding image.
                for (unsigned y = 0; y < bh; ++y)
                    for (unsigned x = 0; x < bw; ++x)
                        for (int k = 0; k < c; ++k) box.push_back((uint8_t)Px(before.get(), x + 4, y + 1, k));
                OracleRotate(in, w, h, c, angle, bw, bh, &box, (unsigned)bw, (unsigned)bh);
                std::vector<std::vector<uint8_t>> want;
                for (int k = 0; k < c; ++k)
                    want.push_back(Expect(before.get(), k, 4, 1, 4 + (int)bw - 1, 1 + (int)bh - 1, [&](int x, int y) {
                        return box[((size_t)(y - 1) * bw + (x - 4)) * c + k];
                    }));
                // The expected planes are computed once, since they do not depend on vector width
                // or thread count. Each run needs a fresh copy of the destination: turning again
                // into an already turned image would hide pixels that a run failed to write.
                EveryWidthAndThreadCount([&] {
                    TestImage des;
                    CopyInto(before.get(), &des);
                    setimagearea(des.get(), 4, 1, 4 + (unsigned)bw - 1, 1 + (unsigned)bh - 1);
                    ASSERT_EQ(rotate(angle, src.get(), des.get()), 0);
                    for (int k = 0; k < c; ++k) EXPECT_EQ(Plane(des.get(), k), want[k]) << k;
                });
            }
}
