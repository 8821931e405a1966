// Round trips through the format table: every save-list entry of the BMP,
// PNG, TIF and JPG rows for every depth that lists it, odd sizes so that row
// padding and partial bytes are exercised, and the file type a reload
// remembers.
#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// One save and reload: what is written, and what must come back. The reload may differ from what
// was saved, so its depth and type have fields of their own.
struct Trip {
    Kind kind;
    int ftype;
    const char* ext;
    int loadBpp;     // depth after the reload
    int wantType;    // WrFileType after the reload
    bool lossy;
};

// A 4-bit image comes back from a PNG or TIF with 8 bits, and a palette image from a JPG with 24,
// while a gray JPG stays at 8. Type 12 is reported as 11 after a reload.
const Trip kTrips[] = {
    {Kind::Bits1, 9, ".bmp", 1, 9, false},    {Kind::Bits1, 14, ".png", 1, 14, false},
    {Kind::Bits1, 0, ".tif", 1, 0, false},    {Kind::Bits1, 1, ".tif", 1, 1, false},
    {Kind::Bits1, 2, ".tif", 1, 2, false},    {Kind::Bits1, 3, ".tif", 1, 3, false},
    {Kind::Bits1, 4, ".tif", 1, 4, false},
    {Kind::Bits4, 9, ".bmp", 4, 9, false},    {Kind::Bits4, 14, ".png", 8, 14, false},
    {Kind::Bits4, 0, ".tif", 8, 0, false},    {Kind::Bits4, 1, ".tif", 8, 1, false},
    {Kind::Bits4, 11, ".jpg", 24, 11, true},
    {Kind::Gray8, 9, ".bmp", 8, 9, false},    {Kind::Gray8, 10, ".bmp", 8, 10, false},
    {Kind::Gray8, 14, ".png", 8, 14, false},  {Kind::Gray8, 0, ".tif", 8, 0, false},
    {Kind::Gray8, 1, ".tif", 8, 1, false},    {Kind::Gray8, 2, ".tif", 8, 2, false},
    {Kind::Gray8, 11, ".jpg", 8, 11, true},   {Kind::Gray8, 12, ".jpg", 8, 11, true},
    {Kind::Pal8, 9, ".bmp", 8, 9, false},     {Kind::Pal8, 10, ".bmp", 8, 10, false},
    {Kind::Pal8, 14, ".png", 8, 14, false},   {Kind::Pal8, 0, ".tif", 8, 0, false},
    {Kind::Pal8, 1, ".tif", 8, 1, false},     {Kind::Pal8, 2, ".tif", 8, 2, false},
    {Kind::Pal8, 11, ".jpg", 24, 11, true},   {Kind::Pal8, 12, ".jpg", 24, 11, true},
    {Kind::Rgb24, 9, ".bmp", 24, 9, false},   {Kind::Rgb24, 14, ".png", 24, 14, false},
    {Kind::Rgb24, 0, ".tif", 24, 0, false},   {Kind::Rgb24, 1, ".tif", 24, 1, false},
    {Kind::Rgb24, 11, ".jpg", 24, 11, true},  {Kind::Rgb24, 12, ".jpg", 24, 11, true},
};

// The list ends at -1. Its elements are signed char because plain char may be unsigned, and the
// end would then never match.
bool Listed(int bpp, int ftype) {
    for (const signed char* t = SaveListFor(bpp); *t != -1; ++t)
        if (*t == ftype) return true;
    return false;
}

}  // namespace

TEST(FileRoundTrip, EverySaveListEntryOfTheseFormats) {
    TempDir dir;
    for (const Trip& t : kTrips) {
        SCOPED_TRACE(std::string(KindName(t.kind)) + " as type " + std::to_string(t.ftype));
        EXPECT_TRUE(Listed(KindBpp(t.kind), t.ftype));
        // 13 pixels of 1 bit fill one byte and 5 bits of the next; in 24 bits they take 39 bytes,
        // which a BMP pads to 40.
        for (auto [w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{37, 19}}) {
            kvtest::TestImage src;
            if (t.lossy) MakeSmooth(src, t.kind, w, h);
            else MakeImage(src, t.kind, w, h);
            // The name depends on the type alone, so later sizes and kinds save over an earlier
            // file.
            std::string name = dir.file("trip" + std::to_string(t.ftype) + t.ext);
            ASSERT_EQ(save_file(name.c_str(), &src.d, t.ftype), 0);
            kvtest::TestImage got;
            // No trip expects a side of 20, so an image the load failed to resize is noticed.
            ASSERT_EQ(allocimage(&got.d, 20, 20, 8), 0);
            // No row expects -1, so a load that does not set the type fails the check below.
            WrFileType = -1;
            ASSERT_EQ(load_file(name.c_str(), &got.d), 0);
            EXPECT_EQ(WrFileType, t.wantType);
            ASSERT_EQ(img_bpp(&got.d), t.loadBpp);
            // Sides under 16 come back as 16: 13 x 7 loads as 16 x 16, 37 x 19 as it is. The
            // comparisons below cover only the w x h that was saved.
            EXPECT_EQ(img_width(&got.d), w < 16 ? 16 : w);
            EXPECT_EQ(img_height(&got.d), h < 16 ? 16 : h);
            if (t.lossy) {
                EXPECT_LT(MeanAbsDiff(Colours(&got.d, w, h), Colours(&src.d, w, h)), 6.0);
            } else {
                EXPECT_EQ(Colours(&got.d, w, h), Colours(&src.d, w, h));
                // Indices are compared only at an unchanged depth; a 4-bit image reloaded with 8
                // bits is held to its colours alone.
                if (t.loadBpp == KindBpp(t.kind)) {
                    EXPECT_EQ(Indices(&got.d, w, h), Indices(&src.d, w, h));
                }
            }
            int wantGray = (t.kind == Kind::Gray8 && t.loadBpp == 8) ? 1 : 0;
            EXPECT_EQ(got.d.imgtype, wantGray);
        }
    }
}

// Only the image area is written.
TEST(FileRoundTrip, SavesTheAreaOnly) {
    TempDir dir;
    for (Kind k : {Kind::Bits1, Kind::Bits4, Kind::Gray8, Kind::Rgb24}) {
        for (const char* ext : {".bmp", ".png", ".tif"}) {
            SCOPED_TRACE(std::string(KindName(k)) + ext);
            kvtest::TestImage src;
            MakeImage(src, k, 29, 17);
            // Both corners belong to the area: 21 - 3 + 1 = 19 columns and 12 - 5 + 1 = 8 rows.
            ASSERT_EQ(setimagearea(&src.d, 3, 5, 21, 12), 0);
            std::string name = dir.file(std::string("area") + ext);
            ASSERT_EQ(save_file(name.c_str(), &src.d, ext[1] == 'b' ? 9 : ext[1] == 'p' ? 14 : 0), 0);
            kvtest::TestImage got;
            ASSERT_EQ(allocimage(&got.d, 1, 1, 8), 0);
            ASSERT_EQ(load_file(name.c_str(), &got.d), 0);
            EXPECT_EQ(img_width(&got.d), 19);
            // The 8 saved rows are brought up to the minimum of 16.
            EXPECT_EQ(img_height(&got.d), 16);
            // Expected: the area's colours, row by row.
            std::vector<uint8_t> want, all = Colours(&src.d, 29, 17);
            // Colours holds 3 bytes a pixel in rows of 29. Row 5 runs from byte (145 + 3) * 3 =
            // 444 up to, not including, (145 + 22) * 3 = 501: 57 bytes, or 19 pixels.
            for (int y = 5; y <= 12; ++y)
                want.insert(want.end(), all.begin() + (y * 29 + 3) * 3, all.begin() + (y * 29 + 22) * 3);
            EXPECT_EQ(Colours(&got.d, 19, 8), want);
        }
    }
}
