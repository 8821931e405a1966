// A save that cannot write all of its file reports "Disk full" (-3) and
// leaves no partial file, for each format written here. The full disk is a
// file size limit set in a child process.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/files/formats2_util.h"

namespace {

struct Case {
    const char* what;
    const char* name;
    f2::Kind kind;
    int ftype;
    int (*save)(const char*, imgdes*, int);
};

const Case kCases[] = {
    {"PCX", "d.pcx", f2::Kind::Rgb24, 5, save_pcx},   {"GIF", "d.gif", f2::Kind::Pal8, 6, save_gif},
    {"TGA", "d.tga", f2::Kind::Rgb24, 7, save_tga},   {"TGA Comp", "d.tga", f2::Kind::Rgb24, 8, save_tga},
    {"BIF", "d.bif", f2::Kind::Gray8, 13, save_bif},  {"EPS", "d.eps", f2::Kind::Gray8, 15, save_eps},
};

// The save's result in the child, as its exit status (the code negated).
int SaveWithSizeLimit(const Case& c, const std::string& name, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        kvtest::TestImage img;
        f2::MakeImage(img, c.kind, 301, 257);
        int rc = c.save(name.c_str(), img.get(), c.ftype);
        _exit(-rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? -WEXITSTATUS(st) : 1000;
}

TEST(Formats2DiskFull, FailedWriteIsReportedAndThePartialFileRemoved) {
    f2::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string name = dir.file(c.name);
        EXPECT_EQ(SaveWithSizeLimit(c, name, 20000), BAD_DSK);
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "partial file left";
        // Without the limit the same save succeeds.
        EXPECT_EQ(SaveWithSizeLimit(c, name, RLIM_INFINITY), 0);
        EXPECT_EQ(access(name.c_str(), F_OK), 0);
    }
}

}  // namespace
