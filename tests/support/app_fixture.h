// A test fixture that starts the program on the headless backend: main
// window, start-up image (256 x 240, 8-bit, level 127), spin control, and the
// shared state of the image core back at its start values.
//
// Header only, so that test programs that do not use it do not need the
// window layer.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/frame.h"
#include "files/file_cmds.h"
#include "files/files.h"
#include "platform/imglib/memory.h"
#include "platform/win/headless.h"
#include "platform/win/headless_filedlg.h"
#include "shell/startup.h"

namespace kvtest {

// The test program's own path: the build puts the help file beside it.
inline std::string ProgramPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string("/opt/korvane/korvane");
}

inline void ResetCoreState() {
    DiscardBackUp();
    zeroimgdes(&BackUp.image);
    BackUp.yes = 0;
    UpdateFlag = UF_ERASE;
    IsBusy = 0;
    inErrflag = 0;
    HelpFlag = 0;
    ColorRednMode = 1;
    PaletteColorImage = 0;
    szFileName[0] = 0;
    std::strcpy(szRealFile, szUntitled);
    HistoData.hwnd = nullptr;
    WrFileType = 0;
    GlobalRcode = 0;
    kv_fail_allocations_after(-1);
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scanner interface sees the SANE test backend and nothing of the
        // machine's own scanners.
        setenv("SANE_CONFIG_DIR", KORVANE_TEST_DATA "/sane", 1);
        headless::Reset();
        headless::ResetFileDialogs();
        ResetCoreState();
        ASSERT_EQ(KorvaneStartup(ProgramPath().c_str()), 0);
        headless::ClearMessageBoxes();
        headless::ClearInvalidations();
        UpdateFlag = 0;
    }
    void TearDown() override {
        kv_fail_allocations_after(-1);
        KorvaneShutdown();
        ResetCoreState();
        headless::Reset();
        headless::ResetFileDialogs();
    }
    // Replaces the current image by a new one of this size and depth.
    void NewImage(int w, int h, int bpp) {
        freeimage(&Image);
        ASSERT_EQ(allocimage(&Image, w, h, bpp), 0);
        SyncAreaData();
        UpdatePaletteColorImage();
    }
    void SetArea(int l, int t, int r, int b) {
        ASSERT_EQ(setimagearea(&Image, (unsigned)l, (unsigned)t, (unsigned)r, (unsigned)b), 0);
        SyncAreaData();
    }
    // Texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> v;
        for (const auto& m : headless::MessageBoxes()) v.push_back(m.text);
        return v;
    }
};

}  // namespace kvtest
