// Window core: the dialog manager. Dialogs are built from templates
// (kv_find_dialog_resource), run modal or modeless, and IsDialogMessage
// gives the keyboard its dialog meaning.
//
// - Dialog units: the base units come from the backend for the template's
//   font (6 x 13 pixels for "Helv" 8 in the headless backend), so x pixels =
//   x * baseX / 4 and y pixels = y * baseY / 8, rounded as MulDiv rounds. A
//   popup dialog's position is relative to its owner's client area.
// - Every control of a template is created visible (WS_CHILD | WS_VISIBLE
//   are added to its style), as the resource compiler does by default. A
//   control of a class nobody registered is made a static control showing
//   its text, so that a template with an unknown class still opens.
// - A modal dialog: built (controls first, then the dialog procedure gets
//   WM_INITDIALOG; a TRUE answer puts the focus on the first visible, enabled
//   WS_TABSTOP control), the owner disabled, the dialog shown and activated,
//   then the backend is told (the headless backend runs its script there)
//   and the dialog's own message loop runs until EndDialog. When the backend
//   says no input can arrive any more, a dialog still open gets WM_COMMAND
//   IDCANCEL as the Cancel button sends it (and ends with 0 if its procedure
//   ignores that); it counts as left open. A WM_QUIT met by the loop is
//   posted again for the outer loop and the dialog is cancelled the same
//   way. After EndDialog the dialog is destroyed and the owner enabled and
//   activated again.
// - IsDialogMessage: Enter chooses the focused push button, else the default
//   push button (IDOK when there is none), and sends nothing while that
//   button is disabled; Escape sends IDCANCEL unless the Cancel button is
//   disabled; Tab and Shift+Tab move through the visible, enabled WS_TABSTOP
//   controls; the arrow keys move within a group of radio buttons (from a
//   WS_GROUP control to the next), checking an automatic radio button as
//   they reach it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/win/common/internal.h"

// ---- the dialog window -------------------------------------------------------------

static void restoreDialogFocus(KvWindow* d) {
    KvState& s = kvState();
    if (kvIsDescendant(d, s.focus) && s.focus != d) return;
    HWND f = nullptr;
    if (d->savedFocus != d && kvIsDescendant(d, d->savedFocus) && kvCanTakeFocus(d->savedFocus))
        f = d->savedFocus;
    if (!f) f = kvFirstTabStop(d);
    if (f) SetFocus(f);
}

LRESULT kvDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    if (w->dlgProc) {
        INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
        if (r || msg == WM_INITDIALOG) return r;
        if (!kvLive(hwnd)) return 0;
    }
    KvState& s = kvState();
    switch (msg) {
    case WM_CLOSE:
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(hwnd, IDCANCEL));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == 0) {
            if (kvIsDescendant(hwnd, s.focus)) w->savedFocus = s.focus;
        } else {
            restoreDialogFocus(w);
        }
        return 0;
    case WM_SETFOCUS:
        restoreDialogFocus(w);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

static int templateIdOf(LPCSTR name) {
    if (!name) return -1;
    if (IS_INTRESOURCE(name)) return (int)(uintptr_t)name;
    if (name[0] == '#') return std::atoi(name + 1);
    return -1;
}

static int mulDiv(int a, int b, int c) {
    long long p = (long long)a * b;
    long long half = c / 2;
    return (int)(p >= 0 ? (p + half) / c : (p - half) / c);
}

static bool classKnown(const char* cls) {
    WNDCLASS wc;
    return cls && GetClassInfo(GetModuleHandle(nullptr), cls, &wc);
}

static HWND buildDialog(const DLGRES* t, int id, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    kvEnsureBuiltinClasses();
    int baseX = 6, baseY = 13;
    kvBackendDialogUnits(t->font, t->pointSize, &baseX, &baseY);
    auto duX = [&](int v) { return mulDiv(v, baseX, 4); };
    auto duY = [&](int v) { return mulDiv(v, baseY, 8); };
    DWORD style = t->style & ~(DWORD)WS_VISIBLE;
    if (!(style & WS_CHILD)) style |= WS_POPUP;
    POINT o{duX(t->x), duY(t->y)};
    if (!(style & WS_CHILD) && owner) ClientToScreen(owner, &o);
    HWND dlg = CreateWindow("#32770", t->title, style, o.x, o.y, duX(t->cx), duY(t->cy), owner, nullptr,
                            GetModuleHandle(nullptr), nullptr);
    if (!dlg) return nullptr;
    dlg->isDialog = true;
    dlg->modal = modal;
    dlg->templateId = id;
    dlg->fontFace = t->font ? t->font : "";
    dlg->fontPoints = t->pointSize;
    for (int i = 0; i < t->count; ++i) {
        const DLGITEM& it = t->items[i];
        const char* cls = it.cls;
        DWORD itemStyle = it.style;
        if (!classKnown(cls)) {
            std::fprintf(stderr, "dialog %d: control %d has unknown class \"%s\"; shown as a static\n", id,
                         it.id, cls ? cls : "");
            cls = "STATIC";
            itemStyle &= ~(DWORD)0xFFFF;
        }
        HWND c = CreateWindow(cls, it.text, itemStyle | WS_CHILD | WS_VISIBLE, duX(it.x), duY(it.y), duX(it.cx),
                              duY(it.cy), dlg, (HMENU)(intptr_t)it.id, GetModuleHandle(nullptr), nullptr);
        if (!c) {
            // The procedure never saw this dialog, so it does not see its end.
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    dlg->dlgProc = proc;
    HWND first = kvFirstTabStop(dlg);
    if (SendMessage(dlg, WM_INITDIALOG, (WPARAM)first, param) && kvLive(dlg) && !dlg->ended) {
        first = kvFirstTabStop(dlg);
        if (first) kvDialogFocus(first);
    }
    if (!kvLive(dlg)) return nullptr;
    return dlg;
}

void kvSendCancel(HWND dlg) {
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDCANCEL));
}

// One message for the dialog's loop: false when the loop must stop (no
// message waiting, or WM_QUIT, which is posted again for the outer loop).
static bool modalStep(HWND dlg, bool* quit) {
    MSG m;
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return false;
    if (m.message == WM_QUIT) {
        PostQuitMessage((int)m.wParam);
        *quit = true;
        return false;
    }
    if (!IsDialogMessage(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

void kvPumpModal() {
    KvState& s = kvState();
    if (s.modalStack.empty()) return;
    HWND dlg = s.modalStack.back();
    bool quit = false;
    for (int guard = 0; guard < 100000; ++guard) {
        KvWindow* w = kvLive(dlg);
        if (!w || w->ended || !modalStep(dlg, &quit)) return;
    }
}

// The dialog's own loop: true when it ended by itself, false when no input
// can arrive any more or a WM_QUIT came.
static bool runModalLoop(HWND dlg) {
    bool quit = false;
    for (;;) {
        KvWindow* w = kvLive(dlg);
        if (!w || w->ended) return true;
        if (modalStep(dlg, &quit)) continue;
        if (quit) return false;
        if (!kvBackendWait(kvNextTimerTimeout())) return false;
    }
}

static INT_PTR runModal(const DLGRES* t, int id, HWND owner, DLGPROC proc, LPARAM param) {
    KvState& s = kvState();
    HWND own = kvTopLevel(owner);
    HWND dlg = buildDialog(t, id, own, proc, param, true);
    if (!dlg) return -1;
    KvWindow* w = dlg;
    if (!w->ended) {
        if (own && IsWindowEnabled(own)) {
            EnableWindow(own, FALSE);
            w->disabledOwner = true;
        }
        w->visible = true;
        kvExpose(dlg);
        kvBackendShown(dlg, true);
        kvActivate(dlg);
    }
    s.modalStack.push_back(dlg);
    if (kvLive(dlg) && !w->ended) kvBackendModalOpened(dlg);
    bool leftOpen = false;
    if (!runModalLoop(dlg) && kvLive(dlg) && !w->ended) {
        leftOpen = true;
        kvSendCancel(dlg);
        kvPumpModal();
        if (kvLive(dlg) && !w->ended) EndDialog(dlg, 0);
    }
    auto pos = std::find(s.modalStack.begin(), s.modalStack.end(), dlg);
    if (pos != s.modalStack.end()) s.modalStack.erase(pos);
    if (w->disabledOwner) {
        w->disabledOwner = false;
        if (kvLive(own)) EnableWindow(own, TRUE);
    }
    INT_PTR result = w->result;
    DestroyWindow(dlg);
    s.dialogLeftOpen = leftOpen;
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    int id = templateIdOf(templateName);
    const DLGRES* t = id >= 0 ? kv_find_dialog_resource(id) : nullptr;
    if (!t) return -1;
    return runModal(t, id, owner, proc, param);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE, const DLGRES* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return -1;
    return runModal(t, t->id, owner, proc, param);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    int id = templateIdOf(templateName);
    const DLGRES* t = id >= 0 ? kv_find_dialog_resource(id) : nullptr;
    if (!t) return nullptr;
    HWND own = (t->style & WS_CHILD) ? owner : kvTopLevel(owner);
    HWND dlg = buildDialog(t, id, own, proc, param, false);
    if (dlg && (t->style & WS_VISIBLE) && !dlg->ended) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

HWND CreateDialogIndirectParam(HINSTANCE, const DLGRES* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return nullptr;
    HWND own = (t->style & WS_CHILD) ? owner : kvTopLevel(owner);
    HWND dlg = buildDialog(t, t->id, own, proc, param, false);
    if (dlg && (t->style & WS_VISIBLE) && !dlg->ended) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
    KvWindow* w = kvLive(dlg);
    if (!w || !w->isDialog) return FALSE;
    w->result = result;
    if (w->ended) return TRUE;
    w->ended = true;
    if (w->disabledOwner) {
        w->disabledOwner = false;
        if (kvLive(w->owner)) EnableWindow(w->owner, TRUE);
    }
    if (w->visible) kvBackendShown(w, false);
    w->visible = false;
    KvState& s = kvState();
    if (s.active == w) {
        HWND o = kvLive(w->owner);
        kvActivate(o);
    }
    if (kvLive(w) && kvIsDescendant(w, s.focus)) SetFocus(nullptr);
    return TRUE;
}

static int defaultButtonId(KvWindow* d) {
    for (HWND c : d->children) {
        KvWindow* b = kvLive(c);
        if (b && kvIsButton(b) && kvButtonType(b) == BS_DEFPUSHBUTTON) return b->id;
    }
    return IDOK;
}

static bool isRadio(KvWindow* c) {
    int t = kvButtonType(c);
    return kvIsButton(c) && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// The arrow keys on a radio button move the focus to the previous or next
// visible, enabled radio button of its group (wrapping around), and an
// automatic one is clicked as it gets the focus.
static bool moveInRadioGroup(KvWindow* d, int step) {
    KvWindow* f = kvLive(kvState().focus);
    if (!f || f == d || f->parent != d || !isRadio(f)) return false;
    auto& ch = d->children;
    int n = (int)ch.size();
    int i = (int)(std::find(ch.begin(), ch.end(), f) - ch.begin());
    if (i >= n) return false;
    int start = i;
    while (start > 0 && !(ch[start]->style & WS_GROUP)) --start;
    int end = i + 1;
    while (end < n && !(ch[end]->style & WS_GROUP)) ++end;
    int len = end - start;
    for (int k = 1; k < len; ++k) {
        KvWindow* c = kvLive(ch[start + ((i - start + step * k) % len + len) % len]);
        if (!c || !c->visible || !c->enabled || !isRadio(c)) continue;
        SetFocus(c);
        if (kvLive(c) && kvButtonType(c) == BS_AUTORADIOBUTTON) SendMessage(c, BM_CLICK, 0, 0);
        return true;
    }
    return true;
}

BOOL IsDialogMessage(HWND dlg, MSG* msg) {
    KvWindow* d = kvLive(dlg);
    if (!d || !msg) return FALSE;
    if (msg->hwnd != dlg && !kvIsDescendant(dlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        KvState& s = kvState();
        switch ((int)msg->wParam) {
        case VK_RETURN: {
            KvWindow* f = kvLive(s.focus);
            int id;
            if (f && f != d && kvIsDescendant(d, f) && kvIsButton(f) &&
                (kvButtonType(f) == BS_PUSHBUTTON || kvButtonType(f) == BS_DEFPUSHBUTTON))
                id = f->id;
            else
                id = defaultButtonId(d);
            HWND b = GetDlgItem(dlg, id);
            if (!b || IsWindowEnabled(b)) SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)b);
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND b = GetDlgItem(dlg, IDCANCEL);
            if (!b || IsWindowEnabled(b)) SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)b);
            return TRUE;
        }
        case VK_TAB: {
            std::vector<HWND> stops;
            for (HWND c : d->children)
                if (kvCanTakeFocus(kvLive(c))) stops.push_back(c);
            if (stops.empty()) return TRUE;
            auto cur = std::find(stops.begin(), stops.end(), s.focus);
            bool back = s.keys[0x10];
            size_t n = stops.size(), i;
            if (cur == stops.end()) i = back ? n - 1 : 0;
            else i = ((size_t)(cur - stops.begin()) + (back ? n - 1 : 1)) % n;
            kvDialogFocus(stops[i]);
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (moveInRadioGroup(d, (int)msg->wParam == VK_LEFT || (int)msg->wParam == VK_UP ? -1 : 1))
                return TRUE;
            break;
        default:
            break;
        }
    }
    if (msg->message == WM_CHAR &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

