// Window core: the standard controls (static, edit, button) and the
// functions that reach a dialog's controls by id.
//
// - Controls keep their state in the window record (text, check state, text
//   limit); every change sends the notifications the system's controls send
//   (EN_UPDATE then EN_CHANGE, BN_CLICKED), whatever backend shows them.
// - A disabled control ignores typing and clicks.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/win/common/internal.h"

void kvDialogFocus(HWND ctl) {
    SetFocus(ctl);
    KvWindow* c = kvLive(ctl);
    if (c && GetFocus() == ctl) {
        std::string cls = c->cls;
        for (char& ch : cls) ch = (char)std::toupper((unsigned char)ch);
        if (cls == "EDIT") SendMessage(ctl, EM_SETSEL, 0, -1);
    }
}

void kvNotifyParent(HWND ctl, WORD code) {
    KvWindow* c = kvLive(ctl);
    if (!c || !(c->style & WS_CHILD)) return;
    KvWindow* p = kvLive(c->parent);
    if (p) kvCall(p, WM_COMMAND, MAKEWPARAM(c->id, code), (LPARAM)c);
}

bool kvCanTakeFocus(KvWindow* c) { return c && c->visible && c->enabled && (c->style & WS_TABSTOP); }

HWND kvFirstTabStop(HWND dlg) {
    KvWindow* d = kvLive(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (kvCanTakeFocus(kvLive(c))) return c;
    return nullptr;
}

KvWindow* kvDialogOf(HWND hwnd) {
    for (KvWindow* w = kvLive(hwnd); w; w = (w->style & WS_CHILD) ? kvLive(w->parent) : nullptr)
        if (w->isDialog) return w;
    return nullptr;
}

int kvButtonType(KvWindow* w) { return (int)(w->style & BS_TYPEMASK); }

bool kvIsButton(KvWindow* w) {
    std::string c = w->cls;
    for (char& ch : c) ch = (char)std::toupper((unsigned char)ch);
    return c == "BUTTON";
}

// ---- controls ------------------------------------------------------------------

// Messages every standard control answers the same way: painting, and
// repainting when the text or the enabled state changes. True when handled.
static bool commonControlMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case WM_PAINT:
        kvPaintControl(hwnd);
        *result = 0;
        return true;
    case WM_ERASEBKGND:
        *result = 1;  // the paint fills the whole control
        return true;
    case WM_ENABLE:
        kvRepaint(hwnd);
        *result = 0;
        return true;
    default:
        return false;
    }
}

LRESULT kvStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT r;
    if (commonControlMessage(hwnd, msg, wParam, lParam, &r)) return r;
    if (msg == WM_SETTEXT) kvRepaint(hwnd);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The edit keeps no caret position: typing appends at the end, Backspace
// removes the last character. EM_SETSEL(0, -1) selects the whole text, so
// that typing or Backspace replaces it: the dialog manager sends it when it
// moves the focus into the edit (Tab, the dialog's first focus), not when
// the program calls SetFocus. A click or losing the focus ends the selection.
LRESULT kvEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    LRESULT r;
    if (commonControlMessage(hwnd, msg, wParam, lParam, &r)) return r;
    switch (msg) {
    case WM_SETTEXT:
        DefWindowProc(hwnd, msg, wParam, lParam);
        kvRepaint(hwnd);
        kvNotifyParent(hwnd, EN_UPDATE);
        kvNotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    case WM_SETFOCUS:
        kvRepaint(hwnd);
        kvNotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        w->selectAll = false;
        kvRepaint(hwnd);
        kvNotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_LIMITTEXT:
        w->textLimit = (wParam == 0 || wParam > 0x7FFFFFFE) ? 0x7FFFFFFE : (int)wParam;
        return 0;
    case EM_SETSEL:
        // (0, -1) or a range reaching the end selects all; anything else
        // leaves the caret at the end.
        w->selectAll = (int)wParam == 0 && ((int)lParam == -1 || (size_t)lParam >= w->text.size());
        kvRepaint(hwnd);
        return 0;
    case WM_CHAR: {
        if (!w->enabled) return 0;
        int ch = (int)wParam;
        bool replace = w->selectAll;
        if (ch == VK_BACK) {
            if (w->text.empty()) return 0;
            if (replace) w->text.clear();
            else w->text.pop_back();
        } else if (ch >= 32 && ch < 256) {
            if (replace) w->text.clear();
            if ((int)w->text.size() >= w->textLimit) return 0;
            w->text.push_back((char)ch);
        } else {
            return 0;
        }
        w->selectAll = false;
        kvRepaint(hwnd);
        kvNotifyParent(hwnd, EN_UPDATE);
        kvNotifyParent(hwnd, EN_CHANGE);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (w->enabled) SetFocus(hwnd);
        if (kvLive(hwnd) && w->selectAll) {
            w->selectAll = false;
            kvRepaint(hwnd);
        }
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

static void clickAction(KvWindow* w) {
    int type = kvButtonType(w);
    if (type == BS_AUTOCHECKBOX) {
        w->check = w->check ? BST_UNCHECKED : BST_CHECKED;
    } else if (type == 6 /* BS_AUTO3STATE */) {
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
                int start = i;
                while (start > 0 && !(ch[start]->style & WS_GROUP)) --start;
                int end = i + 1;
                while (end < n && !(ch[end]->style & WS_GROUP)) ++end;
                for (int j = start; j < end; ++j) {
                    KvWindow* o = kvLive(ch[j]);
                    if (o && o != w && kvIsButton(o) && kvButtonType(o) == BS_AUTORADIOBUTTON &&
                        o->check != BST_UNCHECKED) {
                        o->check = BST_UNCHECKED;
                        kvRepaint(o);
                    }
                }
            }
        }
        w->check = BST_CHECKED;
    }
    kvRepaint(w);
    kvNotifyParent(w, BN_CLICKED);
}

LRESULT kvButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return 0;
    int type = kvButtonType(w);
    bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                     type == BS_AUTORADIOBUTTON || type == 5 || type == 6;
    LRESULT r;
    if (commonControlMessage(hwnd, msg, wParam, lParam, &r)) return r;
    switch (msg) {
    case BM_GETCHECK:
        return checkable ? w->check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (checkable && w->check != (int)wParam) {
            w->check = (int)wParam;
            kvRepaint(hwnd);
        }
        return 0;
    case WM_SETTEXT:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        kvRepaint(hwnd);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case BM_CLICK:
        if (!w->enabled) return 0;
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

// ---- controls by id --------------------------------------------------------------

HWND GetDlgItem(HWND dlg, int id) {
    KvWindow* d = kvLive(dlg);
    if (!d) return nullptr;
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
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return (UINT)GetWindowText(c, buffer, maxCount);
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    char buf[16];
    if (isSigned) std::snprintf(buf, sizeof buf, "%d", (int)value);
    else std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemText(dlg, id, buf);
}

// Leading and trailing blanks, an optional '-' when signed, at least one
// digit, nothing else; the value must fit an int (signed) or an unsigned int.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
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
    unsigned long long limit = isSigned ? (neg ? 2147483648ull : 2147483647ull) : 4294967295ull;
    unsigned long long v = 0;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (unsigned)(text[i] - '0');
        if (v > limit) return 0;
        ++i;
        ++digits;
    }
    while (i < n && blank(text[i])) ++i;
    if (digits == 0 || i != n) return 0;
    if (translated) *translated = TRUE;
    if (isSigned) return neg ? (UINT)(-(long long)v) : (UINT)v;
    return (UINT)v;
}

BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId) {
    KvWindow* d = kvLive(dlg);
    if (!d) return FALSE;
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

UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? (UINT)SendMessage(c, BM_GETCHECK, 0, 0) : 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

