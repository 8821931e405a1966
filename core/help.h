// Context help: F1 over a highlighted menu item turns the next command into a
// request for its topic (the topic is the help context of the command's row);
// the Contents command; the quit message at shutdown.
//
// The help request lives in HelpFlag from the moment F1 is seen in the menu
// loop until the next command arrives. When the menu closes without choosing
// a command (F1 on an item that opens a submenu, or the menu was dismissed),
// the flag is cleared by a message the main window posts to itself when the
// menu loop ends, two hops down the queue so that the command of a choice
// that closed the menu is always dispatched first (on the desktop backend the
// menu reports its closing before the choice).
#pragma once

#include "platform/win/win.h"

// The main window's private message that clears a stale help request; wParam
// is the number of hops still to go.
#define KV_MENUCLOSED (WM_USER + 0x313)

// WM_ENTERIDLE of the main window: with a menu as the source and F1 down,
// HelpFlag = 1 and a key-down of Enter is posted so that the highlighted item
// is chosen.
void DoEnterIdle(HWND hWnd, UINT source, HWND hwndSource);
// WM_EXITMENULOOP of the main window: posts KV_MENUCLOSED.
void DoExitMenuLoop(HWND hWnd);
// KV_MENUCLOSED: reposts itself while hops remain, then clears HelpFlag.
void DoMenuClosed(HWND hWnd, WPARAM hops);
// "&Contents" (241): the contents of the help file.
void DoMenuHelpIndex(HWND hWnd);
// At shutdown: tells the help viewer to quit.
void QuitHelp(HWND hWnd);
