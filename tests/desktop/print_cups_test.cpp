// Printing to a CUPS queue: a private cupsd started by the test (its own
// server root, its socket named by CUPS_SERVER) with a cups-pdf queue as the
// default printer. The job's PDF, found by the job's title and rasterised by
// pdftoppm, shows the picture as large as asked, with its frame.
//
// cups-pdf runs only under a cupsd started by root and writes into the
// home folder of the job's user ($HOME/PDF); the test is skipped elsewhere.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imglib/print.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/desktop/pdf_raster.h"

namespace {


bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class PrintCups : public kvdesk::DesktopTest {
protected:
    pid_t cupsd_ = 0;
    std::string root_;
    void TearDown() override {
        if (cupsd_ > 0) {
            kill(cupsd_, SIGTERM);
            waitpid(cupsd_, nullptr, 0);
        }
        if (!root_.empty()) (void)std::system(("rm -rf '" + root_ + "'").c_str());
        DesktopTest::TearDown();
    }
    bool StartCupsd() {
        // The filters run as another user: the folder is readable by all and
        // its temporary folder writable by all.
        char dir[] = "/tmp/korvane-cups-XXXXXX";
        if (!mkdtemp(dir)) return false;
        root_ = dir;
        chmod(root_.c_str(), 0755);
        for (const char* d : {"/spool", "/cache", "/state", "/log", "/tmp"}) mkdir((root_ + d).c_str(), 0755);
        chmod((root_ + "/tmp").c_str(), 01777);
        std::ofstream(root_ + "/cupsd.conf") << "Listen " << root_ << "/cups.sock\nLogLevel warn\n"
                                             << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        std::ofstream(root_ + "/cups-files.conf")
            << "ServerRoot " << root_ << "\nRequestRoot " << root_ << "/spool\nCacheDir " << root_
            << "/cache\nStateDir " << root_ << "/state\nTempDir " << root_ << "/tmp\nErrorLog " << root_
            << "/log/error_log\nAccessLog " << root_ << "/log/access_log\nPageLog " << root_ << "/log/page_log\n";
        cupsd_ = fork();
        if (cupsd_ == 0) {
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root_ + "/cupsd.conf").c_str(), "-s",
                  (root_ + "/cups-files.conf").c_str(), (char*)nullptr);
            _exit(127);
        }
        std::string sock = root_ + "/cups.sock";
        for (int i = 0; i < 100 && !Exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Exists(sock)) return false;
        setenv("CUPS_SERVER", sock.c_str(), 1);
        std::string add = "lpadmin -p kvpdf -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E 2>/dev/null"
                          " && lpadmin -d kvpdf";
        return std::system(add.c_str()) == 0;
    }
};

TEST_F(PrintCups, TheJobsPdfShowsThePicture) {
    if (geteuid() != 0 || !Exists("/usr/sbin/cupsd") || !Exists("/usr/lib/cups/backend/cups-pdf"))
        GTEST_SKIP() << "cups-pdf needs a cupsd started by root";
    ASSERT_TRUE(StartCupsd());
    HDC hdc = GetPrinterDC();
    ASSERT_NE(hdc, nullptr);
    int dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    ASSERT_GT(dpi, 0);
    imgdes img{};
    ASSERT_EQ(allocimage(&img, 200, 100, 8), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) img.ibuff[(size_t)y * img.buffwidth + x] = x < 100 ? 0 : 128;
    // The job's title is the window's caption: unique, so the PDF is found.
    std::string title = "kvprint" + std::to_string(getpid());
    HWND hwnd = Top(10, 10, 200, 100);
    SetWindowText(hwnd, title.c_str());
    RECT rc{1000, 500, 2999, 1499};  // 2 x 1 inches
    EXPECT_EQ(printimage(hwnd, hdc, 0, &img, &rc, 3, nullptr), 0);
    DeleteDC(hdc);
    freeimage(&img);
    DestroyWindow(hwnd);

    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    std::string pdf;
    for (int i = 0; i < 100 && pdf.empty(); ++i) {
        std::string cmd = "ls " + home + "/PDF/" + title + "*.pdf 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        char line[512] = {};
        if (p && std::fgets(line, sizeof line, p)) {
            pdf = line;
            while (!pdf.empty() && (pdf.back() == '\n' || pdf.back() == ' ')) pdf.pop_back();
        }
        if (p) pclose(p);
        if (pdf.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pdf.empty()) {
        std::string log = "cat " + root_ + "/log/error_log; CUPS_SERVER=" + root_ + "/cups.sock lpstat -W all -o";
        (void)std::system(log.c_str());
    }
    ASSERT_FALSE(pdf.empty()) << "no PDF of the job in " << home << "/PDF";
    // The backend is done when the file stops growing.
    long size = -1;
    for (int i = 0; i < 100; ++i) {
        struct stat st;
        long now = stat(pdf.c_str(), &st) == 0 ? (long)st.st_size : -1;
        if (now > 0 && now == size) break;
        size = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    kvdesk::Raster r;
    ASSERT_TRUE(kvdesk::RasterisePdf(pdf, configDir_ + "/page", &r));
    std::remove(pdf.c_str());
    // The printable area's margins move the picture; its size is as asked.
    EXPECT_NEAR(r.right - r.left + 1, 200, 1);
    EXPECT_NEAR(r.bottom - r.top + 1, 100, 1);
    EXPECT_GE(r.left, 100 - 1);
    EXPECT_GE(r.top, 50 - 1);
    auto at = [&r](int x, int y) { return r.At(x, y); };
    int my = (r.top + r.bottom) / 2;
    EXPECT_LT(at(r.left + 1, my), 60);
    EXPECT_LT(at(r.right - 1, my), 60);
    EXPECT_LT(at(r.left + 50, my), 60);
    EXPECT_NEAR(at(r.left + 150, my), 128, 30);
}

}  // namespace
