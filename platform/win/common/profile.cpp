// Private profile files: "[section]" lines and "key=value" lines, read and
// written by name.
//
// The file is read whole on every call, split into lines that keep their own
// bytes (line ends included), and only the lines a write concerns are
// changed; everything else — comments, blank lines, lines of other programs,
// broken or binary lines — is written back as it was. A line counts as a
// section header when, after leading blanks, it starts with '[' and has a
// ']'; as a key line when it has an '=' after a non-empty name and does not
// start with ';' or '#'; any other line, and any line holding a 0 byte, is
// kept but never read.
//
// A write goes to a new file beside the profile (same folder, so the rename
// cannot cross file systems), is flushed to the disk, then renamed over the
// profile, and the folder is flushed: a crash leaves either the old or the
// new profile, never a part of one.
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace {

std::string configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        const passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
    }
    return h.empty() ? "" : h + "/.config";
}

std::string profilePath(LPCSTR file) {
    if (!file || !file[0]) return "";
    if (std::strchr(file, '/')) return file;
    std::string dir = configFolder();
    return dir.empty() ? "" : dir + "/" + file;
}

// Every folder of the path's parent, made 0700 when missing (what a private
// configuration folder should be).
bool makeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

enum ReadResult { READ_OK, READ_MISSING, READ_FAILED };

// The whole file. READ_FAILED for anything but a regular file read to its
// end: a write must then leave the file alone rather than replace what it
// could not read.
ReadResult readFile(const std::string& path, std::string* out) {
    out->clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? READ_MISSING : READ_FAILED;
    if (!S_ISREG(st.st_mode)) return READ_FAILED;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return READ_FAILED;
    char buf[16384];
    ReadResult r = READ_OK;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) r = READ_FAILED;
        if (n <= 0) break;
        out->append(buf, (size_t)n);
    }
    close(fd);
    return r;
}

enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

struct Line {
    std::string raw;  // the bytes of the line, its end included
    LineKind kind;
    std::string name;   // section or key name, blanks removed
    std::string value;  // key lines: the value, blanks and quotes removed
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

Line parseLine(const std::string& raw) {
    Line l{raw, LINE_OTHER, "", ""};
    if (raw.find('\0') != std::string::npos) return l;
    std::string t = trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close == std::string::npos) return l;
        l.kind = LINE_SECTION;
        l.name = trim(t.substr(1, close - 1));
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return l;
    l.name = trim(t.substr(0, eq));
    if (l.name.empty()) return l;
    l.kind = LINE_KEY;
    l.value = trim(t.substr(eq + 1));
    if (l.value.size() >= 2 && (l.value[0] == '"' || l.value[0] == '\'') && l.value.back() == l.value[0])
        l.value = l.value.substr(1, l.value.size() - 2);
    return l;
}

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(parseLine(text.substr(start, end - start)));
        start = end;
    }
    return lines;
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// [first, end) of the first section of that name: the header's index and the
// index of the next header (or the end). False when there is none.
bool findSection(const std::vector<Line>& lines, const char* section, size_t* first, size_t* end) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LINE_SECTION || !sameName(lines[i].name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != LINE_SECTION) ++j;
        *first = i;
        *end = j;
        return true;
    }
    return false;
}

const Line* findKey(const std::vector<Line>& lines, const char* section, const char* key) {
    size_t first, end;
    if (!findSection(lines, section, &first, &end)) return nullptr;
    for (size_t i = first + 1; i < end; ++i)
        if (lines[i].kind == LINE_KEY && sameName(lines[i].name, key)) return &lines[i];
    return nullptr;
}

std::vector<Line> loadProfile(LPCSTR file) {
    std::string path = profilePath(file), text;
    if (path.empty() || readFile(path, &text) != READ_OK) return {};
    return splitLines(text);
}

// Copies a list of names, each ended by a 0, the list by another.
DWORD copyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (size < 2) {
        if (size == 1) buffer[0] = 0;
        return 0;
    }
    DWORD n = 0;
    for (const std::string& s : names) {
        if (n + s.size() + 2 > size) {
            // Cut as the system does: what fits, then the two zeros.
            DWORD room = size - 2 - n;
            std::memcpy(buffer + n, s.data(), room);
            n += room;
            buffer[n] = 0;
            buffer[n + 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + n, s.c_str(), s.size() + 1);
        n += (DWORD)s.size() + 1;
    }
    buffer[n] = 0;
    return n;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// Replaces the file at `path` by `data`: a new file beside it, flushed, then
// renamed over it, then the folder flushed.
bool replaceFile(const std::string& path, const std::string& data) {
    if (!makeParents(path)) return false;
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, data) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        unlink(name.data());
        return false;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool hasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Names and values a line of the file can hold and read back as given.
bool storable(LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return false;
    std::string s = trim(section);
    if (s.empty() || s != section || std::strchr(section, ']')) return false;
    if (key) {
        std::string k = trim(key);
        if (k.empty() || k != key || std::strchr(key, '=') || k[0] == '[' || k[0] == ';' || k[0] == '#')
            return false;
    }
    return true;
}

}  // namespace

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) {
    if (!section || !key) return (UINT)defaultValue;
    std::vector<Line> lines = loadProfile(file);
    const Line* l = findKey(lines, section, key);
    if (!l) return (UINT)defaultValue;
    const char* p = l->value.c_str();
    char* end;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || !(p[0] == '-' || (p[0] >= '0' && p[0] <= '9')))
        return (UINT)defaultValue;
    return (UINT)(int)v;
}

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR file) {
    if (!buffer || size == 0) return 0;
    std::vector<Line> lines = loadProfile(file);
    if (!section || !key) {
        std::vector<std::string> names;
        size_t first = 0, end = lines.size();
        if (section && !findSection(lines, section, &first, &end)) return copyList(names, buffer, size);
        for (size_t i = section ? first + 1 : 0; i < end; ++i)
            if (lines[i].kind == (section ? LINE_KEY : LINE_SECTION)) names.push_back(lines[i].name);
        return copyList(names, buffer, size);
    }
    const Line* l = findKey(lines, section, key);
    std::string text = l ? l->value : trim(defaultValue ? defaultValue : "");
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return (DWORD)n;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!storable(section, key, value)) return FALSE;
    std::string path = profilePath(file);
    if (path.empty()) return FALSE;
    std::string text;
    if (readFile(path, &text) == READ_FAILED) return FALSE;
    std::vector<Line> lines = splitLines(text);
    size_t first = 0, end = 0;
    const bool found = findSection(lines, section, &first, &end);
    if (!key) {
        if (!found) return TRUE;
        lines.erase(lines.begin() + (long)first, lines.begin() + (long)end);
    } else {
        size_t at = end;
        bool replace = false;
        if (found) {
            for (size_t i = first + 1; i < end; ++i)
                if (lines[i].kind == LINE_KEY && sameName(lines[i].name, key)) {
                    at = i;
                    replace = true;
                    break;
                }
        }
        if (!value) {
            if (!replace) return TRUE;
            lines.erase(lines.begin() + (long)at);
        } else {
            Line entry = parseLine(std::string(key) + "=" + value + "\n");
            if (replace) {
                entry.raw = lines[at].name + "=" + value + "\n";
                lines[at] = entry;
            } else if (found) {
                // After the section's last non-blank line.
                size_t after = first + 1;
                for (size_t i = first + 1; i < end; ++i)
                    if (!trim(lines[i].raw).empty()) after = i + 1;
                if (after > 0 && !lines[after - 1].raw.empty() && lines[after - 1].raw.back() != '\n')
                    lines[after - 1].raw += "\n";
                lines.insert(lines.begin() + (long)after, entry);
            } else {
                if (!lines.empty() && lines.back().raw.back() != '\n') lines.back().raw += "\n";
                lines.push_back(parseLine(std::string("[") + section + "]\n"));
                lines.push_back(entry);
            }
        }
    }
    std::string out;
    for (const Line& l : lines) out += l.raw;
    return replaceFile(path, out) ? TRUE : FALSE;
}
