// The enable rules of the main menu's popups, applied as each popup opens.
#include "shell/menu_state.h"

#include "commands/scan_cmds.h"
#include "core/frame.h"
#include "files/file_cmds.h"
#include "platform/scan/twscan.h"
#include "shell/view.h"

// Decides, as a menu popup opens, which of its items are enabled and which are grayed.
// DoMenuUpdate recognizes certain popups by an item they hold directly and applies the rules that
// depend on program state there; it then runs the depth tables over the popup, whichever it is.
// Table rows go through enable, which skips items the popup lacks. A row's mask is a sum of depth
// classes, so 6 (2 + 4) grays its item for a 1-bit image alone.
const MENUSTATE windCmd[3] = {{141, 6}, {142, 7}, {143, 7}};
const MENUSTATE briteCmd[11] = {{161, 6}, {162, 6}, {163, 6}, {164, 6}, {165, 6}, {166, 6},
                                {167, 6}, {168, 7}, {169, 6}, {170, 6}, {171, 6}};
const MENUSTATE seuilCmd[6] = {{51682, 6}, {51683, 6}, {51684, 6}, {51686, 6}, {51685, 6}, {51687, 6}};
const MENUSTATE specCmd[16] = {{181, 6}, {182, 6}, {183, 6}, {184, 6}, {185, 6}, {186, 6}, {187, 6}, {188, 6},
                               {189, 6}, {190, 7}, {191, 7}, {195, 7}, {196, 7}, {192, 7}, {193, 7}, {194, 6}};
const MENUSTATE pasteCmd[7] = {{201, 6}, {202, 7}, {203, 6}, {204, 7}, {205, 6}, {206, 6}, {207, 7}};
const MENUSTATE convCmd[6] = {{211, 6}, {212, 4}, {213, 2}, {216, 2}, {214, 1}, {215, 2}};

namespace {

enum : unsigned {
    ID_SAVE = 102,
    ID_PRINT = 105,
    ID_SELECT_SOURCE = 106,
    ID_ACQUIRE = 107,
    ID_EXIT = 108,
    ID_UNDO = 121,
    ID_PASTE_PALETTE = 123,
    ID_PASTE_DIB = 124,
};

// Whether the popup holds the item, directly or in a nested popup.
bool holds(HMENU menu, unsigned id) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        // An entry that opens a nested popup is searched through, not compared itself.
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (holds(sub, id)) return true;
        } else if (GetMenuItemID(menu, i) == id) {
            return true;
        }
    }
    return false;
}

// Whether the popup itself holds the item: tells which popup is opening.
bool holdsDirect(HMENU menu, unsigned id) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i)
        if (!GetSubMenu(menu, i) && GetMenuItemID(menu, i) == id) return true;
    return false;
}

// The lookup comes first so that callers may pass rows meant for other popups.
void enable(HMENU menu, unsigned id, bool on) {
    if (holds(menu, id)) EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// A failed probe leaves ScanDriverReady at 0, so the next opening of the Scan popup tries again;
// once the flag is nonzero, the probe is skipped.
void scanProbe(HWND hWnd) {
    if (ScanDriverReady != 0) return;
    BeginBusy();
    if (TWdetecttwain(hWnd) == 0) ScanDriverReady = 1;
    EndBusy();
}

}  // namespace

// The result is a single bit, ready to be tested against a row's mask: 24 gives 4, and 6 & 4 is
// nonzero.
unsigned DepthClass(int bitcount) { return bitcount == 1 ? 1u : bitcount == 8 ? 2u : 4u; }

// For convCmd and an 8-bit image the class is 2, so 211, 213, 216 and 215 are enabled while 212
// (mask 4) and 214 (mask 1) are grayed.
void enableMenuItemsInList(HMENU hMenu, int bitcount, const MENUSTATE* cmd, int items) {
    const unsigned cls = DepthClass(bitcount);
    for (int i = 0; i < items; ++i) enable(hMenu, cmd[i].id, (cmd[i].show & cls) != 0);
}

void DoMenuUpdate(HWND hWnd, HMENU hMenu, int, BOOL fSystemMenu) {
    if (fSystemMenu) return;
    const int bits = img_bpp(&Image);
    const bool dib = IsClipboardFormatAvailable(CF_DIB) != FALSE;

    if (holdsDirect(hMenu, ID_SAVE)) {  // the File popup
        enable(hMenu, ID_SAVE, (UpdateFlag & UF_MODIFIED) != 0);
        enable(hMenu, ID_PRINT, PrtReady == 1);
        enable(hMenu, ID_EXIT, IsBusy == 0);
        AddMRUFilenamesToMenu(hWnd, hMenu);
    }
    if (holdsDirect(hMenu, ID_UNDO)) {  // the Edit popup
        enable(hMenu, ID_UNDO, BackUp.yes != 0);
        enable(hMenu, ID_PASTE_PALETTE, IsClipboardFormatAvailable(CF_PALETTE) && DepthClass(bits) != 4);
        enable(hMenu, ID_PASTE_DIB, dib);
    }
    if (holdsDirect(hMenu, windCmd[0].id)) {  // the Window popup
        enableMenuItemsInList(hMenu, bits, windCmd, 3);
        // Addressed by zero-based position, so this is the popup's fourth entry; it follows the
        // depth of the display, not of the image.
        EnableMenuItem(hMenu, 3, MF_BYPOSITION | (DisplayBits == 8 ? MF_ENABLED : MF_GRAYED));
    }
    if (holdsDirect(hMenu, ID_SELECT_SOURCE)) {  // the Scan popup
        // Must precede the two lines below, which read the flag it may set.
        scanProbe(hWnd);
        enable(hMenu, ID_SELECT_SOURCE, ScanDriverReady == 1);
        enable(hMenu, ID_ACQUIRE, ScanDriverReady == 1);
    }
    // No popup test is needed from here on, since rows for absent items have no effect.
    enableMenuItemsInList(hMenu, bits, briteCmd, 11);
    enableMenuItemsInList(hMenu, bits, specCmd, 16);
    enableMenuItemsInList(hMenu, bits, seuilCmd, 6);
    enableMenuItemsInList(hMenu, bits, convCmd, 6);
    // Without a DIB on the clipboard the paste items are grayed at every depth, even those whose
    // mask is 7.
    if (dib) {
        enableMenuItemsInList(hMenu, bits, pasteCmd, 7);
    } else {
        for (const MENUSTATE& r : pasteCmd) enable(hMenu, r.id, false);
    }
}
