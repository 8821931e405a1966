// The command table: one row per command identifier, in menu order (left to
// right, top to bottom). The menu "KORVANE", the accelerators "KORVANEACC",
// the help contexts and the batch runner are built from these rows, so a
// command is added here and nowhere else.
//
// Every form starts with the menu part: the identifier, the popup path, the
// menu text (null: no menu item), the accelerator key (null: none), the help
// context (0: none) and the layout bits (MENU_SEP, MENU_SEP_POPUP).
//   CMD (menu..., DoMenuX)          handler(hWnd)
//   CMDI(menu..., DoMenuX, "batch") handler(hWnd, id), shared by ids
//   CMDP(menu..., DoMenuX, Record)  generic integer dialog (IPinfo)
//   CMDF(menu..., DoMenuX, Record)  generic real dialog (IPinfoFloat)
//   CMDD(menu..., DoMenuX, Fields)  the command's own dialog (DlgFieldTable)
//   MENU(menu..., "DoMenuX")        a menu item whose command has no handler yet
#include "core/command_table.h"
#include "commands/clip_cmds.h"
#include "commands/commands.h"
#include "core/help.h"
#include "files/file_cmds.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "resources/resources.h"
#include "ui/canny_dlg.h"
#include "ui/edge_dlgs.h"
#include "ui/histogram.h"
#include "ui/newimage.h"
#include "ui/print.h"

// The initialisers are positional, so each of these macros must fill the same thirteen slots in
// the order of CommandRow: the six menu values, the handler's name, handler(hWnd), handler(hWnd,
// id), the batch name, the integer record, the real record and the field table. A slot inserted or
// moved in the struct has to be changed in every macro. #fn turns the handler's token into text,
// so CMD(161, ...) stores both "DoMenuEqualize" and the function itself, and renaming the handler
// renames the string too.
#define CMD(id, pp, tx, ac, hc, fl, fn) {id, pp, tx, ac, hc, fl, #fn, fn, nullptr, nullptr, nullptr, nullptr, nullptr}
// The handler goes into the second function slot and the first stays null, so code that runs a row
// has to look at both. Rows that share a handler also share its name: 144, 145 and 146 all carry
// "DoMenuColreddisp", and only their batch strings tell them apart. An empty batch string keeps
// the row away from the batch runner, as in CMDU; the null that CMD leaves there is a different
// value.
#define CMDI(id, pp, tx, ac, hc, fl, fn, batch) {id, pp, tx, ac, hc, fl, #fn, nullptr, fn, batch, nullptr, nullptr, nullptr}
// Stores the address of the record, not a copy, so the record must outlive the table and later
// changes to it are seen through the row. The handler is still the plain handler(hWnd) form.
#define CMDP(id, pp, tx, ac, hc, fl, fn, rec) {id, pp, tx, ac, hc, fl, #fn, fn, nullptr, nullptr, &rec, nullptr, nullptr}
// Differs from CMDP only in the slot that receives the address: the integer slot stays null and
// the real one is filled.
#define CMDF(id, pp, tx, ac, hc, fl, fn, rec) {id, pp, tx, ac, hc, fl, #fn, fn, nullptr, nullptr, nullptr, &rec, nullptr}
// Fills the last slot, leaving both generic record slots null, so a row made here has a field
// table and no IPinfo or IPinfoFloat record.
#define CMDD(id, pp, tx, ac, hc, fl, fn, dlg) {id, pp, tx, ac, hc, fl, #fn, fn, nullptr, nullptr, nullptr, nullptr, &dlg}
// CMDU: a handler(hWnd) that needs a person at the screen (file dialogs,
// Exit): no batch name, so the batch runner does not offer it.
#define CMDU(id, pp, tx, ac, hc, fl, fn) {id, pp, tx, ac, hc, fl, #fn, fn, nullptr, "", nullptr, nullptr, nullptr}
#define MENU(id, pp, tx, ac, hc, fl, name) {id, pp, tx, ac, hc, fl, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

// In these paths > separates a popup from the one nested in it, and & marks the letter that opens
// it from the keyboard. SCAN_ therefore means the popup "Sca&n Image" inside "&File". The part
// before > repeats the parent's text exactly, ampersand included, so renaming a parent means
// changing every path that begins with it.
#define FILE_ "&File"
#define SCAN_ "&File>Sca&n Image"
#define WIND_ "&Window"
#define DISP_ "&Window>24-bit &display"
// "&Segmentation" has no path of its own: it appears only as the parent in THRE_ and EDGE_, so no
// row is placed directly in it. The same holds for "Fi&lters" in the four paths below.
#define THRE_ "&Segmentation>Th&resholding"
#define EDGE_ "&Segmentation>&Edge detection"
#define ENHA_ "Enh&ance"
#define CONT_ "Enh&ance>&Contrast"
#define LOWP_ "Fi&lters>&Low pass filters"
#define HIGH_ "Fi&lters>&High pass filters"
#define BAND_ "Fi&lters>&Band pass filters"
#define MORP_ "Fi&lters>M&orphology"
#define TOOL_ "&Tools"
#define PAST_ "&PasteSpecial"
#define CONV_ "&Convert"
#define HELP_ "&Help"

// Rows follow the menu, not the numbers: 116 stands before 101 and 51686 before 51685, so a search
// by identifier cannot assume sorted rows. Menu text is no key either, since 51690 and 51696 both
// read "&Edge Detection...". The text after \t is only shown; the key itself comes from the next
// column, so the two must be changed together. && displays one ampersand. Identifiers such as
// 51682 fit an unsigned 16-bit value but become negative, here -13854, in a signed one.
static const CommandRow kCommands[] = {
    CMDU(116, FILE_, "New...", nullptr, 109, 0, DoMenuNew),
    CMDU(101, FILE_, "&Open...", nullptr, 100, 0, DoMenuOpen),
    CMDI(102, FILE_, "&Save", nullptr, 101, 0, DoMenuSave, ""),
    CMDI(103, FILE_, "Save &As...", nullptr, 102, 0, DoMenuSaveas, ""),
    CMDI(104, FILE_, "Save A&rea...", nullptr, 103, 0, DoMenuSavearea, ""),
    CMD(105, FILE_, "&Print\tCtrl+P...", "Ctrl+P", 104, MENU_SEP, DoMenuPrint),
    CMD(106, SCAN_, "Se&lect Source...", nullptr, 110, MENU_SEP_POPUP, DoMenuSelectSource),
    CMD(107, SCAN_, "Ac&quire...", nullptr, 111, 0, DoMenuAcquire),
    CMDU(108, FILE_, "E&xit\tAlt+F4", "Alt+F4", 107, MENU_SEP, DoMenuExit),
    // The recent files: items the File popup gets at run time.
    CMDI(109, nullptr, nullptr, "1", 108, 0, DoMenuOpenMRUFile, ""),
    CMDI(110, nullptr, nullptr, "2", 108, 0, DoMenuOpenMRUFile, ""),
    CMDI(111, nullptr, nullptr, "3", 108, 0, DoMenuOpenMRUFile, ""),
    CMDI(112, nullptr, nullptr, "4", 108, 0, DoMenuOpenMRUFile, ""),
    CMDI(113, nullptr, nullptr, "5", 0, 0, DoMenuOpenMRUFile, ""),

    CMD(121, "&Edit", "&Undo\tAlt+Bksp", "Alt+Bksp", 203, 0, DoMenuUndo),
    CMDU(122, "&Edit", "&Copy\tCtrl+C", "Ctrl+C", 202, MENU_SEP, DoMenuCopy),
    CMDU(123, "&Edit", "Paste &Palette", nullptr, 201, 0, DoMenuPastepal),
    CMDI(124, "&Edit", "Paste &DIB\tCtrl+V", "Ctrl+V", 200, 0, DoMenuPastedib, ""),

    CMDU(141, WIND_, "&Histogram", nullptr, 300, 0, DoMenuHistogram),
    CMD(142, WIND_, "Display &Imgdes\tCtrl+I", "Ctrl+I", 301, 0, DoMenuImgdes),
    CMD(143, WIND_, "&Reset image area", nullptr, 302, 0, DoMenuResetarea),
    CMDI(144, DISP_, "Create &optimized palette", nullptr, 303, 0, DoMenuColreddisp, "optimizedpalette"),
    CMDI(145, DISP_, "Use &dither with rainbow palette", nullptr, 303, 0, DoMenuColreddisp, "ditherpalette"),
    CMDI(146, DISP_, "Use &scatter with rainbow palette", nullptr, 303, 0, DoMenuColreddisp, "scatterpalette"),

    CMDP(169, THRE_, "&User Thresholding...", nullptr, 408, MENU_SEP_POPUP, DoMenuKodalith, KodaInfo),
    CMD(51682, THRE_, "&Otsu Method", nullptr, 0, 0, DoMenuOtsu),
    CMD(51683, THRE_, "&Pun Method", nullptr, 417, 0, DoMenuPun),
    CMD(51684, THRE_, "&Kapur, Sahoo and Wong", nullptr, 418, 0, DoMenuKapur),
    CMD(51686, THRE_, "Kittler && &Illingworth", nullptr, 419, 0, DoMenuKittler),
    CMDP(51685, THRE_, "&Abutaleb...", nullptr, 420, 0, DoMenuAbutaleb, AbutalebInfo),
    CMDD(51687, THRE_, "&Dalmoret && Zorlanet...", nullptr, 421, 0, DoMenuDalmoret, DalmoretFields),
    CMD(184, EDGE_, "&Trace", nullptr, 503, 0, DoMenuTrace),
    CMDD(51704, EDGE_, "&Canny", nullptr, 0, 0, DoMenuCanny, CannyFields),
    CMDD(51690, EDGE_, "&Edge Detection...", nullptr, 432, 0, DoMenuContour, ContourFields),

    CMD(161, ENHA_, "&Equalize", nullptr, 400, 0, DoMenuEqualize),
    CMD(162, ENHA_, "&Histobrighten", nullptr, 401, 0, DoMenuHistobrighten),
    CMD(182, ENHA_, "&Sharpen", nullptr, 501, 0, DoMenuSharpen),
    CMD(181, ENHA_, "&Gently sharpen", nullptr, 500, 0, DoMenuGentlysharpen),
    CMDF(171, ENHA_, "&Gamma brighten...", nullptr, 410, 0, DoMenuGammabrighten, GammaInfo),
    CMDP(163, CONT_, "&Expand contrast...", nullptr, 402, 0, DoMenuExpandcontrast, ExpaInfo),
    CMDD(51696, CONT_, "&Edge Detection...", nullptr, 430, 0, DoMenuZorlanet, BorborFields),

    CMDP(51688, LOWP_, "&Averaging...", nullptr, 422, MENU_SEP_POPUP, DoMenuAveraging, AveragingInfo),
    CMDP(51705, LOWP_, "&Binomial...", nullptr, 0, 0, DoMenuBinomial, BinomialInfo),
    CMDP(51689, LOWP_, "&Median...", nullptr, 423, 0, DoMenuMedian, MedianInfo),
    CMDP(51706, LOWP_, "&Centered Weighted Median...", nullptr, 439, 0, DoMenuCWMedian, CWMedianInfo),
    CMD(183, HIGH_, "&Laplacian", nullptr, 502, 0, DoMenuOutline),
    CMD(51697, HIGH_, "&Gradient", nullptr, 429, 0, DoMenuSubtraction),
    CMD(51694, HIGH_, "Ro&berts", nullptr, 428, 0, DoMenuRoberts),
    CMD(51695, BAND_, "&Sobel", nullptr, 426, 0, DoMenuSobel),
    CMD(51693, BAND_, "&Rosenfeld", nullptr, 427, 0, DoMenuRosenfeld),
    CMDP(195, MORP_, "Fast Er&osion...", nullptr, 514, 0, DoMenuErode, ErodeInfo),
    CMDP(196, MORP_, "Fast D&ilatation...", nullptr, 515, 0, DoMenuDilate, DilateInfo),
    CMDP(51700, MORP_, "&Erosion...", nullptr, 434, 0, DoMenuErode_8, Erode_8Info),
    CMDP(51699, MORP_, "&Dilatation...", nullptr, 433, 0, DoMenuDilate_8, Dilate_8Info),
    CMDP(51701, MORP_, "&Aperture...", nullptr, 436, 0, DoMenuOpen_8, Open_8Info),
    CMDP(51702, MORP_, "&Closure...", nullptr, 435, 0, DoMenuClose_8, Close_8Info),
    CMD(51703, MORP_, "&Skeleton", nullptr, 437, 0, DoMenuSkelet_8),

    CMD(190, TOOL_, "&Flip", nullptr, 509, 0, DoMenuFlip),
    CMD(191, TOOL_, "&Mirror", nullptr, 510, 0, DoMenuMirror),
    CMDF(192, TOOL_, "&Rotate...", nullptr, 511, 0, DoMenuRotate, RotaInfo),
    CMDP(193, TOOL_, "Resi&ze...", nullptr, 512, 0, DoMenuResize, ResiInfo),
    CMD(168, TOOL_, "&Negative", nullptr, 407, 0, DoMenuNegative),
    CMDP(165, TOOL_, "Mul&tiply...", nullptr, 404, 0, DoMenuMultiply, MultInfo),
    CMDP(166, TOOL_, "&Divide...", nullptr, 405, 0, DoMenuDivide, DiviInfo),
    CMDP(164, TOOL_, "&Changebright...", nullptr, 403, 0, DoMenuChangebright, ChanInfo),
    CMDP(167, TOOL_, "&Exchange levels...", nullptr, 406, 0, DoMenuExchangelevels, ExchInfo),
    CMDP(188, TOOL_, "Pi&xellize...", nullptr, 507, 0, DoMenuPixellize, PixeInfo),
    CMDP(189, TOOL_, "&Posterize...", nullptr, 508, 0, DoMenuPosterize, PostInfo),
    CMDP(51698, TOOL_, "&Homogene...", nullptr, 424, 0, DoMenuHomogene, HomogeneInfo),
    CMDP(51691, TOOL_, "&Straighten...", nullptr, 425, 0, DoMenuStraighten, StraightenInfo),
    CMDP(186, TOOL_, "&Convolution...", nullptr, 505, 0, DoMenuConvolution, ConvInfo),
    CMDD(51692, TOOL_, "&Impressionism...", nullptr, 431, 0, DoMenuImpressionism, FiborFields),
    CMD(194, TOOL_, "F&ountain", nullptr, 513, 0, DoMenuFountain),
    CMD(170, TOOL_, "R&aise for print", nullptr, 409, 0, DoMenuRaiseforprint),

    // The pastes place the clipboard image with the pointer: not for the runner.
    CMDI(201, PAST_, "&Add", nullptr, 600, 0, DoMenuPastedib, ""),
    CMDI(202, PAST_, "A&nd", nullptr, 601, 0, DoMenuPastedib, ""),
    CMDI(203, PAST_, "C&over...", nullptr, 602, 0, DoMenuWtavg, ""),
    CMDI(204, PAST_, "&Or", nullptr, 603, 0, DoMenuPastedib, ""),
    CMDI(205, PAST_, "&Subtract", nullptr, 604, 0, DoMenuPastedib, ""),
    CMDI(206, PAST_, "&Weighted average...", nullptr, 605, 0, DoMenuWtavg, ""),
    CMDI(207, PAST_, "&Xor", nullptr, 606, 0, DoMenuPastedib, ""),

    CMD(211, CONV_, "&Color to gray", nullptr, 411, 0, DoMenuColtogray),
    CMD(212, CONV_, "&RGB image to palette", nullptr, 412, 0, DoMenuRgbtopal),
    CMD(213, CONV_, "&Palette image to RGB", nullptr, 413, 0, DoMenuPaltorgb),
    CMDP(216, CONV_, "Re&duce palette colors", nullptr, 416, 0, DoMenuRedPalColors, RedPalColsInfo),
    CMD(214, CONV_, "Convert &1-bit image to 8-bit", nullptr, 414, 0, DoMenu1to8),
    CMD(215, CONV_, "Convert &8-bit image to 1-bit", nullptr, 415, 0, DoMenu8to1),

    CMDU(241, HELP_, "&Contents", nullptr, 0, 0, DoMenuHelpIndex),
    CMDU(242, HELP_, "&About Korvane...", nullptr, 0, MENU_SEP, DoMenuAbout),

    // No menu item.
    CMD(185, nullptr, nullptr, nullptr, 504, 0, DoMenuRemoveNoise),
    CMD(187, nullptr, nullptr, nullptr, 506, 0, DoMenuBlur),
};

// Gives other modules their access to the table, which is static to this one. The array has no
// closing row, so callers must stop at the count. The count is written without a null test, so a
// valid pointer is required.
const CommandRow* KorvaneCommandRows(int* count) {
    *count = (int)(sizeof kCommands / sizeof kCommands[0]);
    // The rows have static storage and are const: the pointer stays valid while the program runs,
    // and the caller neither frees nor changes them.
    return kCommands;
}
