// The configuration profile in a configuration folder of the test's own:
// what start-up takes from it, what shutdown writes back, and values out of
// range that keep their defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "files/file_cmds.h"
#include "shell/profile.h"
#include "tests/files/files_util.h"
#include "tests/support/app_fixture.h"
#include "ui/newimage.h"

namespace {

class Profile : public kvtest::AppTest {
protected:
    kvf::TempDir config;
    // An unset variable is kept as an empty string, which TearDown turns back into unset.
    std::string oldXdg;
    void SetUp() override {
        const char* x = std::getenv("XDG_CONFIG_HOME");
        oldXdg = x ? x : "";
        // The folder and the defaults are in place before the base SetUp runs, so whatever it
        // starts sees them and not the user's own configuration.
        setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        NewImageDefs = NEWIMAGEINFO{640, 480, 8};
        kvtest::AppTest::SetUp();
    }
    void TearDown() override {
        // The base goes first, while the variable still points to the test's folder, so that
        // anything it writes stays there.
        kvtest::AppTest::TearDown();
        if (oldXdg.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
        NewImageDefs = NEWIMAGEINFO{640, 480, 8};
    }
    // The temporary stream replaces the old file and closes at the end of the statement, so the
    // text is on disk before the profile is read.
    void WriteIni(const std::string& text) { std::ofstream(config.file("VELMONTA.INI")) << text; }
    std::string ReadIni() {
        std::ifstream f(config.file("VELMONTA.INI"));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(Profile, StartUpTakesTheValuesInRangeAndKeepsTheDefaultsOtherwise) {
    struct Case {
        const char* ini;
        int mode, mru, width, length, bits;
        const char* first;  // recent file 1, or null
    };
    // In the second case mode 3, count 6 and bit count 4 are refused, and the name is ignored
    // along with its count. Width 0 is accepted, and the absent length stays 480.
    const Case cases[] = {
        {"[KORVANE]\nColRedMode=2\nMruCount=2\nMruName1=/a/one.png\nMruName2=/b/two.tif\n"
         "NewImageWidth=320\nNewImageLength=200\nNewImageBitcount=24\n",
         2, 2, 320, 200, 24, "/a/one.png"},
        {"[KORVANE]\nColRedMode=3\nMruCount=6\nMruName1=/a/x.png\nNewImageBitcount=4\nNewImageWidth=0\n", 1, 0, 0,
         480, 8, nullptr},
        {"[other]\nColRedMode=0\n", 1, 0, 640, 480, 8, nullptr},
        {"", 1, 0, 640, 480, 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Everything goes back to its default before each read, since a refused value leaves the
        // variable as it was: mode 2 of the first case would otherwise show up in the second.
        TermMRUfilenameList(hWndMain);
        ColorRednMode = 1;
        NewImageDefs = NEWIMAGEINFO{640, 480, 8};
        WriteIni(c.ini);
        GetProgCfgData(hWndMain);
        EXPECT_EQ(ColorRednMode, c.mode);
        EXPECT_EQ(MRUfilenames.count, c.mru);
        if (c.first) EXPECT_STREQ(MRUfilenames.name[0], c.first);
        EXPECT_EQ(NewImageDefs.width, c.width);
        EXPECT_EQ(NewImageDefs.length, c.length);
        EXPECT_EQ(NewImageDefs.bitcount, c.bits);
    }
}

TEST_F(Profile, ShutdownWritesTheValuesBackAndKeepsTheRestOfTheFile) {
    WriteIni("; mine\n[elsewhere]\nkey=kept\n[KORVANE]\nMruCount=1\nMruName1=/old.png\nMruName4=/stale.png\n");
    GetProgCfgData(hWndMain);
    // The new name goes to the front and pushes /old.png to second place. The count becomes 2, so
    // MruName4 lies beyond the list and its line stays untouched.
    InsertMRUfilename(hWndMain, "/new & odd.bmp");
    ColorRednMode = 0;
    NewImageDefs = NEWIMAGEINFO{100, 50, 1};
    SetProgCfgData(hWndMain);
    std::string ini = ReadIni();
    // Each line is searched for with its line end, so MruCount=2 wouldn't match MruCount=20.
    for (const char* line : {"; mine", "[elsewhere]", "key=kept", "ColRedMode=0", "MruCount=2",
                             "MruName1=/new & odd.bmp", "MruName2=/old.png", "MruName4=/stale.png",
                             "NewImageWidth=100", "NewImageLength=50", "NewImageBitcount=1"})
        EXPECT_NE(ini.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << ini;
    // Read back by the next run, in the same order.
    TermMRUfilenameList(hWndMain);
    GetProgCfgData(hWndMain);
    ASSERT_EQ(MRUfilenames.count, 2);
    EXPECT_STREQ(MRUfilenames.name[0], "/new & odd.bmp");
    EXPECT_STREQ(MRUfilenames.name[1], "/old.png");
}

}  // namespace
