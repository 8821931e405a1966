// Undo, Reset image area, Negative, Flip, Mirror and Fountain.
#include "commands/basic_cmds.h"

#include <algorithm>
#include <cstring>

#include "core/frame.h"
#include "platform/imglib/imgops.h"
#include "platform/par/par.h"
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
// so is a 1-bit image (no whole bytes per pixel). m * 255 is taken in 64 bits:
// an area of more than 16843009 rows would wrap in 32. Rows are filled in
// bands over the cores; each row's value depends on its index alone.
int fountain(imgdes* image) {
    const unsigned n = image->endy - image->sty;
    const size_t b = (size_t)img_bpp(image) / 8;
    if (n == 0 || b == 0) return NO_ERROR_CODE;
    const size_t first = image->stx * b, bytes = (size_t)(image->endx - image->stx + 1) * b;
    const int grain = (int)std::max<size_t>(1, ((size_t)1 << 18) / bytes);
    par::for_range(0, (int)n + 1, grain, [&](int lo, int hi) {
        for (int m = lo; m < hi; ++m) {
            const unsigned char v = (unsigned char)((unsigned long long)m * 255 / n);
            std::memset(img_row(image, image->sty + (unsigned)m) + first, v, bytes);
        }
    });
    return NO_ERROR_CODE;
}

void DoMenuFountain(HWND hWnd) {
    RunOperation(hWnd, REFRESH_STD, REFRESH_ON_SUCCESS, [] { return fountain(&Image); });
}
