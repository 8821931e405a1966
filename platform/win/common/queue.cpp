// Window core: the message queue, timers, sending and dispatching, and the
// input that a backend turns into messages.
//
// Order in which PeekMessage finds messages, as Win32 has it: posted messages
// (input included) first in first out, then WM_QUIT once posted, then
// WM_PAINT for a window with an update region, then WM_TIMER. WM_TIMER is
// never queued: a due timer yields one message however many periods passed
// (coalesced), and only when nothing else is waiting (low priority).
// When the backend's time does not pass by itself (headless), timers fire
// only when a test ticks them.
//
// A WM_PAINT dispatched from the queue leaves the window validated even if
// its procedure did not call BeginPaint, so that message loops come to rest.
//
// Key messages carry the character the key typed (when the backend knows it,
// Latin-1) in the scan-code byte of lParam (bits 16 to 23); TranslateMessage
// takes it from there, or else derives it from the virtual key and the key
// table (Shift for capitals, Ctrl+letter for the control character).
#include <algorithm>
#include <climits>
#include <thread>

#include "platform/win/common/internal.h"

// The program's GUI thread is its main thread: taken when the program is
// loaded, not at the first post, which may come from another thread (that
// thread would then count as the GUI thread and its posts never wake the
// waiting dispatcher).
static const std::thread::id g_guiThread = std::this_thread::get_id();

static std::thread::id guiThread() { return g_guiThread; }

static bool matches(const MSG& m, HWND filter, UINT minMsg, UINT maxMsg) {
    if (filter == (HWND)-1) {
        if (m.hwnd) return false;
    } else if (filter) {
        if (m.hwnd != filter && !kvIsDescendant(filter, m.hwnd)) return false;
    }
    if (minMsg == 0 && maxMsg == 0) return true;
    return m.message >= minMsg && m.message <= maxMsg;
}

static bool rangeHas(UINT msg, UINT minMsg, UINT maxMsg) {
    return (minMsg == 0 && maxMsg == 0) || (msg >= minMsg && msg <= maxMsg);
}

static bool takePosted(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    KvState& s = kvState();
    std::lock_guard<std::mutex> lock(s.queueLock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!matches(*it, hwnd, filterMin, filterMax)) continue;
        if (msg) *msg = *it;
        if (remove & PM_REMOVE) s.queue.erase(it);
        return true;
    }
    return false;
}

// A due timer of a window matching the filter (or of the thread), as a
// WM_TIMER message; the timer's next period starts now.
static bool takeTimer(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!kvBackendTimersRun() || !rangeHas(WM_TIMER, filterMin, filterMax)) return false;
    KvState& s = kvState();
    DWORD now = kvBackendTickCount();
    auto due = [now](const KvTimer& t) { return (int)(now - t.due) >= 0; };
    auto take = [&](HWND owner, KvTimer& t) {
        MSG m{owner, WM_TIMER, t.id, (LPARAM)t.proc, now, {0, 0}};
        if (!matches(m, hwnd, filterMin, filterMax)) return false;
        if (msg) *msg = m;
        if (remove & PM_REMOVE) t.due = now + t.elapse;
        return true;
    };
    for (auto& w : s.windows) {
        if (!w->alive) continue;
        for (KvTimer& t : w->timers)
            if (due(t) && take(w.get(), t)) return true;
    }
    for (KvTimer& t : s.threadTimers)
        if (due(t) && take(nullptr, t)) return true;
    return false;
}

// Milliseconds until the next timer is due (0 when one is due), -1 for none.
int kvNextTimerTimeout() {
    if (!kvBackendTimersRun()) return -1;
    KvState& s = kvState();
    DWORD now = kvBackendTickCount();
    long long best = -1;
    auto consider = [&](const KvTimer& t) {
        long long left = std::max(0, (int)(t.due - now));
        if (best < 0 || left < best) best = left;
    };
    for (auto& w : s.windows)
        if (w->alive)
            for (const KvTimer& t : w->timers) consider(t);
    for (const KvTimer& t : s.threadTimers) consider(t);
    return (int)std::min<long long>(best, INT_MAX);
}

static bool peekOnce(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    KvState& s = kvState();
    if (takePosted(msg, hwnd, filterMin, filterMax, remove)) return true;
    if (s.quitPending && rangeHas(WM_QUIT, filterMin, filterMax)) {
        if (msg) *msg = MSG{nullptr, WM_QUIT, (WPARAM)s.quitCode, 0, GetTickCount(), {0, 0}};
        if (remove & PM_REMOVE) s.quitPending = false;
        return true;
    }
    if (rangeHas(WM_PAINT, filterMin, filterMax)) {
        for (auto& w : s.windows) {
            if (!w->alive || !w->invalid) continue;
            MSG m{w.get(), WM_PAINT, 0, 0, 0, {0, 0}};
            if (!matches(m, hwnd, filterMin, filterMax)) continue;
            m.time = GetTickCount();
            if (msg) *msg = m;
            return true;
        }
    }
    return takeTimer(msg, hwnd, filterMin, filterMax, remove);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (peekOnce(msg, hwnd, filterMin, filterMax, remove)) return TRUE;
    // Let the backend turn pending input into messages, without waiting.
    kvBackendWait(0);
    return peekOnce(msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    MSG m{};
    for (;;) {
        if (peekOnce(&m, hwnd, filterMin, filterMax, PM_REMOVE)) break;
        if (!kvBackendWait(kvNextTimerTimeout())) {
            m = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), {0, 0}};
            break;
        }
    }
    if (msg) *msg = m;
    return m.message != WM_QUIT;
}

static int typedChar(const MSG* msg) {
    int ch = (int)((msg->lParam >> 16) & 0xFF);
    if (ch) return ch;
    KvState& s = kvState();
    int vk = (int)msg->wParam;
    bool shift = s.keys[0x10], ctrl = s.keys[0x11];
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return vk - 'A' + 1;
        return shift ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);  // numeric keypad
    if (vk == 0x6D || vk == 0xBD) return '-';
    if (vk == 0x6E || vk == 0xBE) return '.';
    if (vk == ' ' || vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB) return vk;
    return 0;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    int ch = typedChar(msg);
    if (!ch) return FALSE;
    KvState& s = kvState();
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.queue.push_front(MSG{msg->hwnd, WM_CHAR, (WPARAM)ch, msg->lParam & 0xFFFF, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        TIMERPROC proc = (TIMERPROC)msg->lParam;
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    KvWindow* w = kvLive(msg->hwnd);
    if (!w) return 0;
    LRESULT r = kvCall(w, msg->message, msg->wParam, msg->lParam);
    // A procedure that answers WM_PAINT without BeginPaint would otherwise be
    // sent WM_PAINT for ever.
    if (msg->message == WM_PAINT && kvLive(w)) w->invalid = w->erase = false;
    return r;
}

// From another thread only the queue is touched (under its lock): the
// window records belong to the GUI thread, so a post to a window that has
// gone is dropped when it is dispatched, and the message carries no time.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool gui = std::this_thread::get_id() == guiThread();
    if (gui && hwnd && !kvLive(hwnd)) return FALSE;
    KvState& s = kvState();
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.push_back(MSG{hwnd, msg, wParam, lParam, gui ? GetTickCount() : 0, {0, 0}});
    }
    if (!gui) kvBackendWake();
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    return kvCall(w, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    KvState& s = kvState();
    s.quitPending = true;
    s.quitCode = exitCode;
}

DWORD GetTickCount() { return kvBackendTickCount(); }

// ---- timers ---------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    KvState& s = kvState();
    std::vector<KvTimer>* list;
    if (hwnd) {
        KvWindow* w = kvLive(hwnd);
        if (!w) return 0;
        list = &w->timers;
    } else {
        list = &s.threadTimers;
        // Without a window the id argument is ignored and a new id is chosen.
        id = ++s.nextTimerId;
    }
    // Setting an id again replaces the timer and moves it to the end of the
    // delivery order.
    list->erase(std::remove_if(list->begin(), list->end(), [id](const KvTimer& t) { return t.id == id; }),
                list->end());
    list->push_back(KvTimer{id, elapseMs, proc, kvBackendTickCount() + elapseMs});
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    KvState& s = kvState();
    std::vector<KvTimer>* list;
    if (hwnd) {
        KvWindow* w = kvLive(hwnd);
        if (!w) return FALSE;
        list = &w->timers;
    } else {
        list = &s.threadTimers;
    }
    auto it = std::find_if(list->begin(), list->end(), [id](const KvTimer& t) { return t.id == id; });
    if (it == list->end()) return FALSE;
    list->erase(it);
    return TRUE;
}

// ---- input from the backend -------------------------------------------------------

bool kvInputBlocked(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return true;
    for (; w; w = (w->style & WS_CHILD) ? kvLive(w->parent) : nullptr)
        if (!w->enabled) return true;
    return false;
}

static const int kHitClient = 1;

bool kvInputMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keyFlags) {
    KvState& s = kvState();
    HWND target = kvLive(s.capture);
    POINT pt{x, y};
    if (target) {
        ClientToScreen(hwnd, &pt);
        ScreenToClient(target, &pt);
    } else {
        if (kvInputBlocked(hwnd)) return false;
        target = hwnd;
        POINT sp{x, y};
        ClientToScreen(hwnd, &sp);
        int hit = (int)SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(sp.x, sp.y));
        if (!kvLive(hwnd)) return false;
        SendMessage(hwnd, WM_SETCURSOR, (WPARAM)hwnd, MAKELPARAM(hit, msg));
        if (!kvLive(hwnd)) return false;
        if (hit != kHitClient) {
            // Outside the client area (a window answering HTCAPTION is moved
            // by dragging it): the non-client message with the hit code.
            UINT nc = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            return PostMessage(hwnd, nc, (WPARAM)hit, MAKELPARAM(sp.x, sp.y)) != FALSE;
        }
    }
    if (msg == WM_LBUTTONDBLCLK) {
        auto it = s.classes.find([&] {
            std::string k = target->cls;
            for (char& c : k) c = (char)std::tolower((unsigned char)c);
            return k;
        }());
        if (it == s.classes.end() || !(it->second.wc.style & CS_DBLCLKS)) msg = WM_LBUTTONDOWN;
    }
    return PostMessage(target, msg, keyFlags, MAKELPARAM(pt.x, pt.y)) != FALSE;
}

void kvInputKeyState(int vkey, bool down) {
    if (vkey < 0 || vkey > 255) return;
    KvState& s = kvState();
    if (down && !s.keys[vkey]) s.toggles[vkey] = !s.toggles[vkey];
    s.keys[vkey] = down;
}

void kvInputReleaseKeys() {
    for (bool& k : kvState().keys) k = false;
}

bool kvInputKey(UINT msg, int vkey, bool repeat, int ch) {
    KvState& s = kvState();
    bool down = msg == WM_KEYDOWN;
    bool wasDown = vkey >= 0 && vkey <= 255 && s.keys[vkey];
    kvInputKeyState(vkey, down);
    HWND target = kvLive(s.focus);
    if (!target) target = kvLive(s.active);
    if (!target || kvInputBlocked(target)) return false;
    LPARAM lp = 1 | ((LPARAM)(ch > 0 && ch < 256 ? ch : 0) << 16);
    if (s.keys[0x12]) lp |= (LPARAM)1 << 29;  // Alt held
    if (down ? (repeat || wasDown) : true) lp |= (LPARAM)1 << 30;
    if (!down) lp |= (LPARAM)1 << 31;
    return PostMessage(target, msg, (WPARAM)vkey, (LPARAM)(DWORD)lp) != FALSE;
}

bool kvInputChar(int ch) {
    KvState& s = kvState();
    HWND target = kvLive(s.focus);
    if (!target) target = kvLive(s.active);
    if (!target || kvInputBlocked(target)) return false;
    return PostMessage(target, WM_CHAR, (WPARAM)(unsigned)ch, 1) != FALSE;
}

void kvInputPlaced(HWND hwnd, int x, int y, int width, int height) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return;
    RECT old = w->rect;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    w->rect = RECT{x, y, x + width, y + height};
    if (width != old.right - old.left || height != old.bottom - old.top) {
        kvAddToUpdate(w, RECT{0, 0, width, height}, true);
        kvCall(w, WM_SIZE, 0, MAKELPARAM(width, height));
    }
    if (kvLive(w) && (x != old.left || y != old.top)) kvCall(w, WM_MOVE, 0, MAKELPARAM(x, y));
}

void kvInputClose(HWND hwnd) {
    if (kvInputBlocked(hwnd)) return;
    PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void kvInputActivate(HWND top) {
    KvState& s = kvState();
    if (!top) {
        kvInputReleaseKeys();
        HWND prev = kvLive(s.active);
        s.active = nullptr;
        if (prev) kvCall(prev, WM_ACTIVATE, 0 /* WA_INACTIVE */, 0);
        return;
    }
    // A window blocked by a modal dialog hands the activation to the dialog.
    if (kvInputBlocked(top) && !s.modalStack.empty() && kvLive(s.modalStack.back()))
        top = s.modalStack.back();
    if (kvLive(s.active) == kvTopLevel(top)) return;
    kvActivate(top);
}

void kvInputScroll(HWND hwnd, int bar, int code, int pos) {
    KvWindow* w = kvLive(hwnd);
    if (!w || bar < 0 || bar > 1 || kvInputBlocked(hwnd)) return;
    w->scroll[bar].trackPos = pos;
    PostMessage(hwnd, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, pos), 0);
}

bool kvInputQueryEndSession() {
    KvState& s = kvState();
    std::vector<HWND> tops;
    for (auto& w : s.windows)
        if (w->alive && !(w->style & WS_CHILD)) tops.push_back(w.get());
    for (HWND t : tops)
        if (kvLive(t) && SendMessage(t, WM_QUERYENDSESSION, 0, 0) == 0) return false;
    return true;
}
