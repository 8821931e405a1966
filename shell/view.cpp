// The image view: paint, captions, scroll ranges and scrolling, keyboard
// scrolling, the cursor rule, screen palettes, the display modes and the
// renewal of the view state after a new image.
//
// Scroll positions are the image coordinates of the pixel at the client's
// top-left; a bar's range is 0 .. max(0, image size - client size).
#include "shell/view.h"
#include "ui/float.h"

#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "platform/imglib/view.h"
#include "ui/select.h"
#include "ui/histogram.h"
#include "ui/newimage.h"
#include "ui/print.h"

HCURSOR hCross, hArrow, hMove;
int PrtReady = 0;  // a copy of PrtDefs.ready

namespace {
int flag = 0;  // 1 while set_scroll_ranges runs: the size messages it causes set nothing
}  // namespace

HPALETTE HPalette = nullptr;

// Only the update box is converted, so a huge image repaints in the time its
// visible part takes.
void DoPaint(HWND hWnd) {
    BeginBusy();
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hWnd, &ps);
    int x = GetScrollPos(hWnd, SB_HORZ), y = GetScrollPos(hWnd, SB_VERT);
    if (HPalette) {
        DeleteObject(HPalette);
        HPalette = nullptr;
    }
    int rcode = viewimageex(hWnd, hdc, &HPalette, x, y, &Image, 0, 0, ColorRednMode);
    UpdateFlag &= ~(unsigned)(UF_REPAINT | UF_ERASE | UF_AREA);
    // The outline is drawn in image coordinates.
    SetWindowOrgEx(hdc, x, y, nullptr);
    RECT area = AreaData.rcArea;
    DrawSelect(hdc, &area);
    EndPaint(hWnd, &ps);
    EndBusy();
    if (rcode) error_handler(hWnd, rcode);
}

void DoSize(HWND hWnd, UINT state, int, int) {
    const UINT SIZE_MINIMIZED = 1;
    if (state == SIZE_MINIMIZED) {
        if (HistoData.hwnd) DestroyWindow(HistoData.hwnd);
        return;
    }
    set_scroll_ranges(hWnd, &Image);
}

void set_scroll_ranges(HWND hWnd, imgdes* image) {
    if (flag) return;
    flag = 1;
    // Twice: showing or hiding one bar changes the client size for the other.
    for (int pass = 0; pass < 2; ++pass) {
        RECT rc;
        GetClientRect(hWnd, &rc);
        int hr = img_width(image) - (rc.right - rc.left);
        int vr = img_height(image) - (rc.bottom - rc.top);
        if (hr < 0) hr = 0;
        if (vr < 0) vr = 0;
        int hp = GetScrollPos(hWnd, SB_HORZ), vp = GetScrollPos(hWnd, SB_VERT);
        SetScrollRange(hWnd, SB_HORZ, 0, hr, TRUE);
        SetScrollRange(hWnd, SB_VERT, 0, vr, TRUE);
        if (hr < hp || vr < vp) InvalidateRect(hWnd, nullptr, TRUE);
    }
    flag = 0;
}

int ScrollDelta(int code, int size, int pos, int thumb, int max) {
    switch (code) {
    case SB_LINEUP:
        return -(size / 16 + 1);
    case SB_LINEDOWN:
        return size / 16 + 1;
    case SB_PAGEUP:
        return -(size / 2 + 1);
    case SB_PAGEDOWN:
        return size / 2 + 1;
    case SB_THUMBPOSITION:
        return thumb - pos;
    case SB_TOP:
        return -pos;
    case SB_BOTTOM:
        return max - pos;
    default:  // SB_THUMBTRACK: the view moves only when the thumb is released
        return 0;
    }
}

namespace {

void scrollBar(HWND hWnd, int bar, int code, int thumb) {
    int mn = 0, mx = 0;
    GetScrollRange(hWnd, bar, &mn, &mx);
    int p = GetScrollPos(hWnd, bar);
    RECT rc;
    GetClientRect(hWnd, &rc);
    int size = bar == SB_VERT ? rc.bottom - rc.top : rc.right - rc.left;
    long long n = (long long)p + ScrollDelta(code, size, p, thumb, mx);
    if (n < mn) n = mn;
    if (n > mx) n = mx;
    if (n == p) return;
    if (ColorRednMode == 0 && img_bpp(&Image) == 24) {
        // The optimized palette is made for what is visible.
        InvalidateRect(hWnd, nullptr, FALSE);
    } else if (bar == SB_VERT) {
        ScrollWindow(hWnd, 0, p - (int)n, nullptr, nullptr);
    } else {
        ScrollWindow(hWnd, p - (int)n, 0, nullptr, nullptr);
    }
    SetScrollPos(hWnd, bar, (int)n, TRUE);
}

}  // namespace

void DoVScroll(HWND hWnd, HWND, int code, int thumb) { scrollBar(hWnd, SB_VERT, code, thumb); }
void DoHScroll(HWND hWnd, HWND, int code, int thumb) { scrollBar(hWnd, SB_HORZ, code, thumb); }

void DoKey(HWND hWnd, UINT vk, BOOL fDown, int, UINT) {
    // While a paste floats, its keys (Escape, Delete, Insert) are its own.
    if (fDown && FloatData.hwnd && ProcessFloatKeys((int)vk)) return;
    struct KeyScroll {
        UINT vk;
        int vcode;  // -1: the vertical bar is not asked
        int hcode;
    };
    static const KeyScroll keys[] = {
        {VK_PRIOR, SB_PAGEUP, -1}, {VK_NEXT, SB_PAGEDOWN, -1}, {VK_HOME, SB_TOP, SB_TOP},
        {VK_END, SB_BOTTOM, SB_BOTTOM}, {VK_UP, SB_LINEUP, -1}, {VK_DOWN, SB_LINEDOWN, -1},
        {VK_LEFT, -1, SB_LINELEFT}, {VK_RIGHT, -1, SB_LINERIGHT},
    };
    for (const KeyScroll& k : keys) {
        if (k.vk != vk) continue;
        if (k.vcode >= 0) PostMessage(hWnd, WM_VSCROLL, MAKEWPARAM(fDown ? k.vcode : SB_ENDSCROLL, 0), 0);
        if (k.hcode >= 0) PostMessage(hWnd, WM_HSCROLL, MAKEWPARAM(fDown ? k.hcode : SB_ENDSCROLL, 0), 0);
        return;
    }
}

void DoMouseMove(HWND hWnd, int x, int y, UINT) {
    if (IsBusy > 0) {
        SetCursor(hHourGlass);
        return;
    }
    bool onImage = x >= 0 && x < img_width(&Image) && y >= 0 && y < img_height(&Image);
    SetCursor(onImage ? hCross : hArrow);
}

// True-colour screens need no palette: these answer as the system expects
// when the window has none.
int DoQueryPalette(HWND hWnd) { return 0; }
void DoPaletteChanged(HWND hWnd, HWND hwndPaletteChange) {}

void DoActivate(HWND hWnd, UINT state, HWND, BOOL) {
    if (state == 0) return;
    SetFocus(hWnd);
    DoQueryPalette(hWnd);
    // No message tells a Linux program that the printers changed: look again
    // whenever the user comes back to it.
    DoWinIniChanged(hWnd, nullptr);
}

void DoWinIniChanged(HWND hWnd, const char* section) {
    PrtUpdateCaps();
    PrtReady = PrtDefs.ready;
}

std::string CutCaption(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t n = limit;
    // Back off over continuation bytes so that no character is split.
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

void SetMainCaption(HWND hwnd, const char* AppName, const char* CapName) {
    std::string text = std::string(AppName) + " - " + CapName + " (" + std::to_string(img_width(&Image)) + " x " +
                       std::to_string(img_height(&Image)) + " x " + std::to_string(img_bpp(&Image)) + ")";
    SetWindowText(hwnd, CutCaption(text, 79).c_str());
}

void SetChildCaption(HWND hwnd, const char* WndName, const char* CapName) {
    std::string text = std::string(WndName) + " - " + CapName;
    SetWindowText(hwnd, CutCaption(text, 79).c_str());
}

void UpdateFileData(HWND hWnd, int errFlag) {
    if (errFlag) {
        std::strcpy(szRealFile, szUntitled);
        zeroimage(0, &Image);
    }
    SetMainCaption(hWnd, szAppName, szRealFile);
    if (HistoData.hwnd) SetChildCaption(HistoData.hwnd, szHistName, szRealFile);
    SyncAreaData();
    set_scroll_ranges(hWnd, &Image);
    UpdateFlag |= REFRESH_NEWIMAGE;
}

void CheckDisplayMode(HWND hWnd) {
    HMENU menu = GetMenu(hWnd);
    for (int item = 144; item <= 146; ++item)
        CheckMenuItem(menu, (UINT)item, MF_BYCOMMAND | (item == 144 + ColorRednMode ? MF_CHECKED : MF_UNCHECKED));
}

void DoMenuColreddisp(HWND hWnd, int id) {
    if (DisplayBits > 8) return;
    int mode = id == 144 ? 0 : id == 146 ? 2 : 1;
    bool changed = mode != ColorRednMode;
    ColorRednMode = mode;
    CheckDisplayMode(hWnd);
    if (img_bpp(&Image) > 8 && changed) InvalidateRect(hWnd, nullptr, FALSE);
}

void DoMenuImgdes(HWND hWnd) { DisplayImgdes(hWnd, &Image); }
