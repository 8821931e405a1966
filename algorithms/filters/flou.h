// The separable box mean of odd width with windows clipped at the border of
// the work image, and the averaging filter built on it.
#pragma once

#include "platform/imglib/imglib.h"

// Box mean of one line of nb_pt samples into bufout (nb_pt >= flou_largeur).
void flou_ligne(int flou_largeur, const unsigned char* bufin, unsigned char* bufout, int nb_pt);
// Smooths the x * y work image (row-major, row 0 the area's top row) in place
// with a largeur x largeur box mean, rows first, then columns, each pass
// truncated to an integer. Returns `image`, or nullptr when its line buffers
// cannot be allocated (the image is then unchanged).
unsigned char* flou(int largeur, unsigned char* image, int x, int y);
// The averaging filter on the area: 0, -26, -5 or -14.
int averaging(int width, imgdes* srcimg, imgdes* desimg);
