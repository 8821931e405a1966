// The library-backed image commands.
//
// Most run in the plain operation frame (RunOperation): dialog if any, busy,
// undo backup, the library call on Image, the repaint value, the report.
// Rotate, Resize, the conversions and Reduce palette colors build a new image
// in a temporary record that replaces Image only when the call succeeded.
//
// Values the dialogs accept but that have no meaning (Posterize with 0
// levels, a convolution divisor of 0, a resize percentage giving no pixel)
// are reported as "Invalid Data" before anything is done: no backup is taken
// or discarded and the image is not marked as changed.
//
// Choices of ours: the rotation box is computed in 64-bit arithmetic (32 bits
// would wrap round for areas above 131071 pixels a side and give a box too
// small) and a box wider or taller than an image can be is "Insufficient
// memory"; an angle that is not finite is "Value(s) out of range". After
// Reduce palette colors the image's descriptor still names all the entries
// of its palette (those past the final colours black), because Undo copies
// back only as many palette entries as the current image names.
#include "commands/image_cmds.h"

#include <climits>
#include <cmath>

#include "core/frame.h"
#include "platform/imglib/imgops.h"
#include "shell/view.h"

// ---- parameter records -------------------------------------------------------
int ExpaVals[2] = {20, 240};
int ChanVals[1] = {10};
int MultVals[1] = {4};
int DiviVals[1] = {4};
int ExchVals[3] = {20, 50, 200};
int KodaVals[1] = {128};
signed char ConvVals[10] = {0, -1, 0, -1, 5, -1, 0, -1, 0, 1};
int PixeVals[1] = {8};
int PostVals[1] = {8};
int ErodeVals[1] = {165};
int DilateVals[1] = {165};
int ResiVals[1] = {100};
int RedPalColsVals[1] = {16};
double GammaVals[1] = {0.5};
double RotaVals[1] = {90.0};

static const char* ExpaStrs[] = {"Min", "Max"};
static const char* ChanStrs[] = {"Amount"};
static const char* MultStrs[] = {"Multiplier"};
static const char* DiviStrs[] = {"Divisor"};
static const char* ExchStrs[] = {"Min", "Max", "New"};
static const char* KodaStrs[] = {"Threshold"};
static const char* PixeStrs[] = {"Factor"};
static const char* PostStrs[] = {"Levels"};
static const char* ErodeStrs[] = {"Erosion amount"};
static const char* DilateStrs[] = {"Dilation amount"};
static const char* ResiStrs[] = {"Percent original"};
static const char* RedPalColsStrs[] = {"Final colors"};
static const char* GammaStrs[] = {"Factor"};
static const char* RotaStrs[] = {"Angle in degrees"};

IPinfo ExpaInfo = {"Expand Contrast", ExpaStrs, ExpaVals, 0, 255, 2, DLG_TWO_ARGS, nullptr};
IPinfo ChanInfo = {"Change Intensity Levels", ChanStrs, ChanVals, -255, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo MultInfo = {"Multiply Levels", MultStrs, MultVals, 0, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo DiviInfo = {"Divide Levels", DiviStrs, DiviVals, 1, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo ExchInfo = {"Exchange Intensity Levels", ExchStrs, ExchVals, 0, 255, 3, DLG_THREE_ARGS, nullptr};
IPinfo KodaInfo = {"User Thresholding", KodaStrs, KodaVals, 0, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo ConvInfo = {"Matrix Convolution", nullptr, nullptr, -127, 127, 10, DLG_MATCONV, ConvVals};
IPinfo PixeInfo = {"Pixellize", PixeStrs, PixeVals, 0, 63, 1, DLG_ONE_ARG, nullptr};
IPinfo PostInfo = {"Posterize", PostStrs, PostVals, 0, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo ErodeInfo = {"Increase Brightness", ErodeStrs, ErodeVals, -255, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo DilateInfo = {"Decrease Brightness", DilateStrs, DilateVals, -255, 255, 1, DLG_ONE_ARG, nullptr};
IPinfo ResiInfo = {"Resize Image", ResiStrs, ResiVals, 0, 1000, 1, DLG_ONE_ARG, nullptr};
IPinfo RedPalColsInfo = {"Reduce Palette Colors", RedPalColsStrs, RedPalColsVals, 2, 256, 1, DLG_ONE_ARG, nullptr};
IPinfoFloat GammaInfo = {"Gamma Brighten", GammaStrs, GammaVals, 0.0, 100.0};
IPinfoFloat RotaInfo = {"Rotate Image", RotaStrs, RotaVals, -360.0, 360.0};

namespace {

bool AskInt(HWND hWnd, IPinfo* info) {
    DefInfo = info;
    return ShowDlgBox(hWnd) == 1;
}

bool AskFloat(HWND hWnd, IPinfoFloat* info) {
    DefInfoFloat = info;
    return ShowDoubleDlgBox(hWnd) == 1;
}

// 25/27 whether or not the call succeeded.
void Plain(HWND hWnd, const std::function<int()>& op) { RunOperation(hWnd, 0, REFRESH_ALWAYS, op); }

void SetWholeArea(imgdes* image) {
    setimagearea(image, 0, 0, (unsigned)img_width(image) - 1, (unsigned)img_height(image) - 1);
}

// The new image takes the place of Image (which is freed); the selection is
// the whole new image.
void ReplaceImage(HWND hWnd, imgdes* newimg, bool caption, bool scroll) {
    freeimage(&Image);
    copyimgdes(newimg, &Image);
    zeroimgdes(newimg);
    SetWholeArea(&Image);
    SyncAreaData();
    if (caption) SetMainCaption(hWnd, szAppName, szRealFile);
    if (scroll) set_scroll_ranges(hWnd, &Image);
}

// A new image of w x h pixels and the depth of `like`; -5 for a size that
// gives no pixel, -14 for one no image can have.
int AllocSized(imgdes* newimg, long long w, long long h, const imgdes* like) {
    if (w <= 0 || h <= 0) return BAD_DATA;
    if (w > INT_MAX || h > INT_MAX) return BAD_MEM;
    return allocimage(newimg, (int)w, (int)h, img_bpp(like));
}

// Whether turning the area of `src` by `angle` writes every pixel of the
// dx x dy box: an exact quarter turn (the routine's own test of 90 and 270
// degrees) whose box is the area with its sides exchanged moves each source
// pixel to one box pixel and reaches them all, so no background shows.
bool TurnCoversBox(double angle, const imgdes* src, unsigned dx, unsigned dy) {
    const double a = std::fmod(angle, 360.0);
    if (a != 90.0 && a != -90.0 && a != 270.0 && a != -270.0) return false;
    const unsigned w = img_area_w(src), h = img_area_h(src);
    unsigned long long bw = 0, bh = 0;
    return dx == h && dy == w && rotatebox(angle, w, h, &bw, &bh) == 0 && bw == dx && bh == dy;
}

}  // namespace

// ---- plain frame ---------------------------------------------------------------
void DoMenuEqualize(HWND hWnd) { Plain(hWnd, [] { return histoequalize(&Image, &Image); }); }

void DoMenuHistobrighten(HWND hWnd) { Plain(hWnd, [] { return histobrighten(&Image, &Image); }); }

void DoMenuGammabrighten(HWND hWnd) {
    if (!AskFloat(hWnd, &GammaInfo)) return;
    Plain(hWnd, [] { return gammabrighten(GammaVals[0], &Image, &Image); });
}

void DoMenuExpandcontrast(HWND hWnd) {
    if (!AskInt(hWnd, &ExpaInfo)) return;
    Plain(hWnd, [] { return expandcontrast(ExpaVals[0], ExpaVals[1], &Image, &Image); });
}

void DoMenuChangebright(HWND hWnd) {
    if (!AskInt(hWnd, &ChanInfo)) return;
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, [] { return changebright(ChanVals[0], &Image, &Image); });
}

void DoMenuMultiply(HWND hWnd) {
    if (!AskInt(hWnd, &MultInfo)) return;
    Plain(hWnd, [] { return multiply(MultVals[0], &Image, &Image); });
}

void DoMenuDivide(HWND hWnd) {
    if (!AskInt(hWnd, &DiviInfo)) return;
    Plain(hWnd, [] { return divide(DiviVals[0], &Image, &Image); });
}

void DoMenuExchangelevels(HWND hWnd) {
    if (!AskInt(hWnd, &ExchInfo)) return;
    Plain(hWnd, [] { return exchangelevel(ExchVals[0], ExchVals[1], ExchVals[2], &Image, &Image); });
}

void DoMenuKodalith(HWND hWnd) {
    if (!AskInt(hWnd, &KodaInfo)) return;
    Plain(hWnd, [] { return kodalith(KodaVals[0], &Image, &Image); });
}

void DoMenuRaiseforprint(HWND hWnd) { Plain(hWnd, [] { return brightenmidrange(&Image, &Image); }); }

void DoMenuGentlysharpen(HWND hWnd) { Plain(hWnd, [] { return sharpengentle(&Image, &Image); }); }

void DoMenuSharpen(HWND hWnd) { Plain(hWnd, [] { return sharpen(&Image, &Image); }); }

void DoMenuOutline(HWND hWnd) { Plain(hWnd, [] { return outline(&Image, &Image); }); }

// Threshold at the mean level (red mean; the gray mean of an 8-bit image),
// then outline; the first failing call stops the chain.
void DoMenuTrace(HWND hWnd) {
    Plain(hWnd, [] {
        int red = 0, grn = 0, blu = 0;
        int rc = calcavglevel(&Image, &red, &grn, &blu);
        if (rc == 0) rc = kodalith(red, &Image, &Image);
        if (rc == 0) rc = outline(&Image, &Image);
        return rc;
    });
}

void DoMenuRemoveNoise(HWND hWnd) { Plain(hWnd, [] { return removenoise(&Image, &Image); }); }

void DoMenuConvolution(HWND hWnd) {
    if (!AskInt(hWnd, &ConvInfo)) return;
    if (ConvVals[9] == 0) {  // no divisor: nothing to compute
        error_handler(hWnd, BAD_DATA);
        return;
    }
    Plain(hWnd, [] { return matrixconv(ConvVals, &Image, &Image); });
}

void DoMenuBlur(HWND hWnd) { Plain(hWnd, [] { return blur(&Image, &Image); }); }

void DoMenuPixellize(HWND hWnd) {
    if (!AskInt(hWnd, &PixeInfo)) return;
    Plain(hWnd, [] { return pixellize(PixeVals[0], &Image, &Image); });
}

int posterize_table(int levels, unsigned char* table) {
    if (levels < 1 || levels > 256) return BAD_DATA;
    int step = 256 / levels;
    for (int v = 0; v < 256; ++v) table[v] = (unsigned char)((v / step) * step);
    return 0;
}

void DoMenuPosterize(HWND hWnd) {
    if (!AskInt(hWnd, &PostInfo)) return;
    unsigned char table[256];
    int rc = posterize_table(PostVals[0], table);
    if (rc) {  // 0 levels: no step
        error_handler(hWnd, rc);
        return;
    }
    Plain(hWnd, [&table] { return usetable(table, table, table, &Image, &Image); });
}

void DoMenuErode(HWND hWnd) {
    if (!AskInt(hWnd, &ErodeInfo)) return;
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, [] { return erode(ErodeVals[0], &Image, &Image); });
}

void DoMenuDilate(HWND hWnd) {
    if (!AskInt(hWnd, &DilateInfo)) return;
    RunOperation(hWnd, REFRESH_PALETTE, REFRESH_ALWAYS, [] { return dilate(DilateVals[0], &Image, &Image); });
}

// ---- rotation ------------------------------------------------------------------
int calcMinRotImageArea(double angDeg, imgdes* image, unsigned* dcols, unsigned* drows) {
    // A typed angle is not held to the dialog's limits; one too long to be a
    // number reads as infinite and turns to no angle at all.
    if (!std::isfinite(angDeg)) return BAD_RANGE;
    double a = angDeg;
    if (a > 360.0) {
        a = std::fmod(a, 360.0);
        if (a <= 0.0) a += 360.0;
    } else if (a < -360.0) {
        a = std::fmod(a, 360.0);
        if (a >= 0.0) a -= 360.0;
    }
    double r = a * 3.141592654 * 0.005555555555555556;
    long long si = (int)(std::sin(r) * 32768.0);
    long long ci = (int)(std::cos(r) * 32768.0);
    unsigned long long s = (unsigned long long)(si < 0 ? -si : si);
    unsigned long long c = (unsigned long long)(ci < 0 ? -ci : ci);
    unsigned long long w = img_area_w(image), h = img_area_h(image);
    // 64-bit: the products overflow 32 bits for areas above 131071 pixels a side.
    unsigned long long dx = (c * w + s * h + 32767) >> 15;
    unsigned long long dy = (s * w + c * h + 32767) >> 15;
    if (dx > INT_MAX || dy > INT_MAX) return BAD_MEM;
    *dcols = (unsigned)dx;
    *drows = (unsigned)dy;
    return 0;
}

void DoMenuRotate(HWND hWnd) {
    if (!AskFloat(hWnd, &RotaInfo)) return;
    double angle = RotaVals[0];
    BeginBusy();
    unsigned dx = 0, dy = 0;
    int rc = calcMinRotImageArea(angle, &Image, &dx, &dy);
    if (rc == 0 && img_area_is_whole(&Image)) {
        DiscardBackUp();
        imgdes rot;
        zeroimgdes(&rot);
        rc = AllocSized(&rot, dx, dy, &Image);
        // The background is black. A quarter turn that covers the box leaves
        // none of it to show, and the fill would only go over every byte of
        // the box once more before the turn writes them all.
        if (rc == 0 && !TurnCoversBox(angle, &Image, dx, dy)) rc = zeroimage(0, &rot);
        if (rc == 0) rc = rotate(angle, &Image, &rot);
        if (rc == 0) {
            copyimagepalette(&Image, &rot);
            ReplaceImage(hWnd, &rot, true, true);
        } else if (rot.hBitmap) {
            freeimage(&rot);
        }
    } else if (rc == 0) {
        imgdes dst;
        copyimgdes(&Image, &dst);
        unsigned ex = Image.stx + dx - 1, ey = Image.sty + dy - 1;
        if (ex > (unsigned)img_width(&Image) - 1) ex = (unsigned)img_width(&Image) - 1;
        if (ey > (unsigned)img_height(&Image) - 1) ey = (unsigned)img_height(&Image) - 1;
        dst.endx = ex;
        dst.endy = ey;
        // The backup covers source and destination; Undo reselects the source.
        RECT src;
        imageareatorect(&Image, &src);
        setimagearea(&Image, Image.stx, Image.sty, Image.endx > ex ? Image.endx : ex,
                     Image.endy > ey ? Image.endy : ey);
        if (MakeBackUp(&Image, &BackUp) == 0) BackUp.rcArea = src;
        recttoimagearea(&src, &Image);
        rc = rotate(angle, &Image, &dst);
        if (rc == 0) {
            setimagearea(&Image, dst.stx, dst.sty, dst.endx, dst.endy);
            SyncAreaData();
        }
    }
    if (rc == 0) UpdateFlag |= REFRESH_ROTATE;
    if (rc) error_handler(hWnd, rc);
    EndBusy();
}

// ---- resize --------------------------------------------------------------------
void DoMenuResize(HWND hWnd) {
    if (!AskInt(hWnd, &ResiInfo)) return;
    long long p = ResiVals[0];
    long long nw = (long long)img_area_w(&Image) * p / 100, nh = (long long)img_area_h(&Image) * p / 100;
    if (nw <= 0 || nh <= 0) {  // no pixel would remain
        error_handler(hWnd, BAD_DATA);
        return;
    }
    BeginBusy();
    DiscardBackUp();
    imgdes img;
    zeroimgdes(&img);
    int rc = AllocSized(&img, nw, nh, &Image);
    if (rc == 0) rc = resizeex(&Image, &img, 1);
    if (rc == 0) {
        ReplaceImage(hWnd, &img, true, true);
        UpdateFlag |= REFRESH_NEWIMAGE;
    } else {
        if (img.hBitmap) freeimage(&img);
        error_handler(hWnd, rc);
    }
    EndBusy();
}

// ---- conversions -----------------------------------------------------------------
namespace {

enum Conv { COL_TO_GRAY, RGB_TO_PAL, PAL_TO_RGB, ONE_TO_8, EIGHT_TO_1 };

void Convert(HWND hWnd, Conv kind) {
    BeginBusy();
    SetWholeArea(&Image);
    int rc;
    if (kind == COL_TO_GRAY && img_bpp(&Image) == 8) {
        MakeBackUp(&Image, &BackUp);
        rc = colortogray(&Image, &Image);
        if (rc == 0) SyncAreaData();
    } else {
        DiscardBackUp();
        static const int depth[] = {8, 8, 24, 8, 1};
        imgdes img;
        zeroimgdes(&img);
        rc = allocimage(&img, img_width(&Image), img_height(&Image), depth[kind]);
        if (rc == 0) {
            switch (kind) {
                case COL_TO_GRAY: rc = colortogray(&Image, &img); break;
                case RGB_TO_PAL: rc = convertrgbtopalex(256, &Image, &img, 2); break;
                case PAL_TO_RGB: rc = convertpaltorgb(&Image, &img); break;
                case ONE_TO_8: rc = convert1bitto8bit(&Image, &img); break;
                case EIGHT_TO_1: rc = convert8bitto1bit(0, &Image, &img); break;
            }
        }
        if (rc == 0) {
            ReplaceImage(hWnd, &img, true, false);
        } else if (img.hBitmap) {
            freeimage(&img);
        }
    }
    if (rc == 0) {
        UpdateFlag |= REFRESH_PALETTE;
        // There is no histogram of a 1-bit image.
        if (kind == EIGHT_TO_1 && HistoData.hwnd) {
            DestroyWindow(HistoData.hwnd);
            HistoData.hwnd = nullptr;
        }
    } else {
        recttoimagearea(&AreaData.rcArea, &Image);
        error_handler(hWnd, rc);
    }
    EndBusy();
}

}  // namespace

void DoMenuColtogray(HWND hWnd) { Convert(hWnd, COL_TO_GRAY); }
void DoMenuRgbtopal(HWND hWnd) { Convert(hWnd, RGB_TO_PAL); }
void DoMenuPaltorgb(HWND hWnd) { Convert(hWnd, PAL_TO_RGB); }
void DoMenu1to8(HWND hWnd) { Convert(hWnd, ONE_TO_8); }
void DoMenu8to1(HWND hWnd) { Convert(hWnd, EIGHT_TO_1); }

void DoMenuRedPalColors(HWND hWnd) {
    if (!AskInt(hWnd, &RedPalColsInfo)) return;
    BeginBusy();
    imgdes img;
    zeroimgdes(&img);
    int rc = allocimage(&img, img_width(&Image), img_height(&Image), 8);
    if (rc == 0) {
        SetWholeArea(&Image);
        MakeBackUp(&Image, &BackUp);
        int palsize = img.colors;
        img.colors = RedPalColsVals[0];
        rc = reduceimagecolors(&Image, &img);
        // The descriptor again names every entry its palette holds (those past
        // the final colours are black), so that Undo brings the whole old
        // palette back.
        for (int i = RedPalColsVals[0]; i < palsize; ++i) img.palette[i] = RGBQUAD{0, 0, 0, 0};
        img.colors = palsize;
        if (rc == 0)
            ReplaceImage(hWnd, &img, false, false);
        else
            freeimage(&img);
    }
    if (rc == 0) {
        UpdateFlag |= REFRESH_PALETTE;
    } else {
        recttoimagearea(&AreaData.rcArea, &Image);
        error_handler(hWnd, rc);
    }
    EndBusy();
}
