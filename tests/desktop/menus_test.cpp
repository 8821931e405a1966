// The menu bar on the desktop, used with real Qt mouse and key events: built
// from the program's menu with its mnemonics and accelerator labels, every
// popup asking the program first, choices posting WM_COMMAND, F1 over an
// item going idle so that the program's Enter chooses it.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "platform/win/common/internal.h"
#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

UINT g_grayOnOpen = 0;  // the item the test's window grays as its popup opens

LRESULT MenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITMENUPOPUP && g_grayOnOpen) EnableMenuItem(GetMenu(hwnd), g_grayOnOpen, MF_GRAYED);
    // As the program's context help does: F1 held in an idle menu asks for Enter.
    if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && (GetKeyState(VK_F1) & 0x8000))
        PostMessage(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    return RecordProc(hwnd, msg, wParam, lParam);
}

class DesktopMenus : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        g_grayOnOpen = 0;
        WNDCLASS wc{};
        wc.lpfnWndProc = MenuProc;
        wc.lpszClassName = "KvDeskMenuTest";
        wc.lpszMenuName = "KORVANE";
        RegisterClass(&wc);
        w_ = CreateWindow("KvDeskMenuTest", "menus", WS_OVERLAPPEDWINDOW, 50, 80, 600, 400, nullptr, nullptr,
                          GetModuleHandle(nullptr), nullptr);
        ASSERT_NE(w_, nullptr);
        ShowWindow(w_, SW_SHOW);
        Drain();
        bar_ = kvqt::FrameOf(w_)->menuBar();
        ASSERT_NE(bar_, nullptr);
        menu_ = GetMenu(w_);
        ASSERT_NE(menu_, nullptr);
    }
    // Opens top-level popup `pos` by a click on its title.
    QMenu* Open(int pos) {
        QAction* title = bar_->actions().at(pos);
        QTest::mouseClick(bar_, Qt::LeftButton, Qt::NoModifier, bar_->actionGeometry(title).center());
        return title->menu();
    }
    QAction* ItemOf(QMenu* m, UINT id) {
        HMENU sub = nullptr;
        for (int i = 0; i < GetMenuItemCount(menu_); ++i)
            if (bar_->actions().at(i)->menu() == m) sub = GetSubMenu(menu_, i);
        for (QAction* a : m->actions())
            if (!a->isSeparator() && !a->menu() && GetMenuItemID(sub, a->data().toInt()) == id) return a;
        return nullptr;
    }
    HWND w_ = nullptr;
    QMenuBar* bar_ = nullptr;
    HMENU menu_ = nullptr;
};

TEST_F(DesktopMenus, TheBarShowsTheMenusTextsAsWrittenAboveTheClientArea) {
    ASSERT_EQ(bar_->actions().size(), GetMenuItemCount(menu_));
    for (int i = 0; i < GetMenuItemCount(menu_); ++i) {
        char text[256];
        GetMenuString(menu_, (UINT)i, text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(bar_->actions().at(i)->text(), QString::fromUtf8(text)) << i;
        EXPECT_TRUE(QString::fromUtf8(text).contains('&')) << "a mnemonic on every title: " << text;
    }
    // The File popup's Print item keeps its accelerator label after the tab.
    QMenu* file = Open(0);
    ASSERT_NE(file, nullptr);
    QAction* print = ItemOf(file, 105);
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->text().contains("\tCtrl+P")) << print->text().toStdString();
    file->close();
    // The client area lies below the bar and the program was told its size.
    EXPECT_EQ(ViewOf(w_)->y(), bar_->height());
    RECT rc;
    GetClientRect(w_, &rc);
    EXPECT_EQ(rc.bottom, ViewOf(w_)->height());
}

TEST_F(DesktopMenus, APopupAsksTheProgramFirstAndShowsTheStatesItSet) {
    g_grayOnOpen = 105;
    SeenMessages().clear();
    QMenu* file = Open(0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isVisible());
    std::vector<Seen> init = Of(w_, WM_INITMENUPOPUP);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ((HMENU)init[0].wParam, GetSubMenu(menu_, 0));
    EXPECT_EQ(LOWORD(init[0].lParam), 0);
    ASSERT_NE(ItemOf(file, 105), nullptr);
    EXPECT_FALSE(ItemOf(file, 105)->isEnabled());
    file->close();
}

TEST_F(DesktopMenus, ABlockedWindowsMenuBarOpensNothing) {
    // As while a modal dialog of the window is open.
    EnableWindow(w_, FALSE);
    SeenMessages().clear();
    QTest::mouseClick(bar_, Qt::LeftButton, Qt::NoModifier, bar_->actionGeometry(bar_->actions().at(2)).center());
    QTest::keyClick(bar_, Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(kvqt::FrameOf(w_)->view(), Qt::Key_W, Qt::AltModifier);
    Drain();
    EXPECT_TRUE(Of(w_, WM_INITMENUPOPUP).empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EnableWindow(w_, TRUE);
    QMenu* window = Open(2);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();
}

TEST_F(DesktopMenus, ChoosingAnItemPostsItsCommand) {
    QMenu* window = Open(2);
    ASSERT_NE(window, nullptr);
    QAction* imgdes = ItemOf(window, 142);
    ASSERT_NE(imgdes, nullptr);
    SeenMessages().clear();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window->actionGeometry(imgdes).center());
    Drain();
    std::vector<Seen> cmds = Of(w_, WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(LOWORD(cmds[0].wParam), 142);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DesktopMenus, FOneOverAnItemGoesIdleAndTheProgramsEnterChoosesIt) {
    QMenu* window = Open(2);
    ASSERT_NE(window, nullptr);
    QAction* imgdes = ItemOf(window, 142);
    ASSERT_NE(imgdes, nullptr);
    QTest::mouseMove(window, window->actionGeometry(imgdes).center());
    ASSERT_EQ(window->activeAction(), imgdes);
    SeenMessages().clear();
    QTest::keyPress(window, Qt::Key_F1);
    QTest::keyRelease(window, Qt::Key_F1);
    Drain();
    std::vector<Seen> idle = Of(w_, WM_ENTERIDLE);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].wParam, (WPARAM)MSGF_MENU);
    std::vector<Seen> cmds = Of(w_, WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(LOWORD(cmds[0].wParam), 142);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Context help clears a request that chose nothing when the menu loop ends,
// so the end must come after the command a choice posts.
TEST_F(DesktopMenus, TheMenuLoopEndsAfterTheCommandItChose) {
    QMenu* window = Open(2);
    ASSERT_NE(window, nullptr);
    QAction* imgdes = ItemOf(window, 142);
    ASSERT_NE(imgdes, nullptr);
    SeenMessages().clear();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window->actionGeometry(imgdes).center());
    Drain();
    QTest::qWait(20);  // the end is posted from Qt's next round of events
    Drain();
    std::vector<UINT> order;
    for (const Seen& m : SeenMessages())
        if (m.hwnd == w_ && (m.msg == WM_COMMAND || m.msg == WM_EXITMENULOOP)) order.push_back(m.msg);
    EXPECT_EQ(order, (std::vector<UINT>{WM_COMMAND, WM_EXITMENULOOP}));
    // Closed without a choice: the end alone.
    QMenu* file = Open(0);
    ASSERT_NE(file, nullptr);
    SeenMessages().clear();
    file->close();
    Drain();
    QTest::qWait(20);
    Drain();
    EXPECT_TRUE(Of(w_, WM_COMMAND).empty());
    EXPECT_EQ(Of(w_, WM_EXITMENULOOP).size(), 1u);
}

TEST_F(DesktopMenus, DrawMenuBarShowsWhatTheProgramChanged) {
    EnableMenuItem(menu_, 0, MF_BYPOSITION | MF_GRAYED);
    ModifyMenu(menu_, 1, MF_BYPOSITION | MF_POPUP, (UINT_PTR)GetSubMenu(menu_, 1), "&Changed");
    DrawMenuBar(w_);
    EXPECT_FALSE(bar_->actions().at(0)->isEnabled());
    EXPECT_EQ(bar_->actions().at(1)->text(), "&Changed");
}

}  // namespace
}  // namespace kvdesk
