// JPG files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_jpg(const char*, imgdes*) { return BAD_FTPE; }
int save_jpg(const char*, imgdes*, int) { return BAD_FTPE; }
int info_jpg(const char*, char*) { return BAD_FTPE; }
