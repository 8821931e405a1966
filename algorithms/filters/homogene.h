// Illumination correction of each channel of the area against its local mean
// (the box mean of flou, window `width` forced odd) and the channel's global
// mean `moy` over the area.
//
// homogene: m = local mean, o = original pixel; m = 0 keeps o; otherwise
// v = o * moy / m (stored as a float) gives 0 when v < 1e-6, 255 when
// v > 255, else v truncated.
// straighten: v = o + moy - m (stored as a float) gives v truncated when
// 0 <= v <= 255; otherwise the pixel keeps o (it is not clamped).
// Both keep the overall brightness of the area; a uniform area is unchanged.
#pragma once

#include "platform/imglib/imglib.h"

// Mean of the x * y bytes: summed in a double, divided by x * y as a double,
// returned as a float.
float val_moyenne(const unsigned char* image, int x, int y);

// 0, -26 (not 8-bit grayscale with imgtype 1, not 24-bit), -5 (window below
// 3 or wider than the area's width or height), -14 (a work image, a table or
// a line buffer of the local mean could not be allocated). Every refusal
// leaves the image unchanged.
int homogene(int width, imgdes* srcimg, imgdes* desimg);
int straighten(int width, imgdes* srcimg, imgdes* desimg);
