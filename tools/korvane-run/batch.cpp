// Batch runs: a pool of worker processes, one input file each, with a
// progress line on a terminal and a report of the files that failed.
//
// Each worker is this program run on one file, so a file that fails or even
// crashes its worker costs only that file, and the one-file run's messages,
// checks and safe replace of the output apply unchanged. The workers' own
// parallelism is turned down to one thread (unless KORVANE_THREADS is set),
// since the pool already keeps every core busy.
#include "tools/korvane-run/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/command_table.h"
#include "files/files.h"

// Runs one command chain over many inputs by starting the program again for each of them. RunBatch
// parses and checks the arguments, works out every output path, then keeps up to `jobs` workers
// alive in a single poll loop. A Worker ties a process to the pipe that carries its stderr, and
// end of file on that pipe is what makes the loop reap the process and judge its exit status. The
// workers receive `environ`, so a variable set in this process before they start reaches them too.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// `jobs` stays 0 when --jobs is not given, and RunBatch then uses the core count. `area` and
// `type` are kept as the text given, because the workers get them as arguments again; an empty
// string means the option was absent.
struct Options {
    std::string area, type, outdir;
    int jobs = 0;
    std::vector<std::string> inputs;
    std::vector<std::string> chain;  // the words after "--"
};

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "korvane-run: %s (see korvane-run --help)\n", msg.c_str());
    return 2;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The output path of `input`: the folder, the input's file name, and with a
// type given that type's extension in place of the name's own.
std::string output_for(const Options& o, const std::string& input, const char* typeExt) {
    std::string name = base_name(input);
    if (typeExt) {
        // Only the last extension goes: with ".bmp" as the type's extension, "a.tar.gz" becomes
        // "a.tar.bmp". A name whose only dot is its first character, such as ".scan", counts as
        // having no extension and becomes ".scan.bmp" instead of losing its whole name.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.erase(dot);
        name += typeExt;
    }
    std::string dir = o.outdir;
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

int cores() {
    // sysconf gives -1 when the count is not available; one worker is the fallback.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// The extension of a type given as a number 0..15 or a type name, or null.
const char* type_extension(const std::string& type) {
    char* end = nullptr;
    const long v = std::strtol(type.c_str(), &end, 10);
    // Text that is a number to its last character is judged as a number alone, so an out-of-range
    // one gives null and is not tried as a name. Text such as "8x" leaves `end` on the "x" and
    // goes on to the name search.
    if (!type.empty() && end && *end == 0) return v >= 0 && v < FILE_TYPE_COUNT ? FileList[v].fextn : nullptr;
    for (int t = 0; t < FILE_TYPE_COUNT; ++t) {
        const char* name = kv_find_string_resource((UINT)t);
        if (name && strcasecmp(name, type.c_str()) == 0) return FileList[t].fextn;
    }
    return nullptr;
}

// Fills `o` from left to right, so an option given twice keeps its last value, and options and
// inputs may be mixed up to "--". On false, `err` holds the message and RunBatch ends as a usage
// error before it has touched the disk.
bool parse(const std::vector<std::string>& a, Options* o, std::string* err) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w == "--") {
            // Everything after the first "--" belongs to the chain word for word, which is why the
            // loop stops here and does not look for options in it.
            o->chain.assign(a.begin() + (long)i + 1, a.end());
            break;
        }
        if (w == "--area" || w == "--type" || w == "--jobs" || w == "--outdir") {
            if (i + 1 >= a.size()) {
                *err = w + " needs a value";
                return false;
            }
            const std::string& v = a[++i];
            if (w == "--area") o->area = v;
            if (w == "--type") o->type = v;
            if (w == "--outdir") o->outdir = v;
            if (w == "--jobs") {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                // Text after the number is refused, as is an empty value. A number too large for a
                // long needs no errno check, since strtol then returns the largest long, which is
                // above 1024.
                if (v.empty() || *end || n < 1 || n > 1024) {
                    *err = "--jobs takes a number of workers from 1 to 1024, not '" + v + "'";
                    return false;
                }
                o->jobs = (int)n;
            }
            continue;
        }
        if (w.rfind("--", 0) == 0) {
            *err = "unknown option " + w;
            return false;
        }
        o->inputs.push_back(w);
    }
    if (o->outdir.empty()) {
        *err = "--outdir needs a folder";
        return false;
    }
    if (o->inputs.empty()) {
        *err = "a batch run needs at least one INPUT";
        return false;
    }
    // Every command of the chain must be known before anything runs.
    bool atName = true;
    for (const std::string& w : o->chain) {
        if (w == "+") {
            atName = true;
            continue;
        }
        // Only the first word and a word right after "+" are looked up; the words between are
        // arguments. "area" is let through by name because the one-file run handles it itself,
        // outside the command table.
        if (atName && w != "area" && !FindCommandByBatchName(w)) {
            *err = "unknown command '" + w + "' (korvane-run --list names them)";
            return false;
        }
        atName = false;
    }
    return true;
}

// One running process. `index` is its place in the list of inputs, needed because workers end in
// any order. `err` gathers the stderr text until the pipe closes. RunBatch closes `fd` and waits
// for `pid` before it drops the entry.
struct Worker {
    pid_t pid;
    int fd;  // read end of the worker's stderr
    size_t index;
    std::string err;
};

// The terminal line: files done, failed, rate, time left.
void draw_progress(size_t done, size_t failed, size_t total, Clock::time_point start) {
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t finished = done + failed;
    // The rate counts failed files too, since they also use up time. With 30 of 100 finished after
    // 12 seconds it is 2.5 files/s, and the 70 left show as 0:28. Until a file has finished there
    // is no rate and the time left stays "?".
    const double rate = secs > 0 ? finished / secs : 0.0;
    char left[32] = "?";
    if (rate > 0) {
        const long s = (long)((total - finished) / rate + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
    }
    std::fprintf(stderr, "\r\033[Kkorvane-run: %zu/%zu done, %zu failed, %.1f files/s, %s left", done, total, failed,
                 rate, left);
    std::fflush(stderr);
}

// The worker's message lines without the program's prefix, joined by "; ".
std::string worker_message(const std::string& err, int status) {
    std::string msg;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t nl = err.find('\n', pos);
        if (nl == std::string::npos) nl = err.size();
        std::string line = err.substr(pos, nl - pos);
        pos = nl + 1;
        // 13 is the length of the prefix "korvane-run: ", which report_failure puts in front of
        // the whole message again.
        if (line.rfind("korvane-run: ", 0) == 0) line.erase(0, 13);
        if (line.empty() || line.rfind("usage:", 0) == 0 || line.rfind("       korvane-run", 0) == 0 ||
            line.rfind("INPUT is", 0) == 0)
            continue;
        if (!msg.empty()) msg += "; ";
        msg += line;
    }
    // A worker killed by a signal may have written nothing, or only part of its messages, so the
    // signal is added after whatever text there is.
    if (WIFSIGNALED(status)) {
        if (!msg.empty()) msg += "; ";
        msg += "the worker ended on signal " + std::to_string(WTERMSIG(status));
    }
    if (msg.empty()) msg = "failed with exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return msg;
}

// Starts one worker and fills in its pid and pipe; on false no descriptor is left open. The
// arguments follow the one-file form: options, input, output, chain. Because --outdir is not among
// them before the chain, the worker does not start a batch of its own.
bool spawn(const char* self, const Options& o, const std::string& input, const std::string& output, Worker* w) {
    std::vector<std::string> args = {self};
    if (!o.area.empty()) args.insert(args.end(), {"--area", o.area});
    if (!o.type.empty()) args.insert(args.end(), {"--type", o.type});
    args.push_back(input);
    args.push_back(output);
    args.insert(args.end(), o.chain.begin(), o.chain.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so `args` must be complete before this loop
    // and stay unchanged until posix_spawn returns.
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both ends of this pipe out of the workers started later. A stray copy of
    // a write end there would hold back the end of file for this worker. The dup2 below gives the
    // worker its stderr as a copy without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    const int rc = posix_spawn(&w->pid, self, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or the read end would never report end of file after
    // the worker has gone.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    w->fd = fds[0];
    return true;
}

}  // namespace

bool IsBatchRun(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        // An --outdir after "--" is a word of the command chain and does not make the run a batch.
        if (a == "--") return false;
        if (a == "--outdir") return true;
    }
    return false;
}

int RunBatch(const char* self, const std::vector<std::string>& args) {
    Options o;
    std::string err;
    if (!parse(args, &o, &err)) return usage_error(err);
    const char* typeExt = nullptr;
    if (!o.type.empty()) {
        typeExt = type_extension(o.type);
        if (!typeExt) return usage_error("unknown file type '" + o.type + "'");
    }
    // Two inputs of the same name would write one output.
    std::map<std::string, std::string> outputs;
    std::vector<std::string> outs;
    // Without --type, a/x.bmp and b/x.bmp collide; with it, x.bmp and x.png from one folder do
    // too. `outs` keeps the paths in input order so that outs[i] belongs to inputs[i], while the
    // map only serves to find the clash.
    for (const std::string& in : o.inputs) {
        std::string out = output_for(o, in, typeExt);
        auto [it, fresh] = outputs.emplace(out, in);
        if (!fresh) return usage_error("'" + it->second + "' and '" + in + "' would both write " + out);
        outs.push_back(out);
    }
    // mkdir also reports EEXIST for a plain file of that name, so the stat below has to confirm
    // that it is a folder.
    if (mkdir(o.outdir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "korvane-run: cannot create the folder %s: %s\n", o.outdir.c_str(), std::strerror(errno));
        return 1;
    }
    struct stat st;
    if (stat(o.outdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return usage_error(o.outdir + " is not a folder");

    char exe[4096];
    // posix_spawn does not search PATH, so a bare program name in `self` would not be found; the
    // link gives the full path. readlink adds no terminator, hence the spare byte. If it fails,
    // the caller's `self` is used.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        self = exe;
    }
    int jobs = o.jobs ? o.jobs : cores();
    if ((size_t)jobs > o.inputs.size()) jobs = (int)o.inputs.size();
    // The last 0 keeps a value that is already set. A single worker is left to its own thread
    // setting, as nothing else competes with it for the cores.
    if (jobs > 1) setenv("KORVANE_THREADS", "1", 0);

    const bool tty = isatty(2);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastDraw{};
    std::vector<Worker> running;
    std::vector<std::pair<std::string, std::string>> failures;  // input, message
    size_t next = 0, done = 0;

    auto report_failure = [&](size_t index, const std::string& msg) {
        failures.emplace_back(o.inputs[index], msg);
        if (tty) std::fprintf(stderr, "\r\033[K");
        std::fprintf(stderr, "korvane-run: %s: %s\n", o.inputs[index].c_str(), msg.c_str());
    };

    while (next < o.inputs.size() || !running.empty()) {
        while (next < o.inputs.size() && (int)running.size() < jobs) {
            Worker w{0, -1, next, {}};
            if (spawn(self, o, o.inputs[next], outs[next], &w))
                running.push_back(w);
            else
                report_failure(next, std::string("cannot start a worker: ") + std::strerror(errno));
            ++next;
        }
        // Reached with nothing running when no worker in this round could be started; going on
        // would poll an empty list, which without a terminal would wait forever.
        if (running.empty()) continue;
        std::vector<pollfd> pfds;
        for (const Worker& w : running) pfds.push_back({w.fd, POLLIN, 0});
        // On a terminal the wait ends after 200 ms, so the rate and time left move on while the
        // workers are silent. Otherwise it sleeps until a pipe has something to report.
        poll(pfds.data(), pfds.size(), tty ? 200 : -1);
        // Going backwards matters: pfds[k] belongs to running[k], and erasing entry k shifts only
        // the entries behind it, which are already handled.
        for (size_t k = running.size(); k-- > 0;) {
            if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker& w = running[k];
            char buf[4096];
            const ssize_t got = read(w.fd, buf, sizeof buf);
            if (got > 0) {
                // Text past about 64 KB is still read but thrown away; if reading stopped, the
                // pipe would fill and the worker would block in its write.
                if (w.err.size() < 65536) w.err.append(buf, (size_t)got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // End of file, or a read error other than EINTR, finishes this worker.
            close(w.fd);
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                ++done;
            else
                report_failure(w.index, worker_message(w.err, status));
            running.erase(running.begin() + (long)k);
        }
        if (tty && Clock::now() - lastDraw > std::chrono::milliseconds(100)) {
            draw_progress(done, failures.size(), o.inputs.size(), start);
            lastDraw = Clock::now();
        }
    }
    if (tty) {
        draw_progress(done, failures.size(), o.inputs.size(), start);
        std::fprintf(stderr, "\n");
    }
    if (failures.empty()) return 0;
    std::fprintf(stderr, "korvane-run: %zu of %zu files failed:", failures.size(), o.inputs.size());
    for (const auto& f : failures) std::fprintf(stderr, " %s", f.first.c_str());
    std::fprintf(stderr, "\n");
    return 1;
}
