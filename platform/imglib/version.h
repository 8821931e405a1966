// The imaging library's version: major in the high byte of `version`, minor
// in the low byte; `flags` is the library's build level (0).
#pragma once

struct IMGLIB_VERSION_INFO {
    unsigned short version;
    unsigned short flags;
};

// Fills *info; 0.
int imglibversionex(IMGLIB_VERSION_INFO* info);
