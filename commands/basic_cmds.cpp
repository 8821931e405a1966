// Undo, Reset image area, Negative, Flip, Mirror and Fountain.
#include "commands/basic_cmds.h"

#include "core/frame.h"
#include "platform/imglib/imgops.h"
#include "ui/select.h"

// Both erase the outline of the area before it changes and draw the new one
// afterwards, so no ghost of the old outline stays on screen.
void DoMenuUndo(HWND hWnd) {
    BeginBusy();
    DrawArea(hWnd, &AreaData.rcArea);
    int rc = PasteBackUp(&BackUp, &Image);
    UpdateFlag |= StdRefresh();
    if (rc) error_handler(hWnd, rc);
    DrawArea(hWnd, &AreaData.rcArea);
    EndBusy();
}

void DoMenuResetarea(HWND hWnd) {
    DrawArea(hWnd, &AreaData.rcArea);
    setimagearea(&Image, 0, 0, (unsigned)img_width(&Image) - 1, (unsigned)img_height(&Image) - 1);
    SyncAreaData();
    DrawArea(hWnd, &AreaData.rcArea);
    UpdateFlag |= UF_HISTOGRAM;
}

void DoMenuNegative(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return negative(&Image, &Image); });
}

void DoMenuFlip(HWND hWnd) {
    RunOperation(hWnd, REFRESH_FLIP, REFRESH_ON_SUCCESS, [] { return flipimage(&Image, &Image); });
}

void DoMenuMirror(HWND hWnd) {
    RunOperation(hWnd, REFRESH_FLIP, REFRESH_ON_SUCCESS, [] { return mirrorimage(&Image, &Image); });
}

// A vertical gray ramp over the area: row sty + m gets m * 255 / n in every
// byte of its pixels (n = rows - 1); an area of one row is left as it is, and
// so is a 1-bit image (no whole bytes per pixel).
int fountain(imgdes* image) {
    unsigned n = image->endy - image->sty;
    unsigned b = (unsigned)img_bpp(image) / 8;
    if (n == 0 || b == 0) return NO_ERROR_CODE;
    for (unsigned m = 0; m <= n; ++m) {
        unsigned char v = (unsigned char)(m * 255 / n);
        unsigned char* row = img_row(image, image->sty + m);
        for (unsigned x = image->stx * b; x < (image->endx + 1) * b; ++x) row[x] = v;
    }
    return NO_ERROR_CODE;
}

void DoMenuFountain(HWND hWnd) {
    RunOperation(hWnd, REFRESH_STD, REFRESH_ON_SUCCESS, [] { return fountain(&Image); });
}
