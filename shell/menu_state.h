// Menu state: each popup of the main menu enables or grays its items when it
// opens, from the depth of the current image, the undo backup, the
// clipboard, the printer, the scanner and the busy count.
#pragma once

#include "platform/win/win.h"

// One enable rule: the item `id` is enabled for the depth classes in `show`
// (1: a 1-bit image, 2: an 8-bit image, 4: any other depth).
struct MENUSTATE {
    unsigned id;
    unsigned char show;
};

// The six rule tables, in their stored order.
extern const MENUSTATE windCmd[3];
extern const MENUSTATE briteCmd[11];
extern const MENUSTATE seuilCmd[6];
extern const MENUSTATE specCmd[16];
extern const MENUSTATE pasteCmd[7];
extern const MENUSTATE convCmd[6];

// The depth class of a bit count: 1 for 1, 2 for 8, else 4.
unsigned DepthClass(int bitcount);
// Applies the rows in order to the items hMenu holds (directly or in a nested
// popup); a row whose item the popup lacks changes nothing.
void enableMenuItemsInList(HMENU hMenu, int bitcount, const MENUSTATE* cmd, int items);
// WM_INITMENUPOPUP of the main window (nothing for the system menu).
void DoMenuUpdate(HWND hWnd, HMENU hMenu, int item, BOOL fSystemMenu);
