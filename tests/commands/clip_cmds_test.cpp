// The clipboard commands and the floating placement on the headless backend.
//
// The placement runs its own message loop; a test queues what the user does
// (moves of the floating window, keys) before the command runs, and the loop
// takes them in order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "commands/clip_cmds.h"
#include "core/command_table.h"
#include "platform/imglib/imgops.h"
#include "platform/imglib/memory.h"
#include "platform/win/common/clipformats.h"
#include "tests/support/app_fixture.h"
#include "ui/float.h"

namespace {

// A message that runs a test's step inside the placement loop.
const UINT WM_TEST_STEP = WM_USER + 77;
// The message carries just an index in its WPARAM; the function itself waits here. An entry must
// stay in place until its message has been handled, so the vector is cleared in SetUp and not
// between queuing and running.
std::vector<std::function<void()>> g_steps;

LRESULT StepProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TEST_STEP) {
        // The step runs on the stack of whatever loop dispatched the message, here the placement
        // loop. It should not call During itself: push_back could move the function that is being
        // executed.
        g_steps[w]();
        return 0;
    }
    return DefWindowProc(h, msg, w, l);
}

class ClipCmds : public kvtest::AppTest {
protected:
    HWND stepper = nullptr;
    void SetUp() override {
        kvtest::AppTest::SetUp();
        headless::SetClipboardContent({});
        WNDCLASS wc{};
        wc.lpfnWndProc = StepProc;
        wc.lpszClassName = "ClipTestStep";
        // This runs again for later tests. By the Win32 rules a second registration of the same
        // name fails and the first, with the same procedure, stays in use, so the result is not
        // checked.
        RegisterClass(&wc);
        stepper = CreateWindow("ClipTestStep", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        g_steps.clear();
    }
    // Queues a step to run inside the next placement loop.
    void During(std::function<void()> fn) {
        g_steps.push_back(std::move(fn));
        PostMessage(stepper, WM_TEST_STEP, g_steps.size() - 1, 0);
    }
    void Key(int vk) { PostMessage(hWndMain, WM_KEYDOWN, (WPARAM)vk, 1); }
    // Moves the floating window so that its top-left lies at client (x, y).
    void MoveFloatTo(int x, int y) {
        // x and y are captured by value because the step runs after MoveFloatTo has returned. The
        // ASSERT inside leaves just the lambda, so a missing window marks the test failed without
        // stopping it.
        During([x, y] {
            ASSERT_NE(FloatData.hwnd, nullptr);
            MoveWindow(FloatData.hwnd, x, y, img_width(&FloatData.image), img_height(&FloatData.image), TRUE);
        });
    }
    // For a paste that gets as far as placement, this returns when the placement loop ends, so
    // moves and keys must be queued before the call; without a closing key the loop would have
    // nothing to end it.
    void Run(int id) { DoCommand(hWndMain, id, nullptr, 0); }

    // A w x h image of `bpp` bits with distinct values, as the current image.
    void Pattern(int w, int h, int bpp, int seed = 0) {
        NewImage(w, h, bpp);
        // Fills padding bytes too and wraps at 256: with seed 0, row 1, byte 2 gets 13 + 14 = 27.
        // Neighbouring bytes differ by 7, so a shift by one column shows up in a comparison.
        for (int y = 0; y < h; ++y)
            for (unsigned k = 0; k < Image.buffwidth; ++k)
                img_row(&Image, (unsigned)y)[k] = (uint8_t)(seed + y * 13 + k * 7);
    }
    // Puts a w x h image of `bpp` bits on the clipboard as another program
    // would (a BMP file), and returns its packed DIB.
    KvBytes OfferImage(int w, int h, int bpp, int seed) {
        imgdes img{};
        EXPECT_EQ(allocimage(&img, w, h, bpp), 0);
        for (int y = 0; y < h; ++y)
            for (unsigned k = 0; k < img.buffwidth; ++k) img_row(&img, (unsigned)y)[k] = (uint8_t)(seed + y * 5 + k * 3);
        unsigned char* dib = nullptr;
        size_t n = 0;
        EXPECT_EQ(imagetodib(&img, &dib, &n), 0);
        // The DIB is copied before kv_free releases the library's block. The checks here are
        // EXPECT because gtest's ASSERT needs a function returning void.
        KvBytes d(dib, dib + n), bmp;
        kv_free(dib);
        freeimage(&img);
        EXPECT_TRUE(kv_clip_dib_to_bmp(d.data(), d.size(), &bmp));
        headless::SetClipboardContent({{"image/bmp", bmp}});
        return d;
    }
    // Returns null when the type is not offered. The pointer leads into the clipboard's own
    // content, so use it before the next copy or SetClipboardContent.
    const std::vector<uint8_t>* Mime(const char* type) {
        for (const auto& [m, b] : headless::ClipboardContent())
            if (m == type) return &b;
        return nullptr;
    }
    // Copies the buffer in memory order, padding included. The bottom row comes first, so row y of
    // an image h high starts at (h - 1 - y) * buffwidth, the offset used in the comparisons below.
    std::vector<uint8_t> Pixels() {
        return std::vector<uint8_t>(Image.ibuff, Image.ibuff + (size_t)Image.buffwidth * img_height(&Image));
    }
};

TEST_F(ClipCmds, CopyPutsTheAreaAsBmpPngAndPalette) {
    Pattern(40, 30, 8);
    Image.imgtype = 0;  // a palette image
    // Red equals the index, so no two entries look alike and comparing red alone is enough to tell
    // which index a PNG pixel had.
    for (int i = 0; i < 256; ++i) Image.palette[i] = RGBQUAD{(BYTE)i, 0, (BYTE)(255 - i), 0};
    struct Case {
        int l, t, r, b;
    };
    // Edges are inclusive: the first case is the whole 40 x 30 image, the second a single column
    // of 18 rows (20 - 3 + 1), whose DIB rows are mostly padding.
    for (const Case& c : {Case{0, 0, 39, 29}, Case{7, 3, 7, 20}}) {
        SetArea(c.l, c.t, c.r, c.b);
        Run(122);
        ASSERT_TRUE(Boxes().empty());
        const auto* bmp = Mime("image/bmp");
        const auto* png = Mime("image/png");
        ASSERT_TRUE(bmp && png && Mime(kClipPaletteMime));
        KvBytes fromBmp, fromPng;
        ASSERT_TRUE(kv_clip_bmp_to_dib(bmp->data(), bmp->size(), &fromBmp));
        ASSERT_TRUE(kv_clip_png_to_dib(png->data(), png->size(), &fromPng));
        imgdes a{}, p{};
        ASSERT_EQ(dibtoimage(fromBmp.data(), fromBmp.size(), &a), 0);
        ASSERT_EQ(dibtoimage(fromPng.data(), fromPng.size(), &p), 0);
        ASSERT_EQ(img_width(&a), c.r - c.l + 1);
        ASSERT_EQ(img_height(&a), c.b - c.t + 1);
        for (int y = 0; y < img_height(&a); ++y)
            for (int x = 0; x < img_width(&a); ++x) {
                const uint8_t v = img_row(&Image, (unsigned)(c.t + y))[c.l + x];
                ASSERT_EQ(img_row(&a, (unsigned)y)[x], v);
                // The PNG holds the same colours (indices of the same palette).
                ASSERT_EQ(p.palette[img_row(&p, (unsigned)y)[x]].rgbRed, Image.palette[v].rgbRed);
            }
        freeimage(&a);
        freeimage(&p);
    }
}

TEST_F(ClipCmds, CopyThenPasteGivesTheAreaBack) {
    Pattern(60, 50, 24);
    const std::vector<uint8_t> before = Pixels();
    SetArea(0, 0, 19, 14);
    Run(122);
    // Without other pixels underneath, a paste that changed nothing would pass the comparison.
    Pattern(60, 50, 24, 99);  // another image of the same size
    const std::vector<uint8_t> other = Pixels();
    Key(VK_INSERT);           // commit where the window appears: the top-left
    Run(124);
    ASSERT_TRUE(Boxes().empty());
    // 60 is 20 pixels of 3 bytes; the source row is found from the bottom, so y = 0 reads at 49 *
    // buffwidth.
    for (int y = 0; y < 15; ++y)
        ASSERT_EQ(0, std::memcmp(img_row(&Image, (unsigned)y), before.data() + (size_t)(49 - y) * Image.buffwidth, 60))
            << y;
    // The pasted rectangle is the selection, and Undo takes the paste away.
    EXPECT_EQ(AreaData.rcArea.right, 19);
    EXPECT_EQ(AreaData.rcArea.bottom, 14);
    Run(121);
    EXPECT_EQ(Pixels(), other);
    EXPECT_EQ(FloatData.hwnd, nullptr);
}

TEST_F(ClipCmds, PlacementLeftOfTheImageSkipsTheColumnsOutside) {
    Pattern(200, 150, 8);
    const KvBytes dib = OfferImage(100, 80, 8, 5);
    imgdes clip{};
    ASSERT_EQ(dibtoimage(dib.data(), dib.size(), &clip), 0);
    MoveFloatTo(-30, 10);
    Key(VK_INSERT);
    const std::vector<uint8_t> before = Pixels();
    Run(124);
    ASSERT_TRUE(Boxes().empty());
    // Clip columns 0 to 29 fall left of the image; columns 30 to 99 land on 0 to 69, and rows 0 to
    // 79 on 10 to 89.
    EXPECT_EQ(AreaData.rcArea.left, 0);
    EXPECT_EQ(AreaData.rcArea.top, 10);
    EXPECT_EQ(AreaData.rcArea.right, 69);
    EXPECT_EQ(AreaData.rcArea.bottom, 89);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint8_t got = img_row(&Image, (unsigned)y)[x];
            if (x <= 69 && y >= 10 && y <= 89)
                ASSERT_EQ(got, img_row(&clip, (unsigned)(y - 10))[x + 30]) << x << "," << y;
            else
                ASSERT_EQ(got, before[(size_t)(149 - y) * Image.buffwidth + x]) << x << "," << y;
        }
    freeimage(&clip);
}

TEST_F(ClipCmds, PlacementWhollyOutsidePastesNothingAndKeepsTheBackup) {
    Pattern(50, 40, 8);
    Run(168);  // Negative: leaves a backup
    ASSERT_EQ(BackUp.yes, 1);
    const std::vector<uint8_t> before = Pixels();
    OfferImage(20, 20, 8, 1);
    // With a 20 x 20 clip none of these touches the 50 x 40 image: right of it, below it, and left
    // of it, where -25 + 19 = -6 is the last column.
    for (POINT p : {POINT{60, 5}, POINT{5, 45}, POINT{-25, 5}}) {
        headless::ClearMessageBoxes();
        MoveFloatTo(p.x, p.y);
        Key(VK_INSERT);
        Run(201);
        ASSERT_EQ(Boxes(), std::vector<std::string>{"Image area is empty"});
        EXPECT_EQ(Pixels(), before);
        EXPECT_EQ(BackUp.yes, 1);
    }
}

TEST_F(ClipCmds, EachCombinationIsTheLibrarysAndUndoRestores) {
    struct Case {
        int id;
        std::function<int(imgdes*, imgdes*)> op;  // (clip, copy of the image)
    };
    // The lambdas write into the copy of the image. In the calls with two sources the image comes
    // first and the clip second, except for wtaverage, which gets the clip first; swapping them
    // would change what is expected.
    const Case cases[] = {
        {124, [](imgdes* c, imgdes* d) { return copyimagebits(c, d); }},
        {201, [](imgdes* c, imgdes* d) { return addimage(d, c, d); }},
        {202, [](imgdes* c, imgdes* d) { return andimage(d, c, d); }},
        {204, [](imgdes* c, imgdes* d) { return orimage(d, c, d); }},
        {205, [](imgdes* c, imgdes* d) { return subimage(d, c, d); }},
        {207, [](imgdes* c, imgdes* d) { return xorimage(d, c, d); }},
        {206, [](imgdes* c, imgdes* d) { return wtaverage(30, c, d, d); }},
        {203, [](imgdes* c, imgdes* d) { return cover(90, d, c, d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Pattern(64, 48, 24, 3);
        const KvBytes dib = OfferImage(30, 20, 24, 40);
        imgdes clip{}, expected{};
        ASSERT_EQ(dibtoimage(dib.data(), dib.size(), &clip), 0);
        ASSERT_EQ(allocimage(&expected, 64, 48, 24), 0);
        ASSERT_EQ(copyimage(&Image, &expected), 0);
        // The inclusive area 12..41 by 9..28 is 30 x 20, the clip's size, at the point (12, 9)
        // where the window is moved. The expected result has to be made before Run changes the
        // image.
        setimagearea(&expected, 12, 9, 41, 28);
        ASSERT_EQ(c.op(&clip, &expected), 0);
        const std::vector<uint8_t> before = Pixels();
        // The placement is what the user does after the dialog (if any).
        auto place = [this] {
            MoveFloatTo(12, 9);
            Key(VK_INSERT);
        };
        if (c.id == 206 || c.id == 203) {
            // The move and the key are queued after OK is clicked, since the move needs the
            // floating window, which comes after the dialog.
            headless::OnDialog(400, [&](HWND d) {
                headless::TypeText(d, 300, c.id == 206 ? "30" : "90");
                headless::Click(d, IDOK);
                place();
            });
        } else {
            place();
        }
        Run(c.id);
        ASSERT_TRUE(Boxes().empty());
        EXPECT_EQ(0, std::memcmp(Image.ibuff, expected.ibuff, (size_t)Image.buffwidth * 48));
        Run(121);
        EXPECT_EQ(Pixels(), before);
        freeimage(&clip);
        freeimage(&expected);
    }
}

TEST_F(ClipCmds, EscapeAndDeleteAbandonWhileMenusAreGrayed) {
    Pattern(50, 40, 8);
    OfferImage(10, 10, 8, 1);
    const std::vector<uint8_t> before = Pixels();
    for (int vk : {VK_ESCAPE, VK_DELETE}) {
        bool grayed = false, secondIgnored = false;
        During([&] {
            HMENU m = GetMenu(hWndMain);
            grayed = (GetMenuState(m, 0, MF_BYPOSITION) & MF_GRAYED) && (GetMenuState(m, 6, MF_BYPOSITION) & MF_GRAYED) &&
                     !(GetMenuState(m, 7, MF_BYPOSITION) & MF_GRAYED);
            // A second paste while one floats does nothing.
            HWND open = FloatData.hwnd;
            DoCommand(hWndMain, 124, nullptr, 0);
            secondIgnored = FloatData.hwnd == open && IsWindow(open);
        });
        Key(vk);
        Run(124);
        EXPECT_TRUE(grayed);
        EXPECT_TRUE(secondIgnored);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Pixels(), before);
        EXPECT_EQ(FloatData.hwnd, nullptr);
        EXPECT_FALSE(GetMenuState(GetMenu(hWndMain), 0, MF_BYPOSITION) & MF_GRAYED);
    }
}

TEST_F(ClipCmds, GrayClipboardImageGoesIntoAColourImage) {
    Pattern(40, 30, 24);
    const KvBytes dib = OfferImage(10, 10, 8, 60);
    Key(VK_INSERT);
    Run(201);
    ASSERT_TRUE(Boxes().empty());
    EXPECT_EQ(AreaData.rcArea.right, 9);
}

TEST_F(ClipCmds, PastePaletteRemapsMarksModifiedAndDropsTheBackup) {
    Pattern(16, 16, 8);
    Run(168);
    ASSERT_EQ(BackUp.yes, 1);
    UpdateFlag = 0;
    // A palette whose entry i is the gray 255 - i: every pixel v becomes 255 - v.
    std::vector<KvPaletteEntry> inverse(256);
    for (int i = 0; i < 256; ++i) inverse[i] = {(uint8_t)(255 - i), (uint8_t)(255 - i), (uint8_t)(255 - i), 0};
    KvBytes pal;
    ASSERT_TRUE(kv_clip_palette_to_bytes(inverse.data(), 256, &pal));
    headless::SetClipboardContent({{kClipPaletteMime, pal}});
    const std::vector<uint8_t> before = Pixels();
    Run(123);
    ASSERT_TRUE(Boxes().empty());
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(Image.ibuff[k], 255 - before[k]);
    EXPECT_EQ(Image.imgtype & 1, 0);
    EXPECT_TRUE(UpdateFlag & UF_MODIFIED);
    EXPECT_EQ(BackUp.yes, 0);
    // On a 24-bit image: refused, nothing changes.
    Pattern(8, 8, 24);
    const std::vector<uint8_t> rgb = Pixels();
    Run(123);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Image bits per pixel not supported by function"});
    EXPECT_EQ(Pixels(), rgb);
}

TEST_F(ClipCmds, ClipboardFailuresAndDamagedData) {
    Pattern(20, 20, 8);
    struct Case {
        const char* fail;
        int id;
        const char* message;
    };
    const Case cases[] = {
        {"open", 122, "Could not open clipboard"},   {"empty", 122, "Could not empty clipboard"},
        {"set", 122, "Error in setting clipboard"},  {"close", 122, "Could not close clipboard"},
        {"open", 124, "Could not open clipboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        headless::ClearMessageBoxes();
        // Names the clipboard step at which the next use fails; a copy involves opening, emptying,
        // setting and closing, and a failure of each has its own message.
        headless::FailNextClipboard(c.fail);
        Run(c.id);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
    }
    // Damaged data from another program is no DIB.
    KvBytes lying(60, 0);
    // Read as a BITMAPINFOHEADER, bytes 0 to 3 give the header size 40 and bytes 4 to 7 the
    // little-endian width 0x7fffffff, far more pixels than 60 bytes can hold.
    lying[0] = 40;
    lying[4] = 0xff;
    lying[5] = 0xff;
    lying[6] = 0xff;
    lying[7] = 0x7f;
    for (const KvBytes& junk : {KvBytes{'B', 'M', 0, 0}, lying, KvBytes(3, 1)}) {
        headless::ClearMessageBoxes();
        headless::SetClipboardContent({{"image/bmp", junk}, {"image/png", junk}});
        // No key is queued: the command must refuse before it opens the placement loop.
        Run(124);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"No DIB on clipboard"});
    }
}

}  // namespace
