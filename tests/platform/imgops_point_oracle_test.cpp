// The table-driven point operations against straightforward ones: a
// histogram counted pixel by pixel, tables built the same way, and every
// level of the area mapped one at a time from a copy of the source taken
// before anything is written. Large areas (the pair tables and pair
// histograms), small ones, photo-like and random pixels, 8-bit gray, 8-bit
// colour palette and 24-bit images, in place, into another image and between
// overlapping areas of one image.
#include <cmath>
#include <random>
#include <string>

#include "platform/par/par.h"
#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

typedef uint8_t Luts[3][256];
typedef long Hist[3][256];

bool Colour(const imgdes* d) { return img_bpp(d) == 8 && d->imgtype != 1; }

// Per channel: 24-bit blue, green, red; palette image the colours of its
// entries; gray the pixel value in hist[0]. Returns the number of tables.
int OracleHist(const imgdes* s, Hist hist) {
    std::memset(hist, 0, sizeof(Hist));
    for (unsigned y = s->sty; y <= s->endy; ++y)
        for (unsigned x = s->stx; x <= s->endx; ++x) {
            const uint8_t* r = img_row(s, y);
            if (img_bpp(s) == 24) {
                for (int k = 0; k < 3; ++k) ++hist[k][r[3 * x + k]];
            } else if (Colour(s)) {
                const RGBQUAD& q = s->palette[r[x] < s->colors ? r[x] : 0];
                ++hist[0][q.rgbBlue];
                ++hist[1][q.rgbGreen];
                ++hist[2][q.rgbRed];
            } else {
                ++hist[0][r[x]];
            }
        }
    return (img_bpp(s) == 24 || Colour(s)) ? 3 : 1;
}

void OracleStretch(uint8_t* lut, int lo, int hi) {
    for (int v = 0; v < 256; ++v)
        lut[v] = v <= lo ? 0 : v >= hi ? 255 : (uint8_t)(((v - lo) * 255 + (hi - lo) / 2) / (hi - lo));
}

// Maps src's area into des's area (from their top-left corners, the common
// size), level by level.
void OracleApply(imgdes* src, imgdes* des, const Luts luts) {
    unsigned w = std::min(img_area_w(src), img_area_w(des)), h = std::min(img_area_h(src), img_area_h(des));
    int n = img_bpp(src) / 8;
    std::vector<uint8_t> copy;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned i = 0; i < w * n; ++i) copy.push_back(img_row(src, src->sty + y)[(size_t)src->stx * n + i]);
    bool colour = Colour(src);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned i = 0; i < w * n; ++i) {
            uint8_t v = copy[(size_t)y * w * n + i];
            img_row(des, des->sty + y)[(size_t)des->stx * n + i] = colour ? v : luts[n == 3 ? i % 3 : 0][v];
        }
    if (colour) {
        int c = std::min(src->colors, des->colors);
        for (int i = 0; i < c; ++i) {
            RGBQUAD q = src->palette[i];
            q.rgbBlue = luts[0][q.rgbBlue];
            q.rgbGreen = luts[1][q.rgbGreen];
            q.rgbRed = luts[2][q.rgbRed];
            des->palette[i] = q;
        }
        if (des != src) des->imgtype = src->imgtype;
    }
}

int OracleEqualize(imgdes* src, imgdes* des) {
    Hist hist;
    int nch = OracleHist(src, hist);
    Luts luts;
    for (int k = 0; k < 3; ++k) {
        const long* hk = hist[nch == 1 ? 0 : k];
        long n = 0, cmin = 0;
        for (int v = 0; v < 256; ++v) {
            n += hk[v];
            if (!cmin && hk[v]) cmin = hk[v];
        }
        long cum = 0;
        for (int v = 0; v < 256; ++v) {
            cum += hk[v];
            if (n == cmin)
                luts[k][v] = (uint8_t)v;
            else if (cum < cmin)
                luts[k][v] = 0;
            else
                luts[k][v] = (uint8_t)(((cum - cmin) * 255 + (n - cmin) / 2) / (n - cmin));
        }
    }
    OracleApply(src, des, luts);
    return 0;
}

int OracleHistobrighten(imgdes* src, imgdes* des) {
    Hist hist;
    int nch = OracleHist(src, hist);
    long all[256] = {0}, total = 0;
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < nch; ++k) all[v] += hist[k][v];
        total += all[v];
    }
    long cut = total / 100, cum = 0;
    int lo, hi;
    for (lo = 0; lo < 256; ++lo)
        if ((cum += all[lo]) > cut) break;
    cum = 0;
    for (hi = 255; hi >= 0; --hi)
        if ((cum += all[hi]) > cut) break;
    Luts luts;
    if (hi <= lo)
        for (int v = 0; v < 256; ++v) luts[0][v] = (uint8_t)v;
    else
        OracleStretch(luts[0], lo, hi);
    std::memcpy(luts[1], luts[0], 256);
    std::memcpy(luts[2], luts[0], 256);
    OracleApply(src, des, luts);
    return 0;
}

// Three different tables (blue, green, red); a gray image takes the red one.
void ThreeTables(Luts luts) {
    for (int v = 0; v < 256; ++v) {
        luts[0][v] = (uint8_t)(v * 37 % 256);
        luts[1][v] = (uint8_t)(255 - v);
        luts[2][v] = (uint8_t)((v * v) >> 8);
    }
}

int FastUsetable(imgdes* src, imgdes* des) {
    Luts luts;
    ThreeTables(luts);
    return usetable(luts[2], luts[1], luts[0], src, des);
}

int OracleUsetable(imgdes* src, imgdes* des) {
    Luts luts;
    ThreeTables(luts);
    if (!(img_bpp(src) == 24 || Colour(src))) std::memcpy(luts[0], luts[2], 256);
    OracleApply(src, des, luts);
    return 0;
}

int OracleGamma(imgdes* src, imgdes* des) {
    Luts luts;
    for (int v = 0; v < 256; ++v)
        luts[0][v] = luts[1][v] = luts[2][v] = (uint8_t)std::floor(255.0 * std::pow(v / 255.0, 0.7) + 0.5);
    OracleApply(src, des, luts);
    return 0;
}

struct Op {
    const char* name;
    std::function<int(imgdes*, imgdes*)> fast, oracle;
};

std::vector<Op> Ops() {
    return {
        {"histoequalize", histoequalize, OracleEqualize},
        {"histobrighten", histobrighten, OracleHistobrighten},
        {"usetable", FastUsetable, OracleUsetable},
        {"gammabrighten", [](imgdes* s, imgdes* d) { return gammabrighten(0.7, s, d); }, OracleGamma},
    };
}

enum Kind { kGray, kPalette, kRgb };

// An image of the kind with photo-like or random pixels; the palette image
// has a palette of 200 colours (indices 200..255 stand for entry 0).
void MakeImage(TestImage* img, unsigned w, unsigned h, Kind kind, bool photo, uint32_t seed) {
    if (img->d.hBitmap) freeimage(&img->d);
    ASSERT_EQ(allocimage(&img->d, w, h, kind == kRgb ? 24 : 8), 0);
    if (photo)
        FillPhotoLike(img->get(), seed);
    else
        FillRandom(img->get(), seed);
    if (kind == kPalette) {
        img->d.colors = 200;
        MakeColourPalette(img->get(), [](int i) { return RGBQUAD{(BYTE)(i * 5), (BYTE)(255 - i), (BYTE)(i * i), 0}; });
    }
}

// CopyInto, with the palette's length as well.
void Copy(const imgdes* src, TestImage* dst) {
    CopyInto(src, dst);
    if (!src->palette) return;
    dst->d.colors = src->colors;
    std::memcpy(dst->d.palette, src->palette, sizeof(RGBQUAD) * 256);
}

// op in place on a copy of a, at every vector width with one thread and
// with all cores, gives what its oracle gives on another copy.
void ExpectInPlaceAsOracle(const Op& op, const imgdes* a) {
    TestImage want;
    Copy(a, &want);
    ASSERT_EQ(op.oracle(want.get(), want.get()), 0);
    EveryWidthAndThreadCount([&] {
        TestImage t;
        Copy(a, &t);
        ASSERT_EQ(op.fast(t.get(), t.get()), 0);
        ASSERT_TRUE(Snapshot(t.get()) == Snapshot(want.get()));
    });
}

std::string Name(const char* op, Kind kind, bool photo, const char* where) {
    return std::string(op) + (kind == kGray ? " gray" : kind == kPalette ? " palette" : " rgb") +
           (photo ? " photo " : " random ") + where;
}

}  // namespace

TEST(ImgopsPointOracle, TablesMatchTheStraightforwardOperationsInPlaceAndIntoAnotherImage) {
    struct Size {
        unsigned w, h, x0, y0, x1, y1;
    } sizes[] = {{13, 9, 2, 1, 10, 7},
                 {741, 380, 3, 2, 737, 377},   // over 2^18 pixels: pair tables and pair histograms
                 {744, 380, 0, 0, 743, 379}};  // whole rows back to back: bands as runs of bytes
    // The fast operations at every vector width, with one thread and with
    // all cores (the large areas make several bands of rows).
    for (const Op& op : Ops())
        for (Kind kind : {kGray, kPalette, kRgb})
            for (bool photo : {true, false})
                for (const Size& sz : sizes) {
                    SCOPED_TRACE(Name(op.name, kind, photo, sz.w > 100 ? "large" : "small"));
                    TestImage a;
                    MakeImage(&a, sz.w, sz.h, kind, photo, 3);
                    setimagearea(a.get(), sz.x0, sz.y0, sz.x1, sz.y1);
                    ExpectInPlaceAsOracle(op, a.get());

                    // Into another image whose area starts elsewhere.
                    TestImage src, d1, d2;
                    MakeImage(&src, sz.w, sz.h, kind, photo, 4);
                    setimagearea(src.get(), sz.x0, sz.y0, sz.x1, sz.y1);
                    MakeImage(&d1, sz.w + 5, sz.h + 2, kind, !photo, 5);
                    setimagearea(d1.get(), 4, 3, sz.w + 3, sz.h + 1);
                    Copy(d1.get(), &d2);
                    ASSERT_EQ(op.oracle(src.get(), d2.get()), 0);
                    EveryWidthAndThreadCount([&] {
                        TestImage t;
                        Copy(d1.get(), &t);
                        ASSERT_EQ(op.fast(src.get(), t.get()), 0);
                        ASSERT_TRUE(Snapshot(t.get()) == Snapshot(d2.get()));
                    });
                }
}

TEST(ImgopsPointOracle, ArbitraryTablesGiveTheirOwnBytesForEveryLevelAndRowLength) {
    // Rows whose lengths end before, on and after a vector of 64 bytes or a
    // group of three, from areas starting at several offsets from a 64-byte
    // boundary; the area's pixel (x, y) of channel k holds level
    // (y * w + x + 85 k) mod 256, so every channel meets all 256 levels at
    // every position. Random tables, three different ones and one shared by
    // the three channels.
    const unsigned widths[] = {1, 2, 21, 22, 63, 64, 65, 191, 192, 193, 256, 300};
    std::mt19937 rng(21);
    for (int bpp : {8, 24})
        for (unsigned w : widths)
            for (unsigned x0 : {0u, 1u, 5u})
                for (bool shared : {false, true}) {
                    SCOPED_TRACE(std::to_string(bpp) + "-bit width " + std::to_string(w) + " from " +
                                 std::to_string(x0) + (shared ? " one table" : " three tables"));
                    const unsigned h = 256 / w + 2;
                    TestImage a(x0 + w + 3, h + 2, bpp);
                    FillRandom(a.get(), w);
                    setimagearea(a.get(), x0, 1, x0 + w - 1, h);
                    const int nb = bpp / 8;
                    for (unsigned y = 0; y < h; ++y)
                        for (unsigned x = 0; x < w; ++x)
                            for (int k = 0; k < nb; ++k)
                                img_row(a.get(), 1 + y)[(size_t)(x0 + x) * nb + k] = (uint8_t)(y * w + x + 85 * k);
                    Luts luts;
                    for (int k = 0; k < 3; ++k)
                        for (int v = 0; v < 256; ++v) luts[k][v] = (uint8_t)rng();
                    if (shared) std::memcpy(luts[1], luts[0], 256), std::memcpy(luts[2], luts[0], 256);
                    TestImage want;
                    Copy(a.get(), &want);
                    Luts applied;
                    std::memcpy(applied, luts, sizeof applied);
                    if (bpp == 8) std::memcpy(applied[0], luts[2], 256);  // gray takes the red table
                    OracleApply(want.get(), want.get(), applied);
                    EveryWidth([&] {
                        TestImage t;
                        Copy(a.get(), &t);
                        ASSERT_EQ(usetable(luts[2], luts[1], luts[0], t.get(), t.get()), 0);
                        ASSERT_TRUE(Snapshot(t.get()) == Snapshot(want.get()));
                    });
                }
}

TEST(ImgopsPointOracle, CountsPastTheCellsOfThePairTablesStayExact) {
    // A large area mostly of one colour: one thread counts well over 65536
    // pairs of the same two levels, past what a cell of the pair tables
    // holds; the rows below are noise.
    for (Kind kind : {kGray, kRgb})
        for (const Op& op : Ops()) {
            if (op.name != std::string("histoequalize") && op.name != std::string("histobrighten")) continue;
            SCOPED_TRACE(Name(op.name, kind, false, "flat"));
            TestImage a;
            MakeImage(&a, 640, 420, kind, false, 9);
            const int nb = kind == kRgb ? 3 : 1;
            for (unsigned y = 20; y < 420; ++y)
                for (unsigned i = 0; i < 640u * nb; ++i) img_row(a.get(), y)[i] =
                        (uint8_t)(nb == 1 ? 70 : i % 3 == 2 ? 180 : 70 + i % 3);
            setimagearea(a.get(), 0, 3, 639, 418);
            ExpectInPlaceAsOracle(op, a.get());
        }
}

TEST(ImgopsPointOracle, OverlappingAreasOfOneImageReadTheSourceFirst) {
    // The destination area lower right, upper left, and on the same rows.
    struct Shift {
        int dx, dy;
    } shifts[] = {{3, 2}, {-2, -3}, {5, 0}, {-4, 0}, {0, 1}};
    for (const Op& op : Ops())
        for (Kind kind : {kGray, kPalette, kRgb})
            for (unsigned side : {21u, 600u})
                for (const Shift& sh : shifts) {
                    SCOPED_TRACE(Name(op.name, kind, true, side > 100 ? "large" : "small") + " " +
                                 std::to_string(sh.dx) + "," + std::to_string(sh.dy));
                    TestImage a, b;
                    MakeImage(&a, side, side, kind, true, 6);
                    Copy(a.get(), &b);
                    imgdes s1 = a.d, d1 = a.d, s2 = b.d, d2 = b.d;
                    setimagearea(&s1, 5, 5, side - 6, side - 6);
                    setimagearea(&d1, 5 + sh.dx, 5 + sh.dy, side - 6 + sh.dx, side - 6 + sh.dy);
                    setimagearea(&s2, 5, 5, side - 6, side - 6);
                    setimagearea(&d2, 5 + sh.dx, 5 + sh.dy, side - 6 + sh.dx, side - 6 + sh.dy);
                    ASSERT_EQ(op.fast(&s1, &d1), 0);
                    ASSERT_EQ(op.oracle(&s2, &d2), 0);
                    ASSERT_TRUE(Snapshot(a.get()) == Snapshot(b.get()));
                }
}

TEST(ImgopsPointOracle, AverageLevelMatchesTheHistogramCountedPixelByPixel) {
    for (Kind kind : {kGray, kPalette, kRgb})
        for (bool photo : {true, false})
            for (unsigned w : {7u, 777u}) {
                SCOPED_TRACE(Name("calcavglevel", kind, photo, w > 100 ? "large" : "small"));
                TestImage img;
                MakeImage(&img, w, w / 2 + 3, kind, photo, 8);
                setimagearea(img.get(), 1, 2, w - 2, w / 2 + 1);
                Hist hist;
                int nch = OracleHist(img.get(), hist);
                int want[3];
                for (int k = 0; k < 3; ++k) {
                    const long* hk = hist[nch == 1 ? 0 : k];
                    unsigned long long n = 0, sum = 0;
                    for (int v = 0; v < 256; ++v) {
                        n += (unsigned long long)hk[v];
                        sum += (unsigned long long)hk[v] * (unsigned)v;
                    }
                    want[k] = (int)((sum + n / 2) / n);
                }
                // Summed by vectors (gray, 24-bit) in bands of rows.
                EveryWidthAndThreadCount([&] {
                    int r = -1, g = -1, b = -1;
                    ASSERT_EQ(calcavglevel(img.get(), &r, &g, &b), 0);
                    EXPECT_EQ(b, want[0]);
                    EXPECT_EQ(g, want[1]);
                    EXPECT_EQ(r, want[2]);
                });
            }
}

namespace {

// The arithmetic operations with their definitions level by level, at the
// parameters where a formula's edges lie: saturation at both ends, empty and
// full ranges, stretches whose quotient needs its numerators rounded, products
// and quotients past 255.
struct ArithCase {
    std::string name;
    std::function<int(imgdes*, imgdes*)> op;
    std::function<int(int)> f;
};

int Sat(long v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

std::vector<ArithCase> ArithCases() {
    std::vector<ArithCase> c;
    for (int a : {-300, -255, -17, 0, 1, 40, 255, 1000})
        c.push_back({"changebright " + std::to_string(a), [a](imgdes* s, imgdes* d) { return changebright(a, s, d); },
                     [a](int v) { return Sat((long)v + a); }});
    struct Range {
        int lo, hi;
    } ranges[] = {{0, 255}, {0, 1}, {20, 240}, {0, 196}, {1, 197}, {3, 227}, {90, 90}, {0, 0}, {255, 255}, {254, 255}};
    for (Range r : ranges)
        c.push_back({"expandcontrast " + std::to_string(r.lo) + "-" + std::to_string(r.hi),
                     [r](imgdes* s, imgdes* d) { return expandcontrast(r.lo, r.hi, s, d); }, [r](int v) {
                         if (r.lo == r.hi) return v < r.lo ? 0 : 255;
                         return v <= r.lo ? 0 : v >= r.hi ? 255 : ((v - r.lo) * 255 + (r.hi - r.lo) / 2) / (r.hi - r.lo);
                     }});
    for (int m : {0, 1, 2, 3, 100, 128, 200, 255, 256, 100000})
        c.push_back({"multiply " + std::to_string(m), [m](imgdes* s, imgdes* d) { return multiply(m, s, d); },
                     [m](int v) { return Sat((long)v * m); }});
    for (int q : {1, 2, 3, 7, 100, 196, 255, 256, 100000})
        c.push_back({"divide " + std::to_string(q), [q](imgdes* s, imgdes* d) { return divide(q, s, d); },
                     [q](int v) { return v / q; }});
    struct Exchange {
        int lo, hi, to;
    } exchanges[] = {{20, 50, 200}, {0, 255, 7}, {0, 0, 255}, {255, 255, 0}, {100, 100, 100}};
    for (Exchange e : exchanges)
        c.push_back({"exchangelevel " + std::to_string(e.lo) + "-" + std::to_string(e.hi),
                     [e](imgdes* s, imgdes* d) { return exchangelevel(e.lo, e.hi, e.to, s, d); },
                     [e](int v) { return v >= e.lo && v <= e.hi ? e.to : v; }});
    for (int t : {-5, 0, 1, 128, 255, 256})
        c.push_back({"kodalith " + std::to_string(t), [t](imgdes* s, imgdes* d) { return kodalith(t, s, d); },
                     [t](int v) { return v >= t ? 255 : 0; }});
    c.push_back({"brightenmidrange", brightenmidrange, [](int v) { return v + (v * (255 - v) + 255) / 510; }});
    return c;
}

void DefinitionTables(const ArithCase& c, Luts luts) {
    for (int v = 0; v < 256; ++v) luts[0][v] = luts[1][v] = luts[2][v] = (uint8_t)c.f(v);
}

}  // namespace

TEST(ImgopsPointOracle, ArithmeticOperationsGiveTheirDefinitionAtEveryWidth) {
    // A small area whose rows end inside a vector (every level of 0..255
    // occurs in the random image), a whole small image (rows back to back,
    // mapped as one run of bytes), and a large photo-like one of several
    // bands of rows; in place and into another image's area.
    struct Size {
        unsigned w, h, x0, y0, x1, y1;
        bool large;
    } sizes[] = {{77, 40, 3, 2, 73, 37, false}, {64, 30, 0, 0, 63, 29, false}, {700, 260, 1, 3, 698, 257, true}};
    const std::vector<ArithCase> cases = ArithCases();
    for (const Size& sz : sizes)
        for (Kind kind : {kGray, kRgb, kPalette})
            for (bool photo : {true, false}) {
                if (sz.large && (!photo || kind == kPalette)) continue;
                SCOPED_TRACE(Name("", kind, photo, sz.large ? "large" : "small"));
                TestImage a, into;
                MakeImage(&a, sz.w, sz.h, kind, photo, 11);
                setimagearea(a.get(), sz.x0, sz.y0, sz.x1, sz.y1);
                MakeImage(&into, sz.w + 3, sz.h + 1, kind, !photo, 12);
                setimagearea(into.get(), 2, 1, sz.w + 1, sz.h);
                for (const ArithCase& c : cases) {
                    SCOPED_TRACE(c.name);
                    Luts luts;
                    DefinitionTables(c, luts);
                    TestImage want, want_into;
                    Copy(a.get(), &want);
                    OracleApply(want.get(), want.get(), luts);
                    Copy(into.get(), &want_into);
                    OracleApply(a.get(), want_into.get(), luts);
                    auto check = [&] {
                        TestImage t, u;
                        Copy(a.get(), &t);
                        ASSERT_EQ(c.op(t.get(), t.get()), 0);
                        ASSERT_TRUE(Snapshot(t.get()) == Snapshot(want.get()));
                        Copy(into.get(), &u);
                        ASSERT_EQ(c.op(a.get(), u.get()), 0);
                        ASSERT_TRUE(Snapshot(u.get()) == Snapshot(want_into.get()));
                    };
                    if (sz.large)
                        EveryWidth(check);
                    else
                        EveryWidthAndThreadCount(check);
                }
            }
}
