// The widgets that show the core's windows (windows.cpp). Only the files of
// platform/win/qt/ and the desktop tests include this header.
#pragma once

#include <QScrollBar>
#include <QWidget>

#include "platform/win/qt/qt_backend.h"

class QMenuBar;

namespace kvqt {

// The client area of a window: shows its surface, turns input into messages.
class View : public QWidget {
public:
    View(QWidget* parent, HWND hwnd);
    HWND hwnd() const { return hwnd_; }
    void detach() { hwnd_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // Tab is a key for the program (dialogs move the focus themselves).
    bool focusNextPrevChild(bool) override { return false; }

private:
    void mouse(QMouseEvent* e, UINT msg);
    void key(QKeyEvent* e, bool down);
    HWND hwnd_;
    bool moving_ = false;  // dragging a window that answered HTCAPTION
    QPoint moveStart_;
    RECT moveRect_{};
};

// One of a window's own scroll bars (SB_HORZ, SB_VERT): shows the core's
// state and reports what the user did, never moving by itself.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(Qt::Orientation o, QWidget* parent, HWND hwnd, int bar);
    void sync();
    bool shown() const;  // a non-empty range
    void detach() { hwnd_ = nullptr; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void onAction(int action);
    HWND hwnd_;
    int bar_;
};

// A window: its View, and for a top-level window the menu bar and the two
// scroll bars around it.
class Frame : public QWidget {
public:
    Frame(HWND hwnd, QWidget* parentView);
    HWND hwnd() const { return hwnd_; }
    View* view() const { return view_; }
    ScrollBar* bar(int which);
    QMenuBar* menuBar() const { return menuBar_; }
    void setMenuBar(QMenuBar* bar) { menuBar_ = bar; }
    // The window record is gone: no more calls into the core.
    void detach();
    // Applies the core's rectangle to the widgets.
    void placeFromRecord();
    // Lays out the menu bar, View and scroll bars again and tells the core
    // when the View's place or size changed.
    void relayout();
    void reportPlace();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QMargins chrome() const;  // menu bar and scroll bars around the View
    int menuHeight() const;
    void layoutInside();
    HWND hwnd_;
    View* view_;
    ScrollBar* bars_[2] = {nullptr, nullptr};
    QMenuBar* menuBar_ = nullptr;
    bool placing_ = false;
};

Frame* FrameOf(HWND hwnd);
// Menu bars (menus.cpp): registers the core's menu-bar hook; builds the bar
// of a top-level window being made from its menu (the window is placed next).
void InstallMenuBars();
void BuildMenuBar(HWND hwnd);
// The window's surface as an image sharing its pixels (null when none).
QImage SurfaceImage(HWND hwnd);

}  // namespace kvqt
