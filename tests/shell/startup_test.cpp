// Start-up and shutdown on the headless backend: window sizes by screen, the
// start-up image, the command-line argument and file, the help file name, and
// closing, which waits while a nested loop or a modal dialog runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "files/file_cmds.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "tests/files/files_util.h"
#include "tests/support/app_fixture.h"

namespace {

TEST(Startup, MainWindowSizeAndStartImageByScreen) {
    struct Case {
        int sw, sh;
        int w, h;  // main window
        int iw, ih;
    };
    // The window is 800 x 600 and the image 256 x 240, each cut down to a smaller screen: at 200 x
    // 150 both take the size of the screen.
    const Case cases[] = {
        {1024, 768, 800, 600, 256, 240}, {800, 600, 800, 600, 256, 240},
        {640, 480, 640, 480, 256, 240},  {200, 150, 200, 150, 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh);
        headless::Reset();
        kvtest::ResetCoreState();
        // Set before start-up, which derives both sizes from the screen.
        headless::SetScreenSize(c.sw, c.sh);
        ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
        RECT r;
        GetWindowRect(hWndMain, &r);
        EXPECT_EQ(r.right - r.left, c.w);
        EXPECT_EQ(r.bottom - r.top, c.h);
        EXPECT_EQ(img_width(&Image), c.iw);
        EXPECT_EQ(img_height(&Image), c.ih);
        EXPECT_EQ(img_bpp(&Image), 8);
        EXPECT_EQ(Image.ibuff[0], 127);
        // The last pixel of the last row. With rows of 256 bytes and 240 lines that is 256 * 239 +
        // 255 = 61439.
        EXPECT_EQ(Image.ibuff[(size_t)Image.buffwidth * (c.ih - 1) + c.iw - 1], 127);
        char cap[128];
        GetWindowText(hWndMain, cap, sizeof cap);
        EXPECT_EQ(std::string(cap),
                  "KORVANE - untitled (" + std::to_string(c.iw) + " x " + std::to_string(c.ih) + " x 8)");
        KorvaneShutdown();
    }
    headless::Reset();
    kvtest::ResetCoreState();
}

TEST(Startup, TheCommandLineArgument) {
    struct Case {
        const char* rest;
        const char* expect;
    };
    // Leading blanks are skipped. A quoted name ends at the closing quote and drops what follows,
    // or runs to the end if that quote is absent. An unquoted name is the whole rest, spaces
    // included, and bytes above 127 pass unchanged.
    const Case cases[] = {
        {"photo.tif", "photo.tif"},
        {"\"/my pics/a b.png\"", "/my pics/a b.png"},
        {"/my pics/a b.png", "/my pics/a b.png"},
        {"  \t\"q.bmp\" junk", "q.bmp"},
        {"\"unterminated name", "unterminated name"},
        {"caf\xc3\xa9 x.png", "caf\xc3\xa9 x.png"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CmdLineArgument(c.rest), c.expect) << c.rest;
}

TEST(Startup, TheHelpFileLiesBesideTheProgram) {
    struct Case {
        const char* program;
        const char* expect;
    };
    // Just a dot after the last slash starts an extension: the one in kv.2 stays, while .bin is
    // replaced.
    const Case cases[] = {
        {"/opt/korvane/korvane", "/opt/korvane/korvane.HLP"},
        {"/opt/kv.2/korvane", "/opt/kv.2/korvane.HLP"},
        {"/opt/kv/korvane.bin", "/opt/kv/korvane.HLP"},
        {"korvane", "korvane.HLP"},
    };
    for (const Case& c : cases) {
        char out[PATH_MAX];
        MakeHelpFileName(c.program, out, sizeof out);
        EXPECT_STREQ(out, c.expect);
    }
    // The full name needs 24 bytes and a terminator, so 8 can't hold it and the result is empty.
    char small[8];
    MakeHelpFileName("/opt/korvane/korvane", small, sizeof small);
    EXPECT_STREQ(small, "");  // never a cut, wrong name
}

class StartupApp : public kvtest::AppTest {};

TEST_F(StartupApp, ACommandLineFileOpensWithItsFullPathOrIsReportedByName) {
    kvf::TempDir dir;
    kvtest::TestImage t;
    // 33 x 22 differs from the start-up image, so the width alone shows that the file was loaded.
    ASSERT_EQ(allocimage(&t.d, 33, 22, 24), 0);
    std::string p = dir.file("with space.png");
    ASSERT_EQ(save_file(p.c_str(), &t.d, 14), 0);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The file is named relative to the current folder, so the test moves there for the load and
    // goes back before the checks.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    loadCmdLineFile(hWndMain, "with space.png");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(img_width(&Image), 33);
    EXPECT_STREQ(szRealFile, "with space.png");
    // The full path is what gets stored, here and in the recent list, so the entry still finds the
    // file from another folder.
    EXPECT_STREQ(szFileName, p.c_str());
    ASSERT_EQ(MRUfilenames.count, 1);
    EXPECT_STREQ(MRUfilenames.name[0], p.c_str());
    EXPECT_EQ(UpdateFlag & UF_MODIFIED, 0u);
    EXPECT_EQ(PaletteColorImage, 1);

    loadCmdLineFile(hWndMain, "\"/nowhere/x.png\"");
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    // The message shows the name without its quotes. The failed file leaves the title at untitled
    // and doesn't enter the recent list.
    EXPECT_EQ(headless::MessageBoxes()[0].text, "Cannot open /nowhere/x.png");
    EXPECT_STREQ(szRealFile, "untitled");
    EXPECT_EQ(MRUfilenames.count, 1);
}

TEST_F(StartupApp, ClosingWaitsForNestedLoopsAndModalDialogs) {
    struct Case {
        const char* name;
        int nested, busy;
        bool disabled;
        bool closes;
    };
    const Case cases[] = {
        {"a drag, printing or scanning", 1, 0, false, false},
        {"an operation in progress", 0, 1, false, false},
        {"a modal dialog (the window is disabled)", 0, 0, true, false},
        {"nothing running", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!hWndMain) ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
        // An unsaved image would bring up the save question and hide whether the nested loop, the
        // busy flag or the disabled window decides.
        UpdateFlag &= ~(unsigned)UF_MODIFIED;
        NestedLoopDepth = c.nested;
        IsBusy = c.busy;
        EnableWindow(hWndMain, !c.disabled);
        SendMessage(hWndMain, WM_CLOSE, 0, 0);
        EXPECT_EQ(!IsWindow(hWndMain), c.closes);
        if (IsWindow(hWndMain)) {
            // Ending the session is refused for the same reasons as closing, and the image must
            // still be there afterwards.
            EXPECT_EQ(SendMessage(hWndMain, WM_QUERYENDSESSION, 0, 0), 0);
            EXPECT_NE(Image.bmh, nullptr);
        }
        // Lifted after each case, so that just one obstacle at a time is tested.
        NestedLoopDepth = 0;
        IsBusy = 0;
        if (IsWindow(hWndMain)) EnableWindow(hWndMain, TRUE);
    }
    // The close destroyed the window: the quit message is posted, the image freed.
    MSG m;
    // The filter takes out WM_QUIT alone. It has to go before the restart, or the new run would
    // find it in its queue.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(Image.bmh, nullptr);
    // Starts the program again so that the fixture's TearDown has a running one to end.
    ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
}

TEST_F(StartupApp, ExitAsksAboutChangesAndNoLetsItClose) {
    UpdateFlag |= UF_MODIFIED;
    // Queued beforehand, because the box opens and is answered inside DoCommand.
    headless::QueueMessageBoxAnswer(IDNO);
    DoCommand(hWndMain, 108, nullptr, 0);
    EXPECT_FALSE(IsWindow(hWndMain));
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, "Save changes to untitled?");
    ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
}

}  // namespace
