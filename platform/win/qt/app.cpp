// The QApplication of the desktop backend and the event pump that the
// window layer's GetMessage waits in.
//
// - The application is made on first use, never by the program: the window
//   layer is a library and its callers only see Win32 calls. It lives until
//   the process ends (destroying it while the program's globals still hold
//   windows would leave them dangling).
// - xcb is preferred when DISPLAY is set and the caller chose no platform:
//   Wayland ignores the window positions that the program sets.
// - High-DPI scaling is off: one image pixel is one device pixel.
// - Deferred deletions are run by every pump, since no Qt event loop runs
//   to run them.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "platform/win/qt/qt_backend.h"

namespace kvqt {

namespace {
QTimer* gWakeTimer = nullptr;
}

bool EnsureApp() {
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    bool chosen = platform && *platform;
    if (!chosen) {
        if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
        else if (!std::getenv("WAYLAND_DISPLAY")) return false;  // Qt would abort without a screen
    }
    if (!std::getenv("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    gWakeTimer = new QTimer;
    gWakeTimer->setSingleShot(true);
    return true;
}

void Pump(bool wait, int timeoutMs) {
    if (!EnsureApp()) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!wait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        if (timeoutMs >= 0) gWakeTimer->start(timeoutMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        gWakeTimer->stop();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WakeUp() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

}  // namespace kvqt
