// The clipboard's data as other programs exchange it, and our two clipboard
// formats: a packed DIB (format 8) and a logical palette (format 9).
//
// A packed DIB goes out as "image/bmp" (a whole BMP file: the 14-byte file
// header, then the DIB) and as "image/png". Coming in, "image/bmp" may be a
// BMP file or a bare packed DIB; "image/png" is decoded to the nearest DIB:
// gray PNGs to 8-bit gray, palette PNGs to 8-bit palette images, all others
// to 24 bits, 16-bit samples reduced to their high byte and any alpha
// composited over white. A palette travels under kClipPaletteMime as a
// LOGPALETTE record (version 0x300, a count, then R, G, B, flags entries).
//
// Every reader validates what it is given: a damaged or lying block gives
// false and nothing else; the images are made by allocimage, so an image
// larger than the library takes is refused before its pixels are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> KvBytes;

extern const char* const kClipPaletteMime;

// Packed DIB <-> BMP file.
bool kv_clip_dib_to_bmp(const uint8_t* dib, size_t size, KvBytes* bmp);
// A BMP file or a bare packed DIB (header size 40, 108 or 124) as a packed
// DIB with a 40-byte header; checked by the imaging library's DIB reader.
bool kv_clip_bmp_to_dib(const uint8_t* data, size_t size, KvBytes* dib);

// Packed DIB <-> PNG file.
bool kv_clip_dib_to_png(const uint8_t* dib, size_t size, KvBytes* png);
bool kv_clip_png_to_dib(const uint8_t* png, size_t size, KvBytes* dib);

// LOGPALETTE bytes: at most 256 entries are taken; a count that does not
// match the length is damaged.
struct KvPaletteEntry {
    uint8_t red, green, blue, flags;
};
bool kv_clip_palette_to_bytes(const KvPaletteEntry* entries, int count, KvBytes* out);
bool kv_clip_bytes_to_palette(const uint8_t* data, size_t size, std::vector<KvPaletteEntry>* entries);
