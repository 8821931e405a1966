// Desktop backend: the default printer through Qt PrintSupport (over CUPS).
// A job is a QPrinter on the default printer with a QPainter; each finished
// page image is drawn onto the printable area (scaled when the window layer
// kept it at a lower resolution). An aborted job is never handed to the
// printer: QPrinter::abort drops what was spooled.
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstring>
#include <memory>
#include <string>

#include "platform/win/common/backend.h"
#include "platform/win/qt/qt_backend.h"

namespace {

struct Job {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    int pages = 0;
};
Job* g_job;
std::string g_pdfPath;
int g_pdfDpi = 0;

// The default printer, or null when there is none.
std::unique_ptr<QPrinter> make_printer() {
    if (!kvqt::EnsureApp()) return nullptr;
    if (!g_pdfPath.empty()) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(g_pdfPath));
        p->setResolution(g_pdfDpi);
        p->setFullPage(true);
        return p;
    }
    QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (def.isNull()) return nullptr;
    return std::make_unique<QPrinter>(def, QPrinter::HighResolution);
}

}  // namespace

void kvqt::SetPrintToPdf(const char* path, int dpi) {
    g_pdfPath = path ? path : "";
    g_pdfDpi = dpi;
}

bool kvBackendDefaultPrinter(KvPrinterInfo* info) {
    std::unique_ptr<QPrinter> printer = make_printer();
    if (!printer) return false;
    QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    QByteArray name = printer->printerName().toUtf8();
    std::strncpy(info->name, name.constData(), sizeof info->name - 1);
    info->name[sizeof info->name - 1] = 0;
    info->width = page.width();
    info->height = page.height();
    info->dpiX = info->dpiY = printer->resolution();
    return info->width > 0 && info->height > 0 && info->dpiX > 0;
}

bool kvBackendPrintBegin(const char* title) {
    if (g_job) return false;
    auto job = std::make_unique<Job>();
    job->printer = make_printer();
    if (!job->printer) return false;
    job->printer->setDocName(QString::fromUtf8(title ? title : ""));
    job->painter = std::make_unique<QPainter>();
    if (!job->painter->begin(job->printer.get())) return false;
    g_job = job.release();
    return true;
}

bool kvBackendPrintPage(const KvSurface& page, int dpiX, int dpiY) {
    if (!g_job) return false;
    if (g_job->pages++ > 0 && !g_job->printer->newPage()) return false;
    QImage img(reinterpret_cast<const uchar*>(page.px.data()), page.width, page.height, page.width * 4,
               QImage::Format_RGB32);
    int res = g_job->printer->resolution();
    // The painter's origin is the printable area's top-left, in device pixels.
    QRect target(0, 0, (int)((long long)page.width * res / dpiX), (int)((long long)page.height * res / dpiY));
    g_job->painter->drawImage(target, img);
    return true;
}

bool kvBackendPrintEnd(bool completed) {
    if (!g_job) return false;
    std::unique_ptr<Job> job(g_job);
    g_job = nullptr;
    if (!completed) job->printer->abort();
    return job->painter->end() || !completed;
}
