// Two-image operations: each per-channel rule on gray and 24-bit images with
// areas at different places, 1-bit logic, cover, and the bad-input answers.
#include "platform/imglib/ops_util.h"
#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

// A library operation beside its rule for one channel. The same table serves the direct test and
// the comparison with the work-buffer version, so a new entry is covered by both.
struct CombineCase {
    const char* name;
    std::function<int(imgdes*, imgdes*, imgdes*)> op;
    std::function<int(int, int)> f;  // source level, operand level -> result
};

// Sums stop at 255 and differences at 0. The average adds 50 before dividing, which rounds to the
// nearest: levels 10 and 20 give (300 + 1400 + 50) / 100 = 17.
std::vector<CombineCase> CombineCases() {
    return {
        {"add", addimage, [](int a, int b) { return a + b > 255 ? 255 : a + b; }},
        {"sub", subimage, [](int a, int b) { return a - b < 0 ? 0 : a - b; }},
        {"and", andimage, [](int a, int b) { return a & b; }},
        {"or", orimage, [](int a, int b) { return a | b; }},
        {"xor", xorimage, [](int a, int b) { return a ^ b; }},
        {"wtaverage30", [](imgdes* s, imgdes* o, imgdes* d) { return wtaverage(30, s, o, d); },
         [](int a, int b) { return (30 * a + 70 * b + 50) / 100; }},
    };
}

}  // namespace

TEST(ImgopsCombine, PerChannelRulesFromTheAreasTopLeftCorners) {
    for (const CombineCase& c : CombineCases()) {
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(std::string(c.name) + (bpp == 8 ? " gray" : " rgb"));
            TestImage src(7, 6, bpp), opr(5, 5, bpp), des(9, 8, bpp);
            FillRandom(src.get(), 31);
            FillRandom(opr.get(), 32);
            FillRandom(des.get(), 33);
            setimagearea(src.get(), 3, 2, 6, 4);  // 4 x 3
            setimagearea(opr.get(), 0, 1, 4, 4);  // 5 x 4
            setimagearea(des.get(), 2, 3, 8, 7);  // 7 x 5: the common part is 4 x 3
            TestImage before;
            // The destination as it was supplies the expected values outside the combined
            // rectangle.
            CopyInto(des.get(), &before);
            ASSERT_EQ(c.op(src.get(), opr.get(), des.get()), 0);
            int channels = bpp == 8 ? 1 : 3;
            for (int k = 0; k < channels; ++k)
                EXPECT_EQ(Plane(des.get(), k), Expect(before.get(), k, 2, 3, 5, 5, [&](int x, int y) {
                              // Coordinates are the destination's. Its corner (2, 3) meets (3, 2)
                              // in the source, so x + 1 and y - 1, and (0, 1) in the operand, so x
                              // - 2 and y - 2.
                              return c.f(Px(src.get(), x + 1, y - 1, k), Px(opr.get(), x - 2, y - 2, k));
                          })) << k;
        }
    }
}

TEST(ImgopsCombine, OneBitLogicOnBits) {
    TestImage a(10, 1, 1), b(10, 1, 1), d(10, 1, 1);
    // The two patterns repeat every 2 and every 4 pixels, so four neighbours show all four pairs
    // of bits. Ten pixels also reach into a second byte.
    for (int x = 0; x < 10; ++x) {
        SetBit(a.get(), x, 0, x & 1);
        SetBit(b.get(), x, 0, (x >> 1) & 1);
    }
    ASSERT_EQ(xorimage(a.get(), b.get(), d.get()), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Bit(d.get(), x, 0), (x & 1) ^ ((x >> 1) & 1)) << x;
    ASSERT_EQ(andimage(a.get(), b.get(), d.get()), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Bit(d.get(), x, 0), (x & 1) & ((x >> 1) & 1)) << x;
}

TEST(ImgopsCombine, CoverTakesTheOperandWhereItsLevelIsAboveTheThreshold) {
    TestImage src(4, 1, 24), opr(4, 1, 24);
    Fill24(src.get(), [](int, int, int k) { return 10 + k; });
    // Operand levels (luminance) 0, 100, 101, 255.
    Fill24(opr.get(), [](int x, int, int) { return x == 0 ? 0 : x == 1 ? 100 : x == 2 ? 101 : 255; });
    // The source is its own destination, so pixels that are not covered must simply stay 10, 11,
    // 12.
    ASSERT_EQ(cover(100, src.get(), opr.get(), src.get()), 0);
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) {
            int ov = Px(opr.get(), x, 0, k);
            // The choice is made once per pixel from the luminance, and then holds for all three
            // channels. A level equal to the threshold, 100, does not cover.
            bool take = Luma(Px(opr.get(), x, 0, 0), Px(opr.get(), x, 0, 1), Px(opr.get(), x, 0, 2)) > 100;
            EXPECT_EQ(Px(src.get(), x, 0, k), take ? ov : 10 + k) << x << "," << k;
        }
}

TEST(ImgopsCombine, ColourPaletteImagesCombineColoursIntoTheNearestEntries) {
    auto pal = [](int i) {  // 0 black, 1 dark red, 2 dark blue, 3 dark magenta, rest white
        // RGBQUAD lists blue first, so the third number is the red one.
        return i == 1 ? RGBQUAD{0, 0, 100, 0} : i == 2 ? RGBQUAD{100, 0, 0, 0} : i == 3 ? RGBQUAD{100, 0, 100, 0}
             : i == 0 ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{255, 255, 255, 0};
    };
    TestImage a(1, 1, 8), b(1, 1, 8);
    MakeColourPalette(a.get(), pal);
    MakeColourPalette(b.get(), pal);
    SetPx(a.get(), 0, 0, 0, 1);
    SetPx(b.get(), 0, 0, 0, 2);
    ASSERT_EQ(addimage(a.get(), b.get(), a.get()), 0);  // red + blue = magenta
    // The colours are added, giving red 100 and blue 100, which is exactly entry 3.
    EXPECT_EQ(Px(a.get(), 0, 0), 3);
}

TEST(ImgopsCombine, BadInputAndFailedMemoryChangeNothing) {
    // The refused call combines the checked image (source and destination)
    // with the other as operand.
    auto as_dest = [](int (*op)(imgdes*, imgdes*, imgdes*)) {
        // Fits a three-image operation to the two-image form the refusal check calls. The checked
        // image is both read and written, so a partial write would change it.
        return [op](imgdes* o, imgdes* d) { return op(d, o, d); };
    };
    std::vector<RefusedCase> cases = {
        {"add 1-bit", as_dest(addimage), 1, 1, BAD_BPP, -1},
        {"sub 4-bit", as_dest(subimage), 4, 4, BAD_BPP, -1},
        {"or depths differ", as_dest(orimage), 8, 24, BAD_BPP, -1},
        {"xor 4-bit", as_dest(xorimage), 4, 4, BAD_BPP, -1},
        {"wtaverage 101", [](imgdes* o, imgdes* d) { return wtaverage(101, d, o, d); }, 8, 8, BAD_RANGE, -1},
        {"wtaverage -1", [](imgdes* o, imgdes* d) { return wtaverage(-1, d, o, d); }, 24, 24, BAD_RANGE, -1},
        {"cover 1-bit", [](imgdes* o, imgdes* d) { return cover(5, d, o, d); }, 1, 1, BAD_BPP, -1},
        // A colour palette operand makes the work buffers needed.
        {"and no memory", as_dest(andimage), 8, 8, BAD_MEM, 1},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
}

namespace {

// The straightforward two-image operation: both areas copied into work
// buffers, combined pixel by pixel, stored back (ops_util.h).
int OracleCombine(imgdes* s1, imgdes* s2, imgdes* des, const std::function<void(uint8_t*, const uint8_t*, int)>& fn) {
    unsigned w, h, w2, h2;
    // Each source is measured against the destination, and the smaller of the two results is used,
    // so all three areas hold w x h pixels.
    imgops::common_size(s1, des, &w, &h);
    imgops::common_size(s2, des, &w2, &h2);
    w = std::min(w, w2);
    h = std::min(h, h2);
    // One image that needs colour makes the whole operation run in three channels.
    int c = (imgops::work_channels(s1) == 3 || imgops::work_channels(s2) == 3 || imgops::work_channels(des) == 3) ? 3 : 1;
    imgops::Work a, b;
    int rc;
    // Both sources are loaded before anything is stored, so areas that overlap the destination are
    // read as they were. The second load is skipped if the first fails, and rc keeps the code of
    // the failure.
    if ((rc = imgops::load_work(s1, w, h, c, &a)) || (rc = imgops::load_work(s2, w, h, c, &b))) return rc;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) fn(a.row(y) + (size_t)x * c, b.row(y) + (size_t)x * c, c);
    // The result was built in a, the copy of the first source; the destination is written only
    // here.
    return imgops::store_work(a, des);
}

std::function<int(imgdes*, imgdes*, imgdes*)> OraclePerChannel(std::function<int(int, int)> f) {
    // The rule is captured by value, since the returned function outlives this call. The inner
    // reference is enough because OracleCombine has finished before f goes away.
    return [f](imgdes* s1, imgdes* s2, imgdes* d) {
        return OracleCombine(s1, s2, d, [&f](uint8_t* p, const uint8_t* q, int c) {
            for (int k = 0; k < c; ++k) p[k] = (uint8_t)f(p[k], q[k]);
        });
    };
}

int OracleCover(int t, imgdes* s1, imgdes* s2, imgdes* d) {
    return OracleCombine(s1, s2, d, [t](uint8_t* p, const uint8_t* q, int c) {
        // Tests the whole pixel, by luminance for three channels and by its level for one, and
        // then copies all channels or none.
        if ((c == 3 ? Luma(q[0], q[1], q[2]) : q[0]) > t)
            for (int k = 0; k < c; ++k) p[k] = q[k];
    });
}

// The library operation and its slow counterpart, to be run on equal images.
struct OracleCase {
    const char* name;
    std::function<int(imgdes*, imgdes*, imgdes*)> fast, oracle;
};

std::vector<OracleCase> OracleCases() {
    std::vector<OracleCase> out;
    for (const CombineCase& c : CombineCases()) out.push_back({c.name, c.op, OraclePerChannel(c.f)});
    // The two ends of the percentage range, where one source has no weight: (100 * 7 + 50) / 100
    // is 7 again, so the other must come through unchanged.
    out.push_back({"wtaverage0", [](imgdes* s, imgdes* o, imgdes* d) { return wtaverage(0, s, o, d); },
                   OraclePerChannel([](int, int b) { return (100 * b + 50) / 100; })});
    out.push_back({"wtaverage100", [](imgdes* s, imgdes* o, imgdes* d) { return wtaverage(100, s, o, d); },
                   OraclePerChannel([](int a, int) { return (100 * a + 50) / 100; })});
    out.push_back({"cover100", [](imgdes* s, imgdes* o, imgdes* d) { return cover(100, s, o, d); },
                   [](imgdes* s, imgdes* o, imgdes* d) { return OracleCover(100, s, o, d); }});
    return out;
}

// An image of w x h: gray, colour palette (entry i of colours from i) or
// 24-bit, with photo-like or random pixels.
void Make(TestImage* img, int w, int h, int kind, bool photo, uint32_t seed) {
    // An image made earlier is released first, as allocimage fills the descriptor anew.
    if (img->d.hBitmap) freeimage(&img->d);
    ASSERT_EQ(allocimage(&img->d, w, h, kind == 2 ? 24 : 8), 0);
    photo ? FillPhotoLike(img->get(), seed) : FillRandom(img->get(), seed);
    // Each channel follows a different course, so a mix-up of channels changes the colours. i * 7
    // wraps in a byte: entry 40 gets blue 280 - 256 = 24.
    if (kind == 1) MakeColourPalette(img->get(), [](int i) { return RGBQUAD{(BYTE)(i * 7), (BYTE)i, (BYTE)(255 - i), 0}; });
}

}  // namespace

TEST(ImgopsCombine, RowsMatchTheWorkBufferOperationOnEveryKindAndPlacement) {
    // kind 0 gray, 1 colour palette, 2 24-bit; the destination is a third
    // image, the first source or the operand.
    for (const OracleCase& oc : OracleCases())
        for (int kind : {0, 1, 2})
            for (bool photo : {true, false})
                for (int place : {0, 1, 2}) {
                    SCOPED_TRACE(std::string(oc.name) + " kind " + std::to_string(kind) + (photo ? " photo" : " random") +
                                 " place " + std::to_string(place));
                    // Element 0 goes through the library operation and element 1, an exact copy,
                    // through the oracle.
                    TestImage s1[2], s2[2], d[2];
                    Make(&s1[0], 67, 41, kind, photo, 11);
                    // The operand takes the other kind of pixels, so smooth levels always meet
                    // random ones.
                    Make(&s2[0], 59, 45, kind, !photo, 12);
                    Make(&d[0], 71, 43, kind, photo, 13);
                    // The three areas are 62 x 38, 57 x 41 and 66 x 42 and start at different
                    // places. The common part is 57 x 38, which leaves pixels in each area that
                    // must not be written.
                    setimagearea(s1[0].get(), 3, 2, 64, 39);
                    setimagearea(s2[0].get(), 1, 4, 57, 44);
                    setimagearea(d[0].get(), 5, 1, 70, 42);
                    CopyInto(s1[0].get(), &s1[1]);
                    CopyInto(s2[0].get(), &s2[1]);
                    CopyInto(d[0].get(), &d[1]);
                    for (int i = 0; i < 2; ++i) {
                        imgdes* des = place == 0 ? d[i].get() : place == 1 ? s1[i].get() : s2[i].get();
                        ASSERT_EQ((i == 0 ? oc.fast : oc.oracle)(s1[i].get(), s2[i].get(), des), 0);
                    }
                    // All three images are compared, not just the destination, so a write into a
                    // source is caught as well.
                    EXPECT_TRUE(Snapshot(s1[0].get()) == Snapshot(s1[1].get()));
                    EXPECT_TRUE(Snapshot(s2[0].get()) == Snapshot(s2[1].get()));
                    EXPECT_TRUE(Snapshot(d[0].get()) == Snapshot(d[1].get()));
                }
}

TEST(ImgopsCombine, OverlappingAreasOfOneImageAreCombinedFromTheirLevelsBefore) {
    for (const OracleCase& oc : OracleCases())
        for (int kind : {0, 2}) {
            SCOPED_TRACE(std::string(oc.name) + " kind " + std::to_string(kind));
            TestImage img[2];
            Make(&img[0], 40, 30, kind, true, 21);
            CopyInto(img[0].get(), &img[1]);
            for (int i = 0; i < 2; ++i) {
                // Three descriptors of one image: they share its pixels and differ only in their
                // areas.
                imgdes s1 = img[i].d, s2 = img[i].d, d = img[i].d;
                setimagearea(&s1, 0, 0, 30, 20);
                setimagearea(&s2, 6, 4, 36, 24);
                // All areas are 31 x 21, and this one overlaps both sources, so rows still to be
                // read lie among those being written. An operation working row by row without care
                // would pick up its own results.
                setimagearea(&d, 3, 5, 33, 25);
                ASSERT_EQ((i == 0 ? oc.fast : oc.oracle)(&s1, &s2, &d), 0);
            }
            EXPECT_TRUE(Snapshot(img[0].get()) == Snapshot(img[1].get()));
        }
}

TEST(ImgopsCombine, WeightedAverageOfEveryPairOfLevelsAndEveryPercent) {
    // Column x holds level x in one image and row y level y in the other, so one call covers all
    // 65536 pairs, and the loop does so for each of the 101 percentages.
    TestImage a(256, 256, 8), b(256, 256, 8), d(256, 256, 8);
    FillGray(a.get(), [](int x, int) { return x; });
    FillGray(b.get(), [](int, int y) { return y; });
    for (int p = 0; p <= 100; ++p) {
        ASSERT_EQ(wtaverage(p, a.get(), b.get(), d.get()), 0);
        // The expected value rounds halves up: at 50 percent, levels 1 and 2 give (50 + 100 + 50)
        // / 100 = 2.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(Px(d.get(), x, y), (p * x + (100 - p) * y + 50) / 100) << p << " " << x << " " << y;
    }
}
