// Headless backend: the scripted user and the records of headless.h.
//
// Every scripted action processes the messages posted meanwhile, as the
// dialog's message loop would. A dialog that has ended, or a control that is
// disabled, ignores the scripted user's typing and clicks.
#include <algorithm>

#include "platform/win/headless/state.h"

namespace headless {

// Gives tests their control over the backend: they set its state, read its records and act as the
// user, while the window code under test answers through its usual messages. The settings and
// records live in the shared state and last until Reset, which restores the defaults. User actions
// pick a live, enabled control, send it input and then pump the posted messages, so their effects
// are visible when the call returns. Handlers may destroy windows on the way, hence the repeated
// kvLive checks.
void Reset() {
    kvResetCore();
    KhState& h = khState();
    h.screenW = 1024;
    h.screenH = 768;
    h.screenBits = 32;
    h.boxes.clear();
    h.answers.clear();
    h.boxObserver = nullptr;
    h.beeps = 0;
    h.invalidations.clear();
    h.help.clear();
    h.helpPage = HelpPageRecord{};
    h.scripts.clear();
    h.sleepHook = nullptr;
    h.timersRun = false;
    khResetPrinter();
}

// Sets the field directly, so no WM_ACTIVATE is sent, unlike with kvActivate.
void SetActive(HWND hwnd) { kvState().active = kvTopLevel(hwnd); }

void SetScreenSize(int width, int height) {
    KhState& h = khState();
    h.screenW = width;
    h.screenH = height;
}

void SetScreenDepth(int bitsPerPixel) { khState().screenBits = bitsPerPixel; }

// Sends what a mouse drag ends in: tracking, the final position, then the end of scrolling. A
// window that handles only one of the first two still sees pos.
void DragThumb(HWND hwnd, int bar, int pos) {
    kvInputScroll(hwnd, bar, SB_THUMBTRACK, pos);
    kvInputScroll(hwnd, bar, SB_THUMBPOSITION, pos);
    kvInputScroll(hwnd, bar, SB_ENDSCROLL, pos);
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return khState().boxes; }
void ClearMessageBoxes() { khState().boxes.clear(); }
void QueueMessageBoxAnswer(int answer) { khState().answers.push_back(answer); }
void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> fn) {
    khState().boxObserver = std::move(fn);
}
int BeepCount() { return khState().beeps; }

const std::vector<InvalidateRecord>& Invalidations() { return khState().invalidations; }
void ClearInvalidations() { khState().invalidations.clear(); }

int PaintCount(HWND hwnd) {
    KvState& s = kvState();
    // The handle is looked up by address before it is read. Records outlive DestroyWindow, so the
    // count of a destroyed window can still be read until Reset.
    if (!hwnd || !s.known.count(hwnd)) return 0;
    return hwnd->paintCount;
}

// The top byte is masked off, leaving the color alone. Points outside the surface give 0, the same
// as a black pixel.
uint32_t Pixel(HWND hwnd, int x, int y) {
    KvSurface* s = kvWindowSurface(hwnd);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
    return s->row(y)[x] & 0x00FFFFFF;
}

std::vector<uint32_t> Pixels(HWND hwnd) {
    KvSurface* s = kvWindowSurface(hwnd);
    std::vector<uint32_t> out;
    if (!s) return out;
    out.reserve(s->px.size());
    for (uint32_t p : s->px) out.push_back(p & 0x00FFFFFF);
    return out;
}

void RunTimersOnClock(bool on) { khState().timersRun = on; }
void AdvanceClock(DWORD ms) { khState().tick += ms; }

void SetKeyDown(int vkey, bool down) { kvInputKeyState(vkey, down); }
void ReleaseAllKeys() { kvInputReleaseKeys(); }

const std::vector<HelpRecord>& HelpRequests() { return khState().help; }

const char* CurrentCursorName() { return kvCursorName(GetCursor()); }

// Fires each timer of the window, or each thread timer for a null handle, once and regardless of
// its interval. It walks a copy, because a callback may set or kill timers: with timers 1 and 2,
// if the callback of 1 kills 2, the search in the live list fails and 2 is skipped. Timers with a
// new id wait for the next call.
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

// ---- the scripted user --------------------------------------------------------------

void OnDialog(int templateId, DialogScript script) {
    // Scripts queue up separately for each template id, in the order they were added.
    khState().scripts[templateId].push_back(std::move(script));
}

void ClearDialogScripts() { khState().scripts.clear(); }

bool DialogLeftOpen() { return kvState().dialogLeftOpen; }

int DialogTemplateId(HWND dlg) {
    KvWindow* d = kvDialogOf(dlg);
    return d ? d->templateId : 0;
}

// Null means that the user cannot act: the dialog is gone or has ended, or the control is absent
// or disabled. The callers then do nothing.
static HWND userTarget(HWND dlg, int id) {
    KvWindow* d = kvLive(dlg);
    if (!d || (d->isDialog && d->ended)) return nullptr;
    HWND c = GetDlgItem(dlg, id);
    return (c && c->enabled) ? c : nullptr;
}

void TypeText(HWND dlg, int editId, const std::string& text) {
    HWND e = userTarget(dlg, editId);
    if (!e) return;
    SetFocus(e);
    // Moving the focus runs handlers, which may have destroyed the control.
    if (!kvLive(e)) return;
    // WM_SETTEXT is not bound by an edit control's limit, so the text is cut here as typing would
    // be: with a limit of 5, "abcdefg" becomes "abcde". It replaces the old text.
    std::string t = text.substr(0, (size_t)e->textLimit);
    SendMessage(e, WM_SETTEXT, 0, (LPARAM)t.c_str());
    kvPumpModal();
}

void Click(HWND dlg, int buttonId) {
    HWND b = userTarget(dlg, buttonId);
    if (!b) return;
    SendMessage(b, BM_CLICK, 0, 0);
    kvPumpModal();
}

void PressSpin(HWND dlg, int spinId, int direction) {
    HWND sp = userTarget(dlg, spinId);
    if (!sp) return;
    // The upper half of the control is the up arrow, the lower half the down one.
    RECT rc;
    GetClientRect(sp, &rc);
    int x = rc.right / 2;
    // A positive direction presses the top row, any other the bottom one: a control 20 high gets y
    // = 19.
    int y = direction > 0 ? 0 : std::max(rc.bottom - 1, 1);
    SendMessage(sp, WM_LBUTTONDOWN, 1 /* MK_LBUTTON */, MAKELPARAM(x, y));
    if (kvLive(sp)) SendMessage(sp, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    kvPumpModal();
}

void PressKey(int vkey) {
    kvInputKey(WM_KEYDOWN, vkey, false, 0);
    kvInputKey(WM_KEYUP, vkey, false, 0);
    kvPumpModal();
}

bool OpenPopup(HWND hwnd, int position) {
    HMENU popup = GetSubMenu(GetMenu(hwnd), position);
    if (!popup) return false;
    kvMenuPopupOpening(hwnd, popup);
    return true;
}

// Opens the popups down to the item; false when the menu does not hold it.
static bool openPathTo(HWND hwnd, UINT id, HMENU* last, int* index) {
    std::vector<HMENU> path;
    if (!kvMenuPathTo(GetMenu(hwnd), id, &path, index) || path.empty()) return false;
    for (HMENU p : path) {
        kvMenuPopupOpening(hwnd, p);
        // The window may be destroyed while it prepares a popup; the rest of the path is then not
        // opened.
        if (!kvLive(hwnd)) return false;
    }
    *last = path.back();
    return true;
}

bool ChooseMenuItem(HWND hwnd, UINT id) {
    HMENU last;
    int index;
    // The result is ignored on purpose: kvMenuChoose decides whether the item can be chosen.
    openPathTo(hwnd, id, &last, &index);  // an item of the bar itself has no popup to open
    return kvLive(hwnd) && kvMenuChoose(hwnd, id);
}

bool HelpOnMenuItem(HWND hwnd, UINT id) {
    HMENU last;
    int index;
    if (!openPathTo(hwnd, id, &last, &index)) return false;
    // F1 must read as down while the idle call runs, and is released right after it so that later
    // actions do not see it held.
    kvInputKeyState(VK_F1, true);
    bool chosen = kvMenuIdle(hwnd, last, index);
    kvInputKeyState(VK_F1, false);
    return chosen;
}

// Plays one key press through a typical main loop. A message taken by the accelerator table is not
// dispatched as well, or the key would act twice. The result is true if at least one message was
// translated, including any that were already waiting in the queue.
bool PressKeyInLoop(HWND hwnd, HACCEL accel, int vkey) {
    kvInputKey(WM_KEYDOWN, vkey, false, 0);
    kvInputKey(WM_KEYUP, vkey, false, 0);
    bool translated = false;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Put back for the outer loop, which still has to see it.
            PostQuitMessage((int)m.wParam);
            break;
        }
        if (TranslateAccelerator(hwnd, accel, &m)) {
            translated = true;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return translated;
}

// A missing control and an empty one both give an empty string.
std::string ItemText(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? c->text : std::string();
}

}  // namespace headless
