// BIF files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_bif(const char*, imgdes*) { return BAD_FTPE; }
int save_bif(const char*, imgdes*, int) { return BAD_FTPE; }
int info_bif(const char*, char*) { return BAD_FTPE; }
