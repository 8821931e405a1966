// Image palettes to and from logical palettes of the window layer (the
// clipboard's palette format).
//
// The imaging library lies below the window layer and does not link to it:
// the window layer registers the two palette calls it needs (it does so when
// it opens the clipboard or makes a palette).
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct KvPaletteCalls {
    HPALETTE (*create)(const LOGPALETTE* palette);
    UINT (*entries)(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
};
void kv_register_palette_calls(const KvPaletteCalls* calls);

// A logical palette of the image's palette entries (1-, 4- and 8-bit images,
// gray ones included); a 24-bit image has no palette: *hpal = null and 0.
// BAD_IBUF for a descriptor without an image, BAD_MEM when the palette
// cannot be made. The caller owns the palette.
int imgtowinpal(imgdes* src, HPALETTE* hpal);
// The logical palette's entries become the image's palette: at most the
// image's own number of entries are taken, the others keep their colours.
// The pixels are not touched. BAD_BPP for a 24-bit image (it has no
// palette), BAD_DATA for a handle that is no palette.
int wintoimgpal(HPALETTE hpal, imgdes* des);
