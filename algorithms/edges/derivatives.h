// Derivative operators on one 8-bit channel plane, and the method routines
// that run them over every channel of an image area.
//
// A plane is dx * dy unsigned bytes, row-major, row 0 the area's top row;
// element (j, i) is at j * dx + i. The operators know nothing of images and
// work in place on the caller's plane:
// - sobel: unnormalised Sobel magnitude, neighbourhood clipped to the plane
//   (weights 1, 1 on a border line), truncated square root saturated at 255;
// - rosenfeld: the larger of |left - right| and |top - bottom| of the 2 x 2
//   block means around the corner point of (j, i) .. (j + 1, i + 1); blocks
//   cut by the border hold the pixels that exist and divide by their count;
//   the last column repeats the one before it, the last row too;
// - robert: Roberts cross, the larger of the two diagonal differences of the
//   2 x 2 block at (j, i); last column and last row repeat the ones before;
// - gradient_step: the pixel minus the pixel below it, plus 127, limited to
//   0..255; last column and last row repeat the ones before.
//
// Sizes, our choice: sobel, robert and gradient_step need at least 2 x 2
// pixels, rosenfeld 3 x 3. On a smaller plane an operator returns it
// unchanged; the method routines refuse such an area with -5 ("Invalid
// Data") before anything is allocated or written, so the image is unchanged.
//
// The method routines accept 8-bit grayscale (imgtype 1) and 24-bit images
// (-26 otherwise, nothing written), copy channel after channel (blue, green,
// red) of the area into one plane, run the operator and write the plane back
// to the same positions. Pixels outside the area are never read or written.
// -14 when the plane or an operator's two working copies cannot be obtained;
// channels finished before keep their new values.
#pragma once

#include "platform/imglib/imglib.h"

// Smallest plane each operator works on.
enum { DERIV_MIN_SIDE = 2, ROSENFELD_MIN_SIDE = 3 };

// Each returns `image`, or nullptr when its two working copies cannot be
// obtained (the plane is then unchanged).
unsigned char* sobel(unsigned char* image, int dx, int dy);
unsigned char* rosenfeld(unsigned char* image, int dx, int dy);
// In place with a forward scan; needs no work memory. Returns `image`.
unsigned char* robert(unsigned char* image, int x, int y);
unsigned char* gradient_step(unsigned char* image, int x, int y);

// 0, -5 (area smaller than the operator needs, or not inside its image),
// -14 or -26.
int sobel_method(imgdes* srcimg, imgdes* desimg);
int rosenfeld_method(imgdes* srcimg, imgdes* desimg);
int roberts_method(imgdes* srcimg, imgdes* desimg);
int subtraction(imgdes* srcimg, imgdes* desimg);
