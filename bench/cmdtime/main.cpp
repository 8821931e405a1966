// korvane_cmdtime: wall time of every batch-named command on a large
// photograph, through DoCommand and the operation frame exactly as the menu
// runs it (undo backup, refresh and repaint of the view included), and the
// time of one repaint of the scrolled view.
//
//   korvane_cmdtime [--size WxH] [--reps N] [--only NAME[,NAME...]] [--threads 1|all|both] [--pin CORE]
//
// --pin runs the one-thread pass on that core alone (the all-cores pass on
// every core the program was started with).
//
// Every dialog is confirmed with what it shows when it opens. Each command
// starts from the same image: the 24-bit photograph, or, when the command
// refuses a 24-bit image, its 8-bit gray version, or a two-level version of
// that when the command wants a binary image, or a 1-bit one. A time is the
// best of N runs; "*" marks 100 ms or more. Copy and Histogram, menu
// commands without a batch name, are timed as well. The printer and scanner
// commands talk to devices and are listed without a time.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/frame.h"
#include "platform/par/par.h"
#include "platform/win/headless.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "tests/support/test_images.h"

namespace {

struct Options {
    int width = 6000, height = 4000, reps = 3, pin = -1;
    bool one = true, all = true;
    std::vector<std::string> only;
};

// Sources the commands start from: the photograph and what is made of it.
imgdes g_rgb, g_gray, g_binary, g_bits;
std::string g_lastStop;  // text of the last stop-icon box while a command ran

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int make_sources(int w, int h) {
    int rc = allocimage(&g_rgb, w, h, 24);
    if (!rc) rc = allocimage(&g_gray, w, h, 8);
    if (!rc) rc = allocimage(&g_binary, w, h, 8);
    if (!rc) rc = allocimage(&g_bits, w, h, 1);
    if (rc) return rc;
    kvtest::FillPhotoLike(&g_rgb, 3);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = img_row(&g_rgb, y);
        unsigned char* g = img_row(&g_gray, y);
        unsigned char* b = img_row(&g_binary, y);
        for (int x = 0; x < w; ++x) {
            g[x] = (unsigned char)((s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3);
            b[x] = g[x] >= 128 ? 255 : 0;
            if (b[x]) img_row(&g_bits, y)[x / 8] |= (unsigned char)(0x80 >> (x % 8));
        }
    }
    return 0;
}

// Image becomes a copy of `src` with the whole image as its area, as after
// opening a file.
int load_source(imgdes* src) {
    freeimage(&Image);
    int rc = allocimage(&Image, img_width(src), img_height(src), img_bpp(src));
    if (rc) return rc;
    rc = copyimage(src, &Image);
    if (rc) return rc;
    SyncAreaData();
    UpdatePaletteColorImage();
    set_scroll_ranges(hWndMain, &Image);
    UpdateFlag = 0;
    return 0;
}

void confirm_dialogs() {
    headless::ClearDialogScripts();
    for (int id = 400; id <= 440; ++id)
        for (int k = 0; k < 4; ++k) headless::OnDialog(id, [](HWND d) { headless::Click(d, IDOK); });
}

// One timed run of `row` on a fresh copy of `src` (for undo: after Negative).
// Returns the time in ms, or a negative value when the command refused.
double run_once(const CommandRow* row, imgdes* src) {
    if (load_source(src)) return -1;
    if (CommandBatchName(row) == "undo") {
        const CommandRow* neg = FindCommandByBatchName("negative");
        if (neg) DoCommand(hWndMain, neg->id, nullptr, 0);
    }
    confirm_dialogs();
    g_lastStop.clear();
    double t0 = now_ms();
    DoCommand(hWndMain, row->id, nullptr, 0);
    double t = now_ms() - t0;
    headless::ClearDialogScripts();
    if (HistoData.hwnd) DestroyWindow(HistoData.hwnd);
    return g_lastStop.empty() ? t : -1;
}

cpu_set_t g_startCpus;

// Pass 0 is one thread (on --pin's core when given), pass 1 every core.
void set_pass(int pass, const Options& o) {
    par::set_threads(pass == 0 ? 1 : 0);
    if (o.pin < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(o.pin, &one);
    sched_setaffinity(0, sizeof(cpu_set_t), pass == 0 ? &one : &g_startCpus);
}

struct Result {
    const char* depth = "";
    double ms[2] = {-1, -1};  // one thread, all cores
    std::string note;
};

Result time_command(const CommandRow* row, const Options& o) {
    Result r;
    imgdes* sources[] = {&g_rgb, &g_gray, &g_binary, &g_bits};
    const char* names[] = {"24", "8", "8 bin", "1"};
    for (int pass = 0; pass < 2; ++pass) {
        if ((pass == 0 && !o.one) || (pass == 1 && !o.all)) continue;
        set_pass(pass, o);
        for (int s = 0; s < 4; ++s) {
            if (*r.depth && std::strcmp(r.depth, names[s]) != 0) continue;
            double best = -1;
            for (int k = 0; k < o.reps; ++k) {
                double t = run_once(row, sources[s]);
                if (t < 0) break;
                best = best < 0 ? t : std::min(best, t);
                if (t > 2000) break;  // slow ones once: the figure is plain enough
            }
            if (best >= 0) {
                r.depth = names[s];
                r.ms[pass] = best;
                break;
            }
            r.note = g_lastStop;
        }
        if (!*r.depth) break;
    }
    if (*r.depth) r.note.clear();
    return r;
}

// One repaint of the main window scrolled into the middle of the image.
double time_repaint(int reps) {
    load_source(&g_rgb);
    SetScrollPos(hWndMain, SB_HORZ, img_width(&Image) / 3, TRUE);
    SetScrollPos(hWndMain, SB_VERT, img_height(&Image) / 3, TRUE);
    double best = -1;
    for (int k = 0; k < reps; ++k) {
        InvalidateRect(hWndMain, nullptr, FALSE);
        double t0 = now_ms();
        UpdateWindow(hWndMain);
        double t = now_ms() - t0;
        best = best < 0 ? t : std::min(best, t);
    }
    return best;
}

std::string cell(double ms) {
    if (ms < 0) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.1f%s", ms, ms >= 100 ? " *" : "");
    return b;
}

bool parse_args(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--size" && v && std::sscanf(v, "%dx%d", &o->width, &o->height) == 2 && o->width > 0 &&
            o->height > 0) {
            ++i;
        } else if (a == "--reps" && v && (o->reps = std::atoi(v)) > 0) {
            ++i;
        } else if (a == "--threads" && v &&
                   (!std::strcmp(v, "1") || !std::strcmp(v, "all") || !std::strcmp(v, "both"))) {
            o->one = std::strcmp(v, "all") != 0;
            o->all = std::strcmp(v, "1") != 0;
            ++i;
        } else if (a == "--pin" && v && (o->pin = std::atoi(v)) >= 0) {
            ++i;
        } else if (a == "--only" && v) {
            std::string s = v;
            for (size_t p = 0; p <= s.size();) {
                size_t q = s.find(',', p);
                if (q == std::string::npos) q = s.size();
                if (q > p) o->only.push_back(s.substr(p, q - p));
                p = q + 1;
            }
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_args(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: korvane_cmdtime [--size WxH] [--reps N] [--only NAME[,NAME...]] [--threads 1|all|both]\n"
                     "                       [--pin CORE]\n");
        return 2;
    }
    RegisterKorvaneResources();
    if (KorvaneStartup(argv[0]) != 0) {
        std::fprintf(stderr, "korvane_cmdtime: the program could not start\n");
        return 1;
    }
    headless::SetMessageBoxObserver([](const headless::MessageBoxRecord& r) {
        if ((r.type & MB_ICONMASK) == MB_ICONSTOP) g_lastStop = r.text;
    });
    // A view of a full-HD screen.
    headless::SetScreenSize(1920, 1080);
    MoveWindow(hWndMain, 0, 0, 1920, 1080, TRUE);
    if (int rc = make_sources(o.width, o.height)) {
        std::fprintf(stderr, "korvane_cmdtime: no memory for a %dx%d image (%d)\n", o.width, o.height, rc);
        return 1;
    }
    sched_getaffinity(0, sizeof g_startCpus, &g_startCpus);
    par::set_threads(0);
    const int cores = par::threads();
    std::printf("%dx%d photograph, best of %d, cores: %d; * = 100 ms or more\n", o.width, o.height, o.reps, cores);
    std::printf("%-18s %-6s %12s %12s  %s\n", "command", "depth", "1 thread ms", "all ms", "note");
    int n = 0;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i) {
        const CommandRow* row = &rows[i];
        std::string name = CommandBatchName(row);
        // Two menu commands without a batch name need neither a file, a
        // device nor a placement by hand: they are timed too, in brackets.
        if (row->id == 122) name = "(copy)";
        if (row->id == 141) name = "(histogram)";
        if (name.empty()) continue;
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), name) == o.only.end()) continue;
        if (name == "print" || name == "selectsource" || name == "acquire") {
            std::printf("%-18s %-6s %12s %12s  %s\n", name.c_str(), "", "", "", "a device's dialog: not timed");
            continue;
        }
        Result r = time_command(row, o);
        std::printf("%-18s %-6s %12s %12s  %s\n", name.c_str(), r.depth, cell(r.ms[0]).c_str(), cell(r.ms[1]).c_str(),
                    r.note.empty() ? "" : ("refused: " + r.note).c_str());
        std::fflush(stdout);
    }
    if (o.only.empty() || std::find(o.only.begin(), o.only.end(), "repaint") != o.only.end()) {
        double ms[2] = {-1, -1};
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0 && !o.one) || (pass == 1 && !o.all)) continue;
            set_pass(pass, o);
            ms[pass] = time_repaint(std::max(o.reps, 5));
        }
        std::printf("%-18s %-6s %12s %12s  %s\n", "(view repaint)", "24", cell(ms[0]).c_str(), cell(ms[1]).c_str(),
                    "1920x1080 view scrolled to the middle");
    }
    KorvaneShutdown();
    return 0;
}
