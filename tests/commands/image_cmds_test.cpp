// The library-backed image commands through DoCommand: dialogs answered as a
// user would, the library call with the record's values, repaint values,
// undo backups taken, kept or discarded, and images that stay as they were
// when a command fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commands/image_cmds.h"
#include "core/command_table.h"
#include "platform/imglib/imgops.h"
#include "tests/platform/imgops_fixtures.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace kvtest;

// How the main window was invalidated by the last command: the standard
// value 25 repaints the area, 27 (bit 2) the whole view, 5 and 15 (bit 4)
// the whole view with erasing.
enum class Paint { None, Area, Whole, Erase };

// Everything a command may change about the current image.
struct ImageState {
    int w, h, bpp, imgtype, colors;
    std::vector<uint8_t> px;
    std::vector<RGBQUAD> pal;
    RECT area;
    // Copies pixels, palette and area rather than keeping the pointer, so the state outlives a
    // command that replaces the image. With colors at 0 the palette copy is empty.
    explicit ImageState(const imgdes* d)
        : w(img_width(d)), h(img_height(d)), bpp(img_bpp(d)), imgtype(d->imgtype), colors(d->colors),
          px(AllPixels(d)), pal(d->palette, d->palette + d->colors) {
        imageareatorect(d, &area);
    }
    // The order of the tests matters: colors is compared before the palettes, so memcmp reads the
    // same number of entries on both sides. An empty palette is skipped because its data() may be
    // null.
    bool operator==(const ImageState& o) const {
        return w == o.w && h == o.h && bpp == o.bpp && imgtype == o.imgtype && colors == o.colors && px == o.px &&
               (pal.empty() || std::memcmp(pal.data(), o.pal.data(), pal.size() * sizeof(RGBQUAD)) == 0) &&
               std::memcmp(&area, &o.area, sizeof area) == 0;
    }
};

// The edges are inclusive, as in the area: a 14 x 11 image is 0, 0, 13, 10 in full.
bool SameRect(const RECT& a, int l, int t, int r, int b) {
    return a.left == l && a.top == t && a.right == r && a.bottom == b;
}

// Run executes one command on a clean slate, and LastPaint, Boxes and UpdateFlag then speak for
// that command alone. CopyCurrent has to be called before Run, as it takes the current image as
// the source of the expected result.
class ImageCmds : public AppTest {
protected:
    // The records keep their values for the run: put them back afterwards.
    int expa[2], chan, mult, divi, exch[3], koda, pixe, post, erod, dila, resi, redp;
    // Nine coefficients and, last, the divisor, as in kConv.
    signed char conv[10];
    double gamma, rota;

    void SetUp() override {
        AppTest::SetUp();
        std::memcpy(expa, ExpaVals, sizeof expa);
        std::memcpy(exch, ExchVals, sizeof exch);
        std::memcpy(conv, ConvVals, sizeof conv);
        chan = ChanVals[0], mult = MultVals[0], divi = DiviVals[0], koda = KodaVals[0], pixe = PixeVals[0];
        post = PostVals[0], erod = ErodeVals[0], dila = DilateVals[0], resi = ResiVals[0];
        redp = RedPalColsVals[0], gamma = GammaVals[0], rota = RotaVals[0];
    }
    void TearDown() override {
        std::memcpy(ExpaVals, expa, sizeof expa);
        std::memcpy(ExchVals, exch, sizeof exch);
        std::memcpy(ConvVals, conv, sizeof conv);
        ChanVals[0] = chan, MultVals[0] = mult, DiviVals[0] = divi, KodaVals[0] = koda, PixeVals[0] = pixe;
        PostVals[0] = post, ErodeVals[0] = erod, DilateVals[0] = dila, ResiVals[0] = resi;
        RedPalColsVals[0] = redp, GammaVals[0] = gamma, RotaVals[0] = rota;
        // The base fixture is torn down last, the reverse of SetUp.
        AppTest::TearDown();
    }

    // The next dialog `id` gets these texts in its edits 300, 301 ... and OK.
    static void Answer(int id, std::vector<std::string> texts) {
        // The texts are captured by value since the script runs when the command opens the dialog.
        // An empty list types nothing and confirms the values the dialog offers.
        headless::OnDialog(id, [texts](HWND dlg) {
            for (size_t k = 0; k < texts.size(); ++k) headless::TypeText(dlg, 300 + (int)k, texts[k]);
            headless::Click(dlg, IDOK);
        });
    }
    static void Cancel(int id) { headless::OnDialog(id, [](HWND dlg) { headless::Click(dlg, IDCANCEL); }); }

    // Clears what earlier commands recorded. DoCommand also repaints, and the repaint clears some
    // bits of UpdateFlag; the tests here therefore judge the kind of repaint by LastPaint and not
    // by the flag.
    void Run(int id) {
        headless::ClearInvalidations();
        headless::ClearMessageBoxes();
        UpdateFlag = 0;
        DoCommand(hWndMain, id, nullptr, 0);
    }
    // The last invalidation of the main window decides; those of other windows are skipped. Erase
    // is tested before whole, so a whole repaint with erasing counts as Erase.
    Paint LastPaint() const {
        Paint p = Paint::None;
        for (const auto& r : headless::Invalidations()) {
            if (r.hwnd != hWndMain) continue;
            p = r.erase ? Paint::Erase : r.whole ? Paint::Whole : Paint::Area;
        }
        return p;
    }
    // A photograph-like current image (a colour palette for 8 bits when
    // `colour`), area l, t, r, b.
    void Photo(int w, int h, int bpp, bool colour, int l, int t, int r, int b) {
        NewImage(w, h, bpp);
        FillPhotoLike(&Image, 5);
        if (colour) {
            // RGBQUAD lists blue, green, red: entry 60 is blue 60, green 195 and red 300 - 256 =
            // 44. The colours are clearly not a gray ramp, so a mixed-up or lost palette is
            // noticed.
            for (int i = 0; i < 256; ++i) Image.palette[i] = RGBQUAD{(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 5), 0};
            Image.imgtype = 0;
        }
        // Called for gray images too, because an earlier photo in the same test may have been a
        // colour one.
        UpdatePaletteColorImage();
        SetArea(l, t, r, b);
    }
    // The current image with its area turned from a separate copy into the
    // destination area l, t, r, b.
    void ExpectedPartTurn(double angle, int l, int t, int r, int b, TestImage* want) {
        CopyCurrent(want);
        // The source is a copy of its own, so the pixels written to want cannot feed back into the
        // turn when both areas overlap.
        TestImage src;
        CopyCurrent(&src);
        // This copies the descriptor, not the pixels: rotate writes into want's buffer while
        // want's own area stays as it was.
        imgdes dst = want->d;
        setimagearea(&dst, (unsigned)l, (unsigned)t, (unsigned)r, (unsigned)b);
        ASSERT_EQ(rotate(angle, src.get(), &dst), 0);
    }
    // A copy of the current image, area included, for the expected result.
    void CopyCurrent(TestImage* dst) {
        // dst must hold no image yet, as its descriptor is overwritten by the allocation.
        ASSERT_EQ(allocimage(&dst->d, img_width(&Image), img_height(&Image), img_bpp(&Image)), 0);
        // copyimage works on the area, so a second descriptor of the same pixels is widened to the
        // full image, which leaves the current selection undisturbed. The real area is set on the
        // copy afterwards.
        imgdes whole = Image;
        setimagearea(&whole, 0, 0, img_width(&Image) - 1, img_height(&Image) - 1);
        ASSERT_EQ(copyimage(&whole, &dst->d), 0);
        setimagearea(&dst->d, Image.stx, Image.sty, Image.endx, Image.endy);
    }
};

// ---- the plain frame ------------------------------------------------------

struct PlainCase {
    int id;
    int dialog;                      // 0: none
    // Must agree with the numbers inside op, which calls the library directly.
    std::vector<std::string> typed;  // answers
    std::function<int(imgdes*)> op;  // the expected library call on a copy
    bool fixed27;                    // 27 whatever the image
};

// The same ten numbers are typed for command 186: nine coefficients with -2 in the middle, then
// the divisor 3.
const signed char kConv[10] = {1, 1, 1, 1, -2, 1, 1, 1, 1, 3};
// A global because the posterize entry's lambda, which captures nothing, reads it; PlainCases
// fills it before building the list.
unsigned char kPoster4[256];

std::vector<PlainCase> PlainCases() {
    posterize_table(4, kPoster4);
    return {
        {161, 0, {}, [](imgdes* d) { return histoequalize(d, d); }, false},
        {162, 0, {}, [](imgdes* d) { return histobrighten(d, d); }, false},
        {171, 418, {"2.5"}, [](imgdes* d) { return gammabrighten(2.5, d, d); }, false},
        {163, 401, {"30", "200"}, [](imgdes* d) { return expandcontrast(30, 200, d, d); }, false},
        {164, 400, {"-20"}, [](imgdes* d) { return changebright(-20, d, d); }, true},
        {165, 400, {"2"}, [](imgdes* d) { return multiply(2, d, d); }, false},
        {166, 400, {"3"}, [](imgdes* d) { return divide(3, d, d); }, false},
        {167, 402, {"10", "60", "0"}, [](imgdes* d) { return exchangelevel(10, 60, 0, d, d); }, false},
        {169, 400, {"100"}, [](imgdes* d) { return kodalith(100, d, d); }, false},
        {170, 0, {}, [](imgdes* d) { return brightenmidrange(d, d); }, false},
        {181, 0, {}, [](imgdes* d) { return sharpengentle(d, d); }, false},
        {182, 0, {}, [](imgdes* d) { return sharpen(d, d); }, false},
        {183, 0, {}, [](imgdes* d) { return outline(d, d); }, false},
        {185, 0, {}, [](imgdes* d) { return removenoise(d, d); }, false},
        {186, 404, {"1", "1", "1", "1", "-2", "1", "1", "1", "1", "3"},
         [](imgdes* d) { return matrixconv(kConv, d, d); }, false},
        {187, 0, {}, [](imgdes* d) { return blur(d, d); }, false},
        {188, 400, {"3"}, [](imgdes* d) { return pixellize(3, d, d); }, false},
        {189, 400, {"4"}, [](imgdes* d) { return usetable(kPoster4, kPoster4, kPoster4, d, d); }, false},
        {195, 400, {"100"}, [](imgdes* d) { return erode(100, d, d); }, true},
        {196, 400, {"-50"}, [](imgdes* d) { return dilate(-50, d, d); }, true},
        {184, 0, {},
         [](imgdes* d) {
             // Three calls in a row: the average red level becomes the value given to kodalith,
             // and the outline is made from that result. A call that fails ends the chain and its
             // code is returned.
             int r, g, b;
             int rc = calcavglevel(d, &r, &g, &b);
             if (rc == 0) rc = kodalith(r, d, d);
             if (rc == 0) rc = outline(d, d);
             return rc;
         },
         false},
    };
}

TEST_F(ImageCmds, PlainCommandsCallTheLibraryWithTheirRecordOnTheAreaAndTakeTheBackup) {
    for (const PlainCase& c : PlainCases()) {
        for (int kind = 0; kind < 3; ++kind) {  // gray, 24-bit, colour palette
            SCOPED_TRACE("command " + std::to_string(c.id) + " kind " + std::to_string(kind));
            // The area 2..10 by 1..8 touches no border of the 14 x 11 image, so there are pixels
            // outside it on each side, and they must stay as they were.
            Photo(14, 11, kind == 1 ? 24 : 8, kind == 2, 2, 1, 10, 8);
            TestImage want;
            CopyCurrent(&want);
            // The expected result is computed on the copy before Run, as the command changes the
            // current image in place.
            ASSERT_EQ(c.op(want.get()), 0);
            if (c.dialog) Answer(c.dialog, c.typed);
            Run(c.id);
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
            if (Image.colors) {
                EXPECT_EQ(std::memcmp(Image.palette, want.d.palette, sizeof(RGBQUAD) * Image.colors), 0);
            }
            EXPECT_EQ(BackUp.yes, 1);
            // PaletteColorImage is 1 for any image that is not grayscale (24-bit
            // too): its backup is the whole image and its repaint value 27.
            bool not_gray = kind != 0;
            EXPECT_TRUE(not_gray ? SameRect(BackUp.rc, 0, 0, 13, 10) : SameRect(BackUp.rc, 2, 1, 10, 8));
            EXPECT_TRUE(SameRect(AreaData.rcArea, 2, 1, 10, 8));
            // Gray images repaint the area unless the command has the fixed value: for kind 0,
            // command 161 gives Area and command 164 gives Whole.
            Paint want_paint = (c.fixed27 || not_gray) ? Paint::Whole : Paint::Area;
            EXPECT_EQ(LastPaint(), want_paint);
            EXPECT_EQ(UpdateFlag & (UF_MODIFIED | UF_HISTOGRAM), (unsigned)(UF_MODIFIED | UF_HISTOGRAM));
        }
    }
}

TEST_F(ImageCmds, RecordsKeepTheConfirmedValuesAndCancelChangesNothing) {
    Photo(8, 8, 8, false, 0, 0, 7, 7);
    Answer(401, {"5", "250"});
    Run(163);
    EXPECT_EQ(ExpaVals[0], 5);
    EXPECT_EQ(ExpaVals[1], 250);
    std::string shown;
    // The script reads the edits before typing anything, so it sees what the dialog offers.
    headless::OnDialog(401, [&](HWND dlg) {
        shown = headless::ItemText(dlg, 300) + "," + headless::ItemText(dlg, 301);
        headless::Click(dlg, IDCANCEL);
    });
    ImageState before(&Image);
    // The first command left a backup; with it gone, BackUp.yes at 0 proves that the cancelled one
    // took none.
    DiscardBackUp();
    Run(163);
    EXPECT_EQ(shown, "5,250");
    EXPECT_TRUE(ImageState(&Image) == before);
    EXPECT_EQ(BackUp.yes, 0);
    EXPECT_EQ(LastPaint(), Paint::None);
}

TEST_F(ImageCmds, ARefusedDepthIsReportedAndStillRepaints) {
    // The commands do not test the depth: the library answers -26, the
    // standard repaint value is set whether or not the call succeeded.
    struct Case {
        int id, dialog, bpp;
    } cases[] = {{161, 0, 1}, {164, 400, 1}, {183, 0, 4}, {184, 0, 1}, {189, 400, 1}, {171, 418, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        NewImage(16, 4, c.bpp);
        ImageState before(&Image);
        // No texts: the values on offer are confirmed, so the refusal is about the depth and not
        // about a value.
        if (c.dialog) Answer(c.dialog, {});
        Run(c.id);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], "Image bits per pixel not supported by function");
        EXPECT_TRUE(ImageState(&Image) == before);
        EXPECT_NE(LastPaint(), Paint::None);
    }
}

TEST_F(ImageCmds, PosterizeTables) {
    unsigned char t[256];
    ASSERT_EQ(posterize_table(1, t), 0);
    EXPECT_EQ(std::vector<unsigned char>(t, t + 256), std::vector<unsigned char>(256, 0));
    ASSERT_EQ(posterize_table(2, t), 0);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(t[v], v < 128 ? 0 : 128) << v;
    ASSERT_EQ(posterize_table(3, t), 0);
    // The results fit an integer step of 256 / levels: for 3 levels the step is 85, so 84 gives 0,
    // 254 gives 170, and 255 begins a fourth level of its own.
    EXPECT_EQ(std::set<int>(t, t + 256), (std::set<int>{0, 85, 170, 255}));
    EXPECT_EQ(t[84], 0);
    EXPECT_EQ(t[85], 85);
    EXPECT_EQ(t[254], 170);
    // With 255 levels the step is 256 / 255 = 1 and the table changes nothing.
    ASSERT_EQ(posterize_table(255, t), 0);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(t[v], v) << v;
    EXPECT_EQ(posterize_table(0, t), BAD_DATA);

    // One level through the command: every pixel of the area 0.
    Photo(6, 5, 24, false, 1, 1, 4, 3);
    Answer(400, {"1"});
    Run(189);
    // The area 1..4 by 1..3 holds 12 pixels, checked plane by plane.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(PlaneRect(&Image, k, 1, 1, 4, 3), std::vector<uint8_t>(12, 0));
}

TEST_F(ImageCmds, ValuesWithoutMeaningAreInvalidDataBeforeAnythingIsDone) {
    // Posterize with 0 levels, a convolution divisor of 0: no backup taken,
    // no repaint, the image as it was.
    struct Case {
        int id, dialog;
        std::vector<std::string> typed;
    } cases[] = {
        {189, 400, {"0"}},
        {186, 404, {"0", "0", "0", "0", "1", "0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Photo(6, 5, 8, false, 0, 0, 5, 4);
        DiscardBackUp();
        ImageState before(&Image);
        Answer(c.dialog, c.typed);
        Run(c.id);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], "Invalid Data");
        EXPECT_TRUE(ImageState(&Image) == before);
        EXPECT_EQ(BackUp.yes, 0);
        EXPECT_EQ(LastPaint(), Paint::None);
    }
}

// ---- rotation -------------------------------------------------------------

TEST_F(ImageCmds, RotationBoxSizes) {
    // At 45 degrees both sides of the box are (100 + 50) * 0.7071 = 106.07, rounded up to 107.
    // 3600045 is 10000 full turns plus 45 degrees and must give the same box.
    NewImage(100, 50, 8);
    struct Case {
        double angle;
        unsigned dx, dy;
    } cases[] = {{90, 50, 100}, {45, 107, 107}, {720, 100, 50}, {-720, 100, 50}, {360, 100, 50},
                 {-90, 50, 100}, {0, 100, 50},   {3600045, 107, 107}};
    for (const Case& c : cases) {
        unsigned dx = 0, dy = 0;
        ASSERT_EQ(calcMinRotImageArea(c.angle, &Image, &dx, &dy), 0) << c.angle;
        EXPECT_EQ(dx, c.dx) << c.angle;
        EXPECT_EQ(dy, c.dy) << c.angle;
    }
    unsigned dx, dy;
    // An angle that is no finite number cannot be reduced to one turn and is answered with an
    // error code, not a size.
    EXPECT_EQ(calcMinRotImageArea(INFINITY, &Image, &dx, &dy), BAD_RANGE);
    EXPECT_EQ(calcMinRotImageArea(std::nan(""), &Image, &dx, &dy), BAD_RANGE);
}

TEST_F(ImageCmds, WholeImageRotationMakesANewImageAndDiscardsTheBackup) {
    struct Case {
        const char* angle;
        int w, h;
    } cases[] = {{"90", 50, 100}, {"45", 107, 107}, {"720", 100, 50}};
    for (const Case& c : cases) {
        for (bool colour : {false, true}) {
            SCOPED_TRACE(std::string(c.angle) + (colour ? " palette" : " gray"));
            Photo(100, 50, 8, colour, 0, 0, 99, 49);
            Run(182);  // leaves a backup
            ASSERT_EQ(BackUp.yes, 1);
            TestImage want(c.w, c.h, 8);
            // Taken from the current image after command 182 changed it and before the rotation
            // replaces it; atof reads the same text that is typed.
            ASSERT_EQ(rotate(std::atof(c.angle), &Image, want.get()), 0);
            std::vector<RGBQUAD> pal(Image.palette, Image.palette + 256);
            Answer(418, {c.angle});
            Run(192);
            EXPECT_TRUE(Boxes().empty());
            ASSERT_EQ(img_width(&Image), c.w);
            ASSERT_EQ(img_height(&Image), c.h);
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
            EXPECT_EQ(std::memcmp(Image.palette, pal.data(), 256 * sizeof(RGBQUAD)), 0);
            EXPECT_EQ(Image.imgtype, colour ? 0 : 1);
            // Even for 720 degrees, where the size stays 100 x 50, the image is a new one and the
            // old backup is gone.
            EXPECT_EQ(BackUp.yes, 0);
            EXPECT_TRUE(SameRect(AreaData.rcArea, 0, 0, c.w - 1, c.h - 1));
            EXPECT_EQ(LastPaint(), Paint::Erase);
            EXPECT_EQ(UpdateFlag & UF_MODIFIED, (unsigned)UF_MODIFIED);
        }
    }
    // 720 degrees moves no pixel.
    Photo(30, 20, 24, false, 0, 0, 29, 19);
    std::vector<uint8_t> before = AllPixels(&Image);
    Answer(418, {"720"});
    Run(192);
    EXPECT_EQ(AllPixels(&Image), before);
}

TEST_F(ImageCmds, PartRotationIsClippedToTheImageAndItsBackupCoversSourceAndDestination) {
    // A 100 x 50 area at the right edge turned by 45 degrees: the 107 x 107
    // box from (60, 20) is cut at the image's right and bottom edges.
    Photo(160, 120, 8, false, 60, 20, 159, 69);  // gray: the backup is not the whole image
    ImageState before(&Image);
    TestImage want;
    // The source is 60..159 by 20..69. The box would end at column 60 + 106 = 166 and row 20 + 106
    // = 126; the 160 x 120 image stops it at 159 and 119.
    ExpectedPartTurn(45, 60, 20, 159, 119, &want);
    Answer(418, {"45"});
    Run(192);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(img_width(&Image), 160);
    EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
    EXPECT_TRUE(SameRect(AreaData.rcArea, 60, 20, 159, 119));
    // The image's own area and AreaData are kept separately and have to agree.
    EXPECT_EQ(Image.stx, 60u);
    EXPECT_EQ(Image.endy, 119u);
    ASSERT_EQ(BackUp.yes, 1);
    // Source and clipped box both start at (60, 20), and the box reaches further down, so here
    // their union is the box.
    EXPECT_TRUE(SameRect(BackUp.rc, 60, 20, 159, 119));
    EXPECT_EQ(LastPaint(), Paint::Erase);
    // Undo brings back every pixel and the source selection.
    Run(121);
    EXPECT_TRUE(ImageState(&Image) == before);
    EXPECT_TRUE(SameRect(AreaData.rcArea, 60, 20, 159, 69));
}

TEST_F(ImageCmds, PartRotationOverlappingItsSourceTurnsTheSourceAsItWas) {
    Photo(40, 40, 8, false, 5, 5, 24, 14);  // 20 x 10 -> 10 x 20 over the same corner
    TestImage want;
    ExpectedPartTurn(90, 5, 5, 14, 24, &want);
    Answer(418, {"90"});
    Run(192);
    EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
    // The source ends at (24, 14) and the box at (14, 24), so the backup spans both, up to (24,
    // 24), while the selection is just the box.
    EXPECT_TRUE(SameRect(BackUp.rc, 5, 5, 24, 24));
    EXPECT_TRUE(SameRect(AreaData.rcArea, 5, 5, 14, 24));
}

// Quarter turns reach every pixel of their box, which is why Rotate does not
// fill the new image's background for them: a box filled with 255 first
// ends the same as one filled with 0. A turn by 30 degrees leaves corners.
TEST_F(ImageCmds, QuarterTurnsReachEveryPixelOfTheirBox) {
    // Pixel x, y of an image as a level (a bit for 1-bit images).
    auto pixels = [](const imgdes* img) {
        // Collects pixel values instead of comparing buffers, because unused bits and padding at a
        // row's end may differ after fills with 0 and 255. Bit 7 is the leftmost pixel of a byte
        // in a 1-bit row.
        std::vector<int> out;
        const int c = img_bpp(img) == 24 ? 3 : 1;
        for (int y = 0; y < img_height(img); ++y)
            for (int x = 0; x < img_width(img); ++x)
                for (int k = 0; k < c; ++k)
                    out.push_back(img_bpp(img) == 1 ? (img_row(img, y)[x / 8] >> (7 - x % 8)) & 1
                                                    : img_row(img, y)[(size_t)x * c + k]);
        return out;
    };
    struct Case {
        double angle;
        bool covers;
    } cases[] = {{90, true}, {270, true}, {-90, true}, {-270, true}, {450, true}, {30, false}};
    for (int bpp : {1, 8, 24}) {
        TestImage src(37, 23, bpp);
        // A fixed start value makes the noise the same in each run; the top byte is taken because
        // the low bits of such a generator repeat quickly.
        uint32_t r = 7;
        for (int y = 0; y < 23; ++y)
            for (unsigned i = 0; i < src.d.buffwidth; ++i) img_row(&src.d, y)[i] = (uint8_t)((r = r * 1103515245u + 12345u) >> 24);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(c.angle));
            unsigned long long bw = 0, bh = 0;
            ASSERT_EQ(rotatebox(c.angle, 37, 23, &bw, &bh), 0);
            // The same turn goes into a black and a white box: a pixel that rotate does not write
            // shows the background and makes the two differ.
            TestImage black((int)bw, (int)bh, bpp), white((int)bw, (int)bh, bpp);
            ASSERT_EQ(zeroimage(0, black.get()), 0);
            ASSERT_EQ(zeroimage(255, white.get()), 0);
            ASSERT_EQ(rotate(c.angle, src.get(), black.get()), 0);
            ASSERT_EQ(rotate(c.angle, src.get(), white.get()), 0);
            EXPECT_EQ(pixels(black.get()) == pixels(white.get()), c.covers);
        }
    }
}

// Rotate by quarter turns at every depth: the box is the image with its sides
// exchanged, holding exactly the turned pixels.
TEST_F(ImageCmds, WholeImageQuarterTurnsAtEveryDepth) {
    for (int bpp : {1, 8, 24})
        for (const char* angle : {"90", "270", "-90"}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + angle);
            // Neither 29 nor 13 is a multiple of 4 or 8, so rows of the image and of its turned
            // box carry padding.
            NewImage(29, 13, bpp);
            uint32_t r = 3;
            for (int y = 0; y < 13; ++y)
                for (unsigned i = 0; i < Image.buffwidth; ++i) img_row(&Image, y)[i] = (uint8_t)((r = r * 69069u + 1u) >> 24);
            TestImage want(13, 29, bpp);
            ASSERT_EQ(zeroimage(0, want.get()), 0);
            ASSERT_EQ(rotate(std::atof(angle), &Image, want.get()), 0);
            Answer(418, {angle});
            Run(192);
            EXPECT_TRUE(Boxes().empty());
            ASSERT_EQ(img_width(&Image), 13);
            ASSERT_EQ(img_height(&Image), 29);
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
        }
}

TEST_F(ImageCmds, ARotationThatCannotGetItsMemoryLeavesTheImage) {
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        Photo(30, 20, 24, false, whole ? 0 : 2, whole ? 0 : 2, whole ? 29 : 12, whole ? 19 : 12);
        ImageState before(&Image);
        Answer(418, {"30"});
        kv_fail_allocations_after(whole ? 0 : 1);  // the new image; the part's work copy after its backup
        Run(192);
        // Allocations are let through again before the checks, so a forced failure cannot leak
        // into them or into the next case.
        kv_fail_allocations_after(-1);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], "Insufficient memory");
        EXPECT_TRUE(ImageState(&Image) == before);
        EXPECT_TRUE(SameRect(AreaData.rcArea, before.area.left, before.area.top, before.area.right,
                             before.area.bottom));
        EXPECT_EQ(LastPaint(), Paint::None);
    }
    // A box no image can have.
    NewImage(8, 8, 8);
    imgdes huge = Image;
    // The header is copied as well, since the descriptor holds a pointer to it; writing the sizes
    // through the original pointer would damage the current image.
    BITMAPINFOHEADER bmh = *Image.bmh;
    bmh.biWidth = 2000000000;
    bmh.biHeight = 2000000000;
    huge.bmh = &bmh;
    huge.endx = huge.endy = 1999999999;
    unsigned dx, dy;
    // A side of the box would be (2e9 + 2e9) * 0.7071, about 2.83e9, more than a signed 32-bit
    // size can hold. The pixel buffer still belongs to an 8 x 8 image, so the function must work
    // from the sizes alone.
    EXPECT_EQ(calcMinRotImageArea(45, &huge, &dx, &dy), BAD_MEM);
}

// ---- resize ---------------------------------------------------------------

TEST_F(ImageCmds, ResizeKeepsOnlyTheScaledAreaAndDiscardsTheBackup) {
    Photo(120, 40, 24, false, 10, 4, 110, 33);  // 101 x 30
    Run(182);
    ASSERT_EQ(BackUp.yes, 1);
    // 50 % of 101 columns is 50.5 and becomes 50; 30 rows become 15.
    TestImage want(50, 15, 24);
    ASSERT_EQ(resizeex(&Image, want.get(), 1), 0);
    Answer(400, {"50"});
    Run(193);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(img_width(&Image), 50);
    ASSERT_EQ(img_height(&Image), 15);
    EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
    EXPECT_EQ(BackUp.yes, 0);
    EXPECT_TRUE(SameRect(AreaData.rcArea, 0, 0, 49, 14));
    EXPECT_EQ(LastPaint(), Paint::Erase);
    EXPECT_EQ(UpdateFlag & (UF_MODIFIED | UF_HISTOGRAM), (unsigned)(UF_MODIFIED | UF_HISTOGRAM));

    // A palette image keeps its colours.
    Photo(20, 10, 8, true, 0, 0, 19, 9);
    std::vector<RGBQUAD> pal(Image.palette, Image.palette + 256);
    Answer(400, {"200"});
    Run(193);
    EXPECT_EQ(img_width(&Image), 40);
    EXPECT_EQ(Image.imgtype, 0);
    EXPECT_EQ(std::memcmp(Image.palette, pal.data(), 256 * sizeof(RGBQUAD)), 0);
}

TEST_F(ImageCmds, ResizeToNoPixelOrWithoutMemoryLeavesTheImage) {
    // 1 % of a 50-pixel area is no pixel: Invalid Data before anything is
    // done (the backup stays). Without memory for the new image: the image
    // stays, the backup is gone (it is discarded before the allocation).
    struct Case {
        const char* percent;
        long fail_after;
        const char* message;
        int backup_after;
    } cases[] = {{"0", -1, "Invalid Data", 1}, {"1", -1, "Invalid Data", 1}, {"50", 0, "Insufficient memory", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        Photo(60, 50, 8, false, 0, 0, 49, 49);
        Run(182);
        // Taken after command 182, which changes pixels, so the comparison covers the resize
        // alone.
        ImageState before(&Image);
        Answer(400, {c.percent});
        kv_fail_allocations_after(c.fail_after);
        Run(193);
        kv_fail_allocations_after(-1);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], c.message);
        EXPECT_TRUE(ImageState(&Image) == before);
        EXPECT_EQ(BackUp.yes, c.backup_after);
        EXPECT_EQ(LastPaint(), Paint::None);
    }
}

// ---- conversions ----------------------------------------------------------

struct ConvCase {
    const char* name;
    int id, bpp;
    bool colour;
    int new_bpp;
    // True where the conversion keeps size and depth, so that the backup still fits the image: the
    // palette image turned gray stays at 8 bits.
    bool backup_kept;
    std::function<int(imgdes*, imgdes*)> op;
};

std::vector<ConvCase> ConvCases() {
    return {
        {"color to gray, 24-bit", 211, 24, false, 8, false, colortogray},
        {"color to gray, palette", 211, 8, true, 8, true, colortogray},
        {"rgb to palette", 212, 24, false, 8, false,
         [](imgdes* s, imgdes* d) { return convertrgbtopalex(256, s, d, 2); }},
        {"palette to rgb", 213, 8, true, 24, false, convertpaltorgb},
        {"1 to 8", 214, 1, false, 8, false, convert1bitto8bit},
        {"8 to 1", 215, 8, false, 1, false, [](imgdes* s, imgdes* d) { return convert8bitto1bit(0, s, d); }},
    };
}

TEST_F(ImageCmds, ConversionsWorkOnTheWholeImage) {
    for (const ConvCase& c : ConvCases()) {
        SCOPED_TRACE(c.name);
        Photo(13, 7, c.bpp, c.colour, 2, 2, 5, 5);  // the selection is ignored
        if (c.bpp == 1) FillRandom(&Image, 3);
        ASSERT_EQ(MakeBackUp(&Image, &BackUp), 0);  // a backup to keep or discard
        ImageState before(&Image);
        TestImage want(13, 7, c.new_bpp);
        {
            TestImage src;
            CopyCurrent(&src);
            // CopyCurrent carries over the selection 2..5 by 2..5, which the library would honour;
            // the command works on the whole image, so the area is widened to 13 x 7.
            setimagearea(src.get(), 0, 0, 12, 6);
            ASSERT_EQ(c.op(src.get(), want.get()), 0);
        }
        Run(c.id);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(img_bpp(&Image), c.new_bpp);
        EXPECT_EQ(AllPixels(&Image), AllPixels(want.get()));
        EXPECT_EQ(Image.imgtype, want.d.imgtype);
        if (Image.colors) {
            EXPECT_EQ(std::memcmp(Image.palette, want.d.palette, Image.colors * sizeof(RGBQUAD)), 0);
        }
        EXPECT_TRUE(SameRect(AreaData.rcArea, 0, 0, 12, 6));
        EXPECT_EQ(LastPaint(), Paint::Whole);
        EXPECT_EQ(BackUp.yes, c.backup_kept ? 1 : 0);
        if (c.backup_kept) {  // Undo gives the colour image back
            // Command 211 on the 8-bit palette image is the case that gets here; the colour
            // palette has to come back together with the pixels.
            Run(121);
            EXPECT_EQ(AllPixels(&Image), before.px);
            EXPECT_EQ(Image.imgtype, 0);
            EXPECT_EQ(std::memcmp(Image.palette, before.pal.data(), 256 * sizeof(RGBQUAD)), 0);
        }
    }
}

TEST_F(ImageCmds, EightToOneClosesTheHistogramWindow) {
    Photo(8, 8, 8, false, 0, 0, 7, 7);
    // An ordinary child window is enough, as the test just looks at whether the handle is
    // destroyed and the field cleared.
    HistoData.hwnd = CreateWindow("STATIC", "Histogram", WS_CHILD, 0, 0, 10, 10, hWndMain, nullptr,
                                  hThisInstance, nullptr);
    ASSERT_NE(HistoData.hwnd, nullptr);
    // Kept apart because the command sets the field to null.
    HWND h = HistoData.hwnd;
    Run(215);
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(ImageCmds, AFailedConversionLeavesImageSelectionAndArea) {
    struct Case {
        int id, bpp;
        long fail_after;
        const char* message;
    } cases[] = {
        {213, 8, 0, "Insufficient memory"},
        {212, 24, 0, "Insufficient memory"},
        {212, 24, 2, "Insufficient memory"},  // the quantiser's own memory
        {211, 8, 0, "Insufficient memory"},  // in place: the backup fails silently, then the work copy
        {216, 8, 0, "Insufficient memory"},  // the new image of the reduction
        {214, 8, -1, "Image bits per pixel not supported by function"},
        {216, 24, -1, "Image bits per pixel not supported by function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Photo(12, 9, c.bpp, c.bpp == 8, 1, 2, 6, 7);
        ImageState before(&Image);
        if (c.id == 216) Answer(400, {"8"});
        // Set after the image, the snapshot and the dialog script, so the count starts with the
        // command itself: 0 fails the first allocation, 2 lets two through, -1 fails none.
        kv_fail_allocations_after(c.fail_after);
        Run(c.id);
        kv_fail_allocations_after(-1);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], c.message);
        EXPECT_TRUE(ImageState(&Image) == before);
        EXPECT_TRUE(SameRect(AreaData.rcArea, 1, 2, 6, 7));
    }
}

// ---- palette reduction ----------------------------------------------------

TEST_F(ImageCmds, ReducePaletteColorsCanBeUndoneWithItsPalette) {
    Photo(16, 12, 8, true, 3, 3, 8, 8);
    ImageState before(&Image);
    Answer(400, {"4"});
    Run(216);
    EXPECT_TRUE(Boxes().empty());
    // Colours are counted, not indices, since two palette entries may hold the same colour.
    std::set<std::vector<int>> shown;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const RGBQUAD& q = Image.palette[Px(&Image, x, y)];
            shown.insert({q.rgbBlue, q.rgbGreen, q.rgbRed});
        }
    // Up to 4 is what was asked for; at least 2 rules out an image flattened to one colour.
    EXPECT_LE(shown.size(), 4u);
    EXPECT_GE(shown.size(), 2u);
    EXPECT_TRUE(SameRect(AreaData.rcArea, 0, 0, 15, 11));
    EXPECT_EQ(LastPaint(), Paint::Whole);
    ASSERT_EQ(BackUp.yes, 1);
    Run(121);
    EXPECT_EQ(AllPixels(&Image), before.px);
    EXPECT_EQ(std::memcmp(Image.palette, before.pal.data(), 256 * sizeof(RGBQUAD)), 0);
}

}  // namespace

// ---- every command, every depth, tiny areas ---------------------------------

TEST_F(ImageCmds, EveryCommandOnEveryDepthAndTinyAreaAnswersOrRefusesCleanly) {
    const int ids[] = {161, 162, 171, 163, 164, 165, 166, 167, 169, 170, 181, 182, 183, 184, 185, 186, 187,
                       188, 189, 195, 196, 192, 193, 211, 212, 213, 216, 214, 215};
    struct Kind {
        int bpp;
        bool colour;
    } kinds[] = {{1, false}, {4, false}, {8, false}, {8, true}, {24, false}};
    // The areas are a 1 x 1 image, one inner pixel, the whole bottom row and the whole right
    // column: places where a filter or a scaling has few or no neighbouring pixels inside the
    // area.
    struct Area {
        int w, h, l, t, r, b;
    } areas[] = {{1, 1, 0, 0, 0, 0}, {5, 4, 2, 1, 2, 1}, {5, 4, 0, 3, 4, 3}, {5, 4, 4, 0, 4, 3}};
    const std::string refused = "Image bits per pixel not supported by function";
    for (int id : ids) {
        const CommandRow* row = FindCommand(id);
        ASSERT_NE(row, nullptr) << id;
        for (const Kind& k : kinds)
            for (const Area& a : areas) {
                SCOPED_TRACE("command " + std::to_string(id) + " bpp " + std::to_string(k.bpp) +
                             (k.colour ? " palette" : "") + " area " + std::to_string(a.l) + "," +
                             std::to_string(a.t) + "," + std::to_string(a.r) + "," + std::to_string(a.b));
                Photo(a.w, a.h, k.bpp, k.colour, a.l, a.t, a.r, a.b);
                if (k.bpp < 8) FillRandom(&Image, 5);
                ImageState before(&Image);
                // The row itself tells which dialog will open; no text is typed, so the values
                // offered are confirmed.
                if (row->params) Answer(row->params->dlgbox, {});
                if (row->paramsFloat) Answer(DLG_DOUBLE, {});
                Run(id);
                EXPECT_FALSE(headless::DialogLeftOpen());
                ASSERT_LE(Boxes().size(), 1u);
                if (!Boxes().empty()) {
                    // A depth refusal is the one message allowed. Invalid Data or a memory error
                    // would fail, so the offered values have to work even for a single pixel.
                    EXPECT_EQ(Boxes()[0], refused);
                    EXPECT_TRUE(ImageState(&Image) == before);
                }
                // After success or refusal the selection has to match the area in the image
                // descriptor, also when the image was replaced by one of another size.
                EXPECT_TRUE(SameRect(AreaData.rcArea, (int)Image.stx, (int)Image.sty, (int)Image.endx,
                                     (int)Image.endy));
            }
    }
}
