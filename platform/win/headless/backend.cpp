// Headless backend: the surface side of the window core without a screen.
//
// - Nothing is shown; invalidations are recorded (headless::Invalidations)
//   and the pixels of every window's surface can be read (headless::Pixel).
//   Text is drawn in the core's built-in bitmap font.
// - No input can arrive: kvBackendWait returns false, so GetMessage on an
//   empty queue returns WM_QUIT (exit code 0) and a modal dialog still open
//   after its script is cancelled.
// - Time does not pass by itself: timers fire only when headless::Tick
//   delivers WM_TIMER. GetTickCount is a counter that advances by 1 ms on
//   every call, so code waiting for time to pass always makes progress and
//   runs reproducibly. A test of the queue's own timer delivery turns on
//   headless::RunTimersOnClock and moves the clock with AdvanceClock.
// - A message box is recorded and answered at once: the next queued answer,
//   else the box's first button (IDOK for MB_OK and MB_OKCANCEL, IDYES for
//   MB_YESNO and MB_YESNOCANCEL, IDABORT, IDRETRY).
// - The screen is 1024 x 768 at 32 bits and 96 dots per inch unless a test
//   sets another size; dialog base units are 6 x 13 pixels for every font.
#include "platform/win/headless/state.h"

KhState& khState() {
    static KhState* state = new KhState;  // outlives static destructors of callers
    return *state;
}

void kvBackendCreated(HWND) {}
void kvBackendDestroyed(HWND) {}
void kvBackendShown(HWND, bool) {}
void kvBackendPlaced(HWND) {}
void kvBackendCaption(HWND) {}
void kvBackendEnabled(HWND) {}
void kvBackendActivated(HWND) {}
void kvBackendPresent(HWND, const RECT&) {}
void kvBackendScrollBars(HWND, int) {}
void kvBackendCursor(HCURSOR) {}
void kvBackendCapture(HWND) {}
void kvBackendWake() {}

bool kvBackendDrawText(KvSurface*, const RECT&, int, int, const char*, int, const KvFontInfo&, COLORREF) {
    return false;
}

bool kvBackendTextMetrics(const KvFontInfo&, const char*, int, SIZE*, TEXTMETRIC*) { return false; }


void kvBackendInvalidated(HWND hwnd, const RECT* rect, bool erase) {
    khState().invalidations.push_back(
        headless::InvalidateRecord{hwnd, rect == nullptr, rect ? *rect : RECT{0, 0, 0, 0}, erase});
}

bool kvBackendWait(int) { return false; }

DWORD kvBackendTickCount() { return ++khState().tick; }

bool kvBackendTimersRun() { return khState().timersRun; }

void kvBackendModalOpened(HWND dlg) {
    KhState& h = khState();
    headless::DialogScript script;
    auto it = h.scripts.find(dlg->templateId);
    if (it != h.scripts.end() && !it->second.empty()) {
        script = std::move(it->second.front());
        it->second.pop_front();
    }
    if (script) script(dlg);
}

static int defaultAnswer(UINT type) {
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case 2: /* MB_ABORTRETRYIGNORE */
        return IDABORT;
    case 5: /* MB_RETRYCANCEL */
        return IDRETRY;
    default:
        return IDOK;
    }
}

int kvBackendMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    KhState& h = khState();
    int answer = defaultAnswer(type);
    if (!h.answers.empty()) {
        answer = h.answers.front();
        h.answers.pop_front();
    }
    headless::MessageBoxRecord rec{owner, text, caption, type, answer};
    h.boxes.push_back(rec);
    if (h.boxObserver) h.boxObserver(rec);
    return answer;
}

void kvBackendBeep(UINT) { ++khState().beeps; }

void kvBackendDialogUnits(const char*, int, int* baseX, int* baseY) {
    *baseX = 6;
    *baseY = 13;
}

KvScreen kvBackendScreen() {
    KhState& h = khState();
    return KvScreen{h.screenW, h.screenH, h.screenBits, 96, 96};
}


// No screen: a shown window counts as seen at once.
BOOL WaitUntilExposed(HWND hwnd, DWORD) { return IsWindowVisible(hwnd); }
