// The clipboard commands: Copy, Paste Palette, Paste DIB and the
// PasteSpecial combinations of the placed clipboard image with the image.
#pragma once

#include "platform/imglib/imglib.h"
#include "platform/win/win.h"

struct IPinfo;
extern IPinfo WtavgInfo;  // "Weighted Average": percent source 0..100, 50
extern IPinfo CoverInfo;  // "Cover": threshold 0..255, 50

void DoMenuCopy(HWND hWnd);
void DoMenuPastepal(HWND hWnd);
// 124 Paste DIB, 201 Add, 202 And, 204 Or, 205 Subtract, 207 Xor.
void DoMenuPastedib(HWND hWnd, int id);
// 206 Weighted average, 203 Cover: their dialog, then the paste.
void DoMenuWtavg(HWND hWnd, int id);
// Mode 1 fetches the clipboard's DIB and has it placed, mode 0 releases what
// mode 1 took (always called after mode 1).
int GetClipping(int mode, HWND hwnd);

// The clipboard image raised to the depth of `image` where that loses
// nothing (1-bit to 8-bit gray, any palette depth to 24 bits), so that a
// gray picture pastes into a colour image. 0 when nothing was needed or the
// conversion was made (*converted then owns a new image), else the
// library's code; depths that cannot be raised without loss stay as they
// are and the combination refuses them.
int RaiseClipDepth(const imgdes* clip, const imgdes* image, imgdes* converted);
