// The program on the desktop backend (offscreen): the main window's size by
// screen, and the open and save dialogs with their hook: the Info button,
// the type change that rewrites the name, and the overwrite question asked
// about the final name after the hook.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/frame.h"
#include "files/file_cmds.h"
#include "files/files.h"
#include "shell/startup.h"
#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

// Starts the whole program on the desktop backend, drives its file dialogs and checks the globals
// and files they leave behind. DoCommand does not return while its dialog is open, so a dialog
// test first queues a zero-delay QTimer; its lambda runs inside the dialog's event loop and finds
// the visible window by object name. A click that opens a further message box needs the same: the
// reader of the box is queued before the click. The lambdas store what they saw in locals of the
// test, which are checked once DoCommand has returned.
QWidget* OpenTop(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

class DesktopApp : public DesktopTest {
protected:
    // Kept without a trailing slash: callers add "/" themselves, and the dialog's absolutePath()
    // is compared with it.
    std::string dir;
    void SetUp() override {
        DesktopTest::SetUp();
        dir = configDir_ + "/pictures";
        ::mkdir(dir.c_str(), 0700);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(KorvaneStartup("/opt/korvane/korvane"), 0);
        Drain();
    }
    void TearDown() override {
        // Cleared first, so that a UF_MODIFIED left by a test does not reach KorvaneShutdown.
        UpdateFlag = 0;
        KorvaneShutdown();
        DesktopTest::TearDown();
    }
    // Writes a 40 x 30 image of 8 bits and returns its full path. Nothing ties ftype to the
    // extension, so callers pass matching pairs: 0 with .tif, 9 with .bmp, 14 with .png.
    std::string MakeFile(const std::string& name, int ftype) {
        imgdes img{};
        EXPECT_EQ(allocimage(&img, 40, 30, 8), 0);
        std::string p = dir + "/" + name;
        EXPECT_EQ(save_file(p.c_str(), &img, ftype), 0);
        freeimage(&img);
        return p;
    }
};

// 1024 x 768 (screens.json): at most 800 x 600; a screen 600 high or less
// (the same test run with another screen file) is filled by the window.
TEST_F(DesktopApp, TheMainWindowSizeFollowsTheScreen) {
    QWidget* top = kvqt::TopWidget(hWndMain);
    ASSERT_NE(top, nullptr);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_TRUE(top->isVisible());
    RECT rc;
    GetWindowRect(hWndMain, &rc);
    if (sh <= 600) {  // maximized: the whole screen, less the menu bar
        EXPECT_EQ(rc.right - rc.left, sw);
        EXPECT_LE(rc.bottom - rc.top, sh);
        // Up to 40 pixels may go to the menu bar: on a screen 600 high, heights from 560 to 600
        // pass.
        EXPECT_GE(rc.bottom - rc.top, sh - 40);
    } else {
        EXPECT_LE(rc.right - rc.left, 800);
        EXPECT_LE(rc.bottom - rc.top, 600);
        EXPECT_GE(rc.right - rc.left, 700);
    }
    EXPECT_EQ(img_width(&Image), 256);
    EXPECT_EQ(img_height(&Image), 240);
}

TEST_F(DesktopApp, SaveDialogRewritesTheNameAndAsksAboutTheFinalFile) {
    std::string a = MakeFile("photo.tif", 0);
    ASSERT_EQ(OpenImageFile(hWndMain, a.c_str()), 0);
    MakeFile("photo.png", 14);  // the name the type change leads to exists
    bool checked = false;
    std::string question;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(OpenTop("kvFileDialog"));
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->directory().absolutePath().toStdString(), dir);  // the image's folder
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), "photo.tif");
        auto* combo = dlg->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(combo, nullptr);
        // findText gives -1 when no entry matches, so the filter's text must be exactly this.
        int png = combo->findText("PNG (*.png *.PNG)");
        ASSERT_GE(png, 0);
        combo->setCurrentIndex(png);
        // The name is rewritten within setCurrentIndex, so it can be read without another round of
        // events.
        EXPECT_EQ(edit->text().toStdString(), "photo.png");
        EXPECT_NE(dlg->findChild<QPushButton*>("kvFileHelp"), nullptr);
        // The question names the final file; No keeps the dialog, Yes writes.
        QTimer::singleShot(0, [&, dlg, edit] {
            QWidget* box = OpenTop("kvMessageBox");
            ASSERT_NE(box, nullptr);
            question = box->findChild<QLabel*>("kvMessageText")->text().toStdString();
            QTest::mouseClick(box->findChild<QPushButton*>("kvAnswer7"), Qt::LeftButton);
            // Queued once more so that this handler can return and the box can close before the
            // dialog is used again.
            QTimer::singleShot(0, [&, dlg, edit] {
                ASSERT_TRUE(dlg->isVisible());
                // No other.png exists yet, so this second Save raises no question and ends the
                // dialog.
                edit->setText("other");
                checked = true;
                QTest::mouseClick(dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save),
                                  Qt::LeftButton);
            });
        });
        QTest::mouseClick(dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save),
                          Qt::LeftButton);
    });
    UpdateFlag |= UF_MODIFIED;
    DoCommand(hWndMain, 103, nullptr, 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(question, dir + "/photo.png already exists.\nDo you want to replace it?");
    EXPECT_STREQ(szRealFile, "other.png");  // "other" with PNG selected
    struct stat st;
    EXPECT_EQ(::stat((dir + "/other.png").c_str(), &st), 0);
    EXPECT_EQ(OpenTop("kvFileDialog"), nullptr);
}

TEST_F(DesktopApp, TheInfoButtonOfTheOpenDialog) {
    std::string a = MakeFile("a.bmp", 9);
    // A known value for the cancel check at the end. The info text must give this full path
    // although only "a.bmp" is typed.
    std::strcpy(szFileName, a.c_str());
    std::string empty, info;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = OpenTop("kvFileDialog");
        ASSERT_NE(dlg, nullptr);
        auto* info369 = dlg->findChild<QPushButton*>("kvFileButton369");
        ASSERT_NE(info369, nullptr);
        EXPECT_EQ(info369->text().toStdString(), "&Info on");
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        // Call it before the click that opens the box: it queues a reader that stores the text and
        // then closes the box, which lets the click return. The inner lambda copies the pointer,
        // as the parameter is gone by the time it runs.
        auto readBox = [](std::string* into) {
            QTimer::singleShot(0, [into] {
                QWidget* box = OpenTop("kvMessageBox");
                ASSERT_NE(box, nullptr);
                *into = box->findChild<QLabel*>("kvMessageText")->text().toStdString();
                QTest::mouseClick(box->findChild<QPushButton*>("kvAnswer1"), Qt::LeftButton);
            });
        };
        edit->setText("");
        readBox(&empty);
        QTest::mouseClick(info369, Qt::LeftButton);
        edit->setText("a.bmp");
        readBox(&info);
        QTest::mouseClick(info369, Qt::LeftButton);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    DoCommand(hWndMain, 101, nullptr, 0);
    EXPECT_EQ(empty, "No filename selected");
    // "File name: " has 11 characters, so the comparison covers the label and the path and ignores
    // the rest of the text.
    EXPECT_EQ(info.substr(0, 11 + a.size()), "File name: " + a);
    EXPECT_STREQ(szFileName, a.c_str());  // cancelled: nothing changed
}

}  // namespace
}  // namespace kvdesk
