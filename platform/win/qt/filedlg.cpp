// The common open and save dialogs on the desktop backend: a non-native
// QFileDialog that carries the hook's behaviours, run in the window layer's
// own loop (never Qt's modal exec).
//
// - The hook lives in a window-layer dialog (the caller's child template, or
//   an empty one), the child of a hidden frame window that answers the CDM_
//   messages from the QFileDialog's name field and folder. The buttons of
//   the child template ("&Info on") and a Help button (OFN_SHOWHELP) are
//   added under the dialog's own controls; a click is WM_COMMAND to the hook.
// - Picking another type sends CDN_TYPECHANGE; OK first fills the file
//   buffer and sends CDN_FILEOK, so that the checks and the overwrite
//   question (ours, not Qt's) see the name the hook made final.
// - The dialog opens in lpstrInitialDir (else the current folder) and never
//   changes the process's current folder. A path longer than the file
//   buffer is refused with a message, never cut.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win/common/filedlg.h"
#include "platform/win/qt/qt_backend.h"

namespace kvqt {
namespace {

class KvFileDialog;

struct FileDlg {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    HWND hook = nullptr;
    KvFileDialog* dlg = nullptr;
    bool finished = false;
    bool ok = false;
    std::vector<QString> filters;  // Qt's name filters, by 0-based index
};

std::map<HWND, FileDlg*> g_frames;
const char kFrameClass[] = "KvQtFileDialog";

QString fileSpecText(const FileDlg& d);
QString folder(const FileDlg& d);

UINT_PTR notify(FileDlg& d, HWND frame, UINT code) { return kvFileDlgNotify(d.hook, frame, d.ofn, code); }

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

QString fullPath(const FileDlg& d) {
    QString name = fileSpecText(d);
    if (name.isEmpty() || name.startsWith('/')) return name;
    return QDir(folder(d)).filePath(name);
}

class KvFileDialog : public QFileDialog {
public:
    FileDlg* state = nullptr;
    HWND frame = nullptr;

    QLineEdit* nameEdit() const { return findChild<QLineEdit*>("fileNameEdit"); }

protected:
    void accept() override {
        FileDlg& d = *state;
        OPENFILENAME* ofn = d.ofn;
        const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : (d.save ? "Save As" : "Open");
        QString path = fullPath(d);
        if (path.isEmpty()) return;
        if (QFileInfo(path).isDir()) {  // a folder name opens the folder
            setDirectory(path);
            if (QLineEdit* e = nameEdit()) e->clear();
            return;
        }
        std::string p = utf8(path);
        if (p.size() + 1 > ofn->nMaxFile) {
            RunMessageBox(frame, (p + "\nThe file name is too long.").c_str(), title, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        std::memcpy(ofn->lpstrFile, p.c_str(), p.size() + 1);
        notify(d, frame, CDN_FILEOK);
        p = ofn->lpstrFile;
        QFileInfo final(QString::fromUtf8(p.c_str()));
        if ((ofn->Flags & OFN_PATHMUSTEXIST) && !final.absoluteDir().exists()) {
            RunMessageBox(frame, (p + "\nPath does not exist.\nCheck the path and try again.").c_str(), title,
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (!d.save && (ofn->Flags & OFN_FILEMUSTEXIST) && !final.exists()) {
            RunMessageBox(frame, (p + "\nFile not found.\nCheck the file name and try again.").c_str(), title,
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (d.save && (ofn->Flags & OFN_OVERWRITEPROMPT) && final.exists() &&
            RunMessageBox(frame, (p + " already exists.\nDo you want to replace it?").c_str(), title,
                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return;
        kvFileDlgDone(ofn, p);
        d.ok = true;
        d.finished = true;
        hide();
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
    void reject() override {
        state->finished = true;
        hide();
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
    void closeEvent(QCloseEvent*) override { reject(); }
};

QString fileSpecText(const FileDlg& d) {
    QLineEdit* e = d.dlg ? d.dlg->nameEdit() : nullptr;
    return e ? e->text() : QString();
}

QString folder(const FileDlg& d) { return d.dlg ? d.dlg->directory().absolutePath() : QDir::currentPath(); }

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = g_frames.find(hwnd);
    if (it != g_frames.end()) {
        FileDlg& d = *it->second;
        switch (msg) {
        case CDM_GETSPEC:
            return kvFileDlgText(utf8(fileSpecText(d)), wParam, lParam);
        case CDM_GETFILEPATH:
            return kvFileDlgText(utf8(fullPath(d)), wParam, lParam);
        case CDM_GETFOLDERPATH:
            return kvFileDlgText(utf8(folder(d)), wParam, lParam);
        case CDM_SETCONTROLTEXT:
            if (wParam == edt1 && d.dlg && d.dlg->nameEdit())
                d.dlg->nameEdit()->setText(QString::fromUtf8(lParam ? (const char*)lParam : ""));
            return TRUE;
        case WM_CLOSE:
            return 0;
        default:
            break;
        }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// "Desc\0*.a;*.b\0..." as Qt's "Desc (*.a *.b *.A *.B)": Linux names are
// case-sensitive, so each pattern is offered in both cases.
std::vector<QString> qtFilters(const char* f) {
    std::vector<QString> out;
    while (f && *f) {
        QString desc = QString::fromUtf8(f);
        f += std::strlen(f) + 1;
        if (!*f) break;
        QStringList pats;
        for (const QString& p : QString::fromUtf8(f).split(';', Qt::SkipEmptyParts)) {
            if (!pats.contains(p.toLower())) pats << p.toLower();
            if (!pats.contains(p.toUpper()) && p != "*.*") pats << p.toUpper();
        }
        f += std::strlen(f) + 1;
        if (pats.contains("*.*")) pats = QStringList{"*"};
        out.push_back(desc + " (" + pats.join(' ') + ")");
    }
    return out;
}

BOOL runDialog(OPENFILENAME* ofn, bool save) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0 || !EnsureApp()) return FALSE;
    WNDCLASS wc{};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = kFrameClass;
    RegisterClass(&wc);
    HWND frame = CreateWindow(kFrameClass, "", WS_POPUP, 0, 0, 10, 10, ofn->hwndOwner, nullptr,
                              GetModuleHandle(nullptr), nullptr);
    if (!frame) return FALSE;
    FileDlg d;
    d.ofn = ofn;
    d.save = save;
    g_frames[frame] = &d;

    KvFileDialog dlg;
    dlg.setObjectName("kvFileDialog");
    dlg.state = &d;
    dlg.frame = frame;
    d.dlg = &dlg;
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setWindowTitle(QString::fromUtf8(ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open")));
    QString initialDir = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? QString::fromUtf8(ofn->lpstrInitialDir)
                                                                         : QDir::currentPath();
    QString initialName = QString::fromUtf8(ofn->lpstrFile);
    if (initialName.contains('/')) {
        QFileInfo fi(initialName);
        initialDir = fi.absolutePath();
        initialName = fi.fileName();
    }
    dlg.setDirectory(initialDir);
    d.filters = qtFilters(ofn->lpstrFilter);
    if (!d.filters.empty()) {
        QStringList list;
        for (const QString& f : d.filters) list << f;
        dlg.setNameFilters(list);
        DWORD idx = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= d.filters.size() ? ofn->nFilterIndex : 1;
        ofn->nFilterIndex = idx;
        dlg.selectNameFilter(d.filters[idx - 1]);
    }
    if (QLineEdit* e = dlg.nameEdit()) e->setText(initialName);

    // The hook's dialog and the extra buttons.
    const DLGRES* custom = nullptr;
    if (ofn->Flags & OFN_ENABLEHOOK) {
        static const DLGRES kEmpty{0, "", WS_CHILD | DS_SETFONT, 0, 0, 0, 0, "Helv", 8, nullptr, 0};
        if ((ofn->Flags & OFN_ENABLETEMPLATE) && ofn->lpTemplateName)
            custom = kv_find_dialog_resource((int)(uintptr_t)ofn->lpTemplateName);
        d.hook = CreateDialogIndirectParam(GetModuleHandle(nullptr), custom ? custom : &kEmpty, frame,
                                           (DLGPROC)ofn->lpfnHook, (LPARAM)ofn);
    }
    auto* extra = new QHBoxLayout;
    extra->addStretch(1);
    if (custom) {
        for (int i = 0; i < custom->count; ++i) {
            const DLGITEM& it = custom->items[i];
            if (!it.cls || QString(it.cls).compare("BUTTON", Qt::CaseInsensitive) != 0) continue;
            auto* b = new QPushButton(LabelText(it.text ? it.text : ""));
            b->setObjectName(QStringLiteral("kvFileButton%1").arg(it.id));
            b->setAutoDefault(false);
            int id = it.id;
            QObject::connect(b, &QPushButton::clicked, &dlg, [&d, id] {
                if (d.hook) SendMessage(d.hook, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(d.hook, id));
            });
            extra->addWidget(b);
        }
    }
    if (ofn->Flags & OFN_SHOWHELP) {
        auto* b = new QPushButton(QStringLiteral("&Help"));
        b->setObjectName("kvFileHelp");
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, &dlg, [&d, frame] { notify(d, frame, CDN_HELP); });
        extra->addWidget(b);
    }
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
        grid->addLayout(extra, grid->rowCount(), 0, 1, grid->columnCount());
    // The type list itself: Qt announces a chosen filter only for some ways
    // of choosing it.
    if (auto* types = dlg.findChild<QComboBox*>("fileTypeCombo"))
        QObject::connect(types, &QComboBox::currentIndexChanged, &dlg, [&d, frame, types](int) {
            QString f = types->currentText();
            for (size_t i = 0; i < d.filters.size(); ++i)
                if (d.filters[i] == f && d.ofn->nFilterIndex != (DWORD)(i + 1)) {
                    d.ofn->nFilterIndex = (DWORD)(i + 1);
                    notify(d, frame, CDN_TYPECHANGE);
                    return;
                }
        });

    HWND owner = TopLevelOf(ofn->hwndOwner);
    bool disabled = false;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = true;
    }
    if (QWidget* ow = TopWidget(owner)) {
        dlg.winId();
        if (dlg.windowHandle() && ow->windowHandle()) dlg.windowHandle()->setTransientParent(ow->windowHandle());
    }
    dlg.show();
    dlg.raise();
    dlg.activateWindow();

    MSG m;
    while (!d.finished) {
        if (!GetMessage(&m, nullptr, 0, 0)) {
            PostQuitMessage((int)m.wParam);  // for the outer loop; the dialog ends as cancelled
            d.ok = false;
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    dlg.hide();
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    g_frames.erase(frame);
    DestroyWindow(frame);
    if (IsWindow(owner)) SetActiveWindow(owner);
    return d.ok ? TRUE : FALSE;
}

}  // namespace
}  // namespace kvqt

BOOL GetOpenFileName(OPENFILENAME* ofn) { return kvqt::runDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return kvqt::runDialog(ofn, true); }
