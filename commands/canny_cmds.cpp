// The Canny command: depth check, its own dialog, then the detector inside
// the operation frame, so the detector's own refusals (an area smaller than
// three sigma, insufficient memory) are reported after the undo copy.
#include "commands/canny_cmds.h"

#include "algorithms/canny/canny.h"
#include "core/frame.h"
#include "ui/canny_dlg.h"

void DoMenuCanny(HWND hWnd) {
    if (!CheckImageGrayOrRGB(hWnd)) return;
    if (DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(DLG_CANNY), hWnd, CannyDlgProc) != 1) return;
    RunOperation(hWnd, 0, REFRESH_ALWAYS, [hWnd] {
        return canny_edge(hWnd, CanInfo.sigma, CanInfo.tlow, CanInfo.thigh, &Image, &Image);
    });
}
