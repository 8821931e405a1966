// BIF rows of the format table. A BIF file carries no size: it is read into
// the current image as it is, without resizing it.
#include <cstdio>

#include "files/files.h"
#include "files/formats.h"
#include "platform/imglib/codecs2.h"

// The file must exist and be readable (a folder opens but cannot be read);
// it is closed again at once.
static int bif_open_test(const char* fname) {
    FILE* f = std::fopen(fname, "rb");
    if (!f) return BAD_OPN;
    std::fgetc(f);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return BAD_OPN;
    return NO_ERROR_CODE;
}

int load_bif(const char* fname, imgdes* image) {
    int rc = bif_open_test(fname);
    if (rc) return rc;
    rc = loadbif(fname, image);
    if (rc == 0) WrFileType = 13;
    return rc;
}

int save_bif(const char* fname, imgdes* image, int) { return savebif(fname, image); }

int info_bif(const char* fname, char* text) {
    int rc = bif_open_test(fname);
    if (rc) return rc;
    std::snprintf(text, INFO_TEXT_SIZE, "No information is available for %s", fname);
    return NO_ERROR_CODE;
}
