// Helpers shared by the file codecs: whole-file reads into work memory, the
// destination checks of the load calls, palettes and area rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"

namespace codec {

// A stdio file closed when it goes out of scope.
struct File {
    FILE* fp = nullptr;
    File() = default;
    explicit File(FILE* f) : fp(f) {}
    ~File() {
        if (fp) std::fclose(fp);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* release() {
        FILE* f = fp;
        fp = nullptr;
        return f;
    }
};

// Length of an open file (its position is put back to the start), or -1.
long long file_size(FILE* fp);

// Reads the whole file into a work block. BAD_OPN, BAD_MEM or 0.
int read_file(const char* fname, kv_ptr<uint8_t>* data, size_t* size);

// The destination check of every load call: `des` must be allocated at
// `bpp` bits (else -26) and hold at least width x length pixels (else -42).
int check_dest(const imgdes* des, unsigned width, unsigned length, int bpp);

// Sets the first n entries of des's palette (the rest black, or the gray
// ramp when the given entries start the ramp) and imgtype: 1 for an 8-bit
// image whose entries are the gray ramp, else 0.
void set_palette(imgdes* des, const RGBQUAD* pal, int n);
// True when the image's palette is the full gray ramp of its depth
// (8-bit: entry i = i, i, i).
bool palette_is_gray_ramp(const imgdes* img);
// True for a 1-bit image whose palette is black, white.
bool palette_is_black_white(const imgdes* img);

// Copies row y of src's area into `out` packed from bit 0 (1- and 4-bit) or
// byte 0 (8- and 24-bit); out holds at least (area width x bpp + 7) / 8 bytes.
void area_row(const imgdes* src, unsigned y, uint8_t* out);

// Sets pixel x of a 1-, 4- or 8-bit row.
inline void put_index(uint8_t* row, unsigned x, int bpp, unsigned v) {
    if (bpp == 8) {
        row[x] = (uint8_t)v;
    } else if (bpp == 4) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? (uint8_t)((b & 0xf0) | (v & 15)) : (uint8_t)((b & 0x0f) | ((v & 15) << 4));
    } else {
        uint8_t m = (uint8_t)(0x80 >> (x & 7));
        row[x >> 3] = (v & 1) ? (uint8_t)(row[x >> 3] | m) : (uint8_t)(row[x >> 3] & ~m);
    }
}
inline unsigned get_index(const uint8_t* row, unsigned x, int bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return (x & 1) ? (row[x >> 1] & 15u) : (unsigned)(row[x >> 1] >> 4);
    if (bpp == 2) return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
    return (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

}  // namespace codec
