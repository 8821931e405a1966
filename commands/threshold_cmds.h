// Segmentation > Thresholding: Otsu, Pun, Kapur-Sahoo-Wong, Kittler and
// Illingworth, Abutaleb.
#pragma once

#include "platform/win/win.h"
#include "ui/param_dialogs.h"

void DoMenuOtsu(HWND hWnd);
void DoMenuPun(HWND hWnd);
void DoMenuKapur(HWND hWnd);
void DoMenuKittler(HWND hWnd);
void DoMenuAbutaleb(HWND hWnd);

// The window width of Abutaleb's local mean (generic one-value dialog 400);
// the last confirmed value is offered again.
extern int AbutalebVals[1];
extern const char* AbutalebStrs[1];
extern IPinfo AbutalebInfo;
