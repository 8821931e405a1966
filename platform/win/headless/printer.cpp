// Headless backend: the default printer a test sets and the jobs it records
// (pages as pixels), so tests see what would have reached the printer.
#include <cstring>
#include <memory>

#include "platform/win/common/backend.h"
#include "platform/win/headless/state.h"

namespace {

// Keeps one optional printer and a list of jobs, to which the print calls add in the order begin,
// pages, end. At most one job is open at a time, and it is the last in the list, so pages and the
// end go to jobs().back(). g_open guards that access; a reset clears it together with the list.
std::unique_ptr<headless::PrinterSetup>& printer() {
    static auto* p = new std::unique_ptr<headless::PrinterSetup>;
    return *p;
}
std::vector<headless::PrintJobRecord>& jobs() {
    static auto* j = new std::vector<headless::PrintJobRecord>;
    return *j;
}
bool g_open;

}  // namespace

void khResetPrinter() {
    printer().reset();
    jobs().clear();
    g_open = false;
}

namespace headless {
void SetDefaultPrinter(const PrinterSetup* p) {
    if (p) printer() = std::make_unique<PrinterSetup>(*p);
    else printer().reset();
}
const std::vector<PrintJobRecord>& PrintJobs() { return jobs(); }
}  // namespace headless

bool kvBackendDefaultPrinter(KvPrinterInfo* info) {
    const headless::PrinterSetup* p = printer().get();
    if (!p) return false;
    // strncpy leaves a name that fills the space unterminated, so the last byte is set separately;
    // a longer name is cut.
    std::strncpy(info->name, p->name.c_str(), sizeof info->name - 1);
    info->name[sizeof info->name - 1] = 0;
    info->width = p->width;
    info->height = p->height;
    info->dpiX = p->dpiX;
    info->dpiY = p->dpiY;
    return true;
}

bool kvBackendPrintBegin(const char* title) {
    // Refused without a printer or while another job is open, which leaves the list unchanged.
    if (!printer() || g_open) return false;
    headless::PrintJobRecord r;
    r.title = title ? title : "";
    jobs().push_back(std::move(r));
    g_open = true;
    return true;
}

bool kvBackendPrintPage(const KvSurface& page, int dpiX, int dpiY) {
    if (!g_open) return false;
    jobs().back().pages.push_back(headless::PrintedPage{page.width, page.height, dpiX, dpiY, page.px});
    return true;
}

bool kvBackendPrintEnd(bool completed) {
    if (!g_open) return false;
    g_open = false;
    jobs().back().ended = true;
    jobs().back().completed = completed;
    // The job itself stays in the list, with ended true and completed false.
    if (!completed) jobs().back().pages.clear();  // nothing of it reaches the printer
    return true;
}
