// Private profile files in a temporary configuration folder: defaults for a
// missing file, names without case, every line the program did not write kept
// byte for byte, junk read as nothing and kept, values that would break the
// file refused, and the file replaced whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace fs = std::filesystem;

namespace {

// Reads and writes a profile through the private profile calls and compares the raw bytes of the
// file. SetUp makes a new folder under /tmp and points XDG_CONFIG_HOME into it, so calls that get
// only the bare name kIni end up at the path file() returns. A test usually seeds the file with
// put(), makes its calls, then checks bytes() and, for leftovers of a write, strays(). The
// environment is shared by the whole process, so SetUp saves the variables before changing them
// and TearDown restores them before it deletes the folder.
const char kIni[] = "VELMONTA.INI";

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kvprofileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Both are saved before the first setenv, or TearDown would restore the temporary values.
        // HOME is included because the fallback test changes it.
        keep("XDG_CONFIG_HOME");
        keep("HOME");
        dir = root / "config" / "nested";  // not there yet: the first write makes it
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            // The flag tells a variable that was unset from one that was set but empty; the former
            // has to be removed again.
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    void keep(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        saved.push_back({name, {v != nullptr, v ? v : ""}});
    }
    fs::path file() const { return dir / kIni; }
    void put(const std::string& bytes) {
        fs::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next profile call. Opening it drops the old content.
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string bytes() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string str(const char* section, const char* key, const char* def = "none") {
        char buf[256];
        GetPrivateProfileString(section, key, def, buf, sizeof buf, kIni);
        return buf;
    }
    // The call returns an unsigned number; the cast turns a stored -5 back into -5. The default -7
    // marks a value that was missing or not usable.
    int num(const char* key, int def = -7) { return (int)GetPrivateProfileInt("KORVANE", key, def, kIni); }
    // Files of the folder other than the profile (a write leaves none).
    std::vector<std::string> strays() const {
        std::vector<std::string> v;
        if (fs::exists(dir))
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename() != kIni) v.push_back(e.path().filename());
        return v;
    }

    fs::path root, dir;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

}  // namespace

TEST_F(Profile, MissingFileGivesDefaultsAndTheFirstWriteMakesFolderAndFile) {
    EXPECT_EQ(num("MruCount", 0), 0);
    EXPECT_EQ(num("ColRedMode", 1), 1);
    // The default goes through the same trimming as a stored value.
    EXPECT_EQ(str("KORVANE", "MruName1", "  padded  "), "padded");
    // Reading alone must not create the folder; only the write below may.
    EXPECT_FALSE(fs::exists(dir));
    ASSERT_TRUE(WritePrivateProfileString("KORVANE", "ColRedMode", "2", kIni));
    EXPECT_EQ(bytes(), "[KORVANE]\nColRedMode=2\n");
    EXPECT_EQ(num("ColRedMode"), 2);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(strays().empty());
}

TEST_F(Profile, ConfigFolderFallsBackToHomeConfig) {
    const fs::path home = root / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    for (const char* xdg : {"", "relative/dir"}) {
        SCOPED_TRACE(xdg);
        setenv("XDG_CONFIG_HOME", xdg, 1);
        // Removed in each round, so that the file found below comes from this round's write.
        fs::remove_all(home / ".config");
        ASSERT_TRUE(WritePrivateProfileString("KORVANE", "MruCount", "1", kIni));
        EXPECT_TRUE(fs::exists(home / ".config" / kIni));
        EXPECT_EQ(GetPrivateProfileInt("KORVANE", "MruCount", 0, kIni), 1u);
    }
    // A relative XDG_CONFIG_HOME must be passed over, not resolved against the current folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(Profile, NamesWithoutCaseFirstSectionAndKeyCount) {
    put("[korvane]\nmruCOUNT = 3\nMRUCOUNT=4\n[KORVANE]\nMruCount=5\n");
    // The first match wins: 3 is read, not 4 or 5. The write changes that same line, keeps the
    // key's spelling and drops the spaces around the equals sign.
    EXPECT_EQ(num("MruCount"), 3);
    ASSERT_TRUE(WritePrivateProfileString("Korvane", "MRUCount", "2", kIni));
    EXPECT_EQ(bytes(), "[korvane]\nmruCOUNT=2\nMRUCOUNT=4\n[KORVANE]\nMruCount=5\n");
}

TEST_F(Profile, IntegerValues) {
    struct Case {
        const char* value;
        int expected;  // -7 is the default
    };
    // Spaces and quotes around a value are dropped, and digits count up to the first other
    // character, so "12abc" gives 12. Without digits, or beyond the int range, the default is
    // returned: 4294967295 does not wrap to -1.
    const Case cases[] = {
        {"12", 12}, {" 7 ", 7}, {"0", 0}, {"-5", -5}, {"12abc", 12}, {"abc", -7}, {"", -7}, {"-", -7},
        {"99999999999", -7}, {"4294967295", -7}, {"2147483647", 2147483647}, {"\"9\"", 9},
    };
    for (const Case& c : cases) {
        put(std::string("[KORVANE]\nV=") + c.value + "\n");
        EXPECT_EQ(num("V"), c.expected) << "'" << c.value << "'";
    }
}

TEST_F(Profile, LinesTheProgramDidNotWriteSurviveUntouched) {
    const std::string before =
        "; written by hand\r\n"
        "[Other]\r\n"
        "Key=kept\r\n"
        "broken line without equals\n"
        "=no name\n"
        "[KORVANE]\n"
        "# a remark\n"
        "ColRedMode=0\n"
        "junk \x01\x02\xff\xfe here\n"
        "\n"
        "[Last]\n"
        "Tail=1";  // no line end
    put(before);
    // A new key goes after the last non-blank line of its section, here behind the junk line and
    // before the empty one; an existing key is replaced where it stands. A new section goes to the
    // end, and Tail=1 first gets the line end it lacked, so that [New] starts a line of its own.
    ASSERT_TRUE(WritePrivateProfileString("KORVANE", "MruCount", "2", kIni));
    ASSERT_TRUE(WritePrivateProfileString("KORVANE", "ColRedMode", "1", kIni));
    ASSERT_TRUE(WritePrivateProfileString("New", "A", "b", kIni));
    const std::string after =
        "; written by hand\r\n"
        "[Other]\r\n"
        "Key=kept\r\n"
        "broken line without equals\n"
        "=no name\n"
        "[KORVANE]\n"
        "# a remark\n"
        "ColRedMode=1\n"
        "junk \x01\x02\xff\xfe here\n"
        "MruCount=2\n"
        "\n"
        "[Last]\n"
        "Tail=1\n"
        "[New]\n"
        "A=b\n";
    EXPECT_EQ(bytes(), after);
    EXPECT_EQ(str("Other", "key"), "kept");
    EXPECT_EQ(str("Last", "Tail"), "1");
    EXPECT_TRUE(strays().empty());
}

TEST_F(Profile, BinaryJunkReadsAsNothingAndIsKept) {
    std::string junk;
    unsigned x = 12345;
    for (int i = 0; i < 4096; ++i) {
        // A fixed seed gives the same bytes on every run.
        x = x * 1103515245u + 12345u;
        char c = (char)(x >> 16);
        junk += c == '[' || c == '=' ? '\0' : c;  // nothing that could pass for a name
    }
    put(junk);
    EXPECT_EQ(num("ColRedMode", 1), 1);
    EXPECT_EQ(str("KORVANE", "MruName1", ""), "");
    char list[64];
    // Without section and key the call lists the section names; a length of 0 means it found none.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, kIni), 0u);
    ASSERT_TRUE(WritePrivateProfileString("KORVANE", "ColRedMode", "0", kIni));
    // The new section must start on its own line, so a line end is expected only where the junk
    // does not already finish with one.
    const std::string tail = junk.back() == '\n' ? "" : "\n";
    EXPECT_EQ(bytes(), junk + tail + "[KORVANE]\nColRedMode=0\n");
    EXPECT_EQ(num("ColRedMode", 1), 0);
}

TEST_F(Profile, RemovingKeysAndSections) {
    put("[A]\nx=1\ny=2\n[KORVANE]\nMruCount=1\n[B]\nz=3\n");
    // A null value removes the key, a null key the whole section with its header. Removing what is
    // not there also reports success and leaves the bytes alone.
    ASSERT_TRUE(WritePrivateProfileString("a", "X", nullptr, kIni));
    ASSERT_TRUE(WritePrivateProfileString("korvane", nullptr, nullptr, kIni));
    ASSERT_TRUE(WritePrivateProfileString("Missing", nullptr, nullptr, kIni));
    ASSERT_TRUE(WritePrivateProfileString("B", "missing", nullptr, kIni));
    EXPECT_EQ(bytes(), "[A]\ny=2\n[B]\nz=3\n");
}

TEST_F(Profile, WhatWouldBreakTheFileIsRefusedAndChangesNothing) {
    const std::string before = "[KORVANE]\nMruName1=/a\n";
    put(before);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each entry would read back as something else: "/x\nColRedMode=0" would add a second key, an
    // equals sign would end the key name early, a leading bracket or semicolon would pass for a
    // header or remark, and a padded name would be trimmed.
    const Case cases[] = {
        {"KORVANE", "MruName1", "/x\nColRedMode=0"}, {"KORVANE", "MruName1", "/x\r"}, {"KORVANE", "A=B", "1"},
        {"KORVANE", "[X]", "1"}, {"KORVANE", ";c", "1"}, {"KORVANE", " pad", "1"}, {"KOR]VANE", "A", "1"},
        {nullptr, "A", "1"}, {"", "A", "1"}, {"KORVANE\nX", "A", "1"}, {"KORVANE", "", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, kIni)) << (c.key ? c.key : "(null)");
        EXPECT_EQ(bytes(), before);
    }
}

TEST_F(Profile, FailedReplaceKeepsWhatWasThereAndLeavesNoFile) {
    fs::create_directories(file());  // the profile's name is taken by a folder
    // A file cannot be renamed onto a folder, so the last step of a write has to fail here; the
    // inner folder shows that nothing was cleared away to make room.
    fs::create_directories(file() / "inside");
    EXPECT_FALSE(WritePrivateProfileString("KORVANE", "MruCount", "1", kIni));
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    EXPECT_TRUE(strays().empty());
    EXPECT_EQ(num("MruCount", 4), 4);
    // A profile that cannot be read is not replaced by what a write knows.
    fs::remove_all(file());
    // A FIFO exists but holds no readable profile. A plain open for reading would wait for a
    // writer, so the calls must also return without blocking.
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(num("MruCount", 4), 4);
    EXPECT_FALSE(WritePrivateProfileString("KORVANE", "MruCount", "1", kIni));
    EXPECT_TRUE(fs::is_fifo(file()));
    EXPECT_TRUE(strays().empty());
}

TEST_F(Profile, ModeOfTheFileIsKept) {
    put("[KORVANE]\n");
    // chmod is not subject to the umask, so the mode is exactly 0640. A replacement file has to be
    // given it again.
    chmod(file().c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileString("KORVANE", "MruCount", "1", kIni));
    struct stat st;
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Profile, StringsListsAndShortBuffers) {
    put("[KORVANE]\nMruName1 = \"/with spaces/a.tif\"\nMruCount=1\n[Other]\n");
    EXPECT_EQ(str("KORVANE", "mruname1"), "/with spaces/a.tif");
    char small[4];
    // Four bytes hold three characters and the terminator; the returned length leaves the
    // terminator out.
    EXPECT_EQ(GetPrivateProfileString("KORVANE", "MruName1", "", small, sizeof small, kIni), 3u);
    EXPECT_STREQ(small, "/wi");
    char list[64];
    DWORD n = GetPrivateProfileString("KORVANE", nullptr, "", list, sizeof list, kIni);
    // Each name ends with a zero byte and one more closes the list. The length counts all but that
    // last one: 9 + 9 = 18, hence n + 1 for the 19 bytes.
    EXPECT_EQ(std::string(list, n + 1), std::string("MruName1\0MruCount\0\0", 19));
    n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, kIni);
    EXPECT_EQ(std::string(list, n + 1), std::string("KORVANE\0Other\0\0", 15));
    char cut[8];
    n = GetPrivateProfileString("KORVANE", nullptr, "", cut, sizeof cut, kIni);
    // A list that is cut still needs two closing zero bytes, so 8 bytes leave room for 6
    // characters.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(cut, 8), std::string("MruNam\0\0", 8));
    EXPECT_EQ(GetPrivateProfileString("KORVANE", "MruCount", "", nullptr, 0, kIni), 0u);
}

// The test programs never see the user's own configuration folder.
TEST(ProfileTestFolder, EveryTestProgramHasAFolderOfItsOwn) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(xdg, nullptr);
    // Searching backwards from position 0 can match only at the start, which makes it a prefix
    // test.
    EXPECT_EQ(std::string(xdg).rfind("/tmp/korvane-config-", 0), 0u) << xdg;
    EXPECT_TRUE(fs::is_directory(xdg));
}
