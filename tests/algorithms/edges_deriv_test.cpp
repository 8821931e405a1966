// The derivative operators and their method routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "algorithms/edges/derivatives.h"
#include "platform/imglib/errcodes.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/edges_deriv_oracle.h"
#include "tests/support/test_images.h"

using kvtest::TestImage;

namespace {

// The seed decides the content, so a failing size can be run again with the same bytes. The plane
// is x * y bytes, row after row with no padding. With extremes each byte is 0 or 255, which drives
// differences to their limits: gradient_step then meets 0 - 255 + 127 = -128 and 255 - 0 + 127 =
// 382, and both ends of its clamp are used.
std::vector<uint8_t> RandomPlane(int x, int y, uint32_t seed, bool extremes = false) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(0, 255), coin(0, 1);
    std::vector<uint8_t> v((size_t)x * y);
    for (auto& b : v) b = (uint8_t)(extremes ? 255 * coin(g) : d(g));
    return v;
}

using PlaneOp = std::function<unsigned char*(unsigned char*, int, int)>;
using OracleOp = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, int, int)>;
using MethodOp = std::function<int(imgdes*, imgdes*)>;

// One operator in its three forms. op overwrites a bare plane and returns the pointer it was
// given, oracle returns a new plane and leaves its input alone, and method takes a source and a
// destination image and answers 0 or an error code. minSide is the shortest width or height that
// op processes; below it the plane stays as it is.
struct Operator {
    const char* name;
    PlaneOp op;
    OracleOp oracle;
    MethodOp method;
    int minSide;
    int flat;  // result on a uniform area
};

// The order is part of the contract: RefusedImagesAndAreasAreLeftUnchanged pairs its rc columns
// with these entries by index, so a reordered or inserted row needs the same change there. The
// flat value of gradient is 127 because equal levels leave only the offset in l1 - l3 + 127.
const Operator kOps[] = {
    {"sobel", sobel, oracle::sobel, sobel_method, 2, 0},
    {"rosenfeld", rosenfeld, oracle::rosenfeld, rosenfeld_method, 3, 0},
    {"robert", robert, oracle::robert, roberts_method, 2, 0},
    {"gradient", gradient_step, oracle::gradient_step, subtraction, 2, 127},
};

// 8-bit grayscale image, or 24-bit, filled with f(x, y, channel).
void Fill(imgdes* img, const std::function<int(int, int, int)>& f) {
    // An 8-bit image has a single plane, so f sees channel 0 alone; with 24 bits it is called with
    // the channel as well.
    if (img_bpp(img) == 8)
        kvtest::FillGray(img, [&](int x, int y) { return f(x, y, 0); });
    else
        kvtest::Fill24(img, f);
}

}  // namespace

TEST(EdgesDeriv, OperatorsMatchThePositionByPositionDefinitions) {
    // Sides of 2 reach the borders from both directions at once: no position there has two
    // neighbours, so the 1, 2, 1 weights of Sobel are not used along that side. Tall and wide
    // shapes come in pairs to show up swapped dx and dy.
    const struct {
        int x, y;
    } sizes[] = {{2, 2}, {3, 3}, {2, 7}, {7, 2}, {3, 8}, {8, 3}, {5, 9}, {64, 33}, {33, 64}, {130, 17}};
    for (const Operator& o : kOps)
        for (const auto& s : sizes) {
            // The oracle has no lower limit of its own and would still produce values here. On the
            // 2 x 2 plane 1, 200, 3, 90 the Rosenfeld oracle gets means 2 and 145 left and right,
            // hence 143 everywhere, while the operator leaves such a plane untouched, so the two
            // can't be compared.
            if (s.x < o.minSide || s.y < o.minSide) continue;
            for (int extremes = 0; extremes <= 1; ++extremes) {
                auto in = RandomPlane(s.x, s.y, (uint32_t)(s.x * 131 + s.y + extremes), extremes != 0);
                auto got = in;
                // The operator works in place, so in must be kept as the oracle's input and got is
                // a copy; the returned pointer has to be the buffer passed in.
                ASSERT_EQ(o.op(got.data(), s.x, s.y), got.data());
                EXPECT_EQ(got, o.oracle(in, s.x, s.y))
                    << o.name << " on " << s.x << "x" << s.y << (extremes ? " (0/255)" : "") << "\n"
                    << kvtest::PlaneText(got, s.x);
            }
        }
}

TEST(EdgesDeriv, PhotographLikePlaneMatchesTheDefinitions) {
    // Planes of several bands of rows, with one thread and with all cores.
    for (int h : {61, 97, 130}) {
        // The width is odd, so a row can't be split evenly into vectors of two or more bytes and
        // the tail of each row is exercised too.
        TestImage img(97, h, 8);
        kvtest::FillPhotoLike(img.get(), (uint32_t)h);
        // Taken once for all runs: the operators get copies of this plane, never the image itself.
        auto in = kvtest::Plane(img.get());
        for (int threads : {1, 0}) {
            par::set_threads(threads);
            for (const Operator& o : kOps) {
                auto got = in;
                o.op(got.data(), 97, h);
                EXPECT_EQ(got, o.oracle(in, 97, h)) << o.name << " height " << h << " threads " << threads;
            }
        }
        par::set_threads(0);
    }
}

// Values worked out by hand on
//     0  10 200
//     0  40 200
//   100 100 100
TEST(EdgesDeriv, HandComputedValues) {
    const std::vector<uint8_t> in = {0, 10, 200, 0, 40, 200, 100, 100, 100};
    // In each result the last column and last row repeat the ones before, so four computed values
    // fill all nine places. Robert at (0, 0) is max(|0 - 40|, |10 - 0|) = 40; gradient at row 1,
    // column 0 is 0 - 100 + 127 = 27.
    struct Case {
        const char* name;
        PlaneOp op;
        std::vector<uint8_t> want;
    } cases[] = {
        // Rosenfeld (0, 0): left = col 0 alone (0+0)/2, right (10+200+40+200)/4 = 112,
        // top = row 0 alone (0+10)/2 = 5, bottom (0+40+100+100)/4 = 60: 112.
        {"rosenfeld", rosenfeld, {112, 188, 188, 88, 90, 90, 88, 90, 90}},
        {"robert", robert, {40, 190, 190, 100, 100, 100, 100, 100, 100}},
        {"gradient", gradient_step, {127, 97, 97, 27, 67, 67, 27, 67, 67}},
    };
    for (const Case& c : cases) {
        auto got = in;
        c.op(got.data(), 3, 3);
        EXPECT_EQ(got, c.want) << c.name << "\n" << kvtest::PlaneText(got, 3);
    }
    // Sobel: corner (0, 0) V = (0+10)-(0+40), H = (0+0)-(10+40): sqrt(3400) = 58.3;
    // centre V = 220-400, H = 100-700: saturated; bottom corners use rows 1 and 2
    // with weights 1, 1: sqrt(160^2 + 40^2) and sqrt(40^2 + 160^2) = 164.9.
    auto got = in;
    // Indices are row * 3 + column: 4 is the centre, 6 and 8 the bottom corners. The expected 164
    // also fixes truncation, since rounding 164.9 would give 165.
    sobel(got.data(), 3, 3);
    EXPECT_EQ(got[0], 58);
    EXPECT_EQ(got[4], 255);
    EXPECT_EQ(got[6], 164);
    EXPECT_EQ(got[8], 164);
}

// Levels and results are given as functions of position, so one table serves both depths; the fill
// ignores the channel and each channel must therefore show the same result. On the first and last
// row the Sobel step has weights 1, 1 and reaches only 510, which still saturates, so the
// expectation needs no special case for those rows.
TEST(EdgesDeriv, UniformAndStepAreas) {
    const int W = 10, H = 8;
    struct Case {
        const char* name;
        MethodOp method;
        std::function<int(int, int)> fill;  // level at (x, y)
        std::function<int(int, int)> want;  // result at (x, y)
    } cases[] = {
        {"sobel uniform", sobel_method, [](int, int) { return 77; }, [](int, int) { return 0; }},
        {"rosenfeld uniform", rosenfeld_method, [](int, int) { return 77; }, [](int, int) { return 0; }},
        {"roberts uniform", roberts_method, [](int, int) { return 77; }, [](int, int) { return 0; }},
        {"gradient uniform", subtraction, [](int, int) { return 77; }, [](int, int) { return 127; }},
        // Vertical step between columns 4 and 5: the unnormalised magnitude
        // 1020 saturates on both columns next to it.
        {"sobel vertical step", sobel_method, [](int x, int) { return x <= 4 ? 0 : 255; },
         [](int x, int) { return (x == 4 || x == 5) ? 255 : 0; }},
        // Horizontal step between rows 3 and 4: the upper row of the step
        // gets 0 - 255 + 127, limited to 0; the last row repeats row 6.
        {"gradient dark over bright", subtraction, [](int, int y) { return y <= 3 ? 0 : 255; },
         [](int, int y) { return y == 3 ? 0 : 127; }},
        {"gradient bright over dark", subtraction, [](int, int y) { return y <= 3 ? 255 : 0; },
         [](int, int y) { return y == 3 ? 255 : 127; }},
    };
    for (int bpp : {8, 24})
        for (const Case& c : cases) {
            TestImage img(W, H, bpp);
            Fill(img.get(), [&](int x, int y, int) { return c.fill(x, y); });
            // Source and destination are the same image, so the method has to cope with
            // overwriting its own input. Going on after a failure would compare unprocessed
            // pixels, hence the assertion.
            ASSERT_EQ(c.method(img.get(), img.get()), 0) << c.name;
            for (int k = 0; k < bpp / 8; ++k)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(kvtest::Px(img.get(), x, y, k), c.want(x, y))
                            << c.name << " " << bpp << "-bit at (" << x << ", " << y << ") channel " << k;
        }
}

// The area is cut out as it is: bright pixels around it neither enter the
// result nor change, and each channel of a 24-bit area gets its own result.
TEST(EdgesDeriv, MethodsWorkOnTheAreaAloneChannelByChannel) {
    // Both corners belong to the area, which is why 1 is added: columns 2 to 10 make w = 9 and
    // rows 3 to 8 make h = 6.
    const int L = 2, T = 3, R = 10, B = 8, w = R - L + 1, h = B - T + 1;
    for (int bpp : {8, 24})
        for (const Operator& o : kOps) {
            TestImage img(14, 12, bpp);
            std::mt19937 g(bpp + 5);
            // Inside the area a new number is drawn at each call, so the channels of a 24-bit
            // image differ and a mix-up between them would show.
            Fill(img.get(), [&](int x, int y, int) {
                bool inside = x >= L && x <= R && y >= T && y <= B;
                return inside ? (int)(g() % 256) : 255;
            });
            std::vector<uint8_t> before = kvtest::AllPixels(img.get());
            std::vector<std::vector<uint8_t>> planes;
            // The planes must be cut out before the method runs, because it replaces the area in
            // place.
            for (int k = 0; k < bpp / 8; ++k) planes.push_back(kvtest::PlaneRect(img.get(), k, L, T, R, B));
            ASSERT_EQ(setimagearea(img.get(), L, T, R, B), 0);
            ASSERT_EQ(o.method(img.get(), img.get()), 0) << o.name;
            for (int k = 0; k < bpp / 8; ++k)
                EXPECT_EQ(kvtest::PlaneRect(img.get(), k, L, T, R, B), o.oracle(planes[k], w, h))
                    << o.name << " " << bpp << "-bit channel " << k;
            // Outside the area every byte is as it was.
            std::vector<uint8_t> after = kvtest::AllPixels(img.get());
            const int b = bpp / 8;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 14; ++x)
                    if (x < L || x > R || y < T || y > B)
                        for (int k = 0; k < b; ++k) {
                            // Index into the packed copy of the pixels, 14 per row with b bytes
                            // each: channel 2 of pixel (1, 0) at 24 bits is (0 * 14 + 1) * 3 + 2 =
                            // 5.
                            size_t at = ((size_t)y * 14 + x) * b + k;
                            ASSERT_EQ(after[at], before[at]) << o.name << " changed (" << x << ", " << y << ")";
                        }
        }
}

// The streaming paths on photo-like and random areas of several bands, rows
// that end in part of a vector, both depths, every vector width, one thread
// and all cores: each channel of the area as the definitions give it, every
// byte outside the area as it was. Also a destination area at another place
// of the same image, which must see the source as it was before.
TEST(EdgesDeriv, MethodsMatchTheDefinitionsAtEveryWidthAndThreadCount) {
    struct Area {
        int l, t, r, b;
    };
    const int X = 150, Y = 140;
    // Corners are inclusive. The areas measure 138 x 129, the whole 150 x 140 image, and 36 x 92;
    // the second has nothing outside it, so there the check of untouched pixels finds none to
    // compare.
    const Area areas[] = {{3, 2, 140, 130}, {0, 0, X - 1, Y - 1}, {5, 9, 40, 100}};
    // The loops below change the vector level for the code that runs after them too, so the level
    // found here is put back at the end.
    const int saved = simd::level();
    for (int bpp : {8, 24})
        for (int random = 0; random < 2; ++random) {
            // The reference image is only read after it is filled. Each run starts from a fresh
            // copy, so no result becomes the input of the next level or thread count.
            TestImage ref(X, Y, bpp);
            std::mt19937 g((uint32_t)bpp);
            if (random) {
                Fill(ref.get(), [&](int, int, int) { return (int)(g() % 256); });
            } else {
                kvtest::FillPhotoLike(ref.get(), (uint32_t)bpp + 20);
            }
            for (const Operator& o : kOps)
                for (const Area& a : areas) {
                    const int w = a.r - a.l + 1, h = a.b - a.t + 1;
                    std::vector<std::vector<uint8_t>> want;
                    // Computed once per area, outside the loops over levels and threads, because
                    // the oracle depends on neither.
                    for (int k = 0; k < bpp / 8; ++k)
                        want.push_back(o.oracle(kvtest::PlaneRect(ref.get(), k, a.l, a.t, a.r, a.b), w, h));
                    for (int level = 0; level <= simd::max_level(); ++level)
                        for (int threads : {1, 0}) {
                            simd::set_level(level);
                            par::set_threads(threads);
                            TestImage img(X, Y, bpp);
                            // Copies whole rows, padding included. This relies on both images
                            // having the same width, height and depth, and so the same buffwidth.
                            std::memcpy(img.d.ibuff, ref.d.ibuff, (size_t)ref.d.buffwidth * Y);
                            ASSERT_EQ(setimagearea(img.get(), a.l, a.t, a.r, a.b), 0);
                            ASSERT_EQ(o.method(img.get(), img.get()), 0) << o.name;
                            for (int k = 0; k < bpp / 8; ++k)
                                EXPECT_EQ(kvtest::PlaneRect(img.get(), k, a.l, a.t, a.r, a.b), want[(size_t)k])
                                    << o.name << " " << bpp << "-bit random " << random << " area " << a.l << ","
                                    << a.t << " channel " << k << " level " << level << " threads " << threads;
                            for (int y = 0; y < Y; ++y)
                                for (int x = 0; x < X; ++x) {
                                    if (x >= a.l && x <= a.r && y >= a.t && y <= a.b) continue;
                                    for (int k = 0; k < bpp / 8; ++k)
                                        ASSERT_EQ(kvtest::Px(img.get(), x, y, k), kvtest::Px(ref.get(), x, y, k));
                                }
                        }
                }
            // Source area at (3, 2), destination area at (7, 5) of one image.
            for (const Operator& o : kOps) {
                TestImage img(X, Y, bpp);
                std::memcpy(img.d.ibuff, ref.d.ibuff, (size_t)ref.d.buffwidth * Y);
                // Two descriptors over the same pixels, each with its own area. Both areas are 118
                // x 109 and overlap, the destination lying 4 columns right and 3 rows down: result
                // row 0 goes to image row 5, which is source row 3, so writing it too early would
                // spoil rows still to be read. These runs use the highest level and all cores, as
                // the loops above left them.
                imgdes src = img.d, des = img.d;
                ASSERT_EQ(setimagearea(&src, 3, 2, 120, 110), 0);
                ASSERT_EQ(setimagearea(&des, 7, 5, 124, 113), 0);
                ASSERT_EQ(o.method(&src, &des), 0) << o.name;
                for (int k = 0; k < bpp / 8; ++k)
                    EXPECT_EQ(kvtest::PlaneRect(img.get(), k, 7, 5, 124, 113),
                              o.oracle(kvtest::PlaneRect(ref.get(), k, 3, 2, 120, 110), 118, 109))
                        << o.name << " shifted, channel " << k;
            }
        }
    simd::set_level(saved);
    par::set_threads(0);
}

TEST(EdgesDeriv, ChangeInOneChannelShowsInThatChannelAlone) {
    for (const Operator& o : kOps) {
        TestImage img(9, 9, 24);
        // Channels 0 and 1 are uniform at 60 and must come out as the flat value. Channel 2 steps
        // up to 200 from (4, 4) on, which each operator has to notice; gradient, for one, gives 60
        // - 200 + 127 = -13, limited to 0, along row 3.
        kvtest::Fill24(img.get(), [](int x, int y, int k) { return (k == 2 && x >= 4 && y >= 4) ? 200 : 60; });
        ASSERT_EQ(o.method(img.get(), img.get()), 0);
        const uint8_t flat = (uint8_t)o.flat;
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(kvtest::Plane(img.get(), k), std::vector<uint8_t>(81, flat)) << o.name << " " << k;
        EXPECT_NE(kvtest::Plane(img.get(), 2), std::vector<uint8_t>(81, flat)) << o.name;
    }
}

TEST(EdgesDeriv, RefusedImagesAndAreasAreLeftUnchanged) {
    // The rc columns follow the order of kOps. The last two cases separate the limits: a side of 2
    // is enough for all but Rosenfeld, which needs 3 both ways.
    struct Case {
        std::string what;
        int bpp, w, h;
        int imgtype;  // -1: as allocated
        int rc[4];    // sobel, rosenfeld, roberts, gradient
    } cases[] = {
        {"8-bit palette", 8, 6, 6, 0, {BAD_BPP, BAD_BPP, BAD_BPP, BAD_BPP}},
        {"1-bit", 1, 16, 6, -1, {BAD_BPP, BAD_BPP, BAD_BPP, BAD_BPP}},
        {"4-bit", 4, 6, 6, -1, {BAD_BPP, BAD_BPP, BAD_BPP, BAD_BPP}},
        {"one pixel", 8, 1, 1, -1, {BAD_DATA, BAD_DATA, BAD_DATA, BAD_DATA}},
        {"one row", 8, 9, 1, -1, {BAD_DATA, BAD_DATA, BAD_DATA, BAD_DATA}},
        {"one column", 24, 1, 9, -1, {BAD_DATA, BAD_DATA, BAD_DATA, BAD_DATA}},
        {"two rows", 24, 9, 2, -1, {0, BAD_DATA, 0, 0}},
        {"two columns", 8, 2, 9, -1, {0, BAD_DATA, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            TestImage img(c.w, c.h, c.bpp);
            if (c.imgtype >= 0) img.d.imgtype = c.imgtype;
            std::mt19937 g(i);
            // Raw bytes are written over the full row width because the 1-bit and 4-bit images
            // have no per-pixel fill here, and this way works at any depth.
            for (int y = 0; y < c.h; ++y) {
                unsigned char* r = img_row(img.get(), y);
                for (unsigned b = 0; b < img.d.buffwidth; ++b) r[b] = (unsigned char)g();
            }
            std::vector<uint8_t> before = kvtest::AllPixels(img.get());
            EXPECT_EQ(kOps[i].method(img.get(), img.get()), c.rc[i]) << kOps[i].name << " on " << c.what;
            // An accepted image is changed by the operator, so only refusals are held to the bytes
            // from before.
            if (c.rc[i] != 0) {
                EXPECT_EQ(kvtest::AllPixels(img.get()), before) << kOps[i].name << " on " << c.what;
            }
        }
    }
}

TEST(EdgesDeriv, OperatorsLeaveTooSmallPlanesAlone) {
    // The same five bytes serve as one row of five and as one column of five, so each dimension is
    // tested as the one that is too short.
    std::vector<uint8_t> row = {1, 200, 3, 90, 5};
    for (const Operator& o : kOps) {
        auto a = row, b = row;
        EXPECT_EQ(o.op(a.data(), 5, 1), a.data());
        EXPECT_EQ(o.op(b.data(), 1, 5), b.data());
        EXPECT_EQ(a, row) << o.name;
        EXPECT_EQ(b, row) << o.name;
    }
    // Large enough for the other three operators, but short of the 3 x 3 that Rosenfeld asks for.
    std::vector<uint8_t> two = {1, 200, 3, 90}, copy = two;
    rosenfeld(copy.data(), 2, 2);
    EXPECT_EQ(copy, two);
}

// Out of memory at every allocation in turn: the routine answers -14 and the
// channels it had not finished are unchanged; the ones before keep their
// result.
TEST(EdgesDeriv, OutOfMemoryKeepsUnfinishedChannels) {
    for (const Operator& o : kOps) {
        TestImage ref(8, 7, 24);
        kvtest::FillPhotoLike(ref.get(), 3);
        std::vector<std::vector<uint8_t>> in, want;
        for (int k = 0; k < 3; ++k) {
            in.push_back(kvtest::Plane(ref.get(), k));
            want.push_back(o.oracle(in[k], 8, 7));
        }
        // Each round lets the failure come one allocation later. The first n at which the method
        // succeeds lies past its last allocation and ends the loop; the limit of 20 stops a method
        // that would fail for good.
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 20) << o.name << " never succeeded";
            // Allocated before the failure is armed, so that the method's allocations are the ones
            // hit. The same seed as for ref makes the pixels equal to in.
            TestImage img(8, 7, 24);
            kvtest::FillPhotoLike(img.get(), 3);
            kv_fail_allocations_after(n);
            int rc = o.method(img.get(), img.get());
            // Disarmed at once, before the checks below or the next image allocate anything.
            kv_fail_allocations_after(-1);
            if (rc == 0) break;
            ASSERT_EQ(rc, BAD_MEM) << o.name;
            // Stays true while the channels read so far hold finished results. The first one that
            // doesn't turns it off, and from there each channel must equal its input: channel 0
            // finished and 1 and 2 untouched passes, but channel 2 finished after an untouched
            // channel 1 fails.
            bool done = true;
            for (int k = 0; k < 3; ++k) {
                auto p = kvtest::Plane(img.get(), k);
                if (done && p == want[k]) continue;
                done = false;
                EXPECT_EQ(p, in[k]) << o.name << ": channel " << k << " after failure " << n;
            }
        }
    }
}

// The fast Sobel path takes the square root in single precision; over every
// sum of squares the operator can form, truncating it and saturating at 255
// gives what the double square root gives.
TEST(EdgesDeriv, SinglePrecisionRootTruncatesAsTheDoubleRoot) {
    // V and H are each at most 4 * 255 = 1020 in size, so 2 * 1020 * 1020 = 2080800 bounds the
    // sum. That is below 2^24, so the conversion to float is exact and only the root itself can
    // round. The critical places are just under a square: 65024 has the root 254.998 and must give
    // 254, while 65025 gives 255.
    for (int s = 0; s <= 2 * 1020 * 1020; ++s) {
        const int d = std::min(255, (int)std::sqrt((double)s));
        const int f = std::min(255, (int)std::sqrt((float)s));
        if (d != f) FAIL() << "s = " << s << ": " << d << " against " << f;
    }
}
