// Segmentation > Edge detection > Canny.
#pragma once

#include "platform/win/win.h"

// Refuses an image that is neither 8-bit grayscale nor 24-bit before the
// dialog; runs the detector with CanInfo on the image area when the dialog
// is confirmed.
void DoMenuCanny(HWND hWnd);
