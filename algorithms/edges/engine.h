// The edge-driven engine and its four entry points.
//
// Each entry point loads the engine's parameters and runs borbor with its
// operation: dalmoret thresholds (4), contour draws contours (3), zorlanet
// enhances contrast (1), impressionism flattens into stages (2). `derivation`
// chooses the derivative operator (0 sobel, 1 rosenfeld, 2 robert) and
// `width` the window width, an even width running as width - 1. Results: 0,
// -5 (window below 3 or larger than the area), -14 (out of memory), -26 (not
// 8-bit grayscale with imgtype 1, not 24-bit).
//
// The engine reads the image area of srcimg and writes the same positions of
// desimg (the commands pass one image twice); pixels outside the area are
// never read or written. Per channel (blue, green, red) it builds the
// intensity plane I, its derivative G and the edge-weighted local mean
// E = sum I * G^expo / sum G^expo over a largeur x largeur window centred on
// the pixel and clipped at the area's border, where the last two rows and
// columns of the area never enter a window (on areas of W or W + 1 rows or
// columns the windows follow the walk of borbor_rows.h). Then:
//   1 contrast: I pushed away from or towards E by a contrast function;
//   2 stages:   each pixel the weighted mean of its side of E (I <= E dark,
//               ties included, I > E bright; weight 1 / (1 + G^delta));
//               limited to 0..255;
//   3 contour:  255 where I crosses E between horizontal or vertical
//               neighbours or equals it, 0 elsewhere and on the last column
//               and row; a 24-bit area is first turned into its luminance
//               and comes out grey;
//   4 threshold: 255 where I lies above the midpoint of the two side means.
// A window that holds no pixel (width 3: last column and last row) has no
// weight, so there the pixel keeps its own value in E and in the side means.
// -14 after a channel has been written back leaves that channel changed.
// Not re-entrant: the parameters below are shared by every run.
#pragma once

#include "platform/imglib/imglib.h"

// Engine parameters, loaded by the entry points immediately before each run.
struct BorborParams {
    int largeur;            // window width; an even width runs as width - 1
    int derive;             // 0 sobel, 1 rosenfeld, 2 robert
    float expo;             // exponent of the edge weight of the local mean
    float delta_puissance;  // exponent of the side-mean weight
    int op_contraste;       // contrast function 0..4 (others: identity)
    float beta_contraste;   // beta of functions 0 and 1
    int k_contraste;        // k of functions 2, 3 and 4
};
extern BorborParams borbor_params;

// etape: 1 contrast, 2 stages, 3 contour, 4 threshold. 0, -5 (etape or
// derive unknown, window below 3 or larger than the area's width or height,
// or an area that does not lie in its image), -14, -26. Every refusal but a
// -14 after the first channel leaves the image unchanged.
int borbor(imgdes* srcimg, imgdes* desimg, int etape);

int dalmoret(imgdes* srcimg, imgdes* desimg, int derivation, int width);
int contour(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant);
// `contraste` 0..4 chooses the contrast function, `beta` its beta (functions
// 0 and 1), `k` the index 0 or 1 of k = 2 or k = 3 (functions 2, 3 and 4).
int zorlanet(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, int contraste,
             float beta, int k);
// `delta` is the exponent a of the side-mean weight 1 / (1 + d^a).
int impressionism(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, float delta);
