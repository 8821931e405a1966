// Window core: raster operations, rectangles, lines and pixels on a DC's
// surface.
//
// - Coordinates are logical (device = logical - window origin + viewport
//   origin); everything is clipped to the DC's clip box and to the surface.
// - Rectangles include left/top and exclude right/bottom, as in Win32;
//   LineTo draws up to but not including its end point; Rectangle outlines
//   with the pen (inside the rectangle) and fills the inside with the brush.
// - DSTINVERT is p ^= 0x00FFFFFF on the pixel, so an outline drawn twice is
//   gone; PATINVERT XORs the brush colour in.
// - Pens wider than 1 pixel draw a square of that size at each point of the
//   line; PS_DOT and PS_DASH draw every other pixel and runs of 6 of 9.
// - Each call shows what it drew: the backend gets the bounding box.
#include <algorithm>
#include <cstdlib>

#include "platform/win/common/gdi.h"
#include "platform/win/common/gdi_util.h"
#include "platform/win/common/internal.h"

KvDraw::KvDraw(HDC hdc) {
    dc = kvLiveDC(hdc);
    s = kvDCSurface(hdc);
    if (!dc || !s) {
        dc = nullptr;
        return;
    }
    ox = dc->viewportOrg.x - dc->windowOrg.x;
    oy = dc->viewportOrg.y - dc->windowOrg.y;
    clip = RECT{std::max(0, (int)dc->clip.left), std::max(0, (int)dc->clip.top), std::min(s->width, (int)dc->clip.right),
                std::min(s->height, (int)dc->clip.bottom)};
    dirty = RECT{0, 0, 0, 0};
}

KvDraw::~KvDraw() {
    if (dc && dc->hwnd && dirty.right > dirty.left && dirty.bottom > dirty.top) kvBackendPresent(dc->hwnd, dirty);
}

RECT KvDraw::device(RECT r) const {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    RECT d{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
    return RECT{std::max(d.left, clip.left), std::max(d.top, clip.top), std::min(d.right, clip.right),
                std::min(d.bottom, clip.bottom)};
}

void KvDraw::touch(const RECT& d) {
    if (d.right <= d.left || d.bottom <= d.top) return;
    if (dirty.right <= dirty.left) {
        dirty = d;
        return;
    }
    dirty = RECT{std::min(dirty.left, d.left), std::min(dirty.top, d.top), std::max(dirty.right, d.right),
                 std::max(dirty.bottom, d.bottom)};
}

void KvDraw::fill(RECT d, uint32_t p) {
    if (d.right <= d.left || d.bottom <= d.top) return;
    for (int y = d.top; y < d.bottom; ++y) std::fill(s->row(y) + d.left, s->row(y) + d.right, p);
    touch(d);
}

void KvDraw::plot(int dx, int dy, uint32_t p) {
    if (dx < clip.left || dx >= clip.right || dy < clip.top || dy >= clip.bottom) return;
    s->row(dy)[dx] = p;
    touch(RECT{dx, dy, dx + 1, dy + 1});
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    KvDraw d(hdc);
    if (!d.ok()) return FALSE;
    // A negative extent reaches back from the start point: [x + width, x), so
    // that strips drawn from the far corner of a rectangle meet exactly.
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    RECT r = d.device(RECT{x, y, x + width, y + height});
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    COLORREF brush = 0;
    bool hasBrush = kvBrushColor(d.dc->brush, &brush);
    uint32_t bp = kvPixel(brush) & 0x00FFFFFF;
    for (int yy = r.top; yy < r.bottom; ++yy) {
        uint32_t* row = d.s->row(yy);
        for (int xx = r.left; xx < r.right; ++xx) {
            uint32_t& p = row[xx];
            switch (rop) {
            case DSTINVERT: p ^= 0x00FFFFFF; break;
            case PATCOPY: if (hasBrush) p = 0xFF000000u | bp; break;
            case PATINVERT: if (hasBrush) p ^= bp; break;
            case BLACKNESS: p = 0xFF000000u; break;
            case WHITENESS: p = 0xFFFFFFFFu; break;
            default: return FALSE;
            }
        }
    }
    d.touch(r);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    KvDraw d(hdc);
    COLORREF c;
    if (!d.ok() || !rect || !kvBrushColor(brush, &c)) return 0;
    d.fill(d.device(*rect), kvPixel(c));
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    KvDraw d(hdc);
    COLORREF c;
    if (!d.ok() || !rect || !kvBrushColor(brush, &c)) return 0;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    uint32_t p = kvPixel(c);
    d.fill(d.device(RECT{r.left, r.top, r.right, r.top + 1}), p);
    d.fill(d.device(RECT{r.left, r.bottom - 1, r.right, r.bottom}), p);
    d.fill(d.device(RECT{r.left, r.top, r.left + 1, r.bottom}), p);
    d.fill(d.device(RECT{r.right - 1, r.top, r.right, r.bottom}), p);
    return 1;
}

// The pen of a DC: false for the null pen.
static bool penOf(KvDC__* dc, uint32_t* p, int* width, int* style) {
    const KvGdiObject* o = kvLiveObject(dc->pen);
    if (!o || o->kind != KV_PEN || o->style == PS_NULL) return false;
    *p = kvPixel(o->color);
    *width = std::max(1, o->width);
    *style = o->style;
    return true;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    KvDraw d(hdc);
    if (!d.ok()) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Read only when penOf finds a pen, which sets all three; the optimiser
    // cannot see through the early return and warns without a start value.
    uint32_t pen = 0;
    int width = 0, style = 0;
    bool hasPen = penOf(d.dc, &pen, &width, &style);
    int inset = hasPen ? width : 0;
    COLORREF c;
    if (kvBrushColor(d.dc->brush, &c))
        d.fill(d.device(RECT{left + inset, top + inset, right - inset, bottom - inset}), kvPixel(c));
    if (hasPen) {
        d.fill(d.device(RECT{left, top, right, top + width}), pen);
        d.fill(d.device(RECT{left, bottom - width, right, bottom}), pen);
        d.fill(d.device(RECT{left, top, left + width, bottom}), pen);
        d.fill(d.device(RECT{right - width, top, right, bottom}), pen);
    }
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->current;
    dc->current = POINT{x, y};
    return TRUE;
}

// Bresenham from the current position to (x, y), the end point excluded.
static void drawLine(KvDraw& d, int x0, int y0, int x1, int y1) {
    uint32_t pen;
    int width, style;
    if (!penOf(d.dc, &pen, &width, &style)) return;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int step = 0;
    int half = (width - 1) / 2;
    while (x0 != x1 || y0 != y1) {
        bool on = style == PS_DOT ? (step % 2 == 0) : style == PS_DASH ? (step % 9 < 6) : true;
        if (on) {
            for (int yy = 0; yy < width; ++yy)
                for (int xx = 0; xx < width; ++xx) d.plot(x0 + d.ox - half + xx, y0 + d.oy - half + yy, pen);
        }
        ++step;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

BOOL LineTo(HDC hdc, int x, int y) {
    KvDraw d(hdc);
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return FALSE;
    if (d.ok()) drawLine(d, dc->current.x, dc->current.y, x, y);
    dc->current = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    KvDraw d(hdc);
    if (!kvLiveDC(hdc) || !points || count < 2) return FALSE;
    if (d.ok())
        for (int i = 1; i < count; ++i) drawLine(d, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    KvDraw d(hdc);
    if (!d.ok()) return (COLORREF)-1;
    int dx = x + d.ox, dy = y + d.oy;
    if (dx < d.clip.left || dx >= d.clip.right || dy < d.clip.top || dy >= d.clip.bottom) return (COLORREF)-1;
    d.plot(dx, dy, kvPixel(color));
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    KvDraw d(hdc);
    if (!d.ok()) return (COLORREF)-1;
    int dx = x + d.ox, dy = y + d.oy;
    if (dx < d.clip.left || dx >= d.clip.right || dy < d.clip.top || dy >= d.clip.bottom) return (COLORREF)-1;
    return kvColor(d.s->row(dy)[dx]);
}
