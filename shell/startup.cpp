// Start-up, the main window procedure, the message loop and shutdown.
//
// Shutdown runs in this order: scanner library closed, help viewer told to quit, profile written
// (only by a run that read it), recent-file list released, image and backup
// freed, spin control unloaded, quit posted.
#include "shell/startup.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/frame.h"
#include "core/help.h"
#include "files/file_cmds.h"
#include "platform/scan/twscan.h"
#include "platform/spin/spin.h"
#include "resources/resources.h"
#include "shell/profile.h"
#include "shell/menu_state.h"
#include "shell/view.h"
#include "ui/float.h"
#include "ui/histogram.h"
#include "ui/param_dialogs.h"
#include "ui/select.h"

// Brings the program up, routes the main window's messages to their handlers and takes everything
// down again. KorvaneStartup and KorvaneMain both register the classes, create the window and
// build a start-up image; KorvaneMain adds the profile, the sign-on box, the command-line file and
// the message loop. Closing from the menu, the window frame or the end of the session leads to
// DestroyWindow, whose WM_DESTROY runs DoDestroy, where the shared resources are released. The
// handlers rely on globals such as hWndMain and Image, so the order of the start-up steps matters.
int NestedLoopDepth = 0;
HACCEL hAccelTable;

namespace {

// Owned here from LoadSpinLibrary until DoDestroy frees it; null means there is nothing to free.
HINSTANCE g_spinLib;
HWND g_signOn;
int g_cmdShow = SW_SHOWNORMAL;  // how InitInstance wants the main window shown
// Stays false in a KorvaneStartup run, which therefore neither reads the user's profile nor
// overwrites it with defaults.
bool g_useProfile = false;      // the desktop program's run reads and writes the profile
const UINT_PTR SIGNON_TIMER = 2;
const int DLG_SIGNON = 411;

}  // namespace

// The message carries the thumb in 16 bits; the bar keeps it whole.
static int ThumbPosition(HWND hWnd, int bar) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_TRACKPOS;
    // If the bar cannot be queried the thumb counts as 0. ScrollDelta uses the value for
    // SB_THUMBPOSITION and ignores it for the other codes.
    return GetScrollInfo(hWnd, bar, &si) ? si.nTrackPos : 0;
}

// Both closing paths ask this before AskToSave, so the user is not questioned while a running
// command still needs the image.
bool CloseMustWait(HWND hWnd) { return NestedLoopDepth > 0 || IsBusy > 0 || !IsWindowEnabled(hWnd); }

LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        // Returning -1 makes CreateWindow fail, which InitInstance then reports as FALSE.
        return DoCreate(hWnd, (const CREATESTRUCT*)lParam) ? 0 : -1;
    case WM_DESTROY:
        DoDestroy(hWnd);
        return 0;
    case WM_SIZE:
        DoSize(hWnd, (UINT)wParam, (int)LOWORD(lParam), (int)HIWORD(lParam));
        return 0;
    case WM_ACTIVATE:
        DoActivate(hWnd, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
        return 0;
    case WM_PAINT:
        DoPaint(hWnd);
        return 0;
    case WM_CLOSE:
        DoClose(hWnd);
        return 0;
    case WM_QUERYENDSESSION:
        return DoQueryEndSession(hWnd);
    case WM_WININICHANGE:
        DoWinIniChanged(hWnd, (const char*)lParam);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        DoKey(hWnd, (UINT)wParam, msg == WM_KEYDOWN, (int)LOWORD(lParam), (UINT)HIWORD(lParam));
        return 0;
    case WM_COMMAND:
        DoCommand(hWnd, LOWORD(wParam), (HWND)lParam, HIWORD(wParam));
        return 0;
    case WM_HSCROLL:
        DoHScroll(hWnd, (HWND)lParam, LOWORD(wParam), ThumbPosition(hWnd, SB_HORZ));
        return 0;
    case WM_VSCROLL:
        DoVScroll(hWnd, (HWND)lParam, LOWORD(wParam), ThumbPosition(hWnd, SB_VERT));
        return 0;
    case WM_INITMENUPOPUP:
        DoMenuUpdate(hWnd, (HMENU)wParam, LOWORD(lParam), HIWORD(lParam));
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
    case WM_LBUTTONDOWN:
        // The signed macros matter here: a mouse position left of or above the client area is
        // negative, and LOWORD would turn -1 into 65535.
        DoLButtonDown(hWnd, FALSE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (UINT)wParam);
        return 0;
    case WM_MOUSEMOVE:
        DoMouseMove(hWnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (UINT)wParam);
        return 0;
    case WM_QUERYNEWPALETTE:
        return DoQueryPalette(hWnd);
    case WM_PALETTECHANGED:
        DoPaletteChanged(hWnd, (HWND)wParam);
        return 0;
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

BOOL DoCreate(HWND hWnd, const CREATESTRUCT*) {
    HDC hdc = GetDC(hWnd);
    DisplayBits = GetDeviceCaps(hdc, BITSPIXEL);
    ReleaseDC(hWnd, hdc);
    hAccelTable = LoadAccelerators(hThisInstance, "KORVANEACC");
    // Run once by hand so that PrtReady is already set when the File popup first opens.
    DoWinIniChanged(hWnd, nullptr);
    return TRUE;
}

// The profile must be written before the recent-file list is released, because SetProgCfgData
// reads the names from that list.
void DoDestroy(HWND hWnd) {
    TWclose();
    QuitHelp(hWnd);
    if (g_useProfile) SetProgCfgData(hWnd);
    TermMRUfilenameList(hWnd);
    freeimage(&Image);
    DiscardBackUp();
    if (g_spinLib) {
        FreeSpinLibrary(g_spinLib);
        g_spinLib = nullptr;
    }
    // Clearing the handle keeps KorvaneShutdown from destroying the window twice and stops the
    // message loop from translating accelerators for it.
    if (hWndMain == hWnd) hWndMain = nullptr;
    PostQuitMessage(0);
}

void DoClose(HWND hWnd) {
    // A floating paste is abandoned first; the close comes back once its
    // loop has ended.
    if (AbandonFloat()) {
        // Posted rather than called, so the loop of the floating paste can unwind before the close
        // is tried again.
        PostMessage(hWnd, WM_CLOSE, 0, 0);
        return;
    }
    if (CloseMustWait(hWnd)) return;
    if (AskToSave(hWnd, 1) != IDCANCEL) DestroyWindow(hWnd);
}

LRESULT DoQueryEndSession(HWND hWnd) {
    if (CloseMustWait(hWnd)) return 0;
    if (AskToSave(hWnd, 0) == IDCANCEL) return 0;
    // Done before returning 1, so the profile is written and the image freed while the program can
    // still run.
    DestroyWindow(hWnd);
    return 1;
}

// Sends WM_CLOSE so that Exit passes through the same checks as closing the window frame.
void DoMenuExit(HWND hWnd) { SendMessage(hWnd, WM_CLOSE, 0, 0); }

INT_PTR SignOnProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        CenterDlgBox(hDlg);
        ShowWindow(hDlg, SW_SHOW);
        // Seen before the start-up work, not mapped after it when it is gone.
        WaitUntilExposed(hDlg, 1000);
        UpdateWindow(hDlg);
        // A 0 ms timer fires as soon as the message loop runs.
        if (!SetTimer(hDlg, SIGNON_TIMER, 0, nullptr)) DestroyWindow(hDlg);
        return TRUE;
    case WM_TIMER:
    case WM_LBUTTONDOWN:
        // A click can arrive before the timer, so the timer is stopped on either path before the
        // box goes.
        KillTimer(hDlg, SIGNON_TIMER);
        DestroyWindow(hDlg);
        return TRUE;
    case WM_DESTROY:
        if (g_signOn == hDlg) g_signOn = nullptr;
        return FALSE;
    default:
        return FALSE;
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
    // The histogram class comes first; if it fails, the float class is not attempted and the whole
    // start-up is refused.
    return RegisterHistogramClass(hThisInstance) && RegisterFloatClass(hThisInstance);
}

BOOL InitInstance(const char*, int nCmdShow) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // A screen 600 lines high or less gets a maximized window. At 1024 x 768 the window is created
    // 800 x 600 and shown as nCmdShow asks.
    g_cmdShow = h <= 600 ? SW_SHOWMAXIMIZED : nCmdShow;
    if (w > 800) w = 800;
    if (h > 600) h = 600;
    // WM_CREATE arrives during this call, so DoCreate runs before hWndMain is assigned and has to
    // work with the handle it is given.
    hWndMain = CreateWindow(szAppName, szAppName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, w, h, nullptr,
                            nullptr, hThisInstance, nullptr);
    return hWndMain != nullptr;
}

int InitStartImage(HWND hWnd, int width, int length, int bppixel) {
    // The image must exist before the caption is set, since SetMainCaption prints its width,
    // height and depth. A nonzero code ends the start-up.
    int rc = allocimage(&Image, width, length, bppixel);
    if (rc) return rc;
    zeroimage(127, &Image);
    PaletteColorImage = 0;
    InitHistoRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::strcpy(szRealFile, szUntitled);
    SetMainCaption(hWnd, szAppName, szRealFile);
    rc = InitMRUfilenameList(hWnd);
    if (rc) return rc;
    // Needs the list initialized just above, because reading the profile inserts the stored recent
    // files into it.
    if (g_useProfile) GetProgCfgData(hWnd);
    SyncAreaData();
    return 0;
}

void MakeHelpFileName(const char* programPath, char* out, size_t size) {
    std::string p = programPath ? programPath : "korvane";
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // Only a dot after the last slash starts an extension: "/opt/v1.2/korvane" keeps its directory
    // and becomes "/opt/v1.2/korvane.HLP", while "korvane.bin" becomes "korvane.HLP".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    p += ".HLP";
    // A path that does not fit names no help file rather than a wrong one.
    if (p.size() >= size) p.clear();
    // Copies the terminator too, so size must be at least 1 even for the cleared name.
    std::memcpy(out, p.c_str(), p.size() + 1);
}

std::string CmdLineArgument(const char* rest) {
    // Read as unsigned so that bytes above 127, as in UTF-8 names, are not taken for blanks or
    // control characters.
    const unsigned char* p = (const unsigned char*)(rest ? rest : "");
    while (*p >= 1 && *p <= 32) ++p;
    if (*p == '"') {
        const char* start = (const char*)p + 1;
        const char* end = std::strchr(start, '"');
        // A missing closing quote is tolerated: the name then runs to the end of the text.
        return end ? std::string(start, (size_t)(end - start)) : std::string(start);
    }
    return std::string((const char*)p);
}

bool convertSFNToLFN(char* longFilename, size_t size, const char* shortFilename) {
    std::string name = shortFilename ? shortFilename : "";
    // A name that matches no existing file is passed on as typed, so a later error message shows
    // what the user entered.
    if (!name.empty() && name[0] != '/' && access(name.c_str(), F_OK) == 0) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) name = std::string(cwd) + "/" + name;
    }
    // The length must stay below size to leave room for the terminator.
    if (name.size() >= size) return false;
    std::memcpy(longFilename, name.c_str(), name.size() + 1);
    return true;
}

void loadCmdLineFile(HWND hWnd, const char* rest) {
    std::string arg = CmdLineArgument(rest);
    char path[PATH_MAX];
    if (!convertSFNToLFN(path, sizeof path, arg.c_str())) {
        error_handler(hWnd, BAD_OPN, arg.c_str());
        return;
    }
    int rc = OpenImageFile(hWnd, path);
    if (rc) {
        error_handler(hWnd, rc, path);
        return;
    }
    InvalidateRect(hWnd, nullptr, TRUE);
    // Reached only after a successful open, so a file that failed to load does not enter the
    // recent list.
    InsertMRUfilename(hWnd, szFileName);
}

// The cursors, then the start-up image at most 256 x 240 within the client.
static int CursorsAndStartImage() {
    hArrow = LoadCursor(nullptr, IDC_ARROW);
    hHourGlass = LoadCursor(nullptr, IDC_WAIT);
    hMove = LoadCursor(nullptr, IDC_SIZEALL);
    hCross = LoadCursor(hThisInstance, "Korvane");
    RECT rc;
    GetClientRect(hWndMain, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The client area limits the image: a client 200 wide and 500 high gives 200 x 240.
    return InitStartImage(hWndMain, w < 256 ? w : 256, h < 240 ? h : 240, DefImgBppixel);
}

int KorvaneStartup(const char* programPath) {
    RegisterKorvaneResources();
    hThisInstance = GetModuleHandle(nullptr);
    MakeHelpFileName(programPath, szHelpFileName, sizeof szHelpFileName);
    if (!InitApplication()) return ERR_REGISTER_CLASS;
    if (!InitInstance("", SW_SHOWNORMAL)) return ERR_CREATE_MAIN;
    // Here the window is shown before the start-up image is measured against its client area;
    // KorvaneMain shows it afterwards.
    ShowWindow(hWndMain, g_cmdShow);
    int rcode = CursorsAndStartImage();
    if (rcode) return rcode;
    g_spinLib = LoadSpinLibrary();
    UpdateWindow(hWndMain);
    return 0;
}

void KorvaneShutdown() {
    // The window has to go first, since a class cannot be unregistered while a window of it
    // exists.
    if (hWndMain) DestroyWindow(hWndMain);
    UnregisterClass(szAppName, hThisInstance);
    UnregisterClass(szHistName, hThisInstance);
}

int KorvaneMessageLoop() {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        // A translated key has already become a command, so it must not be dispatched again as a
        // keystroke.
        if (hAccelTable && hWndMain && TranslateAccelerator(hWndMain, hAccelTable, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return (int)msg.wParam;
}

int KorvaneMain(int argc, char** argv) {
    g_useProfile = true;
    RegisterKorvaneResources();
    hThisInstance = GetModuleHandle(nullptr);
    // The program's own file, wherever the shell found it.
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it. If the link cannot be read,
    // argv[0] serves instead.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) exe[n] = 0;
    MakeHelpFileName(n > 0 ? exe : (argc > 0 ? argv[0] : nullptr), szHelpFileName, sizeof szHelpFileName);
    if (!InitApplication()) {
        error_handler(nullptr, ERR_REGISTER_CLASS);
        return 0;
    }
    if (!InitInstance("", SW_SHOWNORMAL)) {
        error_handler(nullptr, ERR_CREATE_MAIN);
        return 0;
    }
    // Created before the image work so the user sees it during start-up; its timer closes it once
    // KorvaneMessageLoop runs.
    g_signOn = CreateDialog(hThisInstance, MAKEINTRESOURCE(DLG_SIGNON), hWndMain, SignOnProc);
    int rcode = CursorsAndStartImage();
    if (rcode) {
        error_handler(nullptr, rcode);
        return 0;
    }
    ShowWindow(hWndMain, g_cmdShow);
    UpdateWindow(hWndMain);
    std::string rest;
    for (int i = 1; i < argc; ++i) {
        // The arguments are joined with single spaces, so an unquoted name such as my scan.bmp
        // arrives whole as "my scan.bmp".
        if (i > 1) rest += ' ';
        rest += argv[i];
    }
    if (!rest.empty()) loadCmdLineFile(hWndMain, rest.c_str());
    g_spinLib = LoadSpinLibrary();
    // A missing spin library is reported but does not stop the program.
    if (!g_spinLib) {
        char text[64] = "SPIN.DLL not found";
        LoadString(hThisInstance, 252, text, sizeof text);
        MessageBox(hWndMain, text, szAppName, MB_OK);
    }
    return KorvaneMessageLoop();
}
