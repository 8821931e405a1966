// Scanning commands. An acquired image replaces the current image; it has no
// file of its own, so szFileName is emptied (Save then asks for a name
// instead of silently replacing the file opened before) and WrFileType is back
// at its start value, while the caption keeps showing the previous name.
#include "commands/scan_cmds.h"

#include "core/frame.h"
#include "files/files.h"
#include "platform/scan/twscan.h"
#include "shell/view.h"

int ScanDriverReady = 0;

void DoMenuSelectSource(HWND hWnd) {
    BeginBusy();
    int rcode = TWselectsource(hWnd);
    EndBusy();
    if (rcode) error_handler(hWnd, rcode, TWgeterror());
}

void DoMenuAcquire(HWND hWnd) {
    imgdes simage{};
    TWsetproductname(szAppName);
    BeginBusy();
    DiscardBackUp();
    ++ScanDriverReady;
    int rcode = TWscanimage(hWnd, &simage);
    --ScanDriverReady;
    if (rcode == 0) {
        freeimage(&Image);
        copyimgdes(&simage, &Image);
        szFileName[0] = 0;
        WrFileType = 0;
        UpdatePaletteColorImage();
        // A 1-bit image has no histogram to show.
        if (img_bpp(&Image) == 1 && HistoData.hwnd) {
            DestroyWindow(HistoData.hwnd);
            HistoData.hwnd = nullptr;
        }
        UpdateFileData(hWnd, 0);
    }
    EndBusy();
    if (rcode == BAD_DSK)
        error_handler(hWnd, rcode, "file");
    else if (rcode)
        error_handler(hWnd, rcode, TWgeterror());
}
