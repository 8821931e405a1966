// The format table: which row a name finds for loading, saving and
// describing (the extension taken from the last dot of the file-name part),
// the extension AddSaveExtn gives, and the buffer a load sizes.
#include <sys/stat.h>

#include <cstring>

#include "tests/files/files_util.h"

using namespace kvf;

TEST(FileTable, RowOfAName) {
    struct Case {
        const char* name;
        int load;      // row found among 0..14
        int save;      // among 0..15
    } cases[] = {
        {"/x/a.tif", 0, 0},        {"/x/A.TIF", 0, 0},          {"a.b.tif", 0, 0},
        {"/x.y/a.jpg", 11, 11},    {"/x.y/name", -1, -1},       {"/x/a.tif.bak", -1, -1},
        {"/x/a.eps", -1, 15},      {"/x/a.Png", 14, 14},        {"/x/a.", -1, -1},
        {"/x/.bmp", 9, 9},         {"a.tga", 7, 7},             {"a.pcx.gif", 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindFileRow(c.name, 14), c.load);
        EXPECT_EQ(FindFileRow(c.name, 15), c.save);
    }
}

// Save, describe and load all take the last dot: a folder whose name holds a
// dot and a name like a.b.tif work for all three.
TEST(FileTable, LastDotForSaveDescribeAndLoad) {
    TempDir dir;
    std::string folder = dir.file("shots.2024");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    kvtest::TestImage src;
    MakeImage(src, Kind::Gray8, 19, 7);
    const std::pair<std::string, int> files[] = {
        {folder + "/a.b.tif", 1}, {folder + "/plain.png", 14}, {dir.file("x.y.z.jpg"), 11}};
    for (const auto& [name, type] : files) {
        SCOPED_TRACE(name);
        ASSERT_EQ(save_file(name.c_str(), &src.d, type), 0);
        EXPECT_EQ(InfoText(name).rfind("File name: " + name + "\n", 0), 0u);
        kvtest::TestImage got(4, 4, 8);
        ASSERT_EQ(load_file(name.c_str(), &got.d), 0);
        EXPECT_EQ(WrFileType, type);
        EXPECT_EQ(img_width(&got.d), 19);
    }
    // A name whose file-name part has no dot is refused by all three.
    std::string bare = folder + "/bare";
    EXPECT_EQ(save_file(bare.c_str(), &src.d, 0), BAD_FTPE);
    EXPECT_TRUE(ReadBytes(bare).empty());
    EXPECT_EQ(InfoText(bare), "code " + std::to_string(BAD_FTPE));
    EXPECT_EQ(load_file(bare.c_str(), &src.d), BAD_FTPE);
    // EPS is written, never described nor read.
    std::string eps = dir.file("page.eps");
    EXPECT_EQ(save_file(eps.c_str(), &src.d, 15), 0);
    EXPECT_EQ(InfoText(eps), "code " + std::to_string(BAD_FTPE));
    EXPECT_EQ(load_file(eps.c_str(), &src.d), BAD_FTPE);
}

TEST(FileTable, AddSaveExtn) {
    struct Case {
        const char* name;
        int type, bpp;
        const char* after;
        int result;
    } cases[] = {
        {"scan", 12, 8, "scan.jpg", 1},
        {"scan", 12, 1, "scan.jpg", 0},
        {"/x.y/scan", 0, 24, "/x.y/scan.tif", 1},  // the folder's dot is not the name's
        {"scan.tif", 11, 1, "scan.tif", 1},        // only the extension decides
        {"scan.tga", 7, 8, "scan.tga", 0},
        {"scan.eps", 15, 8, "scan.eps", 1},
        {"scan.eps", 15, 24, "scan.eps", 0},
        {"a.b.PCX", 5, 1, "a.b.PCX", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bpp));
        kvtest::TestImage img(4, 4, c.bpp);
        char buf[64];
        std::strcpy(buf, c.name);
        EXPECT_EQ(AddSaveExtn(buf, c.type, &img.d), c.result);
        EXPECT_STREQ(buf, c.after);
    }
}

// The extension picks the routine, the type number only its option; a file
// of 10 x 5 pixels gets a 16 x 16 buffer.
TEST(FileTable, TypeNumberAndBufferSize) {
    TempDir dir;
    kvtest::TestImage src;
    MakeImage(src, Kind::Gray8, 10, 5);
    kvtest::TestImage got(4, 4, 24);
    // A BMP type number to a .tif name: TIF has no compression 9, so none.
    std::string tif = dir.file("small.tif");
    EXPECT_EQ(save_file(tif.c_str(), &src.d, 9), 0);
    TiffData td{};
    ASSERT_EQ(tiffinfo(tif.c_str(), &td), 0);
    EXPECT_EQ(td.Comp, 1u);
    ASSERT_EQ(save_file(tif.c_str(), &src.d, 2), 0);
    ASSERT_EQ(load_file(tif.c_str(), &got.d), 0);
    EXPECT_EQ(WrFileType, 2);
    EXPECT_EQ(img_width(&got.d), 16);
    EXPECT_EQ(img_height(&got.d), 16);
    EXPECT_EQ(got.d.endx, 15u);
    EXPECT_EQ(got.d.endy, 15u);
    // Type 1 to a .bmp name writes an uncompressed BMP, type 10 an RLE8 one.
    std::string bmp = dir.file("small.bmp");
    for (auto [type, want] : {std::pair{1, 9}, std::pair{10, 10}}) {
        ASSERT_EQ(save_file(bmp.c_str(), &src.d, type), 0);
        ASSERT_EQ(load_file(bmp.c_str(), &got.d), 0);
        EXPECT_EQ(WrFileType, want);
    }
    // Any JPG type other than 11 is quality 50.
    std::string jpg = dir.file("small.jpg"), ref = dir.file("ref.jpg");
    ASSERT_EQ(save_file(jpg.c_str(), &src.d, 3), 0);
    ASSERT_EQ(savejpgex(ref.c_str(), &src.d, 50, 2), 0);
    EXPECT_EQ(ReadBytes(jpg), ReadBytes(ref));
}
