// Numeric fields of the dialogs: filling, spins, OK-enabling and the 100 ms
// keyboard poll, for every dialog with numeric fields.
#include "ui/dlg_field.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/command_table.h"
#include "platform/spin/spin.h"
#include "ui/param_dialogs.h"

namespace {

// Bounds the text both ways: a longer edit text is read only by its first 127 characters, the last
// place being the terminator.
const int kTextMax = 128;

// The top bit means the key is down at this moment; the low bit, a press since an earlier call, is
// masked off.
bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Guards the spin member too: for a radio group it is a button count and must not be used as a
// control id.
bool isEdit(const DlgField& f) { return f.kind != DF_RADIO; }

}  // namespace

double DlgFieldMax(const DlgField& f) { return f.maxNow ? (double)f.maxNow() : f.max; }

// Stores into value only on success, so callers must test the result before using it.
bool DlgFieldRead(HWND hDlg, const DlgField& f, double* value) {
    if (f.kind == DF_INT) {
        BOOL ok = FALSE;
        int v = (int)GetDlgItemInt(hDlg, f.ctl, &ok, TRUE);
        if (!ok) return false;
        *value = v;
        return true;
    }
    char buf[kTextMax];
    int n = (int)GetDlgItemText(hDlg, f.ctl, buf, kTextMax);
    // The whole text is checked first because strtod alone accepts a numeric prefix: "12abc" would
    // give 12 and an empty text 0.
    if (checkStrAsFloat(buf, n) != 0) return false;
    double v = std::strtod(buf, nullptr);
    if ((f.flags & DFF_FINITE) && !std::isfinite(v)) return false;
    *value = v;
    return true;
}

void DlgFieldWrite(HWND hDlg, const DlgField& f, double value) {
    if (f.kind == DF_INT) {
        // The cast to int drops the fraction (7.9 shows 7); TRUE makes the unsigned argument print
        // as signed, so -3 stays "-3".
        SetDlgItemInt(hDlg, f.ctl, (UINT)(int)value, TRUE);
        return;
    }
    char buf[kTextMax];
    doubleToChar(value, buf);
    // Setting the text makes the edit notify the dialog, so a programmatic write also reaches
    // DlgFieldsCommand.
    SetDlgItemText(hDlg, f.ctl, buf);
}

void DlgFieldInit(HWND hDlg, const DlgField& f, double value) {
    DlgFieldWrite(hDlg, f, value);
    if (!f.spin) return;
    if (f.kind == DF_INT) {
        // The spin takes its position from the edit when first pressed.
        SPIN_IVALS range{(int)f.min, (int)DlgFieldMax(f), 0};
        SendDlgItemMessage(hDlg, f.spin, SPIN_SETRANGE, 0, (LPARAM)&range);
    } else {
        SPIN_FVALS range{f.min, DlgFieldMax(f), value};
        // The wParam tells the spin which structure lParam points to: 1 for SPIN_FVALS, 0 for
        // SPIN_IVALS. A local is enough because the send returns only after the message is
        // handled.
        SendDlgItemMessage(hDlg, f.spin, SPIN_SETRANGE, 1, (LPARAM)&range);
    }
}

namespace {

void spinNotify(HWND hDlg, const DlgField& f, int code) {
    const bool real = f.kind == DF_REAL;
    if (code == SPIN_PRESSED) {
        SetFocus(GetDlgItem(hDlg, f.ctl));
        double v;
        // With unreadable text nothing is sent, and the spin keeps the position it had.
        if (!DlgFieldRead(hDlg, f, &v)) return;
        if (real) {
            // The limit is taken again on each press, since maxNow may return something else than
            // it did in DlgFieldInit.
            SPIN_FVALS sv{f.min, DlgFieldMax(f), v};
            SendDlgItemMessage(hDlg, f.spin, SPIN_SETVALUE, 1, (LPARAM)&sv);
        } else {
            SPIN_IVALS sv{(int)f.min, (int)DlgFieldMax(f), (int)v};
            SendDlgItemMessage(hDlg, f.spin, SPIN_SETVALUE, 0, (LPARAM)&sv);
        }
    } else if (code == SPIN_CHANGED) {
        if (real) {
            SPIN_FVALS sv{0.0, 0.0, 0.0};
            SendDlgItemMessage(hDlg, f.spin, SPIN_GETVALUE, 1, (LPARAM)&sv);
            DlgFieldWrite(hDlg, f, sv.fVal);
        } else {
            SPIN_IVALS sv{0, 0, 0};
            SendDlgItemMessage(hDlg, f.spin, SPIN_GETVALUE, 0, (LPARAM)&sv);
            DlgFieldWrite(hDlg, f, sv.iVal);
        }
    }
}

}  // namespace

bool DlgFieldsCommand(HWND hDlg, const DlgField* fields, int count, int id, int code) {
    for (int i = 0; i < count; ++i) {
        const DlgField& f = fields[i];
        if (!isEdit(f)) continue;
        // The notification code is not examined. An edit with DFF_NO_OK falls through, so its id
        // normally ends in false and the caller may handle it.
        if (id == f.ctl && !(f.flags & DFF_NO_OK)) {
            EnableWindow(GetDlgItem(hDlg, IDOK), GetWindowTextLength(GetDlgItem(hDlg, f.ctl)) > 0);
            return true;
        }
        if (f.spin && id == f.spin) {
            spinNotify(hDlg, f, code);
            return true;
        }
    }
    return false;
}

void DlgFieldsTimer(HWND hDlg, const DlgField* fields, int count, int helpContext) {
    // The key state is global to the keyboard, hence the active-window test; without it F1 pressed
    // in another program would open this help.
    if (helpContext && keyDown(VK_F1) && GetActiveWindow() == hDlg) {
        ShowHelpContext(hDlg, helpContext);
        return;
    }
    const bool up = keyDown(VK_UP), down = keyDown(VK_DOWN);
    if (!up && !down) return;
    HWND focus = GetFocus();
    // Focus is null when another thread's window has it, and a control of another dialog has a
    // different parent; both leave the fields alone.
    if (!focus || GetParent(focus) != hDlg) return;
    const DlgField* f = FindDlgField(fields, count, GetDlgCtrlID(focus));
    if (!f || !isEdit(*f) || f->step == 0) return;
    double v;
    if (f->kind == DF_INT)
        v = (int)GetDlgItemInt(hDlg, f->ctl, nullptr, TRUE);  // not a number reads as 0
    else if (!DlgFieldRead(hDlg, *f, &v))
        return;
    // keyMax replaces the field's maximum even when that is smaller. With keyMax 101 and step 2,
    // Up takes 99 to 101 and then stops.
    const double upper = f->keyMax != 0 ? f->keyMax : DlgFieldMax(*f);
    // Only the limit in the direction of travel counts, so a value beyond one can be stepped back.
    // An empty integer edit with minimum 3 and step 2 reads as 0: Up writes 2, Down writes 0.
    if (up) {
        if (v < upper) v = v + f->step;
    } else if (v > f->min) {
        v = v - f->step;
    }
    DlgFieldWrite(hDlg, *f, v);
}

// The result points into the caller's array and lives no longer than it does.
const DlgField* FindDlgField(const DlgField* fields, int count, int ctl) {
    for (int i = 0; i < count; ++i)
        if (fields[i].ctl == ctl) return &fields[i];
    return nullptr;
}

// A field with maxNow must also have maxText, which is printed in place of a number. A radio group
// of 3 buttons gives "0..2".
std::string DlgFieldLimits(const DlgField& f) {
    char buf[96];
    if (f.kind == DF_RADIO)
        std::snprintf(buf, sizeof buf, "0..%d", f.spin - 1);
    else if (f.maxNow)
        std::snprintf(buf, sizeof buf, f.kind == DF_INT ? "%.0f..%s" : "%g..%s (real)", f.min, f.maxText);
    else if (f.kind == DF_INT)
        std::snprintf(buf, sizeof buf, "%d..%d", (int)f.min, (int)f.max);
    else
        std::snprintf(buf, sizeof buf, "%g..%g (real)", f.min, f.max);
    return buf;
}

// The first record present decides: params, then paramsFloat, then dialog. Rows are appended to
// fields without clearing it, and on false neither output is touched.
bool CommandDlgFields(const CommandRow* row, int* dialogId, std::vector<DlgField>* fields) {
    if (row->params) {
        *dialogId = row->params->dlgbox;
        int n = row->params->args == 10 ? 10 : row->params->args;
        for (int k = 0; k < n; ++k) fields->push_back(ParamDlgField(row->params, k));
        return true;
    }
    if (row->paramsFloat) {
        *dialogId = DLG_DOUBLE;
        fields->push_back(DoubleDlgField(row->paramsFloat));
        return true;
    }
    if (row->dialog) {
        *dialogId = row->dialog->dialogId;
        fields->insert(fields->end(), row->dialog->fields, row->dialog->fields + row->dialog->count);
        return true;
    }
    return false;
}
