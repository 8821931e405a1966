// Waiting until a window is really on the screen: a window shown just before
// a long piece of work (the sign-on box during start-up) would otherwise be
// mapped only after the work, when it is already gone.
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "platform/win/qt/qt_backend.h"

BOOL WaitUntilExposed(HWND hwnd, DWORD timeoutMs) {
    if (!kvqt::EnsureApp()) return FALSE;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QWidget* w = kvqt::TopWidget(hwnd);
        if (!w || !IsWindow(hwnd)) return FALSE;
        if (w->windowHandle() && w->windowHandle()->isExposed()) {
            kvqt::Pump(false, 0);  // let the first paint reach the screen
            return TRUE;
        }
        qint64 left = (qint64)timeoutMs - clock.elapsed();
        if (left <= 0) return FALSE;
        kvqt::Pump(true, (int)std::min<qint64>(left, 20));
    }
}
