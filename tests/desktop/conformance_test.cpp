// The dialog conformance cases on the desktop backend, played with real Qt
// mouse and key events on the dialogs' widgets: every trace must be the one
// the headless backend writes (tests/data/dialog_conformance.txt).
#include <QLabel>
#include <QTimer>

#include "platform/win/common/internal.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/dialog_conformance.h"

namespace kvdesk {
namespace {

Qt::Key qtKey(int vk) {
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case 0xBE: return Qt::Key_Period;
    case 0xBD: return Qt::Key_Minus;
    default: return (Qt::Key)vk;  // digits and letters share their codes
    }
}

struct QtPlayer : kvconf::Player {
    HWND dlg = nullptr;
    void click(HWND ctl, int x, int y) override {
        QTest::mouseClick(kvqt::FrameOf(ctl)->view(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    void key(int vk, int) override { QTest::keyClick(kvqt::FrameOf(dlg)->view(), qtKey(vk)); }
    void hold(HWND d, int vk, int periods) override {
        QWidget* v = kvqt::FrameOf(d)->view();
        QTest::keyPress(v, qtKey(vk));
        kvconf::Settle(d);
        // The dialog's own timer fires in real time; wait for its periods.
        int until = kvconf::TimerCount() + periods;
        for (int guard = 0; guard < 500 && kvconf::TimerCount() < until && IsWindowVisible(d); ++guard) {
            MSG m;
            if (!GetMessage(&m, nullptr, 0, 0)) break;
            if (!IsDialogMessage(d, &m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
        QTest::keyRelease(v, qtKey(vk));
    }
};

class DesktopConformance : public DesktopTest {};

TEST_F(DesktopConformance, QtRunsWriteTheKeptTraces) {
    HINSTANCE spin = LoadSpinLibrary();
    ASSERT_NE(spin, nullptr);
    HWND owner = Top(0, 0, 640, 480);
    std::map<std::string, std::string> kept = kvconf::LoadTraces();
    ASSERT_FALSE(kept.empty());
    // Message boxes are answered with Return as soon as they show.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kvMessageBox" && w->isVisible()) {
                kvconf::TraceBox(w->findChild<QLabel*>("kvMessageText")->text().toStdString());
                QTest::keyClick(w, Qt::Key_Return);
            }
    });
    answerer.start(5);
    QtPlayer player;
    for (const kvconf::Case& c : kvconf::Cases()) {
        QTimer::singleShot(0, [&] {
            KvState& s = kvState();
            ASSERT_FALSE(s.modalStack.empty());
            HWND dlg = s.modalStack.back();
            player.dlg = dlg;
            kvconf::Play(player, dlg, c.steps);
            if (IsWindowVisible(dlg)) kvSendCancel(dlg);  // as the headless backend ends a script
        });
        std::string trace = kvconf::Run(c, owner);
        EXPECT_EQ(trace, kept[c.name]) << c.name;
    }
    freeimage(&Image);
    FreeSpinLibrary(spin);
}

}  // namespace
}  // namespace kvdesk
