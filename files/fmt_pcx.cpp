// PCX files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_pcx(const char*, imgdes*) { return BAD_FTPE; }
int save_pcx(const char*, imgdes*, int) { return BAD_FTPE; }
int info_pcx(const char*, char*) { return BAD_FTPE; }
