// The string table. Error messages are string 65536 + code; strings 0..15 are
// the display names of the file types.
#include "resources/resources.h"

namespace {

// Keeps the program's texts in one constant table and looks them up by number. File type names and
// a few general texts use small ids, while error codes, which are negative, are shifted by 65536
// so that they become positive ids far above the others. FindStringResource scans the table and
// hands back the stored literal itself, with any placeholders still in it.
struct StringRow {
    // Should be unique: the search stops at the first match, so a second row with the same id
    // would never be returned.
    UINT id;
    // Some texts contain %s or %d. The code that formats such a text must pass exactly one
    // argument of that kind.
    const char* text;
};

// The sum is formed as int and then made unsigned: code -14 gives 65522, -1 gives 65535 and -167
// gives 65369.
#define ERRSTR(code, text) {(UINT)(65536 + (code)), text}

// The rows need no particular order, and the codes have gaps, such as -165. Text 251 is a file
// filter: labels and patterns alternate, each ended by "~", so a new format needs its pattern
// added between the right marks.
const StringRow kStrings[] = {
    // File type names.
    {0, "TIF"},
    {1, "TIF LZW"},
    {2, "TIF PackBits"},
    {3, "TIF Group 3"},
    {4, "TIF Group 4"},
    {5, "PCX"},
    {6, "GIF"},
    {7, "TGA"},
    {8, "TGA Comp"},
    {9, "BMP"},
    {10, "BMP RLE8"},
    {11, "JPG"},
    {12, "JPG medium quality"},
    {13, "BIF"},
    {14, "PNG"},
    {15, "EPS"},
    {251, "All Importable Files~*.TIF;*.PCX;*.GIF;*.TGA;*.BMP;*.JPG;*.PNG;*.BIF~All Files (*.*)~*.*~"},
    {252, "SPIN.DLL not found"},
    // Error messages.
    ERRSTR(-167, "Error encountered"),
    ERRSTR(-166, "No filename selected"),
    ERRSTR(-164, "Help is not available for the item selected"),
    ERRSTR(-163, "Error in setting clipboard"),
    ERRSTR(-162, "Could not empty clipboard"),
    ERRSTR(-161, "Could not close clipboard"),
    ERRSTR(-160, "Image area is empty"),
    ERRSTR(-159, "Backup image area does not exist"),
    ERRSTR(-158, "Could not create backup copy of image area"),
    ERRSTR(-157, "No DIB on clipboard"),
    ERRSTR(-156, "Could not open clipboard"),
    ERRSTR(-155, "Could not create histogram window"),
    ERRSTR(-154, "Could not create floating window"),
    ERRSTR(-153, "Could not create main window"),
    ERRSTR(-152, "Error registering window class"),
    ERRSTR(-151, "Path not found: %s"),
    ERRSTR(-70, "Thumbnail size out of range"),
    ERRSTR(-69, "Can't append an Intel-type TIF to a Motorola-type TIF"),
    ERRSTR(-66, "Auto feeder is empty"),
    ERRSTR(-63, "Unreadable PNG format: %s"),
    ERRSTR(-62, "File contains invalid data"),
    ERRSTR(-61, "Twain function is busy"),
    ERRSTR(-60, "Scan cancelled"),
    ERRSTR(-59, "Data type mismatch"),
    ERRSTR(-58, "None of the elements in two lists were equal"),
    ERRSTR(-57, "Twain image acquisition error: %d"),
    ERRSTR(-56, "Could not open Twain Data Source: %d"),
    ERRSTR(-55, "Could not open Twain Source Manager: %d"),
    ERRSTR(-54, "Could not create Twain parent window: %d"),
    ERRSTR(-51, "Requested TIF page not found"),
    ERRSTR(-44, "Group 4 image has too many color changes in a row"),
    ERRSTR(-43, "Unreadable JPG format: %s"),
    ERRSTR(-42, "Invalid image buffer address"),
    ERRSTR(-41, "Print function is busy"),
    ERRSTR(-40, "Error in locking memory"),
    ERRSTR(-34, "Function timed out"),
    ERRSTR(-33, "No data from device"),
    ERRSTR(-32, "COM port not initialized"),
    ERRSTR(-31, "Serial data reception error"),
    ERRSTR(-27, "Unreadable BMP format: %s"),
    ERRSTR(-26, "Image bits per pixel not supported by function"),
    ERRSTR(-25, "Unreadable Targa format: %s"),
    ERRSTR(-19, "Scanner error"),
    ERRSTR(-18, "Printer error"),
    ERRSTR(-17, "Unreadable GIF format: %s"),
    ERRSTR(-16, "Unreadable PCX format: %s"),
    ERRSTR(-15, "Unreadable PIW format: %s"),
    ERRSTR(-14, "Insufficient memory"),
    ERRSTR(-13, "Invalid video mode"),
    ERRSTR(-12, "DIB is compressed and can not be processed"),
    ERRSTR(-11, "Invalid filetype: %s"),
    ERRSTR(-10, "Cannot create %s"),
    ERRSTR(-9, "Unsupported compression scheme"),
    ERRSTR(-8, "Unsupported TIF bits per sample"),
    ERRSTR(-6, "Unreadable TIF format: %s"),
    ERRSTR(-5, "Invalid Data"),
    ERRSTR(-4, "Cannot open %s"),
    ERRSTR(-3, "Disk full, %s not written"),
    ERRSTR(-2, "Error in receiving image"),
    ERRSTR(-1, "Value(s) out of range"),
};

}  // namespace

// Expects the final id, so an error code has to be shifted by 65536 first. The result points to a
// literal that lives as long as the program and must be neither changed nor freed.
const char* FindStringResource(UINT id) {
    for (const StringRow& r : kStrings)
        if (r.id == id) return r.text;
    // An id without a row gives null, not an empty string; 16 and 65371 (code -165) are examples.
    return nullptr;
}
