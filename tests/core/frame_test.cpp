// The command path end to end: table, frame, backup, refresh bits, reports.
#include <gtest/gtest.h>

#include "commands/basic_cmds.h"
#include "core/command_table.h"
#include "platform/par/par.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"

using kvtest::AppTest;
using kvtest::Plane;

namespace {

std::string Text(int code, std::vector<ErrArg> args = {}) { return ErrorMessageText(code, args); }

}  // namespace

TEST(ErrorText, MessagesPlaceholdersAndRange) {
    struct Case {
        int code;
        std::vector<ErrArg> args;
        std::string want;
    } cases[] = {
        {-5, {}, "Invalid Data"},
        {-26, {}, "Image bits per pixel not supported by function"},
        {-200, {}, "Error encountered"},
        {5, {}, "Error encountered"},
        {-167, {}, "Error encountered"},
        {-27, {MakeErrArg("a.bmp")}, "Unreadable BMP format: a.bmp"},
        {-27, {}, "Unreadable BMP format: "},
        {-57, {MakeErrArg(9)}, "Twain image acquisition error: 9"},
        {-57, {}, "Twain image acquisition error: 0"},
        {-100, {}, "Error encountered (code -100)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.code, c.args), c.want) << c.code;
    std::string longName(300, 'x');
    std::string t = Text(-4, {MakeErrArg(longName)});
    EXPECT_EQ(t.size(), 127u);
    EXPECT_EQ(t.substr(0, 12), "Cannot open ");
}

TEST_F(AppTest, ErrorHandlerShowsOneStopBoxAndDropsASecondReport) {
    error_handler(hWndMain, 0);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    int beeps = headless::BeepCount();
    error_handler(hWndMain, -11, "pic.xyz");
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    const auto& m = headless::MessageBoxes()[0];
    EXPECT_EQ(m.text, "Invalid filetype: pic.xyz");
    EXPECT_EQ(m.caption, "KORVANE");
    EXPECT_EQ(m.owner, hWndMain);
    EXPECT_EQ(m.type & MB_ICONMASK, (UINT)MB_ICONSTOP);
    EXPECT_EQ(headless::BeepCount(), beeps + 1);
    // While a message is on screen a second report shows nothing.
    inErrflag = 1;
    error_handler(hWndMain, -5);
    EXPECT_EQ(headless::MessageBoxes().size(), 1u);
    inErrflag = 0;
}

TEST_F(AppTest, UndoWithoutBackupReports) {
    DoCommand(hWndMain, 121, nullptr, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Backup image area does not exist"});
}

TEST_F(AppTest, NegativeThenUndoTwiceRestoresAndReselects) {
    NewImage(20, 10, 8);
    kvtest::FillGray(&Image, [](int x, int y) { return x * 10 + y; });
    auto before = Plane(&Image);
    SetArea(2, 3, 9, 7);
    DoCommand(hWndMain, 168, nullptr, 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(kvtest::Px(&Image, 2, 3), 255 - 23);
    EXPECT_EQ(kvtest::Px(&Image, 1, 3), 13);  // outside the area
    EXPECT_EQ(UpdateFlag, (unsigned)(UF_MODIFIED | UF_HISTOGRAM)) << "the paint clears the repaint bits";
    SetArea(0, 0, 19, 9);  // a new selection after the command
    for (int i = 0; i < 2; ++i) {
        DoCommand(hWndMain, 121, nullptr, 0);
        EXPECT_EQ(Plane(&Image), before);
        EXPECT_EQ(AreaData.rcArea.left, 2);
        EXPECT_EQ(AreaData.rcArea.top, 3);
        EXPECT_EQ(AreaData.rcArea.right, 9);
        EXPECT_EQ(AreaData.rcArea.bottom, 7);
        EXPECT_EQ(Image.stx, 2u);
        EXPECT_EQ(Image.endy, 7u);
        for (int y = 3; y <= 7; ++y)
            for (int x = 2; x <= 9; ++x) kvtest::SetPx(&Image, x, y, 0, 0);  // changed again
        SetArea(0, 0, 19, 9);
    }
}

TEST_F(AppTest, PaletteImageIsBackedUpWholeAndRepaintedWhole) {
    NewImage(16, 16, 8);
    Image.imgtype = 0;  // a palette colour image
    UpdatePaletteColorImage();
    Image.palette[5].rgbRed = 200;
    kvtest::FillGray(&Image, [](int x, int y) { return (x + y) % 7; });
    auto before = Plane(&Image);
    SetArea(4, 4, 6, 6);
    DoCommand(hWndMain, 168, nullptr, 0);
    EXPECT_EQ(BackUp.rc.left, 0);
    EXPECT_EQ(BackUp.rc.right, 15);
    kvtest::FillGray(&Image, [](int, int) { return 9; });
    Image.palette[5].rgbRed = 0;
    headless::ClearInvalidations();
    UpdateFlag = 0;
    DoCommand(hWndMain, 121, nullptr, 0);
    EXPECT_EQ(Plane(&Image), before);
    EXPECT_EQ(AreaData.rcArea.left, 4);
    EXPECT_EQ(AreaData.rcArea.bottom, 6);
    EXPECT_EQ(Image.palette[5].rgbRed, 200);
    ASSERT_FALSE(headless::Invalidations().empty());
    EXPECT_TRUE(headless::Invalidations()[0].whole);
    EXPECT_FALSE(headless::Invalidations()[0].erase);
}

TEST_F(AppTest, RefreshInvalidatesWhatTheBitsAsk) {
    NewImage(100, 80, 8);
    SetScrollRange(hWndMain, SB_HORZ, 0, 50, FALSE);
    SetScrollRange(hWndMain, SB_VERT, 0, 50, FALSE);
    SetScrollPos(hWndMain, SB_HORZ, 5, FALSE);
    SetScrollPos(hWndMain, SB_VERT, 7, FALSE);
    SetArea(10, 20, 30, 40);
    // 25 on a gray image: only the selection, offset by the scroll position.
    headless::ClearInvalidations();
    DoCommand(hWndMain, 168, nullptr, 0);
    ASSERT_EQ(headless::Invalidations().size(), 1u);
    const auto& inv = headless::Invalidations()[0];
    EXPECT_FALSE(inv.whole);
    EXPECT_FALSE(inv.erase);
    EXPECT_EQ(inv.rect.left, 5);
    EXPECT_EQ(inv.rect.top, 13);
    EXPECT_EQ(inv.rect.right, 26);
    EXPECT_EQ(inv.rect.bottom, 34);
    EXPECT_EQ(UpdateFlag & (UF_REPAINT | UF_ERASE | UF_AREA), 0u) << "the paint clears the repaint bits";
    EXPECT_TRUE(UpdateFlag & UF_HISTOGRAM);

    // Bit 2 asks for the whole view with erasing.
    headless::ClearInvalidations();
    UpdateFlag = UF_ERASE;
    DoCommand(hWndMain, 143, nullptr, 0);
    ASSERT_EQ(headless::Invalidations().size(), 1u);
    EXPECT_TRUE(headless::Invalidations()[0].whole);
    EXPECT_TRUE(headless::Invalidations()[0].erase);

    // Flip sets bits 0 and 4 only: a 24-bit image shown with the optimized
    // palette is repainted whole, with the other modes only the selection.
    NewImage(40, 30, 24);
    SetArea(1, 1, 8, 8);
    for (int mode : {0, 1}) {
        ColorRednMode = mode;
        headless::ClearInvalidations();
        DoCommand(hWndMain, 190, nullptr, 0);
        ASSERT_EQ(headless::Invalidations().size(), 1u);
        EXPECT_EQ(headless::Invalidations()[0].whole, mode == 0);
        EXPECT_FALSE(headless::Invalidations()[0].erase);
    }
}

TEST_F(AppTest, HistogramWindowIsInvalidatedWhenItsBitIsSet) {
    HWND fake = CreateWindow(szAppName, "Histogram", WS_POPUP, 0, 0, 300, 250, hWndMain, nullptr,
                             hThisInstance, nullptr);
    ASSERT_NE(fake, nullptr);
    HistoData.hwnd = fake;
    headless::ClearInvalidations();
    DoCommand(hWndMain, 143, nullptr, 0);  // Reset image area sets bit 3 only
    bool histo = false;
    for (const auto& r : headless::Invalidations()) histo |= r.hwnd == fake && r.whole && r.erase;
    EXPECT_TRUE(histo);
    HistoData.hwnd = nullptr;
    DestroyWindow(fake);
}

TEST_F(AppTest, UnknownIdRunsAndRepaintsNothing) {
    auto before = Plane(&Image);
    UpdateFlag = UF_AREA;  // even with a bit pending, an unknown id does not reach the refresh
    DoCommand(hWndMain, 114, nullptr, 0);
    EXPECT_TRUE(headless::Invalidations().empty());
    EXPECT_EQ(Plane(&Image), before);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(AppTest, HelpFlagTurnsTheCommandIntoItsHelpTopic) {
    auto before = Plane(&Image);
    HelpFlag = 1;
    DoCommand(hWndMain, 168, nullptr, 0);
    EXPECT_EQ(HelpFlag, 0);
    EXPECT_EQ(Plane(&Image), before);
    ASSERT_EQ(headless::HelpRequests().size(), 1u);
    EXPECT_EQ(headless::HelpRequests()[0].data, 407u);
    EXPECT_EQ(headless::HelpRequests()[0].file, kvtest::ProgramPath() + ".HLP");
    EXPECT_TRUE(headless::Invalidations().empty());
    HelpFlag = 1;
    DoCommand(hWndMain, 51682, nullptr, 0);  // Otsu has no topic
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Help is not available for the item selected"});
}

TEST_F(AppTest, FountainRamps) {
    NewImage(100, 50, 8);
    DoCommand(hWndMain, 194, nullptr, 0);
    for (int y = 0; y < 50; ++y) EXPECT_EQ(kvtest::Px(&Image, 37, y), y * 255 / 49);
    EXPECT_EQ(UpdateFlag, (unsigned)(UF_MODIFIED | UF_HISTOGRAM));
    // One row: nothing written; two rows: 0 and 255; 24-bit: gray pixels.
    NewImage(8, 8, 24);
    kvtest::Fill24(&Image, [](int, int, int) { return 9; });
    SetArea(1, 2, 5, 2);
    DoCommand(hWndMain, 194, nullptr, 0);
    EXPECT_EQ(kvtest::Px(&Image, 3, 2, 1), 9);
    SetArea(1, 2, 5, 3);
    DoCommand(hWndMain, 194, nullptr, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(kvtest::Px(&Image, 1, 2, k), 0);
        EXPECT_EQ(kvtest::Px(&Image, 5, 3, k), 255);
        EXPECT_EQ(kvtest::Px(&Image, 0, 3, k), 9);
        EXPECT_EQ(kvtest::Px(&Image, 6, 3, k), 9);
    }
}

// Areas of many bands of rows, on one thread and on every core; and an area
// taller than 16843009 rows, where m * 255 would wrap in 32 bits.
TEST_F(AppTest, FountainOfTallAreas) {
    struct Case {
        int w, h, bpp, l, t, r, b;
        std::vector<int> rows;  // rows checked; empty: every row
    } cases[] = {{300, 2000, 24, 7, 3, 290, 1990, {}},
                 {40, 3000, 8, 0, 0, 39, 2999, {}},
                 {1, 16843012, 8, 0, 0, 0, 16843011, {0, 1, 16843009, 16843010, 16843011}}};
    for (const Case& c : cases)
        for (int threads : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << threads);
            par::set_threads(threads);
            NewImage(c.w, c.h, c.bpp);
            if (c.h < 10000) kvtest::FillPhotoLike(&Image, 2);
            std::vector<uint8_t> before = kvtest::AllPixels(&Image);
            setimagearea(&Image, (unsigned)c.l, (unsigned)c.t, (unsigned)c.r, (unsigned)c.b);
            ASSERT_EQ(fountain(&Image), 0);
            const long long n = c.b - c.t;
            const int nb = c.bpp / 8;
            std::vector<int> rows = c.rows;
            if (rows.empty())
                for (int y = 0; y < c.h; ++y) rows.push_back(y);
            for (int y : rows) {
                for (int x = 0; x < c.w; ++x)
                    for (int k = 0; k < nb; ++k) {
                        const bool inside = x >= c.l && x <= c.r && y >= c.t && y <= c.b;
                        const int want = inside ? (int)((long long)(y - c.t) * 255 / n)
                                                : before[((size_t)y * c.w + x) * nb + k];
                        ASSERT_EQ(kvtest::Px(&Image, x, y, k), want) << x << "," << y;
                    }
            }
        }
    par::set_threads(0);
}

TEST_F(AppTest, FlipAndMirrorTurnOnlyTheArea) {
    NewImage(6, 4, 8);
    kvtest::FillGray(&Image, [](int x, int y) { return y * 10 + x; });
    SetArea(1, 0, 3, 3);
    DoCommand(hWndMain, 190, nullptr, 0);
    EXPECT_EQ(Plane(&Image), (std::vector<uint8_t>{0, 31, 32, 33, 4, 5,     //
                                                   10, 21, 22, 23, 14, 15,  //
                                                   20, 11, 12, 13, 24, 25,  //
                                                   30, 1, 2, 3, 34, 35}));
    EXPECT_EQ(UpdateFlag, (unsigned)UF_MODIFIED) << "17 holds no histogram bit; the paint clears bit 4";
    DoCommand(hWndMain, 191, nullptr, 0);
    EXPECT_EQ(kvtest::PlaneRect(&Image, 0, 0, 0, 5, 0), (std::vector<uint8_t>{0, 33, 32, 31, 4, 5}));
    // A depth the library refuses: reported, and 17 is set on success only.
    NewImage(6, 4, 4);
    UpdateFlag = 0;
    DoCommand(hWndMain, 190, nullptr, 0);
    EXPECT_EQ(Boxes().back(), "Image bits per pixel not supported by function");
    EXPECT_EQ(UpdateFlag & UF_MODIFIED, 0u);
}

TEST(CommandTable, IdsAndBatchNamesAreUnique) {
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i) {
        // A row without a handler is a menu item or a key whose command comes later.
        EXPECT_TRUE(CommandRuns(&rows[i]) || rows[i].menuText || rows[i].accel) << rows[i].id;
        for (int j = i + 1; j < n; ++j) {
            EXPECT_NE(rows[i].id, rows[j].id);
            // An empty batch name keeps a command that needs a person out of the runner.
            if (CommandRuns(&rows[i]) && !CommandBatchName(&rows[i]).empty()) {
                EXPECT_NE(CommandBatchName(&rows[i]), CommandBatchName(&rows[j])) << rows[i].id << " " << rows[j].id;
            }
        }
    }
    EXPECT_EQ(CommandBatchName(FindCommand(168)), "negative");
    EXPECT_EQ(FindCommandByBatchName("undo")->id, 121);
}

// A backup of the same size as the last one is written over it in place:
// after a chain of commands on areas of equal and of other sizes, on gray
// and 24-bit images, each undo gives back exactly the image before its
// command and the area it had.
TEST_F(AppTest, EveryBackupHoldsTheImageBeforeItsCommand) {
    struct Step {
        int l, t, r, b;
    } steps[] = {{2, 3, 9, 7}, {5, 1, 12, 5}, {11, 4, 18, 8}, {0, 0, 19, 9}, {1, 1, 3, 2}, {0, 0, 19, 9}};
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        NewImage(20, 10, bpp);
        kvtest::FillPhotoLike(&Image, 4);
        for (const Step& s : steps) {
            SetArea(s.l, s.t, s.r, s.b);
            auto before = kvtest::AllPixels(&Image);
            DoCommand(hWndMain, 168, nullptr, 0);  // Negative
            ASSERT_NE(kvtest::AllPixels(&Image), before);
            auto after = kvtest::AllPixels(&Image);
            DoCommand(hWndMain, 121, nullptr, 0);  // Undo
            EXPECT_EQ(kvtest::AllPixels(&Image), before) << s.l << "," << s.t;
            EXPECT_EQ(AreaData.rcArea.left, s.l);
            EXPECT_EQ(AreaData.rcArea.bottom, s.b);
            // The image goes on from the changed state, so the next backup
            // differs from what the reused buffer holds.
            DoCommand(hWndMain, 168, nullptr, 0);
            EXPECT_EQ(kvtest::AllPixels(&Image), after);
        }
    }
    EXPECT_TRUE(Boxes().empty());
}
