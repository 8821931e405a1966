// TGA files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_tga(const char*, imgdes*) { return BAD_FTPE; }
int save_tga(const char*, imgdes*, int) { return BAD_FTPE; }
int info_tga(const char*, char*) { return BAD_FTPE; }
