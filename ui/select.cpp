// The outline of the image area and the drag that chooses a new one.
#include "ui/select.h"

#include "core/frame.h"

namespace {

const DWORD kScrollPauseMs = 100;  // at most one scroll step per axis in this time
const DWORD kPassMs = 10;          // each pass of the drag loop

void order(RECT* rc) {
    if (rc->right < rc->left) {
        LONG t = rc->left;
        rc->left = rc->right;
        rc->right = t;
    }
    if (rc->bottom < rc->top) {
        LONG t = rc->top;
        rc->top = rc->bottom;
        rc->bottom = t;
    }
}

int clampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void DrawSelect(HDC hdc, RECT* rc) {
    order(rc);
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    if (w == 0 || h == 0) return;
    // A negative extent covers [x + extent, x): top row and bottom row without
    // the right corner, the left column between them, the right column whole.
    PatBlt(hdc, rc->left, rc->top, w, 1, DSTINVERT);
    PatBlt(hdc, rc->left, rc->bottom, 1, -h + 1, DSTINVERT);
    PatBlt(hdc, rc->right, rc->top, 1, h + 1, DSTINVERT);
    PatBlt(hdc, rc->right, rc->bottom, -w, 1, DSTINVERT);
}

void DrawArea(HWND hwnd, RECT* rc) {
    HDC hdc = GetDC(hwnd);
    SetWindowOrgEx(hdc, GetScrollPos(hwnd, SB_HORZ), GetScrollPos(hwnd, SB_VERT), nullptr);
    DrawSelect(hdc, rc);
    ReleaseDC(hwnd, hdc);
}

int TrackMouse(HWND hwnd, POINT pt, RECT* rcArea, imgdes* image) {
    HDC hdc = GetDC(hwnd);
    SetCapture(hwnd);
    int orgx = GetScrollPos(hwnd, SB_HORZ), orgy = GetScrollPos(hwnd, SB_VERT);
    RECT client;
    GetClientRect(hwnd, &client);
    SetWindowOrgEx(hdc, orgx, orgy, nullptr);
    DrawSelect(hdc, rcArea);

    const int width = img_width(image), height = img_height(image);
    const POINT anchor{pt.x + orgx, pt.y + orgy};
    RECT work{anchor.x, anchor.y, anchor.x, anchor.y};
    const bool inside = anchor.x >= 0 && anchor.x < width && anchor.y >= 0 && anchor.y < height;
    LONG savedLeft = rcArea->left;
    if (inside) {
        // The stored area has no width while dragging, so a repaint of the
        // view draws no old outline under the rubber band.
        rcArea->left = rcArea->right;
        POINT last = pt;
        for (;;) {
            MSG msg;
            bool released = false;
            if (PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
                if (msg.message == WM_LBUTTONUP) released = true;
                else if (msg.message == WM_MOUSEMOVE && !(msg.wParam & MK_LBUTTON)) released = true;
                last = POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
                if (msg.hwnd != hwnd && msg.hwnd) {
                    ClientToScreen(msg.hwnd, &last);
                    ScreenToClient(hwnd, &last);
                }
            }
            // A pointer grab broken elsewhere loses the release; losing the
            // capture ends the drag as a release too, so it cannot hang.
            if (GetCapture() != hwnd) released = true;
            DrawSelect(hdc, &work);
            if (released) break;
            const int x = clampTo(last.x + orgx, 0, width - 1);
            const int y = clampTo(last.y + orgy, 0, height - 1);
            work = RECT{anchor.x, anchor.y, x, y};

            int hcode = -1, vcode = -1;
            if (x >= client.right + orgx - 1) hcode = SB_LINERIGHT;
            else if (x <= client.left + orgx) hcode = SB_LINELEFT;
            if (y > client.bottom + orgy) vcode = SB_LINEDOWN;
            else if (y < client.top + orgy) vcode = SB_LINEUP;
            if (hcode >= 0 || vcode >= 0) {
                const DWORD start = GetTickCount();
                if (hcode >= 0) {
                    SendMessage(hwnd, WM_HSCROLL, MAKEWPARAM(hcode, 0), 0);
                    orgx = GetScrollPos(hwnd, SB_HORZ);
                }
                if (vcode >= 0) {
                    SendMessage(hwnd, WM_VSCROLL, MAKEWPARAM(vcode, 0), 0);
                    orgy = GetScrollPos(hwnd, SB_VERT);
                }
                UpdateWindow(hwnd);
                const DWORD spent = GetTickCount() - start;
                if (spent < kScrollPauseMs) Sleep(kScrollPauseMs - spent);
                SetWindowOrgEx(hdc, orgx, orgy, nullptr);
            }
            DrawSelect(hdc, &work);
            Sleep(kPassMs);
        }
        rcArea->left = savedLeft;
    }
    if (GetCapture() == hwnd) ReleaseCapture();

    order(&work);
    // In 64 bits: the extents of a huge image multiply beyond 32 bits.
    const long long product = (long long)(work.right - work.left) * (long long)(work.bottom - work.top);
    int chosen = 0;
    if (product > 4) {
        *rcArea = work;
        chosen = 1;
    }
    DrawSelect(hdc, rcArea);
    ReleaseDC(hwnd, hdc);
    return chosen;
}

void DoLButtonDown(HWND hWnd, BOOL, int x, int y, UINT) {
    if (!TrackMouse(hWnd, POINT{x, y}, &AreaData.rcArea, &Image)) return;
    const RECT& a = AreaData.rcArea;
    setimagearea(&Image, (unsigned)a.left, (unsigned)a.top, (unsigned)a.right, (unsigned)a.bottom);
    if (HistoData.hwnd) {
        UpdateFlag |= UF_HISTOGRAM;
        InvalidateRect(HistoData.hwnd, nullptr, TRUE);
    }
}
