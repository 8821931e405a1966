// The error reporter: one stop-icon message box at a time with the message of
// a result code.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/frame.h"

namespace {

// Text of the code: string 65536 + code, read into 64 characters. A code of
// the range without a message of its own names its number, so the user can
// still tell one failure from another.
std::string message_template(int errcode) {
    char buf[64];
    int n = LoadString(hThisInstance, (UINT)(65536 + errcode), buf, sizeof buf);
    if (n > 0) return std::string(buf, (size_t)n);
    std::snprintf(buf, sizeof buf, "Error encountered (code %d)", errcode);
    return buf;
}

}  // namespace

std::string ErrorMessageText(int errcode, const std::vector<ErrArg>& args) {
    if (errcode < ERR_GENERIC || errcode > 0) errcode = ERR_GENERIC;
    std::string tmpl = message_template(errcode);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        if (c != '%' || i + 1 >= tmpl.size()) {
            out += c;
            continue;
        }
        char f = tmpl[i + 1];
        if (f == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (f == 's' || f == 'd') {
            const ErrArg* a = next < args.size() ? &args[next] : nullptr;
            ++next;
            if (f == 's') {
                if (a) out += a->isText ? a->text : std::to_string(a->value);
            } else {
                out += a && !a->isText ? std::to_string(a->value) : (a ? a->text : std::string("0"));
            }
            ++i;
            continue;
        }
        out += c;
    }
    if (out.size() > 127) out.resize(127);
    return out;
}

void error_handler_args(HWND hWnd, int errcode, const std::vector<ErrArg>& args) {
    if (errcode == 0) return;
    if (inErrflag) return;  // a second report while a message is on screen is dropped
    inErrflag = 1;
    MessageBeep(0);
    std::string text = ErrorMessageText(errcode, args);
    MessageBox(hWnd, text.c_str(), szAppName, MB_ICONSTOP | MB_OK);
    inErrflag = 0;
}
