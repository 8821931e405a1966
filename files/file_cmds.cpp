// Open, Save, Save As, Save Area and the recent-file commands, with the hooks
// of the open and save dialogs and the question before changes are lost.
//
// The dialogs fill buffers of their own; the current image's names and type
// change only after a file was opened or saved under the new name. Save
// writes to the image's own path, and goes to Save As when the path's
// extension or the remembered type cannot hold the image's depth.
#include "files/file_cmds.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/frame.h"
#include "ui/histogram.h"
#include "files/files.h"
#include "shell/view.h"

int GlobalRcode = 0;

namespace {

const signed char* ListPtr = Savlist8;  // save list of the save dialog that is open
const int HELP_OPEN = 700;
const int HELP_SAVE = 701;
const int IDC_INFO_ON = 369;
const int DLG_OPEN_TEMPLATE = 425;

// The folder of the current image's file, where both dialogs open; empty
// (the dialog's own choice) when the image has no file.
std::string imageFolder() {
    const char* slash = std::strrchr(szFileName, '/');
    if (!slash) return std::string();
    return slash == szFileName ? std::string("/") : std::string(szFileName, (size_t)(slash - szFileName));
}

const char* fileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whole image area for the duration of a save, the user's area restored after.
struct WholeArea {
    imgdes saved;
    WholeArea() {
        copyimgdes(&Image, &saved);
        setimagearea(&Image, 0, 0, (unsigned)img_width(&Image) - 1, (unsigned)img_height(&Image) - 1);
    }
    ~WholeArea() {
        Image.stx = saved.stx;
        Image.sty = saved.sty;
        Image.endx = saved.endx;
        Image.endy = saved.endy;
    }
};

bool typeListed(const signed char* list, int ftype) {
    for (; *list != -1; ++list)
        if (*list == ftype) return true;
    return false;
}

// Text of the dialog's name field (CDM_GETSPEC on the hook's parent); false
// when it does not fit, so that a longer text is ignored, never cut.
bool dialogText(HWND hDlg, UINT msg, char* buf, size_t size) {
    buf[0] = 0;
    return SendMessage(GetParent(hDlg), msg, (WPARAM)size, (LPARAM)buf) > 0;
}

}  // namespace

std::string MakeCDExtList(const signed char* list) {
    std::string out;
    for (; *list != -1; ++list) {
        char name[32];
        if (LoadString(hThisInstance, (UINT)*list, name, sizeof name) <= 0) name[0] = 0;
        out += name;
        out += '\0';
        out += '*';
        out += FileList[*list].fextn;
        out += '\0';
    }
    out += '\0';
    return out;
}

int ConvFtypToIndx(const signed char* list, int ftype) {
    for (int i = 0; list[i] != -1; ++i)
        if (list[i] == ftype) return i + 1;
    return 1;
}

void AddAnExtCm(char* fname, size_t size, const signed char* list, DWORD filterIndex) {
    size_t len = std::strlen(fname);
    if (len > 0 && fname[len - 1] == '.') fname[--len] = 0;
    if (std::strchr(fileNamePart(fname), '.')) return;
    int n = 0;
    while (list[n] != -1) ++n;
    if (filterIndex < 1 || (int)filterIndex > n) return;
    const char* ext = FileList[list[filterIndex - 1]].fextn;
    if (len + std::strlen(ext) < size) std::strcat(fname, ext);
}

int AskToSave(HWND hWnd, int appModal) {
    if (!(UpdateFlag & UF_MODIFIED)) return IDNO;
    std::string text = std::string("Save changes to ") + szRealFile + "?";
    int answer = MessageBox(hWnd, text.c_str(), szAppName,
                            MB_YESNOCANCEL | MB_ICONQUESTION | (appModal ? MB_APPLMODAL : MB_SYSTEMMODAL));
    if (answer != IDYES) return answer;
    GlobalRcode = 0;
    SendMessage(hWnd, WM_COMMAND, 103, 0);
    int rc = GlobalRcode;
    GlobalRcode = 0;
    // Still modified: the save dialog was cancelled or the save failed, and
    // going on would throw the changes away.
    if (rc != 0 || (UpdateFlag & UF_MODIFIED)) return IDCANCEL;
    return IDYES;
}

int OpenImageFile(HWND hWnd, const char* path) {
    if (!path || std::strlen(path) >= sizeof szFileName) return BAD_OPN;
    std::memmove(szFileName, path, std::strlen(path) + 1);
    int rcode = load_file(szFileName, &Image);
    if (rcode == 0) std::snprintf(szRealFile, sizeof szRealFile, "%s", fileNamePart(szFileName));
    UpdateFileData(hWnd, rcode);
    UpdateFlag &= ~(unsigned)UF_MODIFIED;
    UpdatePaletteColorImage();
    if (img_bpp(&Image) == 1 && HistoData.hwnd) DestroyWindow(HistoData.hwnd);
    return rcode;
}

int NewImage(HWND hWnd, int width, int length, int bppixel) {
    DiscardBackUp();
    int rcode = resiz_imgbuf(&Image, width, length, bppixel);
    if (rcode == 0) rcode = zeroimage(127, &Image);
    if (rcode == 0) std::strcpy(szRealFile, szUntitled);
    UpdateFileData(hWnd, rcode);
    UpdatePaletteColorImage();
    if (img_bpp(&Image) == 1 && HistoData.hwnd) DestroyWindow(HistoData.hwnd);
    return rcode;
}

UINT_PTR FileOpenHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_NOTIFY) {
        const OFNOTIFY* n = (const OFNOTIFY*)lParam;
        if (n && n->hdr.code == CDN_HELP) {
            WinHelp(hDlg, szHelpFileName, HELP_CONTEXT, HELP_OPEN);
            return TRUE;
        }
        return FALSE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_INFO_ON) {
        char name[PATH_MAX];
        if (!dialogText(hDlg, CDM_GETSPEC, name, sizeof name)) return TRUE;
        if (!name[0]) {
            error_handler(hDlg, ERR_NO_FILENAME);
            return TRUE;
        }
        // The name field is relative to the dialog's folder, not to ours.
        char path[PATH_MAX];
        if (!dialogText(hDlg, CDM_GETFILEPATH, path, sizeof path)) return TRUE;
        int rcode = getInfoOnFile(hDlg, path);
        if (rcode) error_handler(hDlg, rcode, name);
        return TRUE;
    }
    return FALSE;
}

UINT_PTR FileSaveHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_NOTIFY) return FALSE;
    const OFNOTIFY* n = (const OFNOTIFY*)lParam;
    if (!n) return FALSE;
    OPENFILENAME* ofn = n->lpOFN;
    switch (n->hdr.code) {
    case CDN_TYPECHANGE: {
        char name[PATH_MAX];
        if (!dialogText(hDlg, CDM_GETSPEC, name, sizeof name)) return FALSE;
        // The old extension goes, so the name always carries the chosen type's.
        char* dot = std::strrchr(name, '.');
        if (dot && dot != name) *dot = 0;
        AddAnExtCm(name, sizeof name, ListPtr, ofn->nFilterIndex);
        SendMessage(GetParent(hDlg), CDM_SETCONTROLTEXT, edt1, (LPARAM)name);
        return FALSE;
    }
    case CDN_FILEOK: {
        char path[PATH_MAX];
        if (!dialogText(hDlg, CDM_GETFILEPATH, path, sizeof path)) return FALSE;
        AddAnExtCm(path, sizeof path, ListPtr, ofn->nFilterIndex);
        if (std::strlen(path) < ofn->nMaxFile) std::strcpy(ofn->lpstrFile, path);
        return FALSE;
    }
    case CDN_HELP:
        WinHelp(hDlg, szHelpFileName, HELP_CONTEXT, HELP_SAVE);
        return TRUE;
    default:
        return FALSE;
    }
}

void DoMenuOpen(HWND hWnd) {
    if (AskToSave(hWnd, 1) == IDCANCEL) return;
    // String 251: its last character separates the filters.
    char filter[256];
    int len = LoadString(hThisInstance, 251, filter, sizeof filter - 1);
    if (len <= 0) return;
    char sep = filter[len - 1];
    for (int i = 0; i < len; ++i)
        if (filter[i] == sep) filter[i] = 0;
    filter[len] = 0;

    char file[PATH_MAX] = "";
    char title[PATH_MAX] = "";
    std::string folder = imageFolder();
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hWnd;
    ofn.hInstance = hThisInstance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpfnHook = FileOpenHook;
    ofn.lpTemplateName = MAKEINTRESOURCE(DLG_OPEN_TEMPLATE);
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
                OFN_SHOWHELP | OFN_HIDEREADONLY;
    if (!GetOpenFileName(&ofn)) return;
    int rcode = OpenImageFile(hWnd, file);
    if (rcode == 0) InsertMRUfilename(hWnd, szFileName);
    if (rcode) error_handler(hWnd, rcode, file);
}

void DoMenuOpenMRUFile(HWND hWnd, int id) {
    int k = id - 109;
    // The keys 1 to 5 send these commands whatever the list holds.
    if (k < 0 || k >= MRUfilenames.count) return;
    if (AskToSave(hWnd, 1) == IDCANCEL) return;
    if (k >= MRUfilenames.count) return;  // the Save As of the question may have changed the list
    std::string path = MRUfilenames.name[k];
    int rcode = OpenImageFile(hWnd, path.c_str());
    if (rcode == 0) InsertMRUfilename(hWnd, szFileName);
    if (rcode) error_handler(hWnd, rcode, path.c_str());
}

void DoMenuSave(HWND hWnd, int id) {
    if (!szRealFile[0] || std::strcmp(szRealFile, szUntitled) == 0 || !szFileName[0]) {
        DoMenuSaveas(hWnd, 103);
        return;
    }
    if (!(UpdateFlag & UF_MODIFIED)) return;
    // A type the depth cannot be written as (a Group 4 TIF now 8-bit) would
    // fail the same way for ever: the user chooses another one.
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s", szFileName);
    if (std::strlen(path) + 5 > sizeof path || !typeListed(SaveListFor(img_bpp(&Image)), WrFileType) ||
        !AddSaveExtn(path, WrFileType, &Image)) {
        DoMenuSaveas(hWnd, 103);
        return;
    }
    int rcode;
    {
        WholeArea whole;
        rcode = save_file(path, &Image, WrFileType);
    }
    if (rcode) {
        error_handler(hWnd, rcode, path);
        return;
    }
    std::strcpy(szFileName, path);
    UpdateFlag &= ~(unsigned)UF_MODIFIED;
}

void DoMenuSaveas(HWND hWnd, int id) {
    WholeArea whole;
    DoMenuSavearea(hWnd, id);
}

void DoMenuSavearea(HWND hWnd, int id) {
    const bool area = id == 104;
    const signed char* list = SaveListFor(img_bpp(&Image));
    ListPtr = list;
    std::string filter = MakeCDExtList(list);
    std::string folder = imageFolder();
    char defExt[8];
    std::snprintf(defExt, sizeof defExt, "%s", FileList[WrFileType].fextn + 1);

    char file[PATH_MAX];
    std::snprintf(file, sizeof file, "%s", szRealFile);
    char title[PATH_MAX] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hWnd;
    ofn.hInstance = hThisInstance;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = (DWORD)ConvFtypToIndx(list, WrFileType);
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = area ? "Save Area" : nullptr;
    ofn.lpstrDefExt = defExt;
    ofn.lpfnHook = FileSaveHook;
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY |
                OFN_OVERWRITEPROMPT;
    if (!GetSaveFileName(&ofn)) {
        GlobalRcode = 0;
        return;
    }
    int n = 0;
    while (list[n] != -1) ++n;
    int ftype = list[(ofn.nFilterIndex >= 1 && (int)ofn.nFilterIndex <= n) ? ofn.nFilterIndex - 1 : 0];
    int rcode = save_file(file, &Image, ftype);
    if (rcode == 0) {
        if (!area) {
            // The image now lives in this file.
            std::strcpy(szFileName, file);
            std::snprintf(szRealFile, sizeof szRealFile, "%s", fileNamePart(file));
            WrFileType = ftype;
            SetMainCaption(hWnd, szAppName, szRealFile);
            UpdateFlag &= ~(unsigned)UF_MODIFIED;
        }
        InsertMRUfilename(hWnd, file);
        if (HistoData.hwnd) SetChildCaption(HistoData.hwnd, szHistName, szRealFile);
    } else {
        error_handler(hWnd, rcode, file);
    }
    GlobalRcode = rcode;
}
