// The image view: paint, captions, scroll ranges, renewal after a new image.
#include "shell/view.h"

#include <cstdio>
#include <cstring>

#include "core/frame.h"

namespace {
int g_settingRanges = 0;  // keeps set_scroll_ranges from running inside itself
const char szHistName[] = "Histogram";
}  // namespace

void DoPaint(HWND hWnd) {
    BeginBusy();
    PAINTSTRUCT ps;
    BeginPaint(hWnd, &ps);
    UpdateFlag &= ~(unsigned)(UF_REPAINT | UF_ERASE | UF_AREA);
    EndPaint(hWnd, &ps);
    EndBusy();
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
    if (g_settingRanges) return;
    g_settingRanges = 1;
    for (int pass = 0; pass < 2; ++pass) {
        RECT rc;
        GetClientRect(hWnd, &rc);
        int hr = img_width(image) - (rc.right - rc.left);
        int vr = img_height(image) - (rc.bottom - rc.top);
        if (hr < 0) hr = 0;
        if (vr < 0) vr = 0;
        SetScrollRange(hWnd, SB_HORZ, 0, hr, TRUE);
        SetScrollRange(hWnd, SB_VERT, 0, vr, TRUE);
        if (hr < GetScrollPos(hWnd, SB_HORZ) || vr < GetScrollPos(hWnd, SB_VERT)) InvalidateRect(hWnd, nullptr, TRUE);
    }
    g_settingRanges = 0;
}

void SetMainCaption(HWND hwnd, const char* AppName, const char* CapName) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s - %s (%d x %d x %d)", AppName, CapName, img_width(&Image),
                  img_height(&Image), img_bpp(&Image));
    SetWindowText(hwnd, buf);
}

void SetChildCaption(HWND hwnd, const char* WndName, const char* CapName) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s - %s", WndName, CapName);
    SetWindowText(hwnd, buf);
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
