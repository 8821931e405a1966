// Printing: the Print command (105), its dialog 408 and the progress box 409.
#pragma once

#include "platform/win/win.h"

struct PrtInfo {
    HDC hPrn;     // the printer's context while a print command runs
    int mode;     // 0 Default, 1 B/W Halftone, 2 B/W Scatter (radio 340 + mode)
    RECT prtrc;   // mils on the printable page, inclusive
    int frame;    // frame width, 0..25
    int devCaps;  // the printer's raster capabilities (bit 0: bitmaps)
    int ready;    // devCaps & 1: Print is enabled
};

extern PrtInfo PrtDefs;    // the settings kept for the run
extern int AdjustLength;   // "Length auto adjust"
extern int CancelPrt;      // set by the progress box's Cancel
extern HWND hDlgPrt;       // the progress box, null when none

// Fills devCaps and ready from the default printer (none: both 0).
void PrtUpdateCaps();
void DoMenuPrint(HWND hWnd);
INT_PTR SetPrtParams(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CancelPrtProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// The band callback of printimage: shows the band, handles the waiting
// messages and returns CancelPrt.
int DisplayPrtProg(int bandno);
// "Invalid Data" owned by the dialog, the focus on the field.
void bad_prtparam(HWND hdlg, int ctrl_id);
