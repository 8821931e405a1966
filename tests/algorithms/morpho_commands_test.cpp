// The morphology commands through DoCommand: the dialog and its record, the
// choice between grey and two-level steps, the skeleton's refusal, refresh
// values, undo and error reports.
#include <gtest/gtest.h>

#include "algorithms/morphology/morpho.h"
#include "commands/morpho_cmds.h"
#include "core/command_table.h"
#include "platform/imglib/errcodes.h"
#include "tests/algorithms/morpho_oracle.h"
#include "tests/support/app_fixture.h"
#include "tests/support/test_images.h"

using kvtest::AllPixels;
using kvtest::AppTest;

namespace {

// Repeated here as plain numbers; RowsAndBatchNames compares them with the command table, so a
// changed id fails there.
enum { ID_DILATE = 51699, ID_ERODE = 51700, ID_OPEN = 51701, ID_CLOSE = 51702, ID_SKELETON = 51703 };
const int kEdit = 300;

// Answers the next dialog 400 with `text`, clicking OK, and keeps what the
// dialog showed when it opened.
void AnswerRadius(const std::string& text, std::string* shown = nullptr, std::string* caption = nullptr) {
    // The handler runs after this function has returned, so it holds its own copy of the text. The
    // two output pointers are copied as pointers, and their strings must still exist when the
    // dialog opens.
    headless::OnDialog(DLG_ONE_ARG, [=](HWND dlg) {
        // Read before TypeText replaces the offered value.
        if (shown) *shown = headless::ItemText(dlg, kEdit);
        if (caption) {
            char buf[128] = {};
            GetWindowText(dlg, buf, (int)sizeof buf);
            *caption = buf;
        }
        headless::TypeText(dlg, kEdit, text);
        headless::Click(dlg, IDOK);
    });
}

class MorphoCommands : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The records are globals that remember the last accepted radius, so without this reset a
        // test would depend on those run before it.
        Dilate_8Vals[0] = Erode_8Vals[0] = Open_8Vals[0] = Close_8Vals[0] = 1;
    }
    // A 24 x 18 image whose area 3..20 x 2..15 holds `levels`.
    void Picture(int bpp, const std::function<int(int x, int y, int k)>& levels) {
        NewImage(24, 18, bpp);
        // The pattern covers the whole image, not just the area, so a command that writes outside
        // the area shows up when all pixels are compared.
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 24; ++x)
                for (int k = 0; k < bpp / 8; ++k) kvtest::SetPx(&Image, x, y, k, levels(x, y, k));
        SetArea(3, 2, 20, 15);
    }
    // 27 was ORed in: the paint has taken bits 2 and 16, leaving 1 and 8, and
    // the whole view was invalidated (25 would have asked for the area only).
    void ExpectRefresh27(const char* what) {
        EXPECT_EQ(UpdateFlag, (unsigned)(UF_MODIFIED | UF_HISTOGRAM)) << what;
        // Stops here when the list is empty, since back() below needs an element.
        ASSERT_FALSE(headless::Invalidations().empty()) << what;
        EXPECT_TRUE(headless::Invalidations().back().whole) << what;
        // Lets a caller that loops over cases check each command's own invalidation and not one
        // left by the case before.
        headless::ClearInvalidations();
    }
    // What `code` at `radius` makes of the current image.
    std::vector<uint8_t> Expected(int code, int radius) {
        kvtest::TestImage copy(img_width(&Image), img_height(&Image), img_bpp(&Image));
        for (int y = 0; y < img_height(&Image); ++y)
            for (int x = 0; x < img_width(&Image); ++x)
                for (int k = 0; k < img_bpp(&Image) / 8; ++k) kvtest::SetPx(copy.get(), x, y, k, kvtest::Px(&Image, x, y, k));
        EXPECT_EQ(setimagearea(copy.get(), Image.stx, Image.sty, Image.endx, Image.endy), 0);
        oracle::morpho_image(code, radius, copy.get());
        return AllPixels(copy.get());
    }
};

// The remainder by 251 spreads the values over 0 to 250, far more than two levels.
int Photo(int x, int y, int k) { return (x * 37 + y * 11 + k * 50) % 251; }
int Binary(int x, int y, int) { return (x * x + y * 3) % 7 < 2 ? 255 : 0; }
int TwoLevels(int x, int y, int) { return (x + 2 * y) % 5 == 0 ? 200 : 50; }
int ThreeLevels(int x, int y, int) { return (x + y) % 3 * 40; }
// Each channel has its own rectangle, so mixed-up channels are noticed: channel 0 covers x 5 to 18
// and y 4 to 12, channel 2 covers x 7 to 18 and y 4 to 10. At least two pixels of background
// remain inside the area on every side.
int Block(int x, int y, int k) { return x >= 5 + k && x <= 18 && y >= 4 && y <= 12 - k ? 255 : 0; }

}  // namespace

// The chosen step is not observed directly: the image must equal the reference result for the code
// in the last column.
TEST_F(MorphoCommands, EachCommandPicksTheGreyOrTheTwoLevelSteps) {
    struct Case {
        const char* what;
        int id;
        int bpp;
        int (*levels)(int, int, int);
        const char* radius;
        int code;
    } cases[] = {
        {"Dilatation of a photograph", ID_DILATE, 8, Photo, "3", MORPHO_DILATE_8},
        {"Erosion of a photograph, 24-bit", ID_ERODE, 24, Photo, "2", MORPHO_ERODE_8},
        {"Aperture of a photograph", ID_OPEN, 8, Photo, "4", MORPHO_OPEN_8},
        {"Closure of a photograph", ID_CLOSE, 24, Photo, "1", MORPHO_CLOSE_8},
        {"Dilatation of 0 / 255", ID_DILATE, 8, Binary, "2", MORPHO_DILATE_2},
        {"Erosion of 0 / 255", ID_ERODE, 8, Binary, "1", MORPHO_ERODE_2},
        {"Aperture of 0 / 255", ID_OPEN, 24, Binary, "2", MORPHO_OPEN_2},
        {"Closure of 0 / 255", ID_CLOSE, 8, Binary, "3", MORPHO_CLOSE_2},
        {"Dilatation of three levels keeps intermediate values", ID_DILATE, 8, ThreeLevels, "1", MORPHO_DILATE_8},
        {"Erosion of 50 / 200 treats both as foreground", ID_ERODE, 8, TwoLevels, "2", MORPHO_ERODE_2},
    };
    for (const Case& c : cases) {
        Picture(c.bpp, c.levels);
        std::vector<uint8_t> want = Expected(c.code, std::atoi(c.radius));
        // ExpectRefresh27 compares the flags for equality, so bits left from building the picture
        // or from an earlier case must go first.
        UpdateFlag = 0;
        AnswerRadius(c.radius);
        DoCommand(hWndMain, c.id, nullptr, 0);
        EXPECT_EQ(AllPixels(&Image), want) << c.what;
        ExpectRefresh27(c.what);
        EXPECT_TRUE(Boxes().empty()) << c.what << ": " << (Boxes().empty() ? "" : Boxes()[0]);
    }
}

TEST_F(MorphoCommands, TwoLevelsFiftyAndTwoHundredDilateToWhite) {
    Picture(8, TwoLevels);
    AnswerRadius("1");
    DoCommand(hWndMain, ID_DILATE, nullptr, 0);
    // Both levels are nonzero and count as foreground, which fills the area with 255. A grey
    // dilation takes a maximum and could give no more than 200.
    for (uint8_t v : kvtest::PlaneRect(&Image, 0, 3, 2, 20, 15)) ASSERT_EQ(v, 255);
    // Column 2 lies just left of the area, and (2 + 2 * 2) % 5 = 1 gives it the level 50.
    EXPECT_EQ(kvtest::Px(&Image, 2, 2), TwoLevels(2, 2, 0)) << "outside the area";
}

TEST_F(MorphoCommands, TheRecordShowsItsCaptionAndOffersTheLastRadius) {
    Picture(8, Photo);
    std::string shown, caption;
    AnswerRadius("5", &shown, &caption);
    DoCommand(hWndMain, ID_CLOSE, nullptr, 0);
    EXPECT_EQ(shown, "1");
    EXPECT_EQ(caption, "Closure");
    EXPECT_EQ(Close_8Vals[0], 5);
    AnswerRadius("2", &shown, &caption);
    DoCommand(hWndMain, ID_CLOSE, nullptr, 0);
    EXPECT_EQ(shown, "5");
    // The closure record holds 2 by now, so a radius shared between commands would show "2" here
    // and not "1".
    AnswerRadius("2", &shown, &caption);
    DoCommand(hWndMain, ID_DILATE, nullptr, 0);
    EXPECT_EQ(shown, "1") << "each command keeps its own radius";
    EXPECT_EQ(caption, "Dilatation");
}

TEST_F(MorphoCommands, CancelAndRefusedRadiusLeaveTheImage) {
    // 0 and 16 lie just outside the accepted range 1 to 15, and "x" is not a number.
    for (const char* typed : {"0", "16", "x"}) {
        Picture(8, Photo);
        std::vector<uint8_t> before = AllPixels(&Image);
        UpdateFlag = 0;
        headless::ClearMessageBoxes();
        AnswerRadius(typed);
        DoCommand(hWndMain, ID_ERODE, nullptr, 0);
        EXPECT_EQ(AllPixels(&Image), before) << typed;
        EXPECT_TRUE(headless::DialogLeftOpen()) << typed;
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid Data"}) << typed;
        // Only bit 1 is tested, one of the two that ExpectRefresh27 expects after a command has
        // run; other bits are left open.
        EXPECT_EQ(UpdateFlag & 1u, 0u) << typed;
        EXPECT_EQ(Erode_8Vals[0], 1) << typed;
    }
}

TEST_F(MorphoCommands, APaletteImageIsRefusedBeforeTheDialog) {
    NewImage(16, 16, 8);
    Image.imgtype = 0;
    UpdatePaletteColorImage();
    bool opened = false;
    headless::OnDialog(DLG_ONE_ARG, [&](HWND) { opened = true; });
    DoCommand(hWndMain, ID_OPEN, nullptr, 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Image bits per pixel not supported by function"});
    // The handler was never used and refers to the local variable opened, so it must not outlive
    // this test.
    headless::ClearDialogScripts();
}

TEST_F(MorphoCommands, UndoRestoresTheArea) {
    Picture(24, Photo);
    std::vector<uint8_t> before = AllPixels(&Image);
    AnswerRadius("4");
    DoCommand(hWndMain, ID_DILATE, nullptr, 0);
    // Without a visible change first, the comparison after Undo would prove nothing.
    ASSERT_NE(AllPixels(&Image), before);
    DoCommand(hWndMain, 121, nullptr, 0);
    EXPECT_EQ(AllPixels(&Image), before);
}

TEST_F(MorphoCommands, AllocationFailureIsReportedWithTheImageUnchanged) {
    // Every allocation from the frame on fails in turn: the undo copy
    // (silent), the level count's tables, the engine's buffers.
    for (int id : {ID_ERODE, ID_SKELETON}) {
        Picture(24, id == ID_SKELETON ? Block : Photo);
        const std::vector<uint8_t> before = AllPixels(&Image);
        for (int n = 0;; ++n) {
            // Bounds the loop in case the command never gets through without a message.
            ASSERT_LT(n, 30);
            headless::ClearMessageBoxes();
            if (id == ID_SKELETON) {
                // The skeleton opens no dialog, so the failure is armed before the command starts.
                kv_fail_allocations_after(n);
            } else {
                headless::OnDialog(DLG_ONE_ARG, [n](HWND dlg) {
                    headless::TypeText(dlg, kEdit, "2");
                    headless::Click(dlg, IDOK);
                    // Armed only after OK has been clicked, so that opening and filling in the
                    // dialog do not use up the count.
                    kv_fail_allocations_after(n);
                });
            }
            DoCommand(hWndMain, id, nullptr, 0);
            // Switched off before the checks, which allocate memory themselves.
            kv_fail_allocations_after(-1);
            // The first run without a message ends the loop, and the check after the loop then
            // requires a changed image, so a command that quietly did nothing does not pass.
            if (Boxes().empty()) break;
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Insufficient memory"}) << id << ", " << n;
            // The picture is not rebuilt between passes, so this equality also guarantees that the
            // next pass starts from the same input.
            ASSERT_EQ(AllPixels(&Image), before) << id << ", " << n;
        }
        EXPECT_NE(AllPixels(&Image), before) << id;
    }
}

TEST_F(MorphoCommands, SkeletonThinsATwoLevelArea) {
    for (int bpp : {8, 24}) {
        Picture(bpp, Block);
        std::vector<uint8_t> want = Expected(MORPHO_SKELETON, 1);
        UpdateFlag = 0;
        DoCommand(hWndMain, ID_SKELETON, nullptr, 0);
        EXPECT_EQ(AllPixels(&Image), want) << bpp;
        ExpectRefresh27("skeleton");
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(MorphoCommands, SkeletonOfAPhotographSaysItIsNotBinaryAndChangesNothing) {
    Picture(8, Photo);
    std::vector<uint8_t> before = AllPixels(&Image);
    UpdateFlag = 0;
    DoCommand(hWndMain, ID_SKELETON, nullptr, 0);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    const auto& box = headless::MessageBoxes()[0];
    EXPECT_EQ(box.text, "This is not a binary image");
    EXPECT_EQ(box.caption, "KORVANE");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.type & MB_ICONMASK, (UINT)MB_ICONERROR);
    EXPECT_EQ(AllPixels(&Image), before);
    // This refusal sets no flag at all, unlike the palette case below, which reports an error and
    // still asks for a refresh.
    EXPECT_EQ(UpdateFlag, 0u);
    EXPECT_EQ(IsBusy, 0);
    // The undo copy was taken: Undo gives the same image back.
    DoCommand(hWndMain, 121, nullptr, 0);
    EXPECT_EQ(AllPixels(&Image), before);
}

TEST_F(MorphoCommands, SkeletonOfATwoLevelPaletteImageReportsTheDepth) {
    NewImage(16, 16, 8);
    Image.imgtype = 0;
    UpdatePaletteColorImage();
    UpdateFlag = 0;
    DoCommand(hWndMain, ID_SKELETON, nullptr, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Image bits per pixel not supported by function"});
    // The depth error comes together with the full refresh: the flags and the invalidation are the
    // same as after a successful command.
    ExpectRefresh27("palette skeleton");
}

TEST(MorphoCommandTable, RowsAndBatchNames) {
    struct Row {
        int id;
        const char* batch;
        IPinfo* rec;
    } rows[] = {{ID_DILATE, "dilate_8", &Dilate_8Info}, {ID_ERODE, "erode_8", &Erode_8Info},
                {ID_OPEN, "open_8", &Open_8Info},       {ID_CLOSE, "close_8", &Close_8Info},
                {ID_SKELETON, "skelet_8", nullptr}};
    for (const Row& r : rows) {
        const CommandRow* row = FindCommandByBatchName(r.batch);
        ASSERT_NE(row, nullptr) << r.batch;
        EXPECT_EQ(row->id, r.id) << r.batch;
        // Compares addresses: the row must point to the very record whose stored radius the
        // command tests read, not to an equal copy.
        EXPECT_EQ(row->params, r.rec) << r.batch;
        if (r.rec) {
            EXPECT_EQ(std::string(r.rec->pstr[0]), "Structure radius");
            EXPECT_EQ(r.rec->min, 1);
            EXPECT_EQ(r.rec->max, 15);
            EXPECT_EQ(r.rec->dlgbox, DLG_ONE_ARG);
        }
    }
}

TEST(MorphoCommandTable, LevelCountPicksTheCode) {
    struct Case {
        // A negative count is not always an error: -14 comes back as BAD_MEM, while -26 selects
        // the two-level code just as 0 to 2 do. The switch to the grey code lies between 2 and 3.
        int levels, want;
    } cases[] = {{-26, MORPHO_DILATE_2}, {-14, BAD_MEM},        {0, MORPHO_DILATE_2}, {1, MORPHO_DILATE_2},
                 {2, MORPHO_DILATE_2},   {3, MORPHO_DILATE_8}, {256, MORPHO_DILATE_8}};
    for (const Case& c : cases)
        EXPECT_EQ(MorphoCodeForLevels(c.levels, MORPHO_DILATE_8, MORPHO_DILATE_2), c.want) << c.levels;
}
