// Window core: how the standard controls look. Each control paints itself
// into its surface on WM_PAINT with the GDI subset, in the font of its
// dialog's template, so that every backend shows the same pixels; a control
// repaints whenever its text, check state, enabled state or focus changes.
//
// - Static: its text, left (word-wrapped), centred or right; SS_ICON a
//   framed square standing for the icon.
// - Edit: a framed white field (the face colour when disabled) with its text
//   left and vertically centred; the focus shows a caret after the text, or
//   the text highlighted while typing would replace it.
// - Push button: the face with a frame (two pixels for the default button)
//   and its centred text; the focus a dotted rectangle inside.
// - Check box and radio button: a 13-pixel box or circle, the mark when
//   checked, the text after it. Group box: a frame with its text breaking
//   the top line.
// - Disabled controls draw their text in the grey text colour; '&' marks a
//   mnemonic, underlined.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/win/common/gdi.h"
#include "platform/win/common/internal.h"

namespace {

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = (char)std::toupper((unsigned char)c);
    return r;
}

HFONT dialogFont(KvWindow* w, HDC dc) {
    KvWindow* d = kvDialogOf(w);
    if (!d || d->fontFace.empty()) return nullptr;
    int px = d->fontPoints > 0 ? -(d->fontPoints * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72 : 0;
    return CreateFont(px, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, d->fontFace.c_str());
}

void fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void frame(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

// A dotted rectangle (every other pixel), as the focus is shown.
void focusRect(HDC dc, RECT r) {
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, 0);
        SetPixel(dc, x, r.bottom - 1, 0);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, 0);
        SetPixel(dc, r.right - 1, y, 0);
    }
}

void circle(HDC dc, int cx, int cy, int radius, COLORREF c, bool filled) {
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x) {
            int d = x * x + y * y;
            bool on = filled ? d <= radius * radius : d <= radius * radius && d > (radius - 1) * (radius - 1);
            if (on) SetPixel(dc, cx + x, cy + y, c);
        }
}

void text(HDC dc, KvWindow* w, const std::string& t, RECT r, UINT format) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(w->enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawText(dc, t.c_str(), (int)t.size(), &r, format);
}

void paintStatic(HDC dc, KvWindow* w, RECT rc) {
    fill(dc, rc, kvBackgroundColor(w));
    DWORD ss = w->style & 0xF;
    if (ss == SS_ICON) {
        RECT box{0, 0, std::min<LONG>(32, rc.right), std::min<LONG>(32, rc.bottom)};
        frame(dc, box, GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    UINT fmt = ss == SS_CENTER ? DT_CENTER : ss == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    text(dc, w, w->text, rc, fmt | DT_WORDBREAK | DT_EXPANDTABS);
}

void paintEdit(HDC dc, KvWindow* w, RECT rc, bool focused) {
    fill(dc, rc, w->enabled ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
    frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    RECT inner{rc.left + 3, rc.top, rc.right - 2, rc.bottom};
    SIZE sz{};
    GetTextExtentPoint32(dc, w->text.c_str(), (int)w->text.size(), &sz);
    int y = (rc.bottom - rc.top - tm.tmHeight) / 2;
    if (focused && w->selectAll && !w->text.empty()) {
        fill(dc, RECT{inner.left, y, std::min<LONG>(inner.left + sz.cx, inner.right), y + tm.tmHeight},
             GetSysColor(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        RECT tr{inner.left, y, inner.right, y + tm.tmHeight};
        DrawText(dc, w->text.c_str(), (int)w->text.size(), &tr, DT_NOPREFIX | DT_SINGLELINE);
        return;
    }
    RECT tr{inner.left, y, inner.right, y + tm.tmHeight};
    text(dc, w, w->text, tr, DT_NOPREFIX | DT_SINGLELINE);
    if (focused) {
        int cx = std::min<LONG>(inner.left + sz.cx, inner.right - 1);
        MoveToEx(dc, cx, y, nullptr);
        LineTo(dc, cx, y + tm.tmHeight);
    }
}

void paintButton(HDC dc, KvWindow* w, RECT rc, bool focused) {
    int type = kvButtonType(w);
    COLORREF face = kvBackgroundColor(w);
    fill(dc, rc, face);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        frame(dc, rc, 0);
        if (type == BS_DEFPUSHBUTTON) frame(dc, RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1}, 0);
        text(dc, w, w->text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused) focusRect(dc, RECT{rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3});
        return;
    }
    if (type == BS_GROUPBOX) {
        int mid = tm.tmHeight / 2;
        frame(dc, RECT{rc.left, rc.top + mid, rc.right, rc.bottom}, GetSysColor(COLOR_BTNSHADOW));
        RECT tr{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
        RECT calc = tr;
        DrawText(dc, w->text.c_str(), (int)w->text.size(), &calc, DT_CALCRECT | DT_SINGLELINE);
        if (!w->text.empty()) fill(dc, RECT{tr.left - 2, tr.top, calc.right + 2, tr.bottom}, face);
        text(dc, w, w->text, tr, DT_LEFT | DT_SINGLELINE);
        return;
    }
    const int box = 13;
    int by = (rc.bottom - rc.top - box) / 2;
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    COLORREF mark = GetSysColor(w->enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    if (radio) {
        circle(dc, rc.left + 6, by + 6, 6, GetSysColor(COLOR_WINDOW), true);
        circle(dc, rc.left + 6, by + 6, 6, GetSysColor(COLOR_BTNSHADOW), false);
        if (w->check) circle(dc, rc.left + 6, by + 6, 2, mark, true);
    } else {
        RECT b{rc.left, by, rc.left + box, by + box};
        fill(dc, b, GetSysColor(COLOR_WINDOW));
        frame(dc, b, GetSysColor(COLOR_BTNSHADOW));
        if (w->check == BST_CHECKED) {
            HPEN pen = CreatePen(PS_SOLID, 1, mark);
            HGDIOBJ old = SelectObject(dc, pen);
            POINT tick[] = {{b.left + 3, b.top + 6}, {b.left + 5, b.top + 9}, {b.left + 10, b.top + 3}};
            Polyline(dc, tick, 3);
            SelectObject(dc, old);
            DeleteObject(pen);
        } else if (w->check) {
            fill(dc, RECT{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, GetSysColor(COLOR_GRAYTEXT));
        }
    }
    RECT tr{rc.left + box + 4, rc.top, rc.right, rc.bottom};
    text(dc, w, w->text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (focused) {
        RECT calc = tr;
        DrawText(dc, w->text.c_str(), (int)w->text.size(), &calc, DT_CALCRECT | DT_SINGLELINE);
        int ty = (rc.bottom - rc.top - tm.tmHeight) / 2;
        focusRect(dc, RECT{tr.left - 1, ty, std::min(calc.right + 1, rc.right), ty + tm.tmHeight});
    }
}

}  // namespace

void kvPaintControl(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    HFONT font = dialogFont(w, dc);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool focused = GetFocus() == hwnd;
    std::string cls = upper(w->cls);
    if (cls == "EDIT") paintEdit(dc, w, rc, focused);
    else if (cls == "BUTTON") paintButton(dc, w, rc, focused);
    else paintStatic(dc, w, rc);
    if (font) {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    EndPaint(hwnd, &ps);
}

void kvRepaint(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    kvAddToUpdate(w, rc, false);
}
