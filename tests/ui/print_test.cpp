// Printing on the headless backend's printer: dialog 408 as a user fills it,
// printimage's page as pixels, the bands and their cancel, the progress box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imglib/print.h"
#include "tests/support/app_fixture.h"
#include "shell/view.h"
#include "ui/print.h"

namespace {

// A page of 8500 x 11000 mils at 100 dots per inch.
const headless::PrinterSetup kPrinter{"test printer", 850, 1100, 100, 100};

// The print settings are globals that outlive a test, so SetUp puts them back to known values each
// time, after the base class has prepared the application.
class Print : public kvtest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The rectangle is in mils with inclusive edges, so 0 to 2999 is a width of 3000.
        PrtDefs = PrtInfo{nullptr, 1, {0, 0, 2999, 3998}, 0, 0, 0};
        // With this on, the length is worked out from the width and the area's proportions, and
        // the length kept in the rectangle is not shown.
        AdjustLength = 1;
        headless::SetDefaultPrinter(&kPrinter);
    }
    std::string Text(HWND dlg, int id) { return headless::ItemText(dlg, id); }
    bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }
    // Opens dialog 408 through the command and runs `script` in it.
    void RunDialog(headless::DialogScript script) {
        // The script must be in place first, because the command below opens the dialog that runs
        // it.
        headless::OnDialog(408, std::move(script));
        DoCommand(hWndMain, 105, nullptr, 0);
    }
};

TEST_F(Print, DialogStartsFromTheKeptSettingsAndTheArea) {
    // The area is twice as wide as it is long, so the kept width of 3000 gives a length of 1500.
    NewImage(200, 100, 8);
    RunDialog([this](HWND dlg) {
        EXPECT_EQ(Text(dlg, 300), "0");
        EXPECT_EQ(Text(dlg, 301), "0");
        EXPECT_EQ(Text(dlg, 302), "3000");
        EXPECT_EQ(Text(dlg, 303), "1500");
        EXPECT_EQ(Text(dlg, 304), "0");
        // 850 pixels at 100 per inch are 8500 mils, so the last possible start is 8499, while a
        // width may be the full 8500.
        EXPECT_EQ(Text(dlg, 320), "0 - 8499");
        EXPECT_EQ(Text(dlg, 321), "0 - 10999");
        EXPECT_EQ(Text(dlg, 322), "0 - 8500");
        EXPECT_EQ(Text(dlg, 323), "0 - 11000");
        EXPECT_TRUE(IsDlgButtonChecked(dlg, 365));
        EXPECT_FALSE(Enabled(dlg, 303));
        EXPECT_TRUE(IsDlgButtonChecked(dlg, 341));
        EXPECT_TRUE(Enabled(dlg, 341) && Enabled(dlg, 342) && Enabled(dlg, 340));
        // The room left for the width shrinks as the start is typed: 8500 - 500 = 8000.
        headless::TypeText(dlg, 300, "500");
        EXPECT_EQ(Text(dlg, 322), "0 - 8000");
        headless::Click(dlg, IDCANCEL);
    });
    EXPECT_TRUE(headless::PrintJobs().empty());
    // The typed 500 was dropped by Cancel.
    EXPECT_EQ(PrtDefs.prtrc.left, 0);
    EXPECT_EQ(PrtDefs.hPrn, nullptr);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Print, LengthFollowsTheWidthOnlyWhileAutoAdjustIsOn) {
    NewImage(200, 100, 8);
    RunDialog([this](HWND dlg) {
        // Switching the option off frees the length field but leaves its 1500 alone, and the new
        // width of 4000 below does not move it either.
        headless::Click(dlg, 365);
        EXPECT_FALSE(IsDlgButtonChecked(dlg, 365));
        EXPECT_TRUE(Enabled(dlg, 303));
        EXPECT_EQ(Text(dlg, 303), "1500");
        headless::TypeText(dlg, 302, "4000");
        EXPECT_EQ(Text(dlg, 303), "1500");
        // Switching it on again recomputes at once from the present width: 4000 x 100 / 200 =
        // 2000.
        headless::Click(dlg, 365);
        EXPECT_FALSE(Enabled(dlg, 303));
        EXPECT_EQ(Text(dlg, 303), "2000");
        headless::TypeText(dlg, 302, "6000");
        EXPECT_EQ(Text(dlg, 303), "3000");
        headless::Click(dlg, IDCANCEL);
    });
    // Two clicks bring the option back to where it started.
    EXPECT_EQ(AdjustLength, 1);
}

TEST_F(Print, OkRefusesEachBadFieldOnThatField) {
    // A page 8000 mils wide and 10000 long.
    const headless::PrinterSetup narrow{"narrow", 800, 1000, 100, 100};
    headless::SetDefaultPrinter(&narrow);
    NewImage(100, 200, 8);  // length = 2 x width while it follows the width
    // A null length leaves field 303 as the dialog computes it, and field is the control that must
    // have the focus after the refusal. For the edges, 6000 + 3000 passes the 8000 of the page
    // width, and a width of 2500 gives a length of 5000, so 6000 + 5000 passes 10000. The frame of
    // 21 is set against a side of 20, once the width and once the length.
    struct Case {
        const char* name;
        bool autoLength;
        const char *x, *y, *width, *length, *frame;
        int field;
    } cases[] = {
        {"x not a number", true, "1a", "0", "1000", nullptr, "0", 300},
        {"x negative", true, "-1", "0", "1000", nullptr, "0", 300},
        {"x past the page", true, "8000", "0", "1000", nullptr, "0", 300},
        {"y negative", true, "0", "-5", "1000", nullptr, "0", 301},
        {"y past the page", true, "0", "10000", "1000", nullptr, "0", 301},
        {"right edge past the page", true, "6000", "0", "3000", nullptr, "0", 302},
        {"width zero", true, "0", "0", "0", nullptr, "0", 302},
        {"width beyond an int", true, "0", "0", "99999999999", nullptr, "0", 302},
        {"bottom edge past the page", true, "0", "6000", "2500", nullptr, "0", 303},
        {"length zero", false, "0", "0", "1000", "0", "0", 303},
        {"length negative", false, "0", "0", "1000", "-3", "0", 303},
        {"frame above the width", false, "0", "0", "20", "40", "21", 304},
        {"frame above the length", false, "0", "0", "40", "20", "21", 304},
        {"frame negative", true, "0", "0", "1000", nullptr, "-1", 304},
        {"frame not a number", true, "0", "0", "1000", nullptr, "2x", 304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must account for exactly one box of its own.
        headless::ClearMessageBoxes();
        RunDialog([&](HWND dlg) {
            // A click toggles, so this relies on every dialog opening with the option on, which
            // means that Cancel in the case before must not have kept it off.
            if (!c.autoLength) headless::Click(dlg, 365);
            headless::TypeText(dlg, 300, c.x);
            headless::TypeText(dlg, 301, c.y);
            headless::TypeText(dlg, 302, c.width);
            if (c.length) headless::TypeText(dlg, 303, c.length);
            headless::TypeText(dlg, 304, c.frame);
            headless::Click(dlg, IDOK);
            EXPECT_TRUE(IsWindowVisible(dlg));
            EXPECT_EQ(GetFocus(), GetDlgItem(dlg, c.field));
            headless::Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
        EXPECT_TRUE(headless::PrintJobs().empty());
    }
}

TEST_F(Print, ProportionalLengthOfALargeWidthDoesNotWrap) {
    NewImage(100, 200, 8);
    RunDialog([this](HWND dlg) {
        // Twice this width is 4000000000, above the 2147483647 that a 32-bit int can hold, so the
        // length must be computed and shown in a wider type.
        headless::TypeText(dlg, 302, "2000000000");
        EXPECT_EQ(Text(dlg, 303), "4000000000");
        headless::Click(dlg, IDOK);
        // The width is already past the page, and it is reported before the length that follows
        // from it.
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 302));
        headless::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"});
}

TEST_F(Print, ColourImageDisablesTheBlackAndWhiteModesAndStoresDefault) {
    // At 24 bits the two black and white choices, 341 and 342, are unavailable and the selection
    // moves to 340, which OK stores as mode 0.
    NewImage(20, 10, 24);
    RunDialog([this](HWND dlg) {
        EXPECT_TRUE(Enabled(dlg, 340));
        EXPECT_FALSE(Enabled(dlg, 341));
        EXPECT_FALSE(Enabled(dlg, 342));
        EXPECT_TRUE(IsDlgButtonChecked(dlg, 340));
        headless::Click(dlg, IDOK);
    });
    EXPECT_EQ(PrtDefs.mode, 0);
    ASSERT_EQ(headless::PrintJobs().size(), 1u);
    EXPECT_TRUE(headless::PrintJobs()[0].completed);
}

// The page printed with an image whose left half is black and right half
// white: the frame, the picture's place and size, white around it.
TEST_F(Print, PagePutsTheAreaWhereAndAsLargeAsAsked) {
    NewImage(200, 100, 8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) img_row(&Image, y)[x] = x < 100 ? 0 : 255;
    RunDialog([](HWND dlg) {
        headless::Click(dlg, 340);
        headless::TypeText(dlg, 300, "1000");
        headless::TypeText(dlg, 301, "500");
        // The length is not typed: it follows as 2000 x 100 / 200 = 1000 mils. At 100 dots per
        // inch ten mils are one pixel, so the rectangle is 200 x 100 pixels.
        headless::TypeText(dlg, 302, "2000");
        headless::TypeText(dlg, 304, "3");
        headless::Click(dlg, IDOK);
    });
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(headless::PrintJobs().size(), 1u);
    const headless::PrintJobRecord& job = headless::PrintJobs()[0];
    EXPECT_TRUE(job.completed);
    EXPECT_NE(job.title.find("KORVANE"), std::string::npos) << job.title;
    ASSERT_EQ(job.pages.size(), 1u);
    const headless::PrintedPage& p = job.pages[0];
    // Stops the test on another width, since the pixel lookup and the expected places below are
    // built on this one.
    ASSERT_EQ(p.width, 850);
    // The rectangle is x 100..299, y 50..149 in device pixels; a frame of
    // 3 hundredths of an inch is 3 pixels; the picture's halves meet at x 200.
    auto at = [&p](int x, int y) { return p.px[(size_t)y * p.width + x] & 0xFFFFFF; };
    // Wrong pixels are counted so that a misplaced picture gives one failure and not one for each
    // of the page's 935000 pixels.
    int wrong = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            bool inRect = x >= 100 && x < 300 && y >= 50 && y < 150;
            // The frame lies inside the rectangle and takes 3 pixels from each side, so the
            // picture covers x 103 to 296 and y 53 to 146.
            bool inPicture = x >= 103 && x < 297 && y >= 53 && y < 147;
            uint32_t want = !inRect ? 0xFFFFFF : !inPicture ? 0 : x < 200 ? 0 : 0xFFFFFF;
            wrong += at(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    // OK keeps the settings with inclusive edges: 1000 + 2000 - 1 = 2999 across and 500 + 1000 - 1
    // = 1499 down.
    EXPECT_EQ(PrtDefs.prtrc.right, 2999);
    EXPECT_EQ(PrtDefs.prtrc.bottom, 1499);
    // After the job the program must be usable again: not busy, main window enabled, progress box
    // gone.
    EXPECT_EQ(IsBusy, 0);
    EXPECT_TRUE(IsWindowEnabled(hWndMain));
    EXPECT_EQ(hDlgPrt, nullptr);
}

TEST_F(Print, BlackAndWhiteModesGiveOnlyBlackAndWhiteAtTheGrayLevel) {
    struct Case {
        int mode;
        int level;
        // A flat gray area should come out with a share of black near 1 - level / 255: about 0.50
        // for 128 and 0.75 for 64. The bounds leave room for the pattern, except at levels 0 and
        // 255, where every pixel must be black or white.
        double blackLow, blackHigh;  // fraction of black pixels in the picture
    } cases[] = {
        {1, 0, 1.0, 1.0},   {1, 255, 0.0, 0.0}, {1, 128, 0.45, 0.55}, {1, 64, 0.70, 0.80},
        {2, 0, 1.0, 1.0},   {2, 255, 0.0, 0.0}, {2, 128, 0.45, 0.55}, {2, 64, 0.70, 0.80},
    };
    HDC hdc = GetPrinterDC();
    ASSERT_NE(hdc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " level " << c.level);
        NewImage(50, 50, 8);
        zeroimage(c.level, &Image);
        RECT rc{0, 0, 1999, 1999};  // 200 x 200 device pixels
        // printimage is called directly, without the dialog. Each call adds a job, so the last
        // record is the one for this case.
        ASSERT_EQ(printimage(hWndMain, hdc, c.mode, &Image, &rc, 0, nullptr), 0);
        const headless::PrintedPage& p = headless::PrintJobs().back().pages.at(0);
        long black = 0, other = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                uint32_t v = p.px[(size_t)y * p.width + x] & 0xFFFFFF;
                black += v == 0;
                other += v != 0 && v != 0xFFFFFF;
            }
        EXPECT_EQ(other, 0);
        // 40000 is the 200 x 200 pixels looked at.
        double f = black / 40000.0;
        EXPECT_GE(f, c.blackLow);
        EXPECT_LE(f, c.blackHigh);
    }
    DeleteDC(hdc);
}

// The callbacks are handed nothing but the band number, so they record it here; the list must be
// cleared before each print.
std::vector<int> g_bands;
// A nonzero result asks printimage to stop, which here happens at the second band.
int CancelAtTwo(int band) {
    g_bands.push_back(band);
    return band == 2;
}
int NeverCancel(int band) {
    g_bands.push_back(band);
    return 0;
}

TEST_F(Print, BandsCallTheCallbackAndACancelLeavesNoJob) {
    NewImage(100, 100, 8);
    HDC hdc = GetPrinterDC();
    ASSERT_NE(hdc, nullptr);
    RECT whole{0, 0, 8499, 10999};  // 1100 rows of 850 pixels
    // The band height is asked for and not assumed, so the expected count follows it.
    int perBand = print_band_rows(850);
    // Rounds up so that a shorter last band counts: with 300 rows a band, 1100 rows would give
    // (1100 + 299) / 300 = 4.
    int bands = (1100 + perBand - 1) / perBand;
    // With three bands or more, a cancel at the second leaves work undone, so it can be told from
    // a finished page.
    ASSERT_GE(bands, 3);
    g_bands.clear();
    EXPECT_EQ(printimage(hWndMain, hdc, 0, &Image, &whole, 0, NeverCancel), 0);
    std::vector<int> all;
    for (int b = 1; b <= bands; ++b) all.push_back(b);
    EXPECT_EQ(g_bands, all);
    g_bands.clear();
    // A cancelled print also returns 0, so the result does not tell the two apart; the job record
    // does, being ended but not completed and without pages.
    EXPECT_EQ(printimage(hWndMain, hdc, 0, &Image, &whole, 0, CancelAtTwo), 0);
    EXPECT_EQ(g_bands, (std::vector<int>{1, 2}));
    ASSERT_EQ(headless::PrintJobs().size(), 2u);
    EXPECT_TRUE(headless::PrintJobs()[0].completed);
    EXPECT_TRUE(headless::PrintJobs()[1].ended);
    EXPECT_FALSE(headless::PrintJobs()[1].completed);
    EXPECT_TRUE(headless::PrintJobs()[1].pages.empty());
    DeleteDC(hdc);
}

TEST_F(Print, ProgressBoxCancelIsSeenAtTheNextBand) {
    // The flag is global and the box's Cancel sets it, so it must be clear before the first
    // progress call.
    CancelPrt = 0;
    hDlgPrt = CreateDialog(hThisInstance, MAKEINTRESOURCE(409), hWndMain, CancelPrtProc);
    ASSERT_NE(hDlgPrt, nullptr);
    // Puts the main window in the state it has behind the box during a print.
    EnableWindow(hWndMain, FALSE);
    EXPECT_EQ(DisplayPrtProg(1), 0);
    EXPECT_EQ(headless::ItemText(hDlgPrt, 320), "Imaging band number 1");
    // The box stays usable while the main window is disabled.
    headless::Click(hDlgPrt, IDCANCEL);
    // Cancel only leaves a mark; the next progress call reports it, and still writes its band
    // number into the box first.
    EXPECT_EQ(DisplayPrtProg(2), 1);
    EXPECT_EQ(headless::ItemText(hDlgPrt, 320), "Imaging band number 2");
    // The main window is enabled before the box is destroyed, so that Windows can give the
    // activation back to it.
    EnableWindow(hWndMain, TRUE);
    DestroyWindow(hDlgPrt);
    hDlgPrt = nullptr;
    CancelPrt = 0;
}

TEST_F(Print, NoPrinterMeansNotReadyAndPrinterError) {
    headless::SetDefaultPrinter(nullptr);
    // Set on purpose, so that the 0 below must come from PrtUpdateCaps.
    PrtDefs.ready = 1;
    PrtUpdateCaps();
    EXPECT_EQ(PrtDefs.ready, 0);
    // No script is registered, because without a printer the command answers with the message and
    // not with dialog 408.
    DoCommand(hWndMain, 105, nullptr, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Printer error"});
    // A change of the system's settings looks at the printer again.
    headless::SetDefaultPrinter(&kPrinter);
    SendMessage(hWndMain, WM_WININICHANGE, 0, 0);
    EXPECT_EQ(PrtDefs.ready, 1);
    EXPECT_EQ(PrtReady, 1);
    // The same message must also notice a printer that has gone, and PrtReady has to follow
    // PrtDefs.ready both ways.
    headless::SetDefaultPrinter(nullptr);
    SendMessage(hWndMain, WM_WININICHANGE, 0, 0);
    EXPECT_EQ(PrtDefs.ready, 0);
    EXPECT_EQ(PrtReady, 0);
}

TEST_F(Print, RefusedRectanglesAndModes) {
    NewImage(10, 10, 8);
    HDC hdc = GetPrinterDC();
    // In order: a start left of the page, a right edge before the left one, a mode past 2, a frame
    // of 26, and a start at 9000 on a page 8500 mils wide.
    struct Case {
        RECT rc;
        int mode, frame, code;
    } cases[] = {
        {{-1, 0, 100, 100}, 0, 0, BAD_RANGE}, {{0, 0, -5, 100}, 0, 0, BAD_RANGE},
        {{0, 0, 100, 100}, 3, 0, BAD_RANGE},  {{0, 0, 100, 100}, 0, 26, BAD_RANGE},
        {{9000, 0, 9100, 100}, 0, 0, BAD_RANGE},
    };
    for (const Case& c : cases) {
        // The case is const and printimage takes a pointer to the rectangle, so it gets a copy.
        RECT rc = c.rc;
        EXPECT_EQ(printimage(hWndMain, hdc, c.mode, &Image, &rc, c.frame, nullptr), c.code);
    }
    // The arguments are checked before a job is begun, so a refusal leaves no record at the
    // printer.
    EXPECT_TRUE(headless::PrintJobs().empty());
    DeleteDC(hdc);
    RECT rc{0, 0, 100, 100};
    // The rectangle, mode and frame are acceptable here, so the code comes from the null device
    // context alone.
    EXPECT_EQ(printimage(hWndMain, nullptr, 0, &Image, &rc, 0, nullptr), PRT_ERR);
}

}  // namespace
