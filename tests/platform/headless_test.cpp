// The headless window layer: message queue order, direct sends, timers, paint
// records, message boxes with scripted answers, strings, dialog controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spin/spin.h"
#include "platform/win/headless.h"

namespace {

// One entry per recorded message. The wParam is kept because it tells two posts of the same
// message, or two timers, apart.
struct Seen {
    UINT msg;
    WPARAM wp;
};
// Shared by the window procedure, which appends, and the tests, which read it. SetUp empties it,
// so a test sees just what its own calls caused.
std::vector<Seen> g_seen;

// Records four kinds of message and leaves the others to DefWindowProc, so creation and
// destruction messages do not show up in the counts.
LRESULT RecordProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER || msg == WM_USER + 1 || msg == WM_TIMER || msg == WM_PAINT) {
        g_seen.push_back({msg, wp});
        if (msg == WM_PAINT) {
            // BeginPaint marks the window's update region as painted. Without this pair the region
            // would stay dirty, and a second UpdateWindow would paint again.
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
        }
        // The 42 gives SendMessage a result that a default answer of 0 could not imitate.
        return msg == WM_USER + 1 ? 42 : 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

class Headless : public ::testing::Test {
protected:
    HWND wnd = nullptr;
    void SetUp() override {
        headless::Reset();
        g_seen.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = "KvTestRecord";
        RegisterClass(&wc);
        wnd = CreateWindow("KvTestRecord", "t", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        // Emptied a second time, because creating the window already runs RecordProc.
        g_seen.clear();
    }
    void TearDown() override {
        // The window goes before its class, since a class cannot be unregistered while a window of
        // it exists.
        DestroyWindow(wnd);
        UnregisterClass("KvTestRecord", nullptr);
        headless::Reset();
    }
};

TEST_F(Headless, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
    PostMessage(wnd, WM_USER, 1, 0);
    PostMessage(wnd, WM_USER, 2, 0);
    EXPECT_EQ(SendMessage(wnd, WM_USER + 1, 0, 0), 42);  // sent: handled at once
    // One entry, although two messages were posted earlier: those wait in the queue until
    // something dispatches them.
    ASSERT_EQ(g_seen.size(), 1u);

    MSG m;
    // PM_NOREMOVE leaves the message queued, so the loop below must still receive wParam 1 first.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    // Quit is requested while both posts are still waiting. It must not overtake them, so the loop
    // runs twice before it ends.
    PostQuitMessage(3);
    std::vector<WPARAM> order;
    // GetMessage returns 0 for WM_QUIT but still fills in m, which is why the exit code 3 can be
    // read from m.wParam after the loop.
    while (GetMessage(&m, nullptr, 0, 0)) {
        DispatchMessage(&m);
        order.push_back(m.wParam);
    }
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));
    // The quit message was used up by the loop and must not be delivered again.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Headless, TimersFireOnlyOnTickAndStopWhenKilled) {
    SetTimer(wnd, 2, 100, nullptr);
    SetTimer(wnd, 5, 100, nullptr);
    // Setting a timer sends nothing by itself. Time does not pass here until Tick, which fires
    // each of the window's timers once, whatever its interval.
    EXPECT_TRUE(g_seen.empty());
    headless::Tick(wnd);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].wp, 2u);
    EXPECT_EQ(g_seen[1].wp, 5u);
    KillTimer(wnd, 2);
    g_seen.clear();
    headless::Tick(wnd);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wp, 5u);
}

TEST_F(Headless, InvalidationsAreRecordedAndUpdatePaintsOnce) {
    RECT r{1, 2, 30, 40};
    InvalidateRect(wnd, &r, FALSE);
    // A null rectangle stands for the whole window. The two calls also differ in the erase flag,
    // so a record that mixed up the calls would be noticed.
    InvalidateRect(wnd, nullptr, TRUE);
    ASSERT_EQ(headless::Invalidations().size(), 2u);
    EXPECT_FALSE(headless::Invalidations()[0].whole);
    EXPECT_EQ(headless::Invalidations()[0].rect.right, 30);
    EXPECT_FALSE(headless::Invalidations()[0].erase);
    EXPECT_TRUE(headless::Invalidations()[1].whole);
    EXPECT_TRUE(headless::Invalidations()[1].erase);
    // Both invalidations are settled by one WM_PAINT, so the count below is 1, not 2.
    UpdateWindow(wnd);
    UpdateWindow(wnd);  // nothing left to paint
    EXPECT_EQ(headless::PaintCount(wnd), 1);
}

TEST_F(Headless, MessageBoxesTakeScriptedAnswersOrTheDefault) {
    headless::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBox(wnd, "Save?", "KORVANE", MB_YESNO), IDNO);
    // The single queued answer was taken by the box before. With none left, the default applies:
    // Yes for a Yes/No box, OK for a box with OK alone.
    EXPECT_EQ(MessageBox(wnd, "Again?", "KORVANE", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(wnd, "Bad", "KORVANE", MB_OK | MB_ICONSTOP), IDOK);
    ASSERT_EQ(headless::MessageBoxes().size(), 3u);
    EXPECT_EQ(headless::MessageBoxes()[2].text, "Bad");
    EXPECT_EQ(headless::MessageBoxes()[2].caption, "KORVANE");
    EXPECT_EQ(headless::MessageBoxes()[2].type & MB_ICONSTOP, (UINT)MB_ICONSTOP);
    MessageBeep(0);
    EXPECT_EQ(headless::BeepCount(), 1);
}

TEST(HeadlessStrings, LoadStringReadsTheMessageTableAndTruncates) {
    char buf[64];
    // The id is -14 as an unsigned 16-bit number, 65522.
    EXPECT_GT(LoadString(nullptr, 65536 - 14, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Insufficient memory");
    char small[5];
    // Five bytes hold four characters and the closing 0. The result counts the characters without
    // that 0.
    EXPECT_EQ(LoadString(nullptr, 65536 - 14, small, sizeof small), 4);
    EXPECT_STREQ(small, "Insu");
    EXPECT_EQ(LoadString(nullptr, 12345678, buf, sizeof buf), 0);
}

// A one-off template with an edit, radio group, check box and spin.
const DLGITEM kItems[] = {
    {"EDIT", "", 300, WS_TABSTOP, 0, 0, 40, 12},
    {"BUTTON", "A", 10, BS_AUTORADIOBUTTON | WS_GROUP, 0, 20, 40, 12},
    {"BUTTON", "B", 11, BS_AUTORADIOBUTTON, 0, 34, 40, 12},
    {"BUTTON", "C", 12, BS_AUTOCHECKBOX | WS_GROUP, 0, 48, 40, 12},
    {"SpinCont", nullptr, 100, 0, 40, 0, 8, 12},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON, 0, 60, 40, 12},
};
// The last number must match the count of entries in kItems.
const DLGRES kTestDlg = {9001, "Test", WS_POPUP, 0, 0, 100, 80, "Helv", 8, kItems, 6};

// Pairs of control id and notification code, in order of arrival.
std::vector<std::pair<int, int>> g_cmds;
INT_PTR TestDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        // Checks button 10 within the range 10 to 11, so the dialog starts with a known choice.
        CheckRadioButton(dlg, 10, 11, 10);
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        g_cmds.push_back({LOWORD(wp), HIWORD(wp)});
        if (LOWORD(wp) == IDOK) EndDialog(dlg, 7);
        return TRUE;
    }
    return FALSE;
}

TEST_F(Headless, ModelessDialogControlsNotifyAsRealControlsDo) {
    // Loaded before the dialog is created, because the template holds a SpinCont control.
    HINSTANCE spin = LoadSpinLibrary();
    ASSERT_NE(spin, nullptr);
    g_cmds.clear();
    HWND dlg = CreateDialogIndirectParam(nullptr, &kTestDlg, wnd, TestDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 10), (UINT)BST_CHECKED);
    // WS_GROUP on 10 and again on 12 bounds the radio group to 10 and 11. Checking 11 therefore
    // clears 10, while the check box 12 stands outside.
    headless::Click(dlg, 11);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 10), (UINT)BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), (UINT)BST_CHECKED);
    headless::Click(dlg, 12);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 12), (UINT)BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 11), (UINT)BST_CHECKED);  // other group untouched

    g_cmds.clear();
    headless::TypeText(dlg, 300, "-17");
    // The text arrives as one change: three characters give a single EN_UPDATE and EN_CHANGE,
    // after the notice that the edit took the focus.
    EXPECT_EQ(g_cmds, (std::vector<std::pair<int, int>>{{300, EN_SETFOCUS}, {300, EN_UPDATE}, {300, EN_CHANGE}}));
    BOOL ok = FALSE;
    // The TRUE asks for a signed reading; the minus sign counts only then.
    EXPECT_EQ((int)GetDlgItemInt(dlg, 300, &ok, TRUE), -17);
    EXPECT_TRUE(ok);
    SetDlgItemInt(dlg, 300, 12, FALSE);
    EXPECT_EQ(headless::ItemText(dlg, 300), "12");
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 300));

    // The first two fields are the bounds and the third is the value, so this allows 0 to 3 and
    // the next one sets 2.
    SPIN_IVALS range{0, 3, 0};
    SendDlgItemMessage(dlg, 100, SPIN_SETRANGE, 0, (LPARAM)&range);
    SPIN_IVALS v{0, 0, 2};
    SendDlgItemMessage(dlg, 100, SPIN_SETVALUE, 0, (LPARAM)&v);
    g_cmds.clear();
    headless::PressSpin(dlg, 100, +1);
    // From 2 the first press gives 3, and the second is held at the upper bound 3. Both presses
    // still report SPIN_PRESSED followed by SPIN_CHANGED.
    headless::PressSpin(dlg, 100, +1);
    SendDlgItemMessage(dlg, 100, SPIN_GETVALUE, 0, (LPARAM)&v);
    EXPECT_EQ(v.iVal, 3);
    EXPECT_EQ(g_cmds, (std::vector<std::pair<int, int>>{
                          {100, SPIN_PRESSED}, {100, SPIN_CHANGED}, {100, SPIN_PRESSED}, {100, SPIN_CHANGED}}));
    // The dialog, with its spin control, must be gone before the library behind that control is
    // released.
    DestroyWindow(dlg);
    FreeSpinLibrary(spin);
}

}  // namespace
