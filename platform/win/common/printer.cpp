// The printer device context: a DC whose page is a pixel surface at the
// printer's resolution, made white by StartPage and handed to the backend by
// EndPage; StartDoc, EndDoc and AbortDoc begin and end the backend's job.
//
// Between pages the DC draws nowhere (a 1 x 1 surface), so holding a printer
// DC for a dialog costs no page memory. A page larger than 2^26 pixels is
// kept at a resolution halved until it fits (the DC then reports that
// resolution), and the backend scales it onto the printable area.
#include <map>

#include "platform/imglib/print.h"
#include "platform/win/common/backend.h"
#include "platform/win/common/gdi.h"
#include "platform/win/common/internal.h"

namespace {

struct PrintJob {
    KvDeviceCaps page;
    bool doc = false;
    bool inPage = false;
};

std::map<HDC, PrintJob>& jobs() {
    static auto* m = new std::map<HDC, PrintJob>;
    return *m;
}

PrintJob* jobOf(HDC hdc) {
    if (!kvLiveDC(hdc)) return nullptr;
    auto it = jobs().find(hdc);
    return it == jobs().end() ? nullptr : &it->second;
}

// The DC draws nowhere between pages.
void detachPage(KvDC__* dc) {
    dc->own = std::make_unique<KvSurface>();
    dc->own->width = dc->own->height = 1;
    dc->own->px.assign(1, 0xFFFFFFFFu);
    dc->surface = dc->own.get();
    dc->clip = RECT{0, 0, 1, 1};
}

int printCaps(HDC hdc, int index) { return GetDeviceCaps(hdc, index); }
int printStartDoc(HDC hdc, const char* name) {
    DOCINFO di{(int)sizeof(DOCINFO), name, nullptr, nullptr, 0};
    return StartDoc(hdc, &di);
}
int printSetDIBits(HDC hdc, int x, int y, int width, int height, const void* bits, const BITMAPINFOHEADER* header) {
    return SetDIBitsToDevice(hdc, x, y, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, bits,
                             reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
}

}  // namespace

HDC GetPrinterDC() {
    KvPrinterInfo info{};
    if (!kvBackendDefaultPrinter(&info) || info.width <= 0 || info.height <= 0 || info.dpiX <= 0 || info.dpiY <= 0)
        return nullptr;
    KvDeviceCaps caps{info.width, info.height, 24, info.dpiX, info.dpiY, RC_BITBLT | RC_DIBTODEV | RC_STRETCHDIB};
    while ((long long)caps.width * caps.height > (1LL << 26) && caps.dpiX > 1 && caps.dpiY > 1) {
        caps.width /= 2;
        caps.height /= 2;
        caps.dpiX /= 2;
        caps.dpiY /= 2;
    }
    HDC hdc = kvCreateSurfaceDC(KvDeviceCaps{1, 1, 24, caps.dpiX, caps.dpiY, caps.rasterCaps});
    if (!hdc) return nullptr;
    hdc->caps = caps;
    static const KvPrintDevice device{printCaps, printStartDoc, StartPage, EndPage, EndDoc, AbortDoc, printSetDIBits};
    kv_register_print_device(&device);
    jobs()[hdc] = PrintJob{caps};
    return hdc;
}

int StartDoc(HDC hdc, const DOCINFO* info) {
    PrintJob* j = jobOf(hdc);
    if (!j || j->doc) return 0;
    if (!kvBackendPrintBegin(info && info->lpszDocName ? info->lpszDocName : "")) return 0;
    j->doc = true;
    return 1;
}

int StartPage(HDC hdc) {
    PrintJob* j = jobOf(hdc);
    if (!j || !j->doc || j->inPage) return 0;
    auto page = std::make_unique<KvSurface>();
    page->width = j->page.width;
    page->height = j->page.height;
    page->px.assign((size_t)page->width * (size_t)page->height, 0xFFFFFFFFu);
    KvDC__* dc = hdc;
    dc->own = std::move(page);
    dc->surface = dc->own.get();
    dc->clip = RECT{0, 0, j->page.width, j->page.height};
    j->inPage = true;
    return 1;
}

int EndPage(HDC hdc) {
    PrintJob* j = jobOf(hdc);
    if (!j || !j->inPage) return 0;
    KvDC__* dc = hdc;
    bool ok = kvBackendPrintPage(*dc->surface, j->page.dpiX, j->page.dpiY);
    detachPage(dc);
    j->inPage = false;
    return ok ? 1 : 0;
}

int EndDoc(HDC hdc) {
    PrintJob* j = jobOf(hdc);
    if (!j || !j->doc) return 0;
    if (j->inPage) EndPage(hdc);
    j->doc = false;
    return kvBackendPrintEnd(true) ? 1 : 0;
}

int AbortDoc(HDC hdc) {
    PrintJob* j = jobOf(hdc);
    if (!j || !j->doc) return 0;
    if (j->inPage) detachPage(hdc);
    j->inPage = j->doc = false;
    kvBackendPrintEnd(false);
    return 1;
}

void kvPrinterDCDeleted(HDC hdc) {
    if (!jobs().count(hdc)) return;
    AbortDoc(hdc);
    jobs().erase(hdc);
}
