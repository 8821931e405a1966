// Safe replacement of a file by a save (see safe_save.h).
#include "platform/imglib/safe_save.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/imglib/errcodes.h"

namespace {

// Bytes the test hook still lets through, shared by every SafeSave. A negative value switches the
// hook off; 0 makes the next non-empty write fail.
long long g_fail_after = -1;
int g_fail_errno = 0;

// Takes an errno, not a result code. The two out-of-space errnos give BAD_DSK, and any other
// nonzero value gives BAD_CRT.
int code_of(int err) {
    if (err == 0) return NO_ERROR_CODE;
    return (err == ENOSPC || err == EDQUOT) ? BAD_DSK : BAD_CRT;
}

// The first error wins, so later failures caused by it cannot change the code reported. An err of
// 0 is stored as EIO, because 0 in s->err means no failure.
void keep_error(SafeSave* s, int err) {
    if (!s->err) s->err = err ? err : EIO;
}

// The file a save of `name` replaces: symbolic links followed (a dangling
// link names the file to create). false with errno set when the chain is
// too long or a link cannot be read.
bool resolve_target(const std::string& name, std::string* out, struct stat* st, bool* exists) {
    // Each pass follows one link; after 40 passes without reaching a file or a missing name, the
    // chain counts as a loop.
    std::string path = name;
    for (int depth = 0; depth < 40; ++depth) {
        if (lstat(path.c_str(), st) != 0) {
            if (errno != ENOENT) return false;
            *exists = false;
            *out = path;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            *out = path;
            return true;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0) return false;
        // readlink cuts a long name short without an error, so a completely filled buffer may hold
        // only part of the name.
        if ((size_t)n >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string to(link, (size_t)n);
        if (to.empty()) {
            errno = ENOENT;
            return false;
        }
        if (to[0] == '/') {
            path = to;
        } else {
            // A relative link is read from the folder holding the link: /a/b pointing to c/d
            // becomes /a/c/d.
            size_t slash = path.rfind('/');
            path = slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
        }
        if (path.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// A fresh name for the temporary file, created exclusively in the folder.
int create_temp(SafeSave* s) {
    // The counter changes on each attempt, so repeated tries differ even if the clock reading is
    // the same.
    static unsigned long counter = 0;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long long v = (unsigned long long)ts.tv_nsec * 2654435761ull ^ ((unsigned long long)getpid() << 20) ^
                               (++counter * 40503ull);
        std::string name = ".korvane-";
        for (int i = 0; i < 8; ++i, v /= 36) name += digits[v % 36];
        // O_EXCL makes an existing name fail with EEXIST, which leads to another try; any other
        // error ends the search. Mode 0600 holds until safe_commit sets the final bits.
        int fd = openat(s->dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            s->fd = fd;
            s->temp = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// A stdio cookie writer reports failure as 0, not as a negative count. The errno itself is kept in
// s->err by safe_write.
ssize_t stream_write(void* cookie, const char* buf, size_t n) {
    return safe_write(static_cast<SafeSave*>(cookie), buf, n) ? (ssize_t)n : 0;
}

// Leaves the descriptor open, since safe_commit still has to sync and chmod it after closing the
// stream.
int stream_close(void*) { return 0; }

}  // namespace

// A save that goes out of scope without a commit is abandoned.
SafeSave::~SafeSave() {
    if (open) safe_discard(this);
}

void safe_fail_writes_after(long long bytes, int errno_value) {
    g_fail_after = bytes;
    g_fail_errno = errno_value;
}

int safe_begin(SafeSave* s, const char* fname) {
    // Reusing an object whose save is still open abandons that save first.
    if (s->open) safe_discard(s);
    s->err = 0;
    s->temp.clear();
    s->shown = fname ? fname : "";
    if (!fname || !*fname || std::strlen(fname) >= PATH_MAX) {
        s->err = ENAMETOOLONG;
        return BAD_CRT;
    }
    std::string path;
    struct stat st;
    bool exists = false;
    if (!resolve_target(fname, &path, &st, &exists)) {
        s->err = errno;
        return BAD_CRT;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        s->err = EISDIR;
        return BAD_CRT;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written in place: there is nothing to rename over.
        s->fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (s->fd < 0) {
            s->err = errno;
            return code_of(s->err);
        }
        s->open = true;
        return NO_ERROR_CODE;
    }
    size_t slash = path.rfind('/');
    // A target directly under the root, such as /x, needs the folder "/", as the text before its
    // slash is empty.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    s->base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name ending in a slash leaves an empty base, which names a folder rather than a file.
    if (s->base.empty() || s->base == "." || s->base == "..") {
        s->err = EISDIR;
        return BAD_CRT;
    }
    s->dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s->dirfd < 0) {
        s->err = errno;
        return BAD_CRT;
    }
    s->existed = exists;
    if (exists) {
        s->mode = st.st_mode & 07777;
        s->uid = st.st_uid;
        s->gid = st.st_gid;
    } else {
        // umask can be read only by setting it, so the old value is put back at once. A mask of
        // 022 gives mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        s->mode = 0666 & ~mask;
    }
    int e = create_temp(s);
    // s->open is still false here, so the destructor would not release the folder descriptor; it
    // is closed by hand.
    if (e) {
        close(s->dirfd);
        s->dirfd = -1;
        s->err = e;
        return code_of(e);
    }
    s->open = true;
    return NO_ERROR_CODE;
}

bool safe_write(SafeSave* s, const void* p, size_t n) {
    if (!s->open || s->err) return false;
    const char* c = static_cast<const char*>(p);
    size_t allowed = n;
    // With 4 bytes left in the hook and n = 6, 4 bytes are written and the remaining 2 trigger the
    // failure below.
    if (g_fail_after >= 0 && (unsigned long long)g_fail_after < n) allowed = (size_t)g_fail_after;
    while (allowed) {
        ssize_t k = ::write(s->fd, c, allowed);
        if (k < 0) {
            if (errno == EINTR) continue;
            keep_error(s, errno);
            return false;
        }
        // write may accept fewer bytes than asked, so the loop carries on from where it stopped.
        c += k;
        allowed -= (size_t)k;
        n -= (size_t)k;
        if (g_fail_after >= 0) g_fail_after -= k;
    }
    if (n) {
        keep_error(s, g_fail_errno);
        return false;
    }
    return true;
}

FILE* safe_stream(SafeSave* s) {
    if (s->stream) return s->stream;
    if (!s->open) return nullptr;
    cookie_io_functions_t io{};
    io.write = stream_write;
    io.close = stream_close;
    s->stream = fopencookie(s, "wb", io);
    if (!s->stream) {
        keep_error(s, errno);
        return nullptr;
    }
    // With a 64 KB buffer, a failed write may show up only at a later call or at the flush in
    // safe_commit.
    setvbuf(s->stream, nullptr, _IOFBF, 1 << 16);
    return s->stream;
}

void safe_fail(SafeSave* s, int errno_value) { keep_error(s, errno_value); }

// Bytes still buffered in the stream have not been tried yet, so 0 here does not promise that the
// commit will succeed.
int safe_error(const SafeSave* s) { return code_of(s->err); }

int safe_commit(SafeSave* s) {
    // After a failed commit, a second call returns the same code, because safe_discard leaves
    // s->err alone.
    if (!s->open) return s->err ? code_of(s->err) : BAD_CRT;
    if (s->stream) {
        // Flushing comes before the check of s->err, so that a failure on the last buffered bytes
        // stops the rename.
        if (std::fflush(s->stream) != 0) keep_error(s, errno);
        std::fclose(s->stream);
        s->stream = nullptr;
    }
    if (s->err) {
        int rc = code_of(s->err);
        safe_discard(s);
        return rc;
    }
    bool replace = !s->temp.empty();
    if (replace) {
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // target's name on incomplete contents.
        if (fsync(s->fd) != 0) keep_error(s, errno);
        if (!s->err && fchmod(s->fd, s->mode) != 0) keep_error(s, errno);
        // Root saving over another user's file leaves it that user's.
        if (!s->err && s->existed && (s->uid != geteuid() || s->gid != getegid()))
            (void)!fchown(s->fd, s->uid, s->gid);
    }
    // close can report a late write error, so it is checked before the rename. fd is then cleared
    // so that safe_discard does not close it twice.
    if (close(s->fd) != 0) keep_error(s, errno);
    s->fd = -1;
    if (!s->err && replace && renameat(s->dirfd, s->temp.c_str(), s->dirfd, s->base.c_str()) != 0)
        keep_error(s, errno);
    if (s->err) {
        int rc = code_of(s->err);
        safe_discard(s);
        return rc;
    }
    if (replace) {
        // The new name is on disk once the folder is.
        fsync(s->dirfd);
        close(s->dirfd);
        s->dirfd = -1;
        s->temp.clear();
    }
    s->open = false;
    return NO_ERROR_CODE;
}

void safe_discard(SafeSave* s) {
    // The stream goes first: fclose may push buffered bytes through safe_write, which needs fd
    // still open.
    if (s->stream) {
        std::fclose(s->stream);
        s->stream = nullptr;
    }
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    if (s->dirfd >= 0) {
        // The unlink is relative to dirfd, so it has to precede closing the folder.
        if (!s->temp.empty()) unlinkat(s->dirfd, s->temp.c_str(), 0);
        close(s->dirfd);
        s->dirfd = -1;
    }
    s->temp.clear();
    s->open = false;
}
