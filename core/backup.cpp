// The one-level undo backup of the image area.
#include "core/frame.h"

int MakeBackUp(imgdes* image, BackUpInfo* backup) {
    imgdes local;
    copyimgdes(image, &local);
    // A palette image is always saved whole: a later change of its palette
    // alters how every pixel looks.
    if (PaletteColorImage == 1)
        setimagearea(&local, 0, 0, (unsigned)img_width(image) - 1, (unsigned)img_height(image) - 1);
    const int w = (int)img_area_w(&local), h = (int)img_area_h(&local), bpp = img_bpp(image);
    // A backup of the same size and depth is written over in place: freeing
    // and asking for tens of megabytes again before every command cost more
    // than the copy itself. Every pixel, the palette and the type are
    // copied over it, so it holds what a fresh one would.
    bool reuse = backup->yes == 1 && img_width(&backup->image) == w && img_height(&backup->image) == h &&
                 img_bpp(&backup->image) == bpp;
    if (backup->yes == 1 && !reuse) freeimage(&backup->image);
    backup->yes = 0;
    int rc = reuse ? NO_ERROR_CODE : allocimage(&backup->image, w, h, bpp);
    if (rc) {
        zeroimgdes(&backup->image);
        return rc;
    }
    imageareatorect(&local, &backup->rc);
    imageareatorect(image, &backup->rcArea);
    // The copy carries the palette with the pixels.
    rc = copyimage(&local, &backup->image);
    if (rc) {
        freeimage(&backup->image);
        return rc;
    }
    backup->yes = 1;
    return NO_ERROR_CODE;
}

int PasteBackUp(BackUpInfo* backup, imgdes* image) {
    if (backup->yes != 1) return ERR_NO_BACKUP;
    recttoimagearea(&backup->rc, image);
    int rc = copyimage(&backup->image, image);
    if (rc) {
        recttoimagearea(&AreaData.rcArea, image);
        return rc;
    }
    // The selection becomes the one that was active when the backup was taken.
    recttoimagearea(&backup->rcArea, image);
    imageareatorect(image, &AreaData.rcArea);
    return NO_ERROR_CODE;
}
