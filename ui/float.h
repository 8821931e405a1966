// The floating paste window: the clipboard image shown over the view, where
// the user drags it into place before it is pasted or combined.
//
// The window is a borderless child of the main window that answers every hit
// test as a caption, so the window system moves it with the pointer. A
// double-click or Insert commits its position, Escape or Delete abandons it.
// FloatClipping runs the placement's own message loop (no accelerators) and
// hands back whether to paste (pasteIt) and where (rc, image coordinates,
// inclusive). A placement that lies wholly outside the image gives an rc
// with right < left or bottom < top: the paste commands then paste nothing.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct FloatInfo {
    imgdes image;  // the clipboard image; its area skips what falls left of or above the image
    RECT rc;       // after a commit: where it goes in the current image
    HWND hwnd;     // the floating window, null when none
    int moving;    // 1 while the loop goes on
    int pasteIt;   // 1 when the user committed
};
extern FloatInfo FloatData;
extern HPALETTE HPalFloat;
extern const char szFloatName[];  // "Float": class name and title

// 0 (FloatData tells the outcome), or -154 when the window cannot be made.
// With a floating window already open: 0 at once, nothing else done.
int FloatClipping(HWND hWnd, imgdes* image);
LRESULT FloatWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Keys of the main window while a paste floats: 1 when the key was used.
int ProcessFloatKeys(int vkey);
// State 1 enables, anything else grays, the top-level menus 0 to 6.
void enableMainMenu(HWND hWnd, int state);
// The window class "Float" (double-clicks, no class cursor).
BOOL RegisterFloatClass(HINSTANCE instance);
// Ends a running placement as abandoned (the main window is closing); true
// when one was running.
bool AbandonFloat();
