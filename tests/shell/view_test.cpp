// The image view on the headless backend: scroll steps and ranges, thumb
// tracking, keyboard scrolling, the cursor rule, captions, the renewal after a
// new image, the descriptor box and the display modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/file_cmds.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "tests/support/app_fixture.h"

namespace {

class View : public kvtest::AppTest {
protected:
    // The window's size serves as the client size here: the ranges expected below are the image
    // minus exactly these numbers.
    void ClientSize(int w, int h) { MoveWindow(hWndMain, 0, 0, w, h, FALSE); }
    int Pos(int bar) { return GetScrollPos(hWndMain, bar); }
    int Max(int bar) {
        int mn, mx;
        GetScrollRange(hWndMain, bar, &mn, &mx);
        return mx;
    }
    // Delivers what is queued (the keyboard posts its scroll requests).
    void Pump() {
        // Stops at WM_QUIT as well as at an empty queue.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT) DispatchMessage(&m);
    }
    std::string Caption() {
        char buf[256];
        GetWindowText(hWndMain, buf, sizeof buf);
        return buf;
    }
};

TEST(ScrollDelta, StepsByCode) {
    struct Case {
        int code, size, pos, thumb, max, expect;
    };
    // A line is size / 16 + 1 and a page size / 2 + 1: for 400 that is 26 and 201. The added 1
    // keeps tiny windows moving, as 15 / 16 is 0. A released thumb gives its distance, 70000 - 10
    // = 69990, and a tracked one gives 0.
    const Case cases[] = {
        {SB_LINEDOWN, 400, 0, 0, 900, 26},    {SB_LINEUP, 400, 100, 0, 900, -26},
        {SB_PAGEDOWN, 400, 0, 0, 900, 201},   {SB_PAGEUP, 400, 300, 0, 900, -201},
        {SB_LINEDOWN, 15, 0, 0, 900, 1},      {SB_LINEUP, 15, 5, 0, 900, -1},
        {SB_PAGEDOWN, 1, 0, 0, 900, 1},       {SB_THUMBPOSITION, 400, 10, 70000, 90000, 69990},
        {SB_THUMBTRACK, 400, 10, 500, 900, 0}, {SB_TOP, 400, 123, 0, 900, -123},
        {SB_BOTTOM, 400, 123, 0, 900, 777},   {SB_ENDSCROLL, 400, 123, 0, 900, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollDelta(c.code, c.size, c.pos, c.thumb, c.max), c.expect)
            << "code " << c.code << " size " << c.size;
}

TEST_F(View, RangesFollowTheImageAndTheClient) {
    // The start-up image fits the window: nothing to scroll.
    EXPECT_EQ(Max(SB_HORZ), 0);
    EXPECT_EQ(Max(SB_VERT), 0);
    NewImage(1000, 900, 8);
    ClientSize(400, 300);
    set_scroll_ranges(hWndMain, &Image);
    // The range is what doesn't fit: 1000 - 400 = 600 across and 900 - 300 = 600 down.
    EXPECT_EQ(Max(SB_HORZ), 600);
    EXPECT_EQ(Max(SB_VERT), 600);
    DoVScroll(hWndMain, nullptr, SB_BOTTOM, 0);
    EXPECT_EQ(Pos(SB_VERT), 600);
    // Growing the window below the position repaints the whole view with erasing.
    headless::ClearInvalidations();
    // Resizing is enough to renew the range, to 900 - 800 = 100. The old position 600 now lies
    // beyond it, so the view has to move back, and shifting the old pixels wouldn't do.
    ClientSize(400, 800);
    EXPECT_EQ(Max(SB_VERT), 100);
    bool wholeErase = false;
    // One invalidation must cover the whole window and erase; two that each do half of that don't
    // count.
    for (const auto& r : headless::Invalidations()) wholeErase = wholeErase || (r.whole && r.erase);
    EXPECT_TRUE(wholeErase);
}

TEST_F(View, TheThumbMovesTheViewOnlyWhenReleasedAndKeepsFullPositions) {
    // One bit per pixel keeps an image of 100000 lines at a few megabytes.
    NewImage(200, 100000, 1);
    ClientSize(100, 400);
    set_scroll_ranges(hWndMain, &Image);
    ASSERT_EQ(Max(SB_VERT), 99600);
    DoVScroll(hWndMain, nullptr, SB_THUMBTRACK, 70000);
    EXPECT_EQ(Pos(SB_VERT), 0);
    DoVScroll(hWndMain, nullptr, SB_THUMBPOSITION, 70000);
    EXPECT_EQ(Pos(SB_VERT), 70000);
    // A line of 400 / 16 + 1 = 26 is added to the full position, which shows that ordinary steps
    // keep more than 16 bits too.
    DoVScroll(hWndMain, nullptr, SB_LINEDOWN, 0);
    EXPECT_EQ(Pos(SB_VERT), 70026);
    DoVScroll(hWndMain, nullptr, SB_THUMBPOSITION, 200000);  // clamped to the range
    EXPECT_EQ(Pos(SB_VERT), 99600);
}

TEST_F(View, KeysScrollThroughPostedRequests) {
    NewImage(2000, 2000, 8);
    ClientSize(400, 320);
    set_scroll_ranges(hWndMain, &Image);
    struct Case {
        UINT vk;
        int h, v;  // positions after the key, from (100, 100)
    };
    // With a client of 400 x 320 a page down is 320 / 2 + 1 = 161, a line down 320 / 16 + 1 = 21
    // and a line across 400 / 16 + 1 = 26. Page up from 100 would reach -61 and stops at 0. End
    // goes to 2000 - 400 and 2000 - 320.
    const Case cases[] = {
        {VK_NEXT, 100, 261}, {VK_PRIOR, 100, 0},  {VK_DOWN, 100, 121}, {VK_UP, 100, 79},
        {VK_RIGHT, 126, 100}, {VK_LEFT, 74, 100}, {VK_HOME, 0, 0},     {VK_END, 1600, 1680},
        {'A', 100, 100},
    };
    for (const Case& c : cases) {
        SetScrollPos(hWndMain, SB_HORZ, 100, TRUE);
        SetScrollPos(hWndMain, SB_VERT, 100, TRUE);
        SendMessage(hWndMain, WM_KEYDOWN, c.vk, 1);
        SendMessage(hWndMain, WM_KEYUP, c.vk, 1);
        // The key only posts its scroll request, so the positions change here and not during
        // SendMessage.
        Pump();
        EXPECT_EQ(Pos(SB_HORZ), c.h) << "key " << c.vk;
        EXPECT_EQ(Pos(SB_VERT), c.v) << "key " << c.vk;
    }
}

TEST_F(View, TheCursorRule) {
    NewImage(300, 200, 8);
    struct Case {
        int busy, x, y;
        HCURSOR cursor;
    };
    // The last pixel of a 300 x 200 image is (299, 199), so 300 across or 200 down is already
    // outside. While busy the hourglass shows wherever the mouse is.
    const Case cases[] = {
        {0, 0, 0, hCross},  {0, 299, 199, hCross}, {0, 300, 10, hArrow},    {0, 10, 200, hArrow},
        {0, -1, 5, hArrow}, {1, 10, 10, hHourGlass}, {1, 500, 500, hHourGlass},
    };
    // If the two cursors were the same handle, the cases below would prove nothing.
    ASSERT_NE(hCross, hArrow);
    for (const Case& c : cases) {
        IsBusy = c.busy;
        SendMessage(hWndMain, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(GetCursor(), c.cursor) << c.x << "," << c.y << " busy " << c.busy;
    }
    // Must be cleared, because the main window refuses to close while it is set.
    IsBusy = 0;
}

TEST_F(View, CaptionsAreCutAt79BytesWithoutSplittingACharacter) {
    struct Case {
        std::string text;
        size_t expect;
    };
    const std::string e = "\xc3\xa9";  // two bytes
    // The three-byte character follows the same rule: after 76 letters it ends at byte 79 and
    // stays, after 77 it would end at 80 and goes entirely.
    const Case cases[] = {
        {std::string(79, 'a'), 79},
        {std::string(80, 'a'), 79},
        {std::string(78, 'a') + e, 78},          // the character would end at byte 80
        {std::string(77, 'a') + e + "b", 79},    // it ends at byte 79
        {std::string(76, 'a') + "\xe2\x82\xac" + "x", 79},
        {std::string(77, 'a') + "\xe2\x82\xac", 77},
    };
    for (const Case& c : cases) EXPECT_EQ(CutCaption(c.text, 79).size(), c.expect);
    // The name has 78 bytes, and with the ten of the prefix it passes the limit, so the cut falls
    // among the letters n and the size is lost.
    std::strcpy(szRealFile, (std::string(70, 'n') + e + e + ".png").c_str());
    SetMainCaption(hWndMain, szAppName, szRealFile);
    std::string cap = Caption();
    EXPECT_EQ(cap.size(), 79u);
    EXPECT_EQ(cap.substr(0, 10), "KORVANE - ");
}

TEST_F(View, AFailedLoadLeavesABlankUntitledImage) {
    NewImage(40, 30, 24);
    // Filled with a value other than 0, so the zeros found later prove that the failed load
    // cleared the image.
    std::memset(Image.ibuff, 200, (size_t)Image.buffwidth * 30);
    std::strcpy(szRealFile, "x.png");
    UpdateFlag = 0;
    UpdateFileData(hWndMain, BAD_PNG);
    EXPECT_EQ(Caption(), "KORVANE - untitled (40 x 30 x 24)");
    // A row holds 40 pixels of 3 bytes, hence 120. The size and depth of the old image are kept;
    // only its contents go.
    for (int y = 0; y < 30; ++y)
        for (unsigned i = 0; i < 120; ++i) ASSERT_EQ(img_row(&Image, (unsigned)y)[i], 0);
    // The flag was 0 before the call, so all four low bits were set by it.
    EXPECT_EQ(UpdateFlag, 15u);
    // The area's right edge is inclusive: 40 - 1.
    EXPECT_EQ(AreaData.rcArea.right, 39);
}

TEST_F(View, DisplayImgdesShowsEveryField) {
    NewImage(37, 21, 24);
    SetArea(1, 2, 30, 20);
    DoCommand(hWndMain, 142, nullptr, 0);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    const auto& box = headless::MessageBoxes()[0];
    EXPECT_EQ(box.caption, "Image descriptor");
    EXPECT_NE(box.text.find("Start X: 1, start Y: 2, end X: 30, end Y: 20"), std::string::npos);
    EXPECT_NE(box.text.find("Bits per pixel: 24\n"), std::string::npos);
    EXPECT_NE(box.text.find("(not grayscale)"), std::string::npos);
    // 37 pixels of 3 bytes make 111, rounded up to a multiple of 4.
    EXPECT_NE(box.text.find("Buffer width: 112\n"), std::string::npos);
}

TEST_F(View, DisplayModesChangeOnlyOnScreensOfEightBitsOrLess) {
    struct Case {
        int displayBits, bpp, id, expectMode;
        bool expectRepaint;
    };
    // Commands 144, 145 and 146 choose modes 0, 1 and 2. On an 8-bit screen 145 changes nothing,
    // since mode 1 is already set, and an 8-bit image takes the new mode without a repaint. Deeper
    // screens ignore the command.
    const Case cases[] = {
        {24, 24, 144, 1, false}, {32, 24, 146, 1, false}, {8, 24, 144, 0, true},
        {8, 24, 146, 2, true},   {8, 24, 145, 1, false},   {8, 8, 146, 2, false},
    };
    for (const Case& c : cases) {
        DisplayBits = c.displayBits;
        ColorRednMode = 1;
        NewImage(20, 20, c.bpp);
        // Cleared after NewImage, so that just invalidations from the command are counted.
        headless::ClearInvalidations();
        DoMenuColreddisp(hWndMain, c.id);
        EXPECT_EQ(ColorRednMode, c.expectMode) << c.displayBits << " " << c.id;
        EXPECT_EQ(!headless::Invalidations().empty(), c.expectRepaint) << c.displayBits << " " << c.id;
    }
    DisplayBits = 24;
}

}  // namespace

namespace {

class ViewPixels : public kvtest::AppTest {
protected:
    // Gray level of image pixel (x, y): distinct along both axes.
    static uint8_t Level(int x, int y) { return (uint8_t)((x * 7 + y * 13) & 0xFF); }
    void GrayImage(int w, int h) {
        NewImage(w, h, 8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img_row(&Image, (unsigned)y)[x] = Level(x, y);
        SyncAreaData();
    }
    static uint32_t Gray(uint8_t v) { return (uint32_t)v << 16 | (uint32_t)v << 8 | v; }
    void Repaint() {
        // UpdateWindow paints at once, so the pixels can be read without pumping messages.
        InvalidateRect(hWndMain, nullptr, TRUE);
        UpdateWindow(hWndMain);
    }
};

TEST_F(ViewPixels, TheImageIsShownAtNaturalSizeFromTheTopLeftWithItsOutline) {
    GrayImage(60, 40);
    SetArea(10, 5, 29, 24);
    Repaint();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // The corners belong to the area, so the outline lies on columns 10 and 29 and rows 5
            // and 24. It inverts the image: level 135 is 0x878787 and becomes 0x787878.
            bool onOutline = ((y == 5 || y == 24) && x >= 10 && x <= 29) || ((x == 10 || x == 29) && y >= 5 && y <= 24);
            uint32_t want = onOutline ? (Gray(Level(x, y)) ^ 0x00FFFFFFu) : Gray(Level(x, y));
            ASSERT_EQ(headless::Pixel(hWndMain, x, y), want) << x << "," << y;
        }
    // Beyond the image: the window's background.
    EXPECT_EQ(headless::Pixel(hWndMain, 60, 0), 0x00FFFFFFu);
    EXPECT_EQ(headless::Pixel(hWndMain, 0, 40), 0x00FFFFFFu);
}

TEST_F(ViewPixels, AScrolledViewShowsTheImageFromTheScrollPosition) {
    GrayImage(900, 700);
    MoveWindow(hWndMain, 0, 0, 300, 200, FALSE);
    set_scroll_ranges(hWndMain, &Image);
    DoHScroll(hWndMain, nullptr, SB_THUMBPOSITION, 250);
    DoVScroll(hWndMain, nullptr, SB_LINEDOWN, 0);  // 200 / 16 + 1 = 13
    UpdateWindow(hWndMain);
    Repaint();
    // Samples the view instead of reading each pixel. Window pixel (1, 1) shows image pixel (251,
    // 14), whose level is (1757 + 182) & 0xFF = 147.
    for (int y = 1; y < 199; y += 17)
        for (int x = 1; x < 299; x += 23) ASSERT_EQ(headless::Pixel(hWndMain, x, y), Gray(Level(x + 250, y + 13))) << x << "," << y;
}

TEST_F(ViewPixels, ADraggedThumbGoesToItsWholePosition) {
    NewImage(64, 100000, 1);
    MoveWindow(hWndMain, 0, 0, 100, 400, FALSE);
    set_scroll_ranges(hWndMain, &Image);
    headless::DragThumb(hWndMain, SB_VERT, 70000);  // beyond a 16-bit word
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT) DispatchMessage(&m);
    // A position cut to 16 bits would end at 70000 - 65536 = 4464.
    EXPECT_EQ(GetScrollPos(hWndMain, SB_VERT), 70000);
}

TEST(ViewScreen, TheScreenDepthDecidesWhetherTheDisplayModesWork) {
    struct Case {
        int bits;
        int expectMode;
    };
    const Case cases[] = {{32, 1}, {24, 1}, {8, 2}};
    for (const Case& c : cases) {
        headless::Reset();
        kvtest::ResetCoreState();
        // Set before start-up, which takes DisplayBits from the screen.
        headless::SetScreenDepth(c.bits);
        ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
        EXPECT_EQ(DisplayBits, c.bits);
        // The command asks for mode 2. Only the 8-bit screen accepts it; the others stay at 1.
        DoCommand(hWndMain, 146, nullptr, 0);
        EXPECT_EQ(ColorRednMode, c.expectMode) << c.bits;
        KorvaneShutdown();
    }
    headless::Reset();
    kvtest::ResetCoreState();
    // The last case leaves 8 in this global, so it is set back for the tests that follow in the
    // same process.
    DisplayBits = 24;
}

}  // namespace
