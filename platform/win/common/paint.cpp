// Window core: update regions and painting.
//
// InvalidateRect marks the window's update region, kept as one bounding
// rectangle (and tells the backend, which records it or schedules nothing:
// WM_PAINT comes from the core); UpdateWindow and the queue turn a pending
// update region into WM_PAINT, and BeginPaint validates it. ScrollWindow
// moves the child windows and marks the uncovered strip for repainting (it
// is not an InvalidateRect call and is not reported as one) after shifting
// the window's pixels.
#include <algorithm>
#include <cstring>

#include "platform/win/common/gdi.h"
#include "platform/win/common/internal.h"

void kvAddToUpdate(KvWindow* w, const RECT& r, bool erase) {
    if (w->invalid) {
        RECT& u = w->invalidRect;
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    } else {
        w->invalidRect = r;
    }
    w->invalid = true;
    w->erase = w->erase || erase;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    KvState& s = kvState();
    if (hwnd && !kvLive(hwnd)) return FALSE;
    kvBackendInvalidated(hwnd, rect, erase != FALSE);
    auto mark = [&](KvWindow* w) {
        RECT r;
        if (rect) r = *rect;
        else GetClientRect(w, &r);
        kvAddToUpdate(w, r, erase != FALSE);
    };
    if (hwnd) {
        mark(hwnd);
    } else {
        for (auto& w : s.windows)
            if (w->alive && !(w->style & WS_CHILD)) mark(w.get());
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    if (!rect || (rect->left <= w->invalidRect.left && rect->top <= w->invalidRect.top &&
                  rect->right >= w->invalidRect.right && rect->bottom >= w->invalidRect.bottom)) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

static void updateTree(KvWindow* w) {
    if (w->invalid) kvCall(w, WM_PAINT, 0, 0);
    if (!kvLive(w)) return;
    std::vector<HWND> kids = w->children;
    for (HWND k : kids)
        if (KvWindow* c = kvLive(k)) updateTree(c);
}

BOOL UpdateWindow(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    updateTree(w);
    return TRUE;
}

// Moves the pixels of area (surface coordinates) by (dx, dy); only pixels
// that land inside limit are written.
static void shiftPixels(KvSurface* s, RECT area, int dx, int dy, RECT limit) {
    RECT surf{0, 0, s->width, s->height};
    auto meet = [](RECT a, RECT b) {
        return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    };
    area = meet(area, surf);
    RECT dst = meet(RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy}, meet(limit, surf));
    if (dst.right <= dst.left || dst.bottom <= dst.top) return;
    int w = dst.right - dst.left;
    auto copyRow = [&](int y) {
        std::memmove(s->row(y) + dst.left, s->row(y - dy) + (dst.left - dx), (size_t)w * sizeof(uint32_t));
    };
    // Rows are visited away from the direction of the move so that no source
    // row is overwritten before it is read.
    if (dy > 0)
        for (int y = dst.bottom - 1; y >= dst.top; --y) copyRow(y);
    else
        for (int y = dst.top; y < dst.bottom; ++y) copyRow(y);
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        for (HWND k : w->children) {
            if (KvWindow* c = kvLive(k)) {
                c->rect.left += dx;
                c->rect.right += dx;
                c->rect.top += dy;
                c->rect.bottom += dy;
                kvBackendPlaced(c);
            }
        }
    }
    RECT area;
    if (rect) area = *rect;
    else GetClientRect(hwnd, &area);
    KvSurface* s = kvWindowSurface(hwnd);
    if (s && (dx || dy)) {
        RECT limit = clip ? *clip : RECT{0, 0, s->width, s->height};
        if (rect) {
            // Pixels scrolled out of rect are not drawn outside it.
            limit = RECT{std::max(limit.left, area.left), std::max(limit.top, area.top),
                         std::min(limit.right, area.right), std::min(limit.bottom, area.bottom)};
        }
        shiftPixels(s, area, dx, dy, limit);
        kvBackendPresent(hwnd, limit);
    }
    if (dx > 0) kvAddToUpdate(w, RECT{area.left, area.top, std::min(area.left + dx, area.right), area.bottom}, true);
    if (dx < 0) kvAddToUpdate(w, RECT{std::max(area.right + dx, area.left), area.top, area.right, area.bottom}, true);
    if (dy > 0) kvAddToUpdate(w, RECT{area.left, area.top, area.right, std::min(area.top + dy, area.bottom)}, true);
    if (dy < 0) kvAddToUpdate(w, RECT{area.left, std::max(area.bottom + dy, area.top), area.right, area.bottom}, true);
    return TRUE;
}
