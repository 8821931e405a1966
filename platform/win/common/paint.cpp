// Window core: update regions and painting.
//
// InvalidateRect marks the window's update region, kept as one bounding
// rectangle (and tells the backend, which records it or schedules nothing:
// WM_PAINT comes from the core); UpdateWindow and the queue turn a pending
// update region into WM_PAINT, and BeginPaint validates it. ScrollWindow
// moves the child windows and marks the uncovered strip for repainting (it
// is not an InvalidateRect call and is not reported as one).
#include <algorithm>

#include "platform/win/common/internal.h"

static char gDummyDC;

static HDC dummyDC() { return reinterpret_cast<HDC>(&gDummyDC); }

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

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !ps) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    ps->hdc = dummyDC();
    ps->fErase = FALSE;
    if (w->invalid) {
        RECT r = w->invalidRect;
        r.left = std::max(r.left, client.left);
        r.top = std::max(r.top, client.top);
        r.right = std::min(r.right, client.right);
        r.bottom = std::min(r.bottom, client.bottom);
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        ps->rcPaint = r;
    } else {
        ps->rcPaint = RECT{0, 0, 0, 0};
    }
    bool erase = w->erase;
    w->invalid = false;
    w->erase = false;
    if (erase) ps->fErase = kvCall(w, WM_ERASEBKGND, (WPARAM)ps->hdc, 0) == 0;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) { return TRUE; }

HDC GetDC(HWND hwnd) {
    if (hwnd && !kvLive(hwnd)) return nullptr;
    return dummyDC();
}

int ReleaseDC(HWND hwnd, HDC hdc) { return hdc == dummyDC() ? 1 : 0; }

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
            }
        }
    }
    RECT area;
    if (rect) area = *rect;
    else GetClientRect(hwnd, &area);
    if (dx > 0) kvAddToUpdate(w, RECT{area.left, area.top, std::min(area.left + dx, area.right), area.bottom}, true);
    if (dx < 0) kvAddToUpdate(w, RECT{std::max(area.right + dx, area.left), area.top, area.right, area.bottom}, true);
    if (dy > 0) kvAddToUpdate(w, RECT{area.left, area.top, area.right, std::min(area.top + dy, area.bottom)}, true);
    if (dy < 0) kvAddToUpdate(w, RECT{area.left, std::max(area.bottom + dy, area.top), area.right, area.bottom}, true);
    return TRUE;
}
