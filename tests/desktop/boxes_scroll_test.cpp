// Message boxes run in the window layer's own loop, and scroll bars that
// move only when the program sets them.
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTimer>

#include "platform/win/common/internal.h"
#include "tests/desktop/desktop_fixture.h"

namespace kvdesk {
namespace {

// Checks modal message boxes and scroll bars of the desktop backend through the Win32 calls a
// program makes. MessageBox blocks, so each box test first arms a zero-delay QTimer whose lambda
// runs inside the box's loop, finds the open box by object name and acts on it. The scroll tests
// send Qt mouse events to the bar, call Drain so that the posted messages reach the recording
// window procedure, then read them back from SeenMessages. That list is shared, so a test clears
// it just before the step it measures.
class DesktopBoxes : public DesktopTest {};

// Finds the box by its object name among the visible top-level widgets. Null means that no box is
// showing, which the tests also use to prove that one has closed.
QWidget* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "kvMessageBox" && w->isVisible()) return w;
    return nullptr;
}

// Gives the labels with their mnemonic marks, as in "&Yes", in the order in which findChildren
// walks the child widgets.
std::vector<std::string> ButtonTexts(QWidget* box) {
    std::vector<std::string> r;
    for (QPushButton* b : box->findChildren<QPushButton*>()) r.push_back(b->text().toStdString());
    return r;
}

// Button names end in the value MessageBox returns for them, so IDNO, which is 7, is looked up as
// "kvAnswer7".
QPushButton* Answer(QWidget* box, int id) {
    return box->findChild<QPushButton*>(QStringLiteral("kvAnswer%1").arg(id));
}

TEST_F(DesktopBoxes, ButtonsIconsAndAnswersByType) {
    struct Case {
        UINT type;
        std::vector<std::string> buttons;
        bool icon;
        // A box with a Cancel button answers Escape with IDCANCEL and one with OK alone answers
        // IDOK; plain Yes/No has no answer for Escape and needs the click.
        bool escapeFirst;  // Escape answers (with escapeAnswer) before any click
        int escapeAnswer;
        int click;  // answer clicked when Escape does not answer
    };
    const Case cases[] = {
        {MB_OK | MB_ICONHAND, {"OK"}, true, true, IDOK, 0},
        {MB_OKCANCEL | MB_ICONINFORMATION, {"OK", "Cancel"}, true, true, IDCANCEL, 0},
        {MB_YESNO | MB_ICONQUESTION, {"&Yes", "&No"}, true, false, 0, IDNO},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, {"&Yes", "&No", "Cancel"}, true, true, IDCANCEL, 0},
        {MB_YESNO, {"&Yes", "&No"}, false, false, 0, IDYES},
    };
    HWND owner = Top(100, 100, 300, 200);
    for (const Case& c : cases) {
        // A failed ASSERT in the lambda leaves only the lambda, so this flag tells the test body
        // that the box was really found.
        bool checked = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = OpenBox();
            ASSERT_NE(box, nullptr);
            checked = true;
            EXPECT_EQ(ButtonTexts(box), c.buttons);
            EXPECT_EQ(box->findChild<QLabel*>("kvMessageIcon") != nullptr, c.icon);
            EXPECT_EQ(box->findChild<QLabel*>("kvMessageText")->text(), "Some text");
            EXPECT_EQ(box->windowTitle(), "KORVANE");
            // The owner takes no input while the box is up; the same check after MessageBox
            // returns shows that it was released.
            EXPECT_TRUE(kvInputBlocked(owner));
            QTest::keyClick(box, Qt::Key_Escape);
            if (!c.escapeFirst) {
                ASSERT_EQ(OpenBox(), box);  // Escape does not answer this box
                QTest::mouseClick(Answer(box, c.click), Qt::LeftButton);
            }
        });
        int answer = MessageBox(owner, "Some text", "KORVANE", c.type);
        EXPECT_TRUE(checked);
        EXPECT_EQ(answer, c.escapeFirst ? c.escapeAnswer : c.click) << std::hex << c.type;
        EXPECT_FALSE(kvInputBlocked(owner));
        EXPECT_EQ(OpenBox(), nullptr);
    }
}

TEST_F(DesktopBoxes, ReturnPressesTheFirstButton) {
    // The box has Yes, No and Cancel, and Return without any click must give the first, IDYES.
    QTimer::singleShot(0, [] { QTest::keyClick(OpenBox(), Qt::Key_Return); });
    EXPECT_EQ(MessageBox(nullptr, "Save?", "KORVANE", MB_YESNOCANCEL), IDYES);
}

TEST_F(DesktopBoxes, TheProgramKeepsRunningWhileABoxIsOpen) {
    HWND w = Top(100, 100, 300, 200);
    // Posted before the box opens and never drained by the test, so the box's own loop must be
    // what dispatches it.
    PostMessage(w, WM_COMMAND, 77, 0);
    QTimer::singleShot(0, [] { QTest::keyClick(OpenBox(), Qt::Key_Return); });
    EXPECT_EQ(MessageBox(w, "Wait", "KORVANE", MB_OK), IDOK);
    ASSERT_EQ(Of(w, WM_COMMAND).size(), 1u);
    EXPECT_EQ(Of(w, WM_COMMAND)[0].wParam, 77u);
}

TEST_F(DesktopBoxes, QuitWhileABoxIsOpenCancelsItAndIsPostedAgain) {
    // The box swallows WM_QUIT to end its loop, so it has to post it again; otherwise the
    // program's main loop would never see the quit. The exit code 3 must survive in wParam.
    QTimer::singleShot(0, [] { PostQuitMessage(3); });
    EXPECT_EQ(MessageBox(nullptr, "Quit?", "KORVANE", MB_YESNOCANCEL), IDCANCEL);
    MSG m;
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

class DesktopScroll : public DesktopTest {
protected:
    QScrollBar* VBar(HWND w) { return kvqt::FrameOf(w)->bar(SB_VERT); }
    // Asks the bar's style where a part lies, in the bar's own coordinates, so that clicks hit it
    // whatever the style's metrics. The option is filled by hand from the bar's present range and
    // position, so a rectangle is good only until one of them changes.
    static QRect Part(QScrollBar* bar, QStyle::SubControl part) {
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.subControls = QStyle::SC_All;
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.singleStep = bar->singleStep();
        opt.pageStep = bar->pageStep();
        // initFrom knows nothing of orientation, and styles read this flag as well as the
        // orientation field.
        if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
    }
    // Splits each WM_VSCROLL into its code and position. The position is the high word read as
    // signed 16 bits, so it holds for ranges up to 32767.
    std::vector<std::pair<int, int>> Scrolls(HWND w) {
        std::vector<std::pair<int, int>> r;
        for (const Seen& s : Of(w, WM_VSCROLL)) r.push_back({LOWORD(s.wParam), (short)HIWORD(s.wParam)});
        return r;
    }
};

TEST_F(DesktopScroll, ARangeShowsTheBarAndSendsWmSizeInsideTheCall) {
    HWND w = Top(100, 100, 240, 160);
    int ext = VBar(w)->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SeenMessages().clear();
    SetScrollRange(w, SB_VERT, 0, 500, TRUE);
    // There is no Drain after SetScrollRange, so the one WM_SIZE must have been sent inside the
    // call and not posted. The bar takes its width from the client area: an extent of 16 would
    // leave 224 of 240.
    ASSERT_EQ(Of(w, WM_SIZE).size(), 1u);
    EXPECT_EQ(LOWORD(Of(w, WM_SIZE)[0].lParam), 240 - ext);
    EXPECT_EQ(HIWORD(Of(w, WM_SIZE)[0].lParam), 160);
    EXPECT_TRUE(VBar(w)->isVisible());
    RECT rc;
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, 240 - ext);
    SeenMessages().clear();
    SetScrollRange(w, SB_VERT, 0, 0, TRUE);  // an empty range hides the bar
    EXPECT_FALSE(VBar(w)->isVisible());
    ASSERT_EQ(Of(w, WM_SIZE).size(), 1u);
    EXPECT_EQ(LOWORD(Of(w, WM_SIZE)[0].lParam), 240);
}

TEST_F(DesktopScroll, ArrowsTroughAndThumbPostScrollsWithoutMovingTheBar) {
    HWND w = Top(100, 100, 240, 300);
    SetScrollRange(w, SB_VERT, 0, 500, TRUE);
    SetScrollPos(w, SB_VERT, 100, TRUE);
    QScrollBar* bar = VBar(w);
    EXPECT_EQ(bar->value(), 100);
    SeenMessages().clear();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, Part(bar, QStyle::SC_ScrollBarAddLine).center());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, Part(bar, QStyle::SC_ScrollBarSubLine).center());
    // This is the trough below the thumb; a point near its bottom is well clear of the thumb and
    // asks for a page down.
    QRect groove = Part(bar, QStyle::SC_ScrollBarAddPage);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(groove.center().x(), groove.bottom() - 2));
    // The bar's scrolls are posted, so the window procedure has seen none of them until the queue
    // is drained.
    Drain();
    const std::vector<std::pair<int, int>> clicks = {{SB_LINEDOWN, 100}, {SB_ENDSCROLL, 100},
                                                     {SB_LINEUP, 100},   {SB_ENDSCROLL, 100},
                                                     {SB_PAGEDOWN, 100}, {SB_ENDSCROLL, 100}};
    std::vector<std::pair<int, int>> seen = Scrolls(w);
    ASSERT_EQ(seen.size(), clicks.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].first, clicks[i].first) << i;
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 100);

    // Dragging the thumb: tracking, then the position where it was let go.
    SeenMessages().clear();
    QPoint thumb = Part(bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, thumb + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(0, 40));
    Drain();
    seen = Scrolls(w);
    // A drag may track more than once, so the closing pair, SB_THUMBPOSITION and SB_ENDSCROLL, is
    // counted from the end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, SB_THUMBTRACK);
    EXPECT_GT(seen[0].second, 100);
    EXPECT_EQ(seen[seen.size() - 2].first, SB_THUMBPOSITION);
    // Move and release are at the same point, so the tracked and the final position must agree.
    EXPECT_EQ(seen[seen.size() - 2].second, seen[0].second);
    EXPECT_EQ(seen.back().first, SB_ENDSCROLL);
    EXPECT_EQ(bar->value(), 100);  // until the program sets it
    SetScrollPos(w, SB_VERT, seen[0].second, TRUE);
    EXPECT_EQ(bar->value(), seen[0].second);
}

// WM_VSCROLL has 16 bits for the position, and 200000 would arrive as 3392. GetScrollInfo with
// SIF_TRACKPOS must give the whole number, even after the thumb has been let go.
TEST_F(DesktopScroll, ThumbPositionsBeyondSixteenBitsStayWhole) {
    HWND w = Top(100, 100, 240, 300);
    SetScrollRange(w, SB_VERT, 0, 200000, TRUE);
    QScrollBar* bar = VBar(w);
    SeenMessages().clear();
    QPoint thumb = Part(bar, QStyle::SC_ScrollBarSlider).center();
    // The last pixel row of the bar, far enough down to carry the thumb past 65535 in this range.
    QPoint end(thumb.x(), bar->height() - 1);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
    QTest::mouseMove(bar, end);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, end);
    Drain();
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &si));
    EXPECT_GT(si.nTrackPos, 65535);
    EXPECT_LE(si.nTrackPos, 200000);
}

}  // namespace
}  // namespace kvdesk
