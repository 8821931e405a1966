// Menus as data, their opening and choosing through the headless backend,
// context help on a highlighted item, and accelerators over "KORVANEACC".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/headless.h"

namespace {

// File (Open 1, Recent popup (R1 11, R2 12), separator, Exit 2), Edit (Undo 3).
HMENU MakeBar() {
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu(), edit = CreatePopupMenu();
    AppendMenu(recent, MF_STRING, 11, "R&1");
    AppendMenu(recent, MF_STRING, 12, "R&2");
    AppendMenu(file, MF_STRING, 1, "&Open...");
    AppendMenu(file, MF_POPUP, (UINT_PTR)recent, "&Recent");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_STRING, 2, "E&xit\tAlt+F4");
    AppendMenu(edit, MF_STRING | MF_GRAYED, 3, "&Undo\tAlt+Bksp");
    AppendMenu(bar, MF_POPUP, (UINT_PTR)file, "&File");
    AppendMenu(bar, MF_POPUP, (UINT_PTR)edit, "&Edit");
    return bar;
}

std::string Text(HMENU m, UINT item, UINT flags) {
    char buf[64];
    GetMenuString(m, item, buf, sizeof buf, flags);
    return buf;
}

TEST(Menus, ItemsAreFoundByCommandThroughNestedPopupsOrByPosition) {
    HMENU bar = MakeBar();
    HMENU file = GetSubMenu(bar, 0);
    HMENU recent = GetSubMenu(file, 1);
    ASSERT_TRUE(file && recent);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 0), 1u);
    EXPECT_EQ(GetMenuItemID(file, 1), (UINT)-1);  // a popup
    EXPECT_EQ(GetMenuItemID(file, 2), 0u);        // a separator
    EXPECT_EQ(Text(bar, 2, MF_BYCOMMAND), "E&xit\tAlt+F4");

    struct Change {
        const char* what;
        UINT (*apply)(HMENU bar);
        UINT result;     // what the call returns
        UINT item;       // then the state of this item (by command)
        UINT state;
    };
    const Change changes[] = {
        {"gray a nested item by command", [](HMENU b) { return EnableMenuItem(b, 12, MF_GRAYED); }, MF_ENABLED, 12,
         MF_GRAYED},
        {"enable it again, the old state returned", [](HMENU b) { return EnableMenuItem(b, 12, MF_ENABLED); },
         MF_GRAYED, 12, 0},
        {"check by position in its own menu",
         [](HMENU b) { return (UINT)CheckMenuItem(GetSubMenu(b, 0), 0, MF_BYPOSITION | MF_CHECKED); }, MF_UNCHECKED,
         1, MF_CHECKED},
        {"a missing command", [](HMENU b) { return EnableMenuItem(b, 99, MF_GRAYED); }, (UINT)-1, 99, (UINT)-1},
        {"a position past the end", [](HMENU b) { return (UINT)CheckMenuItem(b, 7, MF_BYPOSITION | MF_CHECKED); },
         (UINT)-1, 99, (UINT)-1},
    };
    for (const Change& c : changes) {
        EXPECT_EQ(c.apply(bar), c.result) << c.what;
        EXPECT_EQ(GetMenuState(bar, c.item, MF_BYCOMMAND), c.state) << c.what;
    }
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), (UINT)(MF_POPUP | (2 << 8)));
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), (UINT)MF_SEPARATOR);
    DestroyMenu(bar);
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_EQ(GetMenuItemCount(recent), -1);  // destroyed with its menu
}

TEST(Menus, InsertDeleteAndModifyKeepTheTreeInOrder) {
    HMENU bar = MakeBar();
    HMENU file = GetSubMenu(bar, 0), recent = GetSubMenu(file, 1);
    // The recent-file items: inserted before a command goes into the popup
    // that holds it; by position at an index; deleted and renamed by command.
    EXPECT_TRUE(InsertMenu(bar, 12, MF_BYCOMMAND | MF_STRING, 13, "R&3"));
    EXPECT_TRUE(InsertMenu(file, 3, MF_BYPOSITION | MF_STRING, 14, "&4 last"));
    EXPECT_TRUE(ModifyMenu(bar, 11, MF_BYCOMMAND | MF_STRING, 15, "&1 renamed"));
    EXPECT_TRUE(DeleteMenu(bar, 12, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(bar, 12, MF_BYCOMMAND));
    EXPECT_FALSE(ModifyMenu(bar, 77, MF_BYCOMMAND | MF_STRING, 1, "x"));
    EXPECT_FALSE(InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP, (UINT_PTR)12345, "not a menu"));
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(recent); ++i) ids.push_back(GetMenuItemID(recent, i));
    EXPECT_EQ(ids, (std::vector<UINT>{15, 13}));
    EXPECT_EQ(Text(recent, 0, MF_BYPOSITION), "&1 renamed");
    EXPECT_EQ(GetMenuItemID(file, 3), 14u);
    EXPECT_EQ(GetMenuItemID(file, 4), 2u);
    // Deleting a popup destroys it; removing one keeps it.
    HMENU edit = GetSubMenu(bar, 1);
    EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(edit), 1);
    EXPECT_TRUE(DeleteMenu(file, 1, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(recent), -1);
    DestroyMenu(edit);
    DestroyMenu(bar);
}

TEST(Menus, TheProgramsMenuLoadsWithItsMnemonicsAndAcceleratorLabels) {
    HMENU menu = LoadMenu(nullptr, "KORVANE");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), "&File");
    EXPECT_EQ(Text(menu, 105, MF_BYCOMMAND), "&Print\tCtrl+P...");
    EXPECT_EQ(Text(menu, 108, MF_BYCOMMAND), "E&xit\tAlt+F4");
    EXPECT_EQ(LoadMenu(nullptr, "NOSUCHMENU"), nullptr);
    EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(5)), nullptr);
    DestroyMenu(menu);
}

// ---- opening, choosing, context help, accelerators -----------------------------------------

struct Seen {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
std::vector<Seen> g_seen;
bool g_grayExit = false;     // the program grays Exit when a popup opens
bool g_answerHelp = true;  // the program answers F1 in a menu by posting Enter

LRESULT MenuProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITMENUPOPUP:
        if (g_grayExit) EnableMenuItem(GetMenu(h), 108, MF_GRAYED);
        g_seen.push_back({msg, wp, lp});
        return 0;
    case WM_ENTERIDLE:
        g_seen.push_back({msg, wp, lp});
        if (g_answerHelp && wp == MSGF_MENU && (GetAsyncKeyState(VK_F1) & 0x8000))
            PostMessage(h, WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    case WM_COMMAND:
    case WM_KEYDOWN:
    case WM_CHAR:
        g_seen.push_back({msg, wp, lp});
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

class MenuWindow : public ::testing::Test {
protected:
    HWND wnd = nullptr;
    void SetUp() override {
        headless::Reset();
        g_seen.clear();
        g_grayExit = false;
        g_answerHelp = true;
        WNDCLASS wc{};
        wc.lpfnWndProc = MenuProc;
        wc.lpszClassName = "KvTestMenu";
        wc.lpszMenuName = "KORVANE";  // the class's menu, loaded for each window
        RegisterClass(&wc);
        wnd = CreateWindow("KvTestMenu", "m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        ASSERT_NE(GetMenu(wnd), nullptr);
        g_seen.clear();
    }
    void TearDown() override { headless::Reset(); }
    std::vector<UINT> Commands() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        std::vector<UINT> ids;
        for (const Seen& s : g_seen)
            if (s.msg == WM_COMMAND) ids.push_back(LOWORD(s.wp));
        return ids;
    }
};

TEST_F(MenuWindow, ChoosingAnItemOpensItsPopupFirstAndPostsTheCommand) {
    EXPECT_TRUE(headless::ChooseMenuItem(wnd, 105));
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].msg, (UINT)WM_INITMENUPOPUP);
    EXPECT_EQ((HMENU)g_seen[0].wp, GetSubMenu(GetMenu(wnd), 0));
    EXPECT_EQ(LOWORD(g_seen[0].lp), 0);  // the File popup is the bar's first
    EXPECT_EQ(Commands(), (std::vector<UINT>{105}));

    g_seen.clear();
    g_grayExit = true;  // grayed while the popup opens: nothing is chosen
    EXPECT_FALSE(headless::ChooseMenuItem(wnd, 108));
    EXPECT_EQ(Commands(), (std::vector<UINT>{}));
    EXPECT_FALSE(headless::ChooseMenuItem(wnd, 60000));  // no such item: a message, no command
    EXPECT_TRUE(headless::OpenPopup(wnd, 1));
    EXPECT_FALSE(headless::OpenPopup(wnd, 99));
    EXPECT_EQ(LOWORD(g_seen.back().lp), 1);
}

TEST_F(MenuWindow, FOneOnAHighlightedEnabledItemChoosesItAfterTheIdleMessage) {
    EXPECT_TRUE(headless::HelpOnMenuItem(wnd, 142));
    bool idle = false;
    for (const Seen& s : g_seen) idle |= s.msg == WM_ENTERIDLE && s.wp == MSGF_MENU;
    EXPECT_TRUE(idle);
    // The posted Enter was the menu's: the window never sees it.
    std::vector<UINT> cmds = Commands();
    EXPECT_EQ(cmds, (std::vector<UINT>{142}));
    for (const Seen& s : g_seen) EXPECT_NE(s.msg, (UINT)WM_KEYDOWN);
    EXPECT_EQ(GetAsyncKeyState(VK_F1), 0);

    struct Case {
        const char* what;
        bool gray, answer;
    };
    for (Case c : {Case{"a grayed item", true, true}, Case{"a program that does not answer", false, false}}) {
        g_seen.clear();
        g_grayExit = c.gray;
        g_answerHelp = c.answer;
        EXPECT_FALSE(headless::HelpOnMenuItem(wnd, 108)) << c.what;
        EXPECT_EQ(Commands(), (std::vector<UINT>{})) << c.what;
    }
}

TEST_F(MenuWindow, AcceleratorsTranslateVirtualKeysAndTypedCharacters) {
    HACCEL acc = LoadAccelerators(nullptr, "KORVANEACC");
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(LoadAccelerators(nullptr, "NOSUCHTABLE"), nullptr);
    SetFocus(wnd);
    struct Key {
        const char* what;
        int vkey;
        std::vector<int> held;
        std::vector<UINT> commands;  // WM_COMMAND ids the window gets
        bool char_ = false;         // the key reaches the window as WM_CHAR instead
    };
    const Key keys[] = {
        {"Ctrl+P types 16", 'P', {0x11}, {105}},
        {"Alt+F4", VK_F4, {0x12}, {108}},
        {"F4 alone is no accelerator", VK_F4, {}, {}},
        {"Alt+Backspace", VK_BACK, {0x12}, {121}},
        {"the digit 3, recent file 3 without a menu item", '3', {}, {111}},
        {"the Tab key types 9", VK_TAB, {}, {142}},
        {"a plain letter is typed", 'Q', {}, {}, true},
    };
    for (const Key& k : keys) {
        g_seen.clear();
        for (int vk : k.held) headless::SetKeyDown(vk, true);
        bool translated = headless::PressKeyInLoop(wnd, acc, k.vkey);
        headless::ReleaseAllKeys();
        EXPECT_EQ(translated, !k.commands.empty()) << k.what;
        std::vector<UINT> ids;
        bool typed = false;
        for (const Seen& s : g_seen) {
            if (s.msg == WM_COMMAND) {
                ids.push_back(LOWORD(s.wp));
                EXPECT_EQ(HIWORD(s.wp), 1) << k.what;  // from an accelerator
            }
            typed |= s.msg == WM_CHAR;
        }
        EXPECT_EQ(ids, k.commands) << k.what;
        EXPECT_EQ(typed, k.char_) << k.what;
    }
    // A grayed item's accelerator opens its popup (the program sets the
    // states) and sends nothing.
    g_seen.clear();
    g_grayExit = true;
    headless::SetKeyDown(0x12, true);
    EXPECT_TRUE(headless::PressKeyInLoop(wnd, acc, VK_F4));
    headless::ReleaseAllKeys();
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, (UINT)WM_INITMENUPOPUP);
    // A disabled window translates nothing.
    EnableWindow(wnd, FALSE);
    g_seen.clear();
    EXPECT_FALSE(headless::PressKeyInLoop(wnd, acc, VK_TAB));
    EXPECT_TRUE(DestroyAcceleratorTable(acc));
    EXPECT_FALSE(DestroyAcceleratorTable(acc));
}

}  // namespace
