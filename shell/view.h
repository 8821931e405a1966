// The image view of the main window: painting, captions, scroll ranges and the
// renewal of the view state after a new image.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

void DoPaint(HWND hWnd);
void DoSize(HWND hWnd, UINT state, int cx, int cy);
// Both scroll ranges for `image`: 0 .. max(0, image size - client size).
void set_scroll_ranges(HWND hWnd, imgdes* image);
// "%s - %s (%d x %d x %d)" with AppName, CapName and the size and depth of Image.
void SetMainCaption(HWND hwnd, const char* AppName, const char* CapName);
// "%s - %s" with the window's name and CapName.
void SetChildCaption(HWND hwnd, const char* WndName, const char* CapName);
// After a load or a new image: a non-zero errFlag blanks the image and names it
// "untitled"; captions, selection, scroll ranges and refresh bits are renewed.
void UpdateFileData(HWND hWnd, int errFlag);
