// korvane-run: runs commands of the workbench on an image file, without a
// screen, through the same command table, dialogs and operation frame as the
// menu.
//
//   korvane-run [--area L,T,R,B] [--type TYPE] INPUT OUTPUT [COMMAND [ARG ...] [+ COMMAND [ARG ...]] ...]
//   korvane-run --info FILE
//   korvane-run --list
//
// Exit status: 0 done, 1 a command, the load or the save failed (message on
// stderr, OUTPUT not written), 2 usage error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/frame.h"
#include "files/file_cmds.h"
#include "files/files.h"
#include "platform/win/headless.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "tools/korvane-run/batch.h"
#include "ui/param_dialogs.h"

namespace {

// Runs a chain of commands on one image in memory and saves the result, or prints file details or
// the command list. main starts the program without a screen, picks the mode, and in the one-file
// mode settles the file type before it loads the input, sets the area, runs the commands in order
// and saves. Messages arrive through observe_box, which records an error in this flag; run_command
// clears it before a command and turns it into the status afterwards. Global `Image` is the
// picture that the area, the commands and the save share.
bool g_failed = false;

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: korvane-run [--area L,T,R,B] [--type TYPE] INPUT OUTPUT [COMMAND [ARG ...] [+ COMMAND "
                 "[ARG ...]] ...]\n"
                 "       korvane-run [--area L,T,R,B] [--type TYPE] [--jobs N] --outdir DIR INPUT... [-- COMMAND "
                 "[ARG ...] [+ ...]]\n"
                 "       korvane-run --info FILE\n"
                 "       korvane-run --list\n"
                 "       korvane-run --help\n"
                 "INPUT is an image file or new:W,H,BPP; COMMAND is a name from --list. With --outdir every INPUT\n"
                 "runs the same commands in a worker of its own (N workers, default: one per core) and is written to\n"
                 "DIR under its own name (with TYPE's extension when --type is given); a file that fails is named\n"
                 "and the others go on. Exit status: 0 done, 1 failed (in a batch: any file), 2 usage error.\n");
}

int fail_usage(const std::string& msg) {
    std::fprintf(stderr, "korvane-run: %s\n", msg.c_str());
    usage(stderr);
    return 2;
}

// Stands in for the person reading message boxes. Only the stop icon counts as a failure and goes
// to stderr; other texts are results or notices and go to stdout.
void observe_box(const headless::MessageBoxRecord& r) {
    if ((r.type & MB_ICONMASK) == MB_ICONSTOP) {
        std::fprintf(stderr, "korvane-run: %s\n", r.text.c_str());
        g_failed = true;
    } else {
        std::printf("%s\n", r.text.c_str());
    }
}

// Reads exactly `n` whole numbers separated by commas, with nothing after the last: for n = 3,
// "640,480,24" passes, while "640,480" and "640,480,24,1" do not. On false, `out` may already hold
// the first values, so callers must not use it.
bool parse_ints(const std::string& s, int n, long* out) {
    const char* p = s.c_str();
    for (int i = 0; i < n; ++i) {
        char* end;
        errno = 0;
        long v = std::strtol(p, &end, 10);
        // errno is cleared before each strtol because only ERANGE tells an overflow from a real
        // value at the limit.
        if (end == p || errno) return false;
        out[i] = v;
        p = end;
        if (i < n - 1) {
            if (*p != ',') return false;
            ++p;
        }
    }
    return *p == 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// The file type named by --type: a number 0..15 or a type name.
int parse_type(const std::string& s) {
    long v;
    // A single number is settled here, so 16 gives -1 and is never compared with the names. The
    // names are the string resources 0 to 15, numbered like the types, and case does not matter.
    if (parse_ints(s, 1, &v)) return (v >= 0 && v <= 15) ? (int)v : -1;
    for (int t = 0; t <= 15; ++t) {
        char name[32];
        if (LoadString(hThisInstance, (UINT)t, name, sizeof name) > 0 && lower(name) == lower(s)) return t;
    }
    return -1;
}

// The extension of OUTPUT as save_file takes it (lower case, with its dot),
// or "" when the file-name part has none.
std::string extension_of(const std::string& out) {
    size_t slash = out.rfind('/');
    size_t dot = out.rfind('.');
    // A dot before the last slash belongs to a folder: "out.d/picture" has no extension, while
    // "out.d/Picture.BMP" gives ".bmp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lower(out.substr(dot));
}

// --type only chooses among the types of OUTPUT's extension: the extension
// picks the format that is written, so another format's type would be
// written as something else than it says.
bool type_fits_name(int type, const std::string& out) { return extension_of(out) == FileList[type].fextn; }

// Lowest-numbered type whose extension matches the output name.
int type_from_name(const std::string& out) {
    std::string ext = extension_of(out);
    // The test for an empty extension keeps a name without one from matching any type, and the
    // caller then asks for --type.
    for (int t = 0; t <= 15 && !ext.empty(); ++t)
        if (ext == FileList[t].fextn) return t;
    return -1;
}

// Each list ends with -1. A depth other than 1 or 8 is looked up in the 24-bit list.
bool type_allowed(int type, int bpp) {
    const signed char* list = bpp == 1 ? Savlist1 : bpp == 8 ? Savlist8 : Savlist24;
    for (; *list != -1; ++list)
        if (*list == type) return true;
    return false;
}

// Sets the area the commands work on; a refused text leaves the image as it was. Used for --area
// and for the "area" command, so the limits are those of the image at that moment, after any
// command that changed its size.
bool set_area(const std::string& text) {
    long v[4];
    if (!parse_ints(text, 4, v)) return false;
    // Both corners belong to the area, so the right and bottom values must be below the width and
    // height: the whole of a 100 by 50 image is 0,0,99,49. Equal corners are allowed and mean one
    // pixel wide or high.
    if (v[0] < 0 || v[1] < 0 || v[0] > v[2] || v[1] > v[3] || v[2] >= img_width(&Image) ||
        v[3] >= img_height(&Image))
        return false;
    setimagearea(&Image, (unsigned)v[0], (unsigned)v[1], (unsigned)v[2], (unsigned)v[3]);
    SyncAreaData();
    if (HistoData.hwnd) {
        UpdateFlag |= UF_HISTOGRAM;
        InvalidateRect(HistoData.hwnd, nullptr, TRUE);
    }
    return true;
}

// Prints the commands that CommandRuns accepts, with their arguments. The fields come from the
// same CommandDlgFields call that run_command uses, so the order shown is the order in which the
// arguments are taken.
int list_commands() {
    int n;
    const CommandRow* rows = CommandTable(&n);
    for (int i = 0; i < n; ++i) {
        const CommandRow* r = &rows[i];
        if (!CommandRuns(r)) continue;
        std::string line = CommandBatchName(r);
        int dlg;
        std::vector<DlgField> fields;
        if (CommandDlgFields(r, &dlg, &fields)) {
            for (const DlgField& f : fields) {
                std::string nm = f.name;
                // Spaces become underscores so that each argument reads as one word: "new width"
                // is shown as NEW_WIDTH.
                for (char& c : nm) c = c == ' ' ? '_' : (char)std::toupper((unsigned char)c);
                line += " " + nm + "[" + DlgFieldLimits(f) + "]";
            }
        }
        std::string menu = r->menuText ? r->menuText : "(no menu item)";
        std::printf("%-16s %s\n", line.c_str(), ("  " + std::to_string(r->id) + "  " + menu).c_str());
    }
    return 0;
}

// Runs one command: 0 done, 1 failed, 2 usage error.
int run_command(const std::vector<std::string>& words) {
    // `words` must not be empty; main makes sure of that when it splits the chain.
    const std::string& name = words[0];
    if (name == "area") {
        if (words.size() != 2 || !set_area(words[1])) {
            std::fprintf(stderr, "korvane-run: bad area '%s' (L,T,R,B inside the image)\n",
                         words.size() > 1 ? words[1].c_str() : "");
            return 2;
        }
        return 0;
    }
    const CommandRow* row = FindCommandByBatchName(name);
    if (!row) {
        std::fprintf(stderr, "korvane-run: unknown command '%s' (see --list)\n", name.c_str());
        return 2;
    }
    int dlg = 0;
    std::vector<DlgField> fields;
    bool hasDialog = CommandDlgFields(row, &dlg, &fields);
    std::vector<std::string> args(words.begin() + 1, words.end());
    // Arguments match the dialog's fields by position. Fewer than there are fields is allowed: the
    // script types only those given and leaves the other fields as the dialog has them.
    if (args.size() > fields.size()) {
        std::fprintf(stderr, "korvane-run: %s takes %zu argument(s)\n", name.c_str(), fields.size());
        return 2;
    }
    bool badRadio = false;
    if (hasDialog) {
        headless::ClearDialogScripts();
        // The script must be in place before DoCommand, which is where the dialog comes up. It
        // fills the fields and presses OK as a user would, so the dialog's own checks apply to the
        // values.
        headless::OnDialog(dlg, [&](HWND d) {
            for (size_t k = 0; k < args.size(); ++k) {
                const DlgField& f = fields[k];
                if (f.kind != DF_RADIO) {
                    headless::TypeText(d, f.ctl, args[k]);
                } else {
                    long idx;
                    // For a radio group, `spin` is the number of choices and `ctl` the first
                    // button, so the index counts from 0 and the buttons need consecutive ids.
                    // With three choices, 2 clicks ctl + 2 and 3 is refused. The script then
                    // returns without pressing OK.
                    if (!parse_ints(args[k], 1, &idx) || idx < 0 || idx >= f.spin) {
                        badRadio = true;
                        return;
                    }
                    headless::Click(d, f.ctl + (int)idx);
                }
            }
            headless::Click(d, IDOK);
        });
    }
    // Cleared here so that only errors reported during this command decide its status.
    g_failed = false;
    DoCommand(hWndMain, row->id, nullptr, 0);
    // The script holds references to local variables of this function, so it must not outlive the
    // call.
    headless::ClearDialogScripts();
    // Tested before the left-open check, because a bad choice also ends the script without OK and
    // should count as a usage error, not as values the dialog refused.
    if (badRadio) {
        std::fprintf(stderr, "korvane-run: %s: a choice is out of range\n", name.c_str());
        return 2;
    }
    if (hasDialog && headless::DialogLeftOpen()) {
        std::fprintf(stderr, "korvane-run: %s: the dialog refused the values and was cancelled\n", name.c_str());
        return 1;
    }
    return g_failed ? 1 : 0;
}

// Returns 2 only for a malformed "new:" text, which main answers with the usage. A failure to
// create or open the image gives 1, after error_handler has been called with the code.
int load_input(const std::string& input) {
    if (input.rfind("new:", 0) == 0) {
        long v[3];
        // Only the depths 1, 8 and 24 and sides from 1 to 1000000 are taken; "new:640,480,24"
        // makes a 640 by 480 image.
        if (!parse_ints(input.substr(4), 3, v) || (v[2] != 1 && v[2] != 8 && v[2] != 24) || v[0] < 1 ||
            v[1] < 1 || v[0] > 1000000 || v[1] > 1000000)
            return 2;
        int rc = NewImage(hWndMain, (int)v[0], (int)v[1], (int)v[2]);
        if (rc) {
            error_handler(hWndMain, rc);
            return 1;
        }
        return 0;
    }
    int rc = OpenImageFile(hWndMain, input.c_str());
    if (rc) {
        error_handler(hWndMain, rc, input.c_str());
        return 1;
    }
    return 0;
}

// The area limits what the commands change, not what is written, so it is widened to the whole
// image for the save and put back afterwards, whether the save worked or not.
int save_output(const std::string& out, int type) {
    imgdes saved;
    copyimgdes(&Image, &saved);
    setimagearea(&Image, 0, 0, (unsigned)img_width(&Image) - 1, (unsigned)img_height(&Image) - 1);
    int rc = save_file(out.c_str(), &Image, type);
    // Only the four corners are put back, not the whole descriptor, so that other fields of
    // `Image` keep the values they have after save_file.
    Image.stx = saved.stx;
    Image.sty = saved.sty;
    Image.endx = saved.endx;
    Image.endy = saved.endy;
    if (rc) {
        error_handler(hWndMain, rc, out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) {
        usage(stderr);
        return 2;
    }
    RegisterKorvaneResources();
    if (KorvaneStartup(argv[0]) != 0) {
        std::fprintf(stderr, "korvane-run: the program could not start\n");
        return 1;
    }
    // Installed before any mode runs, so that message boxes raised while loading, running commands
    // or saving reach the console.
    headless::SetMessageBoxObserver(observe_box);

    if (a[0] == "--help") {
        usage(stdout);
        return 0;
    }
    // Tested over all the arguments, because --outdir may stand anywhere before "--". It has to
    // come before the one-file parsing, which would refuse --outdir as unknown.
    if (IsBatchRun(a)) return RunBatch(argv[0], a);
    if (a[0] == "--list") {
        if (a.size() != 1) return fail_usage("--list takes no argument");
        return list_commands();
    }
    if (a[0] == "--info") {
        if (a.size() != 2) return fail_usage("--info takes one file name");
        int rc = getInfoOnFile(hWndMain, a[1].c_str());
        if (rc) {
            error_handler(hWndMain, rc, a[1].c_str());
            return 1;
        }
        return 0;
    }

    size_t i = 0;
    std::string areaSpec, typeSpec;
    // Options must come before INPUT; the first word without "--" ends them. An --area or --type
    // with no word after it falls through to the unknown-option message.
    while (i < a.size() && a[i].rfind("--", 0) == 0) {
        if (a[i] == "--area" && i + 1 < a.size()) {
            areaSpec = a[i + 1];
            i += 2;
        } else if (a[i] == "--type" && i + 1 < a.size()) {
            typeSpec = a[i + 1];
            i += 2;
        } else {
            return fail_usage("unknown option " + a[i]);
        }
    }
    if (a.size() - i < 2) return fail_usage("INPUT and OUTPUT are needed");
    std::string input = a[i], output = a[i + 1];
    i += 2;

    std::vector<std::vector<std::string>> commands;
    for (; i < a.size(); ++i) {
        // The words "A 1 2 + B" become {A, 1, 2} and {B}. A "+" opens an empty entry for the next
        // command, so a leading or doubled one is caught here, and a trailing one by the check
        // after the loop.
        if (a[i] == "+") {
            if (commands.empty() || commands.back().empty()) return fail_usage("'+' must separate two commands");
            commands.emplace_back();
            continue;
        }
        if (commands.empty()) commands.emplace_back();
        commands.back().push_back(a[i]);
    }
    if (!commands.empty() && commands.back().empty()) return fail_usage("a command must follow '+'");

    int type = -1;
    if (!typeSpec.empty()) {
        type = parse_type(typeSpec);
        if (type < 0) return fail_usage("unknown file type '" + typeSpec + "'");
        // The type is settled before the input is loaded, so a contradiction costs no work.
        if (!type_fits_name(type, output)) {
            char name[32] = "";
            LoadString(hThisInstance, (UINT)type, name, sizeof name);
            std::string ext = extension_of(output);
            return fail_usage(std::string("type ") + name + " (" + FileList[type].fextn + ") contradicts OUTPUT '" +
                              output + "' (" + (ext.empty() ? "no extension" : ext) + ")");
        }
    } else {
        type = type_from_name(output);
        if (type < 0) return fail_usage("no file type has the extension of '" + output + "' (use --type)");
    }

    int rc = load_input(input);
    if (rc == 2) return fail_usage("bad input '" + input + "' (a file, or new:W,H,BPP with BPP 1, 8 or 24)");
    if (rc) return 1;
    // Needs the loaded image, since the limits depend on its size.
    if (!areaSpec.empty() && !set_area(areaSpec)) {
        std::fprintf(stderr, "korvane-run: bad area '%s' (L,T,R,B inside the image)\n", areaSpec.c_str());
        return 2;
    }
    // The first command that fails ends the run with its status. Nothing has been saved by then,
    // so OUTPUT stays as it was.
    for (const auto& c : commands) {
        rc = run_command(c);
        if (rc) return rc;
    }

    // Checked only now, because a command may have changed the depth: what counts is the image as
    // it will be written, not as it was loaded.
    if (!type_allowed(type, img_bpp(&Image))) {
        char name[32] = "";
        LoadString(hThisInstance, (UINT)type, name, sizeof name);
        std::fprintf(stderr, "korvane-run: a %d-bit image cannot be saved as %s\n", img_bpp(&Image), name);
        return 1;
    }
    rc = save_output(output, type);
    KorvaneShutdown();
    return rc;
}
