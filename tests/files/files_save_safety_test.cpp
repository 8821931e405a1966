// A save that fails never loses the file it was to replace: for every file
// type and every kind of failure the target keeps its old bytes (or stays
// absent) and no temporary file is left; the code says what happened (-3
// only for no space or an exhausted quota, -10 for other write failures,
// -1 before anything is written for an area the format cannot hold). A
// successful save keeps a symbolic link and the permission bits of the file
// it replaces.
#include <errno.h>
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

#include "platform/imglib/safe_save.h"
#include "tests/files/formats2_util.h"
#include "tests/files/files_util.h"

namespace {

using kvf::Bytes;
using kvf::ReadBytes;
using kvf::TempDir;
using kvf::WriteBytes;

// One image kind each type may be written from.
struct TypeCase {
    int ftype;
    const char* ext;
    f2::Kind kind;
};
const TypeCase kTypes[] = {
    {0, ".tif", f2::Kind::Rgb24},  {1, ".tif", f2::Kind::Gray8},  {2, ".tif", f2::Kind::Pal8},
    {3, ".tif", f2::Kind::Bits1},  {4, ".tif", f2::Kind::Bits1},  {5, ".pcx", f2::Kind::Rgb24},
    {6, ".gif", f2::Kind::Pal8},   {7, ".tga", f2::Kind::Rgb24},  {8, ".tga", f2::Kind::Gray8},
    {9, ".bmp", f2::Kind::Bits1},  {10, ".bmp", f2::Kind::Pal8},  {11, ".jpg", f2::Kind::Rgb24},
    {12, ".jpg", f2::Kind::Gray8}, {13, ".bif", f2::Kind::Gray8}, {14, ".png", f2::Kind::Rgb24},
    {15, ".eps", f2::Kind::Pal8},
};

const Bytes kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's', '\n'};

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int Save(const TypeCase& t, const std::string& name) {
    kvtest::TestImage img;
    f2::MakeImage(img, t.kind, 97, 61);
    return save_file(name.c_str(), img.get(), t.ftype);
}

// After a failed save: the old bytes (or no file) and nothing else in the folder.
void ExpectTargetAsBefore(const std::string& dir, const std::string& base, bool existed) {
    if (existed) {
        EXPECT_EQ(ReadBytes(dir + "/" + base), kOld);
        EXPECT_EQ(Listing(dir), std::vector<std::string>{base}) << "a temporary file was left";
    } else {
        EXPECT_EQ(Listing(dir), std::vector<std::string>{}) << "a file was left";
    }
}

struct Simulated {
    const char* what;
    long long after;  // bytes written before the failure
    int err;
    int code;
};
const Simulated kSimulated[] = {
    {"no space at the first byte", 0, ENOSPC, BAD_DSK},
    {"no space part-way", 100, ENOSPC, BAD_DSK},
    {"quota exhausted part-way", 100, EDQUOT, BAD_DSK},
    {"I/O error part-way", 100, EIO, BAD_CRT},
};

}  // namespace

TEST(SaveSafety, EveryTypeAndFailureLeavesTheTargetAsItWas) {
    for (const TypeCase& t : kTypes)
        for (const Simulated& f : kSimulated)
            for (bool existed : {true, false}) {
                SCOPED_TRACE(testing::Message() << "type " << t.ftype << ", " << f.what
                                                << (existed ? ", over a file" : ", new file"));
                TempDir dir;
                std::string base = std::string("target") + t.ext;
                if (existed) WriteBytes(dir.file(base), kOld);
                safe_fail_writes_after(f.after, f.err);
                int rc = Save(t, dir.file(base));
                safe_fail_writes_after(-1, 0);
                EXPECT_EQ(rc, f.code);
                ExpectTargetAsBefore(dir.path, base, existed);
            }
}

namespace {

// The result of a save in a child whose files may not grow beyond `limit`
// bytes (the system answers EFBIG, which is not a full disk).
int SaveWithFileSizeLimit(const TypeCase& t, const std::string& name, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(-Save(t, name));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? -WEXITSTATUS(st) : 1000;
}

// A tmpfs of 256 KiB over `dir`, or false when this process may not mount.
bool MountSmallTmpfs(const std::string& dir) {
    return mount("korvane-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0;
}

// Fills the file system of `dir` to the last byte.
void FillUp(const std::string& dir) {
    FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(4096, 'x');
    setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, f) == 1) {
    }
    std::fclose(f);
}

}  // namespace

TEST(SaveSafety, AFileSizeLimitIsAFailedWriteNotAFullDisk) {
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(testing::Message() << "type " << t.ftype);
        TempDir dir;
        std::string base = std::string("target") + t.ext;
        WriteBytes(dir.file(base), kOld);
        EXPECT_EQ(SaveWithFileSizeLimit(t, dir.file(base), 200), BAD_CRT);
        ExpectTargetAsBefore(dir.path, base, true);
        EXPECT_EQ(SaveWithFileSizeLimit(t, dir.file(base), RLIM_INFINITY), 0);
        EXPECT_NE(ReadBytes(dir.file(base)), kOld);
    }
}

TEST(SaveSafety, AFullFileSystemIsDiskFullAndTheTargetKept) {
    TempDir dir;
    std::string mnt = dir.file("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    if (!MountSmallTmpfs(mnt)) GTEST_SKIP() << "cannot mount a tmpfs here (not root or no CAP_SYS_ADMIN)";
    std::string sub = mnt + "/d";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    for (const TypeCase& t : kTypes) WriteBytes(sub + "/target" + t.ext, kOld);
    FillUp(mnt);
    for (const TypeCase& t : kTypes) {
        SCOPED_TRACE(testing::Message() << "type " << t.ftype);
        EXPECT_EQ(Save(t, sub + "/target" + t.ext), BAD_DSK);
        EXPECT_EQ(ReadBytes(sub + "/target" + t.ext), kOld);
    }
    std::vector<std::string> left = Listing(sub);
    EXPECT_EQ(left, (std::vector<std::string>{"target.bif", "target.bmp", "target.eps", "target.gif", "target.jpg",
                                              "target.pcx", "target.png", "target.tga", "target.tif"}));
    // With room again, the same saves replace the files.
    ASSERT_EQ(unlink((mnt + "/filler").c_str()), 0);
    for (const TypeCase& t : kTypes) EXPECT_EQ(Save(t, sub + "/target" + t.ext), 0) << t.ftype;
    umount2(mnt.c_str(), MNT_DETACH);
}

TEST(SaveSafety, ADeviceThatIsFullReportsDiskFull) {
    // /dev/full is not a regular file: it is written in place, and says ENOSPC.
    for (const TypeCase& t : kTypes) {
        kvtest::TestImage img;
        f2::MakeImage(img, t.kind, 97, 61);
        // The type's routine is found by the extension; the device has none.
        int (*save)(const char*, imgdes*, int) = FileList[t.ftype].svfctn;
        EXPECT_EQ(save("/dev/full", img.get(), t.ftype), BAD_DSK) << t.ftype;
        // libtiff seeks back into what it wrote: a TIF needs a real file.
        if (std::string(t.ext) != ".tif") {
            EXPECT_EQ(save("/dev/null", img.get(), t.ftype), 0) << t.ftype;
        }
    }
}

TEST(SaveSafety, SavingOverTheLoadedFileThatFailsKeepsIt) {
    // OUTPUT = INPUT: the image is loaded from the file it is saved over.
    for (const TypeCase& t : kTypes) {
        if (t.ftype == 15) continue;  // EPS cannot be read
        SCOPED_TRACE(testing::Message() << "type " << t.ftype);
        TempDir dir;
        std::string name = dir.file(std::string("in") + t.ext);
        ASSERT_EQ(Save(t, name), 0);
        Bytes before = ReadBytes(name);
        kvtest::TestImage img(16, 16, 8);
        ASSERT_EQ(load_file(name.c_str(), img.get()), 0);
        safe_fail_writes_after(50, ENOSPC);
        EXPECT_EQ(save_file(name.c_str(), img.get(), t.ftype), BAD_DSK);
        safe_fail_writes_after(-1, 0);
        EXPECT_EQ(ReadBytes(name), before);
        EXPECT_EQ(Listing(dir.path), std::vector<std::string>{std::string("in") + t.ext});
    }
}

TEST(SaveSafety, LinksAndPermissionBitsAreKept) {
    const TypeCase& png = kTypes[14];
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    // A link to an existing file: the link stays, the file it names is replaced
    // and keeps its mode.
    WriteBytes(dir.file("real/a.png"), kOld);
    ASSERT_EQ(chmod(dir.file("real/a.png").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/a.png", dir.file("link.png").c_str()), 0);
    // A link through a link to a file not yet there: the file is created.
    ASSERT_EQ(symlink("real/b.png", dir.file("dangling.png").c_str()), 0);
    ASSERT_EQ(symlink("dangling.png", dir.file("twice.png").c_str()), 0);
    mode_t old_mask = umask(027);
    EXPECT_EQ(Save(png, dir.file("link.png")), 0);
    EXPECT_EQ(Save(png, dir.file("twice.png")), 0);
    EXPECT_EQ(Save(png, dir.file("fresh.png")), 0);
    umask(old_mask);
    struct Check {
        const char* name;
        const char* link;  // what the link says, or null for a plain file
        mode_t mode;       // of the file written
    } checks[] = {{"link.png", "real/a.png", 0640},
                  {"dangling.png", "real/b.png", 0640},
                  {"twice.png", "dangling.png", 0640},
                  {"fresh.png", nullptr, 0640}};
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        struct stat st;
        ASSERT_EQ(lstat(dir.file(c.name).c_str(), &st), 0);
        if (c.link) {
            ASSERT_TRUE(S_ISLNK(st.st_mode));
            char to[256] = {};
            ASSERT_GT(readlink(dir.file(c.name).c_str(), to, sizeof to - 1), 0);
            EXPECT_STREQ(to, c.link);
        }
        ASSERT_EQ(stat(dir.file(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        kvtest::TestImage img(16, 16, 8);
        EXPECT_EQ(load_file(dir.file(c.name).c_str(), img.get()), 0);
        EXPECT_EQ(img_width(img.get()), 97);
    }
    // An existing file keeps bits other than the umask's choice.
    ASSERT_EQ(chmod(dir.file("fresh.png").c_str(), 0604), 0);
    EXPECT_EQ(Save(png, dir.file("fresh.png")), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("fresh.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"dangling.png", "fresh.png", "link.png", "real", "twice.png"}));
    EXPECT_EQ(Listing(dir.file("real")), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(SaveSafety, AreasLargerThanTheFormatHoldsAreRefusedBeforeWriting) {
    struct Case {
        const char* what;
        int ftype;
        const char* ext;
        int bpp, w, h;
        int code;
    } cases[] = {
        {"JPG 65501 wide", 11, ".jpg", 8, 65501, 1, BAD_RANGE},
        {"JPG 65501 high", 12, ".jpg", 24, 1, 65501, BAD_RANGE},
        {"JPG 65500 wide", 11, ".jpg", 8, 65500, 1, 0},
        {"GIF 65536 wide", 6, ".gif", 8, 65536, 1, BAD_RANGE},
        {"GIF 65535 wide", 6, ".gif", 8, 65535, 1, 0},
        {"TGA 65536 high", 7, ".tga", 24, 1, 65536, BAD_RANGE},
        {"TGA 65535 high", 8, ".tga", 24, 1, 65535, 0},
        {"PCX 8-bit 65535 wide (a line of 65536 bytes)", 5, ".pcx", 8, 65535, 1, BAD_RANGE},
        {"PCX 8-bit 65534 wide", 5, ".pcx", 8, 65534, 1, 0},
        {"PCX 1-bit 65536 wide", 5, ".pcx", 1, 65536, 1, 0},
        {"PCX 65537 high", 5, ".pcx", 1, 1, 65537, BAD_RANGE},
        {"PNG 100001 wide (above libpng's default limit)", 14, ".png", 8, 100001, 1, 0},
        {"PNG 100001 high", 14, ".png", 1, 1, 100001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string name = dir.file(std::string("t") + c.ext);
        WriteBytes(name, kOld);
        kvtest::TestImage img(c.w, c.h, c.bpp);
        EXPECT_EQ(save_file(name.c_str(), img.get(), c.ftype), c.code);
        if (c.code) {
            ExpectTargetAsBefore(dir.path, std::string("t") + c.ext, true);
            continue;
        }
        kvtest::TestImage back(16, 16, 8);
        ASSERT_EQ(load_file(name.c_str(), back.get()), 0);
        EXPECT_EQ(img_width(back.get()), c.w < 16 ? 16 : c.w);
        EXPECT_EQ(img_height(back.get()), c.h < 16 ? 16 : c.h);
    }
}

TEST(SaveSafety, NamesThatCannotBeMadeAreRefusedWithCannotCreate) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0755), 0);
    kvtest::TestImage img(20, 10, 8);
    std::string too_long = dir.path + "/" + std::string(PATH_MAX, 'a') + ".png";
    for (const std::string& name :
         {dir.file("folder.png"), dir.file("missing/x.png"), too_long, dir.file("real/../x.png")}) {
        SCOPED_TRACE(name.substr(0, 80));
        EXPECT_EQ(save_file(name.c_str(), img.get(), 14), BAD_CRT);
    }
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"folder.png"});
}
