// Internal to the morphology routines: the thinning (skeleton.cpp) called by
// the engine (morpho.cpp) once the images and the area have been checked.
// Neither keeps module state: every call has its own records.
#pragma once

#include "platform/imglib/imglib.h"

// Thins each of the nboctet channels of srcimg's area into the same area of
// desimg (same size, same depth; the areas may overlap). 0 or -14 (nothing
// written then).
int skelet_2(imgdes* srcimg, imgdes* desimg, int nboctet);
