// The configuration profile of the desktop program (private profile file
// "VELMONTA.INI", section "KORVANE", in the user's configuration folder).
#pragma once

#include "platform/win/win.h"

extern const char szProfileName[];

// An integer of the section, or defvalue.
unsigned readProfile(const char* cfgStr, int defvalue);
// Writes value as unsigned decimal text.
void writeProfile(const char* cfgStr, unsigned value);
// At start-up: the display mode (0-2), the recent files (a count of 0-5,
// read from the last key to the first), the new-image size and depth (1, 8
// or 24).
void GetProgCfgData(HWND hWnd);
// At shutdown, in this order: ColRedMode, MruCount, MruName1.., NewImageWidth,
// NewImageLength, NewImageBitcount. Keys beyond the count stay in the file.
void SetProgCfgData(HWND hWnd);
