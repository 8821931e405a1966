// The scanner library's calls over SANE (contract in twscan.h). State for the
// run: whether sane_init has succeeded, the chosen device and the open handle
// (kept open between acquisitions so that the options the user set stay).
#include "platform/scan/twscan.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/scan/internal.h"

namespace {

// Lets the user pick a scanner, then acquires one image from it. TWselectsource and TWscanimage
// both reset the error number and start SANE on demand through ensure_init, so no set-up call has
// to come first. A scan runs in a fixed order: find the device name, open or reuse its handle,
// show the options dialog, transfer the frames, convert them to an image. Failures return a result
// code and leave the matching SANE status, or 0, in g_error for TWgeterror.
bool g_init;
std::string g_product = "KORVANE";
std::string g_device;  // chosen device; empty: the first one attached
std::string g_openName;
SANE_Handle g_handle;
int g_error;

int fail(SANE_Status st, int fallback) {
    g_error = (int)st;
    return tw_status_code(st, fallback);
}

// A failure that no SANE status stands behind (TWgeterror() 0).
int fail_plain(int code) {
    g_error = 0;
    return code;
}

// Only success is remembered, so a failed sane_init is tried again at the next call.
int ensure_init() {
    if (g_init) return 0;
    SANE_Int version = 0;
    SANE_Status st = sane_init(&version, nullptr);
    if (st != SANE_STATUS_GOOD) return fail(st, TWAIN_NOSM);
    g_init = true;
    return 0;
}

// Handle and name are cleared together, because TWscanimage compares the name to decide whether
// the handle can be reused. Harmless when nothing is open.
void close_device() {
    if (g_handle) sane_close(g_handle);
    g_handle = nullptr;
    g_openName.clear();
}

// ---- the device chooser ------------------------------------------------------
struct Chooser {
    std::vector<std::string> names;
    int chosen;
};
// Points at a local of TWselectsource, so it is valid only while that dialog runs.
Chooser* g_chooser;

INT_PTR SourceDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    Chooser* c = g_chooser;
    switch (msg) {
    case WM_INITDIALOG:
        CheckRadioButton(hDlg, TW_ID_FIRST, TW_ID_FIRST + (int)c->names.size() - 1, TW_ID_FIRST + c->chosen);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // The choice is written back only on OK; Cancel leaves chosen as it was.
            for (int k = 0; k < (int)c->names.size(); ++k)
                if (IsDlgButtonChecked(hDlg, TW_ID_FIRST + k)) c->chosen = k;
            EndDialog(hDlg, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

int TWdetecttwain(HWND) { return ensure_init(); }

void TWsetproductname(const char* name) { g_product = name ? name : ""; }

int TWselectsource(HWND hWnd) {
    g_error = 0;
    int rc = ensure_init();
    if (rc) return rc;
    const SANE_Device** list = nullptr;
    SANE_Status st = sane_get_devices(&list, SANE_FALSE);
    if (st != SANE_STATUS_GOOD) return fail(st, TWAIN_NODS);
    Chooser c{{}, 0};
    // A deque, since push_back must not move the earlier strings: the items keep their c_str()
    // pointers until the dialog ends.
    std::deque<std::string> texts;
    std::vector<DLGITEM> items;
    items.push_back(DLGITEM{"STATIC", "Sources:", -1, SS_LEFT, 8, 6, 220, 9});
    for (int k = 0; list && list[k] && k < 100; ++k) {
        const SANE_Device* d = list[k];
        c.names.push_back(d->name);
        // Preselects the current device; without a match the first entry stays selected.
        if (d->name == g_device) c.chosen = k;
        texts.push_back(std::string(d->vendor) + " " + d->model + " (" + d->name + ")");
        DWORD style = BS_AUTORADIOBUTTON | (k == 0 ? WS_GROUP | WS_TABSTOP : 0);
        items.push_back(DLGITEM{"BUTTON", texts.back().c_str(), TW_ID_FIRST + k, style, 12, (short)(18 + 11 * k), 216, 10});
    }
    if (c.names.empty()) return fail_plain(TWAIN_NODS);
    // With 3 devices the radio buttons sit at 18, 29 and 40, the push buttons at y = 57, and the
    // dialog is 77 high.
    short y = (short)(24 + 11 * c.names.size());
    items.push_back(DLGITEM{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 60, y, 50, 14});
    items.push_back(DLGITEM{"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 126, y, 50, 14});
    DLGRES res{TW_DLG_SOURCE, "Select Source", DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
               0, 0, 236, (short)(y + 20), "Helv", 8, items.data(), (int)items.size()};
    g_chooser = &c;
    INT_PTR r = DialogBoxIndirectParam(GetModuleHandle(nullptr), &res, hWnd, SourceDlgProc, 0);
    g_chooser = nullptr;
    if (r < 0) return fail_plain(TWAIN_NOWND);
    if (r == 1 && c.names[c.chosen] != g_device) {
        g_device = c.names[c.chosen];
        // The handle survives if the scan default was already this device, which keeps its
        // options.
        if (g_openName != g_device) close_device();
    }
    return 0;
}

int TWscanimage(HWND hWnd, imgdes* image) {
    g_error = 0;
    int rc = ensure_init();
    if (rc) return rc;
    std::string name = g_device;
    if (name.empty()) {
        const SANE_Device** list = nullptr;
        SANE_Status st = sane_get_devices(&list, SANE_FALSE);
        if (st != SANE_STATUS_GOOD) return fail(st, TWAIN_NODS);
        if (!list || !list[0]) return fail_plain(TWAIN_NODS);
        name = list[0]->name;
    }
    if (!g_handle || g_openName != name) {
        close_device();
        SANE_Status st = sane_open(name.c_str(), &g_handle);
        if (st != SANE_STATUS_GOOD) {
            // Keeps a failed open from looking like a reusable handle on the next scan.
            g_handle = nullptr;
            return fail(st, TWAIN_NODS);
        }
        g_openName = name;
    }
    std::string caption = g_product.empty() ? "Scan options" : g_product + " - Scan options";
    int r = tw_options_dialog(hWnd, g_handle, caption.c_str());
    if (r < 0) return fail_plain(TWAIN_NOWND);
    if (r == 0) return fail(SANE_STATUS_CANCELLED, TWAIN_ERR);
    ScanFrames frames;
    SANE_Status st = SANE_STATUS_GOOD;
    rc = tw_transfer(hWnd, g_handle, &frames, &st);
    if (rc) {
        g_error = (int)st;
        return rc;
    }
    // dpi stays 0 unless "resolution" can be read; each axis falls back to it when its own option
    // is missing.
    double dpi = 0, xdpi, ydpi;
    tw_option_number(g_handle, "resolution", &dpi);
    if (!tw_option_number(g_handle, "x-resolution", &xdpi)) xdpi = dpi;
    if (!tw_option_number(g_handle, "y-resolution", &ydpi)) ydpi = dpi;
    rc = frames_to_image(frames, xdpi, ydpi, image, &st);
    if (rc) g_error = (int)st;
    return rc;
}

int TWgeterror() { return g_error; }

void TWclose() {
    // The handle has to be closed before sane_exit ends the SANE session. The product name
    // outlasts the close.
    close_device();
    if (g_init) sane_exit();
    g_init = false;
    g_device.clear();
    g_error = 0;
}
