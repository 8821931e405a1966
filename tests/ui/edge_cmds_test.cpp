// The derivative-image commands and the engine's four commands on the
// command path: DoCommand, the dialog answered through the headless backend,
// the operation frame (undo copy, refresh bits, error report).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "algorithms/edges/derivatives.h"
#include "algorithms/edges/engine.h"
#include "platform/imglib/memory.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"
#include "ui/edge_dlgs.h"

using kvtest::AllPixels;
using kvtest::AppTest;
using kvtest::TestImage;

namespace {

// Sent through DoCommand like the other ids, so undo is tested on the same path a user takes.
const int kUndo = 121;
const int kSobelCmd = 51695, kRosenfeldCmd = 51693, kRobertsCmd = 51694, kGradientCmd = 51697;
const int kDalmoretCmd = 51687, kContourCmd = 51690, kZorlanetCmd = 51696, kImpressionismCmd = 51692;

// Pairs a command with the dialog it would open. The refusal test needs both: it registers a
// script on `dlg` just to learn whether `cmd` got that far.
struct EngineCommand {
    const char* name;
    int cmd;
    int dlg;
};
const EngineCommand kEngine[] = {
    {"dalmoret", kDalmoretCmd, DLG_DALMORET},
    {"contour", kContourCmd, DLG_CONTOUR},
    {"zorlanet", kZorlanetCmd, DLG_BORBOR},
    {"impressionism", kImpressionismCmd, DLG_FIBOR},
};

class EdgeCmds : public AppTest {
protected:
    // Makes a fresh current image. The 5 must match the one in SamePhoto, or the expected and the
    // actual picture would start from different pixels.
    void Photo(int w, int h, int bpp) {
        NewImage(w, h, bpp);
        kvtest::FillPhotoLike(&Image, 5);
    }
    // The image Photo makes, with the current image's area.
    void SamePhoto(TestImage& out) {
        // `out` must already have the size and depth of the current image. The area is copied too,
        // because the directly called routines work on the area of the descriptor they are given.
        kvtest::FillPhotoLike(out.get(), 5);
        ASSERT_EQ(setimagearea(out.get(), Image.stx, Image.sty, Image.endx, Image.endy), 0);
    }
    // Call this after the image is set up and right before the command, so that the boxes,
    // invalidations and flag bits found afterwards come from the command alone.
    void ClearRecords() {
        headless::ClearMessageBoxes();
        headless::ClearInvalidations();
        UpdateFlag = 0;
    }
    // The standard refresh value (25, or 27 for a palette image) was ORed in:
    // the paint that follows the command clears the repaint bits, and leaves
    // "modified" and "histogram stale".
    static bool Refreshed() {
        // Comparing with the whole mask demands both bits; a plain nonzero test would pass with
        // one of them. The invalidation list shows that a repaint was asked for as well.
        return (UpdateFlag & (UF_MODIFIED | UF_HISTOGRAM)) == (UF_MODIFIED | UF_HISTOGRAM) &&
               !headless::Invalidations().empty();
    }
    // Runs `cmd`; `script` answers its dialog (if any). True when the
    // script ran.
    bool Run(int cmd, int dlg, headless::DialogScript script) {
        // A null `script` records that the dialog opened and leaves it unanswered. With `dlg` 0
        // nothing is registered and the result is false.
        bool shown = false;
        if (dlg)
            headless::OnDialog(dlg, [&](HWND d) {
                shown = true;
                if (script) script(d);
            });
        DoCommand(hWndMain, cmd, nullptr, 0);
        // The registered lambda holds references to `shown` and `script`, which die with this
        // call, so it has to be removed before returning.
        headless::ClearDialogScripts();
        return shown;
    }
};

// Typing the values the batch runner would type, in record order.
headless::DialogScript Answer(int mode, const char* frame, const char* expo = nullptr, int op = -1,
                              const char* beta = nullptr, int k = -1) {
    // Captures by value because the lambda outlives this call; the texts are copied as pointers,
    // so callers pass literals. A null text or a -1 leaves that field at the dialog's default.
    // Answer(1, "5", "1", 3, nullptr, 1) clicks SOBEL + 1, types 5 and 1, clicks CONTRAST0 + 3,
    // skips beta, clicks K2 + 1 and presses OK. This relies on consecutive ids within a button
    // group.
    return [=](HWND d) {
        headless::Click(d, IDC_EDGE_SOBEL + mode);
        headless::TypeText(d, IDC_EDGE_WIDTH, frame);
        if (expo) headless::TypeText(d, IDC_EDGE_EXPO, expo);
        if (op >= 0) headless::Click(d, IDC_EDGE_CONTRAST0 + op);
        if (beta) headless::TypeText(d, IDC_EDGE_PARAM, beta);
        if (k >= 0) headless::Click(d, IDC_EDGE_K2 + k);
        headless::Click(d, IDOK);
    };
}

}  // namespace

TEST_F(EdgeCmds, EngineCommandsRefuseOtherDepthsBeforeTheirDialog) {
    for (const EngineCommand& c : kEngine)
        for (int bpp : {1, 4, 8}) {
            NewImage(24, 24, bpp);
            // Depth alone does not rule out 8 bits: the next test runs the same commands on 8-bit
            // images. Here it is the palette type that has to be refused.
            if (bpp == 8) {
                Image.imgtype = 0;  // a palette image
                UpdatePaletteColorImage();
            }
            const std::vector<uint8_t> before = AllPixels(&Image);
            ClearRecords();
            EXPECT_FALSE(Run(c.cmd, c.dlg, nullptr)) << c.name << " opened its dialog on " << bpp << " bits";
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Image bits per pixel not supported by function"});
            EXPECT_EQ(AllPixels(&Image), before);
            // No undo copy and no flag bits: the refusal comes before the operation frame is
            // entered.
            EXPECT_EQ(BackUp.yes, 0) << c.name;
            EXPECT_EQ(UpdateFlag, 0u) << c.name;
        }
}

// OK runs the entry point with the record's fields in record order; the
// frame takes the undo copy and sets the refresh bits.
TEST_F(EdgeCmds, EngineCommandsRunTheirEntryPointWithTheConfirmedValues) {
    // `answer` and `direct` describe one run twice, as dialog input and as a plain call. A field
    // the answer leaves out must appear in `direct` with the dialog's default: "zorlanet k" types
    // no beta and so passes 0.5f, "zorlanet beta" picks no k and passes 0.
    struct Case {
        const char* name;
        int cmd, dlg;
        headless::DialogScript answer;
        std::function<int(imgdes*)> direct;
    } cases[] = {
        {"dalmoret", kDalmoretCmd, DLG_DALMORET, Answer(1, "7"),
         [](imgdes* i) { return dalmoret(i, i, 1, 7); }},
        // An even width runs as the next smaller odd width.
        {"dalmoret even", kDalmoretCmd, DLG_DALMORET, Answer(0, "20"),
         [](imgdes* i) { return dalmoret(i, i, 0, 19); }},
        {"contour", kContourCmd, DLG_CONTOUR, Answer(2, "11", "1.5"),
         [](imgdes* i) { return contour(i, i, 2, 11, 1.5f); }},
        {"zorlanet beta", kZorlanetCmd, DLG_BORBOR, Answer(0, "9", "2", 1, "0.7"),
         [](imgdes* i) { return zorlanet(i, i, 0, 9, 2.0f, 1, 0.7f, 0); }},
        {"zorlanet k", kZorlanetCmd, DLG_BORBOR, Answer(1, "5", "1", 3, nullptr, 1),
         [](imgdes* i) { return zorlanet(i, i, 1, 5, 1.0f, 3, 0.5f, 1); }},
        {"impressionism", kImpressionismCmd, DLG_FIBOR, Answer(0, "13", "1.2", -1, "3.5"),
         [](imgdes* i) { return impressionism(i, i, 0, 13, 1.2f, 3.5f); }},
    };
    for (int bpp : {8, 24})
        for (const Case& c : cases) {
            // minxy is half the shorter side of the area, here 40 / 2. The widths in the table
            // must not exceed it; the largest is 20.
            Photo(100, 40, bpp);  // minxy 20
            SetArea(0, 0, 99, 39);
            TestImage want(100, 40, bpp);
            SamePhoto(want);
            // Computes the expected picture in place on a separate image, so the current image is
            // still untouched when `before` is taken.
            ASSERT_EQ(c.direct(want.get()), 0) << c.name;
            const std::vector<uint8_t> before = AllPixels(&Image);
            ClearRecords();
            ASSERT_TRUE(Run(c.cmd, c.dlg, c.answer));
            EXPECT_FALSE(headless::DialogLeftOpen()) << c.name;
            EXPECT_TRUE(Boxes().empty()) << c.name;
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get())) << c.name << " " << bpp << "-bit";
            EXPECT_TRUE(Refreshed()) << c.name;
            // Undo comes last because it replaces the pixels that the checks above read.
            DoCommand(hWndMain, kUndo, nullptr, 0);
            EXPECT_EQ(AllPixels(&Image), before) << c.name << ": undo";
        }
}

TEST_F(EdgeCmds, RefusedOrCancelledDialogLeavesTheImageAlone) {
    // On this 100 x 40 image minxy is 20, so a width of 21 is the first one too large; 10.5 lies
    // above the exponent limit of 10. The threshold dialog is still open when its script ends, and
    // the command must treat that like a cancel.
    struct Case {
        const char* what;
        int cmd, dlg;
        headless::DialogScript answer;
        // Cancelling is no error, so its list is empty.
        std::vector<std::string> boxes;
    } cases[] = {
        {"cancel", kZorlanetCmd, DLG_BORBOR, [](HWND d) { headless::Click(d, IDCANCEL); }, {}},
        {"exponent 10.5", kContourCmd, DLG_CONTOUR, Answer(0, "9", "10.5"), {"Invalid Data"}},
        {"width above minxy", kImpressionismCmd, DLG_FIBOR, Answer(0, "21"), {"Invalid Data"}},
        {"threshold width left open", kDalmoretCmd, DLG_DALMORET, Answer(0, "21"), {"Invalid Data"}},
    };
    for (const Case& c : cases) {
        Photo(100, 40, 24);
        const std::vector<uint8_t> before = AllPixels(&Image);
        ClearRecords();
        ASSERT_TRUE(Run(c.cmd, c.dlg, c.answer));
        EXPECT_EQ(Boxes(), c.boxes) << c.what;
        EXPECT_EQ(AllPixels(&Image), before) << c.what;
        EXPECT_EQ(UpdateFlag, 0u) << c.what;
        EXPECT_TRUE(headless::Invalidations().empty()) << c.what;
        EXPECT_EQ(BackUp.yes, 0) << c.what;
    }
}

// Out of memory inside the engine: reported over the main window, refresh
// bits set all the same, and the undo copy taken before the run restores
// the area.
TEST_F(EdgeCmds, EngineOutOfMemoryIsReportedAndUndoable) {
    // Each round lets one more allocation succeed than the last, so the failure moves through the
    // command step by step until a run completes without a message. The limit of 40 keeps a
    // command that fails every time from looping forever.
    bool sawUndoableFailure = false;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 40) << "the command never succeeded";
        Photo(60, 50, 24);
        // Drops any copy left by the previous round; otherwise BackUp.yes could not tell whether
        // this run took one.
        DiscardBackUp();
        const std::vector<uint8_t> before = AllPixels(&Image);
        ClearRecords();
        headless::OnDialog(DLG_BORBOR, [n](HWND d) {
            headless::Click(d, IDC_EDGE_CONTRAST0 + 2);
            // Armed just before OK, so that opening the dialog and choosing the contrast function
            // do not use up the count.
            kv_fail_allocations_after(n);
            headless::Click(d, IDOK);
        });
        DoCommand(hWndMain, kZorlanetCmd, nullptr, 0);
        // Lifts the limit before the undo and the next round's image can run into it.
        kv_fail_allocations_after(-1);
        if (Boxes().empty()) break;
        ASSERT_EQ(Boxes(), std::vector<std::string>{"Insufficient memory"}) << n;
        EXPECT_EQ(headless::MessageBoxes()[0].owner, hWndMain);
        EXPECT_TRUE(Refreshed()) << n;
        // When the failure hits before the undo copy exists there is nothing to restore, so the
        // undo check is skipped for that `n`.
        if (BackUp.yes) {
            DoCommand(hWndMain, kUndo, nullptr, 0);
            EXPECT_EQ(AllPixels(&Image), before) << "undo after failure " << n;
            sawUndoableFailure = true;
        }
    }
    // Without this the test would also pass if every failure had come before the undo copy and no
    // undo had been tried.
    EXPECT_TRUE(sawUndoableFailure);
}

TEST_F(EdgeCmds, DerivativeCommandsReplaceTheAreaByItsDerivative) {
    // The four routines share one signature, source and destination, so a plain function pointer
    // is enough. These commands open no dialog and take no values.
    struct Case {
        const char* name;
        int cmd;
        int (*method)(imgdes*, imgdes*);
    } cases[] = {
        {"sobel", kSobelCmd, sobel_method},
        {"rosenfeld", kRosenfeldCmd, rosenfeld_method},
        {"roberts", kRobertsCmd, roberts_method},
        {"gradient", kGradientCmd, subtraction},
    };
    for (int bpp : {8, 24})
        for (const Case& c : cases) {
            Photo(40, 30, bpp);
            // The area is 26 x 22 pixels inside a 40 x 30 image. Comparing whole images therefore
            // also catches a change outside the area.
            SetArea(5, 4, 30, 25);
            TestImage want(40, 30, bpp);
            SamePhoto(want);
            ASSERT_EQ(c.method(want.get(), want.get()), 0);
            const std::vector<uint8_t> before = AllPixels(&Image);
            ClearRecords();
            DoCommand(hWndMain, c.cmd, nullptr, 0);
            EXPECT_TRUE(Boxes().empty()) << c.name;
            EXPECT_EQ(AllPixels(&Image), AllPixels(want.get())) << c.name << " " << bpp << "-bit";
            EXPECT_TRUE(Refreshed()) << c.name;
            DoCommand(hWndMain, kUndo, nullptr, 0);
            EXPECT_EQ(AllPixels(&Image), before) << c.name << ": undo";
        }
}

// The derivative commands have no check of their own: the routine refuses
// inside the frame, which reports and sets the refresh bits anyway.
TEST_F(EdgeCmds, DerivativeCommandsReportRefusals) {
    // An `imgtype` of -1 keeps what NewImage chose; 0 turns the 8-bit image into a palette image.
    // The one-row case has a supported depth and is refused for its size, hence the other message.
    struct Case {
        const char* what;
        int bpp, imgtype, w, h;
        const char* box;
    } cases[] = {
        {"palette", 8, 0, 20, 20, "Image bits per pixel not supported by function"},
        {"1-bit", 1, -1, 20, 20, "Image bits per pixel not supported by function"},
        {"one row", 24, -1, 20, 1, "Invalid Data"},
    };
    for (const Case& c : cases)
        for (int cmd : {kSobelCmd, kRosenfeldCmd, kRobertsCmd, kGradientCmd}) {
            NewImage(c.w, c.h, c.bpp);
            if (c.imgtype >= 0) Image.imgtype = c.imgtype;
            UpdatePaletteColorImage();
            // Taken after the palette update, so that a difference can come from the command
            // alone.
            const std::vector<uint8_t> before = AllPixels(&Image);
            ClearRecords();
            DoCommand(hWndMain, cmd, nullptr, 0);
            EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.what << " " << cmd;
            EXPECT_EQ(AllPixels(&Image), before) << c.what << " " << cmd;
            // Unlike the engine commands, which leave UpdateFlag at 0 when they refuse a depth.
            EXPECT_TRUE(Refreshed()) << c.what << " " << cmd;
        }
}
