// The image view of the main window: painting, captions, scroll ranges and
// scrolling, the cursor rule, the display-mode, descriptor and printer state,
// and the renewal of the view state after a new image.
#pragma once

#include <string>

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Cursors of the main window (loaded at start-up).
extern HCURSOR hCross, hArrow, hMove;

void DoPaint(HWND hWnd);
void DoSize(HWND hWnd, UINT state, int cx, int cy);
// Both scroll ranges for `image`: 0 .. max(0, image size - client size).
void set_scroll_ranges(HWND hWnd, imgdes* image);

// How far a scroll request moves a bar at position `pos` whose range ends at
// `max`, in a client of `size` pixels along the bar: a line is size/16 + 1, a
// page size/2 + 1, a thumb release goes to `thumb`, tracking moves nothing.
int ScrollDelta(int code, int size, int pos, int thumb, int max);
// `thumb` is the full 32-bit thumb position.
void DoVScroll(HWND hWnd, HWND hwndCtl, int code, int thumb);
void DoHScroll(HWND hWnd, HWND hwndCtl, int code, int thumb);
// Keyboard scrolling: posts the scroll request of the key (the end-scroll
// code on key up).
void DoKey(HWND hWnd, UINT vk, BOOL fDown, int cRepeat, UINT flags);
// The cursor rule: hour-glass while busy, the cross over the image, the arrow
// elsewhere.
void DoMouseMove(HWND hWnd, int x, int y, UINT keyFlags);
int DoQueryPalette(HWND hWnd);
void DoPaletteChanged(HWND hWnd, HWND hwndPaletteChange);
void DoActivate(HWND hWnd, UINT state, HWND hwndActDeact, BOOL fMinimized);
// The printer check: PrtReady is 1 when the default printer takes bitmaps.
void DoWinIniChanged(HWND hWnd, const char* section);
extern int PrtReady;

// "%s - %s (%d x %d x %d)" with AppName, CapName and the size and depth of
// Image, cut at 79 bytes on a UTF-8 character boundary.
void SetMainCaption(HWND hwnd, const char* AppName, const char* CapName);
// "%s - %s" with the window's name and CapName, cut the same way.
void SetChildCaption(HWND hwnd, const char* WndName, const char* CapName);
// The caption cut rule on its own: at most `limit` bytes, never half a
// character.
std::string CutCaption(const std::string& text, size_t limit);

// After a load or a new image: a non-zero errFlag blanks the image and names it
// "untitled"; captions, selection, scroll ranges and refresh bits are renewed.
void UpdateFileData(HWND hWnd, int errFlag);

// The screen palette of the view (none on true-colour screens).
extern HPALETTE HPalette;
// The check mark of the display mode's menu item (144 + ColorRednMode).
void CheckDisplayMode(HWND hWnd);
// Commands 144-146: how a deep image is shown on a screen of 8 bits or less.
void DoMenuColreddisp(HWND hWnd, int id);
// Command 142: the fields of Image in a message box.
void DoMenuImgdes(HWND hWnd);
