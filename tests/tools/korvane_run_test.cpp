// The batch runner as scripts use it: exit status, messages, files written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <limits.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "files/files.h"
#include "tests/support/test_images.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs the program as a separate process inside a folder made for the test. Arguments can
// therefore use bare file names, while the test reaches the same files through dir.
class KorvaneRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("korvane-run-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would otherwise bring its old files
        // into the checks.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments are pasted into shell text as they are, so a caller quotes names that hold
    // spaces. system() waits for the command to end, so both output files are complete when they
    // are read.
    RunResult Run(const std::string& args) {
        std::string cmd = std::string("cd '") + dir.string() + "' && '" + KORVANE_RUN_PATH + "' " + args +
                          " >stdout.txt 2>stderr.txt";
        int st = std::system(cmd.c_str());
        RunResult r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadAll(dir / "stdout.txt"), ReadAll(dir / "stderr.txt")};
        return r;
    }

    // Loads a file written by the runner into a fresh image.
    void Load(const std::string& name, kvtest::TestImage* img) {
        // The 16 x 16 image is only a starting point: tests read sizes such as 100 x 50 after the
        // load. A failed ASSERT here leaves this helper but not the calling test, which then goes
        // on with whatever img holds.
        ASSERT_EQ(allocimage(&img->d, 16, 16, 8), 0);
        ASSERT_EQ(load_file((dir / name).c_str(), &img->d), 0);
    }

    // The seed is fixed, so a given size yields the same pixels in every test.
    void WriteGrayPng(const std::string& name, int w, int h) {
        kvtest::TestImage img(w, h, 8);
        kvtest::FillPhotoLike(img.get(), 3);
        ASSERT_EQ(save_file((dir / name).c_str(), img.get(), 14), 0);
    }
};

}  // namespace

TEST_F(KorvaneRun, NewImageFountainWritesAGrayRamp) {
    RunResult r = Run("new:100,50,8 out.png fountain");
    ASSERT_EQ(r.status, 0) << r.err;
    kvtest::TestImage img;
    Load("out.png", &img);
    ASSERT_EQ(img_width(img.get()), 100);
    ASSERT_EQ(img_height(img.get()), 50);
    EXPECT_EQ(img_bpp(img.get()), 8);
    EXPECT_EQ(img.d.imgtype, 1);
    // The ramp runs down the 50 rows from 0 to 255: row 25 gives 25 * 255 / 49 = 130 in integer
    // division. Three columns are sampled to show that a row has one level.
    for (int y = 0; y < 50; ++y)
        for (int x : {0, 57, 99}) ASSERT_EQ(kvtest::Px(img.get(), x, y), y * 255 / 49);
}

TEST_F(KorvaneRun, UndoWithoutBackupFailsAndWritesNothing) {
    WriteGrayPng("in.png", 31, 17);
    RunResult r = Run("in.png out.png undo");
    // The command line itself is well formed, so the status is 1 and not the 2 of usage errors.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-run: Backup image area does not exist\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(KorvaneRun, NegativeThenUndoGivesTheInputBack) {
    WriteGrayPng("in.png", 31, 17);
    RunResult r = Run("in.png out.png negative + undo");
    ASSERT_EQ(r.status, 0) << r.err;
    kvtest::TestImage in, out;
    Load("in.png", &in);
    Load("out.png", &out);
    // 255 - v never equals v, so an undo that did nothing would differ in every pixel.
    EXPECT_EQ(kvtest::AllPixels(in.get()), kvtest::AllPixels(out.get()));
}

TEST_F(KorvaneRun, AreaLimitsTheCommand) {
    WriteGrayPng("in.png", 20, 10);
    // The limits are left, top, right and bottom, all inclusive, so the first negative covers 4 x
    // 4 pixels. The area command then narrows the area to the single pixel (0, 0) for the second
    // one. If the first area stayed in force, the second negative would turn the rectangle back
    // and the comparison would fail.
    RunResult r = Run("--area 2,3,5,6 in.png a.png negative + area 0,0,0,0 + negative");
    ASSERT_EQ(r.status, 0) << r.err;
    kvtest::TestImage in, out;
    Load("in.png", &in);
    Load("a.png", &out);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            bool inside = (x >= 2 && x <= 5 && y >= 3 && y <= 6) || (x == 0 && y == 0);
            int want = inside ? 255 - kvtest::Px(in.get(), x, y) : kvtest::Px(in.get(), x, y);
            ASSERT_EQ(kvtest::Px(out.get(), x, y), want) << x << "," << y;
        }
}

TEST_F(KorvaneRun, TypesChosenByNameOrOption) {
    // BMP RLE8 by name; the extension picks the routine, the type the option.
    ASSERT_EQ(Run("--type \"BMP RLE8\" new:40,30,8 r.bmp fountain").status, 0);
    std::string rle = ReadAll(dir / "r.bmp");
    // The compression field of a BMP header takes bytes 30 to 33, so the file must have at least
    // 34 bytes before byte 30 is read.
    ASSERT_GE(rle.size(), 34u);
    EXPECT_EQ((unsigned char)rle[30], 1) << "biCompression of an RLE8 file";
    ASSERT_EQ(Run("--type 9 new:40,30,8 p.bmp fountain").status, 0);
    // The name again ends in .bmp, but type 9 writes uncompressed pixels, whose compression value
    // is 0.
    EXPECT_EQ((unsigned char)ReadAll(dir / "p.bmp")[30], 0);
    // A type that the depth may not be saved as.
    RunResult r = Run("--type GIF new:40,30,24 x.gif");
    // The name and the type agree here and only the depth is refused, so this is a failure, 1, and
    // not a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be saved as GIF"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.gif"));
}

TEST_F(KorvaneRun, TypeThatContradictsTheOutputNameIsAUsageError) {
    struct Case {
        const char* args;
        const char* output;
        const char* type;  // the type's name and extension, as the message names them
    } cases[] = {{"--type PNG new:20,10,8 out.bmp", "'out.bmp' (.bmp)", "PNG (.png)"},
                 {"--type 11 new:20,10,24 out.tif", "'out.tif' (.tif)", "JPG (.jpg)"},
                 {"--type \"TIF LZW\" new:20,10,8 out.tga", "'out.tga' (.tga)", "TIF LZW (.tif)"},
                 {"--type BMP new:20,10,8 out", "'out' (no extension)", "BMP (.bmp)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.output), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.type), std::string::npos) << r.err;
        // All four names are checked on each pass, so a file written under another case's name
        // would show too.
        for (const char* f : {"out.bmp", "out.tif", "out.tga", "out"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    }
    // The extension is compared without regard to case, and a type of the
    // same extension picks the option.
    ASSERT_EQ(Run("--type \"JPG medium quality\" new:20,10,24 OUT.JPG").status, 0);
    EXPECT_TRUE(fs::exists(dir / "OUT.JPG"));
}

TEST_F(KorvaneRun, ASaveOverTheInputThatFailsKeepsTheInput) {
    // OUTPUT = INPUT on a disk that takes no more than 2 KB of a file.
    struct Case {
        const char* name;
        int ftype;
    } cases[] = {{"in.tif", 0}, {"in.png", 14}, {"in.bmp", 9}, {"in.jpg", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The noise keeps the file large in every format; the size check below makes sure that it
        // is over the limit, without which the save would succeed.
        kvtest::TestImage img(320, 240, 8);
        kvtest::FillPhotoLike(img.get(), 5);
        ASSERT_EQ(save_file((dir / c.name).c_str(), img.get(), c.ftype), 0);
        std::string before = ReadAll(dir / c.name);
        ASSERT_GT(before.size(), 2048u);
        // The limit counts blocks of 512 bytes, so 4 blocks make 2048 bytes. Writing past it
        // normally raises SIGXFSZ, which would kill the runner; the ignored signal is inherited,
        // so the write returns an error that the runner can report.
        std::string cmd = std::string("cd '") + dir.string() + "' && (trap '' XFSZ; ulimit -f 4; '" + KORVANE_RUN_PATH +
                          "' " + c.name + " " + c.name + " negative) >stdout.txt 2>stderr.txt";
        int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
        EXPECT_EQ(ReadAll(dir / "stderr.txt"), std::string("korvane-run: Cannot create ") + c.name + "\n");
        // A save that wrote straight into the input would leave at most 2048 bytes of it, fewer
        // than before.
        EXPECT_EQ(ReadAll(dir / c.name), before);
    }
    std::set<std::string> left;
    // The folder is shared by the four cases, so their images add up; beside them only the two
    // captured outputs may remain.
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"in.bmp", "in.jpg", "in.png", "in.tif", "stderr.txt", "stdout.txt"}))
        << "a temporary file was left";
}

TEST_F(KorvaneRun, NamesAreKeptWholeOrRefusedNeverCut) {
    // A folder of 199-character names about 4000 characters deep.
    std::string deep = dir.string();
    // Each pass adds 200 characters, a slash and 199 letters, which keeps every single name below
    // the usual limit of 255. The loop stops with more than 40 characters left below PATH_MAX,
    // enough for the file names used here.
    while (deep.size() + 200 + 40 < PATH_MAX) {
        deep += "/" + std::string(199, 'd');
        ASSERT_TRUE(fs::create_directory(deep));
    }
    WriteGrayPng("in.png", 31, 17);
    fs::copy_file(dir / "in.png", deep + "/in.png");
    // Kept whole: a name of about 4000 characters loads, and saves.
    RunResult r = Run("'" + deep + "/in.png' '" + deep + "/out.png' negative");
    // The message may repeat a path of some 4000 characters, so only its start is printed.
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_TRUE(fs::exists(deep + "/out.png"));
    // A name whose first 259 characters name a file is not that file.
    std::string stem = dir.string() + "/";
    // Pads the name to exactly 259 characters with the extension: a folder part of 80 takes 175
    // letters and the 4 of .png.
    stem += std::string(259 - 4 - stem.size(), 's') + ".png";
    ASSERT_EQ(stem.size(), 259u);
    fs::copy_file(dir / "in.png", stem);
    // The name asked for has 264 characters and does not exist, but its first 259 name a valid
    // image. A runner that cut the name would load that image and succeed.
    r = Run("'" + stem + "x.png' out.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("korvane-run: Cannot open ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    // Longer than the system takes: refused, for reading and for writing.
    std::string too_long = deep + "/" + std::string(PATH_MAX - deep.size(), 'x') + ".png";
    // The padding brings the path to PATH_MAX + 5 characters whatever the depth reached above. Its
    // last part stays below 255, so the length of the whole path is what gets refused.
    r = Run("'" + too_long + "' out.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("korvane-run: Cannot open ", 0), 0u) << r.err.substr(0, 200);
    r = Run("in.png '" + too_long + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("korvane-run: Cannot create ", 0), 0u) << r.err.substr(0, 200);
}

TEST_F(KorvaneRun, UsageErrorsExitWithTwo) {
    // Each line has one mistake, such as a missing output, a trailing +, a depth of 7 or an area
    // beyond a 10 x 10 image. The wording of the message is left open; it only must not be empty.
    for (const char* args : {"", "--bogus a.png b.png", "new:10,10,8", "new:10,10,8 out.png negative +",
                             "new:10,10,8 out.nope", "new:10,10,7 out.png", "new:10,10,8 out.png nosuchcommand",
                             "new:10,10,8 out.png negative extra", "--area 0,0,99,99 new:10,10,8 out.png"}) {
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

TEST_F(KorvaneRun, UnreadableInputFailsWithItsMessage) {
    { std::ofstream(dir / "bad.png") << "not a png at all"; }
    // The name has a known extension, so the command line passes and the failure comes from the
    // contents.
    RunResult r = Run("bad.png out.png negative");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korvane-run: Unreadable PNG format: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(KorvaneRun, ListAndInfo) {
    RunResult r = Run("--list");
    ASSERT_EQ(r.status, 0);
    // The newline put before the output lets the first line match like the others, and the space
    // after the name keeps a longer command with the same beginning from matching.
    for (const char* name : {"negative", "fountain", "undo", "resetarea", "flip", "mirror"})
        EXPECT_NE(("\n" + r.out).find(std::string("\n") + name + " "), std::string::npos) << name;
    WriteGrayPng("in.png", 31, 17);
    r = Run("--info in.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Image width: 31, Image length: 17"), std::string::npos) << r.out;
}

namespace {

// Commands of every family with the answers their dialogs take, on an 8-bit
// gray and a 24-bit photograph-like image, then refusals by a dialog or by
// a command. Every answer goes through the command's real dialog.
struct Line {
    // What follows the input and output names on the command line.
    const char* args;
    int status;
    const char* err;  // text stderr must hold (empty: nothing)
};

// Commands joined by + work on the result of the one before, and an undo between two gives the
// second the earlier pixels again. Refusals stand beside accepted values of the same command:
// median takes 5 3 but neither 2 5 nor 5 102. The ten numbers of convolution are the nine of the
// matrix and then the divisor.
const Line kLines[] = {
    {"otsu + pun + kapur + kittler", 0, ""},
    {"abutaleb 5", 0, ""},
    {"averaging 5 + binomial 7 + median 5 3 + cwmedian 5 5 3", 0, ""},
    {"homogene 9 + straighten 9", 0, ""},
    {"canny 1 0.3 0.8", 0, ""},
    {"dilate_8 2 + erode_8 2 + open_8 1 + close_8 1", 0, ""},
    {"sobel + undo + rosenfeld + undo + roberts + undo + subtraction", 0, ""},
    {"dalmoret 0 5 + undo + contour 0 5 1 + undo + zorlanet 0 5 1 0 1 0 + undo + impressionism 0 5 1 1", 0, ""},
    {"equalize + histobrighten + gammabrighten 1.5 + expandcontrast 10 200 + changebright 5", 0, ""},
    {"convolution 0 -1 0 -1 5 -1 0 -1 0 1 + sharpen + outline + pixellize 3 + posterize 8", 0, ""},
    {"rotate 30 + resize 50", 0, ""},
    {"median 2 5", 1, "Invalid Data"},
    {"median 5 102", 1, "Invalid Data"},
    {"canny abc", 1, "Invalid Data"},
    {"erode_8 16", 1, "Invalid Data"},
    {"skelet_8", 1, "This is not a binary image"},
};

}  // namespace

TEST_F(KorvaneRun, CommandsOfEveryFamilyAndTheirRefusals) {
    for (int bpp : {8, 24}) {
        kvtest::TestImage img(48, 40, bpp);
        kvtest::FillPhotoLike(img.get(), 5);
        // The second depth overwrites the input of the first, so the lines that follow all read
        // the new image.
        ASSERT_EQ(save_file((dir / "in.bmp").c_str(), img.get(), 9), 0);
        for (const Line& l : kLines) {
            // Without this, the output of an earlier line would pass for the output of a refused
            // one.
            fs::remove(dir / "out.bmp");
            RunResult r = Run(std::string("in.bmp out.bmp ") + l.args);
            EXPECT_EQ(r.status, l.status) << bpp << "-bit: " << l.args << "\n" << r.err;
            EXPECT_EQ(fs::exists(dir / "out.bmp"), l.status == 0) << l.args;
            // A refusal may have more text around the expected words, but a success must leave
            // stderr empty.
            if (*l.err) EXPECT_NE(r.err.find(l.err), std::string::npos) << l.args << "\n" << r.err;
            else EXPECT_EQ(r.err, "") << l.args;
        }
    }
}

TEST_F(KorvaneRun, ThresholdGivesTwoLevelsAndAPaletteImageIsRefused) {
    WriteGrayPng("in.png", 40, 30);
    ASSERT_EQ(Run("in.png out.png otsu").status, 0);
    kvtest::TestImage out;
    Load("out.png", &out);
    // The photograph-like input has many levels, so any value between 0 and 255 left here would be
    // a pixel that the threshold did not decide.
    for (uint8_t v : kvtest::AllPixels(out.get())) ASSERT_TRUE(v == 0 || v == 255) << (int)v;

    // The same pixels with a palette that is not the gray ramp.
    kvtest::TestImage pal(20, 10, 8);
    kvtest::FillPhotoLike(pal.get(), 2);
    // RGBQUAD starts with blue, so entry 0 is pure red and entry 255 pure blue, with no gray in
    // the table.
    for (int i = 0; i < 256; ++i) pal.d.palette[i] = RGBQUAD{(BYTE)i, 0, (BYTE)(255 - i), 0};
    // Marks the image as not gray, in step with the new palette; the gray ramp test above expects
    // 1 in this field.
    pal.d.imgtype = 0;
    ASSERT_EQ(save_file((dir / "pal.bmp").c_str(), pal.get(), 9), 0);
    RunResult r = Run("pal.bmp out2.bmp otsu");
    // The depth is 8 bits as in the accepted image, so the palette is what makes the difference.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvane-run: Image bits per pixel not supported by function\n");
}
