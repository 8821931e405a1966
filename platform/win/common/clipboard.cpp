// The clipboard and global memory blocks of the window layer.
//
// The first read after OpenClipboard takes a snapshot of what the system
// clipboard offers (not OpenClipboard itself: Copy never reads, and copying
// the last image put there would cost it tens of milliseconds), so the
// program reads a consistent state for as long as it keeps the clipboard
// open and other programs are never kept waiting. EmptyClipboard and
// SetClipboardData build the new content, which CloseClipboard hands to the
// backend in one piece. Format 8 (packed DIB) is offered to others as a BMP
// file and as a PNG file, which the backend makes from the BMP only when
// another program asks for it (kvClipPngOfBmp): compressing a photograph
// takes seconds, and Copy need not wait for a paste that may never come.
// Format 9 (palette) goes as our palette record. Coming
// in, a DIB is read from "image/bmp", else from "image/png" (a backend turns
// other image types into PNG in its snapshot). What GetClipboardData hands
// out belongs to the clipboard and is freed when it closes.
#include "platform/win/common/clipboard.h"

#include <cstring>
#include <memory>
#include <set>

#include "platform/imglib/memory.h"
#include "platform/imglib/winpal.h"
#include "platform/win/common/gdi.h"

// A block's bytes come from the work memory: an image-sized block of Copy
// is then a kept block cleared again, not fresh pages faulted in one by one.
struct KvGlobal {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    int locks = 0;
    ~KvGlobal() { kv_free(bytes); }
};

namespace {

std::set<KvGlobal*>& liveBlocks() {
    static std::set<KvGlobal*> s;
    return s;
}
KvGlobal* liveBlock(HGLOBAL h) {
    auto* g = static_cast<KvGlobal*>(h);
    return g && liveBlocks().count(g) ? g : nullptr;
}

struct ClipState {
    bool open = false;
    HWND owner = nullptr;
    KvClipData snapshot;
    bool haveSnapshot = false;
    bool emptied = false;
    KvClipData pending;
    // What GetClipboardData handed out, freed at CloseClipboard.
    std::vector<HGLOBAL> blocks;
    std::vector<HPALETTE> palettes;
};
int g_failNext = 0;
bool failing(KvClipFail what) {
    if (g_failNext != what) return false;
    g_failNext = 0;
    return true;
}
ClipState& clip() {
    static ClipState s;
    return s;
}

const KvBytes* find(const KvClipData& d, const char* mime) {
    for (const auto& [m, b] : d)
        if (m == mime) return &b;
    return nullptr;
}

void put(KvClipData* d, const char* mime, KvBytes bytes) {
    for (auto& [m, b] : *d)
        if (m == mime) {
            b = std::move(bytes);
            return;
        }
    d->emplace_back(mime, std::move(bytes));
}

// The packed DIB the data holds, read as the format table says.
bool dibOf(const KvClipData& d, KvBytes* dib) {
    if (const KvBytes* bmp = find(d, "image/bmp"))
        if (kv_clip_bmp_to_dib(bmp->data(), bmp->size(), dib)) return true;
    if (const KvBytes* png = find(d, "image/png"))
        if (kv_clip_png_to_dib(png->data(), png->size(), dib)) return true;
    return false;
}

HGLOBAL blockOf(const KvBytes& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!h) return nullptr;
    kv_copy_bytes(static_cast<KvGlobal*>(h)->bytes, bytes.data(), bytes.size());
    return h;
}

// What the clipboard offered when the program first looked after opening it
// (nothing when it cannot be reached).
const KvClipData& snapshotOf(ClipState& s) {
    if (!s.haveSnapshot) {
        if (!kvBackendClipboardRead(&s.snapshot)) s.snapshot.clear();
        s.haveSnapshot = true;
    }
    return s.snapshot;
}

void releaseHandedOut() {
    ClipState& s = clip();
    for (HGLOBAL h : s.blocks) GlobalFree(h);
    for (HPALETTE p : s.palettes) DeleteObject(p);
    s.blocks.clear();
    s.palettes.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    auto g = std::make_unique<KvGlobal>();
    if (bytes) {
        g->bytes = static_cast<unsigned char*>(kv_calloc(bytes, 1));
        if (!g->bytes) return nullptr;
        g->size = bytes;
    }
    liveBlocks().insert(g.get());
    return g.release();
}

LPVOID GlobalLock(HGLOBAL h) {
    KvGlobal* g = liveBlock(h);
    if (!g) return nullptr;
    ++g->locks;
    return g->size == 0 ? static_cast<void*>(g) : g->bytes;
}

BOOL GlobalUnlock(HGLOBAL h) {
    KvGlobal* g = liveBlock(h);
    if (!g || g->locks == 0) return FALSE;
    return --g->locks > 0;
}

size_t GlobalSize(HGLOBAL h) {
    KvGlobal* g = liveBlock(h);
    return g ? g->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    KvGlobal* g = liveBlock(h);
    if (!g) return h;
    liveBlocks().erase(g);
    delete g;
    return nullptr;
}

bool kvClipPngOfBmp(const KvBytes& bmp, KvBytes* png) {
    KvBytes dib;
    return kv_clip_bmp_to_dib(bmp.data(), bmp.size(), &dib) && kv_clip_dib_to_png(dib.data(), dib.size(), png);
}

void kvRegisterPaletteCalls() {
    static const KvPaletteCalls calls{CreatePalette, GetPaletteEntries};
    kv_register_palette_calls(&calls);
}

BOOL OpenClipboard(HWND owner) {
    // The imaging library converts the clipboard's palettes through these.
    kvRegisterPaletteCalls();
    ClipState& s = clip();
    if (s.open || failing(KV_CLIP_FAIL_OPEN)) return FALSE;
    s.open = true;
    s.owner = owner;
    s.snapshot.clear();
    s.haveSnapshot = false;
    s.emptied = false;
    s.pending.clear();
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipState& s = clip();
    if (!s.open || failing(KV_CLIP_FAIL_EMPTY)) return FALSE;
    s.emptied = true;
    s.pending.clear();
    s.snapshot.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    ClipState& s = clip();
    if (!s.open || !s.emptied || !data || failing(KV_CLIP_FAIL_SET)) return nullptr;
    if (format == CF_DIB) {
        KvGlobal* g = liveBlock(data);
        if (!g) return nullptr;
        KvBytes bmp;
        if (!kv_clip_dib_to_bmp(g->bytes, g->size, &bmp)) return nullptr;
        put(&s.pending, "image/bmp", std::move(bmp));
        // The clipboard owns the block now.
        GlobalFree(data);
        return data;
    }
    if (format == CF_PALETTE) {
        auto* p = static_cast<KvPalette__*>(data);
        std::vector<KvPaletteEntry> entries;
        UINT n = GetPaletteEntries(static_cast<HPALETTE>(data), 0, 0, nullptr);
        if (n == 0 || n > 256) return nullptr;
        std::vector<PALETTEENTRY> pe(n);
        GetPaletteEntries(p, 0, n, pe.data());
        for (const PALETTEENTRY& e : pe) entries.push_back({e.peRed, e.peGreen, e.peBlue, e.peFlags});
        KvBytes bytes;
        if (!kv_clip_palette_to_bytes(entries.data(), (int)entries.size(), &bytes)) return nullptr;
        put(&s.pending, kClipPaletteMime, std::move(bytes));
        DeleteObject(static_cast<HGDIOBJ>(data));
        return data;
    }
    return nullptr;
}

BOOL CloseClipboard() {
    ClipState& s = clip();
    if (!s.open) return FALSE;
    bool ok = true;
    if (s.emptied) ok = kvBackendClipboardWrite(std::move(s.pending));
    if (failing(KV_CLIP_FAIL_CLOSE)) ok = false;
    releaseHandedOut();
    s = ClipState{};
    return ok ? TRUE : FALSE;
}

void kvResetClipboard() {
    releaseHandedOut();
    clip() = ClipState{};
    g_failNext = 0;
}

void kvClipboardFailNext(KvClipFail what) { g_failNext = what; }

HANDLE GetClipboardData(UINT format) {
    ClipState& s = clip();
    if (!s.open) return nullptr;
    const KvClipData& d = s.emptied ? s.pending : snapshotOf(s);
    if (format == CF_DIB) {
        KvBytes dib;
        if (!dibOf(d, &dib)) return nullptr;
        HGLOBAL h = blockOf(dib);
        if (h) s.blocks.push_back(h);
        return h;
    }
    if (format == CF_PALETTE) {
        const KvBytes* b = find(d, kClipPaletteMime);
        std::vector<KvPaletteEntry> entries;
        if (!b || !kv_clip_bytes_to_palette(b->data(), b->size(), &entries)) return nullptr;
        std::vector<uint8_t> raw(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
        auto* lp = reinterpret_cast<LOGPALETTE*>(raw.data());
        lp->palVersion = 0x300;
        lp->palNumEntries = (WORD)entries.size();
        std::memcpy(lp->palPalEntry, entries.data(), entries.size() * sizeof(PALETTEENTRY));
        HPALETTE p = CreatePalette(lp);
        if (p) s.palettes.push_back(p);
        return p;
    }
    return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipState& s = clip();
    KvClipData fresh;
    const KvClipData* d = nullptr;
    if (s.open) {
        d = s.emptied ? &s.pending : &snapshotOf(s);
    } else {
        if (!kvBackendClipboardRead(&fresh)) return FALSE;
        d = &fresh;
    }
    if (format == CF_DIB) return find(*d, "image/bmp") || find(*d, "image/png");
    if (format == CF_PALETTE) return find(*d, kClipPaletteMime) != nullptr;
    return FALSE;
}
