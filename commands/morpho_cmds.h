// Filters > Morphology: Dilatation, Erosion, Aperture, Closure with a disc of
// radius 1..15, and Skeleton.
#pragma once

#include "platform/win/win.h"
#include "ui/param_dialogs.h"

void DoMenuDilate_8(HWND hWnd);
void DoMenuErode_8(HWND hWnd);
void DoMenuOpen_8(HWND hWnd);
void DoMenuClose_8(HWND hWnd);
void DoMenuSkelet_8(HWND hWnd);

// The structure radius of each command (generic one-value dialog 400, limits
// 1..15); the last confirmed value is offered again.
extern int Dilate_8Vals[1], Erode_8Vals[1], Open_8Vals[1], Close_8Vals[1];
extern const char* Morpho_8Strs[1];
extern IPinfo Dilate_8Info, Erode_8Info, Open_8Info, Close_8Info;

// The operation code for an area of `levels` distinct values (or a negative
// result of test_binaire): `grey` from 3 levels up, else `two_level`; -14
// when the count failed for want of memory.
int MorphoCodeForLevels(int levels, int grey, int two_level);
