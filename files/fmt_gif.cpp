// GIF files. Not available yet: every routine answers "Invalid filetype".
#include "files/formats.h"

int load_gif(const char*, imgdes*) { return BAD_FTPE; }
int save_gif(const char*, imgdes*, int) { return BAD_FTPE; }
int info_gif(const char*, char*) { return BAD_FTPE; }
