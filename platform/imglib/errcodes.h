// Result codes shared by the imaging library, the algorithms and the program.
// 0 is success; the message of a code is string 65536 + code of the string table.
#pragma once

enum {
    NO_ERROR_CODE = 0,
    BAD_RANGE = -1,      // "Value(s) out of range"
    NO_DIG = -2,         // "Error in receiving image"
    BAD_DSK = -3,        // "Disk full, %s not written"
    BAD_OPN = -4,        // "Cannot open %s"
    BAD_DATA = -5,       // "Invalid Data"
    BAD_TIFF = -6,       // "Unreadable TIF format: %s"
    TIFF_NOPAGE = -51,   // "Requested TIF page not found"
    BAD_BPS = -8,        // "Unsupported TIF bits per sample"
    BAD_CMP = -9,        // "Unsupported compression scheme"
    BAD_CRT = -10,       // "Cannot create %s"
    BAD_FTPE = -11,      // "Invalid filetype: %s"
    BAD_DIB = -12,       // "DIB is compressed and can not be processed"
    VMODE_ERR = -13,     // "Invalid video mode"
    BAD_MEM = -14,       // "Insufficient memory"
    BAD_PIW = -15,       // "Unreadable PIW format: %s"
    BAD_PCX = -16,       // "Unreadable PCX format: %s"
    BAD_GIF = -17,       // "Unreadable GIF format: %s"
    PRT_ERR = -18,       // "Printer error"
    SCAN_ERR = -19,      // "Scanner error"
    BAD_TGA = -25,       // "Unreadable Targa format: %s"
    BAD_BPP = -26,       // "Image bits per pixel not supported by function"
    BAD_BMP = -27,       // "Unreadable BMP format: %s"
    PRT_BUSY = -41,      // "Print function is busy"
    BAD_IBUF = -42,      // "Invalid image buffer address"
    BAD_JPEG = -43,      // "Unreadable JPG format: %s"
    TOO_CMPLX = -44,     // "Group 4 image has too many color changes in a row"
    TWAIN_NOWND = -54,   // "Could not create Twain parent window: %d"
    TWAIN_NOSM = -55,    // "Could not open Twain Source Manager: %d"
    TWAIN_NODS = -56,    // "Could not open Twain Data Source: %d"
    TWAIN_ERR = -57,     // "Twain image acquisition error: %d"
    TWAIN_SCAN_CANCEL = -60,  // "Scan cancelled"
    TWAIN_BUSY = -61,    // "Twain function is busy"
    BAD_DATA_IN_FILE = -62,   // "File contains invalid data"
    BAD_PNG = -63,       // "Unreadable PNG format: %s"
    TWAIN_NOFEED = -66,  // "Auto feeder is empty"
    BAD_TIFF_ORDER = -69,
    BAD_THUMB = -70,
    // Codes raised by the program itself.
    ERR_PATH_NOT_FOUND = -151,
    ERR_REGISTER_CLASS = -152,
    ERR_CREATE_MAIN = -153,
    ERR_CREATE_FLOAT = -154,
    ERR_CREATE_HISTO = -155,
    ERR_OPEN_CLIPBOARD = -156,
    ERR_NO_DIB = -157,
    ERR_CREATE_BACKUP = -158,
    ERR_NO_BACKUP = -159,
    ERR_AREA_EMPTY = -160,
    ERR_CLOSE_CLIPBOARD = -161,
    ERR_EMPTY_CLIPBOARD = -162,
    ERR_SET_CLIPBOARD = -163,
    ERR_NO_HELP = -164,
    ERR_NO_FILENAME = -166,
    ERR_GENERIC = -167,  // "Error encountered"
};
