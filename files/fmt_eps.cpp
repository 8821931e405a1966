// EPS files (written only). Not available yet: answers "Invalid filetype".
#include "files/formats.h"

int save_eps(const char*, imgdes*, int) { return BAD_FTPE; }
