// The scan options dialog, built at run time from the device's own options:
// every option that software may set and that is not marked advanced, except
// buttons and arrays. A yes/no option is a check box, a list of up to twelve
// choices a group of radio buttons, anything else an edit with its range in
// the label. Inactive options are shown disabled and come alive when another
// choice activates them.
//
// A check box or a radio button sets its option at once, so that the device
// can activate, deactivate or re-range the options that depend on it (the
// controls are then refreshed from the device; an edit the user has typed
// into keeps the text). The edits the user typed into are set on OK, all
// parsed before any is set; a text that is not a value of the option beeps and keeps the dialog
// open with the focus on it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/scan/internal.h"

namespace {

enum Kind { K_CHECK, K_RADIO, K_EDIT };

// One shown option and its controls. `index` is the SANE option number, from which the control ids
// are computed; `name` serves the lookup in TWoptioncontrol.
struct OptCtl {
    SANE_Int index;
    Kind kind;
    int entries;  // radio buttons
    std::string name;
    bool dirty;   // the user typed into the edit
};

// State of one open dialog. `res` points into `items`, and the items point into `texts`, so all
// three must stay unchanged while the dialog runs.
struct OptDlg {
    SANE_Handle h;
    std::vector<OptCtl> ctls;
    // A deque, because push_back leaves existing elements where they are; in a vector, growth
    // would move the strings and leave the items with dangling pointers.
    std::deque<std::string> texts;  // stable storage of the template's texts
    std::vector<DLGITEM> items;
    DLGRES res;
    // Set while refresh() writes the controls, so that the EN_CHANGE its own writes cause doesn't
    // count as typing.
    bool filling;
};

// The dialog procedure and TWoptioncontrol reach the state through this pointer; it is null when
// no dialog is open.
OptDlg* g_dlg;  // the open options dialog

const int kMaxRadios = 12;
const int kColWidth = 160;
const int kColHeight = 270;
// Radio buttons use entries 0 to 11, so 99 can't collide with them within an option's block of 100
// ids.
const int kLabelId = 99;  // entry number of an option's label or group box

// Each option has 100 ids: option 3, entry 2 is TW_ID_FIRST + 302. find_ctl() and the dialog
// procedure undo this with / 100 and % 100, so the three must change together.
int ctl_id(SANE_Int index, int j) { return TW_ID_FIRST + 100 * index + j; }

// Gives an empty string, never null, for an option without a unit; callers test the first
// character.
const char* unit_text(SANE_Unit u) {
    switch (u) {
    case SANE_UNIT_PIXEL: return "pixels";
    case SANE_UNIT_BIT: return "bits";
    case SANE_UNIT_MM: return "mm";
    case SANE_UNIT_DPI: return "dpi";
    case SANE_UNIT_PERCENT: return "%";
    case SANE_UNIT_MICROSECOND: return "us";
    default: return "";
    }
}

// A fixed value is printed with four decimals and then trimmed: 12.5 goes from "12.5000" to
// "12.5", 300 from "300.0000" to "300". The trimming of zeros stops at the point, so zeros of the
// whole part survive.
std::string number_text(SANE_Value_Type t, SANE_Word w) {
    char b[64];
    if (t == SANE_TYPE_FIXED) {
        std::snprintf(b, sizeof b, "%.4f", SANE_UNFIX(w));
        std::string s = b;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    }
    std::snprintf(b, sizeof b, "%d", (int)w);
    return b;
}

// A string list ends with a null pointer, while a word list holds its length in element 0 and its
// values from element 1. Options without a list give 0.
int list_count(const SANE_Option_Descriptor* d) {
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        int n = 0;
        while (d->constraint.string_list[n]) ++n;
        return n;
    }
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) return d->constraint.word_list[0];
    return 0;
}

// Inactive options pass on purpose: they get controls now, which refresh() enables once the device
// activates them. The size test drops arrays, as a single number takes exactly one word.
bool shown(const SANE_Option_Descriptor* d) {
    if (!d || d->type == SANE_TYPE_GROUP || d->type == SANE_TYPE_BUTTON) return false;
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || (d->cap & SANE_CAP_ADVANCED)) return false;
    if (d->type != SANE_TYPE_STRING && d->size != (SANE_Int)sizeof(SANE_Word)) return false;
    return true;
}

// Template items hold bare pointers, so a text built on the fly must be stored here first.
const char* keep(OptDlg* o, std::string s) {
    o->texts.push_back(std::move(s));
    return o->texts.back().c_str();
}

void add_item(OptDlg* o, const char* cls, const char* text, int id, DWORD style, int x, int y, int cx, int cy) {
    o->items.push_back(DLGITEM{cls, text, id, style, (short)x, (short)y, (short)cx, (short)cy});
}

// Lays out the controls of every shown option in columns.
void build(OptDlg* o, const char* caption) {
    // Option 0 holds the number of options, itself included, so the loop starts at 1. If it can't
    // be read, the dialog has just its two buttons.
    SANE_Int count = 0;
    if (sane_control_option(o->h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) count = 0;
    int col = 0, y = 6, maxY = 6;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(o->h, i);
        if (!shown(d)) continue;
        int n = list_count(d);
        // A list of more than twelve choices falls back to an edit, and parse_value() then checks
        // the text against the list.
        Kind k = d->type == SANE_TYPE_BOOL ? K_CHECK
               : (n > 0 && n <= kMaxRadios) ? K_RADIO : K_EDIT;
        // Each height includes a gap of about 4 units below the controls: a group of 4 radios
        // takes 60, of which its box covers 56.
        int height = k == K_CHECK ? 12 : k == K_EDIT ? 26 : 16 + 11 * n;
        // Starts a new column when the option would not fit: at y 200 a group of 6 needs 82 and
        // would end at 282, past 270. The second test keeps an option at the top of a column from
        // leaving an empty one behind.
        if (y + height > kColHeight && y > 6) {
            ++col;
            y = 6;
        }
        int x = 6 + col * kColWidth;
        const char* title = keep(o, d->title ? d->title : d->name ? d->name : "");
        if (k == K_CHECK) {
            add_item(o, "BUTTON", title, ctl_id(i, 0), BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, x, y, 150, 10);
        } else if (k == K_EDIT) {
            std::string label = d->title ? d->title : "";
            if (d->constraint_type == SANE_CONSTRAINT_RANGE)
                label += " (" + number_text(d->type, d->constraint.range->min) + " - " +
                         number_text(d->type, d->constraint.range->max) + " " + unit_text(d->unit) + ")";
            else if (*unit_text(d->unit))
                label += std::string(" (") + unit_text(d->unit) + ")";
            add_item(o, "STATIC", keep(o, label), ctl_id(i, kLabelId), SS_LEFT | WS_GROUP, x, y, 150, 9);
            add_item(o, "EDIT", "", ctl_id(i, 0), ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, x,
                     y + 10, 80, 12);
        } else {
            add_item(o, "BUTTON", title, ctl_id(i, kLabelId), BS_GROUPBOX | WS_GROUP, x, y, 150, 12 + 11 * n);
            for (int j = 0; j < n; ++j) {
                std::string t = d->constraint_type == SANE_CONSTRAINT_STRING_LIST
                                    ? d->constraint.string_list[j]
                                    : number_text(d->type, d->constraint.word_list[j + 1]);
                // WS_GROUP on the first button starts the set within which auto radio buttons
                // clear each other. The set ends at the next control with WS_GROUP, which is why
                // every following option, and OK, begins with that style.
                DWORD st = BS_AUTORADIOBUTTON | (j == 0 ? WS_GROUP | WS_TABSTOP : 0);
                add_item(o, "BUTTON", keep(o, t), ctl_id(i, j), st, x + 6, y + 10 + 11 * j, 138, 10);
            }
        }
        o->ctls.push_back(OptCtl{i, k, n, d->name ? d->name : "", false});
        y += height;
        // The lowest edge over all columns; OK and Cancel go beneath it.
        if (y > maxY) maxY = y;
    }
    int width = (col + 1) * kColWidth + 6;
    add_item(o, "BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, width / 2 - 56, maxY + 6, 50, 14);
    add_item(o, "BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, width / 2 + 6, maxY + 6, 50, 14);
    // Must come last: adding another item could reallocate `items` and invalidate the pointer
    // taken here.
    o->res = DLGRES{TW_DLG_OPTIONS, keep(o, caption), DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                    0, 0, (short)width, (short)(maxY + 26), "Helv", 8, o->items.data(), (int)o->items.size()};
}

// The option's current value in `buf` (at least one word).
bool get_value(SANE_Handle h, SANE_Int index, const SANE_Option_Descriptor* d, std::vector<char>* buf) {
    // Room for at least a word lets callers copy a SANE_Word out whatever the type; the extra zero
    // byte ends a string that fills its whole size.
    buf->assign((size_t)(d->size > (SANE_Int)sizeof(SANE_Word) ? d->size : sizeof(SANE_Word)) + 1, 0);
    return sane_control_option(h, index, SANE_ACTION_GET_VALUE, buf->data(), nullptr) == SANE_STATUS_GOOD;
}

// Brings every control in line with the device. Runs when the dialog opens and after each change,
// since setting one option may alter others.
void refresh(HWND dlg, OptDlg* o) {
    o->filling = true;
    for (OptCtl& c : o->ctls) {
        // Fetched anew each time, as activity and constraints may have changed since the last
        // call.
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(o->h, c.index);
        bool active = d && SANE_OPTION_IS_ACTIVE(d->cap);
        int last = c.kind == K_RADIO ? c.entries : 1;
        for (int j = 0; j < last; ++j) EnableWindow(GetDlgItem(dlg, ctl_id(c.index, j)), active);
        if (HWND l = GetDlgItem(dlg, ctl_id(c.index, kLabelId))) EnableWindow(l, active);
        std::vector<char> v;
        // A control that is inactive or can't be read keeps its last state on screen.
        if (!active || !get_value(o->h, c.index, d, &v)) continue;
        SANE_Word w;
        std::memcpy(&w, v.data(), sizeof w);
        if (c.kind == K_CHECK) {
            CheckDlgButton(dlg, ctl_id(c.index, 0), w ? BST_CHECKED : BST_UNCHECKED);
        } else if (c.kind == K_RADIO) {
            for (int j = 0; j < c.entries; ++j) {
                bool on = d->constraint_type == SANE_CONSTRAINT_STRING_LIST
                              ? std::strcmp(d->constraint.string_list[j], v.data()) == 0
                              : d->constraint.word_list[j + 1] == w;
                CheckDlgButton(dlg, ctl_id(c.index, j), on ? BST_CHECKED : BST_UNCHECKED);
            }
        } else if (!c.dirty) {
            std::string t = d->type == SANE_TYPE_STRING ? std::string(v.data()) : number_text(d->type, w);
            SetDlgItemText(dlg, ctl_id(c.index, 0), t.c_str());
        }
    }
    o->filling = false;
}

// Refreshes even when the device refuses the value, so that the clicked button returns to what the
// device really holds. The refresh is unconditional, so `info` need not be examined.
void set_value(HWND dlg, OptDlg* o, SANE_Int index, void* value) {
    SANE_Int info = 0;
    SANE_Status st = sane_control_option(o->h, index, SANE_ACTION_SET_VALUE, value, &info);
    if (st != SANE_STATUS_GOOD) MessageBeep(0);
    refresh(dlg, o);
}

// Parses the text of an edit as a value of its option; false when it is not
// one.
bool parse_value(const SANE_Option_Descriptor* d, const char* text, std::vector<char>* out) {
    if (d->type == SANE_TYPE_STRING) {
        size_t len = std::strlen(text);
        // The size includes the terminating zero: an option of size 8 takes at most 7 characters.
        if ((SANE_Int)len >= d->size) return false;
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            bool found = false;
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) found |= std::strcmp(*s, text) == 0;
            if (!found) return false;
        }
        // The zero fill supplies the terminator and clears the rest of the buffer.
        out->assign((size_t)d->size, 0);
        std::memcpy(out->data(), text, len);
        return true;
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // Rejects text without a number, and numbers strtod reports as out of range. Trailing spaces
    // are then skipped, and anything else left over makes the text invalid.
    if (end == text || errno) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    SANE_Word w;
    if (d->type == SANE_TYPE_INT) {
        // Judged by value, not by spelling: "300.0" and "1e3" pass, "300.5" doesn't. The bounds
        // come before the cast, which is undefined for a value that doesn't fit.
        if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) return false;
        w = (SANE_Word)v;
    } else {
        // SANE's fixed format has 16 bits for the fraction, so a signed word holds magnitudes
        // below 32768; 12.5 becomes 819200.
        if (std::fabs(v) >= 32768.0) return false;
        w = SANE_FIX(v);
    }
    // Compared as raw words; for fixed options both sides are in the same scaled form.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE &&
        (w < d->constraint.range->min || w > d->constraint.range->max))
        return false;
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        bool found = false;
        for (int k = 1; k <= d->constraint.word_list[0]; ++k) found |= d->constraint.word_list[k] == w;
        if (!found) return false;
    }
    out->assign(sizeof w, 0);
    std::memcpy(out->data(), &w, sizeof w);
    return true;
}

// Works in two passes: the first only parses and collects, so a bad text returns before the device
// has been touched.
bool apply_edits(HWND dlg, OptDlg* o) {
    struct Pending {
        SANE_Int index;
        std::vector<char> value;
    };
    std::vector<Pending> pending;
    for (const OptCtl& c : o->ctls) {
        if (c.kind != K_EDIT || !c.dirty) continue;
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(o->h, c.index);
        // Text typed into an edit that has since become inactive is skipped, not reported as an
        // error.
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
        char text[256];
        GetDlgItemText(dlg, ctl_id(c.index, 0), text, sizeof text);
        Pending p{c.index, {}};
        if (!parse_value(d, text, &p.value)) {
            MessageBeep(0);
            SetFocus(GetDlgItem(dlg, ctl_id(c.index, 0)));
            return false;
        }
        pending.push_back(std::move(p));
    }
    for (Pending& p : pending) {
        SANE_Int info = 0;
        if (sane_control_option(o->h, p.index, SANE_ACTION_SET_VALUE, p.value.data(), &info) != SANE_STATUS_GOOD) {
            // Values set earlier in this loop stay in the device. Clearing the marks lets
            // refresh() replace every typed text with the device's actual values, the refused one
            // included.
            for (OptCtl& c : o->ctls) c.dirty = false;
            refresh(dlg, o);
            MessageBeep(0);
            SetFocus(GetDlgItem(dlg, ctl_id(p.index, 0)));
            return false;
        }
    }
    return true;
}

// Reverses ctl_id(): TW_ID_FIRST + 302 gives option 3. Null for ids that belong to no shown
// option.
const OptCtl* find_ctl(const OptDlg* o, int id) {
    if (id < TW_ID_FIRST) return nullptr;
    SANE_Int index = (id - TW_ID_FIRST) / 100;
    for (const OptCtl& c : o->ctls)
        if (c.index == index) return &c;
    return nullptr;
}

INT_PTR OptionsDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
    OptDlg* o = g_dlg;
    if (!o) return FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        refresh(hDlg, o);
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK) {
            // A refused or unreadable value leaves the dialog open.
            if (apply_edits(hDlg, o)) EndDialog(hDlg, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            // Only the typed edits are dropped; check box and radio choices have already reached
            // the device and are not undone.
            EndDialog(hDlg, 0);
            return TRUE;
        }
        const OptCtl* c = find_ctl(o, id);
        if (!c) return FALSE;
        int j = (id - TW_ID_FIRST) % 100;
        if (c->kind == K_EDIT) {
            // Just a mark; the text is read and parsed when OK is pressed.
            if (code == EN_CHANGE && !o->filling) const_cast<OptCtl*>(c)->dirty = true;
            return TRUE;
        }
        if (code != BN_CLICKED || j == kLabelId) return TRUE;
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(o->h, c->index);
        if (!d) return TRUE;
        if (c->kind == K_CHECK) {
            // An auto check box has already toggled when the click arrives, so this reads the new
            // state.
            SANE_Word w = IsDlgButtonChecked(hDlg, id) ? SANE_TRUE : SANE_FALSE;
            set_value(hDlg, o, c->index, &w);
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            std::vector<char> v((size_t)d->size + 1, 0);
            // Copies at most size - 1 characters into a zeroed buffer, so the string stays
            // terminated.
            std::strncpy(v.data(), d->constraint.string_list[j], (size_t)d->size - 1);
            set_value(hDlg, o, c->index, v.data());
        } else {
            // Button j stands for element j + 1, as element 0 is the list's length.
            SANE_Word w = d->constraint.word_list[j + 1];
            set_value(hDlg, o, c->index, &w);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

int tw_options_dialog(HWND owner, SANE_Handle h, const char* caption) {
    OptDlg o{};
    o.h = h;
    build(&o, caption);
    // Must be set before the call below, which sends WM_INITDIALOG before it returns, and cleared
    // after it, as `o` lives on this stack frame.
    g_dlg = &o;
    INT_PTR r = DialogBoxIndirectParam(GetModuleHandle(nullptr), &o.res, owner, OptionsDlgProc, 0);
    g_dlg = nullptr;
    // 1 and 0 are the values given to EndDialog for OK and Cancel; any other result counts as a
    // failure to show the dialog.
    return r == 1 ? 1 : r == 0 ? 0 : -1;
}

// Finds a control's id by option name, for the open dialog only. `entry` is the radio button's
// position, 0 for a check box or edit, and is not checked against the option. 0 means no dialog or
// no such option.
int TWoptioncontrol(HWND, const char* optionName, int entry) {
    if (!g_dlg || !optionName) return 0;
    for (const OptCtl& c : g_dlg->ctls)
        if (c.name == optionName) return ctl_id(c.index, entry);
    return 0;
}

// Asks the device directly, so it needs no open dialog. *value is written only on success.
bool tw_option_number(SANE_Handle h, const char* name, double* value) {
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return false;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d || !d->name || std::strcmp(d->name, name) != 0) continue;
        // The first option with the name settles the result; no later one is tried.
        if (!SANE_OPTION_IS_ACTIVE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return false;
        std::vector<char> v;
        if (!get_value(h, i, d, &v)) return false;
        SANE_Word w;
        std::memcpy(&w, v.data(), sizeof w);
        *value = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : (double)w;
        return true;
    }
    return false;
}
