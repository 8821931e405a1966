// What the headless and desktop open/save dialogs share: the CDM_ text
// answers, the hook notifications and the fields filled on OK.
#pragma once

#include <string>

#include "platform/win/win.h"

// A CDM_ text answer: copies `text` into the caller's buffer and returns its
// length with the NUL, or minus the size needed (nothing copied) when the
// buffer is too small, so that a longer name is never cut.
LRESULT kvFileDlgText(const std::string& text, WPARAM size, LPARAM buffer);
// WM_NOTIFY with an OFNOTIFY of `code` to the hook's dialog (0 without one).
UINT_PTR kvFileDlgNotify(HWND hook, HWND dialog, OPENFILENAME* ofn, UINT code);
// The fields of a dialog ended with OK on `path` (already in lpstrFile): the
// file title and the offsets of the name and its extension.
void kvFileDlgDone(OPENFILENAME* ofn, const std::string& path);
