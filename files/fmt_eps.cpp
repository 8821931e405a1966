// EPS row of the format table: written only.
#include "files/formats.h"
#include "platform/imglib/codecs2.h"

int save_eps(const char* fname, imgdes* image, int) { return saveeps(fname, image); }
