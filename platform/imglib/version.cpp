// The imaging library reports the version it was built as: the library is
// part of the Korvane build and carries its project version.
#include "platform/imglib/version.h"

int imglibversionex(IMGLIB_VERSION_INFO* info) {
    info->version = (unsigned short)(((KORVANE_VERSION_MAJOR & 0xFF) << 8) | (KORVANE_VERSION_MINOR & 0xFF));
    info->flags = 0;
    return 0;
}
