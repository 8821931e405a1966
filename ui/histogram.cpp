// The histogram window: creation with its tables, destruction keeping its
// place, painting that recomputes the tables only when they are stale.
#include "ui/histogram.h"

#include "core/frame.h"
#include "platform/imglib/histo.h"
#include "platform/imglib/memory.h"
#include "shell/view.h"

// Toggles a histogram window whose state lives in HistoData, where a non-null hwnd means that it
// is open and its tables are allocated. Creation allocates the three tables and marks them stale,
// painting fills and draws them, and destruction saves the rectangle and frees them. The rectangle
// outlives the window, so InitHistoRect has to run before the first opening.
const char szHistName[] = "Histogram";
int DrawHistFlag = 0;

namespace {

const UINT kHistogramItem = 141;

// The check mark of Window > Histogram, on the owner's menu.
void checkItem(HWND hWnd, UINT state) {
    HWND owner = GetWindow(hWnd, GW_OWNER);
    if (HMENU menu = owner ? GetMenu(owner) : nullptr) CheckMenuItem(menu, kHistogramItem, MF_BYCOMMAND | state);
}

LRESULT DoHCreate(HWND hWnd) {
    // 3 x 256 counts of the tables' own type, carved at 256-count steps.
    long* block = static_cast<long*>(kv_calloc(3 * 256, sizeof(long)));
    if (!block) {
        error_handler(hWnd, BAD_MEM);
        return -1;  // the window being made is destroyed
    }
    HistoData.hwnd = hWnd;
    HistoData.redtab = block;
    HistoData.grntab = block + 256;
    HistoData.blutab = block + 512;
    // The new tables hold only zeros, so they are marked stale for the first paint to fill.
    UpdateFlag |= UF_HISTOGRAM;
    checkItem(hWnd, MF_CHECKED);
    const RECT& r = HistoData.rect;
    SetWindowPos(hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetChildCaption(hWnd, szHistName, szRealFile);
    return 0;
}

void DoHDestroy(HWND hWnd) {
    if (HistoData.hwnd != hWnd) return;  // a window whose creation failed keeps nothing
    // The place must be read while the window still exists; the next creation restores it.
    GetWindowRect(hWnd, &HistoData.rect);
    kv_free(HistoData.redtab);
    HistoData.redtab = HistoData.grntab = HistoData.blutab = nullptr;
    HistoData.hwnd = nullptr;
    checkItem(hWnd, MF_UNCHECKED);
}

void DoHPaint(HWND hWnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hWnd, &ps);
    BeginBusy();
    int rc = 0;
    if ((UpdateFlag & UF_HISTOGRAM) && HistoData.redtab) {
        rc = calchistorgb(&Image, HistoData.redtab, HistoData.grntab, HistoData.blutab, 1);
        DrawHistFlag = rc == 0 ? 1 : 0;
        // The bit is cleared even when the computation fails, so later paints neither retry nor
        // repeat the error until the tables are marked stale again.
        UpdateFlag &= ~(unsigned)UF_HISTOGRAM;
    }
    if (DrawHistFlag == 1 && HistoData.redtab) {
        int bits = img_bpp(&Image);
        // An 8-bit image flagged as palette colour is passed on as 24-bit, to be drawn as a colour
        // image and not as a grey one.
        if (bits == 8 && PaletteColorImage == 1) bits = 24;
        RECT client;
        GetClientRect(hWnd, &client);
        rc = drawhisto(hdc, &client, bits, HistoData.redtab, HistoData.grntab, HistoData.blutab);
    }
    EndBusy();
    EndPaint(hWnd, &ps);
    // Reported last, when the paint cycle is closed and the busy count is back to its earlier
    // value.
    if (rc) error_handler(hWnd, rc);
}

}  // namespace

BOOL RegisterHistogramClass(HINSTANCE hInstance) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = HistoWndProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = szHistName;
    return RegisterClass(&wc) != 0;
}

void InitHistoRect(int xScreen, int yScreen) {
    HistoData.rect = RECT{xScreen - 300, yScreen - 250, xScreen, yScreen};
}

void DoMenuHistogram(HWND hWnd) {
    if (HistoData.hwnd) {
        // DestroyWindow delivers WM_DESTROY before it returns, so DoHDestroy has already cleared
        // HistoData.hwnd and the next command opens the window again.
        DestroyWindow(HistoData.hwnd);
        return;
    }
    if (img_bpp(&Image) == 1) return;
    HWND h = CreateWindow(szHistName, szHistName, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hWnd, nullptr, hThisInstance, nullptr);
    if (!h) {
        HistoData.hwnd = nullptr;
        error_handler(hWnd, ERR_CREATE_HISTO);
        return;
    }
    ShowWindow(h, SW_SHOWNORMAL);
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
}

void CloseHistogram() {
    if (HistoData.hwnd) DestroyWindow(HistoData.hwnd);
}

LRESULT HistoWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            return DoHCreate(hWnd);
        case WM_DESTROY:
            DoHDestroy(hWnd);
            return 0;
        case WM_PAINT:
            DoHPaint(hWnd);
            return 0;
        default:
            return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}
