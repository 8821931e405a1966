// Printing: the Print command, dialog 408 (position, size, frame and mode in
// mils) and the progress box 409.
//
// The OK checks refuse, besides what passes the printable page, positions
// below 0 and sizes below 1 (the range labels start at 0), and sizes whose
// text does not fit an int; the proportional length is computed in 64 bits
// so a large typed width cannot wrap it.
#include "ui/print.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/frame.h"
#include "platform/imglib/print.h"
#include "ui/dlg_field.h"
#include "ui/param_dialogs.h"

// Runs a print from the settings dialog to the last band. DoMenuPrint obtains the printer DC
// first, because the dialog measures the page through PrtDefs.hPrn; the dialog edits private
// copies and writes them to PrtDefs and AdjustLength only when every check passes. While
// printimage works, it is given DisplayPrtProg as its callback, which updates the progress box,
// pumps messages and returns CancelPrt. The rectangle is in mils with inclusive edges, so 0 to
// 2999 is a width of 3000.
PrtInfo PrtDefs = {nullptr, 1, {0, 0, 2999, 3998}, 0, 0, 0};
int AdjustLength = 1;
int CancelPrt = 0;
HWND hDlgPrt = nullptr;

namespace {

const int kHelpPrint = 703;
const DlgField kFrameField[] = {
    {"frame", DF_INT, 304, 100, 0, 25, 1, 0, 0, nullptr, nullptr},
};

// Working copies while dialog 408 is open.
PrtInfo prtvals;
// Differs from the global AdjustLength only in case: this one follows the check box, the global
// keeps the last confirmed choice.
int adjustLength;
// Size in pixels of the image area being printed, which sets the proportions of the length.
long long rows, cols;
int xRes, yRes;
// Printable page in mils; valid positions run from 0 to one less than these.
long long xSize, ySize;

// A whole signed decimal that fits an int.
bool read_int(HWND hDlg, int id, long long* value) {
    char text[64];
    GetDlgItemText(hDlg, id, text, sizeof text);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno) return false;
    while (*end == ' ') ++end;
    // Trailing spaces pass, so "12 " is 12, but "12a" is refused. The int limits let callers cast
    // the result to LONG or int without loss.
    if (*end || v < INT_MIN || v > INT_MAX) return false;
    *value = v;
    return true;
}

void set_range(HWND hDlg, int id, long long max) {
    char text[64];
    std::snprintf(text, sizeof text, "0 - %lld", max);
    SetDlgItemText(hDlg, id, text);
}

void set_number(HWND hDlg, int id, long long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", v);
    SetDlgItemText(hDlg, id, text);
}

// Keeps the image's proportions: a width of 3000 for a 640 x 480 area gives 3000 * 480 / 640 =
// 2250. The division truncates, so a width of 1 gives length 0, which check_ok refuses. A width
// that is not a number leaves the length as it was.
void adjust_length(HWND hDlg) {
    long long width;
    if (adjustLength && read_int(hDlg, 302, &width) && cols > 0) set_number(hDlg, 303, width * rows / cols);
}

void init_dialog(HWND hDlg) {
    CenterDlgBox(hDlg);
    // The copy comes before any edit is filled, because filling the edits sends EN_CHANGE and
    // edit_changed then writes into prtvals.
    prtvals = PrtDefs;
    rows = (long long)Image.endy - Image.sty + 1;
    cols = (long long)Image.endx - Image.stx + 1;
    adjustLength = AdjustLength;
    long long width = (long long)prtvals.prtrc.right - prtvals.prtrc.left + 1;
    long long length = adjustLength ? width * rows / cols : (long long)prtvals.prtrc.bottom - prtvals.prtrc.top + 1;
    xRes = GetDeviceCaps(PrtDefs.hPrn, LOGPIXELSX);
    yRes = GetDeviceCaps(PrtDefs.hPrn, LOGPIXELSY);
    // Pixels to mils through the printer's resolution: 2400 pixels at 300 per inch are 8000 mils.
    xSize = xRes > 0 ? (long long)GetDeviceCaps(PrtDefs.hPrn, HORZRES) * 1000 / xRes : 0;
    ySize = yRes > 0 ? (long long)GetDeviceCaps(PrtDefs.hPrn, VERTRES) * 1000 / yRes : 0;
    bool bitmaps = (prtvals.devCaps & 1) != 0;
    bool eight = img_bpp(&Image) == 8;
    EnableWindow(GetDlgItem(hDlg, 340), bitmaps);
    EnableWindow(GetDlgItem(hDlg, 341), bitmaps && eight);
    EnableWindow(GetDlgItem(hDlg, 342), bitmaps && eight);
    // Modes 1 and 2 are offered for 8-bit images only, so a mode remembered from such an image
    // falls back to 0 here.
    if (!eight) prtvals.mode = 0;
    CheckRadioButton(hDlg, 340, 342, 340 + prtvals.mode);
    CheckDlgButton(hDlg, 365, adjustLength ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(hDlg, 303), !adjustLength);
    set_number(hDlg, 300, prtvals.prtrc.left);
    set_number(hDlg, 301, prtvals.prtrc.top);
    set_number(hDlg, 302, width);
    set_number(hDlg, 303, length);
    DlgFieldInit(hDlg, kFrameField[0], prtvals.frame);
    set_range(hDlg, 320, xSize - 1);
    set_range(hDlg, 321, ySize - 1);
    set_range(hDlg, 322, xSize - prtvals.prtrc.left);
    set_range(hDlg, 323, ySize - prtvals.prtrc.top);
    SetTimer(hDlg, DLG_FIELD_TIMER, DLG_FIELD_TIMER_MS, nullptr);
}

// The OK checks, in order; false after reporting the first failure.
bool check_ok(HWND hDlg) {
    // All fields are read before any is judged, and readable values go into prtvals even if a
    // later check fails. That is harmless to the defaults, since PrtDefs is copied only after
    // success.
    long long x = 0, y = 0, width = 0, length = 0, frame = 0;
    bool xOk = read_int(hDlg, 300, &x), yOk = read_int(hDlg, 301, &y);
    bool wOk = read_int(hDlg, 302, &width), lOk = read_int(hDlg, 303, &length);
    bool fOk = read_int(hDlg, 304, &frame);
    if (xOk) prtvals.prtrc.left = (LONG)x;
    if (yOk) prtvals.prtrc.top = (LONG)y;
    if (fOk) prtvals.frame = (int)frame;
    // Inclusive edges: on a page 8000 mils wide, x = 500 allows a width up to 7500, which puts
    // right at 7999.
    long long right = x + width - 1, bottom = y + length - 1;
    if (!xOk || x < 0 || x >= xSize) return bad_prtparam(hDlg, 300), false;
    if (!yOk || y < 0 || y >= ySize) return bad_prtparam(hDlg, 301), false;
    if (!wOk || width < 1 || right >= xSize) return bad_prtparam(hDlg, 302), false;
    if (!lOk || length < 1 || bottom >= ySize) return bad_prtparam(hDlg, 303), false;
    // The frame may equal the width or the length but not exceed either.
    if (!fOk || frame < 0 || frame > length || frame > width) return bad_prtparam(hDlg, 304), false;
    prtvals.prtrc.right = (LONG)right;
    prtvals.prtrc.bottom = (LONG)bottom;
    return true;
}

void edit_changed(HWND hDlg, int id) {
    EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, id)) > 0);
    long long v;
    if (id == 300 && read_int(hDlg, 300, &v)) {
        prtvals.prtrc.left = (LONG)v;
        // The largest width shrinks as the left edge moves right: with xSize 8000, 500 shows "0 -
        // 7500", and a position beyond the page shows "0 - 0".
        set_range(hDlg, 322, xSize - v > 0 ? xSize - v : 0);
    } else if (id == 301 && read_int(hDlg, 301, &v)) {
        prtvals.prtrc.top = (LONG)v;
        set_range(hDlg, 323, ySize - v > 0 ? ySize - v : 0);
    } else if (id == 302) {
        adjust_length(hDlg);
    }
}

}  // namespace

void bad_prtparam(HWND hdlg, int ctrl_id) {
    error_handler(hdlg, BAD_DATA);
    SetFocus(GetDlgItem(hdlg, ctrl_id));
}

// Uses a DC of its own and leaves PrtDefs.hPrn alone. Without a printer both devCaps and ready
// become 0.
void PrtUpdateCaps() {
    HDC hdc = GetPrinterDC();
    PrtDefs.devCaps = hdc ? GetDeviceCaps(hdc, RASTERCAPS) : 0;
    PrtDefs.ready = PrtDefs.devCaps & 1;
    if (hdc) DeleteDC(hdc);
}

INT_PTR SetPrtParams(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        init_dialog(hDlg);
        return TRUE;
    case WM_TIMER:
        if (wParam == DLG_FIELD_TIMER) DlgFieldsTimer(hDlg, kFrameField, 1, kHelpPrint);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // The frame edit, 304, is offered to the shared field code first; the four edits below
        // have no spin and are handled here.
        if (DlgFieldsCommand(hDlg, kFrameField, 1, id, code)) return TRUE;
        if (id >= 300 && id <= 303) {
            if (code == EN_CHANGE) edit_changed(hDlg, id);
            return TRUE;
        }
        switch (id) {
        case 365:
            // Turning the option on recomputes the length at once; turning it off makes
            // adjust_length do nothing, so the present length stays and can be edited.
            adjustLength = !adjustLength;
            CheckDlgButton(hDlg, 365, adjustLength ? BST_CHECKED : BST_UNCHECKED);
            EnableWindow(GetDlgItem(hDlg, 303), !adjustLength);
            adjust_length(hDlg);
            return TRUE;
        case 340:
        case 341:
        case 342:
            CheckRadioButton(hDlg, 340, 342, id);
            prtvals.mode = id - 340;
            return TRUE;
        case 370:
            WinHelp(hDlg, szHelpFileName, HELP_CONTEXT, kHelpPrint);
            return TRUE;
        case IDCANCEL:
            EndDialog(hDlg, 0);
            return TRUE;
        case IDOK:
            if (check_ok(hDlg)) {
                // prtvals began as a copy of PrtDefs, so the open printer DC and its capabilities
                // come back unchanged with the new settings.
                PrtDefs = prtvals;
                AdjustLength = adjustLength;
                EndDialog(hDlg, 1);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_DESTROY:
        KillTimer(hDlg, DLG_FIELD_TIMER);
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CancelPrtProc(HWND hDlg, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        CenterDlgBox(hDlg);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        // Any command from the box counts as cancel. The box is only flagged here, since
        // DoMenuPrint owns it and destroys it after printimage returns.
        CancelPrt = 1;
        return TRUE;
    }
    return FALSE;
}

int DisplayPrtProg(int bandno) {
    if (hDlgPrt) {
        char text[64];
        std::snprintf(text, sizeof text, "Imaging band number %d", bandno);
        SetDlgItemText(hDlgPrt, 320, text);
    }
    MSG msg;
    // Empties the queue without waiting, so a click on the progress box reaches CancelPrtProc
    // during the print and counts in this same call.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The outer loop ends the program; this print ends as cancelled.
            PostQuitMessage((int)msg.wParam);
            CancelPrt = 1;
            break;
        }
        if (!hDlgPrt || !IsDialogMessage(hDlgPrt, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return CancelPrt;
}

void DoMenuPrint(HWND hWnd) {
    PrtDefs.hPrn = GetPrinterDC();
    if (!PrtDefs.hPrn) {
        error_handler(hWnd, PRT_ERR);
        return;
    }
    PrtDefs.devCaps = GetDeviceCaps(PrtDefs.hPrn, RASTERCAPS);
    PrtDefs.ready = PrtDefs.devCaps & 1;
    int rcode = 0;
    if (DialogBox(hThisInstance, MAKEINTRESOURCE(408), hWnd, SetPrtParams) == 1) {
        // Reset for each print; a flag left from a cancelled one would stop the next at its first
        // callback.
        CancelPrt = 0;
        hDlgPrt = CreateDialog(hThisInstance, MAKEINTRESOURCE(409), hWnd, CancelPrtProc);
        EnableWindow(hWnd, FALSE);
        // The busy count tells the main window that a print is under way:
        // closing it is then ignored.
        BeginBusy();
        rcode = printimage(hWnd, PrtDefs.hPrn, PrtDefs.mode, &Image, &PrtDefs.prtrc, PrtDefs.frame, DisplayPrtProg);
        EndBusy();
        // The main window is enabled before the box is destroyed, so that activation can return to
        // it and not pass to another program.
        EnableWindow(hWnd, TRUE);
        if (hDlgPrt) DestroyWindow(hDlgPrt);
        hDlgPrt = nullptr;
    }
    // Reached after Cancel as well as after a print, so the DC is released on both paths before an
    // error is reported.
    DeleteDC(PrtDefs.hPrn);
    PrtDefs.hPrn = nullptr;
    if (rcode) error_handler(hWnd, rcode);
}
