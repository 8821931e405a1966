// The floating paste window and its placement loop.
#include "ui/float.h"

#include "core/frame.h"
#include "core/korvane.h"
#include "platform/imglib/view.h"
#include "shell/startup.h"

FloatInfo FloatData = {};
HPALETTE HPalFloat = nullptr;
const char szFloatName[] = "Float";

namespace {

HCURSOR hMove = nullptr;

void deleteFloatPalette() {
    if (HPalFloat) DeleteObject(HPalFloat);
    HPalFloat = nullptr;
}

// The window's place in image coordinates, clipped to the image; the
// columns and rows left of or above the image are skipped in the source.
void DoFLButtondblclk(HWND hWnd) {
    RECT& rc = FloatData.rc;
    GetWindowRect(hWnd, &rc);
    HWND parent = GetParent(hWnd);
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    rc.left += GetScrollPos(parent, SB_HORZ) - origin.x;
    rc.top += GetScrollPos(parent, SB_VERT) - origin.y;
    // 64 bits: a window far outside a large image must not wrap around.
    const long long w = img_width(&FloatData.image), h = img_height(&FloatData.image);
    long long right = (long long)rc.left + w - 1, bottom = (long long)rc.top + h - 1;
    long long left = rc.left, top = rc.top;
    if (left < 0) {
        FloatData.image.stx = (unsigned)(-left < w ? -left : w - 1);
        left = 0;
    }
    if (top < 0) {
        FloatData.image.sty = (unsigned)(-top < h ? -top : h - 1);
        top = 0;
    }
    const long long iw = img_width(&Image), ih = img_height(&Image);
    if (right > iw - 1) right = iw - 1;
    if (bottom > ih - 1) bottom = ih - 1;
    rc = RECT{(LONG)left, (LONG)top, (LONG)(right < -1 ? -1 : right), (LONG)(bottom < -1 ? -1 : bottom)};
    FloatData.pasteIt = 1;
    FloatData.moving = 0;
}

void DoFPaint(HWND hWnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hWnd, &ps);
    SetViewportOrgEx(hdc, 0, 0, nullptr);
    deleteFloatPalette();
    const int rc = viewimageex(hWnd, hdc, &HPalFloat, 0, 0, &FloatData.image, 0, 0, 1);
    EndPaint(hWnd, &ps);
    if (rc) error_handler(hWnd, rc);
}

}  // namespace

LRESULT FloatWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        FloatData.hwnd = hWnd;
        FloatData.moving = 1;
        FloatData.pasteIt = 0;
        return 0;
    case WM_DESTROY:
        SetCursor(hSaveCursor);
        FloatData.hwnd = nullptr;
        deleteFloatPalette();
        // A window destroyed with its parent (the main window closing) ends
        // the placement as abandoned.
        FloatData.moving = 0;
        return 0;
    case WM_PAINT:
        DoFPaint(hWnd);
        return 0;
    case WM_NCHITTEST:
        return HTCAPTION;
    case WM_NCMOUSEMOVE:
    case WM_SETCURSOR:
        if (!hMove) hMove = LoadCursor(nullptr, IDC_SIZEALL);
        SetCursor(hMove);
        return TRUE;
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
        DoFLButtondblclk(hWnd);
        return 0;
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

void enableMainMenu(HWND hWnd, int state) {
    HMENU menu = GetMenu(hWnd);
    if (!menu) return;
    for (UINT pos = 0; pos <= 6; ++pos)
        EnableMenuItem(menu, pos, MF_BYPOSITION | (state == 1 ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(hWnd);
}

BOOL RegisterFloatClass(HINSTANCE instance) {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = FloatWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = szFloatName;
    return RegisterClass(&wc) != 0;
}

int FloatClipping(HWND hWnd, imgdes* image) {
    if (FloatData.hwnd) return 0;
    HWND w = CreateWindow(szFloatName, szFloatName, WS_CHILD, 0, 0, img_width(image), img_height(image), hWnd,
                          nullptr, hThisInstance, nullptr);
    if (!w) return ERR_CREATE_FLOAT;
    ShowWindow(w, SW_SHOWNORMAL);
    enableMainMenu(hWnd, 0);
    ++NestedLoopDepth;
    // Every message goes through, but no accelerator: the keys reach the
    // main window, which hands them to ProcessFloatKeys. GetMessage waits
    // while the queue is empty instead of spinning.
    MSG msg;
    while (FloatData.moving == 1) {
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // The session is ending: leave the quit for the main loop.
            PostQuitMessage((int)msg.wParam);
            FloatData.moving = 0;
            FloatData.pasteIt = 0;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    --NestedLoopDepth;
    if (FloatData.hwnd && IsWindow(FloatData.hwnd)) DestroyWindow(FloatData.hwnd);
    FloatData.hwnd = nullptr;
    if (IsWindow(hWnd)) enableMainMenu(hWnd, 1);
    return 0;
}

int ProcessFloatKeys(int vkey) {
    switch (vkey) {
    case VK_ESCAPE:
    case VK_DELETE:
        FloatData.moving = 0;
        return 1;
    case VK_INSERT:
        SendMessage(FloatData.hwnd, WM_LBUTTONDBLCLK, 0, 0);
        return 1;
    default:
        return 0;
    }
}

bool AbandonFloat() {
    if (!FloatData.hwnd) return false;
    FloatData.moving = 0;
    FloatData.pasteIt = 0;
    return true;
}
