// The histogram window: its place kept between openings, the check mark, one
// curve or three on its surface, the histogram of the current area computed
// only when stale, and every way it closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imglib/memory.h"
#include "shell/view.h"
#include "tests/support/app_fixture.h"
#include "ui/histogram.h"

using kvtest::AppTest;

namespace {

class Histogram : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        InitHistoRect(1024, 768);
    }
    void TearDown() override {
        CloseHistogram();
        AppTest::TearDown();
    }
    // Left half level 0, right half level 200 (gray, 8-bit).
    void TwoHalves(int w, int h) {
        NewImage(w, h, 8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img_row(&Image, y)[x] = x < w / 2 ? 0 : 200;
    }
    static void Paint() { UpdateWindow(HistoData.hwnd); }
    static bool Checked() {
        return (GetMenuState(GetMenu(hWndMain), 141, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    static std::string Caption(HWND h) {
        char buf[128];
        GetWindowText(h, buf, sizeof buf);
        return buf;
    }
    // Which curve colours the window's surface shows.
    static std::string Colours() {
        bool k = false, r = false, g = false, b = false;
        for (uint32_t p : headless::Pixels(HistoData.hwnd)) {
            p &= 0x00FFFFFF;
            k |= p == 0;
            r |= p == 0x00FF0000;
            g |= p == 0x0000A000;
            b |= p == 0x000000FF;
        }
        return std::string(k ? "K" : "") + (r ? "R" : "") + (g ? "G" : "") + (b ? "B" : "");
    }
    static bool Same(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

}  // namespace

TEST_F(Histogram, ReopensAtTheSamePlaceWithTheCheckMark) {
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    EXPECT_TRUE(Checked());
    RECT r;
    GetWindowRect(HistoData.hwnd, &r);
    EXPECT_TRUE(Same(r, RECT{724, 518, 1024, 768})) << "the bottom-right corner, 300 x 250";
    MoveWindow(HistoData.hwnd, 100, 120, 320, 260, TRUE);
    DoMenuHistogram(hWndMain);  // closes
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_EQ(HistoData.redtab, nullptr);
    EXPECT_FALSE(Checked());
    EXPECT_TRUE(Same(HistoData.rect, RECT{100, 120, 420, 380}));
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    GetWindowRect(HistoData.hwnd, &r);
    EXPECT_TRUE(Same(r, RECT{100, 120, 420, 380}));
    EXPECT_EQ(Caption(HistoData.hwnd), "Histogram - untitled");
}

TEST_F(Histogram, OneCurveForGrayImagesThreeForColour) {
    struct Case {
        const char* name;
        int bpp;
        bool colourPalette;
        const char* colours;
    };
    const Case cases[] = {
        {"8-bit gray", 8, false, "K"},
        {"8-bit colour palette", 8, true, "RGB"},
        {"24-bit", 24, false, "RGB"},
    };
    for (const Case& c : cases) {
        NewImage(32, 16, c.bpp);
        if (c.bpp == 24)  // a colour whose three levels differ
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x) {
                    unsigned char* p = img_row(&Image, y) + 3 * x;
                    p[0] = 10, p[1] = 100, p[2] = 200;
                }
        if (c.colourPalette) {
            Image.palette[0] = RGBQUAD{200, 100, 50, 0};
            Image.imgtype = 0;
            UpdatePaletteColorImage();
        }
        DoMenuHistogram(hWndMain);
        ASSERT_NE(HistoData.hwnd, nullptr) << c.name;
        EXPECT_EQ(Colours(), c.colours) << c.name;
        DoMenuHistogram(hWndMain);
    }
}

TEST_F(Histogram, FollowsTheAreaLazily) {
    TwoHalves(40, 10);
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    EXPECT_EQ(HistoData.redtab[0], 200);
    EXPECT_EQ(HistoData.redtab[200], 200);
    EXPECT_EQ(DrawHistFlag, 1);
    EXPECT_FALSE(UpdateFlag & UF_HISTOGRAM) << "the paint consumed the bit";

    // A paint without the bit keeps the tables.
    SetArea(0, 0, 9, 9);
    InvalidateRect(HistoData.hwnd, nullptr, TRUE);
    Paint();
    EXPECT_EQ(HistoData.redtab[0], 200);

    // A new selection: the histogram of that area only.
    UpdateFlag |= UF_HISTOGRAM;
    InvalidateRect(HistoData.hwnd, nullptr, TRUE);
    Paint();
    EXPECT_EQ(HistoData.redtab[0], 100);
    EXPECT_EQ(HistoData.redtab[200], 0);

    // A command on the area and its Undo, through the dispatcher.
    SetArea(15, 0, 24, 9);  // 50 pixels of each level
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(168, 0), 0);  // Negative
    Paint();
    EXPECT_EQ(HistoData.redtab[255], 50);
    EXPECT_EQ(HistoData.redtab[55], 50);
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(121, 0), 0);  // Undo
    Paint();
    EXPECT_EQ(HistoData.redtab[0], 50);
    EXPECT_EQ(HistoData.redtab[200], 50);
    EXPECT_EQ(HistoData.redtab[255], 0);
}

TEST_F(Histogram, ClosesWhenTheImageCannotHaveOne) {
    // A 1-bit image: the command does nothing, without a message.
    NewImage(16, 16, 1);
    DoMenuHistogram(hWndMain);
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_TRUE(Boxes().empty());

    // Converting to 1 bit closes it.
    NewImage(16, 16, 8);
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(215, 0), 0);
    EXPECT_EQ(img_bpp(&Image), 1);
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_FALSE(Checked());

    // Minimising the main window closes it.
    NewImage(16, 16, 8);
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    SendMessage(hWndMain, WM_SIZE, 1 /* minimised */, 0);
    EXPECT_EQ(HistoData.hwnd, nullptr);
}

TEST_F(Histogram, CaptionFollowsTheImageName) {
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    std::strcpy(szRealFile, "leaves.tif");
    UpdateFileData(hWndMain, 0);
    EXPECT_EQ(Caption(HistoData.hwnd), "Histogram - leaves.tif");
}

TEST_F(Histogram, NoTablesNoWindow) {
    kv_fail_allocations_after(0);
    DoMenuHistogram(hWndMain);
    kv_fail_allocations_after(-1);
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Insufficient memory", "Could not create histogram window"}));
    EXPECT_FALSE(Checked());
    // The remembered place is kept.
    EXPECT_TRUE(Same(HistoData.rect, RECT{724, 518, 1024, 768}));
    DoMenuHistogram(hWndMain);
    EXPECT_NE(HistoData.hwnd, nullptr);
}
