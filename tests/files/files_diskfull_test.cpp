// A TIF or JPG save that cannot write all of its file reports "Disk full"
// (-3) and leaves no partial file. The full disk is a file size limit set in
// a child process, so that nothing else of the test run is limited.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// The result of saving a photograph-like image of `bpp` bits as `ftype` in a
// child whose files may not grow beyond `limit` bytes.
int SaveInLimitedChild(const std::string& name, int bpp, int ftype, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        kvtest::TestImage img(301, 257, bpp);
        kvtest::FillPhotoLike(&img.d, 2);
        _exit(-save_file(name.c_str(), &img.d, ftype));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? -WEXITSTATUS(st) : 1000;
}

}  // namespace

TEST(FilesDiskFull, FailedWriteIsReportedAndThePartialFileRemoved) {
    TempDir dir;
    struct Case {
        const char* name;
        int bpp, ftype;
    } cases[] = {{"none.tif", 24, 0}, {"lzw.tif", 8, 1}, {"packbits.tif", 8, 2}, {"q75.jpg", 24, 11},
                 {"q50.jpg", 8, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = dir.file(c.name);
        EXPECT_EQ(SaveInLimitedChild(name, c.bpp, c.ftype, 2000), BAD_DSK);
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "partial file left";
        EXPECT_EQ(SaveInLimitedChild(name, c.bpp, c.ftype, RLIM_INFINITY), 0);
        EXPECT_GT(ReadBytes(name).size(), 2000u);
    }
}
