// Scanning from the SANE test backend through the real dialogs: the device
// chooser, the options dialog built from the device's options and the
// progress box, driven as a user would. Pixels are compared with what
// scanimage writes for the same options.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands/scan_cmds.h"
#include "files/files.h"
#include "platform/win/headless_filedlg.h"
#include "platform/scan/twscan.h"
#include "tests/support/app_fixture.h"

namespace {

// The SANE test backend loses a read buffer when a scan ends early while its
// reader thread still runs. It stays loaded after sane_exit, so that the leak
// checker can name it in that leak of its own, which is then not reported.
const void* const kKeepTestBackend = dlopen(KORVANE_SANE_BACKENDS "/libsane-test.so.1", RTLD_NOW | RTLD_LOCAL);

// A PNM file as scanimage writes it: P4 (1 = black), P5 or P6 with 8 or 16
// bits (big-endian) per sample.
struct Pnm {
    int kind = 0, w = 0, h = 0, maxval = 1;
    std::vector<unsigned char> data;
    bool Read(const std::string& bytes) {
        size_t pos = 0;
        auto token = [&]() {
            std::string t;
            while (pos < bytes.size()) {
                char c = bytes[pos];
                if (c == '#') {
                    while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
                } else if (std::isspace((unsigned char)c)) {
                    if (!t.empty()) break;
                    ++pos;
                } else {
                    t += c;
                    ++pos;
                }
            }
            return t;
        };
        std::string magic = token();
        if (magic.size() != 2 || magic[0] != 'P') return false;
        kind = magic[1] - '0';
        w = std::stoi(token());
        h = std::stoi(token());
        if (kind != 4) maxval = std::stoi(token());
        ++pos;
        data.assign(bytes.begin() + (long)pos, bytes.end());
        return true;
    }
    int Channels() const { return kind == 6 ? 3 : 1; }
    // Sample c of pixel (x, y) reduced to 8 bits; P4 gives 1 for black.
    int At(int x, int y, int c) const {
        if (kind == 4) return (data[(size_t)y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        size_t i = ((size_t)y * w + x) * Channels() + c;
        return maxval > 255 ? data[2 * i] : data[i];
    }
};

// scanimage runs with the program's deferred cancellation of the backend's
// thread (its own async cancel can leave the loader's or the allocator's lock
// taken, and scanimage then never ends).
std::string RunScanimage(const std::string& args) {
    std::string cmd = "LD_PRELOAD=" KORVANE_SANE_GUARD " SANE_CONFIG_DIR=" KORVANE_TEST_DATA
                      "/sane scanimage -d test:0 --format=pnm " + args;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The user waits for the transfer to end, looking at the box at once and
// then every 20 ms. A scan that fails at its first read therefore ends while
// the backend's thread is still in its first instants (allocating its
// picture), where it is stopped.
void WaitForTransfer(HWND dlg) {
    for (headless::Tick(dlg); IsWindowVisible(dlg); headless::Tick(dlg))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// What the user does in the options dialog: clicks the option's entry (a
// radio button) or its check box, or types a text into its edit.
struct Choice {
    const char* option;
    int entry;
    const char* text = nullptr;
};

class Scan : public kvtest::AppTest {
protected:
    // Acquire with these choices in the options dialog, then OK; the user
    // waits for the transfer. The progress box's script may be replaced.
    void Acquire(std::vector<Choice> choices, headless::DialogScript progress = WaitForTransfer) {
        ScanDriverReady = 1;
        headless::OnDialog(TW_DLG_OPTIONS, [choices](HWND dlg) {
            for (const Choice& c : choices) {
                int id = TWoptioncontrol(dlg, c.option, c.entry);
                ASSERT_NE(id, 0) << c.option;
                ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dlg, id))) << c.option;
                if (c.text) headless::TypeText(dlg, id, c.text);
                else headless::Click(dlg, id);
            }
            headless::Click(dlg, IDOK);
        });
        headless::OnDialog(TW_DLG_PROGRESS, progress);
        DoCommand(hWndMain, 107, nullptr, 0);
    }
    std::vector<unsigned char> Pixels() const {
        return std::vector<unsigned char>(Image.ibuff, Image.ibuff + (size_t)Image.buffwidth * img_height(&Image));
    }
};

const Choice kPattern{"test-picture", 2};  // "Color pattern"
// The test backend's default resolution reads as a fraction of a dot per inch
// (an integer stored in a fixed-point option), so every scan sets it.
const Choice kRes50{"resolution", 0, "50"};

TEST_F(Scan, AcquisitionsMatchScanimage) {
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        const char* args;
        int bpp;
    } cases[] = {
        {"gray 8", {{"mode", 0}, {"depth", 1}, kPattern}, "--mode Gray --depth 8", 8},
        {"gray 16", {{"mode", 0}, {"depth", 2}, kPattern}, "--mode Gray --depth 16", 8},
        {"gray 1", {{"mode", 0}, {"depth", 0}, kPattern}, "--mode Gray --depth 1", 1},
        {"colour 8", {{"mode", 1}, {"depth", 1}, kPattern}, "--mode Color --depth 8", 24},
        {"colour 16", {{"mode", 1}, {"depth", 2}, kPattern}, "--mode Color --depth 16", 24},
        {"hand scanner", {{"mode", 1}, {"depth", 1}, {"hand-scanner", 0}, kPattern},
         "--mode Color --depth 8 --hand-scanner=yes", 24},
        {"three-pass", {{"mode", 1}, {"depth", 1}, {"three-pass", 0}, {"three-pass-order", 5}, kPattern},
         "--mode Color --depth 8 --three-pass=yes --three-pass-order BGR", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWclose();  // the device's options back at their defaults
        Pnm ref;
        ASSERT_TRUE(ref.Read(RunScanimage(std::string(c.args) + " --resolution 50 --test-picture 'Color pattern'")));
        std::vector<Choice> choices = c.choices;
        choices.push_back(kRes50);
        Acquire(choices);
        EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
        ASSERT_EQ(img_bpp(&Image), c.bpp);
        ASSERT_EQ(img_width(&Image), ref.w);
        ASSERT_EQ(img_height(&Image), ref.h);
        EXPECT_EQ(Image.bmh->biXPelsPerMeter, 1969);  // 50 dpi
        int mismatches = 0;
        for (int y = 0; y < ref.h; ++y) {
            const unsigned char* row = Image.ibuff + (size_t)(ref.h - 1 - y) * Image.buffwidth;
            for (int x = 0; x < ref.w; ++x) {
                if (c.bpp == 1) {
                    int white = (row[x / 8] >> (7 - x % 8)) & 1;
                    mismatches += white == ref.At(x, y, 0);
                } else if (c.bpp == 8) {
                    mismatches += row[x] != ref.At(x, y, 0);
                } else {
                    for (int k = 0; k < 3; ++k) mismatches += row[3 * x + 2 - k] != ref.At(x, y, k);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(Image.endx, (unsigned)ref.w - 1);
        EXPECT_EQ(Image.endy, (unsigned)ref.h - 1);
        EXPECT_EQ(ScanDriverReady, 1);
        EXPECT_EQ(IsBusy, 0);
        headless::ClearMessageBoxes();
    }
}

TEST_F(Scan, ScannedImageHasNoFileButKeepsTheCaptionName) {
    std::strcpy(szFileName, "/data/photo.png");
    std::strcpy(szRealFile, "photo.png");
    WrFileType = 14;
    Acquire({{"mode", 1}, kPattern, kRes50});
    ASSERT_EQ(img_bpp(&Image), 24);
    EXPECT_STREQ(szFileName, "");
    EXPECT_EQ(WrFileType, 0);
    EXPECT_STREQ(szRealFile, "photo.png");
    char caption[256];
    GetWindowText(hWndMain, caption, sizeof caption);
    EXPECT_NE(std::string(caption).find("photo.png"), std::string::npos) << caption;
    // Modified and histogram stale (the repaint bits are spent by the repaint).
    EXPECT_EQ(UpdateFlag & (UF_MODIFIED | UF_HISTOGRAM), UF_MODIFIED | UF_HISTOGRAM);
}

TEST_F(Scan, SaveAfterAScanAsksForANameInsteadOfReplacingTheOpenedFile) {
    std::strcpy(szFileName, "/nonexistent/photo.png");
    std::strcpy(szRealFile, "photo.png");
    WrFileType = 14;
    Acquire({kPattern, kRes50});
    ASSERT_EQ(img_bpp(&Image), 8);
    bool asked = false;
    headless::OnFileDialog([&asked](HWND) { asked = true; });  // the user cancels
    DoCommand(hWndMain, 102, nullptr, 0);
    EXPECT_TRUE(asked);
    ASSERT_EQ(headless::FileDialogs().size(), 1u);
    EXPECT_TRUE(headless::FileDialogs()[0].save);
    EXPECT_EQ(headless::FileDialogs()[0].name, "photo.png");
}

TEST_F(Scan, ClosingTheMainWindowDuringTheTransferIsIgnored) {
    Acquire({{"mode", 1}, kPattern, kRes50}, [](HWND dlg) {
        SendMessage(hWndMain, WM_CLOSE, 0, 0);
        WaitForTransfer(dlg);
    });
    ASSERT_TRUE(IsWindow(hWndMain));
    EXPECT_EQ(img_bpp(&Image), 24);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Scan, AOneBitScanClosesTheHistogramWindow) {
    DoCommand(hWndMain, 141, nullptr, 0);
    ASSERT_NE(HistoData.hwnd, nullptr);
    HWND histo = HistoData.hwnd;
    Acquire({{"mode", 0}, {"depth", 0}, kPattern, kRes50});
    ASSERT_EQ(img_bpp(&Image), 1);
    EXPECT_EQ(HistoData.hwnd, nullptr);
    EXPECT_FALSE(IsWindow(histo));
}

TEST_F(Scan, CancelKeepsTheImageAndSaysScanCancelled) {
    struct Case {
        const char* name;
        bool inOptions;
    } cases[] = {{"options dialog", true}, {"during the transfer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewImage(20, 10, 8);
        zeroimage(77, &Image);
        std::vector<unsigned char> before = Pixels();
        ASSERT_EQ(MakeBackUp(&Image, &BackUp), 0);
        ScanDriverReady = 1;
        if (c.inOptions) {
            headless::OnDialog(TW_DLG_OPTIONS, [](HWND dlg) { headless::Click(dlg, IDCANCEL); });
            DoCommand(hWndMain, 107, nullptr, 0);
        } else {
            // Slow reads, so the transfer is still running when Cancel is pressed.
            Acquire({{"mode", 1}, {"read-delay", 0}, {"read-delay-duration", 0, "200000"}}, [](HWND dlg) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                headless::Tick(dlg);
                headless::Click(dlg, IDCANCEL);
                WaitForTransfer(dlg);
            });
        }
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Scan cancelled"});
        EXPECT_EQ(Pixels(), before);
        EXPECT_EQ(img_width(&Image), 20);
        EXPECT_EQ(BackUp.yes, 0);
        EXPECT_EQ(IsBusy, 0);
        headless::ClearMessageBoxes();
    }
}

TEST_F(Scan, ForcedStatusesGiveTheirCodes) {
    struct Case {
        int entry;  // of read-return-value
        const char* message;
    } cases[] = {
        {1, "Twain image acquisition error: 1"},  {2, "Scan cancelled"},
        {3, "Twain function is busy"},            {4, "Twain image acquisition error: 4"},
        {5, "Twain image acquisition error: 5"},  {6, "Twain image acquisition error: 6"},
        {7, "Auto feeder is empty"},              {8, "Twain image acquisition error: 8"},
        {9, "Twain image acquisition error: 9"},  {10, "Insufficient memory"},
        {11, "Twain image acquisition error: 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        NewImage(20, 10, 8);
        zeroimage(77, &Image);
        std::vector<unsigned char> before = Pixels();
        Acquire({{"mode", 1}, {"read-return-value", c.entry}});
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(Pixels(), before);
        headless::ClearMessageBoxes();
    }
}

TEST_F(Scan, DeviceChooserListsTheTestDevicesAndKeepsTheChoice) {
    std::vector<std::string> shown;
    auto choose = [&shown](int k) {
        return [&shown, k](HWND dlg) {
            shown.clear();
            for (int i = 0; GetDlgItem(dlg, TW_ID_FIRST + i); ++i) {
                std::string t = headless::ItemText(dlg, TW_ID_FIRST + i);
                if (IsDlgButtonChecked(dlg, TW_ID_FIRST + i)) t += " *";
                shown.push_back(t);
            }
            if (k >= 0) headless::Click(dlg, TW_ID_FIRST + k);
            headless::Click(dlg, k >= 0 ? IDOK : IDCANCEL);
        };
    };
    headless::OnDialog(TW_DLG_SOURCE, choose(1));
    DoCommand(hWndMain, 106, nullptr, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Noname frontend-tester (test:0) *", "Noname frontend-tester (test:1)"}));
    headless::OnDialog(TW_DLG_SOURCE, choose(-1));
    DoCommand(hWndMain, 106, nullptr, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Noname frontend-tester (test:0)", "Noname frontend-tester (test:1) *"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Scan, OptionsDialogRefusesAValueOutsideItsRange) {
    ScanDriverReady = 1;
    int resolution = 0;
    headless::OnDialog(TW_DLG_OPTIONS, [&resolution](HWND dlg) {
        resolution = TWoptioncontrol(dlg, "resolution", 0);
        headless::TypeText(dlg, resolution, "5000");
        headless::Click(dlg, IDOK);
        EXPECT_TRUE(IsWindowVisible(dlg));
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, resolution));
        headless::TypeText(dlg, resolution, "25");
        headless::Click(dlg, IDOK);
    });
    headless::OnDialog(TW_DLG_PROGRESS, WaitForTransfer);
    DoCommand(hWndMain, 107, nullptr, 0);
    EXPECT_TRUE(Boxes().empty());
    Pnm ref;
    ASSERT_TRUE(ref.Read(RunScanimage("--resolution 25")));
    EXPECT_EQ(Image.bmh->biXPelsPerMeter, 984);  // 25 dpi
    EXPECT_EQ(img_width(&Image), ref.w);
    EXPECT_EQ(img_height(&Image), ref.h);
}

// The backends' thread helper makes its threads asynchronously cancellable;
// the program turns that into deferred cancellation for them alone, so that a
// cancel stops a backend's thread at a cancellation point and never inside
// the allocator or the loader.
TEST_F(Scan, BackendThreadsAreCancelledOnlyAtCancellationPoints) {
    using Begin = pthread_t (*)(int (*)(void*), void*);
    using Join = pthread_t (*)(pthread_t, int*);
    ASSERT_NE(kKeepTestBackend, nullptr);
    auto begin = reinterpret_cast<Begin>(dlsym(const_cast<void*>(kKeepTestBackend), "sanei_thread_begin"));
    auto join = reinterpret_cast<Join>(dlsym(const_cast<void*>(kKeepTestBackend), "sanei_thread_waitpid"));
    ASSERT_TRUE(begin && join);
    // The cancel type the thread's body finds, as the backend's reader would.
    static int found = -1;
    auto body = [](void*) -> int { return pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &found); };
    found = -1;
    int status = -1;
    join(begin(body, nullptr), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(found, PTHREAD_CANCEL_DEFERRED);
    // Code of the program itself keeps asynchronous cancellation.
    int before = -1, after = -1;
    std::thread([&] {
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &before);
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &after);
    }).join();
    EXPECT_EQ(before, PTHREAD_CANCEL_DEFERRED);
    EXPECT_EQ(after, PTHREAD_CANCEL_ASYNCHRONOUS);
}

// Scans that end at once, again and again: each stops the backend's thread in
// its first instants. A thread stopped inside the allocator would leave its
// lock taken, and the next allocation would wait for ever.
TEST_F(Scan, ScansEndingAtOnceLeaveTheProgramRunning) {
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE(k);
        NewImage(20, 10, 8);
        Acquire({{"mode", 1}, {"read-return-value", 9}}, [](HWND dlg) {
            while (IsWindowVisible(dlg)) {
                headless::Tick(dlg);
                std::this_thread::yield();
            }
        });
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Twain image acquisition error: 9"});
        EXPECT_EQ(img_width(&Image), 20);
        headless::ClearMessageBoxes();
    }
}

TEST_F(Scan, DetectSucceedsWithoutADevice) {
    EXPECT_EQ(TWdetecttwain(hWndMain), 0);
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
