// The morphology commands. Dilatation, Erosion, Aperture and Closure check the
// depth before their dialog, so an unsuitable image never shows it; then,
// inside the frame and after the undo copy, they count the area's levels and
// take the two-level steps for an area of at most two levels (a refused image
// also goes to them; the engine then reports its own refusal). Skeleton has
// no dialog and no check of its own: it refuses an area of three levels or
// more with its own message, changing neither the image nor the refresh bits.
//
// A count that failed for want of memory is reported as such (-14) and
// nothing runs: taken as "at most two levels" it would turn a photograph into
// a two-level image, or thin it, and report success.
#include "commands/morpho_cmds.h"

#include "algorithms/morphology/morpho.h"
#include "core/frame.h"
#include "platform/imglib/errcodes.h"

int Dilate_8Vals[1] = {1};
int Erode_8Vals[1] = {1};
int Open_8Vals[1] = {1};
int Close_8Vals[1] = {1};
const char* Morpho_8Strs[1] = {"Structure radius"};
IPinfo Dilate_8Info = {"Dilatation", Morpho_8Strs, Dilate_8Vals, 1, 15, 1, DLG_ONE_ARG, nullptr};
IPinfo Erode_8Info = {"Erosion", Morpho_8Strs, Erode_8Vals, 1, 15, 1, DLG_ONE_ARG, nullptr};
IPinfo Open_8Info = {"Aperture", Morpho_8Strs, Open_8Vals, 1, 15, 1, DLG_ONE_ARG, nullptr};
IPinfo Close_8Info = {"Closure", Morpho_8Strs, Close_8Vals, 1, 15, 1, DLG_ONE_ARG, nullptr};

int MorphoCodeForLevels(int levels, int grey, int two_level) {
    if (levels == BAD_MEM) return BAD_MEM;
    return levels >= 3 ? grey : two_level;
}

namespace {

void RunMorpho(HWND hWnd, IPinfo* info, int grey, int two_level) {
    if (!CheckImageGrayOrRGB(hWnd)) return;
    DefInfo = info;
    if (ShowDlgBox(hWnd) != 1) return;
    const int radius = info->val[0];
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, [=] {
        const int code = MorphoCodeForLevels(test_binaire(&Image), grey, two_level);
        if (code < 0) return code;
        return morpho_8bits(code, radius, &Image, &Image, hWnd);
    });
}

}  // namespace

void DoMenuDilate_8(HWND hWnd) { RunMorpho(hWnd, &Dilate_8Info, MORPHO_DILATE_8, MORPHO_DILATE_2); }
void DoMenuErode_8(HWND hWnd) { RunMorpho(hWnd, &Erode_8Info, MORPHO_ERODE_8, MORPHO_ERODE_2); }
void DoMenuOpen_8(HWND hWnd) { RunMorpho(hWnd, &Open_8Info, MORPHO_OPEN_8, MORPHO_OPEN_2); }
void DoMenuClose_8(HWND hWnd) { RunMorpho(hWnd, &Close_8Info, MORPHO_CLOSE_8, MORPHO_CLOSE_2); }

void DoMenuSkelet_8(HWND hWnd) {
    BeginBusy();
    // Without a backup the thinning still runs; Undo is then not available.
    MakeBackUp(&Image, &BackUp);
    const int levels = test_binaire(&Image);
    if (levels >= 3) {
        MessageBox(nullptr, "This is not a binary image", szAppName, MB_OK | MB_ICONERROR);
    } else {
        const int rc = levels == BAD_MEM ? BAD_MEM : morpho_8bits(MORPHO_SKELETON, 1, &Image, &Image, hWnd);
        UpdateFlag |= REFRESH_PALETTE;
        if (rc) error_handler(hWnd, rc);
    }
    EndBusy();
}
