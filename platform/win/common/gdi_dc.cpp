// Window core: device contexts and the pixel surfaces of windows.
//
// - GetDC gives a DC over the whole client area of the window's surface:
//   what it draws is in the surface at once (and shown by the backend), in
//   or outside a paint. BeginPaint gives one clipped to the update box.
//   GetDC(NULL) is the screen's DC: it answers GetDeviceCaps and draws
//   nowhere.
// - A window's surface follows its client size; pixels are kept where the
//   old and new sizes overlap, and new pixels get the window's background.
// - Each DC is a record of its own; ReleaseDC, EndPaint and DeleteDC free
//   it, after which the handle is refused.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "platform/imglib/view.h"
#include "platform/win/common/gdi.h"
#include "platform/win/common/internal.h"

// The handles in use: newDC adds to this set and freeDC removes. It is allocated once and never
// deleted, so it can still be used while other statics are destroyed at exit.
static std::unordered_set<const KvDC__*>& liveDCs() {
    static auto* set = new std::unordered_set<const KvDC__*>;
    return *set;
}

// A handle is the record's own address, so it is looked up here before anything reads through it.
KvDC__* kvLiveDC(HDC hdc) { return liveDCs().count(hdc) ? hdc : nullptr; }

KvSurface* kvDCSurface(HDC hdc) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return nullptr;
    if (dc->hwnd && !kvLive(dc->hwnd)) return nullptr;  // the window went while the DC was held
    return dc->surface;
}

// True while a live DC has the object selected. It compares addresses only, so the object itself
// is not read.
bool kvObjectInUse(const KvGdiObject* o) {
    for (const KvDC__* dc : liveDCs())
        if (dc->brush == o || dc->pen == o || dc->font == o || dc->palette == o) return true;
    return false;
}

// Only the window's class name is folded to upper case, so `name` must be passed in capitals.
static bool isClass(KvWindow* w, const char* name) {
    std::string c = w->cls;
    for (char& ch : c) ch = (char)std::toupper((unsigned char)ch);
    return c == name;
}

COLORREF kvBackgroundColor(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    COLORREF c = RGB(255, 255, 255);
    if (!w) return c;
    if (w->classBackground && kvBrushColor(w->classBackground, &c)) return c;
    // Tested before the dialog case, because an edit inside a dialog would otherwise get the
    // dialog face colour.
    if (isClass(w, "EDIT")) return GetSysColor(COLOR_WINDOW);
    if (kvDialogOf(w)) return GetSysColor(COLOR_BTNFACE);
    return RGB(255, 255, 255);
}

// The surface object stays in place and a resize replaces only its contents, so a KvSurface
// pointer held by a DC still names the window's current pixels. A pointer got from row() does not
// survive a resize.
KvSurface* kvWindowSurface(HWND hwnd) {
    KvWindow* w = kvLive(hwnd);
    if (!w) return nullptr;
    int cw = std::max(0, (int)(w->rect.right - w->rect.left));
    int ch = std::max(0, (int)(w->rect.bottom - w->rect.top));
    KvSurface& s = w->surface;
    if (s.width == cw && s.height == ch) return &s;
    KvSurface n;
    n.width = cw;
    n.height = ch;
    // Everything is filled with background first, then the overlap is copied over it. Going from
    // 100 x 50 to 80 x 60 keeps 80 columns of 50 rows and leaves the 10 new rows at the bottom as
    // background.
    n.px.assign((size_t)cw * (size_t)ch, kvPixel(kvBackgroundColor(hwnd)));
    int keepW = std::min(cw, s.width), keepH = std::min(ch, s.height);
    for (int y = 0; y < keepH; ++y) std::copy(s.row(y), s.row(y) + keepW, n.row(y));
    s = std::move(n);
    return &s;
}

static KvDeviceCaps screenCaps() {
    KvScreen sc = kvBackendScreen();
    return KvDeviceCaps{sc.width, sc.height, sc.bitsPerPixel, sc.dpiX, sc.dpiY,
                        RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB};
}

static int viewClipBox(HDC hdc, RECT* rect) { return GetClipBox(hdc, rect); }
static int viewSetDIBits(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                         UINT startScan, UINT lines, const void* bits, const BITMAPINFOHEADER* header,
                         const void* colors) {
    return kvSetDIBits(hdc, xDest, yDest, width, height, xSrc, ySrc, startScan, lines, bits, header, colors,
                       DIB_RGB_COLORS);
}

static KvDC__* newDC(HWND hwnd, KvSurface* surface, const KvDeviceCaps& caps) {
    // The imaging library draws views through these calls (it lies below the
    // window layer and cannot link to it); any DC it is given was made here.
    static const KvViewDevice device{viewClipBox, viewSetDIBits};
    // Repeated for each DC, always with the same static record, so the pointer handed over stays
    // valid.
    kv_register_view_device(&device);
    auto* dc = new KvDC__;
    dc->hwnd = hwnd;
    dc->surface = surface;
    dc->caps = caps;
    // The clip is taken from the surface's size at this moment. Without a surface it is empty, as
    // for the screen's DC.
    dc->clip = surface ? RECT{0, 0, surface->width, surface->height} : RECT{0, 0, 0, 0};
    dc->brush = (HBRUSH)GetStockObject(WHITE_BRUSH);
    dc->pen = (HPEN)GetStockObject(BLACK_PEN);
    dc->font = (HFONT)GetStockObject(SYSTEM_FONT);
    liveDCs().insert(dc);
    return dc;
}

// Frees the record and, through `own`, the surface of a DC that has one. A window's surface
// belongs to its window, and the selected objects are left alone.
static void freeDC(KvDC__* dc) {
    liveDCs().erase(dc);
    delete dc;
}

HDC kvCreateSurfaceDC(const KvDeviceCaps& caps) {
    // The product is taken in 64 bits so that it cannot overflow before the test. The limit is
    // 2^28 pixels, 1 GiB at four bytes each: 16384 x 16384 just passes.
    if (caps.width <= 0 || caps.height <= 0 || (long long)caps.width * caps.height > (1LL << 28)) return nullptr;
    auto s = std::make_unique<KvSurface>();
    s->width = caps.width;
    s->height = caps.height;
    s->px.assign((size_t)caps.width * (size_t)caps.height, 0xFFFFFFFFu);
    KvDC__* dc = newDC(nullptr, s.get(), caps);
    // Moving the unique_ptr does not move the surface, so the address given to newDC above stays
    // right.
    dc->own = std::move(s);
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc || dc->hwnd || dc->paint) return FALSE;
    // Told before the DC is freed, while the handle is still live.
    kvPrinterDCDeleted(hdc);
    freeDC(dc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) return newDC(nullptr, nullptr, screenCaps());
    if (!kvLive(hwnd)) return nullptr;
    return newDC(hwnd, kvWindowSurface(hwnd), screenCaps());
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    KvDC__* dc = kvLiveDC(hdc);
    // The `own` test is needed because a surface DC also has a null hwnd and would otherwise match
    // ReleaseDC(NULL, hdc).
    if (!dc || dc->paint || dc->own || dc->hwnd != hwnd) return 0;
    freeDC(dc);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    KvWindow* w = kvLive(hwnd);
    if (!w || !ps) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    KvDC__* dc = newDC(hwnd, kvWindowSurface(hwnd), screenCaps());
    // This mark makes ReleaseDC and DeleteDC refuse the DC, which leaves EndPaint to free it.
    dc->paint = true;
    ps->hdc = dc;
    ps->fErase = FALSE;
    if (w->invalid) {
        RECT r = w->invalidRect;
        r.left = std::max(r.left, client.left);
        r.top = std::max(r.top, client.top);
        r.right = std::min(r.right, client.right);
        r.bottom = std::min(r.bottom, client.bottom);
        // An update box wholly outside the client area crosses over when clamped. With a client
        // 100 wide and a box from 120 to 150, right becomes 100 and is set back to 120, giving an
        // empty box.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        ps->rcPaint = r;
    } else {
        ps->rcPaint = RECT{0, 0, 0, 0};
    }
    dc->clip = ps->rcPaint;
    // Both flags are cleared before WM_ERASEBKGND is sent, so an invalidation made by its handler
    // is kept for the next paint instead of being wiped here. The clip is also set by then, so the
    // handler gets a DC limited to the update box.
    bool erase = w->erase;
    w->invalid = false;
    w->erase = false;
    // fErase is TRUE only when the handler answered 0, meaning the background is still to be
    // erased by the painter.
    if (erase) ps->fErase = kvCall(w, WM_ERASEBKGND, (WPARAM)ps->hdc, 0) == 0;
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    KvDC__* dc = kvLiveDC(ps->hdc);
    // Only the DC is checked and freed; the update state was already cleared in BeginPaint.
    if (!dc || !dc->paint) return FALSE;
    freeDC(dc);
    return TRUE;
}

void kvResetGdi() {
    // Copied first, because freeDC erases from the set and would invalidate an iterator walking
    // it.
    std::vector<KvDC__*> all;
    for (const KvDC__* dc : liveDCs()) all.push_back(const_cast<KvDC__*>(dc));
    for (KvDC__* dc : all) freeDC(dc);
}

// ---- origins, clip box, capabilities, attributes ---------------------------------

static BOOL setOrigin(HDC hdc, POINT KvDC__::*origin, int x, int y, POINT* old) {
    // `origin` is a pointer to member that picks the viewport or window origin, so one body serves
    // both pairs of calls.
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->*origin;
    dc->*origin = POINT{x, y};
    return TRUE;
}

static BOOL getOrigin(HDC hdc, POINT KvDC__::*origin, POINT* org) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc || !org) return FALSE;
    *org = dc->*origin;
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) { return setOrigin(hdc, &KvDC__::viewportOrg, x, y, old); }
BOOL GetViewportOrgEx(HDC hdc, POINT* org) { return getOrigin(hdc, &KvDC__::viewportOrg, org); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return setOrigin(hdc, &KvDC__::windowOrg, x, y, old); }
BOOL GetWindowOrgEx(HDC hdc, POINT* org) { return getOrigin(hdc, &KvDC__::windowOrg, org); }

int GetClipBox(HDC hdc, RECT* rect) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc || !rect) return 0;
    // Device = logical - windowOrg + viewportOrg, so the clip is taken back to logical coordinates
    // by subtracting this offset. With the viewport origin at x 10 and the window origin at 0, a
    // clip from 0 to 100 is reported as -10 to 90.
    int ox = dc->viewportOrg.x - dc->windowOrg.x, oy = dc->viewportOrg.y - dc->windowOrg.y;
    *rect = RECT{dc->clip.left - ox, dc->clip.top - oy, dc->clip.right - ox, dc->clip.bottom - oy};
    bool empty = dc->clip.right <= dc->clip.left || dc->clip.bottom <= dc->clip.top;
    return empty ? NULLREGION : SIMPLEREGION;
}

int GetDeviceCaps(HDC hdc, int index) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return 0;
    const KvDeviceCaps& c = dc->caps;
    switch (index) {
    case HORZRES: return c.width;
    case VERTRES: return c.height;
    case BITSPIXEL: return c.bitsPerPixel;
    case PLANES: return 1;
    // 8 bits give 256 colours and 4 bits give 16; deeper devices answer -1.
    case NUMCOLORS: return c.bitsPerPixel > 8 ? -1 : 1 << c.bitsPerPixel;
    case RASTERCAPS: return c.rasterCaps;
    case LOGPIXELSX: return c.dpiX;
    case LOGPIXELSY: return c.dpiY;
    case SIZEPALETTE: return c.bitsPerPixel > 8 ? 0 : 1 << c.bitsPerPixel;
    // Millimetres at 25.4 to the inch, kept in integers by scaling both sides by 10: 960 pixels at
    // 96 dpi give 960 * 254 / 960 = 254. The 64-bit product avoids overflow.
    case HORZSIZE: return c.dpiX > 0 ? (int)((long long)c.width * 254 / (c.dpiX * 10)) : 0;
    case VERTSIZE: return c.dpiY > 0 ? (int)((long long)c.height * 254 / (c.dpiY * 10)) : 0;
    default: return 0;
    }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    KvDC__* dc = kvLiveDC(hdc);
    // Stored colours are masked to 24 bits, so this value cannot be mistaken for a previous
    // colour.
    if (!dc) return 0xFFFFFFFF;
    COLORREF prev = dc->textColor;
    dc->textColor = color & 0xFFFFFF;
    return prev;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return 0xFFFFFFFF;
    COLORREF prev = dc->bkColor;
    dc->bkColor = color & 0xFFFFFF;
    return prev;
}

int SetBkMode(HDC hdc, int mode) {
    KvDC__* dc = kvLiveDC(hdc);
    // An unknown mode is refused and the current one kept.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int prev = dc->bkMode;
    dc->bkMode = mode;
    return prev;
}

int SetStretchBltMode(HDC hdc, int mode) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return 0;
    int prev = dc->stretchMode;
    dc->stretchMode = mode;
    return prev;
}

// The face pointer is into the font object's own string, so use it before the font can be deleted
// or changed. A dead DC or font gives the system font's defaults, and the height loses its sign:
// -12 is reported as 12.
KvFontInfo kvDCFont(HDC hdc) {
    KvDC__* dc = kvLiveDC(hdc);
    const KvGdiObject* f = dc ? kvLiveObject(dc->font) : nullptr;
    if (!f) return KvFontInfo{"", 0, FW_NORMAL, false};
    return KvFontInfo{f->face.c_str(), f->height < 0 ? -f->height : f->height, f->weight, f->italic};
}
