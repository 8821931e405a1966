// The per-format routines reached through the format table. Each takes a
// file name; load routines fill the destination descriptor (resizing it),
// save routines write the area of the source as the given file type, describe
// routines fill a text of INFO_TEXT_SIZE characters.
#pragma once

#include <limits.h>

#include "platform/imglib/imglib.h"

// Room for the longest description with a file name of PATH_MAX characters:
// the name is never cut.
#define INFO_TEXT_SIZE (PATH_MAX + 512)

int load_tif(const char* fname, imgdes* image);
int save_tif(const char* fname, imgdes* image, int ftype);
int info_tif(const char* fname, char* text);
int load_pcx(const char* fname, imgdes* image);
int save_pcx(const char* fname, imgdes* image, int ftype);
int info_pcx(const char* fname, char* text);
int load_gif(const char* fname, imgdes* image);
int save_gif(const char* fname, imgdes* image, int ftype);
int info_gif(const char* fname, char* text);
int load_tga(const char* fname, imgdes* image);
int save_tga(const char* fname, imgdes* image, int ftype);
int info_tga(const char* fname, char* text);
int load_bmp(const char* fname, imgdes* image);
int save_bmp(const char* fname, imgdes* image, int ftype);
int info_bmp(const char* fname, char* text);
int load_jpg(const char* fname, imgdes* image);
int save_jpg(const char* fname, imgdes* image, int ftype);
int info_jpg(const char* fname, char* text);
int load_bif(const char* fname, imgdes* image);
int save_bif(const char* fname, imgdes* image, int ftype);
int info_bif(const char* fname, char* text);
int load_png(const char* fname, imgdes* image);
int save_png(const char* fname, imgdes* image, int ftype);
int info_png(const char* fname, char* text);
int save_eps(const char* fname, imgdes* image, int ftype);
