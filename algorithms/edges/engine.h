// The edge-driven engine and its four entry points.
//
// Each entry point loads the engine's parameters and runs borbor with its
// operation: dalmoret thresholds (4), contour draws contours (3), zorlanet
// enhances contrast (1), impressionism flattens into stages (2). `derivation`
// chooses the derivative operator (0 sobel, 1 rosenfeld, 2 robert) and
// `width` the window width, an even width running as width - 1. Results: 0,
// -5 (window below 3 or larger than the area), -14 (out of memory), -26 (not
// 8-bit grayscale with imgtype 1, not 24-bit).
#pragma once

#include "platform/imglib/imglib.h"

int dalmoret(imgdes* srcimg, imgdes* desimg, int derivation, int width);
int contour(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant);
// `contraste` 0..4 chooses the contrast function, `beta` its beta (functions
// 0 and 1), `k` the index 0 or 1 of k = 2 or k = 3 (functions 2, 3 and 4).
int zorlanet(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, int contraste,
             float beta, int k);
// `delta` is the exponent a of the side-mean weight 1 / (1 + d^a).
int impressionism(imgdes* srcimg, imgdes* desimg, int derivation, int width, float exposant, float delta);
