// The New image dialog (419), the descriptor box and the About box (407),
// driven through the headless backend as a user would.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/command_table.h"
#include "tests/support/app_fixture.h"
#include "ui/histogram.h"
#include "ui/newimage.h"

using kvtest::AppTest;

namespace {

class NewImageDlg : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        NewImageDefs = {640, 480, 8};
    }
    INT_PTR Run(headless::DialogScript script) {
        headless::OnDialog(DLG_NEWIMAGE, std::move(script));
        return DialogBox(hThisInstance, MAKEINTRESOURCE(DLG_NEWIMAGE), hWndMain, NewImageDlgProc);
    }
    static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
};

}  // namespace

TEST_F(NewImageDlg, OpensWithTheKeptAnswerAndItsDepthButton) {
    struct Case {
        NEWIMAGEINFO defs;
        int button;  // the radio button that opens checked
    };
    const Case cases[] = {
        {{640, 480, 8}, IDC_NEW_BPP1 + 1},
        {{100, -3, 24}, IDC_NEW_BPP1 + 2},
        {{16, 16, 1}, IDC_NEW_BPP1},
        {{20, 30, 4}, IDC_NEW_BPP1},       // no button of its own: "1"
        {{20, 30, 0x118}, IDC_NEW_BPP1 + 2},  // the low byte decides
    };
    for (const Case& c : cases) {
        NewImageDefs = c.defs;
        Run([&](HWND d) {
            EXPECT_EQ(headless::ItemText(d, IDC_NEW_WIDTH), std::to_string(c.defs.width));
            EXPECT_EQ(headless::ItemText(d, IDC_NEW_HEIGHT), std::to_string(c.defs.length));
            for (int b = IDC_NEW_BPP1; b <= IDC_NEW_BPP1 + 2; ++b) EXPECT_EQ(Checked(d, b), b == c.button) << b;
        });
    }
}

TEST_F(NewImageDlg, OkKeepsTheAnswerCancelDoesNot) {
    INT_PTR r = Run([](HWND d) {
        headless::TypeText(d, IDC_NEW_WIDTH, "5");
        headless::TypeText(d, IDC_NEW_HEIGHT, "0");
        headless::Click(d, IDC_NEW_BPP1 + 2);
        EXPECT_TRUE(IsDlgButtonChecked(d, IDC_NEW_BPP1 + 2));
        EXPECT_FALSE(IsDlgButtonChecked(d, IDC_NEW_BPP1 + 1));
        headless::Click(d, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(NewImageDefs.width, 5);
    EXPECT_EQ(NewImageDefs.length, 0);
    EXPECT_EQ(NewImageDefs.bitcount, 24);

    r = Run([](HWND d) {
        // Reopened: the last answer, 24 bits preselected.
        EXPECT_EQ(headless::ItemText(d, IDC_NEW_WIDTH), "5");
        EXPECT_TRUE(IsDlgButtonChecked(d, IDC_NEW_BPP1 + 2));
        headless::TypeText(d, IDC_NEW_WIDTH, "300");
        headless::Click(d, IDC_NEW_BPP1);
        headless::Click(d, IDCANCEL);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(NewImageDefs.width, 5);
    EXPECT_EQ(NewImageDefs.bitcount, 24);
}

TEST_F(NewImageDlg, ANonNumberIsRefusedWithTheFocusOnItsEdit) {
    struct Case {
        const char* width;
        const char* height;
        int focus;
    };
    const Case cases[] = {
        {"abc", "480", IDC_NEW_WIDTH},
        {"640", "12x", IDC_NEW_HEIGHT},
        {"abc", "xyz", IDC_NEW_WIDTH},  // the width is checked first
        {"1.5", "480", IDC_NEW_WIDTH},
    };
    for (const Case& c : cases) {
        headless::ClearMessageBoxes();
        bool open = false;
        Run([&](HWND d) {
            headless::TypeText(d, IDC_NEW_WIDTH, c.width);
            headless::TypeText(d, IDC_NEW_HEIGHT, c.height);
            headless::Click(d, IDOK);
            open = IsWindow(d) != FALSE;
            EXPECT_EQ(GetFocus(), GetDlgItem(d, c.focus)) << c.width << " " << c.height;
        });
        EXPECT_TRUE(open) << c.width;
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"}) << c.width;
        EXPECT_EQ(NewImageDefs.width, 640);
    }
}

TEST_F(NewImageDlg, OkIsEnabledWhileTheChangedEditHoldsText) {
    Run([](HWND d) {
        HWND ok = GetDlgItem(d, IDOK);
        headless::TypeText(d, IDC_NEW_HEIGHT, "");
        EXPECT_FALSE(IsWindowEnabled(ok));
        headless::TypeText(d, IDC_NEW_WIDTH, "7");
        EXPECT_TRUE(IsWindowEnabled(ok)) << "the edit that changed last decides";
        headless::TypeText(d, IDC_NEW_WIDTH, "");
        EXPECT_FALSE(IsWindowEnabled(ok));
    });
}

TEST_F(AppTest, DescriptorBoxPrintsEveryFieldAtFullWidth) {
    NewImage(24, 10, 24);
    SetArea(2, 3, 20, 9);
    DisplayImgdes(hWndMain, &Image);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    const headless::MessageBoxRecord& box = headless::MessageBoxes()[0];
    EXPECT_EQ(box.caption, "Image descriptor");
    EXPECT_EQ(box.type & 0xF, (UINT)MB_OK);
    char want[512];
    const int w = (int)(2 * sizeof(void*));
    std::snprintf(want, sizeof want,
                  "Buffer address: %0*" PRIxPTR "\nBuffer width: 72\n"
                  "Start X: 2, start Y: 3, end X: 20, end Y: 9\nImage width: 24\nImage length: 10\n"
                  "Palette address: %0*" PRIxPTR ", palette colors: 0\nBits per pixel: 24\n"
                  "Image type: 0 (not grayscale)\nDIB address: %0*" PRIxPTR "\nDIB handle: %0*" PRIxPTR,
                  w, (uintptr_t)Image.ibuff, w, (uintptr_t)Image.palette, w, (uintptr_t)Image.bmh, w,
                  (uintptr_t)Image.hBitmap);
    EXPECT_EQ(box.text, want);
    // The handle shows all the digits of a pointer, the high half included.
    char handle[40];
    std::snprintf(handle, sizeof handle, "DIB handle: %0*" PRIxPTR, w, (uintptr_t)Image.hBitmap);
    EXPECT_EQ(box.text.substr(box.text.size() - std::strlen(handle)), handle);
    EXPECT_EQ(std::strlen(handle), std::strlen("DIB handle: ") + (size_t)w);
}

TEST_F(AppTest, DescriptorOfAGrayImageSaysGrayscale) {
    NewImage(8, 8, 8);
    char text[512];
    FormatImgdes(&Image, text, sizeof text);
    EXPECT_NE(std::string(text).find("Bits per pixel: 8\nImage type: 1 (grayscale)\n"), std::string::npos);
    EXPECT_NE(std::string(text).find("palette colors: 256\n"), std::string::npos);
}

TEST_F(AppTest, AboutBoxShowsBothVersionLines) {
    std::string shown;
    headless::OnDialog(DLG_ABOUT, [&](HWND d) {
        shown = headless::ItemText(d, IDC_ABOUT_VERSIONS);
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);  // Escape
    });
    const CommandRow* row = FindCommand(242);
    ASSERT_NE(row, nullptr);
    row->handler(hWndMain);
    char want[128];
    std::snprintf(want, sizeof want, "Korvane Program version %d.%02d\nKorvane Library version %d.%02d,00",
                  KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR, KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR);
    EXPECT_EQ(shown, want);
    EXPECT_FALSE(headless::DialogLeftOpen()) << "Cancel (Escape) ends the box";
    EXPECT_EQ(appVersion(), (unsigned short)(KORVANE_VERSION_MAJOR * 256 + KORVANE_VERSION_MINOR));
}

// The New command through the dispatcher: dialog 419, the question about
// unsaved changes, then the blank image.
TEST_F(NewImageDlg, NewMakesABlankUntitledImage) {
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        int button;
        int w, h, bpp;
    };
    const Case cases[] = {
        {"the initial values", "640", "480", IDC_NEW_BPP1 + 1, 640, 480, 8},
        {"5 x 0 gives 16 x 16", "5", "0", IDC_NEW_BPP1 + 1, 16, 16, 8},
        {"24 bits", "20", "30", IDC_NEW_BPP1 + 2, 20, 30, 24},
        {"1 bit", "40", "17", IDC_NEW_BPP1, 40, 17, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MakeBackUp(&Image, &BackUp), 0);
        UpdateFlag = 0;  // nothing to save: no question
        headless::ClearMessageBoxes();
        headless::OnDialog(DLG_NEWIMAGE, [&](HWND d) {
            headless::TypeText(d, IDC_NEW_WIDTH, c.width);
            headless::TypeText(d, IDC_NEW_HEIGHT, c.height);
            headless::Click(d, c.button);
            headless::Click(d, IDOK);
        });
        SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(116, 0), 0);
        EXPECT_EQ(img_width(&Image), c.w) << c.name;
        EXPECT_EQ(img_height(&Image), c.h) << c.name;
        EXPECT_EQ(img_bpp(&Image), c.bpp) << c.name;
        EXPECT_STREQ(szRealFile, "untitled") << c.name;
        EXPECT_TRUE(UpdateFlag & UF_MODIFIED) << c.name;
        EXPECT_EQ(BackUp.yes, 0) << c.name << ": Undo is grayed after New";
        EXPECT_TRUE(Boxes().empty()) << c.name;
        if (c.bpp == 8) {
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) ASSERT_EQ(img_row(&Image, y)[x], 127) << c.name;
        }
        const RECT& a = AreaData.rcArea;
        EXPECT_TRUE(a.left == 0 && a.top == 0 && a.right == c.w - 1 && a.bottom == c.h - 1) << c.name;
    }
}

TEST_F(NewImageDlg, CancelInTheQuestionKeepsTheImageButNotTheOldSize) {
    NewImage(33, 22, 8);
    UpdateFlag = UF_MODIFIED;
    headless::OnDialog(DLG_NEWIMAGE, [](HWND d) {
        headless::TypeText(d, IDC_NEW_WIDTH, "100");
        headless::TypeText(d, IDC_NEW_HEIGHT, "50");
        headless::Click(d, IDC_NEW_BPP1 + 2);
        headless::Click(d, IDOK);
    });
    headless::QueueMessageBoxAnswer(IDCANCEL);
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(116, 0), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Save changes to untitled?");
    EXPECT_EQ(img_width(&Image), 33);
    EXPECT_EQ(img_bpp(&Image), 8);
    EXPECT_EQ(NewImageDefs.width, 100);
    EXPECT_EQ(NewImageDefs.length, 50);
    EXPECT_EQ(NewImageDefs.bitcount, 24);

    // Cancel in the dialog: nothing at all.
    headless::OnDialog(DLG_NEWIMAGE, [](HWND d) { headless::Click(d, IDCANCEL); });
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(116, 0), 0);
    EXPECT_EQ(img_width(&Image), 33);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(NewImageDlg, ANew1BitImageClosesTheHistogramWindow) {
    DoMenuHistogram(hWndMain);
    ASSERT_NE(HistoData.hwnd, nullptr);
    UpdateFlag = 0;
    NewImageDefs = {64, 64, 1};
    headless::OnDialog(DLG_NEWIMAGE, [](HWND d) { headless::Click(d, IDOK); });
    SendMessage(hWndMain, WM_COMMAND, MAKEWPARAM(116, 0), 0);
    EXPECT_EQ(img_bpp(&Image), 1);
    EXPECT_EQ(HistoData.hwnd, nullptr);
}
