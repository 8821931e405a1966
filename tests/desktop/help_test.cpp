// The help viewer on the desktop: a modeless window with the topic of the
// program's real help file (the book built beside this test binary), its
// contents with links that open their topics, and a message box for a
// topic the file lacks.
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <unistd.h>

#include "platform/win/common/backend.h"
#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

std::string HelpFile() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return std::string(self) + ".HLP";
}

QTextBrowser* Browser() {
    QWidget* v = kvqt::HelpViewer();
    return v ? v->findChild<QTextBrowser*>("kvHelpText") : nullptr;
}

class DesktopHelp : public DesktopTest {};

TEST_F(DesktopHelp, AContextOpensItsTopicBesideTheProgramWithoutBlockingIt) {
    HWND owner = Top(100, 100, 300, 200);
    std::string file = HelpFile();
    ASSERT_TRUE(WinHelp(owner, file.c_str(), HELP_CONTEXT, 710));
    QWidget* viewer = kvqt::HelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    ASSERT_NE(viewer->windowHandle(), nullptr);
    EXPECT_EQ(viewer->windowHandle()->transientParent(), kvqt::FrameOf(owner)->windowHandle());
    EXPECT_EQ(viewer->windowTitle(), "Threshold by Edge Detection Method dialog");
    EXPECT_TRUE(Browser()->toPlainText().contains("half the smaller side of the image area"));
    EXPECT_FALSE(kvInputBlocked(owner));  // modeless: the program goes on
    // A second request replaces the page of the same viewer.
    ASSERT_TRUE(WinHelp(owner, file.c_str(), HELP_CONTEXT, 703));
    EXPECT_EQ(kvqt::HelpViewer(), viewer);
    EXPECT_EQ(viewer->windowTitle(), "Entering a number");
    ASSERT_TRUE(WinHelp(owner, file.c_str(), HELP_QUIT, 0));
    EXPECT_EQ(kvqt::HelpViewer(), nullptr);
}

TEST_F(DesktopHelp, ALinkOfTheContentsOpensItsTopic) {
    HWND owner = Top(100, 100, 300, 200);
    std::string file = HelpFile();
    ASSERT_TRUE(WinHelp(owner, file.c_str(), HELP_CONTENTS, 0));
    QTextBrowser* b = Browser();
    ASSERT_NE(b, nullptr);
    kvqt::HelpViewer()->resize(600, 3000);  // every link on show
    // The link to topic 203, found in the page as the user sees it.
    QRect link;
    for (QTextBlock blk = b->document()->begin(); blk.isValid() && link.isNull(); blk = blk.next())
        for (QTextBlock::iterator it = blk.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (f.charFormat().anchorHref() != "#203") continue;
            QTextCursor c(b->document());
            c.setPosition(f.position() + 1);
            link = b->cursorRect(c);
            break;
        }
    ASSERT_FALSE(link.isNull());
    QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, link.center());
    EXPECT_EQ(kvqt::HelpViewer()->windowTitle(), "Undo");
}

TEST_F(DesktopHelp, AMissingTopicIsSaidInAMessageBox) {
    HWND owner = Top(100, 100, 300, 200);
    std::string file = HelpFile();
    QString said;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kvMessageBox" && w->isVisible()) {
                said = w->findChild<QLabel*>("kvMessageText")->text();
                QTest::keyClick(w, Qt::Key_Return);
            }
    });
    EXPECT_FALSE(WinHelp(owner, file.c_str(), HELP_CONTEXT, 9999));
    EXPECT_TRUE(said.startsWith("Help is not available for the item selected")) << said.toStdString();
}

}  // namespace
}  // namespace kvdesk
