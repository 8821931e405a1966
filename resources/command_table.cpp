// The command table: one row per command identifier, in menu order.
//
//   CMD(id, "menu text", "popup path", DoMenuX)        handler(hWnd)
//   CMDI(id, "menu text", "popup", DoMenuX, "batch")   handler(hWnd, id), shared by ids
//   CMDP(id, "menu text", "popup", DoMenuX, Record)    generic integer dialog (IPinfo)
//   CMDF(id, "menu text", "popup", DoMenuX, Record)    generic real dialog (IPinfoFloat)
//   CMDD(id, "menu text", "popup", DoMenuX, Dialog)    the command's own dialog (BatchDialog)
// A null menu text marks a command without a menu item.
#include "core/command_table.h"
#include "resources/resources.h"
#include "commands/commands.h"

#define CMD(id, text, popup, fn) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, nullptr, nullptr}
#define CMDI(id, text, popup, fn, batch) {id, text, popup, #fn, nullptr, fn, batch, nullptr, nullptr, nullptr}
#define CMDP(id, text, popup, fn, rec) {id, text, popup, #fn, fn, nullptr, nullptr, &rec, nullptr, nullptr}
#define CMDF(id, text, popup, fn, rec) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, &rec, nullptr}
#define CMDD(id, text, popup, fn, dlg) {id, text, popup, #fn, fn, nullptr, nullptr, nullptr, nullptr, &dlg}

static const CommandRow kCommands[] = {
    // File
    // Edit
    CMD(121, "&Undo\tAlt+Bksp", "&Edit", DoMenuUndo),
    // Window
    CMD(143, "&Reset image area", "&Window", DoMenuResetarea),
    // Segmentation
    CMDP(169, "&User Thresholding...", "&Segmentation>Th&resholding", DoMenuKodalith, KodaInfo),
    CMD(51682, "&Otsu Method", "&Segmentation>Th&resholding", DoMenuOtsu),
    CMD(51683, "&Pun Method", "&Segmentation>Th&resholding", DoMenuPun),
    CMD(51684, "&Kapur, Sahoo and Wong", "&Segmentation>Th&resholding", DoMenuKapur),
    CMD(51686, "Kittler && &Illingworth", "&Segmentation>Th&resholding", DoMenuKittler),
    CMDP(51685, "&Abutaleb...", "&Segmentation>Th&resholding", DoMenuAbutaleb, AbutalebInfo),
    CMDD(51687, "&Dalmoret && Zorlanet...", "&Segmentation>Th&resholding", DoMenuDalmoret, DalmoretBatch),
    CMD(184, "&Trace", "&Segmentation>&Edge detection", DoMenuTrace),
    CMDD(51704, "&Canny", "&Segmentation>&Edge detection", DoMenuCanny, CannyDialog),
    CMDD(51690, "&Edge Detection...", "&Segmentation>&Edge detection", DoMenuContour, ContourBatch),
    // Enhance
    CMD(161, "&Equalize", "Enh&ance", DoMenuEqualize),
    CMD(162, "&Histobrighten", "Enh&ance", DoMenuHistobrighten),
    CMD(182, "&Sharpen", "Enh&ance", DoMenuSharpen),
    CMD(181, "&Gently sharpen", "Enh&ance", DoMenuGentlysharpen),
    CMDF(171, "&Gamma brighten...", "Enh&ance", DoMenuGammabrighten, GammaInfo),
    CMDP(163, "&Expand contrast...", "Enh&ance>&Contrast", DoMenuExpandcontrast, ExpaInfo),
    CMDD(51696, "&Edge Detection...", "Enh&ance>&Contrast", DoMenuZorlanet, ZorlanetBatch),
    // Filters
    CMDP(51688, "&Averaging...", "Fi&lters>&Low pass filters", DoMenuAveraging, AveragingInfo),
    CMDP(51705, "&Binomial...", "Fi&lters>&Low pass filters", DoMenuBinomial, BinomialInfo),
    CMDP(51689, "&Median...", "Fi&lters>&Low pass filters", DoMenuMedian, MedianInfo),
    CMDP(51706, "&Centered Weighted Median...", "Fi&lters>&Low pass filters", DoMenuCWMedian, CWMedianInfo),
    CMD(183, "&Laplacian", "Fi&lters>&High pass filters", DoMenuOutline),
    CMD(51697, "&Gradient", "Fi&lters>&High pass filters", DoMenuSubtraction),
    CMD(51694, "Ro&berts", "Fi&lters>&High pass filters", DoMenuRoberts),
    CMD(51695, "&Sobel", "Fi&lters>&Band pass filters", DoMenuSobel),
    CMD(51693, "&Rosenfeld", "Fi&lters>&Band pass filters", DoMenuRosenfeld),
    CMDP(195, "Fast Er&osion...", "Fi&lters>M&orphology", DoMenuErode, ErodeInfo),
    CMDP(196, "Fast D&ilatation...", "Fi&lters>M&orphology", DoMenuDilate, DilateInfo),
    CMDP(51699, "&Dilatation...", "Fi&lters>M&orphology", DoMenuDilate_8, Dilate_8Info),
    CMDP(51700, "&Erosion...", "Fi&lters>M&orphology", DoMenuErode_8, Erode_8Info),
    CMDP(51701, "&Aperture...", "Fi&lters>M&orphology", DoMenuOpen_8, Open_8Info),
    CMDP(51702, "&Closure...", "Fi&lters>M&orphology", DoMenuClose_8, Close_8Info),
    CMD(51703, "&Skeleton", "Fi&lters>M&orphology", DoMenuSkelet_8),
    // Tools
    CMD(190, "&Flip", "&Tools", DoMenuFlip),
    CMD(191, "&Mirror", "&Tools", DoMenuMirror),
    CMDF(192, "&Rotate...", "&Tools", DoMenuRotate, RotaInfo),
    CMDP(193, "Resi&ze...", "&Tools", DoMenuResize, ResiInfo),
    CMD(168, "&Negative", "&Tools", DoMenuNegative),
    CMDP(165, "Mul&tiply...", "&Tools", DoMenuMultiply, MultInfo),
    CMDP(166, "&Divide...", "&Tools", DoMenuDivide, DiviInfo),
    CMDP(164, "&Changebright...", "&Tools", DoMenuChangebright, ChanInfo),
    CMDP(167, "&Exchange levels...", "&Tools", DoMenuExchangelevels, ExchInfo),
    CMDP(188, "Pi&xellize...", "&Tools", DoMenuPixellize, PixeInfo),
    CMDP(189, "&Posterize...", "&Tools", DoMenuPosterize, PostInfo),
    CMDP(51698, "&Homogene...", "&Tools", DoMenuHomogene, HomogeneInfo),
    CMDP(51691, "&Straighten...", "&Tools", DoMenuStraighten, StraightenInfo),
    CMDP(186, "&Convolution...", "&Tools", DoMenuConvolution, ConvInfo),
    CMDD(51692, "&Impressionism...", "&Tools", DoMenuImpressionism, ImpressionismBatch),
    CMD(194, "F&ountain", "&Tools", DoMenuFountain),
    CMD(170, "R&aise for print", "&Tools", DoMenuRaiseforprint),
    // PasteSpecial
    // Convert
    CMD(211, "&Color to gray", "&Convert", DoMenuColtogray),
    CMD(212, "&RGB image to palette", "&Convert", DoMenuRgbtopal),
    CMD(213, "&Palette image to RGB", "&Convert", DoMenuPaltorgb),
    CMDP(216, "Re&duce palette colors", "&Convert", DoMenuRedPalColors, RedPalColsInfo),
    CMD(214, "Convert &1-bit image to 8-bit", "&Convert", DoMenu1to8),
    CMD(215, "Convert &8-bit image to 1-bit", "&Convert", DoMenu8to1),
    // Help
    // No menu item
    CMD(185, nullptr, nullptr, DoMenuRemoveNoise),
    CMD(187, nullptr, nullptr, DoMenuBlur),
};

const CommandRow* KorvaneCommandRows(int* count) {
    *count = (int)(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}
