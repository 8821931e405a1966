// Segmentation > Edge detection > Canny.
#pragma once

#include "core/command_table.h"
#include "platform/win/win.h"

// Refuses an image that is neither 8-bit grayscale nor 24-bit before the
// dialog; runs the detector with CanInfo on the image area when the dialog
// is confirmed.
void DoMenuCanny(HWND hWnd);

// The batch runner's view of dialog 431: SIGMA TLOW THIGH.
extern const BatchDialog CannyDialog;
