// The operation frame shared by every processing command.
#include "core/frame.h"

void BeginBusy() {
    ++IsBusy;
    if (!hHourGlass) hHourGlass = LoadCursor(nullptr, IDC_WAIT);
    hSaveCursor = SetCursor(hHourGlass);
}

void EndBusy() {
    SetCursor(hSaveCursor);
    --IsBusy;
}

int RunOperation(HWND hWnd, unsigned refresh, RefreshRule rule, const std::function<int()>& op) {
    BeginBusy();
    // Without a backup the operation still runs; Undo is then not available.
    MakeBackUp(&Image, &BackUp);
    int rc = op();
    if (rule == REFRESH_ALWAYS || rc == 0) UpdateFlag |= refresh ? refresh : StdRefresh();
    if (rc) error_handler(hWnd, rc);
    EndBusy();
    return rc;
}

bool CheckImageGrayOrRGB(HWND hWnd) {
    int rc = CheckGrayOrRGB(&Image);
    if (rc) {
        error_handler(hWnd, rc);
        return false;
    }
    return true;
}
