// Headless backend: message boxes, strings, cursors, keys, timers, help and
// the clock.
//
// - A message box is recorded and answered at once: the next queued answer,
//   else the box's first button (IDOK for MB_OK and MB_OKCANCEL, IDYES for
//   MB_YESNO and MB_YESNOCANCEL, IDABORT, IDRETRY).
// - Timers never fire by themselves: headless::Tick delivers one WM_TIMER per
//   running timer of the window. Setting an id again replaces the timer and
//   moves it to the end of the delivery order.
// - GetTickCount is a counter that advances by 1 ms on every call, so code
//   waiting for time to pass always makes progress and runs reproducibly.
// - Key state comes only from headless::SetKeyDown.
// - WinHelp is recorded (headless::HelpRequests).
#include <algorithm>
#include <cstring>

#include "platform/win/headless/internal.h"

// ---- message boxes ----------------------------------------------------------------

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

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    KvState& s = kvState();
    int answer = defaultAnswer(type);
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    headless::MessageBoxRecord rec{owner, text ? text : "", caption ? caption : "Error", type, answer};
    s.boxes.push_back(rec);
    if (s.boxObserver) s.boxObserver(rec);
    return answer;
}

BOOL MessageBeep(UINT type) {
    ++kvState().beeps;
    return TRUE;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    const char* text = kv_find_string_resource(id);
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = std::min(std::strlen(text), (size_t)bufferMax - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return (int)n;
}

// ---- cursors ----------------------------------------------------------------------

// The system cursors live for the whole process (window classes keep them).
static KvCursorRec gSystemCursors[] = {
    {"arrow", "#32512"}, {"wait", "#32514"}, {"cross", "#32515"}, {"move", "#32646"}};

HCURSOR kvArrowCursor() { return reinterpret_cast<HCURSOR>(&gSystemCursors[0]); }

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (!name) return nullptr;
    std::string key;
    if (IS_INTRESOURCE(name)) {
        key = "#" + std::to_string((unsigned)(uintptr_t)name);
        for (KvCursorRec& c : gSystemCursors)
            if (c.key == key) return reinterpret_cast<HCURSOR>(&c);
    } else {
        key = name;
    }
    // A cursor of the program's resources: one handle per name.
    KvState& s = kvState();
    for (KvCursorRec& c : s.cursors)
        if (c.key == key) return reinterpret_cast<HCURSOR>(&c);
    s.cursors.push_back(KvCursorRec{"other", key});
    return reinterpret_cast<HCURSOR>(&s.cursors.back());
}

HCURSOR SetCursor(HCURSOR cursor) {
    KvState& s = kvState();
    if (!s.cursor) s.cursor = kvArrowCursor();
    HCURSOR prev = s.cursor;
    s.cursor = cursor;
    return prev;
}

HCURSOR GetCursor() {
    KvState& s = kvState();
    if (!s.cursor) s.cursor = kvArrowCursor();
    return s.cursor;
}

void kvResetSystem() { kvState().cursor = kvArrowCursor(); }

// ---- keys, clock, module ----------------------------------------------------------

short GetAsyncKeyState(int vkey) {
    if (vkey < 0 || vkey > 255) return 0;
    return kvState().keys[vkey] ? (short)0x8000 : 0;
}

short GetKeyState(int vkey) { return GetAsyncKeyState(vkey); }

DWORD GetTickCount() { return ++kvState().tick; }

static char gModule;

HINSTANCE GetModuleHandle(LPCSTR name) { return reinterpret_cast<HINSTANCE>(&gModule); }

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
    kvState().help.push_back(headless::HelpRecord{helpFile ? helpFile : "", command, data});
    return TRUE;
}

// ---- timers -----------------------------------------------------------------------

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
    list->erase(std::remove_if(list->begin(), list->end(), [id](const KvTimer& t) { return t.id == id; }),
                list->end());
    list->push_back(KvTimer{id, elapseMs, proc});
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

namespace headless {

void Tick(HWND hwnd) {
    KvState& s = kvState();
    if (!hwnd) {
        std::vector<KvTimer> timers = s.threadTimers;
        for (const KvTimer& t : timers) {
            bool running = std::any_of(s.threadTimers.begin(), s.threadTimers.end(),
                                       [&](const KvTimer& r) { return r.id == t.id; });
            if (!running) continue;
            if (t.proc) t.proc(nullptr, WM_TIMER, t.id, GetTickCount());
            else PostMessage(nullptr, WM_TIMER, t.id, 0);
        }
    } else {
        KvWindow* w = kvLive(hwnd);
        if (!w) return;
        std::vector<KvTimer> timers = w->timers;
        for (const KvTimer& t : timers) {
            if (!kvLive(w)) break;
            bool running = std::any_of(w->timers.begin(), w->timers.end(),
                                       [&](const KvTimer& r) { return r.id == t.id; });
            if (!running) continue;
            if (t.proc) t.proc(w, WM_TIMER, t.id, GetTickCount());
            else kvCall(w, WM_TIMER, t.id, 0);
        }
    }
    kvPumpModal();
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return kvState().boxes; }
void ClearMessageBoxes() { kvState().boxes.clear(); }
void QueueMessageBoxAnswer(int answer) { kvState().answers.push_back(answer); }
void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> fn) {
    kvState().boxObserver = std::move(fn);
}
int BeepCount() { return kvState().beeps; }

void SetKeyDown(int vkey, bool down) {
    if (vkey >= 0 && vkey <= 255) kvState().keys[vkey] = down;
}

void ReleaseAllKeys() {
    for (bool& k : kvState().keys) k = false;
}

const std::vector<HelpRecord>& HelpRequests() { return kvState().help; }

const char* CurrentCursorName() {
    HCURSOR c = GetCursor();
    for (KvCursorRec& r : gSystemCursors)
        if (reinterpret_cast<HCURSOR>(&r) == c) return r.name.c_str();
    return "other";
}

}  // namespace headless
