// The threshold commands. The four one-dimensional methods have no
// parameters and no check of their own: the routine refuses an unsuitable
// image inside the frame, after the undo copy. Abutaleb checks the depth
// before its dialog, so an unsuitable image never shows it.
#include "commands/threshold_cmds.h"

#include "algorithms/thresholds/thresholds.h"
#include "core/frame.h"

int AbutalebVals[1] = {5};
const char* AbutalebStrs[1] = {"Windows width"};
IPinfo AbutalebInfo = {"Threshold by Abutaleb Method", AbutalebStrs, AbutalebVals, 3, 101, 1, DLG_ONE_ARG, nullptr};

void DoMenuOtsu(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return otsu(&Image, &Image); });
}

void DoMenuPun(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return pun(&Image, &Image); });
}

void DoMenuKapur(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return kapur(&Image, &Image); });
}

void DoMenuKittler(HWND hWnd) {
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [] { return kittler(&Image, &Image); });
}

void DoMenuAbutaleb(HWND hWnd) {
    if (!CheckImageGrayOrRGB(hWnd)) return;
    DefInfo = &AbutalebInfo;
    if (ShowDlgBox(hWnd) != 1) return;
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, [] { return abutaleb(AbutalebVals[0], &Image, &Image); });
}
