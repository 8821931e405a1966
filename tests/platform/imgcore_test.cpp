// Image descriptors: layout, addressing, areas, copies, histograms, DIBs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "tests/support/test_images.h"

using kvtest::TestImage;

TEST(ImageLayout, BufferWidthAndPixelOffsets) {
    // Rows are padded to a multiple of 4 bytes. 5 pixels of 24 bits take 15 bytes, so 16; 33
    // pixels of 1 bit need 5 bytes, so 8; 9 pixels of 4 bits also need 5, so 8.
    struct Case {
        int w, bpp;
        unsigned bw;
    } cases[] = {{255, 8, 256}, {256, 8, 256}, {1, 24, 4}, {5, 24, 16}, {1, 1, 4}, {33, 1, 8}, {9, 4, 8}};
    for (const Case& c : cases) {
        TestImage img(c.w, 3, c.bpp);
        EXPECT_EQ(img.d.buffwidth, c.bw) << c.w << "x" << c.bpp;
        EXPECT_EQ(img.d.buffwidth, img_buffwidth(c.w, c.bpp));
    }
    // The bottom row is the first row of the buffer; 24-bit bytes are B, G, R.
    TestImage img(3, 4, 24);
    // The value spells out its own position: hundreds for the channel, tens for y, units for x.
    // The largest, 232, still fits a byte.
    kvtest::Fill24(img.get(), [](int x, int y, int k) { return 100 * k + 10 * y + x; });
    // With four rows stored bottom first, image row 0 is the fourth row of the buffer.
    const unsigned char* p00 = img.d.ibuff + 3 * img.d.buffwidth;
    EXPECT_EQ(p00[0], 0);
    EXPECT_EQ(p00[1], 100);
    EXPECT_EQ(p00[2], 200);
    EXPECT_EQ(img.d.ibuff[0], 30);  // pixel (0, 3), blue
    // Pixel (2, 3), third byte, red: 200 + 30 + 2.
    EXPECT_EQ(img.d.ibuff[3 * 2 + 2], 232);
}

TEST(ImageLayout, FreshImagesPalettesAndTypes) {
    TestImage g(4, 4, 8);
    EXPECT_EQ(g.d.imgtype, 1);
    EXPECT_EQ(g.d.colors, 256);
    // A gray image gets a palette in which entry i is level i.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(g.d.palette[i].rgbGreen, i);
    EXPECT_EQ(g.d.stx, 0u);
    // Area edges are inclusive, so a width of 4 ends at 3.
    EXPECT_EQ(g.d.endx, 3u);
    EXPECT_TRUE(img_area_is_whole(g.get()));
    TestImage b(4, 4, 1);
    EXPECT_EQ(b.d.imgtype, 0);
    EXPECT_EQ(b.d.colors, 2);
    EXPECT_EQ(b.d.palette[1].rgbRed, 255);
    TestImage c(4, 4, 24);
    EXPECT_EQ(c.d.colors, 0);
    EXPECT_EQ(c.d.palette, nullptr);
    EXPECT_TRUE(img_is_gray_or_rgb(c.get()));
    // For 24 bits the type does not matter; for 8 bits, below, clearing it turns the answer to no.
    c.d.imgtype = 1;
    EXPECT_TRUE(img_is_gray_or_rgb(c.get()));
    g.d.imgtype = 0;
    EXPECT_FALSE(img_is_gray_or_rgb(g.get()));
    EXPECT_FALSE(img_is_gray_or_rgb(b.get()));
}

TEST(ImageLayout, RefusedAllocationsLeaveNothing) {
    // Zeroed first, so that a null ibuff after the refusal shows that nothing was left behind.
    imgdes d{};
    EXPECT_EQ(allocimage(&d, 100000, 100000, 24), BAD_MEM) << "30 GB is over the limit of this machine's memory";
    EXPECT_EQ(d.ibuff, nullptr);
    EXPECT_EQ(allocimage(&d, 0, 10, 8), BAD_RANGE);
    EXPECT_EQ(allocimage(&d, 10, 10, 16), BAD_BPP);
    // Makes the very next allocation fail. The setting is global, and the -1 below lifts it again;
    // without that, later tests would run out of memory too.
    kv_fail_allocations_after(0);
    EXPECT_EQ(allocimage(&d, 10, 10, 8), BAD_MEM);
    kv_fail_allocations_after(-1);
}

TEST(ImageArea, SetRectAndZero) {
    TestImage img(10, 6, 8);
    EXPECT_EQ(setimagearea(img.get(), 2, 1, 9, 5), 0);
    // Column 10 is one past the last. Refused calls keep the area as it was, which the check of
    // endx confirms.
    EXPECT_EQ(setimagearea(img.get(), 2, 1, 10, 5), BAD_RANGE);
    EXPECT_EQ(setimagearea(img.get(), 3, 1, 2, 5), BAD_RANGE);
    EXPECT_EQ(img.d.endx, 9u);
    RECT r;
    imageareatorect(img.get(), &r);
    EXPECT_EQ(r.left, 2);
    // The rectangle carries the inclusive last row, 5, and not the row after it as window
    // rectangles usually do.
    EXPECT_EQ(r.bottom, 5);
    ASSERT_EQ(zeroimage(200, img.get()), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(kvtest::Px(img.get(), x, y), (x >= 2 && y >= 1) ? 200 : 0);
    // 1-bit: only the bits of the area.
    TestImage b(13, 2, 1);
    setimagearea(b.get(), 3, 0, 10, 0);
    zeroimage(1, b.get());
    const unsigned char* top = img_row(b.get(), 0);
    // Pixels 3 to 10 are set, the leftmost pixel being the top bit: bits 3 to 7 of the first byte
    // give 0x1f, and pixels 8 to 10 give 0xe0 in the second.
    EXPECT_EQ(top[0], 0x1f);
    EXPECT_EQ(top[1], 0xe0);
    EXPECT_EQ(img_row(b.get(), 1)[0], 0);
}

TEST(ImageArea, ZeroImageSetsTheAreaOnOneThreadAndOnAllCores) {
    // Rows whose area starts with a run of bytes already at the level, of
    // every length around the sixteen-byte steps, in enough rows for
    // several bands; bytes outside the area keep their values.
    for (int threads : {1, 0}) {
        // 1 is a single thread and 0 stands for all cores. The setting outlives the test, hence
        // the reset to 0 at the end.
        par::set_threads(threads);
        TestImage img(700, 400, 24);
        // The area starts at byte 15, pixel 5 of three bytes. The run of 77 inside it is therefore
        // y % 40 bytes long, from 0 to 39, which passes two sixteen-byte steps.
        for (int y = 0; y < 400; ++y)
            for (int i = 0; i < 2100; ++i) img_row(img.get(), y)[i] = (unsigned char)(i < 15 + (y % 40) ? 77 : i * 7 + y);
        std::vector<unsigned char> before(img.get()->ibuff, img.get()->ibuff + (size_t)img.get()->buffwidth * 400);
        setimagearea(img.get(), 5, 3, 690, 396);
        ASSERT_EQ(zeroimage(77, img.get()), 0);
        for (int y = 0; y < 400; ++y)
            for (int i = 0; i < 2100; ++i) {
                // Column 690 belongs to the area, so its bytes end just before 3 * 691.
                bool in = y >= 3 && y <= 396 && i >= 15 && i < 3 * 691;
                // Rows lie bottom first in the buffer, so the offset into the saved copy is taken
                // from the row pointer and not from y.
                size_t at = (size_t)(img_row(img.get(), y) - img.get()->ibuff) + i;
                ASSERT_EQ(img_row(img.get(), y)[i], in ? 77 : before[at]) << y << "," << i;
            }
    }
    par::set_threads(0);
}

TEST(ImageCopy, AreaToAreaWithPaletteAndOverlap) {
    TestImage src(8, 8, 8), des(4, 3, 8);
    kvtest::FillGray(src.get(), [](int x, int y) { return y * 8 + x; });
    // Type and palette are changed from their fresh values, so that the checks below can tell they
    // travel with the pixels.
    src.d.imgtype = 0;
    src.d.palette[3].rgbRed = 77;
    setimagearea(src.get(), 2, 4, 5, 6);
    ASSERT_EQ(copyimage(src.get(), des.get()), 0);
    // The area is 4 x 3 with levels y * 8 + x, so its first row, y = 4, reads 34 to 37.
    EXPECT_EQ(kvtest::Plane(des.get()), (std::vector<uint8_t>{34, 35, 36, 37, 42, 43, 44, 45, 50, 51, 52, 53}));
    EXPECT_EQ(des.d.palette[3].rgbRed, 77);
    EXPECT_EQ(des.d.imgtype, 0);
    TestImage d24(4, 3, 24);
    EXPECT_EQ(copyimage(src.get(), d24.get()), BAD_BPP);
    // Two overlapping areas of one buffer: the source is read as it was.
    imgdes alias;
    // The alias shares the pixels of src and has an area of its own.
    copyimgdes(src.get(), &alias);
    setimagearea(src.get(), 0, 0, 3, 0);
    setimagearea(&alias, 1, 0, 4, 0);
    ASSERT_EQ(copyimagebits(src.get(), &alias), 0);
    // Levels 0 to 3 move one pixel to the right. Copying left to right in place would smear the
    // first 0 over the whole area.
    EXPECT_EQ(kvtest::PlaneRect(src.get(), 0, 0, 0, 5, 0), (std::vector<uint8_t>{0, 0, 1, 2, 3, 5}));
}

// Areas tall enough to be copied in several bands of rows: with one thread
// and with every core the destination's area holds the source's pixels and
// every byte outside it is as it was.
TEST(ImageCopy, LargeAreasInBandsOfRows) {
    // Depth, left and top of the source area, left and top of the destination area, then the size
    // of both.
    struct Case {
        int bpp, sl, st, dl, dt, w, h;
    } cases[] = {{24, 0, 0, 0, 0, 700, 900}, {24, 13, 7, 5, 40, 611, 833}, {8, 3, 1, 0, 9, 1500, 1600}};
    for (const Case& c : cases)
        for (int threads : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.bpp << "-bit " << c.w << "x" << c.h << " threads " << threads);
            par::set_threads(threads);
            TestImage src(c.sl + c.w + 3, c.st + c.h + 2, c.bpp), des(c.dl + c.w + 4, c.dt + c.h + 1, c.bpp);
            kvtest::FillPhotoLike(src.get(), 5);
            // A fixed pattern outside the area shows up any byte written past its edges.
            for (int y = 0; y < img_height(des.get()); ++y)
                std::memset(img_row(des.get(), y), 0xa5, des.d.buffwidth);
            std::vector<uint8_t> want = kvtest::AllPixels(des.get());
            const size_t b = (size_t)c.bpp / 8, rowbytes = (size_t)img_width(des.get()) * b;
            // Builds the expected picture with plain row copies. The index assumes rows from the
            // top without padding, so it uses rowbytes and not buffwidth.
            for (int y = 0; y < c.h; ++y)
                std::memcpy(&want[(size_t)(c.dt + y) * rowbytes + (size_t)c.dl * b],
                            img_row(src.get(), c.st + y) + (size_t)c.sl * b, (size_t)c.w * b);
            setimagearea(src.get(), (unsigned)c.sl, (unsigned)c.st, (unsigned)(c.sl + c.w - 1),
                         (unsigned)(c.st + c.h - 1));
            setimagearea(des.get(), (unsigned)c.dl, (unsigned)c.dt, (unsigned)(c.dl + c.w - 1),
                         (unsigned)(c.dt + c.h - 1));
            ASSERT_EQ(copyimagebits(src.get(), des.get()), 0);
            EXPECT_TRUE(kvtest::AllPixels(des.get()) == want);
        }
    par::set_threads(0);
}

TEST(ImageHistogram, CountsTheAreaPerChannel) {
    TestImage img(5, 4, 24);
    kvtest::Fill24(img.get(), [](int x, int y, int k) { return k == 2 ? x : k == 1 ? 7 : y; });
    // Six pixels, 3 across and 2 down: each red level 1 to 3 occurs twice, green 7 six times, and
    // blue 1 and 2 three times each.
    setimagearea(img.get(), 1, 1, 3, 2);
    long r[256], g[256], b[256];
    ASSERT_EQ(calchisto(img.get(), r, g, b), 0);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[3], 2);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(g[7], 6);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 3);
    TestImage p(3, 1, 8);
    kvtest::FillGray(p.get(), [](int x, int) { return x; });
    // RGBQUAD lists blue first, so this entry has red 30, green 20 and blue 10. Counting by colour
    // must put pixel 2 there and not at level 2.
    p.d.palette[2] = RGBQUAD{10, 20, 30, 0};
    ASSERT_EQ(calchistorgb(p.get(), r, g, b, 1), 0);
    EXPECT_EQ(r[30], 1);
    EXPECT_EQ(g[20], 1);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(r[1], 1);
}

// Areas of many bands of rows at every depth, on one thread and on every
// core: the counts of a pixel-by-pixel walk of the area.
TEST(ImageHistogram, BandsOfRowsCountAsOneWalk) {
    for (int bpp : {1, 4, 8, 24})
        for (int threads : {1, 0}) {
            SCOPED_TRACE(testing::Message() << bpp << "-bit, threads " << threads);
            par::set_threads(threads);
            TestImage img(1203, 1500, bpp);
            // A fixed seed gives the same picture in each run. The top byte of the generator is
            // used, since its low bits repeat after short periods.
            uint32_t s = 99;
            for (int y = 0; y < 1500; ++y)
                for (unsigned i = 0; i < img.d.buffwidth; ++i) {
                    s = s * 1103515245u + 12345u;
                    img_row(img.get(), y)[i] = (uint8_t)(s >> 24);
                }
            // The edges fall inside bytes: at 4 bits the area starts on a low half and ends on a
            // high one, and at 1 bit it runs from bit 5 of one byte to bit 6 of another.
            const unsigned l = 5, t = 3, r = 1190, b = 1433;
            setimagearea(img.get(), l, t, r, b);
            // Indexed by byte order: 0 blue, 1 green, 2 red. Depths below 24 use index 2 alone,
            // matching calchisto, which puts their counts in the red table.
            long want[3][256] = {};
            for (unsigned y = t; y <= b; ++y) {
                const uint8_t* row = img_row(img.get(), (int)y);
                for (unsigned x = l; x <= r; ++x) {
                    if (bpp == 24)
                        for (int k = 0; k < 3; ++k) want[k][row[3 * x + k]]++;
                    else if (bpp == 8)
                        want[2][row[x]]++;
                    else if (bpp == 4)
                        want[2][(x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4)]++;
                    else
                        want[2][(row[x >> 3] >> (7 - (x & 7))) & 1]++;
                }
            }
            long red[256], grn[256], blu[256];
            ASSERT_EQ(calchisto(img.get(), red, grn, blu), 0);
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(red[v], want[2][v]) << v;
                if (bpp == 24) {
                    ASSERT_EQ(grn[v], want[1][v]) << v;
                    ASSERT_EQ(blu[v], want[0][v]) << v;
                }
            }
        }
    par::set_threads(0);
}

TEST(PackedDib, RoundTripOfTheAreaAndDamagedBlocks) {
    for (int bpp : {1, 4, 8, 24}) {
        TestImage img(13, 7, bpp);
        for (size_t i = 0; i < (size_t)img.d.buffwidth * 7; ++i) img.d.ibuff[i] = (unsigned char)(i * 37);
        // Rows 1 to 5 of seven, so the block holds 13 x 5 pixels and a copy of the whole image
        // would be noticed.
        setimagearea(img.get(), 0, 1, 12, 5);
        unsigned char* dib = nullptr;
        size_t size = 0;
        // The block comes back through dib and belongs to the caller, who frees it with kv_free
        // after its last use.
        ASSERT_EQ(imagetodib(img.get(), &dib, &size), 0);
        imgdes back{};
        ASSERT_EQ(dibtoimage(dib, size, &back), 0);
        EXPECT_EQ(img_width(&back), 13);
        EXPECT_EQ(img_height(&back), 5);
        // An independent copy of the area, the reference for both ways of reading the block.
        TestImage ref(13, 5, bpp);
        copyimage(img.get(), ref.get());
        EXPECT_EQ(kvtest::AllPixels(&back), kvtest::AllPixels(ref.get())) << bpp;
        imgdes view{};
        ASSERT_EQ(setupimgdes(dib, size, &view), 0);
        EXPECT_EQ(kvtest::AllPixels(&view), kvtest::AllPixels(ref.get()));
        // One byte too few must be refused by both readers, each with its own code.
        EXPECT_EQ(dibtoimage(dib, size - 1, &view), BAD_BMP) << "a block shorter than its pixels";
        EXPECT_EQ(setupimgdes(dib, size - 1, &view), BAD_DIB);
        freeimage(&back);
        kv_free(dib);
    }
    // Long enough for a bitmap header, but its size field is 0; the second call is too short to
    // hold a header at all.
    unsigned char junk[40] = {};
    imgdes d{};
    EXPECT_NE(dibtoimage(junk, sizeof junk, &d), 0);
    EXPECT_NE(dibtoimage(junk, 10, &d), 0);
}
