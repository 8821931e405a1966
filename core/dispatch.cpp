// DoCommand: one handler per command identifier, then the refresh of what the
// handler marked in UpdateFlag.
#include "core/command_table.h"
#include "core/frame.h"

// Help mode and ids without a handler end in DefWindowProc and skip the refresh; otherwise the
// handler runs first, since the refresh reads the UpdateFlag bits and the Image it leaves behind.
void DoCommand(HWND hWnd, int id, HWND hwndCtl, UINT codeNotify) {
    WPARAM wParam = MAKEWPARAM(id, codeNotify);
    if (HelpFlag == 1) {
        DoCmdHelp(hWnd, id);
        DefWindowProc(hWnd, WM_COMMAND, wParam, (LPARAM)hwndCtl);
        return;
    }
    const CommandRow* row = FindCommand(id);
    if (!row || !CommandRuns(row)) {
        DefWindowProc(hWnd, WM_COMMAND, wParam, (LPARAM)hwndCtl);
        return;
    }
    if (row->handler)
        row->handler(hWnd);
    else if (row->handlerId)
        row->handlerId(hWnd, id);

    UpdatePaletteColorImage();
    if (UpdateFlag & (UF_REPAINT | UF_ERASE | UF_AREA)) {
        // The widest request wins, so an erase makes the narrower bits redundant.
        if (UpdateFlag & UF_ERASE) {
            InvalidateRect(hWnd, nullptr, TRUE);
        } else if ((UpdateFlag & UF_REPAINT) || (img_bpp(&Image) == 24 && ColorRednMode == 0)) {
            InvalidateRect(hWnd, nullptr, FALSE);
        } else {
            int h = GetScrollPos(hWnd, SB_HORZ);
            int v = GetScrollPos(hWnd, SB_VERT);
            const RECT& a = AreaData.rcArea;
            // The inclusive right and bottom edges gain 1 because a RECT excludes them: left 10,
            // right 19, h 5 gives 5 to 15, ten columns.
            RECT rc{a.left - h, a.top - v, a.right - h + 1, a.bottom - v + 1};
            InvalidateRect(hWnd, &rc, FALSE);
        }
        UpdateWindow(hWnd);
    }
    // The null test matters: InvalidateRect with a null window would invalidate every window.
    if ((UpdateFlag & UF_HISTOGRAM) && HistoData.hwnd) InvalidateRect(HistoData.hwnd, nullptr, TRUE);
}
