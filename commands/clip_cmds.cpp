// The clipboard commands.
//
// Copy puts the image area on the clipboard as a packed DIB (and the palette
// of a palette image). The paste commands fetch the clipboard's DIB, let the
// user place it with the floating window, and then copy or combine it into
// the placed rectangle inside the operation frame, so Undo restores that
// rectangle. Paste Palette replaces the palette and remaps every pixel; it
// cannot be undone, so it discards the backup that an earlier command left,
// and it marks the image as changed.
//
// Depths: a clipboard image shallower than the image is raised first where
// nothing is lost (a 1-bit image to 8-bit gray, a palette image to 24 bits);
// otherwise the depths must match, except for Paste DIB into an 8-bit image,
// which maps any pasted pixel to the nearest colour of the image's palette.
#include "commands/clip_cmds.h"

#include <cstring>
#include <vector>

#include "core/frame.h"
#include "core/korvane.h"
#include "platform/imglib/imgops.h"
#include "platform/imglib/memory.h"
#include "platform/imglib/winpal.h"
#include "ui/float.h"
#include "ui/param_dialogs.h"
#include "ui/select.h"

int WtavgVals[1] = {50};
int CoverVals[1] = {50};
static const char* WtavgStrs[] = {"Percent source"};
static const char* CoverStrs[] = {"Threshold"};
IPinfo WtavgInfo = {"Weighted Average", WtavgStrs, WtavgVals, 0, 100, 1, DLG_ONE_ARG, nullptr};
IPinfo CoverInfo = {"Cover", CoverStrs, CoverVals, 0, 255, 1, DLG_ONE_ARG, nullptr};

namespace {

// What GetClipping(1) holds until GetClipping(0).
HGLOBAL hMem = nullptr;
int oclip = 0;
int newdib = 0;

bool areaReversed(const RECT& r) { return r.right < r.left || r.bottom < r.top; }

}  // namespace

int RaiseClipDepth(const imgdes* clip, const imgdes* image, imgdes* converted) {
    zeroimgdes(converted);
    const int from = img_bpp(clip), to = img_bpp(image);
    if (from >= to) return NO_ERROR_CODE;
    imgdes src = *clip;
    imgdes eight{};
    int rc = NO_ERROR_CODE;
    if (from == 1) {
        // 1 -> 8: the luminance of each pixel's palette colour.
        if ((rc = allocimage(&eight, img_width(clip), img_height(clip), 8))) return rc;
        setimagearea(&src, 0, 0, (unsigned)img_width(clip) - 1, (unsigned)img_height(clip) - 1);
        if ((rc = convert1bitto8bit(&src, &eight))) {
            freeimage(&eight);
            return rc;
        }
        setimagearea(&eight, clip->stx, clip->sty, clip->endx, clip->endy);
        if (to == 8) {
            *converted = eight;
            return NO_ERROR_CODE;
        }
        src = eight;
    } else if (from != 8 || to != 24) {
        return NO_ERROR_CODE;  // 4-bit sources: left to the combination's own check
    }
    imgdes rgb{};
    if ((rc = allocimage(&rgb, img_width(clip), img_height(clip), 24)) == 0) {
        imgdes whole = src;
        setimagearea(&whole, 0, 0, (unsigned)img_width(clip) - 1, (unsigned)img_height(clip) - 1);
        rc = convertpaltorgb(&whole, &rgb);
        if (rc == 0) {
            setimagearea(&rgb, clip->stx, clip->sty, clip->endx, clip->endy);
            *converted = rgb;
        } else {
            freeimage(&rgb);
        }
    }
    freeimage(&eight);
    return rc;
}

int GetClipping(int mode, HWND hwnd) {
    if (mode == 0) {
        if (hMem) {
            GlobalUnlock(hMem);
            hMem = nullptr;
        }
        if (oclip) {
            CloseClipboard();
            oclip = 0;
        }
        if (newdib) {
            freeimage(&FloatData.image);
            newdib = 0;
        }
        zeroimgdes(&FloatData.image);
        return NO_ERROR_CODE;
    }
    zeroimgdes(&FloatData.image);
    newdib = 0;
    hMem = nullptr;
    oclip = OpenClipboard(hwnd) ? 1 : 0;
    if (!oclip) return ERR_OPEN_CLIPBOARD;
    HGLOBAL data = GetClipboardData(CF_DIB);
    if (!data) return ERR_NO_DIB;
    auto* dib = static_cast<unsigned char*>(GlobalLock(data));
    hMem = data;
    const size_t size = GlobalSize(data);
    int rc = setupimgdes(dib, size, &FloatData.image);
    if (rc) {
        zeroimgdes(&FloatData.image);
        rc = dibtoimage(dib, size, &FloatData.image);
        if (rc) return rc;
        newdib = 1;
    }
    if ((rc = FloatClipping(hwnd, &FloatData.image))) return rc;
    if (FloatData.pasteIt && !areaReversed(FloatData.rc)) recttoimagearea(&FloatData.rc, &Image);
    return NO_ERROR_CODE;
}

namespace {

int combine(int id, imgdes* clip) {
    switch (id) {
    case 124:
        return img_bpp(&Image) == 8 ? matchcolorimageex(clip, &Image, 1) : copyimagebits(clip, &Image);
    case 201: return addimage(&Image, clip, &Image);
    case 202: return andimage(&Image, clip, &Image);
    case 204: return orimage(&Image, clip, &Image);
    case 205: return subimage(&Image, clip, &Image);
    case 207: return xorimage(&Image, clip, &Image);
    case 206: return wtaverage(WtavgVals[0], clip, &Image, &Image);
    case 203: return cover(CoverVals[0], &Image, clip, &Image);
    default: return BAD_DATA;
    }
}

// Steps 1 to 6 of every paste: fetch and place, then inside the frame the
// backup and the combination of `id`, and the release of the clipboard.
void Paste(HWND hWnd, int id) {
    if (FloatData.hwnd) return;
    int rc = GetClipping(1, hWnd);
    if (rc == 0 && FloatData.pasteIt) {
        if (areaReversed(FloatData.rc)) {
            // Dragged wholly off the image: nothing to paste, and the
            // backup of the previous command stays.
            rc = ERR_AREA_EMPTY;
        } else {
            BeginBusy();
            MakeBackUp(&Image, &BackUp);
            imgdes raised{};
            // Paste DIB maps any depth onto an 8-bit image's palette itself.
            const bool raise = !(id == 124 && img_bpp(&Image) == 8);
            rc = raise ? RaiseClipDepth(&FloatData.image, &Image, &raised) : 0;
            if (rc == 0) {
                rc = combine(id, raised.bmh ? &raised : &FloatData.image);
                freeimage(&raised);
            }
            if (rc == 0) {
                UpdateFlag |= REFRESH_PALETTE;
                DrawArea(hWnd, &AreaData.rcArea);
                imageareatorect(&Image, &AreaData.rcArea);
                DrawArea(hWnd, &AreaData.rcArea);
            } else {
                recttoimagearea(&AreaData.rcArea, &Image);
            }
            EndBusy();
        }
    }
    GetClipping(0, hWnd);
    if (rc) error_handler(hWnd, rc);
}

}  // namespace

void DoMenuPastedib(HWND hWnd, int id) { Paste(hWnd, id); }

void DoMenuWtavg(HWND hWnd, int id) {
    DefInfo = id == 206 ? &WtavgInfo : &CoverInfo;
    if (ShowDlgBox(hWnd) != 1) return;
    Paste(hWnd, id);
}

void DoMenuCopy(HWND hWnd) {
    RECT rc;
    imageareatorect(&Image, &rc);
    // The area is inclusive: one pixel wide or high is a real area; only a
    // reversed one is empty.
    if (rc.right < rc.left || rc.bottom < rc.top) {
        error_handler(hWnd, ERR_AREA_EMPTY);
        return;
    }
    if (!OpenClipboard(hWnd)) {
        error_handler(hWnd, ERR_OPEN_CLIPBOARD);
        return;
    }
    BeginBusy();
    int code = NO_ERROR_CODE;
    if (!EmptyClipboard()) {
        code = ERR_EMPTY_CLIPBOARD;
    } else {
        unsigned char* dib = nullptr;
        size_t size = 0;
        code = imagetodib(&Image, &dib, &size);
        if (code == 0) {
            HGLOBAL h = GlobalAlloc(GHND, size);
            if (!h) {
                code = BAD_MEM;
            } else {
                kv_copy_bytes(GlobalLock(h), dib, size);
                GlobalUnlock(h);
                if (!SetClipboardData(CF_DIB, h)) {
                    GlobalFree(h);
                    code = ERR_SET_CLIPBOARD;
                }
            }
            kv_free(dib);
        }
        if (code == 0) {
            HPALETTE hPal = nullptr;
            code = imgtowinpal(&Image, &hPal);
            if (code == 0 && hPal && !SetClipboardData(CF_PALETTE, hPal)) DeleteObject(hPal);
        }
    }
    if (!CloseClipboard()) code = ERR_CLOSE_CLIPBOARD;
    EndBusy();
    if (code) error_handler(hWnd, code);
}

void DoMenuPastepal(HWND hWnd) {
    if (!OpenClipboard(hWnd)) {
        error_handler(hWnd, ERR_OPEN_CLIPBOARD);
        return;
    }
    HPALETTE hPal = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
    if (!hPal) {
        CloseClipboard();
        return;
    }
    int code = NO_ERROR_CODE;
    RECT kept;
    imageareatorect(&Image, &kept);
    setimagearea(&Image, 0, 0, (unsigned)img_width(&Image) - 1, (unsigned)img_height(&Image) - 1);
    if (img_bpp(&Image) > 8 || !Image.palette) {
        code = BAD_BPP;  // nothing to replace: a 24-bit image has no palette
    } else {
        imgdes old = Image;
        std::vector<RGBQUAD> oldPalette;
        try {
            oldPalette.resize((size_t)Image.colors);
        } catch (const std::bad_alloc&) {
            code = BAD_MEM;
        }
        if (code == 0) {
            old.palette = oldPalette.data();
            copyimagepalette(&Image, &old);
            code = wintoimgpal(hPal, &Image);
            if (code == 0) {
                // Every pixel changes its index: an earlier backup no longer
                // matches the image, and Undo would write old indices over
                // remapped ones.
                DiscardBackUp();
                matchcolorimageex(&old, &Image, 1);
                Image.imgtype &= ~1;
                UpdateFlag |= UF_MODIFIED | 14u;
            }
        }
    }
    recttoimagearea(&kept, &Image);
    CloseClipboard();
    if (code) error_handler(hWnd, code);
}
