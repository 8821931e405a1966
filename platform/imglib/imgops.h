// Operations of the imaging library on the image area: parameters first, then
// the source and the destination descriptor. Each returns 0 or a negative
// code; -26 for a depth the operation does not handle. The area of the source
// is read and the same-sized area of the destination written.
#pragma once

#include "platform/imglib/imglib.h"

// Negative: every bit of the area inverted (v -> 255 - v per byte for 8- and
// 24-bit, 0 <-> 1 for 1-bit). 1-, 8- and 24-bit.
int negative(imgdes* srcimg, imgdes* desimg);
// The area turned upside down (row sty <-> endy). 1-, 8- and 24-bit.
int flipimage(imgdes* srcimg, imgdes* desimg);
// The area reversed left to right (column stx <-> endx). 1-, 8- and 24-bit.
int mirrorimage(imgdes* srcimg, imgdes* desimg);
