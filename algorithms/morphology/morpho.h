// Morphology with a disc of radius 1..15 on each channel of the image area,
// and the thinning of a two-level area to a skeleton.
//
// The disc holds the offsets (e, m) with m^2 + e^2 <= r^2, the centre
// excluded; each carries the weight round(sqrt(m^2 + e^2)). Radius 1 is the
// four direct neighbours with weight 1; radius 2 adds the diagonals (weight
// 1) and the four points at distance 2 (weight 2).
//
// Grey steps (more than two levels):
//   dilatation  v = max(centre, neighbour - weight)   (never above 255)
//   erosion     v = min(centre, neighbour + weight)   (never below 0)
// Two-level steps (every non-zero pixel is foreground, output 0 / 255):
//   dilatation  255 where the centre or a disc point is non-zero, else 0
//   erosion     0 where the centre or a disc point is 0, else 255
// Skeleton: eight 3 x 3 removal templates per iteration (west, north-west,
// north, north-east, east, south-east, south, south-west), each pass decided
// on the image as it was before the pass, until an iteration removes nothing;
// removed pixels become 0, kept pixels keep their value.
//
// Each channel is framed by r pixels holding a value that never wins (0 around
// a dilatation, 255 around an erosion, 0 around the skeleton, so the area's
// border lies next to background): pixels outside the area are neither read
// nor written. A 24-bit area is three independent channels.
//
// Every step runs on every core the program may use (par.h), with the same
// bytes as on one thread and at every vector width, and keeps no module
// state: a call is re-entrant. Every buffer is taken before the first pixel
// is written, so -14 leaves the image unchanged.
#pragma once

#include "platform/imglib/imglib.h"

// Operation codes of morpho_8bits.
enum {
    MORPHO_DILATE_8 = 1,   // grey dilatation
    MORPHO_ERODE_8 = 2,    // grey erosion
    MORPHO_CLOSE_8 = 3,    // grey dilatation, then grey erosion
    MORPHO_OPEN_8 = 4,     // grey erosion, then grey dilatation
    MORPHO_ERODE_2 = 5,    // two-level erosion
    MORPHO_DILATE_2 = 6,   // two-level dilatation
    MORPHO_CLOSE_2 = 7,    // two-level dilatation, then two-level erosion
    MORPHO_OPEN_2 = 8,     // two-level erosion, then two-level dilatation
    MORPHO_SKELETON = 9,   // skeleton, radius forced to 1
};

// Number of distinct values in the area, over the channel that has the most;
// -14 when the tables cannot be allocated (checked first); -26 for an image
// that is neither 8-bit grayscale nor 24-bit; the histogram's own code for an
// area that does not lie inside the image (our choice: such an area has no
// level count).
int test_binaire(imgdes* srcimg);

// 0, -26 (not 8-bit grayscale nor 24-bit, or a destination of another depth),
// -5 (rayon outside 1..15, also for code 9 which then uses 1; an unknown
// operation code; an area that does not lie inside its image; source and
// destination areas of different sizes) or -14. hWnd is not used. The
// checks come before any allocation, the allocations before any pixel is
// written.
int morpho_8bits(int morpho_operation, int rayon, imgdes* srcimg, imgdes* desimg, void* hWnd);
