// Context help through the main window's messages: F1 in an idle menu loop
// arms the help request, the chosen command shows its topic instead of
// running, a menu closed without a command disarms it, and the help viewer is
// asked for the contents and told to quit at shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/help.h"
#include "tests/support/app_fixture.h"

using kvtest::AppTest;

namespace {

class ContextHelp : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        NewImage(8, 4, 8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) img_row(&Image, y)[x] = (unsigned char)(x * 30 + y);
    }
    void TearDown() override {
        headless::ReleaseAllKeys();
        AppTest::TearDown();
    }
    static void Pump() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    std::vector<unsigned char> Pixels() const {
        std::vector<unsigned char> v;
        for (int y = 0; y < 4; ++y) v.insert(v.end(), img_row(&Image, y), img_row(&Image, y) + 8);
        return v;
    }
    static std::vector<ULONG_PTR> Topics(UINT command) {
        std::vector<ULONG_PTR> t;
        for (const auto& h : headless::HelpRequests())
            if (h.command == command) t.push_back(h.data);
        return t;
    }
    static void Command(int id) { SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
};

}  // namespace

TEST_F(ContextHelp, F1InAnIdleMenuArmsTheRequestAndChoosesTheItem) {
    struct Case {
        bool f1;
        UINT source;
        bool armed;
    };
    const Case cases[] = {
        {true, MSGF_MENU, true},
        {false, MSGF_MENU, false},
        {true, MSGF_DIALOGBOX, false},
    };
    for (const Case& c : cases) {
        HelpFlag = 0;
        headless::SetKeyDown(VK_F1, c.f1);
        SendMessage(hWndMain, WM_ENTERIDLE, c.source, 0);
        EXPECT_EQ(HelpFlag, c.armed ? 1 : 0);
        MSG m;
        const bool posted = PeekMessage(&m, hWndMain, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE;
        EXPECT_EQ(posted, c.armed);
        if (posted) EXPECT_EQ(m.wParam, (WPARAM)VK_RETURN);
        Pump();
    }
}

TEST_F(ContextHelp, TheArmedCommandShowsItsTopicAndLeavesTheImage) {
    struct Case {
        int id;
        ULONG_PTR topic;  // 0: no entry
    };
    const Case cases[] = {{168, 407}, {51682, 0}, {110, 108}, {51706, 439}, {113, 0}};
    const std::vector<unsigned char> before = Pixels();
    for (const Case& c : cases) {
        headless::ClearMessageBoxes();
        const size_t asked = Topics(HELP_CONTEXT).size();
        HelpFlag = 1;
        Command(c.id);
        EXPECT_EQ(HelpFlag, 0) << c.id;
        EXPECT_EQ(Pixels(), before) << c.id;
        if (c.topic) {
            ASSERT_EQ(Topics(HELP_CONTEXT).size(), asked + 1) << c.id;
            EXPECT_EQ(Topics(HELP_CONTEXT).back(), c.topic);
            EXPECT_EQ(headless::HelpRequests().back().file, szHelpFileName);
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_EQ(Topics(HELP_CONTEXT).size(), asked) << c.id;
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Help is not available for the item selected"});
        }
    }
    // Disarmed: the next command runs.
    Command(168);
    EXPECT_NE(Pixels(), before);
}

// F1 on an item that opens a submenu, then Escape: the menu closes without a
// command, and the next command, from a menu or an accelerator, runs.
TEST_F(ContextHelp, AMenuClosedWithoutACommandDisarmsTheRequest) {
    const std::vector<unsigned char> before = Pixels();
    headless::SetKeyDown(VK_F1, true);
    SendMessage(hWndMain, WM_ENTERIDLE, MSGF_MENU, 0);
    headless::SetKeyDown(VK_F1, false);
    ASSERT_EQ(HelpFlag, 1);
    SendMessage(hWndMain, WM_EXITMENULOOP, 0, 0);
    Pump();
    EXPECT_EQ(HelpFlag, 0);
    Command(168);
    EXPECT_NE(Pixels(), before);
    EXPECT_TRUE(Topics(HELP_CONTEXT).empty());
}

// The desktop's menus report their closing before the choice: the command
// that closed the menu still comes first and shows its help.
TEST_F(ContextHelp, AChoiceQueuedAfterTheClosingStillShowsHelp) {
    const std::vector<unsigned char> before = Pixels();
    HelpFlag = 1;
    SendMessage(hWndMain, WM_EXITMENULOOP, 0, 0);
    PostMessage(hWndMain, WM_COMMAND, MAKEWPARAM(168, 0), 0);
    Pump();
    EXPECT_EQ(Topics(HELP_CONTEXT), std::vector<ULONG_PTR>{407});
    EXPECT_EQ(Pixels(), before);
    EXPECT_EQ(HelpFlag, 0);
}

TEST_F(ContextHelp, ContentsAndQuitGoToTheHelpViewer) {
    Command(241);
    EXPECT_EQ(Topics(HELP_CONTENTS).size(), 1u);
    EXPECT_TRUE(Topics(HELP_QUIT).empty());
    KorvaneShutdown();
    EXPECT_EQ(Topics(HELP_QUIT).size(), 1u);
    ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);  // for the fixture's shutdown
}

// The same through the menu itself: the user highlights an item and presses
// F1 (then Escape, when F1 only opened a submenu).
TEST_F(ContextHelp, F1OnMenuItems) {
    struct Case {
        const char* name;
        std::vector<std::string> path;
        std::vector<int> keys;
        std::vector<ULONG_PTR> topics;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"Negative", {"&Tools", "&Negative"}, {VK_F1}, {407}, {}},
        {"Otsu", {"&Segmentation", "Th&resholding", "&Otsu Method"}, {VK_F1}, {},
         {"Help is not available for the item selected"}},
        {"a submenu, then Escape", {"&Segmentation", "Th&resholding"}, {VK_F1, VK_ESCAPE}, {}, {}},
        {"Escape before anything", {"&Tools", "&Negative"}, {VK_ESCAPE}, {}, {}},
    };
    const std::vector<unsigned char> before = Pixels();
    for (const Case& c : cases) {
        headless::ClearMessageBoxes();
        const size_t asked = Topics(HELP_CONTEXT).size();
        headless::MenuKeys(hWndMain, c.path, c.keys);
        Pump();
        const std::vector<ULONG_PTR> all = Topics(HELP_CONTEXT);
        EXPECT_EQ(std::vector<ULONG_PTR>(all.begin() + (long)asked, all.end()), c.topics) << c.name;
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        EXPECT_EQ(Pixels(), before) << c.name;
        EXPECT_EQ(HelpFlag, 0) << c.name;
        // The next command runs, from the menu or from an accelerator.
        headless::MenuKeys(hWndMain, {"&Tools", "&Negative"}, {VK_RETURN});
        Pump();
        EXPECT_NE(Pixels(), before) << c.name;
        SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(168, 1), 0);  // as the accelerator sends it
        EXPECT_EQ(Pixels(), before) << c.name;
    }
}
