// Windows of the desktop backend: every window record of the core is shown
// by a Frame widget holding a View that shows the window's pixel surface.
//
// - Top-level windows are Qt windows of their own (an owned one gets its
//   owner as transient parent, never as Qt parent: disabling or deleting an
//   owner must not reach its owned windows through Qt). A child window's
//   Frame is a Qt child of its parent's View, placed in the parent's client
//   coordinates, so it moves, clips and hides with it.
// - The core's rectangle of a top-level window is its client area in screen
//   coordinates: the menu bar and scroll bars are laid out around the View
//   inside the Qt window and the desktop's frame is outside it. Whenever the
//   View's place or size changes (the user sized the window, a scroll bar
//   or the menu bar appeared), the core is told at once (kvInputPlaced), so
//   the program gets WM_SIZE inside the call that caused it, as on the old
//   desktop.
// - paintEvent only copies the surface: the program draws through GDI into
//   the surface and the core reports what changed (kvBackendPresent).
// - Input: mouse and keys on a View become messages through the core's
//   kvInput* calls; a press on a window that answers HTCAPTION to the hit
//   test moves the window while the button is held, as the old desktop's
//   move tracking does. Closing a window asks the program (WM_CLOSE); only
//   DestroyWindow destroys.
// - An application-wide event filter feeds the key table (GetAsyncKeyState)
//   from every key event, clears it when the program loses the activation,
//   and swallows the input of every widget of a blocked window (its menu
//   bar, scroll bars, close button), which is how EnableWindow(FALSE) on a
//   top-level window blocks it.
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include "platform/win/common/internal.h"
#include "platform/win/qt/qt_widgets.h"

namespace kvqt {

// ---- helpers ------------------------------------------------------------------

Frame* FrameOf(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    return w ? static_cast<Frame*>(w->native) : nullptr;
}

HWND TopLevelOf(HWND hwnd) { return kvTopLevel(hwnd); }

QWidget* TopWidget(HWND hwnd) { return FrameOf(kvTopLevel(hwnd)); }

static bool isChild(HWND hwnd) { return (hwnd->style & WS_CHILD) != 0; }

static WPARAM keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM f = 0;
    if (buttons & Qt::LeftButton) f |= 0x0001;   // MK_LBUTTON
    if (buttons & Qt::RightButton) f |= 0x0002;  // MK_RBUTTON
    if (mods & Qt::ShiftModifier) f |= 0x0004;   // MK_SHIFT
    if (mods & Qt::ControlModifier) f |= 0x0008; // MK_CONTROL
    if (buttons & Qt::MiddleButton) f |= 0x0010; // MK_MBUTTON
    return f;
}

// WM_xBUTTONDOWN of a button; up is +1, double click +2.
static UINT buttonDown(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return WM_LBUTTONDOWN;
    case Qt::RightButton: return 0x0204;
    case Qt::MiddleButton: return 0x0207;
    default: return 0;
    }
}

// ---- View -----------------------------------------------------------------------

View::View(QWidget* parent, HWND hwnd) : QWidget(parent), hwnd_(hwnd) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(isChild(hwnd) ? Qt::NoFocus : Qt::StrongFocus);
    setObjectName("kvView");
}

void View::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    QImage img = hwnd_ ? SurfaceImage(hwnd_) : QImage();
    QRect r = e->rect();
    if (!img.isNull()) p.drawImage(r.topLeft(), img, r);
    // Whatever the surface does not cover yet (a size change in flight).
    QRegion rest = QRegion(r).subtracted(QRegion(img.isNull() ? QRect() : img.rect()));
    for (const QRect& q : rest) p.fillRect(q, Qt::white);
}

void View::mouse(QMouseEvent* e, UINT msg) {
    if (!hwnd_ || !kvLive(hwnd_)) return;
    QPoint p = e->position().toPoint();
    kvInputMouse(hwnd_, msg, p.x(), p.y(), keyFlags(e->buttons(), e->modifiers()));
}

void View::mousePressEvent(QMouseEvent* e) {
    UINT down = buttonDown(e->button());
    if (!down || !hwnd_ || !kvLive(hwnd_)) return;
    if (e->button() == Qt::LeftButton && !kvLive(kvState().capture) && !kvInputBlocked(hwnd_)) {
        QPoint g = e->globalPosition().toPoint();
        LRESULT hit = SendMessage(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(g.x(), g.y()));
        if (!kvLive(hwnd_)) return;
        if (hit == 2 /* HTCAPTION */) {
            moving_ = true;
            moveStart_ = g;
            moveRect_ = hwnd_->rect;
        }
    }
    mouse(e, down);
}

void View::mouseReleaseEvent(QMouseEvent* e) {
    UINT down = buttonDown(e->button());
    if (!down) return;
    if (moving_ && e->button() == Qt::LeftButton) moving_ = false;
    mouse(e, down + 1);
}

// Qt delivers the second press of a double click as a press followed by a
// double click; the old desktop sends only the double click. The press is
// still the last message in the queue, so it is taken back.
void View::mouseDoubleClickEvent(QMouseEvent* e) {
    UINT down = buttonDown(e->button());
    if (!down || !hwnd_ || !kvLive(hwnd_)) return;
    KvState& s = kvState();
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        if (!s.queue.empty()) {
            const MSG& last = s.queue.back();
            UINT ncDown = down - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            if (last.message == down || last.message == ncDown) s.queue.pop_back();
        }
    }
    mouse(e, down + 2);
}

void View::mouseMoveEvent(QMouseEvent* e) {
    if (moving_) {
        if (!hwnd_ || !kvLive(hwnd_)) return;
        QPoint d = e->globalPosition().toPoint() - moveStart_;
        MoveWindow(hwnd_, moveRect_.left + d.x(), moveRect_.top + d.y(), moveRect_.right - moveRect_.left,
                   moveRect_.bottom - moveRect_.top, TRUE);
        return;
    }
    mouse(e, WM_MOUSEMOVE);
}

void View::key(QKeyEvent* e, bool down) {
    if (!hwnd_) return;
    int vk = VirtualKey(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
    if (!vk) return;
    if (!down && e->isAutoRepeat()) return;  // a held key repeats WM_KEYDOWN only
    int ch = down ? CharCode(e->key(), (e->modifiers() & Qt::ControlModifier) != 0, e->text()) : 0;
    kvInputKey(down ? WM_KEYDOWN : WM_KEYUP, vk, e->isAutoRepeat(), ch);
}

void View::keyPressEvent(QKeyEvent* e) { key(e, true); }
void View::keyReleaseEvent(QKeyEvent* e) { key(e, false); }

// ---- ScrollBar ---------------------------------------------------------------------

ScrollBar::ScrollBar(Qt::Orientation o, QWidget* parent, HWND hwnd, int bar)
    : QScrollBar(o, parent), hwnd_(hwnd), bar_(bar) {
    setTracking(false);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { onAction(action); });
    connect(this, &QAbstractSlider::sliderMoved, this, [this](int pos) {
        if (hwnd_ && kvLive(hwnd_)) kvInputScroll(hwnd_, bar_, SB_THUMBTRACK, pos);
    });
}

void ScrollBar::onAction(int action) {
    int code = -1;
    switch (action) {
    case SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case SliderSingleStepSub: code = SB_LINEUP; break;
    case SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case SliderPageStepSub: code = SB_PAGEUP; break;
    case SliderToMinimum: code = SB_TOP; break;
    case SliderToMaximum: code = SB_BOTTOM; break;
    case SliderMove: code = isSliderDown() ? SB_THUMBTRACK : SB_THUMBPOSITION; break;
    default: break;
    }
    int pos = sliderPosition();
    // The bar moves only when the program sets its position.
    setSliderPosition(value());
    if (code >= 0 && hwnd_ && kvLive(hwnd_)) kvInputScroll(hwnd_, bar_, code, pos);
}

void ScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    QScrollBar::mouseReleaseEvent(e);
    // The end of a scroll keeps the thumb position the user let go at.
    KvWindow* w = kvLive(hwnd_);
    if (e->button() == Qt::LeftButton && w) kvInputScroll(hwnd_, bar_, SB_ENDSCROLL, w->scroll[bar_].trackPos);
}

void ScrollBar::sync() {
    KvWindow* w = kvLive(hwnd_);
    if (!w) return;
    const KvScrollBar& sb = w->scroll[bar_];
    int lo = std::min(sb.minPos, sb.maxPos), hi = std::max(sb.minPos, sb.maxPos);
    long long top = (long long)hi - std::max(sb.page - 1, 0);
    QSignalBlocker block(this);
    setRange(lo, (int)std::max<long long>(top, lo));
    setPageStep(sb.page > 0 ? sb.page : std::max(1, (hi - lo) / 8));
    setSingleStep(1);
    setValue(sb.pos);
    setSliderPosition(sb.pos);
}

bool ScrollBar::shown() const {
    KvWindow* w = kvLive(hwnd_);
    return w && w->scroll[bar_].minPos != w->scroll[bar_].maxPos;
}

// ---- Frame -------------------------------------------------------------------------

static Qt::WindowFlags topFlags(HWND hwnd) {
    DWORD style = hwnd->style;
    Qt::WindowFlags f = kvLive(hwnd->owner) ? Qt::Dialog : Qt::Window;
    if ((style & WS_CAPTION) != WS_CAPTION) f |= Qt::FramelessWindowHint;
    else {
        f |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (style & WS_THICKFRAME) f |= Qt::WindowMinMaxButtonsHint;
    }
    return f;
}

Frame::Frame(HWND hwnd, QWidget* parentView)
    : QWidget(parentView, parentView ? Qt::Widget : topFlags(hwnd)), hwnd_(hwnd) {
    setObjectName("kvFrame");
    setAttribute(Qt::WA_NoSystemBackground);
    view_ = new View(this, hwnd);
    if (!parentView) {
        setWindowTitle(QString::fromUtf8(hwnd->text.c_str()));
        if (KvWindow* owner = kvLive(hwnd->owner)) {
            if (QWidget* ow = FrameOf(owner)) {
                winId();
                ow->winId();
                if (windowHandle() && ow->windowHandle()) windowHandle()->setTransientParent(ow->windowHandle());
            }
        }
    }
}

void Frame::detach() {
    hwnd_ = nullptr;
    view_->detach();
    for (ScrollBar* b : bars_)
        if (b) b->detach();
}

ScrollBar* Frame::bar(int which) {
    if (!bars_[which]) {
        bars_[which] = new ScrollBar(which == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this, hwnd_, which);
        bars_[which]->setObjectName(which == SB_HORZ ? "kvHScroll" : "kvVScroll");
    }
    return bars_[which];
}

int Frame::menuHeight() const {
    if (!menuBar_ || menuBar_->isHidden()) return 0;
    return menuBar_->heightForWidth(width()) > 0 ? menuBar_->heightForWidth(width()) : menuBar_->sizeHint().height();
}

QMargins Frame::chrome() const {
    if (!hwnd_ || isChild(hwnd_)) return QMargins();
    int ext = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    bool v = bars_[SB_VERT] && bars_[SB_VERT]->shown();
    bool h = bars_[SB_HORZ] && bars_[SB_HORZ]->shown();
    return QMargins(0, menuHeight(), v ? ext : 0, h ? ext : 0);
}

void Frame::layoutInside() {
    QMargins m = chrome();
    int W = width(), H = height();
    if (menuBar_) menuBar_->setGeometry(0, 0, W, m.top());
    view_->setGeometry(m.left(), m.top(), std::max(0, W - m.left() - m.right()), std::max(0, H - m.top() - m.bottom()));
    for (int which = 0; which < 2; ++which) {
        ScrollBar* b = bars_[which];
        if (!b) continue;
        bool on = which == SB_HORZ ? m.bottom() > 0 : m.right() > 0;
        b->setVisible(on);
        if (which == SB_HORZ) b->setGeometry(0, H - m.bottom(), std::max(0, W - m.right()), m.bottom());
        else b->setGeometry(W - m.right(), m.top(), m.right(), std::max(0, H - m.top() - m.bottom()));
    }
}

void Frame::placeFromRecord() {
    KvWindow* w = kvLive(hwnd_);
    if (!w) return;
    QRect r(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    placing_ = true;
    bool clamped = false;
    if (isChild(w)) {
        setGeometry(r);
    } else {
        // A client area as large as the screen (a maximized window) would put
        // the menu bar and scroll bars off the screen: the window is kept on
        // it and the client area is what remains, which the core learns.
        QRect g = r.marginsAdded(chrome());
        QScreen* screen = QGuiApplication::primaryScreen();
        QRect avail = screen ? screen->availableGeometry() : g;
        if (r.width() >= avail.width() || r.height() >= avail.height() || !avail.contains(g)) {
            QRect kept = g.intersected(avail);
            if (kept.width() > 0 && kept.height() > 0 && kept != g) {
                g = kept;
                clamped = true;
            }
        }
        setGeometry(g);
    }
    layoutInside();
    placing_ = false;
    if (clamped) reportPlace();
}

void Frame::reportPlace() {
    KvWindow* w = kvLive(hwnd_);
    if (!w || placing_) return;
    QRect g = view_->geometry();
    int x, y;
    if (isChild(w)) {
        x = this->x();
        y = this->y();
        g = QRect(0, 0, width(), height());
    } else {
        QPoint o = isVisible() ? view_->mapToGlobal(QPoint(0, 0)) : pos() + QPoint(0, chrome().top());
        x = o.x();
        y = o.y();
    }
    RECT now{x, y, x + g.width(), y + g.height()};
    if (now.left != w->rect.left || now.top != w->rect.top || now.right != w->rect.right ||
        now.bottom != w->rect.bottom)
        kvInputPlaced(hwnd_, x, y, g.width(), g.height());
}

void Frame::relayout() {
    placing_ = true;
    layoutInside();
    placing_ = false;
    reportPlace();
}

void Frame::resizeEvent(QResizeEvent*) {
    if (placing_) return;
    layoutInside();
    reportPlace();
}

void Frame::moveEvent(QMoveEvent*) {
    if (!placing_ && !isWindow()) return;
    if (!placing_) reportPlace();
}

void Frame::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (hwnd_ && kvLive(hwnd_)) kvInputClose(hwnd_);
}

void Frame::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !hwnd_ || !isWindow()) return;
    if (isActiveWindow()) {
        kvInputActivate(hwnd_);
        view_->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        QWidget* now = QApplication::activeWindow();
        if (!dynamic_cast<Frame*>(now) && kvLive(kvState().active) == hwnd_) kvInputActivate(nullptr);
    }
}

// ---- the application-wide filter -----------------------------------------------------

namespace {

class InputFilter : public QObject {
protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            // A View reports its own keys (kvInputKey keeps the table), and
            // the window a key is delivered through sees it before the widget.
            bool ownKey = dynamic_cast<View*>(obj) || qobject_cast<QWindow*>(obj);
            if (!ownKey && !(e->type() == QEvent::KeyRelease && k->isAutoRepeat())) {
                int vk = VirtualKey(k->key(), (k->modifiers() & Qt::KeypadModifier) != 0);
                if (vk) kvInputKeyState(vk, e->type() == QEvent::KeyPress);
            }
            return blocked(obj);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        // A menu bar's Alt+letter is a Qt shortcut: while its window is
        // blocked (a modal dialog is open), the shortcut must not open a
        // popup, or a second command would start inside the first.
        case QEvent::Shortcut:
            return blocked(obj);
        case QEvent::ShortcutOverride:
            if (!blocked(obj)) return false;
            e->accept();  // taken as a key, so no shortcut fires
            return true;
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) kvInputReleaseKeys();
            return false;
        default:
            return false;
        }
    }

private:
    // Input to a widget inside a Frame whose window is blocked.
    static bool blocked(QObject* obj) {
        auto* w = qobject_cast<QWidget*>(obj);
        for (; w; w = w->parentWidget())
            if (auto* f = dynamic_cast<Frame*>(w)) return f->hwnd() && kvInputBlocked(f->hwnd());
        return false;
    }
};

QElapsedTimer& clock() {
    static QElapsedTimer t;
    if (!t.isValid()) t.start();
    return t;
}

bool ensureBackend() {
    static bool filterInstalled = false;
    if (!EnsureApp()) return false;
    if (!filterInstalled) {
        filterInstalled = true;
        qApp->installEventFilter(new InputFilter);
        InstallMenuBars();
    }
    return true;
}

}  // namespace

}  // namespace kvqt

using kvqt::Frame;
using kvqt::FrameOf;

// ---- the backend hooks ------------------------------------------------------------------

void kvBackendCreated(HWND hwnd) {
    if (!kvqt::ensureBackend()) return;
    QWidget* parentView = nullptr;
    if (hwnd->style & WS_CHILD) {
        Frame* pf = FrameOf(hwnd->parent);
        if (!pf) return;
        parentView = pf->view();
    }
    Frame* f = new Frame(hwnd, parentView);
    hwnd->native = f;
    if (!parentView && GetMenu(hwnd)) kvqt::BuildMenuBar(hwnd);
    f->placeFromRecord();
}

void kvBackendDestroyed(HWND hwnd) {
    Frame* f = static_cast<Frame*>(hwnd->native);
    if (!f) return;
    hwnd->native = nullptr;
    f->detach();
    f->hide();
    // Not at once: the window may be destroyed from inside one of its own
    // Qt event handlers; the pump runs the deletion.
    f->deleteLater();
}

void kvBackendShown(HWND hwnd, bool visible) {
    Frame* f = FrameOf(hwnd);
    if (!f) return;
    if (visible && !(hwnd->style & WS_CHILD)) f->placeFromRecord();
    f->setVisible(visible);
    if (visible) f->reportPlace();
}

void kvBackendPlaced(HWND hwnd) {
    if (Frame* f = FrameOf(hwnd)) f->placeFromRecord();
}

void kvBackendCaption(HWND hwnd) {
    Frame* f = FrameOf(hwnd);
    if (f && f->isWindow()) f->setWindowTitle(QString::fromUtf8(hwnd->text.c_str()));
}

void kvBackendEnabled(HWND) {}  // blocking is the input filter's; controls draw their own state

void kvBackendActivated(HWND top) {
    Frame* f = FrameOf(top);
    if (!f || !f->isVisible()) return;
    if (QGuiApplication::platformName() != "offscreen") f->raise();  // offscreen has no stacking
    f->activateWindow();
}

void kvBackendInvalidated(HWND, const RECT*, bool) {}  // the core sends WM_PAINT

void kvBackendPresent(HWND hwnd, const RECT& r) {
    Frame* f = FrameOf(hwnd);
    if (f) f->view()->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void kvBackendScrollBars(HWND hwnd, int bar) {
    Frame* f = FrameOf(hwnd);
    if (!f || (hwnd->style & WS_CHILD) || bar < 0 || bar > 1) return;
    bool before = f->bar(bar)->isVisibleTo(f);
    f->bar(bar)->sync();
    if (before != f->bar(bar)->shown()) f->relayout();
}

void kvBackendCursor(HCURSOR cursor) {
    if (!kvqt::ensureBackend()) return;
    const char* name = kvCursorName(cursor);
    QCursor c = std::strcmp(name, "other") ? kvqt::CursorForName(name)
                                           : kvqt::CursorForResource(kvCursorResource(cursor));
    if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(c);
    else QGuiApplication::setOverrideCursor(c);
}

void kvBackendCapture(HWND hwnd) {
    if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
    Frame* f = FrameOf(hwnd);
    if (f && f->view()->isVisible()) f->view()->grabMouse();
}

bool kvBackendWait(int timeoutMs) {
    if (!kvqt::ensureBackend()) return false;
    kvqt::Pump(timeoutMs != 0, timeoutMs);
    return true;
}

void kvBackendWake() { kvqt::WakeUp(); }

DWORD kvBackendTickCount() { return (DWORD)(kvqt::clock().elapsed() + 1000); }

bool kvBackendTimersRun() { return true; }

void kvBackendModalOpened(HWND) {}

int kvBackendMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return kvqt::RunMessageBox(owner, text, caption, type);
}

void kvBackendBeep(UINT) { kvqt::Beep(); }

void kvBackendDialogUnits(const char* font, int pointSize, int* baseX, int* baseY) {
    if (!kvqt::ensureBackend()) return;
    kvqt::BaseUnits(kvqt::DialogFont(font, pointSize), baseX, baseY);
}

KvScreen kvBackendScreen() {
    KvScreen s{1024, 768, 32, 96, 96};
    if (!kvqt::ensureBackend()) return s;
    QScreen* q = QGuiApplication::primaryScreen();
    if (!q) return s;
    s.width = q->geometry().width();
    s.height = q->geometry().height();
    s.bitsPerPixel = q->depth();
    s.dpiX = (int)(q->logicalDotsPerInchX() + 0.5);
    s.dpiY = (int)(q->logicalDotsPerInchY() + 0.5);
    return s;
}

namespace kvqt {

QImage SurfaceImage(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w || w->surface.width <= 0 || w->surface.height <= 0 || w->surface.px.empty()) return QImage();
    // The core's layout is Format_RGB32's: the image shares the pixels.
    return QImage(reinterpret_cast<const uchar*>(w->surface.px.data()), w->surface.width, w->surface.height,
                  w->surface.width * 4, QImage::Format_RGB32);
}

}  // namespace kvqt

namespace kvqt {

void Reset() {
    kvResetCore();
    CloseHelp();
    if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace kvqt
