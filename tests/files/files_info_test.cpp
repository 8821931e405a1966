// Description texts of BMP and PNG files (TIF and JPG have their own tests):
// the fields as the file's header holds them, in the order and form the
// "File information" box shows.
#include "tests/files/files_util.h"

using namespace kvf;

TEST(FileInfo, BmpText) {
    TempDir dir;
    kvtest::TestImage img;
    MakeImage(img, Kind::Pal8, 19, 7);
    std::string name = dir.file("info.bmp");
    ASSERT_EQ(save_file(name.c_str(), &img.d, 10), 0);
    Bytes b = ReadBytes(name);
    // The two headers take 14 + 40 = 54 bytes, and the furthest read below covers bytes 50 to 53.
    ASSERT_GE(b.size(), 54u);
    // Joins four bytes, low byte first, as BMP header fields are stored.
    auto at = [&](size_t o) { return (long)((uint32_t)b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24); };
    EXPECT_EQ(at(30), 1);  // RLE8
    // Image size and both colour counts are read back from the saved file, so the text is checked
    // against the header without fixing which values the save puts there.
    EXPECT_EQ(InfoText(name), "File name: " + name + "\nImage width: 19, Image length: 7\nPlanes: 1\nBitCount: 8\n" +
                                  "Header size: 40\nCompression: 1, Image size: " + std::to_string(at(34)) +
                                  "\nColors used: " + std::to_string(at(46)) +
                                  ", Colors Important: " + std::to_string(at(50)));
}

TEST(FileInfo, PngText) {
    TempDir dir;
    // `tail` is the text after the size line. Colour type 0 is gray, 2 is RGB and 3 is palette;
    // the 1-bit image is expected as gray of depth 1, and its bits per pixel stay 1 instead of
    // growing to 8.
    struct Case {
        Kind kind;
        const char* tail;
    } cases[] = {
        {Kind::Rgb24, "ImageId: 0\nColor type: 2, bit depth: 8, channels: 3\nInterlace: 0\nKorvane bits per pixel: 24"},
        {Kind::Gray8, "ImageId: 0\nColor type: 0, bit depth: 8, channels: 1\nInterlace: 0\nKorvane bits per pixel: 8"},
        {Kind::Pal8, "ImageId: 0\nColor type: 3, bit depth: 8, channels: 1\nInterlace: 0\nKorvane bits per pixel: 8"},
        {Kind::Bits1, "ImageId: 0\nColor type: 0, bit depth: 1, channels: 1\nInterlace: 0\nKorvane bits per pixel: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KindName(c.kind));
        kvtest::TestImage img;
        MakeImage(img, c.kind, 19, 7);
        std::string name = dir.file("info.png");
        ASSERT_EQ(save_file(name.c_str(), &img.d, 14), 0);
        EXPECT_EQ(InfoText(name), "File name: " + name + "\nImage width: 19, Image length: 7\n" + c.tail);
    }
}
