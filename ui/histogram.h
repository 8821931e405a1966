// The histogram window: the grey-level histogram of the current image area
// (one curve), or its red, green and blue histograms for a colour image, in a
// window of its own that follows every change and reopens where it was.
//
// The histogram is computed lazily: when the window paints and bit 3 of
// UpdateFlag says the tables are stale. Every command, selection and undo
// that changes the area's pixels sets that bit and invalidates the window.
#pragma once

#include "platform/win/win.h"

extern const char szHistName[];  // "Histogram": class name and caption stem
// 1 while the tables hold the histogram of the current area (the last
// computation succeeded).
extern int DrawHistFlag;

// The class "Histogram" (arrow cursor, white background).
BOOL RegisterHistogramClass(HINSTANCE hInstance);
// The window's first place: the bottom-right corner of the screen, 300 x 250.
void InitHistoRect(int xScreen, int yScreen);

// Command 141: closes the window when it is open; otherwise opens it, unless
// the image is 1-bit (nothing happens then). -155 is reported when the window
// cannot be made (also after -14 when its tables could not be allocated).
void DoMenuHistogram(HWND hWnd);
// Closes the window if it is open (minimised main window, a 1-bit image).
void CloseHistogram();
LRESULT HistoWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
