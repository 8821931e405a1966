// Image palettes <-> logical palettes, through the calls the window layer
// registers.
#include "platform/imglib/winpal.h"

#include <vector>

namespace {

const KvPaletteCalls* g_calls = nullptr;

}  // namespace

void kv_register_palette_calls(const KvPaletteCalls* calls) { g_calls = calls; }

int imgtowinpal(imgdes* src, HPALETTE* hpal) {
    *hpal = nullptr;
    if (!src || !src->bmh || !src->ibuff) return BAD_IBUF;
    // An image without a usable palette counts as success with *hpal left null, so callers must
    // test the handle as well as the code.
    if (img_bpp(src) > 8 || src->colors <= 0 || !src->palette) return NO_ERROR_CODE;
    if (!g_calls) return BAD_MEM;
    const int n = src->colors > 256 ? 256 : src->colors;
    // LOGPALETTE already holds one entry, so the buffer has one to spare: n = 16 gives room for
    // 17.
    std::vector<uint8_t> raw(sizeof(LOGPALETTE) + (size_t)n * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(raw.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = (WORD)n;
    for (int i = 0; i < n; ++i) {
        const RGBQUAD& q = src->palette[i];
        lp->palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    *hpal = g_calls->create(lp);
    return *hpal ? NO_ERROR_CODE : BAD_MEM;
}

int wintoimgpal(HPALETTE hpal, imgdes* des) {
    if (!des || !des->bmh || !des->ibuff) return BAD_IBUF;
    if (img_bpp(des) > 8 || !des->palette || des->colors <= 0) return BAD_BPP;
    if (!g_calls || !hpal) return BAD_DATA;
    // A null buffer asks only for the number of entries.
    const UINT n = g_calls->entries(hpal, 0, 0, nullptr);
    if (n == 0) return BAD_DATA;
    // A 16-entry palette replaces only entries 0 to 15 of a 256-colour image.
    const UINT take = n < (UINT)des->colors ? n : (UINT)des->colors;
    // The entries go into a buffer first, so that a short read returns before des->palette is
    // changed.
    std::vector<PALETTEENTRY> e(take);
    if (g_calls->entries(hpal, 0, take, e.data()) != take) return BAD_DATA;
    for (UINT i = 0; i < take; ++i) des->palette[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
    return NO_ERROR_CODE;
}
