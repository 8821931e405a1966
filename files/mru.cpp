// The recent-file list: at most five full paths, most recent first, no two
// alike. Paths are compared byte for byte: on Linux two names that differ
// only in case are two files.
#include <cstdlib>
#include <cstring>

#include "core/korvane.h"
#include "files/file_cmds.h"

MRUFILENAMES MRUfilenames;

namespace {

int findName(const char* name) {
    for (int j = 0; j < MRUfilenames.count; ++j)
        if (std::strcmp(MRUfilenames.name[j], name) == 0) return j;
    return -1;
}

}  // namespace

int InitMRUfilenameList(HWND hWnd) {
    MRUfilenames.count = 0;
    for (char*& n : MRUfilenames.name) n = nullptr;
    MRUfilenames.fileMenuItemCount = 0;
    return NO_ERROR_CODE;
}

int InsertMRUfilename(HWND hWnd, const char* nameToAdd) {
    if (!nameToAdd) return BAD_DATA;
    MRUFILENAMES& m = MRUfilenames;
    int j = findName(nameToAdd);
    if (j >= 0) {
        char* keep = m.name[j];
        std::memmove(&m.name[1], &m.name[0], (size_t)j * sizeof(char*));
        m.name[0] = keep;
        return NO_ERROR_CODE;
    }
    char* copy = strdup(nameToAdd);
    if (!copy) return BAD_MEM;
    if (m.count == MRU_MAX) {
        std::free(m.name[MRU_MAX - 1]);
        --m.count;
    }
    std::memmove(&m.name[1], &m.name[0], (size_t)m.count * sizeof(char*));
    m.name[0] = copy;
    ++m.count;
    return NO_ERROR_CODE;
}

void DeleteMRUfilename(HWND hWnd, const char* nameToDelete) {
    MRUFILENAMES& m = MRUfilenames;
    int j = nameToDelete ? findName(nameToDelete) : -1;
    if (j < 0) return;
    std::free(m.name[j]);
    std::memmove(&m.name[j], &m.name[j + 1], (size_t)(m.count - 1 - j) * sizeof(char*));
    --m.count;
    m.name[m.count] = nullptr;
}

void TermMRUfilenameList(HWND hWnd) {
    MRUFILENAMES& m = MRUfilenames;
    for (int j = m.count - 1; j >= 0; --j) {
        std::free(m.name[j]);
        m.name[j] = nullptr;
    }
    m.count = 0;
}

std::string MRUMenuText(int k, const char* path) {
    std::string s = "&" + std::to_string(k) + " ";
    for (const char* p = path; p && *p; ++p) {
        if (*p == '&') s += '&';
        s += *p;
    }
    return s;
}
