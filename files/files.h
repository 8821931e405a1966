// The file format table and the three file entry points.
//
// FileList maps a file type number (0..15) to an extension and to the load,
// save and describe routines of its format. Rows sharing an extension are
// adjacent; a search by extension finds the lowest-numbered row, whose save
// routine receives the full type number and derives its option from it.
//
// The extension of a name is the text from the last dot of its file-name part
// (after the last '/') to the end, compared without regard to case. Loading
// and describing search rows 0..14, saving rows 0..15 (EPS is write-only).
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct file_id {
    const char* fextn;                               // ".tif": lower case, leading dot
    int (*ldfctn)(const char* fname, imgdes* image);  // null: cannot be read
    int (*svfctn)(const char* fname, imgdes* image, int ftype);
    int (*infofctn)(const char* fname, char* text);   // text of INFO_TEXT_SIZE characters
};

// TIFF compression tag value -> file type number.
struct CompFt {
    unsigned comp;
    int ftype;
};

#define FILE_TYPE_COUNT 16

extern const file_id FileList[FILE_TYPE_COUNT];
// Save lists by bits per pixel (1, 8, anything else), ended by -1: the types
// an image of that depth may be written as, in the order the save dialog
// offers them.
extern const signed char Savlist1[10];
extern const signed char Savlist8[13];
extern const signed char Savlist24[9];
extern const CompFt compList[5];
// File type of the current image: set by every successful load and by the
// save dialog; the Save command writes this type.
extern int WrFileType;

// The save list for an image of `bppixel` bits.
const signed char* SaveListFor(int bppixel);

// Loads `filnam` into `image`, resizing its buffer to the file's size and
// depth. Discards the undo backup. 0, or a negative code (-11 for a name whose
// extension is not in rows 0..14). After a failure the buffer holds whatever
// the sizing left (the resized or the fallback image); the caller blanks it.
int load_file(const char* filnam, imgdes* image);
// Writes the image area of `image` as file type `ftype`; the routine is chosen
// by the extension of `filnam` (rows 0..15), the option by `ftype`. A save
// that fails leaves the file it was to replace as it was (safe_save.h).
int save_file(const char* filnam, imgdes* image, int ftype);
// Shows the description of the file in a message box "File information"
// owned by hWnd. 0 when shown, else the describe routine's code (nothing shown).
int getInfoOnFile(HWND hWnd, const char* filnam);
// Appends the extension of `filetype` when the file-name part of `fname` has
// no dot (fname must have room for four more characters); then 1 if that
// extension may be saved for an image of `image`'s depth, else 0.
int AddSaveExtn(char* fname, int filetype, imgdes* image);
// Frees `image` and allocates it anew: sizes below 16 become 16. When that
// fails, a 256 x 240 image of DefImgBppixel bits takes its place and the
// failed allocation's code is returned.
int resiz_imgbuf(imgdes* image, int width, int length, int bppixel);

// Row of the extension of `filnam` among rows 0..lastRow, or -1.
int FindFileRow(const char* filnam, int lastRow);
