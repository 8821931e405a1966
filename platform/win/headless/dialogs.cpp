// Headless backend: dialogs built from templates, the standard controls
// (static, edit, button) and the scripted user of headless.h.
//
// - Dialog units: the dialog base units are fixed at 6 x 13 pixels (the
//   "Helv" 8 font), so x pixels = x * 6 / 4 and y pixels = y * 13 / 8, rounded
//   as MulDiv rounds. A popup dialog's position is relative to its owner's
//   client area.
// - Every control of a template is created visible (WS_CHILD | WS_VISIBLE
//   are added to its style), as the resource compiler does by default.
// - A modal dialog: built (controls first, then the dialog procedure gets
//   WM_INITDIALOG; a TRUE answer puts the focus on the first visible, enabled
//   WS_TABSTOP control), the owner disabled, the dialog shown and activated,
//   then the next script of its template id runs; every scripted action
//   processes the messages posted meanwhile, as the dialog's message loop
//   would. A dialog still open after its script gets WM_COMMAND IDCANCEL as
//   the Cancel button sends it (and ends with 0 if its procedure ignores
//   that). After EndDialog the dialog is destroyed and the owner enabled and
//   activated again.
// - A dialog that has ended, or a control that is disabled, ignores the
//   scripted user's typing and clicks.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/win/headless/internal.h"

// Turns dialog templates into window records, runs modal and modeless dialogs on them, and carries
// out the scripted user's typing and clicks. DialogBoxParam builds the dialog, pushes it on the
// modal stack shared through kvState(), runs one script and pumps the queue. A scripted action
// sends messages to a control, whose procedure reports to the dialog with WM_COMMAND. EndDialog
// only marks the dialog as ended, and DialogBoxParam destroys it afterwards. Program code can end
// or destroy a window during almost any send, so handles are checked again with kvLive before
// further use.
static int mulDiv(int a, int b, int c) {
    long long p = (long long)a * b;
    long long half = c / 2;
    return (int)(p >= 0 ? (p + half) / c : (p - half) / c);
}
// Halves round away from zero: 7 units give 42 / 4 = 10.5, computed as (42 + 2) / 4 = 11, and -7
// units give -11.
static int duX(int v) { return mulDiv(v, 6, 4); }
static int duY(int v) { return mulDiv(v, 13, 8); }

// The parent gets the control's id in the low word, the code in the high word and the control's
// handle in LPARAM. Its handler may destroy the control, so callers that go on must look the
// window up again.
void kvNotifyParent(HWND ctl, WORD code) {
    KvWindow* c = kvLive(ctl);
    if (!c || !(c->style & WS_CHILD)) return;
    KvWindow* p = kvLive(c->parent);
    if (p) kvCall(p, WM_COMMAND, MAKEWPARAM(c->id, code), (LPARAM)c);
}

static bool canTakeFocus(KvWindow* c) { return c && c->visible && c->enabled && (c->style & WS_TABSTOP); }

// Looks at direct children only, in list order. Null means that nothing in the dialog can take the
// focus now.
HWND kvFirstTabStop(HWND dlg) {
    KvWindow* d = kvLive(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (canTakeFocus(kvLive(c))) return c;
    return nullptr;
}

// A dialog's own handle yields that dialog. The walk goes up only from child windows, so a popup
// owned by a dialog is not counted as part of it.
static KvWindow* dialogOf(HWND hwnd) {
    for (KvWindow* w = kvLive(hwnd); w; w = (w->style & WS_CHILD) ? kvLive(w->parent) : nullptr)
        if (w->isDialog) return w;
    return nullptr;
}

// The button types are values, not separate flags, so the masked style must be compared with ==
// and not tested bit by bit.
static int buttonType(KvWindow* w) { return (int)(w->style & BS_TYPEMASK); }

// Window class names ignore case, so a template may say "Button" or "BUTTON". The cast to unsigned
// char keeps toupper defined for bytes above 127.
static bool isButtonClass(KvWindow* w) {
    std::string c = w->cls;
    for (char& ch : c) ch = (char)std::toupper((unsigned char)ch);
    return c == "BUTTON";
}

// ---- controls ------------------------------------------------------------------

LRESULT kvStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT kvEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_SETTEXT:
        // The text is stored before the notifications, so a handler that reads the control sees
        // the new text.
        DefWindowProc(hwnd, msg, wParam, lParam);
        kvNotifyParent(hwnd, EN_UPDATE);
        kvNotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    case WM_SETFOCUS:
        kvNotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        kvNotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_LIMITTEXT:
        // A limit of 0 means the largest one, and larger requests are capped so that the value
        // fits an int. The limit applies to later typing; text already present is not cut.
        w->textLimit = (wParam == 0 || wParam > 0x7FFFFFFE) ? 0x7FFFFFFE : (int)wParam;
        return 0;
    case WM_CHAR: {
        if (!w->enabled) return 0;
        int ch = (int)wParam;
        if (ch == VK_BACK) {
            // Backspace in an empty edit changes nothing, so no notification is sent.
            if (w->text.empty()) return 0;
            // There is no caret or selection here: typing and deleting both work at the end of the
            // text.
            w->text.pop_back();
        } else if (ch >= 32 && ch < 256) {
            // A character beyond the limit is dropped without EN_UPDATE or EN_CHANGE.
            if ((int)w->text.size() >= w->textLimit) return 0;
            w->text.push_back((char)ch);
        } else {
            // Other control characters, such as Enter and Tab, neither change the text nor notify.
            return 0;
        }
        kvNotifyParent(hwnd, EN_UPDATE);
        kvNotifyParent(hwnd, EN_CHANGE);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (w->enabled) SetFocus(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Updates the button's state first and notifies last, so a BN_CLICKED handler reads the new state.
// Types without automatic behaviour only notify, and the program sets their check itself.
static void clickAction(KvWindow* w) {
    int type = buttonType(w);
    if (type == BS_AUTOCHECKBOX) {
        w->check = w->check ? BST_UNCHECKED : BST_CHECKED;
    } else if (type == 6 /* BS_AUTO3STATE */) {
        // Cycles 0, 1, 2 and back to 0.
        w->check = (w->check + 1) % 3;
    } else if (type == BS_AUTORADIOBUTTON) {
        // The group runs from the nearest WS_GROUP control at or before this
        // one up to the next WS_GROUP control.
        KvWindow* p = kvLive(w->parent);
        if (p) {
            auto& ch = p->children;
            int n = (int)ch.size();
            int i = (int)(std::find(ch.begin(), ch.end(), w) - ch.begin());
            if (i < n) {
                // With children A (WS_GROUP), B, C, D (WS_GROUP), a click on C gives start 0 and
                // end 3, so A and B are cleared and D is left alone.
                int start = i;
                while (start > 0 && !(ch[start]->style & WS_GROUP)) --start;
                // Starts one past the clicked button, because its own WS_GROUP style opens the
                // group and must not close it.
                int end = i + 1;
                while (end < n && !(ch[end]->style & WS_GROUP)) ++end;
                for (int j = start; j < end; ++j) {
                    KvWindow* o = kvLive(ch[j]);
                    if (o && o != w && isButtonClass(o) && buttonType(o) == BS_AUTORADIOBUTTON)
                        o->check = BST_UNCHECKED;
                }
            }
        }
        // Set whatever the old state was: clicking a radio button that is already checked leaves
        // it checked and still notifies.
        w->check = BST_CHECKED;
    }
    kvNotifyParent(w, BN_CLICKED);
}

LRESULT kvButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    int type = buttonType(w);
    // Only these types keep a check state. For the others BM_SETCHECK is ignored and BM_GETCHECK
    // answers BST_UNCHECKED.
    bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                     type == BS_AUTORADIOBUTTON || type == 5 || type == 6;
    switch (msg) {
    case BM_GETCHECK:
        return checkable ? w->check : BST_UNCHECKED;
    case BM_SETCHECK:
        // Sends no notification and leaves the rest of a radio group alone; CheckRadioButton
        // therefore sends this message to the whole id range.
        if (checkable) w->check = (int)wParam;
        return 0;
    case BM_CLICK:
        if (!w->enabled) return 0;
        // A click is a press and a release. The press moves the focus, which can run program code,
        // and the release looks up the window and its enabled state afresh, so a button disabled
        // in between does not fire.
        SendMessage(hwnd, WM_LBUTTONDOWN, 1 /* MK_LBUTTON */, 0);
        SendMessage(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (w->enabled && type != BS_GROUPBOX) SetFocus(hwnd);
        return 0;
    case WM_LBUTTONUP:
        if (w->enabled && type != BS_GROUPBOX) clickAction(w);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// ---- the dialog window -------------------------------------------------------------

static void restoreDialogFocus(KvWindow* d) {
    KvState& s = kvState();
    if (kvIsDescendant(d, s.focus) && s.focus != d) return;
    HWND f = nullptr;
    // The remembered control may have been disabled, hidden or destroyed while the dialog was
    // inactive, so it is used only if it can still take the focus.
    if (d->savedFocus != d && kvIsDescendant(d, d->savedFocus) && canTakeFocus(d->savedFocus))
        f = d->savedFocus;
    if (!f) f = kvFirstTabStop(d);
    if (f) SetFocus(f);
}

// The dialog procedure sees a message first; a nonzero answer ends the handling, and zero falls
// through to the default behaviour below.
LRESULT kvDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    if (w->dlgProc) {
        INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
        // The answer to WM_INITDIALOG is returned even when it is FALSE, because buildDialog reads
        // it to decide whether to set the focus.
        if (r || msg == WM_INITDIALOG) return r;
        // The procedure may have destroyed the dialog, and the code below uses w.
        if (!kvLive(hwnd)) return 0;
    }
    KvState& s = kvState();
    switch (msg) {
    case WM_CLOSE:
        // Closing does not end the dialog by itself. It is posted as a press of Cancel, and the
        // dialog procedure decides.
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(hwnd, IDCANCEL));
        return 0;
    case WM_ACTIVATE:
        // A low word of 0 means deactivation: the focused control is remembered so that the next
        // activation can return to it.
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

// Accepts an integer resource or a string such as "#120", which gives 120. Any other name gives
// -1, which the callers treat as no template.
static int templateIdOf(LPCSTR name) {
    if (!name) return -1;
    if (IS_INTRESOURCE(name)) return (int)(uintptr_t)name;
    if (name[0] == '#') return std::atoi(name + 1);
    return -1;
}

// Creates the dialog and its controls hidden from the program's procedure, then sends
// WM_INITDIALOG. Returns null if creation fails or the procedure destroys the dialog; a dialog
// merely ended during WM_INITDIALOG is still returned, and callers must check ended.
static HWND buildDialog(const DLGRES* t, int id, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    kvEnsureBuiltinClasses();
    // The dialog starts hidden, so it does not appear before WM_INITDIALOG has been handled. The
    // callers show it.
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
    for (int i = 0; i < t->count; ++i) {
        const DLGITEM& it = t->items[i];
        HWND c = it.cls ? CreateWindow(it.cls, it.text, it.style | WS_CHILD | WS_VISIBLE, duX(it.x), duY(it.y),
                                       duX(it.cx), duY(it.cy), dlg, (HMENU)(intptr_t)it.id,
                                       GetModuleHandle(nullptr), nullptr)
                        : nullptr;
        if (!c) {
            // The procedure never saw this dialog, so it does not see its end.
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    // Attached only now, so messages and notifications sent while the controls are created do not
    // reach a procedure that is not initialised yet.
    dlg->dlgProc = proc;
    HWND first = kvFirstTabStop(dlg);
    if (SendMessage(dlg, WM_INITDIALOG, (WPARAM)first, param) && kvLive(dlg) && !dlg->ended) {
        // Searched again, since the procedure may have enabled, disabled or hidden controls during
        // WM_INITDIALOG.
        first = kvFirstTabStop(dlg);
        if (first) SetFocus(first);
    }
    if (!kvLive(dlg)) return nullptr;
    return dlg;
}

// Handles queued messages for the innermost modal dialog until the queue is empty, the dialog ends
// or WM_QUIT arrives. Without a modal dialog it leaves the queue alone.
void kvPumpModal() {
    KvState& s = kvState();
    if (s.modalStack.empty()) return;
    HWND dlg = s.modalStack.back();
    // The bound makes the loop return even if a handler posts a new message for every one it
    // receives.
    for (int guard = 0; guard < 100000; ++guard) {
        KvWindow* w = kvLive(dlg);
        if (!w || w->ended) return;
        MSG m;
        // The null window filter also takes messages for windows outside the dialog;
        // IsDialogMessage refuses those and they are dispatched normally below.
        if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return;
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);  // left for the outer loop
            return;
        }
        if (!IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}

// Returns the value given to EndDialog, or -1 when the template is not found or the dialog cannot
// be built. It returns only after the dialog is finished.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    int id = templateIdOf(templateName);
    const DLGRES* t = id >= 0 ? kv_find_dialog_resource(id) : nullptr;
    if (!t) return -1;
    KvState& s = kvState();
    HWND own = kvTopLevel(owner);
    HWND dlg = buildDialog(t, id, own, proc, param, true);
    if (!dlg) return -1;
    KvWindow* w = dlg;
    // If the procedure called EndDialog during WM_INITDIALOG, the dialog is never shown and the
    // owner is never disabled.
    if (!w->ended) {
        if (own && IsWindowEnabled(own)) {
            // Only an owner that was enabled is disabled and noted. One that was already disabled
            // stays so after this dialog closes.
            EnableWindow(own, FALSE);
            w->disabledOwner = true;
        }
        w->visible = true;
        kvActivate(dlg);
    }
    // Must precede the script, because the scripted actions pump messages for the dialog on top of
    // this stack.
    s.modalStack.push_back(dlg);
    headless::DialogScript script;
    auto it = s.scripts.find(id);
    if (it != s.scripts.end() && !it->second.empty()) {
        // Taken off the queue before it runs, so a dialog with the same id opened from inside the
        // script gets the next script.
        script = std::move(it->second.front());
        it->second.pop_front();
    }
    if (script && kvLive(dlg) && !w->ended) script(dlg);
    // Messages still waiting after the script, or posted when there was none, may yet end the
    // dialog, so they are handled before it counts as left open.
    kvPumpModal();
    bool leftOpen = false;
    if (kvLive(dlg) && !w->ended) {
        leftOpen = true;
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDCANCEL));
        // The procedure may answer Cancel by posting messages; they get their chance before the
        // dialog is ended by force with 0.
        kvPumpModal();
        if (kvLive(dlg) && !w->ended) EndDialog(dlg, 0);
    }
    auto pos = std::find(s.modalStack.begin(), s.modalStack.end(), dlg);
    if (pos != s.modalStack.end()) s.modalStack.erase(pos);
    // EndDialog clears this flag when it enables the owner, so the branch covers a dialog that
    // went away without EndDialog.
    if (w->disabledOwner) {
        w->disabledOwner = false;
        if (kvLive(own)) EnableWindow(own, TRUE);
    }
    INT_PTR result = w->result;
    DestroyWindow(dlg);
    // Written last, so that with nested dialogs the flag describes the one that finished last, not
    // an inner one.
    s.dialogLeftOpen = leftOpen;
    return result;
}

// A modeless dialog runs no script and does not join the modal stack. A child template keeps the
// given window as parent, while others are owned by its top-level window. It is shown only if the
// template has WS_VISIBLE.
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    int id = templateIdOf(templateName);
    const DLGRES* t = id >= 0 ? kv_find_dialog_resource(id) : nullptr;
    if (!t) return nullptr;
    HWND own = (t->style & WS_CHILD) ? owner : kvTopLevel(owner);
    HWND dlg = buildDialog(t, id, own, proc, param, false);
    if (dlg && (t->style & WS_VISIBLE) && !dlg->ended) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

// Works like CreateDialogParam, but takes the template itself instead of looking it up by name.
HWND CreateDialogIndirectParam(HINSTANCE, const DLGRES* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return nullptr;
    HWND own = (t->style & WS_CHILD) ? owner : kvTopLevel(owner);
    HWND dlg = buildDialog(t, t->id, own, proc, param, false);
    if (dlg && (t->style & WS_VISIBLE) && !dlg->ended) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

// Records the result, hides the dialog and gives the owner back its input, but does not destroy
// the window, so a procedure can go on using its handle after the call.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    KvWindow* w = kvLive(dlg);
    if (!w || !w->isDialog) return FALSE;
    // Stored before the ended check, so a second call replaces the result without repeating the
    // rest.
    w->result = result;
    if (w->ended) return TRUE;
    w->ended = true;
    // The owner is enabled before the activation below, so it can take input by the time it
    // becomes active.
    if (w->disabledOwner) {
        w->disabledOwner = false;
        if (kvLive(w->owner)) EnableWindow(w->owner, TRUE);
    }
    w->visible = false;
    KvState& s = kvState();
    if (s.active == w) {
        HWND o = kvLive(w->owner);
        kvActivate(o);
    }
    // Activating the owner may already have moved the focus. If it is still inside the hidden
    // dialog, it is cleared so that keys do not go there.
    if (kvLive(w) && kvIsDescendant(w, s.focus)) SetFocus(nullptr);
    return TRUE;
}

// Without a default push button Enter means IDOK, even if the dialog has no control with that id.
static int defaultButtonId(KvWindow* d) {
    for (HWND c : d->children) {
        KvWindow* b = kvLive(c);
        if (b && isButtonClass(b) && buttonType(b) == BS_DEFPUSHBUTTON) return b->id;
    }
    return IDOK;
}

// TRUE means the message has been dealt with, including its dispatch, so the caller must not
// dispatch it again. FALSE is for messages of windows outside the dialog.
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
            if (f && f != d && kvIsDescendant(d, f) && isButtonClass(f) &&
                (buttonType(f) == BS_PUSHBUTTON || buttonType(f) == BS_DEFPUSHBUTTON))
                id = f->id;
            else
                id = defaultButtonId(d);
            HWND b = GetDlgItem(dlg, id);
            // If no control has the id, the command is still sent with a null handle. If the
            // button is disabled nothing is sent, but the key is used up.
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
                if (canTakeFocus(kvLive(c))) stops.push_back(c);
            if (stops.empty()) return TRUE;
            auto cur = std::find(stops.begin(), stops.end(), s.focus);
            bool back = s.keys[0x10];
            size_t n = stops.size(), i;
            // When the focus is on none of the stops, moving forward starts at the first and
            // moving back at the last.
            if (cur == stops.end()) i = back ? n - 1 : 0;
            else i = ((size_t)(cur - stops.begin()) + (back ? n - 1 : 1)) % n;
            // The index wraps at both ends: with 3 stops, forward from 2 gives (2 + 1) % 3 = 0 and
            // back from 0 gives (0 + 2) % 3 = 2. Adding n - 1 rather than subtracting 1 keeps the
            // unsigned value from going below zero.
            SetFocus(stops[i]);
            return TRUE;
        }
        default:
            break;
        }
    }
    // These characters belong to the dialog's keyboard handling, so they are swallowed instead of
    // reaching the focused control.
    if (msg->message == WM_CHAR &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

// ---- controls by id --------------------------------------------------------------

HWND GetDlgItem(HWND dlg, int id) {
    KvWindow* d = kvLive(dlg);
    if (!d) return nullptr;
    // Searches direct children only. If several share an id, the first in the list is found.
    for (HWND c : d->children)
        if (kvLive(c) && c->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    return (w && (w->style & WS_CHILD)) ? w->id : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, LPSTR buffer, int maxCount) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // Leaves an empty string, so the caller does not read old buffer contents when the control
        // does not exist.
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return (UINT)GetWindowText(c, buffer, maxCount);
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    // The longest text is "-2147483648": 11 characters and the terminator.
    char buf[16];
    if (isSigned) std::snprintf(buf, sizeof buf, "%d", (int)value);
    else std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemText(dlg, id, buf);
}

// Leading and trailing blanks, an optional '-' when signed, at least one
// digit, nothing else; the value must fit an int (signed) or an unsigned int.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    // Cleared first so that every early return reports failure. A result of 0 alone is ambiguous,
    // since "0" is a valid number.
    if (translated) *translated = FALSE;
    HWND c = GetDlgItem(dlg, id);
    if (!c) return 0;
    const std::string& text = c->text;
    size_t i = 0, n = text.size();
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (i < n && blank(text[i])) ++i;
    bool neg = false;
    if (isSigned && i < n && text[i] == '-') {
        neg = true;
        ++i;
    }
    // The largest magnitude allowed: a negative int reaches one further than a positive one.
    unsigned long long limit = isSigned ? (neg ? 2147483648ull : 2147483647ull) : 4294967295ull;
    unsigned long long v = 0;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (unsigned)(text[i] - '0');
        // Checked after each digit, so v stays small enough that the next multiplication by 10
        // cannot overflow. An unsigned "4294967296" fails here.
        if (v > limit) return 0;
        ++i;
        ++digits;
    }
    while (i < n && blank(text[i])) ++i;
    // Rejects text without digits, such as "-", and text with anything left over, such as "12a".
    if (digits == 0 || i != n) return 0;
    if (translated) *translated = TRUE;
    // A negative value comes back in its unsigned form: -5 is returned as 4294967291, and casting
    // it to int restores -5.
    if (isSigned) return neg ? (UINT)(-(long long)v) : (UINT)v;
    return (UINT)v;
}

BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId) {
    KvWindow* d = kvLive(dlg);
    if (!d) return FALSE;
    // Works on a copy, because the messages sent below could change the dialog's list of children.
    std::vector<HWND> kids = d->children;
    for (HWND c : kids)
        if (kvLive(c) && c->id >= firstId && c->id <= lastId)
            SendMessage(c, BM_SETCHECK, c->id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing control reads as unchecked.
UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? (UINT)SendMessage(c, BM_GETCHECK, 0, 0) : 0;
}

// Returns 0 for a missing control, which looks the same as a control answering 0.
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

// ---- the scripted user --------------------------------------------------------------

namespace headless {

void OnDialog(int templateId, DialogScript script) {
    kvState().scripts[templateId].push_back(std::move(script));
}

void ClearDialogScripts() { kvState().scripts.clear(); }

bool DialogLeftOpen() { return kvState().dialogLeftOpen; }

int DialogTemplateId(HWND dlg) {
    KvWindow* d = dialogOf(dlg);
    return d ? d->templateId : 0;
}

// Finds the control for a scripted action, or null if it is missing or disabled or its dialog has
// ended. The window may also be an ordinary one, for which ended is not looked at.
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
    // Moving the focus sends notifications, and their handlers may destroy the edit.
    if (!kvLive(e)) return;
    // WM_SETTEXT does not apply the limit, so it is applied here: with a limit of 5, "abcdefg" is
    // typed as "abcde".
    std::string t = text.substr(0, (size_t)e->textLimit);
    SendMessage(e, WM_SETTEXT, 0, (LPARAM)t.c_str());
    kvPumpModal();
}

void Click(HWND dlg, int buttonId) {
    HWND b = userTarget(dlg, buttonId);
    if (!b) return;
    SendMessage(b, BM_CLICK, 0, 0);
    // Handles what the click posted before the script goes on. A modal dialog opened by the click
    // has already run to its end inside SendMessage.
    kvPumpModal();
}

void PressSpin(HWND dlg, int spinId, int direction) {
    HWND sp = userTarget(dlg, spinId);
    if (!sp) return;
    // The upper half of the control is the up arrow, the lower half the down one.
    RECT rc;
    GetClientRect(sp, &rc);
    int x = rc.right / 2;
    // For a control 20 pixels high, up presses at y = 0 and down at y = 19. The minimum of 1 keeps
    // the two points apart in a very low control.
    int y = direction > 0 ? 0 : std::max(rc.bottom - 1, 1);
    SendMessage(sp, WM_LBUTTONDOWN, 1 /* MK_LBUTTON */, MAKELPARAM(x, y));
    // The press may run program code that destroys the control, so the release is sent only if it
    // still exists.
    if (kvLive(sp)) SendMessage(sp, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    kvPumpModal();
}

// Reads the stored text directly, without a message, and also works for disabled controls. A
// missing control gives an empty string.
std::string ItemText(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? c->text : std::string();
}

}  // namespace headless
