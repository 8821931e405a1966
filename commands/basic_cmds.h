// Undo, Reset image area, and the first image commands: Negative, Flip,
// Mirror and Fountain.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

void DoMenuUndo(HWND hWnd);
void DoMenuResetarea(HWND hWnd);
void DoMenuNegative(HWND hWnd);
void DoMenuFlip(HWND hWnd);
void DoMenuMirror(HWND hWnd);
void DoMenuFountain(HWND hWnd);
// The gray ramp of the Fountain command over the area of `image`.
int fountain(imgdes* image);
