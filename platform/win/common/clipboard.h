// The clipboard seam between the window core and a backend: what the system
// clipboard offers, as MIME types and their bytes (the shape of a QMimeData),
// in the order the offerer listed them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win/common/clipformats.h"

typedef std::vector<std::pair<std::string, KvBytes>> KvClipData;

// Implemented by the backend. Read takes a snapshot of what the clipboard
// offers now (other programs are never blocked by our OpenClipboard); false
// when the clipboard cannot be reached. Write replaces the clipboard's
// content by `data` (taken over, so that an image's bytes are not copied
// once more) and makes the program its owner; false on failure. When
// `data` holds "image/bmp", the backend also offers "image/png", made with
// kvClipPngOfBmp when another program first asks for it.
bool kvBackendClipboardRead(KvClipData* data);
bool kvBackendClipboardWrite(KvClipData&& data);

// Core side. Reset closes the clipboard and frees what it handed out (before
// the drawing objects are reset). FailNext makes the next call of one kind
// fail once, so that tests reach every clipboard error of the program.
enum KvClipFail { KV_CLIP_FAIL_OPEN = 1, KV_CLIP_FAIL_EMPTY, KV_CLIP_FAIL_SET, KV_CLIP_FAIL_CLOSE };
void kvResetClipboard();
// The PNG file of a BMP file the program put on the clipboard.
bool kvClipPngOfBmp(const KvBytes& bmp, KvBytes* png);
// Lets the imaging library make and read logical palettes (imgtowinpal,
// wintoimgpal); done by OpenClipboard and CreatePalette.
void kvRegisterPaletteCalls();
void kvClipboardFailNext(KvClipFail what);
