// The configuration profile "VELMONTA.INI", section "KORVANE": the 24-bit
// display mode, the recent files and the default size of a new image, read
// at start-up and written back at shutdown. Numbers are written as unsigned
// decimals; a value outside its range is ignored and the default kept.
#include "shell/profile.h"

#include <climits>
#include <cstdio>

#include "core/korvane.h"
#include "files/file_cmds.h"
#include "shell/view.h"
#include "ui/newimage.h"

const char szProfileName[] = "VELMONTA.INI";

unsigned readProfile(const char* cfgStr, int defvalue) {
    return GetPrivateProfileInt(szAppName, cfgStr, defvalue, szProfileName);
}

void writeProfile(const char* cfgStr, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    WritePrivateProfileString(szAppName, cfgStr, text, szProfileName);
}

void GetProgCfgData(HWND hWnd) {
    int mode = (int)readProfile("ColRedMode", ColorRednMode);
    if (mode >= 0 && mode <= 2) ColorRednMode = mode;
    CheckDisplayMode(hWnd);
    int count = (int)readProfile("MruCount", 0);
    if (count >= 0 && count <= MRU_MAX) {
        // From the last key to the first, so that key 1 ends on top.
        for (int n = count; n >= 1; --n) {
            char key[16], name[PATH_MAX];
            std::snprintf(key, sizeof key, "%s%d", "MruName", n);
            GetPrivateProfileString(szAppName, key, "", name, sizeof name, szProfileName);
            InsertMRUfilename(hWnd, name);
        }
    }
    NewImageDefs.width = (int)readProfile("NewImageWidth", NewImageDefs.width);
    NewImageDefs.length = (int)readProfile("NewImageLength", NewImageDefs.length);
    int bits = (int)readProfile("NewImageBitcount", NewImageDefs.bitcount);
    if (bits == 1 || bits == 8 || bits == 24) NewImageDefs.bitcount = bits;
}

void SetProgCfgData(HWND hWnd) {
    writeProfile("ColRedMode", (unsigned)ColorRednMode);
    writeProfile("MruCount", (unsigned)MRUfilenames.count);
    for (int n = 1; n <= MRUfilenames.count; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "%s%d", "MruName", n);
        WritePrivateProfileString(szAppName, key, MRUfilenames.name[n - 1], szProfileName);
    }
    writeProfile("NewImageWidth", (unsigned)NewImageDefs.width);
    writeProfile("NewImageLength", (unsigned)NewImageDefs.length);
    writeProfile("NewImageBitcount", (unsigned)NewImageDefs.bitcount);
}
