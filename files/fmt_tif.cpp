// TIF files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_tif(const char*, imgdes*) { return BAD_FTPE; }
int save_tif(const char*, imgdes*, int) { return BAD_FTPE; }
int info_tif(const char*, char*) { return BAD_FTPE; }
