// Assembly of the frames of a SANE transfer into an image (contract in
// frames.h).
#include "platform/scan/frames.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/imglib/memory.h"

// The frames own their malloc'ed bytes only through this list. ScanFrame has no destructor, so the
// reader can copy one into the vector, and the vector can move its elements, without a buffer
// being freed twice.
ScanFrames::~ScanFrames() {
    for (ScanFrame& f : frames) std::free(f.data);
}

// Relies on len <= cap, since the subtraction is unsigned. Capacity starts at 65536 and doubles,
// which keeps the number of reallocations low: with cap 65536, len 60000 and more 65536, only 5536
// bytes are free, so cap becomes 131072.
bool frame_reserve(ScanFrame* f, size_t more) {
    if (more <= f->cap - f->len) return true;
    size_t want = f->cap ? f->cap : 65536;
    while (want - f->len < more) {
        // Tested before doubling, so `want` can neither pass the limit nor wrap round.
        if (want > kv_memory_limit() / 2) return false;
        want *= 2;
    }
    if (want > kv_memory_limit()) return false;
    // The result goes into a local first: on failure realloc leaves the old block alive, and
    // f->data must still point to it.
    void* p = std::realloc(f->data, want);
    if (!p) return false;
    f->data = static_cast<unsigned char*>(p);
    f->cap = want;
    return true;
}

namespace {

// Sample c of pixel x in a line of a frame with `spp` samples per pixel,
// scaled to 0..255. Depth 1 gives 0 or 255 for bit 0 or 1.
unsigned sample(const unsigned char* line, int depth, int spp, int x, int c) {
    // Samples are interleaved, so channel c of pixel x is sample x * spp + c. At depth 1 they are
    // packed from the high bit down: sample 10 is in byte 1, shifted right by 5.
    size_t i = (size_t)x * spp + c;
    switch (depth) {
    case 1:
        return (line[i >> 3] >> (7 - (i & 7))) & 1 ? 255u : 0u;
    case 16: {
        uint16_t v;
        // Copied rather than read through a cast pointer, as the line may start at an odd address.
        std::memcpy(&v, line + 2 * i, 2);
        return v >> 8;
    }
    default:
        return line[i];
    }
}

bool depth_ok(int d) { return d == 1 || d == 8 || d == 16; }

// Complete lines the bytes hold, a partial last one dropped: 1050 bytes at 100 a line give 10.
// Bytes beyond the announced line count are ignored; a negative count sets no such bound.
size_t whole_lines(const ScanFrame& f) {
    if (f.p.bytes_per_line <= 0) return 0;
    size_t n = f.len / (size_t)f.p.bytes_per_line;
    if (f.p.lines >= 0 && n > (size_t)f.p.lines) n = (size_t)f.p.lines;
    return n;
}

// Rounds to the nearest whole number: 300 dpi is 11811.02 per metre and gives 11811. Values out of
// range, NaN included, give 0.
LONG pels_per_meter(double dpi) { return dpi > 0 && dpi < 1e6 ? (LONG)(dpi / 0.0254 + 0.5) : 0; }

}  // namespace

int frames_to_image(const ScanFrames& sf, double xdpi, double ydpi, imgdes* image, SANE_Status* status) {
    *status = SANE_STATUS_INVAL;
    // *status is set ahead of each group of checks, so an early return already carries its reason.
    if (sf.frames.empty()) return TWAIN_ERR;
    // Channel sources: for each of red, green, blue (or the gray channel) the
    // frame that holds it and its sample index in a pixel.
    const ScanFrame* src[3] = {};
    int chan[3] = {0, 0, 0};
    int spp[3] = {1, 1, 1};
    bool gray = false;
    // The first frame's format decides the layout; after a gray or RGB frame, further frames are
    // not used.
    SANE_Frame first = sf.frames[0].p.format;
    if (first == SANE_FRAME_GRAY) {
        gray = true;
        src[0] = &sf.frames[0];
    } else if (first == SANE_FRAME_RGB) {
        for (int k = 0; k < 3; ++k) {
            src[k] = &sf.frames[0];
            chan[k] = k;
            spp[k] = 3;
        }
    } else {
        for (const ScanFrame& f : sf.frames) {
            int k = f.p.format == SANE_FRAME_RED ? 0 : f.p.format == SANE_FRAME_GREEN ? 1
                  : f.p.format == SANE_FRAME_BLUE ? 2 : -1;
            // If a colour occurs twice, the later frame wins.
            if (k >= 0) src[k] = &f;
        }
        if (!src[0] || !src[1] || !src[2]) return TWAIN_ERR;
    }
    int nsrc = gray ? 1 : 3;
    // Both start at the maximum and shrink to the smallest value among the sources.
    size_t lines = SIZE_MAX;
    long width = LONG_MAX;
    for (int k = 0; k < nsrc; ++k) {
        const SANE_Parameters& p = src[k]->p;
        if (!depth_ok(p.depth) || p.pixels_per_line <= 0) return TWAIN_ERR;
        // A line must hold the pixels it claims.
        long long need = ((long long)p.pixels_per_line * spp[k] * p.depth + 7) / 8;
        // Without this test the copy loops could read past the end of the last line. For 2481 gray
        // pixels at depth 1, need is 311 bytes.
        if (need > p.bytes_per_line) return TWAIN_ERR;
        size_t n = whole_lines(*src[k]);
        if (n < lines) lines = n;
        if (p.pixels_per_line < width) width = p.pixels_per_line;
    }
    *status = SANE_STATUS_EOF;
    if (lines == 0) return TWAIN_ERR;
    *status = SANE_STATUS_NO_MEM;
    if (lines > INT_MAX || width > INT_MAX) return BAD_MEM;
    int depth = gray && src[0]->p.depth == 1 ? 1 : gray ? 8 : 24;
    imgdes img{};
    int rc = allocimage(&img, (int)width, (int)lines, depth);
    if (rc) return rc == BAD_MEM ? BAD_MEM : TWAIN_ERR;
    for (size_t y = 0; y < lines; ++y) {
        unsigned char* out = img.ibuff + (lines - 1 - y) * img.buffwidth;
        if (depth == 1) {
            const ScanFrame& f = *src[0];
            const unsigned char* in = f.data + y * f.p.bytes_per_line;
            // The row starts all black, and only the white pixels set a bit below; padding bits
            // stay 0.
            std::memset(out, 0, img.buffwidth);
            for (long x = 0; x < width; ++x)
                if (!sample(in, 1, 1, (int)x, 0)) out[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
        } else if (depth == 8) {
            const ScanFrame& f = *src[0];
            const unsigned char* in = f.data + y * f.p.bytes_per_line;
            for (long x = 0; x < width; ++x) out[x] = (unsigned char)sample(in, f.p.depth, 1, (int)x, 0);
        } else {
            // One channel at a time, each with its own source, stride and depth, so RGB and
            // three-pass scans share this loop.
            for (int k = 0; k < 3; ++k) {
                const ScanFrame& f = *src[k];
                const unsigned char* in = f.data + y * f.p.bytes_per_line;
                // DIB pixels are blue, green, red.
                for (long x = 0; x < width; ++x)
                    out[x * 3 + (2 - k)] = (unsigned char)sample(in, f.p.depth, spp[k], (int)x, chan[k]);
            }
        }
    }
    img.bmh->biXPelsPerMeter = pels_per_meter(xdpi);
    img.bmh->biYPelsPerMeter = pels_per_meter(ydpi);
    *image = img;
    *status = SANE_STATUS_GOOD;
    return 0;
}
