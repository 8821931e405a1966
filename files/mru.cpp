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
    MRUfilenames.fileMenuItemCount = GetMenuItemCount(GetSubMenu(GetMenu(hWnd), 0));
    if (MRUfilenames.fileMenuItemCount < 0) MRUfilenames.fileMenuItemCount = 0;
    return NO_ERROR_CODE;
}

int AddMRUFilenamesToMenu(HWND hWnd, HMENU hMenu) {
    MRUFILENAMES& m = MRUfilenames;
    if (!hMenu || m.fileMenuItemCount < 1) return NO_ERROR_CODE;
    // The entries and their separator sit just above Exit, the last item.
    int start = m.fileMenuItemCount - 1;
    for (int extra = GetMenuItemCount(hMenu) - m.fileMenuItemCount; extra > 0; --extra)
        DeleteMenu(hMenu, (UINT)start, MF_BYPOSITION);
    if (m.count == 0) return NO_ERROR_CODE;
    for (int k = 1; k <= m.count; ++k)
        InsertMenu(hMenu, (UINT)(start + k - 1), MF_BYPOSITION | MF_STRING, (UINT_PTR)(108 + k),
                   MRUMenuText(k, m.name[k - 1]).c_str());
    InsertMenu(hMenu, (UINT)(start + m.count), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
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
    // Appended rather than "&" + text: GCC 12 reports a false overlap
    // (-Wrestrict) in the inlined insert of that operator at -O3.
    std::string s = "&";
    s += std::to_string(k);
    s += ' ';
    for (const char* p = path; p && *p; ++p) {
        if (*p == '&') s += '&';
        s += *p;
    }
    return s;
}
