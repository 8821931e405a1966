// Drawing a histogram into a rectangle.
//
// The look: a white rectangle; for an image of 24 bits three curves, red
// (255, 0, 0), green (0, 160, 0) and blue (0, 0, 255), drawn in that order
// (where two meet the later one shows); for any other depth one black curve
// of the first table. Level i (0..255) lies at column i * (width - 1) / 255
// from the left; a count c at row (height - 1) - c * (height - 1) / top from
// the top, where top is the largest count of the tables drawn, so the
// tallest peak touches the top edge and an empty histogram lies along the
// bottom edge. Consecutive levels are joined by one-pixel straight lines.
// Integer arithmetic throughout (64-bit products), so the drawing is the
// same on every system.
#pragma once

#include <cstdint>

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Renders the histogram into `out`: width x height pixels, rows from the top,
// each pixel 0x00RRGGBB. The tables hold 256 counts each; grntab and blutab
// are read only when bits is 24. Negative counts count as 0.
void renderhisto(uint32_t* out, int width, int height, int bits, const long* redtab, const long* grntab,
                 const long* blutab);

// Draws the histogram to fill `rect` of hdc (logical coordinates), through
// the device's own image drawing, clipped by the DC. bits: 24 for three
// curves, anything else for one. 0, BAD_MEM when the picture cannot be held.
int drawhisto(HDC hdc, const RECT* rect, int bits, const long* redtab, const long* grntab, const long* blutab);
