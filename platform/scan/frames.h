// Frames of a SANE transfer and their assembly into an image (internal to the
// scanning library).
#pragma once

#include <sane/sane.h>

#include <cstddef>
#include <vector>

#include "platform/imglib/imglib.h"

// One frame as the device sent it: its parameters and the bytes read. For a
// hand scanner (lines -1) the number of lines is what the bytes hold.
struct ScanFrame {
    SANE_Parameters p{};
    unsigned char* data = nullptr;  // malloc'ed, owned
    size_t len = 0;
    size_t cap = 0;
};

struct ScanFrames {
    std::vector<ScanFrame> frames;
    ScanFrames() = default;
    ScanFrames(const ScanFrames&) = delete;
    ScanFrames& operator=(const ScanFrames&) = delete;
    ~ScanFrames();
};

// Room for `more` further bytes at the end of the frame; false when the
// memory is not there (the frame keeps what it has).
bool frame_reserve(ScanFrame* f, size_t more);

// Builds the image of the frames: a gray frame of depth 1 gives a 1-bit image
// (SANE's 1 is black, the image's index 0 is black), gray frames of depth 8 or
// 16 an 8-bit gray image (16-bit samples, in the machine's byte order, keep
// their high byte), an RGB frame or the three frames of a three-pass scan
// (red, green and blue in any order) a 24-bit image. Only whole lines count;
// frames of unequal size give the lines and pixels they have in common. The
// resolution in dots per inch goes into the header (0 leaves it unset).
// 0, -14 (no memory) or -57 (nothing to build: *status then says why).
int frames_to_image(const ScanFrames& sf, double xdpi, double ydpi, imgdes* image, SANE_Status* status);
