// JPG files: gray, colour and CMYK files written by libjpeg itself, the
// description text (frame type, density, sampling factors, thumbnails),
// truncated files, the two qualities and the save modes.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// Writes a w x h JPG of `comps` components in `space` whose sample s of
// pixel (x, y) is px(x, y, s); `setup` may change the parameters and
// `markers` write markers after the start of the frame.
void WriteJpeg(const std::string& name, int w, int h, int comps, J_COLOR_SPACE space,
               const std::function<int(int, int, int)>& px,
               const std::function<void(jpeg_compress_struct*)>& setup = nullptr,
               const std::function<void(jpeg_compress_struct*)>& markers = nullptr) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cs;
    jpeg_error_mgr err;
    cs.err = jpeg_std_error(&err);
    jpeg_create_compress(&cs);
    jpeg_stdio_dest(&cs, f);
    cs.image_width = (JDIMENSION)w;
    cs.image_height = (JDIMENSION)h;
    cs.input_components = comps;
    cs.in_color_space = space;
    jpeg_set_defaults(&cs);
    jpeg_set_quality(&cs, 95, TRUE);
    if (setup) setup(&cs);
    jpeg_start_compress(&cs, TRUE);
    if (markers) markers(&cs);
    std::vector<uint8_t> row((size_t)w * comps);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < comps; ++s) row[(size_t)x * comps + s] = (uint8_t)px(x, y, s);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cs, &r, 1);
    }
    jpeg_finish_compress(&cs);
    jpeg_destroy_compress(&cs);
    std::fclose(f);
}

int Smooth(int x, int y, int s) { return 40 + x * 3 + y * 2 + s * 40; }

// The largest difference between a loaded image's colours and expected ones.
int MaxDiff(const imgdes* img, int w, int h, const std::function<std::array<int, 3>(int, int)>& rgb) {
    std::vector<uint8_t> got = Colours(img, w, h);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<int, 3> want = rgb(x, y);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(got[((size_t)y * w + x) * 3 + k] - want[(size_t)k]));
        }
    return worst;
}

}  // namespace

TEST(JpgFiles, LoadsGrayColourAndCmykFiles) {
    TempDir dir;
    std::string name = dir.file("in.jpg");
    kvtest::TestImage img;
    ASSERT_EQ(allocimage(&img.d, 4, 4, 24), 0);

    WriteJpeg(name, 33, 19, 1, JCS_GRAYSCALE, Smooth);
    WrFileType = -1;
    ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
    EXPECT_EQ(WrFileType, 11);
    ASSERT_EQ(img_bpp(&img.d), 8);
    EXPECT_EQ(img.d.imgtype, 1);
    EXPECT_LE(MaxDiff(&img.d, 33, 19, [](int x, int y) { int v = Smooth(x, y, 0); return std::array<int, 3>{v, v, v}; }), 3);

    WriteJpeg(name, 33, 19, 3, JCS_RGB, Smooth);
    ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
    ASSERT_EQ(img_bpp(&img.d), 24);
    EXPECT_EQ(img.d.imgtype, 0);
    EXPECT_LE(MaxDiff(&img.d, 33, 19, [](int x, int y) { return std::array<int, 3>{Smooth(x, y, 0), Smooth(x, y, 1), Smooth(x, y, 2)}; }), 6);

    // Adobe CMYK stores the inks inverted: stored (200, 100, 50, 255) is the
    // colour 200, 100, 50 with no black; stored K 128 halves it.
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
        WriteJpeg(name, 17, 9, 4, JCS_CMYK,
                  [](int x, int y, int s) { return s == 0 ? 200 : s == 1 ? 100 : s == 2 ? 50 : (x < 8 ? 255 : 128); },
                  [stored](jpeg_compress_struct* cs) { jpeg_set_colorspace(cs, stored); });
        ASSERT_EQ(load_file(name.c_str(), &img.d), 0);
        ASSERT_EQ(img_bpp(&img.d), 24);
        EXPECT_LE(MaxDiff(&img.d, 6, 9, [](int, int) { return std::array<int, 3>{200, 100, 50}; }), 3);
        EXPECT_NEAR(kvtest::Px(&img.d, 14, 4, 2), 200 * 128 / 255, 3);
        EXPECT_NEAR(kvtest::Px(&img.d, 14, 4, 0), 50 * 128 / 255, 3);
    }
}

TEST(JpgFiles, DescriptionTexts) {
    TempDir dir;
    std::string name = dir.file("info.jpg");
    const std::string common = "Image width: 13, Image length: 7\n";

    kvtest::TestImage rgb;
    MakeSmooth(rgb, Kind::Rgb24, 13, 7);
    ASSERT_EQ(save_file(name.c_str(), &rgb.d, 11), 0);
    EXPECT_EQ(InfoText(name), "File name: " + name + "\nFile type: SOF0\n" + common +
                                  "Components: 3\nSample precision: 8\nKorvane bits per pixel: 24\n"
                                  "X,Y pixel density: 1,1, units: none\nSampling factors\n\tComp 1:  22\n"
                                  "\tComp 2:  11\n\tComp 3:  11\nThumbnail not present");

    WriteJpeg(name, 13, 7, 1, JCS_GRAYSCALE, Smooth, [](jpeg_compress_struct* cs) {
        jpeg_simple_progression(cs);
        cs->density_unit = 1;
        cs->X_density = 300;
        cs->Y_density = 150;
    });
    EXPECT_EQ(InfoText(name), "File name: " + name + "\nFile type: SOF2\n" + common +
                                  "Components: 1\nSample precision: 8\nKorvane bits per pixel: 8\n"
                                  "X,Y pixel density: 300,150, units: dpi\nSampling factors\n\tComp 1:  11\n"
                                  "Thumbnail not present");

    // A JFIF marker with a 2 x 1 RGB thumbnail, density in dots per cm.
    WriteJpeg(name, 13, 7, 3, JCS_RGB, Smooth, [](jpeg_compress_struct* cs) { cs->write_JFIF_header = FALSE; },
              [](jpeg_compress_struct* cs) {
                  const uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 2, 0, 40, 0, 40, 2, 1, 9, 9, 9, 8, 8, 8};
                  jpeg_write_marker(cs, JPEG_APP0, jfif, sizeof jfif);
              });
    EXPECT_EQ(InfoText(name), "File name: " + name + "\nFile type: SOF0\n" + common +
                                  "Components: 3\nSample precision: 8\nKorvane bits per pixel: 24\n"
                                  "X,Y pixel density: 40,40, units: cm\nSampling factors\n\tComp 1:  22\n"
                                  "\tComp 2:  11\n\tComp 3:  11\nThumbnail:\nWidth: 2, length: 1, bitcount: 24\n"
                                  "Coding: rgb (13)");

    // An EXIF marker whose second directory points at an 8 x 6 JPEG thumbnail.
    std::string thumbName = dir.file("thumb.jpg");
    WriteJpeg(thumbName, 8, 6, 3, JCS_RGB, Smooth);
    Bytes thumb = ReadBytes(thumbName);
    WriteJpeg(name, 13, 7, 3, JCS_RGB, Smooth, nullptr, [&](jpeg_compress_struct* cs) {
        Bytes e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
        Put32(e, 8);      // IFD0 at 8: no entries
        Put16(e, 0);
        Put32(e, 14);     // IFD1 at 14
        Put16(e, 2);      // two entries
        Put16(e, 0x0201), Put16(e, 4), Put32(e, 1), Put32(e, 44);  // thumbnail offset
        Put16(e, 0x0202), Put16(e, 4), Put32(e, 1), Put32(e, (uint32_t)thumb.size());
        Put32(e, 0);
        e.insert(e.end(), thumb.begin(), thumb.end());
        jpeg_write_marker(cs, JPEG_APP0 + 1, e.data(), (unsigned)e.size());
    });
    std::string text = InfoText(name);
    EXPECT_NE(text.find("\nThumbnail:\nWidth: 8, length: 6, bitcount: 24\nCoding: jpeg (10)"), std::string::npos)
        << text;
}

// A text longer than the description buffer is cut at the buffer's end.
TEST(JpgFiles, LongNameDescriptionKeepsTheWholeName) {
    // A name of about 4000 characters, in folders of 199 characters each.
    TempDir dir;
    std::string folder = dir.path;
    while (folder.size() + 200 + 210 < PATH_MAX) {
        folder += "/" + std::string(199, 'n');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    std::string name = folder + "/" + std::string(200, 'm') + ".jpg";
    ASSERT_LT(name.size(), (size_t)PATH_MAX);
    ASSERT_GT(name.size(), 3800u);
    WriteJpeg(name, 5, 5, 3, JCS_RGB, Smooth);
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_jpg(name.c_str(), text), 0);
    std::string t = text;
    EXPECT_EQ(t.rfind("File name: " + name + "\nFile type: SOF0\n", 0), 0u);
    EXPECT_EQ(t.substr(t.size() - 22), "\nThumbnail not present");
}

// A file that ends early loads the rows that decoded and counts as loaded;
// one that ends before its first scan is refused.
TEST(JpgFiles, TruncatedFiles) {
    TempDir dir;
    std::string name = dir.file("whole.jpg"), cut = dir.file("cut.jpg");
    kvtest::TestImage src(64, 64, 24);
    kvtest::FillPhotoLike(&src.d, 2);
    ASSERT_EQ(save_file(name.c_str(), &src.d, 11), 0);
    Bytes b = ReadBytes(name);
    WriteBytes(cut, Bytes(b.begin(), b.begin() + (long)b.size() * 6 / 10));
    kvtest::TestImage img;
    ASSERT_EQ(allocimage(&img.d, 64, 64, 24), 0);
    EXPECT_EQ(loadjpg(cut.c_str(), &img.d), BAD_DATA_IN_FILE);
    WrFileType = -1;
    ASSERT_EQ(load_file(cut.c_str(), &img.d), 0);
    EXPECT_EQ(WrFileType, 11);
    // The top rows are the picture's.
    EXPECT_LT(MeanAbsDiff(Colours(&img.d, 64, 16), Colours(&src.d, 64, 16)), 8.0);

    WriteBytes(cut, Bytes(b.begin(), b.begin() + 120));
    auto before = Snapshot(&img.d);
    EXPECT_EQ(loadjpg(cut.c_str(), &img.d), BAD_JPEG);
    EXPECT_EQ(Snapshot(&img.d), before);
    WrFileType = 5;
    EXPECT_EQ(load_file(cut.c_str(), &img.d), BAD_JPEG);
    EXPECT_EQ(WrFileType, 5);
}

TEST(JpgFiles, QualitiesAndSaveModes) {
    TempDir dir;
    kvtest::TestImage src(96, 64, 24);
    kvtest::FillPhotoLike(&src.d, 5);
    std::string q75 = dir.file("q75.jpg"), q50 = dir.file("q50.jpg");
    ASSERT_EQ(save_file(q75.c_str(), &src.d, 11), 0);
    ASSERT_EQ(save_file(q50.c_str(), &src.d, 12), 0);
    EXPECT_GT(ReadBytes(q75).size(), ReadBytes(q50).size());
    // The same file as libjpeg writes at quality 75 with optimised tables.
    std::string ref = dir.file("ref.jpg");
    WriteJpeg(ref, 96, 64, 3, JCS_RGB, [&](int x, int y, int s) { return kvtest::Px(&src.d, x, y, 2 - s); },
              [](jpeg_compress_struct* cs) {
                  jpeg_set_quality(cs, 75, TRUE);
                  cs->optimize_coding = TRUE;
              });
    EXPECT_EQ(ReadBytes(q75), ReadBytes(ref));

    // Mode 0 (standard tables) decodes to the same pixels, in a larger file.
    std::string m0 = dir.file("m0.jpg"), m1 = dir.file("m1.jpg");
    ASSERT_EQ(savejpgex(m0.c_str(), &src.d, 75, 0), 0);
    ASSERT_EQ(savejpgex(m1.c_str(), &src.d, 75, 1), 0);
    EXPECT_GT(ReadBytes(m0).size(), ReadBytes(q75).size());
    kvtest::TestImage a, c;
    ASSERT_EQ(allocimage(&a.d, 96, 64, 24), 0);
    ASSERT_EQ(allocimage(&c.d, 96, 64, 24), 0);
    ASSERT_EQ(loadjpg(m0.c_str(), &a.d), 0);
    ASSERT_EQ(loadjpg(q75.c_str(), &c.d), 0);
    EXPECT_EQ(kvtest::AllPixels(&a.d), kvtest::AllPixels(&c.d));
    JpegData jd;
    ASSERT_EQ(jpeginfo(m1.c_str(), &jd), 0);
    EXPECT_EQ(jd.ftype, 2);  // progressive

    struct Bad {
        int bpp, quality, mode, code;
    } bad[] = {{1, 75, 2, BAD_BPP}, {24, 0, 2, BAD_RANGE}, {24, 101, 2, BAD_RANGE}, {24, 75, 3, BAD_RANGE}};
    for (const Bad& x : bad) {
        kvtest::TestImage img(9, 9, x.bpp);
        std::string name = dir.file("bad.jpg");
        EXPECT_EQ(savejpgex(name.c_str(), &img.d, x.quality, x.mode), x.code);
        EXPECT_TRUE(ReadBytes(name).empty());
    }
}
