// Start-up, the main window procedure and shutdown.
#include "shell/startup.h"

#include <cstring>
#include <string>

#include "core/frame.h"
#include "core/help.h"
#include "platform/scan/twscan.h"
#include "platform/spin/spin.h"
#include "shell/view.h"
#include "ui/histogram.h"
#include "ui/select.h"

namespace {
HINSTANCE g_spinLib;
}

LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            DisplayBits = 24;  // true-colour screens: the palette handlers stay inactive
            return 0;
        case WM_DESTROY:
            QuitHelp(hWnd);
            freeimage(&Image);
            DiscardBackUp();
            if (g_spinLib) {
                FreeSpinLibrary(g_spinLib);
                g_spinLib = nullptr;
            }
            if (hWndMain == hWnd) hWndMain = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            DoSize(hWnd, (UINT)wParam, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_LBUTTONDOWN:
            DoLButtonDown(hWnd, FALSE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (UINT)wParam);
            return 0;
        case WM_PAINT:
            DoPaint(hWnd);
            return 0;
        case WM_COMMAND:
            DoCommand(hWnd, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
            return 0;
        case WM_ENTERIDLE:
            DoEnterIdle(hWnd, (UINT)wParam, (HWND)lParam);
            return 0;
        case WM_EXITMENULOOP:
            DoExitMenuLoop(hWnd);
            return 0;
        case KV_MENUCLOSED:
            DoMenuClosed(hWnd, wParam);
            return 0;
        default:
            return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

BOOL InitApplication() {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = hThisInstance;
    wc.lpszMenuName = szAppName;
    wc.lpszClassName = szAppName;
    if (!RegisterClass(&wc)) return FALSE;
    return RegisterHistogramClass(hThisInstance);
}

BOOL InitInstance(const char*, int nCmdShow) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int cmd = h <= 600 ? SW_SHOWMAXIMIZED : nCmdShow;
    if (w > 800) w = 800;
    if (h > 600) h = 600;
    hWndMain = CreateWindow(szAppName, szAppName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, w, h, nullptr,
                            nullptr, hThisInstance, nullptr);
    if (!hWndMain) return FALSE;
    ShowWindow(hWndMain, cmd);
    return TRUE;
}

int InitStartImage(HWND hWnd, int width, int length, int bppixel) {
    int rc = allocimage(&Image, width, length, bppixel);
    if (rc) return rc;
    zeroimage(127, &Image);
    PaletteColorImage = 0;
    InitHistoRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::strcpy(szRealFile, szUntitled);
    SetMainCaption(hWnd, szAppName, szRealFile);
    SyncAreaData();
    return 0;
}

void MakeHelpFileName(const char* programPath, char* out, size_t size) {
    std::string p = programPath ? programPath : "korvane";
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    p += ".HLP";
    std::strncpy(out, p.c_str(), size - 1);
    out[size - 1] = 0;
}

int KorvaneStartup(const char* programPath) {
    hThisInstance = GetModuleHandle(nullptr);
    MakeHelpFileName(programPath, szHelpFileName, sizeof szHelpFileName);
    if (!InitApplication()) return ERR_REGISTER_CLASS;
    if (!InitInstance("", SW_SHOWNORMAL)) return ERR_CREATE_MAIN;
    RECT rc;
    GetClientRect(hWndMain, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int rcode = InitStartImage(hWndMain, w < 256 ? w : 256, h < 240 ? h : 240, DefImgBppixel);
    if (rcode) return rcode;
    g_spinLib = LoadSpinLibrary();
    UpdateWindow(hWndMain);
    return 0;
}

void KorvaneShutdown() {
    TWclose();
    if (hWndMain) DestroyWindow(hWndMain);
    UnregisterClass(szAppName, hThisInstance);
    UnregisterClass(szHistName, hThisInstance);
}
