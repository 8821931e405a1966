// Conversions between depths and the colour quantiser: each against its
// definition on small fixtures, the area, and the bad-input answers.
#include <memory>
#include <set>

#include "platform/imglib/ops_util.h"
#include "tests/platform/imgops_fixtures.h"
#include "tests/platform/imgops_palette_oracle.h"

using namespace kvtest;

namespace {

bool IsGrayRamp(const imgdes* d) {
    for (int i = 0; i < 256; ++i)
        if (d->palette[i].rgbRed != i || d->palette[i].rgbGreen != i || d->palette[i].rgbBlue != i) return false;
    return d->imgtype == 1;
}

// Colour of pixel (x, y) of an 8-bit image through its palette, or of a 24-bit image.
std::vector<int> ColourAt(const imgdes* img, int x, int y) {
    if (img_bpp(img) == 24) return {Px(img, x, y, 0), Px(img, x, y, 1), Px(img, x, y, 2)};
    const RGBQUAD& q = img->palette[Px(img, x, y)];
    return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

}  // namespace

TEST(ImgopsConvert, ColorToGrayTakesTheLuminanceAndMakesAGrayImage) {
    TestImage rgb(4, 3, 24), gray(4, 3, 8);
    FillRandom(rgb.get(), 8);
    ASSERT_EQ(colortogray(rgb.get(), gray.get()), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Px(gray.get(), x, y), Luma(Px(rgb.get(), x, y, 0), Px(rgb.get(), x, y, 1), Px(rgb.get(), x, y, 2)));
    EXPECT_TRUE(IsGrayRamp(gray.get()));

    // A colour palette image in place: each pixel the luminance of its entry.
    TestImage pal(3, 2, 8);
    MakeColourPalette(pal.get(), [](int i) { return RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i / 2), 0}; });
    FillGray(pal.get(), [](int x, int y) { return 100 * y + 7 * x; });
    std::vector<int> expect;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::vector<int> c = ColourAt(pal.get(), x, y);
            expect.push_back(Luma(c[0], c[1], c[2]));
        }
    ASSERT_EQ(colortogray(pal.get(), pal.get()), 0);
    EXPECT_EQ(Plane(pal.get()), std::vector<uint8_t>(expect.begin(), expect.end()));
    EXPECT_TRUE(IsGrayRamp(pal.get()));
}

TEST(ImgopsConvert, PaletteToRgbAndOneBitToEightBit) {
    TestImage pal(3, 2, 8), rgb(3, 2, 24);
    MakeColourPalette(pal.get(), [](int i) { return RGBQUAD{(BYTE)i, (BYTE)(i ^ 0x55), (BYTE)(255 - i), 0}; });
    FillRandom(pal.get(), 6);
    ASSERT_EQ(convertpaltorgb(pal.get(), rgb.get()), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(ColourAt(rgb.get(), x, y), ColourAt(pal.get(), x, y));

    TestImage bits(10, 2, 1), eight(10, 2, 8);
    for (int x = 0; x < 10; x += 3) SetBit(bits.get(), x, 1, 1);
    ASSERT_EQ(convert1bitto8bit(bits.get(), eight.get()), 0);
    EXPECT_EQ(Plane(eight.get()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                       255, 0, 0, 255, 0, 0, 255, 0, 0, 255}));
    EXPECT_TRUE(IsGrayRamp(eight.get()));
}

TEST(ImgopsConvert, EightBitToOneBitThresholdsTheLevelAt128) {
    TestImage gray(9, 1, 8), bits(9, 1, 1);
    FillGray(gray.get(), [](int x, int) { return 120 + 2 * x; });  // 120 .. 136
    ASSERT_EQ(convert8bitto1bit(0, gray.get(), bits.get()), 0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Bit(bits.get(), x, 0), 120 + 2 * x >= 128) << x;
    EXPECT_EQ(bits.d.palette[0].rgbRed, 0);
    EXPECT_EQ(bits.d.palette[1].rgbRed, 255);

    // A colour palette image by the luminance of its entries: pure red (76),
    // pure green (150).
    TestImage pal(2, 1, 8);
    MakeColourPalette(pal.get(), [](int i) { return i == 0 ? RGBQUAD{0, 0, 255, 0} : RGBQUAD{0, 255, 0, 0}; });
    FillGray(pal.get(), [](int x, int) { return x; });
    ASSERT_EQ(convert8bitto1bit(0, pal.get(), bits.get()), 0);
    EXPECT_EQ(Bit(bits.get(), 0, 0), 0);
    EXPECT_EQ(Bit(bits.get(), 1, 0), 1);

    // Mode 1 diffuses: a flat 25 % gray gives about a quarter of white pixels.
    TestImage flat(32, 32, 8), dith(32, 32, 1);
    FillGray(flat.get(), [](int, int) { return 64; });
    ASSERT_EQ(convert8bitto1bit(1, flat.get(), dith.get()), 0);
    int white = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) white += Bit(dith.get(), x, y);
    EXPECT_NEAR(white, 256, 16);
}

TEST(ImgopsConvert, RgbToPaletteKeepsFewColoursExactly) {
    // Four colours in different cells: four entries, every pixel exact, with
    // and without error diffusion.
    const int cols[4][3] = {{10, 200, 30}, {250, 0, 0}, {0, 0, 255}, {128, 128, 128}};
    for (int method : {0, 2}) {
        TestImage rgb(8, 6, 24), pal(8, 6, 8);
        Fill24(rgb.get(), [&](int x, int y, int k) { return cols[(x + 2 * y) % 4][k]; });
        ASSERT_EQ(convertrgbtopalex(256, rgb.get(), pal.get(), method), 0);
        EXPECT_EQ(pal.d.imgtype, 0);
        std::set<int> used;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(ColourAt(pal.get(), x, y), ColourAt(rgb.get(), x, y)) << x << "," << y;
                used.insert(Px(pal.get(), x, y));
            }
        EXPECT_EQ(used.size(), 4u);
    }
}

TEST(ImgopsConvert, RgbToPaletteDiffusionKeepsTheMeanOfAGradient) {
    // Two colours for a ramp: nearest colour alone loses the mean, diffusion
    // keeps it close.
    TestImage rgb(64, 8, 24);
    Fill24(rgb.get(), [](int x, int, int) { return 4 * x; });
    long double mean_in = 0;
    for (int x = 0; x < 64; ++x) mean_in += 4 * x;
    mean_in /= 64;
    TestImage pal(64, 8, 8);
    ASSERT_EQ(convertrgbtopalex(2, rgb.get(), pal.get(), 2), 0);
    long double mean_out = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) mean_out += ColourAt(pal.get(), x, y)[1];
    mean_out /= 64 * 8;
    EXPECT_NEAR((double)mean_out, (double)mean_in, 4.0);
}

TEST(ImgopsConvert, RgbToPaletteIsTheSameOnOneThreadAndOnAllCores) {
    // A photo-like area tall enough for several bands of the colour count:
    // palette and indices do not depend on the split or the vector width.
    TestImage rgb(310, 520, 24);
    FillPhotoLike(rgb.get(), 12);
    setimagearea(rgb.get(), 3, 5, 302, 514);
    std::unique_ptr<Snapshot> first;
    EveryWidthAndThreadCount([&] {
        TestImage pal(305, 512, 8);
        FillRandom(pal.get(), 13);
        setimagearea(pal.get(), 2, 1, 303, 511);
        ASSERT_EQ(convertrgbtopalex(256, rgb.get(), pal.get(), 2), 0);
        if (!first)
            first = std::make_unique<Snapshot>(pal.get());
        else
            EXPECT_TRUE(*first == Snapshot(pal.get()));
    });
}

namespace {

struct QuantCase {
    const char* name;
    int w, h;
    bool photo;
    int colors, method;
    int sx, sy, dx, dy;  // top-left corners of the source and destination areas
};

// Source and destination of a case: the areas are the images less their
// corners' margins, the destination's bytes random before the call.
void MakeQuantPair(const QuantCase& c, TestImage* rgb, TestImage* pal) {
    ASSERT_EQ(allocimage(&rgb->d, c.w + c.sx + 2, c.h + c.sy + 1, 24), 0);
    c.photo ? FillPhotoLike(rgb->get(), 21) : FillRandom(rgb->get(), 21);
    setimagearea(rgb->get(), c.sx, c.sy, c.sx + c.w - 1, c.sy + c.h - 1);
    ASSERT_EQ(allocimage(&pal->d, c.w + c.dx + 1, c.h + c.dy + 3, 8), 0);
    FillRandom(pal->get(), 22);
    setimagearea(pal->get(), c.dx, c.dy, c.dx + c.w - 1, c.dy + c.h - 1);
}

const QuantCase kQuantCases[] = {
    // Wide rows: many groups of rows in flight at once.
    {"photo wide", 700, 90, true, 256, 2, 3, 2, 1, 4},
    // Rows shorter than a group's lead: each group waits on the one above.
    {"random narrow", 150, 230, false, 256, 2, 1, 0, 2, 1},
    {"photo few colours", 213, 67, true, 16, 2, 0, 1, 0, 0},
    {"random two colours", 61, 41, false, 2, 2, 2, 2, 3, 0},
    {"one column", 1, 37, true, 256, 2, 0, 0, 1, 1},
    {"two rows", 300, 2, false, 64, 2, 1, 1, 0, 1},
    {"no diffusion", 333, 71, true, 256, 0, 2, 3, 4, 1},
};

}  // namespace

TEST(ImgopsConvert, RgbToPaletteMatchesTheStraightforwardQuantiser) {
    for (const QuantCase& c : kQuantCases) {
        SCOPED_TRACE(c.name);
        TestImage rgb, want;
        MakeQuantPair(c, &rgb, &want);
        ASSERT_EQ(OracleRgbToPalette(c.colors, rgb.get(), want.get(), c.method), 0);
        Snapshot expect(want.get());
        EveryWidthAndThreadCount([&] {
            TestImage src, pal;
            MakeQuantPair(c, &src, &pal);
            ASSERT_EQ(convertrgbtopalex(c.colors, src.get(), pal.get(), c.method), 0);
            EXPECT_TRUE(Snapshot(pal.get()) == expect);
        });
    }
}

TEST(ImgopsConvert, RgbToPaletteInsideAParallelLoopMatchesTheStraightforwardOne) {
    // Several quantisers at once from the bodies of a loop: their walks share
    // the threads with the loop (fewer threads than rows in flight) and still
    // end with the serial result; and the same on one thread.
    const QuantCase c = kQuantCases[0];
    TestImage rgb, want;
    MakeQuantPair(c, &rgb, &want);
    ASSERT_EQ(OracleRgbToPalette(c.colors, rgb.get(), want.get(), c.method), 0);
    Snapshot expect(want.get());
    struct Guard {
        ~Guard() { par::set_threads(0); }
    } guard;
    for (int threads : {0, 1}) {
        SCOPED_TRACE(threads);
        par::set_threads(threads);
        TestImage pal[6];
        for (TestImage& p : pal) {
            TestImage unused;
            MakeQuantPair(c, &unused, &p);
        }
        int rc[6] = {-1, -1, -1, -1, -1, -1};
        par::for_range(0, 6, 1, [&](int lo, int hi) {
            for (int i = lo; i < hi; ++i) rc[i] = convertrgbtopalex(c.colors, rgb.get(), pal[i].get(), c.method);
        });
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(rc[i], 0);
            EXPECT_TRUE(Snapshot(pal[i].get()) == expect) << i;
        }
    }
}

TEST(ImgopsConvert, ReduceColorsMatchesTheStraightforwardReduction) {
    // A palette image of 200 entries (indices from 200 stand for entry 0),
    // some entries repeated, photo-like (runs of one index) and random,
    // reduced to several counts; and one reduced in place.
    auto make = [](TestImage* img, int w, int h, bool photo, uint32_t seed) {
        ASSERT_EQ(allocimage(&img->d, w, h, 8), 0);
        photo ? FillPhotoLike(img->get(), seed) : FillRandom(img->get(), seed);
        MakeColourPalette(img->get(), [](int i) {
            const int j = i % 150;
            return RGBQUAD{(BYTE)(j * 37), (BYTE)(j * j), (BYTE)(255 - j), 0};
        });
        img->d.colors = 200;
    };
    for (bool photo : {true, false})
        for (int colors : {2, 17, 256}) {
            SCOPED_TRACE(std::to_string(colors) + (photo ? " photo" : " random"));
            TestImage src, want;
            make(&src, 230, 310, photo, 31);
            setimagearea(src.get(), 3, 1, 225, 305);
            auto make_des = [&](TestImage* des) {
                make(des, 226, 309, false, 32);
                setimagearea(des->get(), 1, 2, 223, 306);
                des->d.colors = colors;
            };
            make_des(&want);
            ASSERT_EQ(OracleReduceColors(src.get(), want.get()), 0);
            Snapshot expect(want.get());
            want.d.colors = 256;
            EveryWidthAndThreadCount([&] {
                TestImage des;
                make_des(&des);
                ASSERT_EQ(reduceimagecolors(src.get(), des.get()), 0);
                EXPECT_TRUE(Snapshot(des.get()) == expect);
                des.d.colors = 256;
            });
        }
    TestImage img, want;
    make(&img, 97, 301, true, 33);
    make(&want, 97, 301, true, 33);
    ASSERT_EQ(OracleReduceColors(want.get(), want.get()), 0);
    ASSERT_EQ(reduceimagecolors(img.get(), img.get()), 0);
    EXPECT_TRUE(Snapshot(img.get()) == Snapshot(want.get()));
    img.d.colors = want.d.colors = 256;
}

TEST(ImgopsConvert, ReduceColorsMergesNearColoursIntoTheirMean) {
    // Entries used: 0 and 1 near black (1 pixel at 0, 3 at 4), 2 and 3 near
    // white. Two final colours: black cluster mean 3, white cluster mean 251.
    TestImage img(4, 2, 8), des(4, 2, 8);
    MakeColourPalette(img.get(), [](int i) {
        int v = i == 0 ? 0 : i == 1 ? 4 : i == 2 ? 250 : i == 3 ? 252 : 128;
        return RGBQUAD{(BYTE)v, (BYTE)v, (BYTE)v, 0};
    });
    FillGray(img.get(), [](int x, int y) { return y == 0 ? (x == 0 ? 0 : 1) : (x < 2 ? 2 : 3); });
    des.d.colors = 2;
    ASSERT_EQ(reduceimagecolors(img.get(), &des.d), 0);
    EXPECT_EQ(des.d.imgtype, 0);
    int dark = Px(des.get(), 0, 0), light = Px(des.get(), 0, 1);
    EXPECT_NE(dark, light);
    EXPECT_EQ(des.d.palette[dark].rgbGreen, 3);
    EXPECT_EQ(des.d.palette[light].rgbGreen, 251);
    EXPECT_EQ(Plane(des.get()), (std::vector<uint8_t>{(uint8_t)dark, (uint8_t)dark, (uint8_t)dark, (uint8_t)dark,
                                                     (uint8_t)light, (uint8_t)light, (uint8_t)light,
                                                     (uint8_t)light}));
}

TEST(ImgopsConvert, MatchColorsGivesTheNearestEntryLowestIndexOnATie) {
    TestImage rgb(3, 1, 24), pal(3, 1, 8);
    Fill24(rgb.get(), [](int x, int, int) { return x == 0 ? 10 : x == 1 ? 50 : 200; });
    MakeColourPalette(pal.get(), [](int i) {
        int v = i == 0 ? 0 : i == 1 ? 100 : 255;  // 50 is as far from 0 as from 100
        return RGBQUAD{(BYTE)v, (BYTE)v, (BYTE)v, 0};
    });
    ASSERT_EQ(matchcolorimageex(rgb.get(), pal.get(), 1), 0);
    EXPECT_EQ(Plane(pal.get()), (std::vector<uint8_t>{0, 0, 2}));
}

TEST(ImgopsConvert, TheSourceAreaGoesToTheDestinationAreaOnly) {
    TestImage rgb(5, 4, 24), gray(4, 4, 8);
    FillRandom(rgb.get(), 12);
    FillGray(gray.get(), [](int, int) { return 7; });
    setimagearea(rgb.get(), 2, 1, 4, 2);   // 3 x 2
    setimagearea(gray.get(), 1, 2, 3, 3);  // 3 x 2
    ASSERT_EQ(colortogray(rgb.get(), gray.get()), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = x >= 1 && y >= 2;
            int want = inside ? Luma(Px(rgb.get(), x + 1, y - 1, 0), Px(rgb.get(), x + 1, y - 1, 1),
                                     Px(rgb.get(), x + 1, y - 1, 2))
                              : 7;
            EXPECT_EQ(Px(gray.get(), x, y), want) << x << "," << y;
        }
}

TEST(ImgopsConvert, NearestColourSearchAgreesWithTheFullSearch) {
    // The straightforward search: every entry, squared distance, lowest index
    // on a tie.
    auto full = [](const imgdes* d, int b, int g, int r) {
        int best = 0;
        long bestd = -1;
        for (int i = 0; i < d->colors; ++i) {
            long db = b - d->palette[i].rgbBlue, dg = g - d->palette[i].rgbGreen, dr = r - d->palette[i].rgbRed;
            long dist = db * db + dg * dg + dr * dr;
            if (bestd < 0 || dist < bestd) bestd = dist, best = i;
        }
        return best;
    };
    // Random palettes, one with few distinct colours (many ties), one of five
    // entries, and random colours with the cube's corners; every vector width.
    EveryWidth([&] {
        for (int palette : {0, 1, 2}) {
            SCOPED_TRACE(palette);
            TestImage rgb(200, 100, 24), pal(200, 100, 8);
            FillRandom(rgb.get(), 77 + palette);
            for (int k = 0; k < 3; ++k) SetPx(rgb.get(), 0, 0, k, 255), SetPx(rgb.get(), 1, 0, k, 0);
            uint32_t seed = 99 + palette;
            if (palette == 2) pal.d.colors = 5;
            MakeColourPalette(pal.get(), [&](int) {
                uint32_t v = Rnd(seed);
                return palette == 1 ? RGBQUAD{(BYTE)((v & 3) * 85), (BYTE)((v >> 2 & 3) * 85), (BYTE)((v >> 4 & 1) * 255), 0}
                                    : RGBQUAD{(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), 0};
            });
            ASSERT_EQ(matchcolorimageex(rgb.get(), pal.get(), 0), 0);
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x)
                    ASSERT_EQ(Px(pal.get(), x, y),
                              full(pal.get(), Px(rgb.get(), x, y, 0), Px(rgb.get(), x, y, 1), Px(rgb.get(), x, y, 2)))
                        << x << "," << y;
        }
    });
}

TEST(ImgopsConvert, BadInputAndFailedMemoryChangeNothing) {
    std::vector<RefusedCase> cases = {
        {"gray from 1-bit", colortogray, 1, 8, BAD_BPP, -1},
        {"gray into 24-bit", colortogray, 24, 24, BAD_BPP, -1},
        {"pal from 8-bit", [](imgdes* s, imgdes* d) { return convertrgbtopalex(256, s, d, 2); }, 8, 8, BAD_BPP, -1},
        {"pal 1 colour", [](imgdes* s, imgdes* d) { return convertrgbtopalex(1, s, d, 2); }, 24, 8, BAD_RANGE, -1},
        {"pal method 3", [](imgdes* s, imgdes* d) { return convertrgbtopalex(16, s, d, 3); }, 24, 8, BAD_RANGE, -1},
        {"pal no memory", [](imgdes* s, imgdes* d) { return convertrgbtopalex(256, s, d, 2); }, 24, 8, BAD_MEM, 1},
        {"rgb from 24-bit", convertpaltorgb, 24, 24, BAD_BPP, -1},
        {"1to8 from 8-bit", convert1bitto8bit, 8, 8, BAD_BPP, -1},
        {"8to1 from 24-bit", [](imgdes* s, imgdes* d) { return convert8bitto1bit(0, s, d); }, 24, 1, BAD_BPP, -1},
        {"8to1 mode 2", [](imgdes* s, imgdes* d) { return convert8bitto1bit(2, s, d); }, 8, 1, BAD_RANGE, -1},
        {"reduce from 24-bit", reduceimagecolors, 24, 8, BAD_BPP, -1},
        {"match into 24-bit", [](imgdes* s, imgdes* d) { return matchcolorimageex(s, d, 0); }, 24, 24, BAD_BPP, -1},
    };
    for (const RefusedCase& c : cases) ExpectRefused(c);
    // Final colours outside 2..256 on the destination.
    TestImage src(4, 4, 8), des(4, 4, 8);
    des.d.colors = 1;
    Snapshot before(des.get());
    EXPECT_EQ(reduceimagecolors(src.get(), des.get()), BAD_RANGE);
    EXPECT_TRUE(Snapshot(des.get()) == before);
    des.d.colors = 256;
}

namespace {

void SetGrayRamp(imgdes* des) {
    for (int i = 0; i < des->colors && i < 256; ++i) des->palette[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    des->imgtype = 1;
}

// The straightforward conversions: the area's levels through the work
// buffer (ops_util.h), and each palette index looked up pixel by pixel.
int OracleColorToGray(imgdes* src, imgdes* des) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    imgops::Work wk;
    int rc = imgops::load_work(src, w, h, 1, &wk);
    if (rc) return rc;
    for (unsigned y = 0; y < h; ++y) std::memcpy(img_row(des, des->sty + y) + des->stx, wk.row(y), w);
    SetGrayRamp(des);
    return 0;
}

int OraclePalToRgb(imgdes* src, imgdes* des) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t i = img_row(src, src->sty + y)[src->stx + x];
            const RGBQUAD& q = src->palette[i < src->colors ? i : 0];
            uint8_t* d = img_row(des, des->sty + y) + 3 * (size_t)(des->stx + x);
            d[0] = q.rgbBlue;
            d[1] = q.rgbGreen;
            d[2] = q.rgbRed;
        }
    return 0;
}

// Threshold at the middle level, bit by bit, and 1-bit to levels through
// the luminances of the two palette entries.
int OracleThreshold(imgdes* src, imgdes* des) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    imgops::Work wk;
    int rc = imgops::load_work(src, w, h, 1, &wk);
    if (rc) return rc;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) SetBit(des, des->stx + x, des->sty + y, wk.row(y)[x] >= 128);
    des->palette[0] = RGBQUAD{0, 0, 0, 0};
    des->palette[1] = RGBQUAD{255, 255, 255, 0};
    des->imgtype = 0;
    return 0;
}

int Oracle1To8(imgdes* src, imgdes* des) {
    unsigned w, h;
    imgops::common_size(src, des, &w, &h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const RGBQUAD& q = src->palette[Bit(src, src->stx + x, src->sty + y)];
            img_row(des, des->sty + y)[des->stx + x] = (uint8_t)Luma(q.rgbBlue, q.rgbGreen, q.rgbRed);
        }
    SetGrayRamp(des);
    return 0;
}

// Source kinds: 24-bit, 8-bit gray, 8-bit colour palette of 200 entries
// (indices from 200 stand for entry 0).
void MakeSource(TestImage* img, int w, int h, int kind, bool photo) {
    if (img->d.hBitmap) freeimage(&img->d);
    ASSERT_EQ(allocimage(&img->d, w, h, kind == 0 ? 24 : 8), 0);
    photo ? FillPhotoLike(img->get(), 5) : FillRandom(img->get(), 5);
    if (kind == 2) {
        MakeColourPalette(img->get(), [](int i) { return RGBQUAD{(BYTE)(i * 3), (BYTE)(255 - i), (BYTE)(i * i), 0}; });
        img->d.colors = 200;
    }
}

}  // namespace

TEST(ImgopsConvert, RowConversionsMatchTheStraightforwardOnes) {
    // At every vector width, with one thread and all cores; enough rows for
    // several bands.
    EveryWidthAndThreadCount([&] {
        for (int kind : {0, 1, 2})
            for (bool photo : {true, false}) {
                SCOPED_TRACE(std::to_string(kind) + (photo ? " photo" : " random"));
                TestImage src;
                MakeSource(&src, 83, 600, kind, photo);
                setimagearea(src.get(), 2, 3, 80, 597);
                TestImage d[2];
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(allocimage(&d[i].d, 90, 596, 8), 0);
                    FillRandom(d[i].get(), 6);
                    setimagearea(d[i].get(), 7, 1, 88, 595);
                    ASSERT_EQ((i == 0 ? colortogray : OracleColorToGray)(src.get(), d[i].get()), 0);
                }
                EXPECT_TRUE(Snapshot(d[0].get()) == Snapshot(d[1].get()));
                if (kind == 0) continue;
                TestImage rgb[2];
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(allocimage(&rgb[i].d, 85, 602, 24), 0);
                    FillRandom(rgb[i].get(), 7);
                    setimagearea(rgb[i].get(), 1, 2, 83, 600);
                    ASSERT_EQ((i == 0 ? convertpaltorgb : OraclePalToRgb)(src.get(), rgb[i].get()), 0);
                }
                EXPECT_TRUE(Snapshot(rgb[0].get()) == Snapshot(rgb[1].get()));
                // Areas starting inside a byte of the 1-bit image, both ways.
                TestImage bits[2], eight[2];
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(allocimage(&bits[i].d, 93, 597, 1), 0);
                    FillRandom(bits[i].get(), 8);
                    setimagearea(bits[i].get(), kind == 1 ? 5 : 8, 1, 91, 596);
                    ASSERT_EQ((i == 0 ? convert8bitto1bit(0, src.get(), bits[i].get())
                                      : OracleThreshold(src.get(), bits[i].get())),
                              0);
                    bits[i].d.palette[0] = RGBQUAD{40, 90, 200, 0};
                    bits[i].d.palette[1] = RGBQUAD{250, 10, 70, 0};
                    setimagearea(bits[i].get(), kind == 1 ? 3 : 16, 0, 92, 596);
                    ASSERT_EQ(allocimage(&eight[i].d, 95, 598, 8), 0);
                    FillRandom(eight[i].get(), 9);
                    setimagearea(eight[i].get(), 6, 1, 94, 597);
                    ASSERT_EQ((i == 0 ? convert1bitto8bit : Oracle1To8)(bits[i].get(), eight[i].get()), 0);
                }
                EXPECT_TRUE(Snapshot(bits[0].get()) == Snapshot(bits[1].get()));
                EXPECT_TRUE(Snapshot(eight[0].get()) == Snapshot(eight[1].get()));
            }
    });
}

TEST(ImgopsConvert, EightBitToGrayInPlaceAndBetweenOverlappingAreas) {
    for (int kind : {1, 2})
        for (int shift : {0, 3, -2}) {
            SCOPED_TRACE(std::to_string(kind) + " shift " + std::to_string(shift));
            TestImage img[2];
            MakeSource(&img[0], 50, 40, kind, true);
            CopyInto(img[0].get(), &img[1]);
            img[1].d.colors = img[0].d.colors;
            for (int i = 0; i < 2; ++i) {
                imgdes s = img[i].d, d = img[i].d;
                setimagearea(&s, 5, 5, 40, 30);
                setimagearea(&d, 5 + shift, 5 + shift, 40 + shift, 30 + shift);
                ASSERT_EQ((i == 0 ? colortogray : OracleColorToGray)(&s, &d), 0);
                img[i].d.palette = d.palette;
                img[i].d.imgtype = d.imgtype;
            }
            EXPECT_TRUE(Snapshot(img[0].get()) == Snapshot(img[1].get()));
        }
}

TEST(ImgopsConvert, ColorToGrayOfEveryColour) {
    // 4096 x 4096 pixels, each colour once; the rows' ends are the last
    // bytes of the rows (no padding), where the fast rows must stop reading.
    TestImage rgb(4096, 4096, 24), gray(4096, 4096, 8);
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x) {
            uint32_t v = (uint32_t)y * 4096 + (uint32_t)x;
            uint8_t* p = img_row(rgb.get(), y) + 3 * (size_t)x;
            p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16);
        }
    ASSERT_EQ(colortogray(rgb.get(), gray.get()), 0);
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x) {
            const uint8_t* p = img_row(rgb.get(), y) + 3 * (size_t)x;
            ASSERT_EQ(img_row(gray.get(), y)[x], Luma(p[0], p[1], p[2])) << x << " " << y;
        }
}

TEST(ImgopsConvert, LargeColorToGrayIsWrittenPastTheCachesWithTheSameLevels) {
    // An area of more than 8 M pixels has its levels streamed to memory from
    // the first 32-byte boundary of each row; here the rows start 5 bytes
    // into the buffer rows, which are not multiples of 32 bytes long.
    for (bool photo : {true, false}) {
        SCOPED_TRACE(photo ? "photo-like" : "random");
        TestImage src(2903, 2901, 24), want(2907, 2900, 8);
        photo ? FillPhotoLike(src.get(), 31) : FillRandom(src.get(), 31);
        setimagearea(src.get(), 3, 1, 2902, 2900);
        FillRandom(want.get(), 32);
        setimagearea(want.get(), 5, 0, 2906, 2899);
        ASSERT_EQ(OracleColorToGray(src.get(), want.get()), 0);
        const Snapshot expected(want.get());
        EveryWidthAndThreadCount([&] {
            TestImage gray(2907, 2900, 8);
            FillRandom(gray.get(), 32);
            setimagearea(gray.get(), 5, 0, 2906, 2899);
            ASSERT_EQ(colortogray(src.get(), gray.get()), 0);
            EXPECT_TRUE(Snapshot(gray.get()) == expected);
        });
    }
}
