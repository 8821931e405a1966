// A small desktop program for the end-to-end test under Xvfb: a main
// window, the two-value parameter dialog (401) modeless on its left and
// the Canny dialog (431) modal in its middle. It prints what the Canny
// dialog returned and the values it left, so a script that types into the
// dialog through the X server can check that the keys arrived.
#include <cstdio>

#include "core/korvane.h"
#include "platform/imglib/memory.h"
#include "platform/spin/spin.h"
#include "resources/resources.h"
#include "ui/canny_dlg.h"
#include "ui/param_dialogs.h"

namespace {

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH gray = CreateSolidBrush(RGB(127, 127, 127));
        FillRect(dc, &rc, gray);
        DeleteObject(gray);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Once the Canny dialog is up, says where its sigma edit lies on the
// screen, for the script to click into.
void ReportSigma(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dlg = GetActiveWindow();
    HWND edit = dlg ? GetDlgItem(dlg, IDC_CANNY_SIGMA) : nullptr;
    if (!edit) return;
    KillTimer(nullptr, id);
    RECT r;
    GetWindowRect(edit, &r);
    std::printf("sigma %ld %ld\n", (long)(r.left + r.right) / 2, (long)(r.top + r.bottom) / 2);
    std::fflush(stdout);
}

}  // namespace

int main() {
    RegisterKorvaneResources();
    HINSTANCE spin = LoadSpinLibrary();
    WNDCLASS wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "KvTwoDialogs";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    if (!spin || !RegisterClass(&wc)) return 2;
    HWND main = CreateWindow("KvTwoDialogs", "KORVANE - two dialogs", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600, nullptr,
                             nullptr, GetModuleHandle(nullptr), nullptr);
    if (!main) return 2;
    ShowWindow(main, SW_SHOW);
    InvalidateRect(main, nullptr, TRUE);
    UpdateWindow(main);
    allocimage(&Image, 256, 240, 8);
    Image.imgtype = 1;

    static int values[2] = {3, 5};
    static const char* labels[2] = {"Width:", "Height:"};
    static IPinfo info{"Median filter", labels, values, 3, 31, 2, DLG_TWO_ARGS, nullptr};
    DefInfo = &info;
    HWND first = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(DLG_TWO_ARGS), main, GenMsgProc, 0);
    if (!first) return 2;
    SetWindowPos(first, nullptr, 40, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(first, SW_SHOW);

    SetTimer(nullptr, 0, 100, ReportSigma);
    INT_PTR r = DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(DLG_CANNY), main, CannyDlgProc);
    std::printf("canny %d sigma %.6g tlow %.6g thigh %.6g\n", (int)r, CanInfo.sigma, CanInfo.tlow, CanInfo.thigh);
    DestroyWindow(main);
    freeimage(&Image);
    FreeSpinLibrary(spin);
    return 0;
}
