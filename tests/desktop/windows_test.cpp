// Windows of the desktop backend: real Qt mouse and key events arrive as the
// messages a window procedure expects; closing, disabling, owning, moving
// by the caption, capture, timers and the screen.
#include <QScrollBar>
#include <QStyle>
#include <chrono>
#include <thread>
#include <QWindow>

#include "platform/win/common/internal.h"
#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

// Acts on the Qt widgets behind the backend's windows and checks which messages reach the window
// procedure and what the window calls then report. A test creates a window with Top, clears
// SeenMessages so that the messages of its creation do not count, sends events to the client
// widget (ViewOf) or the outer one (FrameOf), and picks the results with Of. Posted messages are
// recorded only once Drain has dispatched them, so Drain comes between the events and the checks.
class DesktopWindows : public DesktopTest {};

TEST_F(DesktopWindows, MouseButtonsArriveWithClientCoordinatesAndDoubleClicks) {
    HWND w = Top(100, 100, 200, 150);
    SeenMessages().clear();
    QWidget* v = ViewOf(w);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    // A double click as Qt delivers it: press, release, press, double
    // click, release.
    QTest::mousePress(v, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mouseRelease(v, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mousePress(v, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mouseDClick(v, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    QTest::mouseRelease(v, Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 40));
    Drain();
    std::vector<Seen> buttons;
    // The three left button messages have consecutive numbers, down, up, double click, so this
    // range takes them and leaves out the mouse moves.
    for (const Seen& s : SeenMessages())
        if (s.msg >= WM_LBUTTONDOWN && s.msg <= WM_LBUTTONDBLCLK) buttons.push_back(s);
    // The flags are the message's wParam: 1 is MK_LBUTTON, 4 is MK_SHIFT. A button-up tells the
    // state after the release, so the left bit is gone: 0 for the plain click, 4 while Shift is
    // held.
    struct Want {
        UINT msg;
        int x, y;
        WPARAM flags;
    };
    // The second press becomes the double click, as on the old desktop.
    const Want want[] = {{WM_LBUTTONDOWN, 10, 20, 1},       {WM_LBUTTONUP, 10, 20, 0},
                         {WM_LBUTTONDOWN, 30, 40, 1 | 4},   {WM_LBUTTONUP, 30, 40, 4},
                         {WM_LBUTTONDBLCLK, 30, 40, 1 | 4}, {WM_LBUTTONUP, 30, 40, 4}};
    // Fatal, because the loop below uses the same index in both lists.
    ASSERT_EQ(buttons.size(), std::size(want));
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].msg, want[i].msg) << i;
        EXPECT_EQ(GET_X_LPARAM(buttons[i].lParam), want[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(buttons[i].lParam), want[i].y) << i;
        EXPECT_EQ(buttons[i].wParam, want[i].flags) << i;
    }
}

TEST_F(DesktopWindows, KeysBecomeKeyDownCharAndKeyUpWithControlCharacters) {
    HWND w = Top(100, 100, 200, 150);
    SetFocus(w);
    SeenMessages().clear();
    QTest::keyClick(ViewOf(w), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(ViewOf(w), Qt::Key_3);
    QTest::keyClick(ViewOf(w), Qt::Key_Tab);
    Drain();
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const Seen& s : SeenMessages())
        if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP || s.msg == WM_CHAR) keys.push_back({s.msg, s.wParam});
    // The order counts: each WM_CHAR stands between its key's down and up, and Control (0x11)
    // encloses the P. With Control held the character is the letter's place in the alphabet, so P
    // gives 16.
    const std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_KEYDOWN, 0x11}, {WM_KEYDOWN, 'P'}, {WM_CHAR, 16},    {WM_KEYUP, 'P'}, {WM_KEYUP, 0x11},
        {WM_KEYDOWN, '3'},  {WM_CHAR, '3'},    {WM_KEYUP, '3'},  {WM_KEYDOWN, VK_TAB},
        {WM_CHAR, 9},       {WM_KEYUP, VK_TAB}};
    EXPECT_EQ(keys, want);
}

TEST_F(DesktopWindows, AutoRepeatRepeatsKeyDownOnlyAndTheKeyTableFollows) {
    HWND w = Top(100, 100, 200, 150);
    SetFocus(w);
    SeenMessages().clear();
    QWidget* v = ViewOf(w);
    // The last argument marks auto-repeat. Qt reports a held key as pairs of release and press,
    // both with this mark, so the events are built by hand to set it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), false);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), false);
    QApplication::sendEvent(v, &press);
    EXPECT_TRUE(GetAsyncKeyState(VK_DOWN) & 0x8000);
    // A release marked as repeat must neither clear the key table nor give a WM_KEYUP.
    QApplication::sendEvent(v, &repeatUp);
    QApplication::sendEvent(v, &again);
    EXPECT_TRUE(GetAsyncKeyState(VK_DOWN) & 0x8000);
    QApplication::sendEvent(v, &up);
    EXPECT_FALSE(GetAsyncKeyState(VK_DOWN) & 0x8000);
    Drain();
    std::vector<Seen> down = Of(w, WM_KEYDOWN), rel = Of(w, WM_KEYUP);
    // Two downs come from the first press and the repeat, one up from the real release. Bit 30 of
    // lParam holds the key's state before the message.
    ASSERT_EQ(down.size(), 2u);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(down[0].lParam & (1 << 30), 0);  // first press: the key was up
    EXPECT_NE(down[1].lParam & (1 << 30), 0);  // the repeat: it was down
}

TEST_F(DesktopWindows, LosingTheActivationClearsTheKeyTable) {
    HWND w = Top(100, 100, 200, 150);
    kvqt::FrameOf(w)->activateWindow();
    // Pressed and not released: once another window is active, this one gets no release that could
    // clear Shift (0x10).
    QTest::keyPress(ViewOf(w), Qt::Key_Shift);
    EXPECT_TRUE(GetAsyncKeyState(0x10) & 0x8000);
    QWidget other;
    other.show();
    other.activateWindow();
    // Lets Qt deliver the change of activation, on which the table is cleared.
    QApplication::processEvents();
    EXPECT_FALSE(GetAsyncKeyState(0x10) & 0x8000);
}

TEST_F(DesktopWindows, ClosingPostsWmCloseAndOnlyDestroyWindowDestroys) {
    HWND w = Top(100, 100, 200, 150);
    SeenMessages().clear();
    // False, because the frame refuses Qt's close and posts WM_CLOSE instead; the window procedure
    // decides what becomes of the window.
    EXPECT_FALSE(kvqt::FrameOf(w)->close());
    Drain();
    EXPECT_EQ(Of(w, WM_CLOSE).size(), 1u);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(kvqt::FrameOf(w)->isVisible());
    DestroyWindow(w);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(DesktopWindows, ADisabledTopLevelTakesNoInputButItsOwnedWindowsDo) {
    HWND owner = Top(100, 100, 200, 150);
    HWND owned = Top(400, 100, 100, 80, WS_POPUP | WS_CAPTION, owner);
    EnableWindow(owner, FALSE);
    SeenMessages().clear();
    QTest::mouseClick(ViewOf(owner), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A close asked of the blocked owner must be dropped as well, without a WM_CLOSE.
    kvqt::FrameOf(owner)->close();
    QTest::mouseClick(ViewOf(owned), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    Drain();
    EXPECT_TRUE(Of(owner, WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(Of(owner, WM_CLOSE).empty());
    EXPECT_EQ(Of(owned, WM_LBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(kvqt::FrameOf(owner)->isEnabled());  // blocked, not disabled in Qt
    EnableWindow(owner, TRUE);
    QTest::mouseClick(ViewOf(owner), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    Drain();
    // Exactly one: the click made while the owner was disabled was dropped, not kept for later.
    EXPECT_EQ(Of(owner, WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(DesktopWindows, OwnedWindowsAreSeparateTopLevelsWithTheOwnerAsTransientParent) {
    HWND owner = Top(100, 100, 200, 150);
    HWND owned = Top(400, 100, 100, 80, WS_POPUP | WS_CAPTION, owner);
    kvqt::Frame* f = kvqt::FrameOf(owned);
    EXPECT_TRUE(f->isWindow());
    EXPECT_EQ(f->parentWidget(), nullptr);
    // A widget has a window handle only once its native window exists, and the next line needs it.
    ASSERT_NE(f->windowHandle(), nullptr);
    EXPECT_EQ(f->windowHandle()->transientParent(), kvqt::FrameOf(owner)->windowHandle());
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
}

TEST_F(DesktopWindows, ClientAreaAndScreenFollowTheQtWidgets) {
    // Position and size given to Top are those of the client area, as the checks show: its corner
    // lies at (120, 90) and it measures 240 x 160.
    HWND w = Top(120, 90, 240, 160);
    RECT rc;
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 240);
    EXPECT_EQ(rc.bottom, 160);
    EXPECT_EQ(ViewOf(w)->size(), QSize(240, 160));
    EXPECT_EQ(ViewOf(w)->mapToGlobal(QPoint(0, 0)), QPoint(120, 90));
    MoveWindow(w, 50, 60, 300, 200, TRUE);
    EXPECT_EQ(ViewOf(w)->size(), QSize(300, 200));
    EXPECT_EQ(ViewOf(w)->mapToGlobal(QPoint(0, 0)), QPoint(50, 60));
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, 50);
    EXPECT_EQ(rc.top, 60);
    // The user sizes the window: WM_SIZE with the new client size.
    SeenMessages().clear();
    kvqt::FrameOf(w)->resize(320, 210);
    // Read without Drain, as WM_SIZE arrives during the resize itself. A resize may give several,
    // so the last one counts.
    std::vector<Seen> sizes = Of(w, WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(LOWORD(sizes.back().lParam), 320);
    EXPECT_EQ(HIWORD(sizes.back().lParam), 210);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST_F(DesktopWindows, ChildAnsweringHtCaptionIsMovedByDraggingIt) {
    HWND parent = Top(100, 100, 300, 200);
    HWND child = CreateWindow("KvDeskTest", "float", WS_CHILD | WS_VISIBLE, 0, 0, 60, 40, parent, nullptr,
                              GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    // With this answer the whole child counts as caption, so a press on it starts a move and is no
    // client click.
    HitAnswer() = 2;  // HTCAPTION
    SeenMessages().clear();
    // The pointer's path in the parent's client coordinates; the child moves
    // under it and keeps getting the events while the button is held.
    QWidget* v = ViewOf(child);
    QWidget* pv = ViewOf(parent);
    // Works out the child's local point anew at each call, because the child has moved in between.
    // After the first move it stands at (20, 10), so the parent's (45, 35) is the child's (25,
    // 25).
    auto at = [&](int x, int y) { return v->mapFromGlobal(pv->mapToGlobal(QPoint(x, y))); };
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, at(5, 5));
    QTest::mouseMove(v, at(25, 15));
    QTest::mouseMove(v, at(45, 35));
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, at(45, 35));
    Drain();
    RECT r;
    GetWindowRect(child, &r);
    // The parent's corner at 100 plus the pointer's way: 45 - 5 = 40 across and 35 - 5 = 30 down.
    EXPECT_EQ(r.left, 100 + 40);
    EXPECT_EQ(r.top, 100 + 30);
    EXPECT_EQ(kvqt::FrameOf(child)->pos(), QPoint(40, 30));
    EXPECT_FALSE(Of(child, 0x00A1 /* WM_NCLBUTTONDOWN */).empty());
    EXPECT_TRUE(Of(child, WM_LBUTTONDOWN).empty());
    // A double click is the non-client double click of the caption.
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A double click without movement must leave the child where the drag put it.
    EXPECT_EQ(kvqt::FrameOf(child)->pos(), QPoint(40, 30));
    Drain();
    EXPECT_EQ(Of(child, WM_NCLBUTTONDBLCLK).size(), 1u);
}

TEST_F(DesktopWindows, CaptureSendsTheMouseToTheCapturingWindow) {
    HWND a = Top(100, 100, 200, 150);
    HWND b = Top(400, 100, 200, 150);
    SetCapture(a);
    EXPECT_EQ(GetCapture(), a);
    SeenMessages().clear();
    QTest::mouseClick(ViewOf(b), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Drain();
    ASSERT_FALSE(Of(a, WM_LBUTTONDOWN).empty());
    // In the coordinates of a, not b: the click is at 400 + 10 = 410 on the screen, less a's left
    // edge at 100. The result may lie beyond the client width of 200.
    EXPECT_EQ(GET_X_LPARAM(Of(a, WM_LBUTTONDOWN)[0].lParam), 310);
    EXPECT_TRUE(Of(b, WM_LBUTTONDOWN).empty());
    ReleaseCapture();
    QTest::mouseClick(ViewOf(b), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Drain();
    // One message only, from the click after the release; the captured click never went to b.
    EXPECT_EQ(Of(b, WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(DesktopWindows, TimersFireAsTimePassesInGetMessage) {
    HWND w = Top(100, 100, 200, 150);
    // Taken before SetTimer, so that the time measured covers both periods of 30 ms.
    DWORD start = GetTickCount();
    ASSERT_NE(SetTimer(w, 2, 30, nullptr), 0u);
    MSG m;
    int timers = 0;
    // GetMessage returns 0 on WM_QUIT, which would end the loop early and fail the count below.
    while (timers < 2 && GetMessage(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER && m.hwnd == w) ++timers;
        DispatchMessage(&m);
    }
    KillTimer(w, 2);
    EXPECT_EQ(timers, 2);
    EXPECT_GE(GetTickCount() - start, 60u);
}

TEST_F(DesktopWindows, CursorsShowOverTheProgramsWindows) {
    struct Case {
        LPCSTR name;
        bool fromProgram;
        Qt::CursorShape shape;
    };
    const Case cases[] = {{IDC_WAIT, false, Qt::WaitCursor},
                          {IDC_SIZEALL, false, Qt::SizeAllCursor},
                          {IDC_ARROW, false, Qt::ArrowCursor},
                          {"Korvane", true, Qt::BitmapCursor}};
    for (const Case& c : cases) {
        // Stock cursors are loaded with a null instance, the program's own by name from its
        // module. The latter is a picture, so Qt reports BitmapCursor.
        SetCursor(LoadCursor(c.fromProgram ? GetModuleHandle(nullptr) : nullptr, c.name));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.shape);
    }
}

}  // namespace
}  // namespace kvdesk

namespace kvdesk {
namespace {

TEST_F(DesktopWindows, AMaximizedWindowKeepsItsBarsOnTheScreen) {
    HWND w = Top(100, 100, 300, 200);
    SetScrollRange(w, SB_VERT, 0, 1000, TRUE);
    // The thickness of a scroll bar depends on the Qt style, so it is asked for and not written as
    // a number.
    int ext = kvqt::FrameOf(w)->bar(SB_VERT)->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    kvqt::Frame* f = kvqt::FrameOf(w);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(f->geometry()));
    // The bar's geometry is relative to the frame; adding the frame's position gives screen
    // coordinates.
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(f->bar(SB_VERT)->geometry().translated(f->pos())));
    RECT rc;
    GetClientRect(w, &rc);
    // The vertical bar takes its width from the client area, while the full height stays.
    EXPECT_EQ(rc.right, 1024 - ext);
    EXPECT_EQ(rc.bottom, 768);
}

}  // namespace
}  // namespace kvdesk

namespace kvdesk {
namespace {

TEST_F(DesktopWindows, CaptionsAreUtf8AndTheScreenDepthIsTheScreens) {
    HWND w = Top(100, 100, 200, 100);
    // The two escaped bytes are one accented letter in UTF-8. The title must come out as that one
    // character, not as two.
    SetWindowText(w, "Histogram - caf\xc3\xa9.tif");
    EXPECT_EQ(kvqt::FrameOf(w)->windowTitle(), QString::fromUtf8("Histogram - caf\xc3\xa9.tif"));
    HDC dc = GetDC(w);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), QGuiApplication::primaryScreen()->depth());
    ReleaseDC(w, dc);
}

TEST_F(DesktopWindows, APostFromAnotherThreadWakesAWaitingGetMessage) {
    HWND w = Top(100, 100, 200, 100);
    std::thread poster([w] {
        // Gives the main thread time to be waiting in GetMessage, so that the post has to wake it
        // and is not simply found in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessage(w, WM_COMMAND, 4242, 0);
    });
    MSG m{};
    DWORD start = GetTickCount();
    bool got = false;
    // The 5000 ms limit is looked at only between messages; it does not interrupt a GetMessage
    // that is waiting.
    while (!got && GetTickCount() - start < 5000 && GetMessage(&m, nullptr, 0, 0))
        got = m.message == WM_COMMAND && m.wParam == 4242;
    // Joined before the checks, as destroying a thread that is still joinable ends the process.
    poster.join();
    EXPECT_TRUE(got);
    // The post comes after about 50 ms, so 2000 leaves room for a slow machine and still fails a
    // wait that ends much too late.
    EXPECT_LT(GetTickCount() - start, 2000u);
}

}  // namespace
}  // namespace kvdesk
