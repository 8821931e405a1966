// Window core: drawing objects (brushes, pens, fonts, palettes), stock
// objects and system colours.
//
// Objects are records on the heap, known by their addresses; a handle that
// was never made or was deleted is refused. Stock objects live for the whole
// process and are never deleted. A brush handle may also be a system colour
// index + 1 (the class-background convention).
#include <algorithm>
#include <unordered_set>

#include "platform/win/common/clipboard.h"
#include "platform/win/common/gdi.h"
#include "platform/win/common/internal.h"

// Holds the address of each object from make() until destroy() takes it out. The set itself is
// allocated once and never freed, so lookups still work while other static objects are being torn
// down at exit.
static std::unordered_set<const KvGdiObject*>& liveObjects() {
    static auto* set = new std::unordered_set<const KvGdiObject*>;
    return *set;
}

// Compares the address only and reads nothing through h, so a null, made-up or deleted handle
// gives null instead of a bad access. Callers may look at kind, stock or style only after this has
// succeeded.
static KvGdiObject* liveObject(HGDIOBJ h) {
    auto* o = static_cast<KvGdiObject*>(h);
    return liveObjects().count(o) ? o : nullptr;
}

// The kind passed in must match T, because destroy() picks the type to delete from kind alone.
template <class T>
static T* make(int kind) {
    T* o = new T;
    o->kind = kind;
    liveObjects().insert(o);
    return o;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    KvBrush__* b = make<KvBrush__>(KV_BRUSH);
    // Keeps the three colour bytes and drops the top one: 0x02123456 is stored as 0x123456.
    b->color = color & 0xFFFFFF;
    return b;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    KvPen__* p = make<KvPen__>(KV_PEN);
    p->style = style;
    // A width of 0 or less becomes 1, so the thinnest pen still draws one pixel.
    p->width = std::max(width, 1);
    p->color = color & 0xFFFFFF;
    return p;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR face) {
    KvFont__* f = make<KvFont__>(KV_FONT);
    f->height = height;
    // Weight 0 means "don't care" in Win32 and is stored as the normal weight.
    f->weight = weight ? weight : FW_NORMAL;
    f->italic = italic != 0;
    f->face = face ? face : "";
    return f;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    kvRegisterPaletteCalls();
    if (!palette || palette->palNumEntries == 0) return nullptr;
    KvPalette__* p = make<KvPalette__>(KV_PALETTE);
    // The entries are copied, so the caller may free its LOGPALETTE straight after the call.
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return p;
}

// The position in the table is the COLOR_ index, which GetSysColor, GetSysColorBrush and
// kvBrushColor all rely on; inserting or reordering a row shifts every colour after it.
static const COLORREF kSysColors[] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application workspace
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
};
static const int kSysColorCount = (int)(sizeof kSysColors / sizeof kSysColors[0]);

// An index out of range gives 0, which looks the same as black.
DWORD GetSysColor(int index) { return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0; }

HBRUSH GetSysColorBrush(int index) {
    static HBRUSH brushes[kSysColorCount] = {};
    if (index < 0 || index >= kSysColorCount) return nullptr;
    if (!brushes[index]) {
        brushes[index] = CreateSolidBrush(kSysColors[index]);
        // The stock flag makes DeleteObject refuse the brush; without it the cached pointer could
        // be left dangling.
        brushes[index]->stock = true;
    }
    return brushes[index];
}

HGDIOBJ GetStockObject(int index) {
    // One slot per index, filled on first request, so repeated calls return the same handle.
    static KvGdiObject* stock[DEFAULT_GUI_FONT + 1] = {};
    if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
    if (!stock[index]) {
        KvGdiObject* o = nullptr;
        auto brush = [](COLORREF c, int style) {
            KvBrush__* b = make<KvBrush__>(KV_BRUSH);
            b->color = c;
            b->style = style;
            return b;
        };
        auto pen = [](COLORREF c, int style) {
            KvPen__* p = make<KvPen__>(KV_PEN);
            p->color = c;
            p->style = style;
            return p;
        };
        switch (index) {
        case WHITE_BRUSH: o = brush(RGB(255, 255, 255), 0); break;
        case LTGRAY_BRUSH: o = brush(RGB(192, 192, 192), 0); break;
        case GRAY_BRUSH: o = brush(RGB(128, 128, 128), 0); break;
        case DKGRAY_BRUSH: o = brush(RGB(64, 64, 64), 0); break;
        case BLACK_BRUSH: o = brush(RGB(0, 0, 0), 0); break;
        // Style 1 marks the brush that paints nothing; kvBrushColor tests for it.
        case NULL_BRUSH: o = brush(0, 1); break;
        case WHITE_PEN: o = pen(RGB(255, 255, 255), PS_SOLID); break;
        case BLACK_PEN: o = pen(RGB(0, 0, 0), PS_SOLID); break;
        case NULL_PEN: o = pen(0, PS_NULL); break;
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT: o = make<KvFont__>(KV_FONT); break;
        // Leaves before the slot is filled, so an unsupported index gives null on each call.
        default: return nullptr;
        }
        o->stock = true;
        stock[index] = o;
    }
    return stock[index];
}

bool kvBrushColor(HBRUSH brush, COLORREF* color) {
    uintptr_t v = (uintptr_t)brush;
    // Small values are colour index + 1 and must be caught before the object lookup: handle 6
    // gives kSysColors[5], white. Zero falls through and is refused as a null handle.
    if (v > 0 && v <= (uintptr_t)kSysColorCount) {
        *color = kSysColors[v - 1];
        return true;
    }
    KvGdiObject* o = liveObject(brush);
    // False tells callers there is nothing to paint with: FillRect then returns 0, and PatBlt
    // leaves the pixels alone for PATCOPY.
    if (!o || o->kind != KV_BRUSH || o->style == 1) return false;
    *color = o->color;
    return true;
}

// Whether a live DC has the object selected (it may not be deleted then).
bool kvObjectInUse(const KvGdiObject* o);

// Deletes through the concrete type chosen by kind, with palettes as the default case. It checks
// neither stock nor use by a DC; DeleteObject does that first.
static void destroy(KvGdiObject* o) {
    liveObjects().erase(o);
    switch (o->kind) {
    case KV_BRUSH: delete static_cast<KvBrush__*>(o); break;
    case KV_PEN: delete static_cast<KvPen__*>(o); break;
    case KV_FONT: delete static_cast<KvFont__*>(o); break;
    default: delete static_cast<KvPalette__*>(o); break;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    KvDC__* dc = kvLiveDC(hdc);
    // Colour index + 1 handles are not in the live set, so they cannot be selected, though
    // kvBrushColor accepts them.
    KvGdiObject* o = liveObject(object);
    if (!dc || !o) return nullptr;
    HGDIOBJ prev = nullptr;
    switch (o->kind) {
    case KV_BRUSH:
        prev = dc->brush;
        dc->brush = static_cast<KvBrush__*>(o);
        break;
    case KV_PEN:
        prev = dc->pen;
        dc->pen = static_cast<KvPen__*>(o);
        break;
    case KV_FONT:
        prev = dc->font;
        dc->font = static_cast<KvFont__*>(o);
        break;
    default:
        return nullptr;  // palettes go through SelectPalette
    }
    return prev;
}

BOOL DeleteObject(HGDIOBJ object) {
    KvGdiObject* o = liveObject(object);
    // The liveness test must come first, since the other two need a valid object. An object still
    // selected is kept because the DC holds a plain pointer to it.
    if (!o || o->stock || kvObjectInUse(o)) return FALSE;
    destroy(o);
    return TRUE;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    KvGdiObject* o = liveObject(palette);
    if (!o || o->kind != KV_PALETTE) return 0;
    const UINT n = (UINT)o->entries.size();
    // Without a buffer the call only reports the palette's size; start and count are ignored.
    if (!entries) return n;
    if (start >= n) return 0;
    // Written as a subtraction because start + count could wrap; start < n is already known here.
    // With n = 256, start = 250 and count = 10, 6 entries are copied.
    if (count > n - start) count = n - start;
    for (UINT k = 0; k < count; ++k) entries[k] = o->entries[start + k];
    return count;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc) return nullptr;
    // Null is accepted and clears the DC's palette; DIB_PAL_COLORS images then draw black, as no
    // index can be looked up.
    if (palette && !liveObject(palette)) return nullptr;
    HPALETTE prev = dc->palette;
    dc->palette = palette;
    return prev;
}

UINT RealizePalette(HDC hdc) { return 0; }

// Gives the other files the same liveness check, for instance for a DC's pen or palette before its
// fields are read.
const KvGdiObject* kvLiveObject(HGDIOBJ h) { return liveObject(h); }
