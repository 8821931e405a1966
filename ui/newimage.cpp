// The New image dialog (419), the descriptor box and the About box (407).
#include "ui/newimage.h"

#include <cinttypes>
#include <cstdio>

#include "core/frame.h"
#include "files/file_cmds.h"
#include "platform/imglib/version.h"
#include "ui/param_dialogs.h"

// Asks for the size and depth of a blank image and creates it, and formats the texts of two
// information boxes. The New dialog edits a private copy, newvals, which replaces NewImageDefs
// only once both sizes have been read; DoMenuNew then creates the image from NewImageDefs. The
// Format functions build their text in a caller's buffer, apart from the code that displays it.
NEWIMAGEINFO NewImageDefs = {640, 480, 8};

namespace {

// Working copy of the open dialog, reloaded at each WM_INITDIALOG, so edits that end in Cancel are
// forgotten.
NEWIMAGEINFO newvals;
// Indexed by radio button: button IDC_NEW_BPP1 + k stands for transRB2bpp[k] bits.
const unsigned char transRB2bpp[3] = {1, 8, 24};

// Searches the table backwards from depth to button, comparing the low byte only. A depth of 24
// matches at k = 2 and checks button 342; a depth that is not in the table checks the first
// button.
void selectDepth(HWND hDlg, int bitcount) {
    int i = 0;
    for (int k = 0; k < 3; ++k)
        if (transRB2bpp[k] == (bitcount & 0xFF)) i = k;
    CheckRadioButton(hDlg, IDC_NEW_BPP1, IDC_NEW_BPP1 + 2, IDC_NEW_BPP1 + i);
}

// Reads edit `id` as a signed whole number, or reports "Invalid Data" owned
// by the dialog and puts the focus there.
bool readSize(HWND hDlg, int id, int* value) {
    // GetDlgItemInt returns 0 both for a typed 0 and for bad text, so only this flag tells them
    // apart. Empty or overflowing text clears it.
    BOOL ok = FALSE;
    int v = (int)GetDlgItemInt(hDlg, id, &ok, TRUE);
    if (!ok) {
        error_handler(hDlg, BAD_DATA);
        SetFocus(GetDlgItem(hDlg, id));
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

INT_PTR NewImageDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            newvals = NewImageDefs;
            SetDlgItemInt(hDlg, IDC_NEW_WIDTH, (UINT)newvals.width, TRUE);
            SetDlgItemInt(hDlg, IDC_NEW_HEIGHT, (UINT)newvals.length, TRUE);
            selectDepth(hDlg, newvals.bitcount);
            CenterDlgBox(hDlg);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if ((id == IDC_NEW_WIDTH || id == IDC_NEW_HEIGHT) && code == EN_CHANGE) {
                // OK follows only the edit that changed last. An empty field that slips through
                // this way is still refused by readSize.
                EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, id)) > 0);
                return TRUE;
            }
            if (id >= IDC_NEW_BPP1 && id <= IDC_NEW_BPP1 + 2) {
                newvals.bitcount = transRB2bpp[id - IDC_NEW_BPP1];
                CheckRadioButton(hDlg, IDC_NEW_BPP1, IDC_NEW_BPP1 + 2, id);
                return TRUE;
            }
            if (id == IDOK) {
                // A refused size keeps the dialog open. The width may by then be in newvals, but
                // NewImageDefs is untouched until both have passed.
                if (!readSize(hDlg, IDC_NEW_WIDTH, &newvals.width)) return TRUE;
                if (!readSize(hDlg, IDC_NEW_HEIGHT, &newvals.length)) return TRUE;
                NewImageDefs = newvals;
                EndDialog(hDlg, 1);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(hDlg, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void DoMenuNew(HWND hWnd) {
    // Only OK gives 1; Cancel gives 0 and a dialog that cannot be created gives -1, and both end
    // the command here.
    if (DialogBox(hThisInstance, MAKEINTRESOURCE(DLG_NEWIMAGE), hWnd, NewImageDlgProc) != 1) return;
    // On Cancel here the new size stays remembered: the dialog kept it.
    if (AskToSave(hWnd, 1) == IDCANCEL) return;
    int rc = NewImage(hWnd, NewImageDefs.width, NewImageDefs.length, NewImageDefs.bitcount);
    if (rc) error_handler(hWnd, rc);
}

// Each address takes two arguments, the width w and then the value: with 8-byte pointers w is 16,
// and 0x1a2b prints as 0000000000001a2b. A null bmh prints its header fields as 0, and snprintf
// cuts the text at size.
void FormatImgdes(const imgdes* image, char* out, size_t size) {
    // Addresses and the handle at the full width of a pointer, so that no
    // high half is lost on a 64-bit system.
    const int w = (int)(2 * sizeof(void*));
    const BITMAPINFOHEADER* bmh = image->bmh;
    std::snprintf(out, size,
                  "Buffer address: %0*" PRIxPTR "\nBuffer width: %d\n"
                  "Start X: %d, start Y: %d, end X: %d, end Y: %d\nImage width: %d\nImage length: %d\n"
                  "Palette address: %0*" PRIxPTR ", palette colors: %d\nBits per pixel: %d\n"
                  "Image type: %x (%s)\nDIB address: %0*" PRIxPTR "\nDIB handle: %0*" PRIxPTR,
                  w, (uintptr_t)image->ibuff, (int)image->buffwidth, (int)image->stx, (int)image->sty,
                  (int)image->endx, (int)image->endy, bmh ? (int)bmh->biWidth : 0, bmh ? (int)bmh->biHeight : 0,
                  w, (uintptr_t)image->palette, image->colors, bmh ? (int)bmh->biBitCount : 0,
                  (unsigned)image->imgtype, (image->imgtype & 1) ? "grayscale" : "not grayscale", w,
                  (uintptr_t)bmh, w, (uintptr_t)image->hBitmap);
}

void DisplayImgdes(HWND hwnd, imgdes* image) {
    char buf[512];
    FormatImgdes(image, buf, sizeof buf);
    MessageBox(hwnd, buf, "Image descriptor", MB_OK);
}

// Packs the two parts into 16 bits: parts 2 and 5 give 0x0205, which FormatVersions prints as
// 2.05. A part above 255 loses its high bits.
unsigned short appVersion() {
    // The version is compiled in from the build's project version; the low
    // byte of each part, as a version resource would give it.
    return (unsigned short)(((KORVANE_VERSION_MAJOR & 0xFF) << 8) | (KORVANE_VERSION_MINOR & 0xFF));
}

void FormatVersions(char* out, size_t size) {
    IMGLIB_VERSION_INFO lib{};
    imglibversionex(&lib);
    const unsigned app = appVersion();
    std::snprintf(out, size, "Korvane Program version %u.%02u\nKorvane Library version %u.%02u,%02u", app >> 8,
                  app & 0xFF, (unsigned)lib.version >> 8, (unsigned)lib.version & 0xFF, (unsigned)lib.flags);
}

INT_PTR About(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            CenterDlgBox(hDlg);
            char text[128];
            FormatVersions(text, sizeof text);
            SetDlgItemText(hDlg, IDC_ABOUT_VERSIONS, text);
            return TRUE;
        }
        case WM_COMMAND:
            // Escape and the close box arrive as IDCANCEL, so they end the box just as OK does.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hDlg, 1);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void DoMenuAbout(HWND hWnd) {
    DialogBox(hThisInstance, MAKEINTRESOURCE(DLG_ABOUT), hWnd, About);
}
