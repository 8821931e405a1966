// Choosing the image area with the mouse: the outline's pixels on the main
// window's surface, and drags driven by mouse messages with the headless
// clock (each sleep of the drag loop advances it, and a test acting as the
// user moves or releases the pointer between passes).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "shell/view.h"
#include "tests/support/app_fixture.h"
#include "ui/histogram.h"
#include "ui/select.h"

using kvtest::AppTest;

namespace {

using Points = std::set<std::pair<int, int>>;

// The pixels of the outline of an ordered, inclusive rectangle.
Points Perimeter(int l, int t, int r, int b) {
    Points p;
    for (int x = l; x <= r; ++x) p.insert({x, t}), p.insert({x, b});
    for (int y = t; y <= b; ++y) p.insert({l, y}), p.insert({r, y});
    return p;
}

class Select : public AppTest {
protected:
    void TearDown() override {
        headless::OnSleep(nullptr);
        AppTest::TearDown();
    }
    RECT Client() const {
        RECT rc;
        GetClientRect(hWndMain, &rc);
        return rc;
    }
    // Pixels of the main window's surface that differ from `before`, each
    // checked to be the inversion of what was there.
    Points Changed(const std::vector<uint32_t>& before) {
        std::vector<uint32_t> now = headless::Pixels(hWndMain);
        RECT c = Client();
        const int w = c.right - c.left;
        Points p;
        EXPECT_EQ(now.size(), before.size());
        for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
            if (now[i] == before[i]) continue;
            EXPECT_EQ(now[i] & 0x00FFFFFF, (before[i] ^ 0x00FFFFFF) & 0x00FFFFFF) << i;
            p.insert({(int)(i % (size_t)w), (int)(i / (size_t)w)});
        }
        return p;
    }
    // What the view shows without an outline: the image's gray levels at the
    // top-left, the window's white beyond it.
    std::vector<uint32_t> ImageOnly() {
        RECT c = Client();
        std::vector<uint32_t> v;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                uint32_t g = 0x00FFFFFF;
                if (x < img_width(&Image) && y < img_height(&Image)) {
                    uint32_t l = img_row(&Image, (unsigned)y)[x];
                    g = l << 16 | l << 8 | l;
                }
                v.push_back(g);
            }
        return v;
    }
    static void Post(UINT msg, int x, int y, WPARAM keys = MK_LBUTTON) {
        PostMessage(hWndMain, msg, keys, MAKELPARAM(x, y));
    }
    // A press at (x, y) handled by the main window's handler.
    void Press(int x, int y) { DoLButtonDown(hWndMain, FALSE, x, y, MK_LBUTTON); }
    static RECT Area() { return AreaData.rcArea; }
};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(Select, TheOutlineInvertsEachPerimeterPixelOnceAndTwiceIsNeutral) {
    struct Case {
        RECT rc;
        bool drawn;
        RECT ordered;
    };
    const Case cases[] = {
        {{2, 3, 10, 8}, true, {2, 3, 10, 8}},
        {{10, 8, 2, 3}, true, {2, 3, 10, 8}},  // put in order in place
        {{0, 0, 1, 1}, true, {0, 0, 1, 1}},    // four pixels
        {{4, 4, 9, 5}, true, {4, 4, 9, 5}},    // two rows: no inner column
        {{2, 3, 10, 3}, false, {2, 3, 10, 3}}, // a line draws nothing
        {{5, 1, 5, 9}, false, {5, 1, 5, 9}},
        {{7, 7, 7, 7}, false, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> before = headless::Pixels(hWndMain);
        RECT rc = c.rc;
        DrawArea(hWndMain, &rc);
        EXPECT_TRUE(Same(rc, c.ordered));
        const Points want = c.drawn ? Perimeter(c.ordered.left, c.ordered.top, c.ordered.right, c.ordered.bottom)
                                    : Points{};
        EXPECT_EQ(Changed(before), want) << c.rc.left << "," << c.rc.top << "," << c.rc.right << "," << c.rc.bottom;
        DrawArea(hWndMain, &rc);
        EXPECT_EQ(headless::Pixels(hWndMain), before);
    }
}

TEST_F(Select, TheOutlineFollowsTheScrollPosition) {
    NewImage(3000, 2000, 8);
    set_scroll_ranges(hWndMain, &Image);
    SetScrollPos(hWndMain, SB_HORZ, 100, TRUE);
    SetScrollPos(hWndMain, SB_VERT, 50, TRUE);
    const std::vector<uint32_t> before = headless::Pixels(hWndMain);
    RECT rc{110, 60, 130, 70};
    DrawArea(hWndMain, &rc);
    EXPECT_EQ(Changed(before), Perimeter(10, 10, 30, 20));
}

TEST_F(Select, DragsChooseOrderedClippedAreas) {
    struct Case {
        const char* name;
        int imgW, imgH;
        POINT press;
        std::vector<POINT> moves;
        bool chosen;
        RECT area;  // the area afterwards
    };
    const RECT whole640{0, 0, 639, 479};
    const Case cases[] = {
        {"put in order", 640, 480, {10, 10}, {{5, 20}}, true, {5, 10, 10, 20}},
        {"clipped at the last column", 640, 480, {600, 10}, {{700, 40}}, true, {600, 10, 639, 40}},
        {"clipped left and above", 640, 480, {20, 30}, {{-15, -4}}, true, {0, 0, 20, 30}},
        {"product 4 refused", 640, 480, {10, 10}, {{12, 12}}, false, whole640},
        {"product 6 accepted", 640, 480, {10, 10}, {{12, 13}}, true, {10, 10, 12, 13}},
        {"a click selects nothing", 640, 480, {10, 10}, {}, false, whole640},
        {"a line selects nothing", 640, 480, {10, 10}, {{300, 10}}, false, whole640},
        {"the last move counts", 640, 480, {10, 10}, {{50, 50}, {400, 12}, {30, 40}}, true, {10, 10, 30, 40}},
        {"press right of the image", 256, 240, {300, 100}, {{20, 20}}, false, {0, 0, 255, 239}},
        {"press below the image", 256, 240, {100, 240}, {{20, 20}}, false, {0, 0, 255, 239}},
    };
    for (const Case& c : cases) {
        NewImage(c.imgW, c.imgH, 8);
        for (POINT m : c.moves) Post(WM_MOUSEMOVE, m.x, m.y);
        Post(WM_LBUTTONUP, c.moves.empty() ? c.press.x : c.moves.back().x,
             c.moves.empty() ? c.press.y : c.moves.back().y, 0);
        RECT rc = AreaData.rcArea;
        const int chosen = TrackMouse(hWndMain, c.press, &rc, &Image);
        EXPECT_EQ(chosen, c.chosen ? 1 : 0) << c.name;
        EXPECT_TRUE(Same(rc, c.area)) << c.name << ": " << rc.left << "," << rc.top << "," << rc.right << ","
                                      << rc.bottom;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        // A drag takes the mouse messages up to the release; a press outside
        // the image leaves them to the main loop.
        const bool inside = c.press.x < c.imgW && c.press.y < c.imgH;
        MSG m;
        EXPECT_EQ(PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) != FALSE, !inside) << c.name;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
}

TEST_F(Select, OnlyMouseMessagesAreTakenDuringTheDrag) {
    NewImage(640, 480, 8);
    PostMessage(hWndMain, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessage(hWndMain, WM_COMMAND, MAKEWPARAM(168, 0), 0);
    Post(WM_MOUSEMOVE, 40, 50);
    Post(WM_LBUTTONUP, 40, 50, 0);
    RECT rc = AreaData.rcArea;
    EXPECT_EQ(TrackMouse(hWndMain, POINT{10, 10}, &rc, &Image), 1);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_COMMAND);
}

// A release lost to a broken pointer grab: the capture went, or the next
// mouse message shows the button up. Either ends the drag as a release.
TEST_F(Select, ALostGrabEndsTheDragAsARelease) {
    struct Case {
        const char* name;
        std::function<void()> loseIt;
    };
    const Case cases[] = {
        {"capture lost", [] { ReleaseCapture(); }},
        {"button up on a move", [] { PostMessage(hWndMain, WM_MOUSEMOVE, 0, MAKELPARAM(90, 90)); }},
    };
    for (const Case& c : cases) {
        NewImage(640, 480, 8);
        Post(WM_MOUSEMOVE, 60, 70);
        int sleeps = 0;
        headless::OnSleep([&](DWORD) {
            if (++sleeps == 5) c.loseIt();
            ASSERT_LT(sleeps, 1000) << c.name << ": the drag did not end";
        });
        RECT rc = AreaData.rcArea;
        EXPECT_EQ(TrackMouse(hWndMain, POINT{10, 20}, &rc, &Image), 1) << c.name;
        EXPECT_TRUE(Same(rc, RECT{10, 20, 60, 70})) << c.name;
        EXPECT_EQ(GetCapture(), nullptr);
        headless::OnSleep(nullptr);
    }
}

// The pointer held beyond the view's bottom-right corner: the view scrolls a
// line per axis at most every 100 ms of the clock, the loop sleeps 10 ms a
// pass instead of spinning, and the area follows the scrolled corner.
TEST_F(Select, AtTheEdgeTheViewScrollsALineAtMostEvery100Ms) {
    NewImage(3000, 2000, 8);
    set_scroll_ranges(hWndMain, &Image);
    RECT c = Client();
    Post(WM_MOUSEMOVE, c.right + 30, c.bottom + 30);
    struct Step {
        DWORD at;
        int h, v;
    };
    std::vector<Step> steps;
    std::vector<DWORD> sleeps;
    int lastH = GetScrollPos(hWndMain, SB_HORZ), lastV = GetScrollPos(hWndMain, SB_VERT);
    const DWORD start = GetTickCount();
    bool released = false;
    headless::OnSleep([&](DWORD ms) {
        sleeps.push_back(ms);
        const int h = GetScrollPos(hWndMain, SB_HORZ), v = GetScrollPos(hWndMain, SB_VERT);
        if (h != lastH || v != lastV) steps.push_back({GetTickCount(), h - lastH, v - lastV});
        lastH = h;
        lastV = v;
        if (!released && GetTickCount() - start >= 1000) {
            released = true;
            Post(WM_LBUTTONUP, c.right + 30, c.bottom + 30, 0);
        }
        ASSERT_LT(sleeps.size(), 10000u) << "the drag did not end";
    });
    RECT rc = AreaData.rcArea;
    ASSERT_EQ(TrackMouse(hWndMain, POINT{100, 100}, &rc, &Image), 1);
    headless::OnSleep(nullptr);
    // About one step per 100 ms over the second, each of one line per axis
    // (both axes move together here), never two within 100 ms.
    ASSERT_GE(steps.size(), 8u);
    ASSERT_LE(steps.size(), 11u);
    for (size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].h, steps[0].h) << k;
        EXPECT_EQ(steps[k].v, steps[0].v) << k;
        EXPECT_GT(steps[k].h, 0);
        EXPECT_GT(steps[k].v, 0);
        if (k) EXPECT_GE(steps[k].at - steps[k - 1].at, 100u) << k;
    }
    for (DWORD ms : sleeps) EXPECT_GT(ms, 0u);  // always a real sleep
    // The area's corner is the pointer over the view as it was scrolled when
    // the corner was last taken, the pass before the last step.
    EXPECT_EQ(rc.left, 100);
    EXPECT_EQ(rc.top, 100);
    EXPECT_EQ(rc.right, (int)(c.right + 30 + GetScrollPos(hWndMain, SB_HORZ) - steps.back().h));
    EXPECT_EQ(rc.bottom, (int)(c.bottom + 30 + GetScrollPos(hWndMain, SB_VERT) - steps.back().v));
}

TEST_F(Select, ThePressHandlerSetsTheImageAreaAndTheHistogramFollows) {
    NewImage(640, 480, 8);
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    UpdateFlag = 0;
    headless::ClearInvalidations();
    Post(WM_MOUSEMOVE, 100, 80);
    Post(WM_LBUTTONUP, 100, 80, 0);
    Press(20, 30);
    EXPECT_TRUE(Same(Area(), RECT{20, 30, 100, 80}));
    EXPECT_EQ(Image.stx, 20u);
    EXPECT_EQ(Image.sty, 30u);
    EXPECT_EQ(Image.endx, 100u);
    EXPECT_EQ(Image.endy, 80u);
    EXPECT_TRUE(UpdateFlag & UF_HISTOGRAM);
    bool invalidated = false;
    for (const auto& r : headless::Invalidations())
        if (r.hwnd == HistoData.hwnd && r.whole && r.erase) invalidated = true;
    EXPECT_TRUE(invalidated);
    // A refused drag changes nothing.
    UpdateFlag = 0;
    Post(WM_LBUTTONUP, 21, 31, 0);
    Press(20, 30);
    EXPECT_TRUE(Same(Area(), RECT{20, 30, 100, 80}));
    EXPECT_EQ(UpdateFlag, 0u);
}

// Undo and Reset image area erase the outline before the area changes and
// draw the new one: the surface shows exactly the outline of the area.
TEST_F(Select, NoGhostOutlineAfterUndoOrReset) {
    NewImage(640, 480, 8);
    InvalidateRect(hWndMain, nullptr, TRUE);
    UpdateWindow(hWndMain);  // the image with the outline of its area
    auto outlineOnly = [&](const RECT& a) {
        EXPECT_EQ(Changed(ImageOnly()), Perimeter(a.left, a.top, a.right, a.bottom))
            << a.left << "," << a.top << "," << a.right << "," << a.bottom;
    };
    // Area A, a command there (its backup remembers A), then area B.
    Post(WM_MOUSEMOVE, 60, 50);
    Post(WM_LBUTTONUP, 60, 50, 0);
    Press(10, 20);
    ASSERT_TRUE(Same(Area(), RECT{10, 20, 60, 50}));
    outlineOnly(Area());
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(168, 0), 0);  // Negative on A
    Post(WM_MOUSEMOVE, 300, 200);
    Post(WM_LBUTTONUP, 300, 200, 0);
    Press(100, 120);
    ASSERT_TRUE(Same(Area(), RECT{100, 120, 300, 200}));
    outlineOnly(Area());

    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(121, 0), 0);  // Undo: back to A
    ASSERT_TRUE(Same(Area(), RECT{10, 20, 60, 50}));
    outlineOnly(Area());

    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(143, 0), 0);  // Reset image area
    ASSERT_TRUE(Same(Area(), RECT{0, 0, 639, 479}));
    outlineOnly(Area());
}
