// The window-system layer: the subset of the Win32 interface that the program
// uses, with the Win32 names, values and (ANSI) semantics. The window core
// (platform/win/common/) implements it over one of two backends: the
// headless one (no screen, scripted answers; every test and the batch
// runner) and the desktop one (platform/win/qt/).
//
// Only declarations live here; see platform/win/headless.h for the test and
// scripting side of the headless backend and platform/win/common/backend.h
// for the seam between the core and a backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imglib/dibtypes.h"

// ---------------------------------------------------------------------------
// Handles and basic types
// ---------------------------------------------------------------------------
struct KvWindow;
typedef KvWindow* HWND;
typedef struct KvInstance__* HINSTANCE;
typedef struct KvMenu__* HMENU;
typedef struct KvCursor__* HCURSOR;
typedef struct KvIcon__* HICON;
typedef struct KvDC__* HDC;
typedef struct KvPalette__* HPALETTE;
typedef struct KvAccel__* HACCEL;
typedef struct KvBrush__* HBRUSH;
typedef struct KvPen__* HPEN;
typedef struct KvFont__* HFONT;
typedef void* HGDIOBJ;
typedef DWORD COLORREF;
typedef void* HGLOBAL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef unsigned long ULONG_PTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef unsigned short ATOM;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) ((LONG)(((WORD)((a) & 0xffff)) | ((DWORD)((WORD)((b) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct SIZE {
    LONG cx;
    LONG cy;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

// ---------------------------------------------------------------------------
// Messages and notifications
// ---------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_WININICHANGE 0x001A
#define WM_SETCURSOR 0x0020
#define WM_NOTIFY 0x004E
#define WM_NCHITTEST 0x0084
// WM_NCHITTEST answers: a window answering HTCAPTION is moved by dragging it.
#define HTCLIENT 1
#define HTCAPTION 2
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_ENTERIDLE 0x0121
#define WM_EXITMENULOOP 0x0212
// WM_ENTERIDLE sources (wParam).
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSELAST 0x020D
#define WM_CAPTURECHANGED 0x0215
// Key flags of the mouse messages (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// Edit notifications (HIWORD of wParam of WM_COMMAND).
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
// Button notifications and messages.
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
// Edit messages.
#define EM_SETSEL 0x00B1
#define EM_LIMITTEXT 0x00C5

// ---------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_ICON 0x3L
#define ES_LEFT 0x0L
#define ES_AUTOHSCROLL 0x80L
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_TYPEMASK 0xFL
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_BYTEALIGNWINDOW 0x2000
#define CW_USEDEFAULT ((int)0x80000000)

// ---------------------------------------------------------------------------
// Message boxes, keys, scroll bars, cursors, ShowWindow
// ---------------------------------------------------------------------------
#define MB_OK 0x0L
#define MB_OKCANCEL 0x1L
#define MB_YESNOCANCEL 0x3L
#define MB_YESNO 0x4L
#define MB_ICONHAND 0x10L
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x20L
#define MB_ICONEXCLAMATION 0x30L
#define MB_ICONINFORMATION 0x40L
#define MB_ICONMASK 0xF0L
#define MB_APPLMODAL 0x0L
#define MB_SYSTEMMODAL 0x1000L
#define MB_TASKMODAL 0x2000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F4 0x73

#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SB_CTL 2
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define GW_OWNER 4

#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L

// ---------------------------------------------------------------------------
// Dialog templates: dialogs are built from these records, which the
// resources of the program register (kv_register_resources).
// ---------------------------------------------------------------------------
struct DLGITEM {
    const char* cls;   // "STATIC", "EDIT", "BUTTON" or a registered class ("SpinCont")
    const char* text;  // caption of the control, may be null
    int id;            // control id (-1 for anonymous statics)
    DWORD style;
    short x, y, cx, cy;  // dialog units
};

struct DLGRES {
    int id;
    const char* title;
    DWORD style;
    short x, y, cx, cy;
    const char* font;
    int pointSize;
    const DLGITEM* items;
    int count;
};

// Menu templates: a tree of items; a popup holds its own items.
#define MF_GRAYED 0x0001L
#define MF_DISABLED 0x0002L
#define MF_CHECKED 0x0008L
#define MF_POPUP 0x0010L
#define MF_SEPARATOR 0x0800L
#define MF_ENABLED 0x0000L
#define MF_UNCHECKED 0x0000L
#define MF_STRING 0x0000L
#define MF_BYCOMMAND 0x0000L
#define MF_BYPOSITION 0x0400L

struct MENUITEMRES {
    UINT flags;                // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    UINT id;                   // command id (0 for popups and separators)
    const char* text;          // with '&' mnemonic and "\t" accelerator label
    const MENUITEMRES* items;  // the popup's items (MF_POPUP)
    int count;
};

struct MENURES {
    const char* name;
    const MENUITEMRES* items;  // the menu bar
    int count;
};

// Accelerator tables.
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct ACCEL {
    BYTE fVirt;  // FVIRTKEY, FSHIFT, FCONTROL, FALT; without FVIRTKEY key is a character
    WORD key;
    WORD cmd;
};

struct ACCELRES {
    const char* name;
    const ACCEL* entries;
    int count;
};

// The program's resources register their lookups once at start-up, before
// any window is made; the layer never calls into the program for them.
struct KvResourceTable {
    const DLGRES* (*dialog)(int id);
    const char* (*string)(UINT id);
    const MENURES* (*menu)(LPCSTR name);
    const ACCELRES* (*accel)(LPCSTR name);
};
// Replaces the registered table (null unregisters); the table must outlive its use.
void kv_register_resources(const KvResourceTable* table);

// Lookups through the registered table: null when nothing is registered, the
// table has no such lookup, or the resource does not exist.
const DLGRES* kv_find_dialog_resource(int id);
const char* kv_find_string_resource(UINT id);
const MENURES* kv_find_menu_resource(LPCSTR name);
const ACCELRES* kv_find_accel_resource(LPCSTR name);


// ---------------------------------------------------------------------------
// GDI: device contexts drawing into the per-window RGB32 pixel surfaces
// ---------------------------------------------------------------------------
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];  // the palette follows the header (biClrUsed or 2^bits entries)
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
};

// Raster operations.
#define SRCCOPY 0x00CC0020
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
// Pens.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2
// DrawText formats.
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
// Font weights.
#define FW_NORMAL 400
#define FW_BOLD 700
// Device capabilities.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define RC_BITBLT 0x0001
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
// DIB colour tables.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
// Clip box results (0 for an invalid DC).
#define NULLREGION 1
#define SIMPLEREGION 2
// Stretch modes.
#define BLACKONWHITE 1
#define COLORONCOLOR 3
#define STRETCH_DELETESCANS COLORONCOLOR
// System colours.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* wc);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL IsWindowVisible(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
int GetSystemMetrics(int index);

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
#define DialogBox(inst, tmpl, owner, proc) DialogBoxParam(inst, tmpl, owner, proc, 0)
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
#define CreateDialog(inst, tmpl, owner, proc) CreateDialogParam(inst, tmpl, owner, proc, 0)
// A modeless dialog from a template held by the caller (tests build one-off
// dialogs this way); its template id is the template's own id.
HWND CreateDialogIndirectParam(HINSTANCE instance, const DLGRES* tmpl, HWND owner, DLGPROC proc, LPARAM param);
// A modal dialog from a template held by the caller (dialogs whose controls
// are known only at run time); scripts of the headless backend find it by the
// template's own id.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DLGRES* tmpl, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dlg, INT_PTR result);
BOOL IsDialogMessage(HWND dlg, MSG* msg);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text);
UINT GetDlgItemText(HWND dlg, int id, LPSTR buffer, int maxCount);
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
// Whole signed or unsigned decimal (leading/trailing blanks allowed, as the
// system's edit control reader does); *translated = FALSE for anything else.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetTickCount();
// Suspends the program for ms milliseconds. Where time does not pass by
// itself (the headless backend) the clock advances by ms at once.
void Sleep(DWORD ms);
short GetAsyncKeyState(int vkey);
short GetKeyState(int vkey);

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL MessageBeep(UINT type);
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Menus (the resource's texts keep their '&' mnemonics and "\t" labels).
// By command (MF_BYCOMMAND) an item is searched for through nested popups;
// MF_BYPOSITION takes the index in the menu itself. Calls on a missing item
// return -1 (EnableMenuItem, CheckMenuItem, GetMenuState) or FALSE.
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int pos);
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int maxCount, UINT flags);
// InsertMenu by command inserts before that item, in the popup that holds
// it (appending to the menu when no item has the command).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idNew, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys the item's popup
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps it
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idNew, LPCSTR text);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL accel);
int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg);

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
// Positions are whole ints; nTrackPos is the position the user dragged the
// thumb to, which WM_HSCROLL/WM_VSCROLL can carry only in 16 bits.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si);
// Shifts the pixels of the client area (or of rect) by (dx, dy), clipped to
// clip; the uncovered strip joins the update region. Without rect the child
// windows move too.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip);

// Device contexts. Coordinates are logical: device = logical - window origin
// + viewport origin. A window DC (GetDC) draws anywhere in the client area at
// once; a paint DC (BeginPaint) is clipped to the update box.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* org);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* org);
// The clip box in logical coordinates; SIMPLEREGION, NULLREGION or ERROR.
int GetClipBox(HDC hdc, RECT* rect);
int GetDeviceCaps(HDC hdc, int index);
BOOL DeleteDC(HDC hdc);

// Printing. GetPrinterDC makes a device context for the system's default
// printer (null when there is none): GetDeviceCaps gives its printable page
// (HORZRES x VERTRES device pixels at LOGPIXELSX/Y) and RASTERCAPS; DIB blits
// draw into the page between StartPage and EndPage. One document at a time;
// AbortDoc (or DeleteDC while a document is open) drops the document so that
// nothing of it reaches the printer.
struct DOCINFO {
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
};
HDC GetPrinterDC();
int StartDoc(HDC hdc, const DOCINFO* info);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);

HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Stock objects and objects selected into a live DC are not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ object);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);

// DSTINVERT inverts the pixels (p ^= 0x00FFFFFF), so twice restores them;
// PATCOPY and PATINVERT use the selected brush.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length);
int DrawText(HDC hdc, LPCSTR text, int length, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, SIZE* size);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics);

// Packed DIBs of 1, 4, 8 (with their palettes) and 24 bits, bottom-up
// (positive biHeight) or top-down. Return the number of scan lines drawn.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT colorUse, DWORD rop);

// Palettes: screens are true colour, so realising one maps no colours.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies entries start .. start + count - 1 (as many as exist); with a null
// `entries` returns the palette's number of entries.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);

// Global memory blocks (the clipboard's currency) and the clipboard. Format
// 8 is a packed DIB in a global block, format 9 a palette handle. What
// SetClipboardData is given belongs to the clipboard afterwards; what
// GetClipboardData returns belongs to it too and lives until CloseClipboard.
#define CF_DIB 8
#define CF_PALETTE 9
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
size_t GlobalSize(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data);
HINSTANCE GetModuleHandle(LPCSTR name);

// ---------------------------------------------------------------------------
// Private profile files (platform/win/common/profile.cpp)
// ---------------------------------------------------------------------------
// A file name without a '/' lies in the user's configuration folder,
// $XDG_CONFIG_HOME (when empty or relative: $HOME/.config), created by the
// first write. Section and key names are compared without case; the first
// section and the first key of a name count. A file that is missing,
// unreadable or full of junk reads as empty: every call gives its default.
//
// The integer of a key's value (leading blanks, an optional '-', digits; what
// follows is ignored); the default when the key is missing or its value does
// not start with a number that fits an int.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file);
// The key's value (blanks around it and one pair of enclosing quotes
// removed), or the default, cut to size - 1 characters; returns the number
// of characters copied. A null key lists the section's key names, a null
// section the section names, each ended by a 0 and the list by another.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR file);
// Sets the key (a null value removes it, a null key the whole section); every
// other line of the file stays as it was, byte for byte. The file is replaced
// through a new file and a rename, so it is always either the old profile or
// the new one. FALSE when the names or the value cannot be stored (a line
// break, a key with '=' or a leading '[' or ';', a section with ']') or the
// file cannot be read whole (it is then left as it is) or written.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---------------------------------------------------------------------------
// Common open and save dialogs (explorer style, with a hook and an optional
// child template whose controls the hook answers).
//
// The hook receives WM_INITDIALOG (lParam: the OPENFILENAME), WM_COMMAND from
// the controls of the child template, and WM_NOTIFY with an OFNOTIFY. The
// hook's window is the child dialog; the dialog itself is its parent, which
// answers the CDM_ messages. A hook that answers CDN_FILEOK may rewrite the
// file buffer (lpstrFile): the dialog then takes that name, asks the
// overwrite question about it (OFN_OVERWRITEPROMPT) and closes.
// lpstrFile holds the chosen full path on OK; a path that does not fit
// nMaxFile is refused (the dialog stays open), never cut. nFilterIndex is
// 1-based.
// ---------------------------------------------------------------------------
typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of NUL-ended texts, ended by an empty text
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct OFNOTIFY {
    NMHDR hdr;
    OPENFILENAME* lpOFN;
    LPSTR pszFile;
};

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)

#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)        // wParam size, lParam buffer: the name field
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)    // the full path of the name field
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)  // wParam control id, lParam text

// Controls of the dialog itself that CDM_SETCONTROLTEXT can address.
#define edt1 0x0480  // the file-name field (1152)
#define cmb1 0x0470  // the file-type list
#define pshHelp 0x040e

// Waits (processing the desktop's events, at most timeoutMs) until the
// window is on the screen, so that a box shown before a long piece of work
// is seen; TRUE when it is. At once on a backend without a screen.
BOOL WaitUntilExposed(HWND hwnd, DWORD timeoutMs);

// 1 on OK (lpstrFile, lpstrFileTitle and nFilterIndex filled), 0 when the
// user cancelled (the buffers are unchanged).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
