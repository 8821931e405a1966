// One drawing call on a DC: the surface, the logical-to-device offset and
// the clip box, and the bounding box of what the call changed, shown by the
// backend when the call ends. For the drawing files of platform/win/common/.
#pragma once

#include "platform/win/common/gdi.h"

struct KvDraw {
    KvDC__* dc = nullptr;
    KvSurface* s = nullptr;
    int ox = 0, oy = 0;  // device = logical + (ox, oy)
    RECT clip{};         // device coordinates, inside the surface
    RECT dirty{};

    explicit KvDraw(HDC hdc);
    ~KvDraw();
    KvDraw(const KvDraw&) = delete;
    KvDraw& operator=(const KvDraw&) = delete;

    bool ok() const { return dc != nullptr; }
    // A logical rectangle in device coordinates, put in order and clipped.
    RECT device(RECT logical) const;
    // Records a changed device rectangle.
    void touch(const RECT& d);
    // Fills a clipped device rectangle.
    void fill(RECT d, uint32_t p);
    // Sets one device pixel if it lies inside the clip box.
    void plot(int dx, int dy, uint32_t p);
};
