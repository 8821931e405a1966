// The image commands whose work the imaging library does: point operations,
// sharpening and other neighbourhood filters, fast erosion and dilatation,
// Trace, Posterize, rotation, resize, the colour conversions and the palette
// reduction, with their parameter records.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"
#include "ui/param_dialogs.h"

// Parameter records (values kept for the whole run).
extern IPinfo ExpaInfo, ChanInfo, MultInfo, DiviInfo, ExchInfo, KodaInfo, ConvInfo, PixeInfo, PostInfo,
    ErodeInfo, DilateInfo, ResiInfo, RedPalColsInfo;
extern IPinfoFloat GammaInfo, RotaInfo;
extern int ExpaVals[2], ChanVals[1], MultVals[1], DiviVals[1], ExchVals[3], KodaVals[1], PixeVals[1],
    PostVals[1], ErodeVals[1], DilateVals[1], ResiVals[1], RedPalColsVals[1];
extern signed char ConvVals[10];
extern double GammaVals[1], RotaVals[1];

void DoMenuEqualize(HWND hWnd);
void DoMenuHistobrighten(HWND hWnd);
void DoMenuGammabrighten(HWND hWnd);
void DoMenuExpandcontrast(HWND hWnd);
void DoMenuChangebright(HWND hWnd);
void DoMenuMultiply(HWND hWnd);
void DoMenuDivide(HWND hWnd);
void DoMenuExchangelevels(HWND hWnd);
void DoMenuKodalith(HWND hWnd);
void DoMenuRaiseforprint(HWND hWnd);
void DoMenuGentlysharpen(HWND hWnd);
void DoMenuSharpen(HWND hWnd);
void DoMenuOutline(HWND hWnd);
void DoMenuTrace(HWND hWnd);
void DoMenuRemoveNoise(HWND hWnd);
void DoMenuConvolution(HWND hWnd);
void DoMenuBlur(HWND hWnd);
void DoMenuPixellize(HWND hWnd);
void DoMenuPosterize(HWND hWnd);
void DoMenuErode(HWND hWnd);
void DoMenuDilate(HWND hWnd);
void DoMenuRotate(HWND hWnd);
void DoMenuResize(HWND hWnd);
void DoMenuColtogray(HWND hWnd);
void DoMenuRgbtopal(HWND hWnd);
void DoMenuPaltorgb(HWND hWnd);
void DoMenuRedPalColors(HWND hWnd);
void DoMenu1to8(HWND hWnd);
void DoMenu8to1(HWND hWnd);

// Width and height of the box that holds the area of `image` turned by
// angDeg degrees (rounded up). 0; -1 for an angle that is not finite; -14
// when the box is too large to be an image (more than 2^31 - 1 pixels a
// side: the products are formed in 64 bits, where 32 would wrap round for
// areas above 131071 pixels a side).
int calcMinRotImageArea(double angDeg, imgdes* image, unsigned* dcols, unsigned* drows);
// The Posterize table for `levels` (1..256): table[v] = (v / step) * step with
// step = 256 / levels. -5 for any other count (no step).
int posterize_table(int levels, unsigned char* table);
