// Safe replacement of a file by a save: every file writer of the imaging
// library (libtiff, libpng, libjpeg, giflib and our own) writes through one
// SafeSave, so that a save that fails never loses the file it was to replace.
//
// safe_begin opens a new temporary file (a fresh name, created exclusively)
// in the folder of the target; the writer puts its bytes there; safe_commit
// flushes, syncs and closes it, checking each step, and only then renames it
// over the target. A failure at any step removes the temporary file: the
// target keeps its old bytes, or stays absent.
//
// - A target that is a symbolic link keeps the link: the file it points to
//   (followed through further links) is the one replaced.
// - A replaced file keeps its permission bits (and, where allowed, its
//   owner); a new file gets 0666 less the umask, as an ordinary create would.
// - A target that exists and is not a regular file (a device such as
//   /dev/null, a pipe) cannot be replaced: it is written directly.
// - Names of PATH_MAX characters or more are refused (-10); the folder is
//   opened once and the temporary file named relative to it, so a target
//   name just under PATH_MAX is kept whole.
//
// Result codes: -3 only when the system said there is no space (ENOSPC) or
// the quota is exhausted (EDQUOT); -10 for every other failure to create,
// write, sync, close or rename; 0 on success.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

struct SafeSave {
    int dirfd = -1;          // folder of the file replaced
    int fd = -1;             // the file being written
    std::string temp;        // its name in that folder; empty when written directly
    std::string base;        // name of the replaced file in that folder
    std::string shown;       // the target as the caller named it
    bool existed = false;    // the replaced file exists (its mode and owner are kept)
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    int err = 0;             // errno of the first failure, 0 while all went well
    FILE* stream = nullptr;  // safe_stream's stdio stream, closed by commit or discard
    bool open = false;

    SafeSave() = default;
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    ~SafeSave();
};

// Starts the save of `fname`: 0, or -10 when no file can be made there.
int safe_begin(SafeSave* s, const char* fname);
// Writes n bytes; false once a write has failed (the failure is kept).
bool safe_write(SafeSave* s, const void* p, size_t n);
// A stdio stream over the file for the libraries that write to one; its
// write failures are kept like those of safe_write. nullptr when it cannot
// be made (the failure is kept).
FILE* safe_stream(SafeSave* s);
// Notes a failure found by the writer itself (a codec error): the save will
// not be committed. errno_value 0 stands for an unspecified failure.
void safe_fail(SafeSave* s, int errno_value);
// The code of the first failure so far (see above), 0 when none.
int safe_error(const SafeSave* s);
// Finishes the save: flush, sync, close, keep mode, rename over the target.
// 0, -3 or -10; after a failure nothing of the save is left.
int safe_commit(SafeSave* s);
// Abandons the save: the temporary file is removed, the target untouched.
void safe_discard(SafeSave* s);

// Test hook: after `bytes` further bytes are written successfully, every
// write of a save fails with `errno_value` until reset with bytes = -1 (the
// default). Stands for a device that fills or fails part-way.
void safe_fail_writes_after(long long bytes, int errno_value);
