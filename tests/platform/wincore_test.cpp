// The window core on the headless backend: the keyboard rules of dialogs,
// input through the backend seam (blocking by a disabled top-level, capture,
// key table, typed characters), templates with an unknown control class, and
// scroll bars with whole 32-bit positions.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win/common/backend.h"
#include "platform/win/headless.h"

namespace {

// Edit 300, radios 10 to 12, check box 20 and Apply 30 keep clear of IDOK and IDCANCEL, which
// share the same dialog. The radio ids must stay consecutive, because CheckRadioButton is given
// them as a range.
const int kEdit = 300, kRadioA = 10, kRadioB = 11, kRadioC = 12, kCheck = 20, kApply = 30;

// The order of the items is the tab order. WS_GROUP on A opens the radio group and WS_GROUP on D
// ends it, so the arrows cycle through A, B and C. Of the radios just A has WS_TABSTOP, so Tab
// from A passes B and C and lands on D.
const DLGITEM kKeyItems[] = {
    {"EDIT", "", kEdit, WS_TABSTOP, 0, 0, 40, 12},
    {"BUTTON", "A", kRadioA, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 14, 40, 12},
    {"BUTTON", "B", kRadioB, BS_AUTORADIOBUTTON, 0, 28, 40, 12},
    {"BUTTON", "C", kRadioC, BS_AUTORADIOBUTTON, 0, 42, 40, 12},
    {"BUTTON", "D", kCheck, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 56, 40, 12},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 50, 0, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 50, 16, 40, 14},
    {"BUTTON", "Apply", kApply, BS_PUSHBUTTON | WS_TABSTOP, 50, 32, 40, 14},
};
// The last number is the count of kKeyItems and has to change with the array.
const DLGRES kKeyDlg = {9100, "Keys", WS_POPUP, 0, 0, 100, 80, "Helv", 8, kKeyItems, 8};

std::vector<int> g_clicked;  // ids of WM_COMMAND BN_CLICKED the procedure saw

// Records button clicks and otherwise does nothing with them: OK and Cancel don't end the dialog,
// so the test can still read its focus and radio state after Enter or Escape.
INT_PTR KeyDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        // Gives each case the same start, with A checked. Cases that expect kRadioA at the end and
        // no click show that the key left the radios alone.
        CheckRadioButton(dlg, kRadioA, kRadioC, kRadioA);
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        g_clicked.push_back(LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

// Delivers what is queued until the queue is empty. IsDialogMessage gets each message first
// because it carries out the Enter, Escape, Tab and arrow rules; a message it has handled must not
// be dispatched again, or the key would act twice.
void PumpDialog(HWND dlg) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
}

struct KeyCase {
    const char* name;
    int focus;     // control focused before the key
    int disabled;  // control disabled before the key (0: none)
    int vkey;
    bool shift;
    std::vector<int> clicked;  // BN_CLICKED commands the procedure sees
    int focusAfter;
    int radioChecked;  // the checked radio button afterwards
};

TEST(DialogKeys, EnterEscapeTabAndArrowsFollowTheDialogRules) {
    // Two wraps, traced: Shift+Tab from the edit field, the first item, goes backwards to Apply,
    // the last item with WS_TABSTOP. Right from C would leave the group at D, so it returns to A,
    // which sends a click for A and checks it.
    const KeyCase cases[] = {
        {"enter sends the default button", kEdit, 0, VK_RETURN, false, {IDOK}, kEdit, kRadioA},
        {"enter does nothing while the default button is disabled", kEdit, IDOK, VK_RETURN, false, {}, kEdit,
         kRadioA},
        {"enter on a focused push button chooses it", kApply, 0, VK_RETURN, false, {kApply}, kApply, kRadioA},
        {"escape sends cancel", kEdit, 0, VK_ESCAPE, false, {IDCANCEL}, kEdit, kRadioA},
        {"escape does nothing while cancel is disabled", kEdit, IDCANCEL, VK_ESCAPE, false, {}, kEdit, kRadioA},
        {"tab goes to the next tab stop", kEdit, 0, VK_TAB, false, {}, kRadioA, kRadioA},
        {"tab skips the rest of a group", kRadioA, 0, VK_TAB, false, {}, kCheck, kRadioA},
        {"tab skips a disabled control", kEdit, kRadioA, VK_TAB, false, {}, kCheck, kRadioA},
        {"shift tab wraps to the last tab stop", kEdit, 0, VK_TAB, true, {}, kApply, kRadioA},
        {"down moves and checks within the radio group", kRadioA, 0, VK_DOWN, false, {kRadioB}, kRadioB,
         kRadioB},
        {"down skips a disabled radio button", kRadioA, kRadioB, VK_DOWN, false, {kRadioC}, kRadioC, kRadioC},
        {"up wraps to the last radio button", kRadioA, 0, VK_UP, false, {kRadioC}, kRadioC, kRadioC},
        {"right wraps from the last to the first", kRadioC, 0, VK_RIGHT, false, {kRadioA}, kRadioA, kRadioA},
        {"arrows do nothing on a check box", kCheck, 0, VK_DOWN, false, {}, kCheck, kRadioA},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Reset();
        HWND dlg = CreateDialogIndirectParam(nullptr, &kKeyDlg, nullptr, KeyDlgProc, 0);
        ASSERT_NE(dlg, nullptr);
        ShowWindow(dlg, SW_SHOW);
        if (c.disabled) EnableWindow(GetDlgItem(dlg, c.disabled), FALSE);
        SetFocus(GetDlgItem(dlg, c.focus));
        // Cleared after the set-up calls, so that just the commands caused by the key are
        // compared.
        g_clicked.clear();
        // The Shift state has to be in place before the key: it alone separates Tab from the edit
        // field to A from Shift+Tab to Apply.
        headless::SetKeyDown(0x10 /* VK_SHIFT */, c.shift);
        headless::PressKey(c.vkey);
        PumpDialog(dlg);
        EXPECT_EQ(g_clicked, c.clicked);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, c.focusAfter));
        // Looks at all three radios, so a move that checks the new button without clearing the old
        // one fails too.
        for (int id : {kRadioA, kRadioB, kRadioC})
            EXPECT_EQ(IsDlgButtonChecked(dlg, id), (UINT)(id == c.radioChecked ? BST_CHECKED : BST_UNCHECKED));
        DestroyWindow(dlg);
    }
    headless::Reset();
}

// ---- input through the backend seam ------------------------------------------------

struct Got {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
std::vector<Got> g_got;

// Records the input messages in order of arrival and ends them here. WM_CLOSE must not reach
// DefWindowProc, which would destroy the window while a test still uses it. Everything else,
// creation included, gets the default handling.
LRESULT InputProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEMOVE || msg == WM_KEYDOWN ||
        msg == WM_KEYUP || msg == WM_CHAR || msg == WM_CLOSE || msg == WM_VSCROLL) {
        g_got.push_back({h, msg, wp, lp});
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

// Gives each test a top-level window with a child, and a second top-level that has no tie to them.
// Input goes in through the kvInput functions, waits in the queue, and shows up in g_got once Pump
// has run.
class Input : public ::testing::Test {
protected:
    HWND top = nullptr, child = nullptr, other = nullptr;
    void SetUp() override {
        headless::Reset();
        g_got.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = InputProc;
        wc.lpszClassName = "KvTestInput";
        RegisterClass(&wc);
        top = CreateWindow("KvTestInput", "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
        // For a child window the menu argument carries the control id, here 7.
        child = CreateWindow("KvTestInput", "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 80, top, (HMENU)7, nullptr,
                             nullptr);
        other = CreateWindow("KvTestInput", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 400, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(top && child && other);
    }
    void TearDown() override { headless::Reset(); }
    // PeekMessage returns at once on an empty queue, so the loop ends where GetMessage would wait.
    void Pump() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
};

TEST_F(Input, ADisabledTopLevelBlocksInputToItAndItsChildren) {
    EnableWindow(top, FALSE);
    // The child itself is still enabled; the input is refused because its top-level is disabled.
    // The return value tells whether the input was accepted.
    EXPECT_FALSE(kvInputMouse(child, WM_LBUTTONDOWN, 5, 6, 1));
    EXPECT_FALSE(kvInputMouse(top, WM_MOUSEMOVE, 5, 6, 0));
    // The result of the close isn't looked at here. That it was blocked shows in the count below,
    // where the click on the other window is the single message.
    kvInputClose(top);
    EXPECT_TRUE(kvInputMouse(other, WM_LBUTTONDOWN, 1, 2, 1));
    Pump();
    ASSERT_EQ(g_got.size(), 1u);
    EXPECT_EQ(g_got[0].hwnd, other);
    EnableWindow(top, TRUE);
    g_got.clear();
    EXPECT_TRUE(kvInputMouse(child, WM_LBUTTONDOWN, 5, 6, 1));
    kvInputClose(top);
    Pump();
    // Just the two new inputs arrive, so input refused while the window was disabled is dropped
    // and not kept for later.
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].hwnd, child);
    EXPECT_EQ(g_got[0].lp, MAKELPARAM(5, 6));
    EXPECT_EQ(g_got[1].hwnd, top);
    EXPECT_EQ(g_got[1].msg, (UINT)WM_CLOSE);
}

TEST_F(Input, CaptureTakesTheMouseWithPointsInItsClientCoordinates) {
    SetCapture(child);
    EXPECT_EQ(GetCapture(), child);
    // The child's origin on the screen is (100 + 10, 50 + 20) = (110, 70), hence 500 - 110 = 390
    // and 400 - 70 = 330.
    kvInputMouse(other, WM_MOUSEMOVE, 0, 0, 0);  // screen (500,400) = child (390,330)
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    kvInputMouse(other, WM_MOUSEMOVE, 3, 4, 0);
    // Both moves are delivered after the capture has ended, yet the first still goes to the child:
    // the target and the point are settled when the input comes in, not when it is dispatched.
    Pump();
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].hwnd, child);
    EXPECT_EQ(g_got[0].lp, MAKELPARAM(390, 330));
    EXPECT_EQ(g_got[1].hwnd, other);
    EXPECT_EQ(g_got[1].lp, MAKELPARAM(3, 4));
}

TEST_F(Input, DoubleClicksReachOnlyClassesThatAskForThem) {
    WNDCLASS wc{};
    wc.lpfnWndProc = InputProc;
    wc.lpszClassName = "KvTestDbl";
    // The style belongs to the class, so it must be set before RegisterClass.
    wc.style = CS_DBLCLKS;
    RegisterClass(&wc);
    HWND dbl = CreateWindow("KvTestDbl", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, (HMENU)8, nullptr, nullptr);
    kvInputMouse(dbl, WM_LBUTTONDBLCLK, 1, 1, 1);
    // The fixture's class lacks CS_DBLCLKS, so its second press arrives as a plain WM_LBUTTONDOWN
    // and no click is lost.
    kvInputMouse(child, WM_LBUTTONDBLCLK, 1, 1, 1);
    Pump();
    ASSERT_EQ(g_got.size(), 2u);
    EXPECT_EQ(g_got[0].msg, (UINT)WM_LBUTTONDBLCLK);
    EXPECT_EQ(g_got[1].msg, (UINT)WM_LBUTTONDOWN);
}

TEST_F(Input, KeysGoToTheFocusFeedTheKeyTableAndTypeCharacters) {
    SetFocus(child);
    struct Typed {
        int vkey;
        bool shift, ctrl;
        int ch;  // character the backend knows (0: none)
        WPARAM expect;
    };
    // With ch 0 the character follows from the key and the modifiers: Ctrl+P gives 80 - 64 = 16.
    // With ch set, as for 0xE9, that character is delivered whatever the key code is.
    const Typed table[] = {
        {'A', false, false, 0, 'a'}, {'A', true, false, 0, 'A'}, {'P', false, true, 0, 16},
        {'7', false, false, 0, '7'}, {0xBF, false, false, 0xE9, 0xE9},  // a key typing a Latin-1 letter
    };
    for (const Typed& t : table) {
        g_got.clear();
        // The modifiers go into the key table before the key, since the character depends on them.
        // They queue no message, which is why three messages are expected below and not more.
        kvInputKeyState(0x10, t.shift);
        kvInputKeyState(0x11, t.ctrl);
        kvInputKey(WM_KEYDOWN, t.vkey, false, t.ch);
        // Read before Pump: the key table changes as soon as the input comes in. A key that is
        // down sets the top bit, which makes the returned SHORT negative.
        EXPECT_LT(GetAsyncKeyState(t.vkey), 0);
        kvInputKey(WM_KEYUP, t.vkey, false, 0);
        EXPECT_EQ(GetAsyncKeyState(t.vkey), 0);
        Pump();
        ASSERT_EQ(g_got.size(), 3u);
        EXPECT_EQ(g_got[0].msg, (UINT)WM_KEYDOWN);
        EXPECT_EQ(g_got[0].hwnd, child);
        // The character stands between key-down and key-up, although both key inputs were queued
        // before the first message was taken out.
        EXPECT_EQ(g_got[1].msg, (UINT)WM_CHAR);
        EXPECT_EQ(g_got[1].wp, t.expect);
        EXPECT_EQ(g_got[2].msg, (UINT)WM_KEYUP);
    }
    kvInputKeyState(VK_F1, true);
    // Losing the activation must release held keys in the table, because their key-up would go to
    // another program and F1 would seem to stay down.
    kvInputActivate(nullptr);  // the program loses the activation
    EXPECT_EQ(GetAsyncKeyState(VK_F1), 0);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Input, AThumbPositionBeyondSixteenBitsReachesTheProgramWhole) {
    // The fields are range 0 to 100000, page 1000 and position 70000. That position doesn't fit in
    // 16 bits, so a bar that stored words would fail the next two checks.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100000, 1000, 70000, 0};
    EXPECT_EQ(SetScrollInfo(top, SB_VERT, &si, TRUE), 70000);
    EXPECT_EQ(GetScrollPos(top, SB_VERT), 70000);
    kvInputScroll(top, SB_VERT, SB_THUMBPOSITION, 99001);
    Pump();
    ASSERT_EQ(g_got.size(), 1u);
    // Just the code is compared, since the high word of wParam has 16 bits and can't hold 99001. A
    // program gets the whole value from nTrackPos through GetScrollInfo.
    EXPECT_EQ(LOWORD(g_got[0].wp), SB_THUMBPOSITION);
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(top, SB_VERT, &got));
    EXPECT_EQ(got.nTrackPos, 99001);
    EXPECT_EQ(got.nPos, 70000);  // the bar moves only when the program sets it
    struct Clamp {
        int pos;
        int expect;
    };
    // With a page of 1000 the last position is 100000 - 999.
    for (Clamp c : {Clamp{-5, 0}, Clamp{99001, 99001}, Clamp{99002, 99001}, Clamp{40000, 40000}}) {
        SetScrollPos(top, SB_VERT, c.pos, TRUE);
        EXPECT_EQ(GetScrollPos(top, SB_VERT), c.expect);
    }
}

// ---- templates ------------------------------------------------------------------------

const DLGITEM kOddItems[] = {
    {"NoSuchClass", "Shown anyway", 55, 0, 0, 0, 60, 12},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 20, 40, 14},
};
const DLGRES kOddDlg = {9101, "Odd", WS_POPUP, 0, 0, 100, 50, "Helv", 8, kOddItems, 2};

// Returns TRUE for WM_INITDIALOG alone and leaves every other message to the default dialog
// handling.
INT_PTR PlainDlgProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST(DialogTemplates, AnUnknownControlClassOpensAsAStaticWithItsText) {
    headless::Reset();
    HWND dlg = CreateDialogIndirectParam(nullptr, &kOddDlg, nullptr, PlainDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    HWND c = GetDlgItem(dlg, 55);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(headless::ItemText(dlg, 55), "Shown anyway");
    RECT r;
    GetClientRect(c, &r);
    // Horizontal units are quarters of the base width and vertical units eighths of the base
    // height: 60 * 6 / 4 = 90, and 12 * 13 / 8 = 19.5, which becomes 20.
    EXPECT_EQ(r.right, 90);  // 60 dialog units at base 6
    EXPECT_EQ(r.bottom, 20);  // 12 dialog units at base 13, rounded
    headless::Reset();
}

}  // namespace

namespace {

// ---- timers delivered by the queue ------------------------------------------------------------

std::vector<std::pair<UINT, WPARAM>> g_order;

// Notes the order in which messages are delivered, with their wParam. The timer test and the
// thread test both use it.
LRESULT OrderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER || msg == WM_USER || msg == WM_PAINT) {
        g_order.push_back({msg, wp});
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint validates the window. Without it WM_PAINT would be produced again and
            // again, and the loop in drain would not end.
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
        }
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

TEST(QueueTimers, ADueTimerYieldsOneMessageAfterPostedMessagesAndPaints) {
    headless::Reset();
    // Ties the timers to the clock that the test moves itself, so no real waiting is involved.
    headless::RunTimersOnClock(true);
    WNDCLASS wc{};
    wc.lpfnWndProc = OrderProc;
    wc.lpszClassName = "KvTestOrder";
    RegisterClass(&wc);
    HWND w = CreateWindow("KvTestOrder", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // With no callback the timer arrives as WM_TIMER, with its id 7 as wParam.
    SetTimer(w, 7, 100, nullptr);
    MSG m;
    // Empties the queue and returns a copy of what was delivered since the previous call.
    auto drain = [&] {
        g_order.clear();
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        return g_order;
    };
    using Seq = std::vector<std::pair<UINT, WPARAM>>;
    EXPECT_EQ(drain(), Seq{});  // not due yet
    headless::AdvanceClock(350);  // three periods and a half pass: one message
    // Posted and invalidated after the timer fell due, yet both come out ahead of it: the kind of
    // message decides the order, not its age.
    PostMessage(w, WM_USER, 1, 0);
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_EQ(drain(), (Seq{{WM_USER, 1}, {WM_PAINT, 0}, {WM_TIMER, 7}}));
    EXPECT_EQ(drain(), Seq{});  // the next period starts from the delivery
    // The timer was delivered at 350, so it is due again at 450; the clock now stands at 451.
    headless::AdvanceClock(101);
    EXPECT_EQ(drain(), (Seq{{WM_TIMER, 7}}));
    KillTimer(w, 7);
    // Ten periods pass, and a killed timer yields nothing.
    headless::AdvanceClock(1000);
    EXPECT_EQ(drain(), Seq{});
    headless::Reset();
}

}  // namespace

namespace {

TEST(QueueThreads, APostFromAnotherThreadArrivesInOrder) {
    headless::Reset();
    WNDCLASS wc{};
    wc.lpfnWndProc = OrderProc;
    wc.lpszClassName = "KvTestThreads";
    RegisterClass(&wc);
    HWND w = CreateWindow("KvTestThreads", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    PostMessage(w, WM_USER, 1, 0);
    // These posts must land in the queue of the thread that made the window, not in one of the
    // worker's own.
    std::thread worker([w] {
        for (WPARAM i = 2; i <= 50; ++i) PostMessage(w, WM_USER, i, 0);
    });
    // Joined before the loop starts, because the loop stops at the first empty queue and could
    // otherwise miss posts still to come.
    worker.join();
    g_order.clear();
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    ASSERT_EQ(g_order.size(), 50u);
    // Message i must carry i + 1: the main thread's 1 comes first, then the worker's 2 to 50 as
    // posted.
    for (size_t i = 0; i < g_order.size(); ++i) EXPECT_EQ(g_order[i].second, i + 1);
    headless::Reset();
}

}  // namespace
