// Menu state: every rule row on every depth, the File, Edit, Window and Scan
// rules and the PasteSpecial rule, applied by opening the popups of the main
// window's real menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/scan_cmds.h"
#include "platform/imglib/memory.h"
#include "platform/imglib/winpal.h"
#include "platform/scan/twscan.h"
#include "shell/menu_state.h"
#include "tests/support/app_fixture.h"

using kvtest::AppTest;

namespace {

struct Depth {
    const char* name;
    int bpp;
    bool colourPalette;  // an 8-bit image with a colour palette
    unsigned cls;        // its depth class
};
const Depth kDepths[] = {
    {"1-bit", 1, false, 1}, {"4-bit", 4, false, 4}, {"8-bit gray", 8, false, 2},
    {"8-bit palette", 8, true, 2}, {"24-bit", 24, false, 4},
};

struct Table {
    const char* name;
    const MENUSTATE* rows;
    int count;
};
const Table kTables[] = {
    {"windCmd", windCmd, 3}, {"briteCmd", briteCmd, 11}, {"seuilCmd", seuilCmd, 6},
    {"specCmd", specCmd, 16}, {"pasteCmd", pasteCmd, 7},  {"convCmd", convCmd, 6},
};

class MenuState : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ScanDriverReady = 0;
    }
    void TearDown() override {
        ClearClipboard();
        AppTest::TearDown();
    }
    void MakeImage(const Depth& d) {
        NewImage(16, 8, d.bpp);
        if (d.colourPalette) {
            Image.palette[5] = RGBQUAD{10, 200, 30, 0};
            Image.imgtype = 0;
        }
        UpdatePaletteColorImage();
    }
    // Opens every popup of the menu bar, nested ones included, as the user
    // would: each gets WM_INITMENUPOPUP before it shows.
    void OpenAll() { OpenAll(GetMenu(hWndMain)); }
    void OpenAll(HMENU menu) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            HMENU sub = GetSubMenu(menu, i);
            if (!sub) continue;
            SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)sub, MAKELPARAM(i, FALSE));
            OpenAll(sub);
        }
    }
    static bool Enabled(UINT id) {
        UINT s = GetMenuState(GetMenu(hWndMain), id, MF_BYCOMMAND);
        EXPECT_NE(s, (UINT)-1) << "no item " << id;
        return !(s & MF_GRAYED);
    }
    static HMENU Popup(const char* title) {
        HMENU bar = GetMenu(hWndMain);
        char text[64];
        for (int i = 0; i < GetMenuItemCount(bar); ++i) {
            GetMenuString(bar, i, text, sizeof text, MF_BYPOSITION);
            if (std::string(text) == title) return GetSubMenu(bar, i);
        }
        ADD_FAILURE() << "no popup " << title;
        return nullptr;
    }
    static void PutDibOnClipboard(bool palette) {
        imgdes img;
        zeroimgdes(&img);
        ASSERT_EQ(allocimage(&img, 4, 4, 8), 0);
        unsigned char* dib = nullptr;
        size_t size = 0;
        ASSERT_EQ(imagetodib(&img, &dib, &size), 0);
        ASSERT_TRUE(OpenClipboard(hWndMain));
        EmptyClipboard();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(mem), dib, size);
        GlobalUnlock(mem);
        SetClipboardData(CF_DIB, mem);
        if (palette) {
            HPALETTE pal = nullptr;
            imgtowinpal(&img, &pal);
            SetClipboardData(CF_PALETTE, pal);
        }
        CloseClipboard();
        kv_free(dib);
        freeimage(&img);
    }
    static void ClearClipboard() {
        if (OpenClipboard(hWndMain)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
};

}  // namespace

TEST_F(MenuState, EveryRuleRowOnEveryDepth) {
    for (bool dib : {false, true}) {
        ClearClipboard();
        if (dib) PutDibOnClipboard(false);
        for (const Depth& d : kDepths) {
            MakeImage(d);
            OpenAll();
            for (const Table& t : kTables) {
                for (int i = 0; i < t.count; ++i) {
                    const MENUSTATE& r = t.rows[i];
                    // Rows of commands without a menu item change nothing.
                    if (GetMenuState(GetMenu(hWndMain), r.id, MF_BYCOMMAND) == (UINT)-1) continue;
                    bool want = (r.show & d.cls) != 0;
                    if (t.rows == pasteCmd && !dib) want = false;
                    EXPECT_EQ(Enabled(r.id), want) << t.name << " " << r.id << " on " << d.name
                                                   << (dib ? " with a DIB" : "");
                }
            }
        }
    }
}

TEST_F(MenuState, RowsKeepTheirStoredOrder) {
    const std::vector<unsigned> seuil = {51682, 51683, 51684, 51686, 51685, 51687};
    const std::vector<unsigned> conv = {211, 212, 213, 216, 214, 215};
    for (size_t i = 0; i < seuil.size(); ++i) EXPECT_EQ(seuilCmd[i].id, seuil[i]);
    for (size_t i = 0; i < conv.size(); ++i) EXPECT_EQ(convCmd[i].id, conv[i]);
    EXPECT_EQ(specCmd[11].id, 195u);
    EXPECT_EQ(specCmd[15].id, 194u);
}

TEST_F(MenuState, FileEditAndWindowRules) {
    struct Case {
        const char* name;
        unsigned updateFlag;
        int busy;
        int backup;
        bool dib, palette;
        int bpp;
        int displayBits;
        // expected: Save, Print, Exit, Undo, Paste Palette, Paste DIB, 24-bit display
        bool save, print, exit, undo, pastePal, pasteDib, display;
    };
    const Case cases[] = {
        {"fresh", 0, 0, 0, false, false, 8, 24, false, false, true, false, false, false, false},
        {"modified, backup", UF_MODIFIED, 0, 1, false, false, 8, 24, true, false, true, true, false, false, false},
        {"busy", 0, 1, 0, false, false, 8, 24, false, false, false, false, false, false, false},
        {"DIB and palette, 8-bit", 0, 0, 0, true, true, 8, 8, false, false, true, false, true, true, true},
        {"palette on a 24-bit image", 0, 0, 0, true, true, 24, 8, false, false, true, false, false, true, true},
        {"palette on a 1-bit image", 0, 0, 0, false, true, 1, 32, false, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        ClearClipboard();
        if (c.dib) PutDibOnClipboard(c.palette);
        NewImage(8, 8, c.bpp);
        BackUp.yes = 0;
        if (c.backup) ASSERT_EQ(MakeBackUp(&Image, &BackUp), 0);
        DisplayBits = c.displayBits;
        OpenAll();
        UpdateFlag = c.updateFlag;
        IsBusy = c.busy;
        HMENU file = Popup("&File");
        SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)file, MAKELPARAM(0, FALSE));
        SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)Popup("&Edit"), MAKELPARAM(1, FALSE));
        HMENU window = Popup("&Window");
        SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)window, MAKELPARAM(2, FALSE));
        IsBusy = 0;
        EXPECT_EQ(Enabled(102), c.save) << c.name;
        EXPECT_EQ(Enabled(105), c.print) << c.name;
        EXPECT_EQ(Enabled(108), c.exit) << c.name;
        EXPECT_EQ(Enabled(121), c.undo) << c.name;
        EXPECT_EQ(Enabled(123), c.pastePal) << c.name;
        EXPECT_EQ(Enabled(124), c.pasteDib) << c.name;
        EXPECT_EQ(!(GetMenuState(window, 3, MF_BYPOSITION) & MF_GRAYED), c.display) << c.name;
        DiscardBackUp();
    }
    DisplayBits = 24;
}

// The Scan popup probes for scanner software while none was found yet; an
// acquisition in progress grays both items.
TEST_F(MenuState, ScanItemsFollowTheScannerState) {
    const bool software = TWdetecttwain(hWndMain) == 0;
    struct Case {
        int ready;
        bool enabled;
        int after;
    };
    const Case cases[] = {{2, false, 2}, {1, true, 1}, {0, software, software ? 1 : 0}};
    for (const Case& c : cases) {
        ScanDriverReady = c.ready;
        OpenAll();
        EXPECT_EQ(Enabled(106), c.enabled) << c.ready;
        EXPECT_EQ(Enabled(107), c.enabled) << c.ready;
        EXPECT_EQ(ScanDriverReady, c.after) << c.ready;
        EXPECT_EQ(IsBusy, 0);
    }
    ScanDriverReady = 0;
}

TEST_F(MenuState, TheSystemMenuIsLeftAlone) {
    NewImage(8, 8, 1);
    OpenAll();
    ASSERT_FALSE(Enabled(161));
    NewImage(8, 8, 8);
    SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)Popup("Enh&ance"), MAKELPARAM(4, TRUE));
    EXPECT_FALSE(Enabled(161));
    SendMessage(hWndMain, WM_INITMENUPOPUP, (WPARAM)Popup("Enh&ance"), MAKELPARAM(4, FALSE));
    EXPECT_TRUE(Enabled(161));
}
