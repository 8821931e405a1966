// Choosing the image area with the mouse: the outline of the area and the
// rubber-band drag over the main window.
//
// The outline is drawn by inverting pixels, so drawing the same rectangle a
// second time restores the screen: that is how an outline is erased before
// the area changes and drawn again afterwards.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

// Puts rc in order in place, then inverts its outline on hdc (whose origin
// the caller has set to the scroll position): four one-pixel strips that
// together cover every pixel of the perimeter exactly once. A rectangle with
// no width or no height draws nothing.
void DrawSelect(HDC hdc, RECT* rc);
// The same on the window's own device context, origin at its scroll position.
void DrawArea(HWND hwnd, RECT* rc);

// One drag from client point pt. Returns 1 and stores the new rectangle
// (image coordinates, inclusive, in order) in *rcArea when one was chosen;
// 0 with *rcArea unchanged for a press outside the image, a click, or a
// rectangle whose (right - left) * (bottom - top) is at most 4.
//
// While the button is down only mouse messages are taken from the queue. The
// moving corner is clipped to the image; at an edge of the window the view
// scrolls by one line per axis at most every 100 ms. Each pass of the loop
// sleeps 10 ms. The drag ends on the button's release, and also when the
// window lost the mouse capture or a mouse message shows the left button up
// (a release lost to a broken pointer grab): both count as a release.
int TrackMouse(HWND hwnd, POINT pt, RECT* rcArea, imgdes* image);

// WM_LBUTTONDOWN of the main window: a drag; a new rectangle becomes the area
// of Image, and the open histogram window follows it.
void DoLButtonDown(HWND hWnd, BOOL fDoubleClick, int x, int y, UINT keyFlags);
