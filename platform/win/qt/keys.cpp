// Qt keys as the window layer's virtual keys and characters.
//
// A key event names the key by what it types under the current layout;
// virtual keys name the physical key. Shifted punctuation of a US keyboard
// (Qt's Key_Exclam for Shift+1 ...) therefore maps back to the key that
// types it unshifted, and a key of the numeric keypad to the keypad's own
// virtual key, so that the program sees one code per key whatever the
// modifiers. Keys without a virtual key map to 0 and are not passed on.
//
// The character of WM_CHAR comes from the event's text, except that Ctrl
// with a letter gives the control character (Ctrl+P is 16), as the
// accelerators of the program expect, and that Return, Tab, Backspace and
// Escape always give their control characters.
#include "platform/win/qt/qt_backend.h"

#include <QKeyEvent>

namespace kvqt {

namespace {

struct KeyRow {
    int qtKey;
    int vk;
};

// Keys whose virtual key is not their Qt code.
const KeyRow kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C},     {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},  {Qt::Key_Alt, 0x12},
    {Qt::Key_AltGr, 0x12},     {Qt::Key_Pause, 0x13},    {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},      {Qt::Key_Select, 0x29},   {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},   {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},      {Qt::Key_Super_L, 0x5B},  {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},      {Qt::Key_Sleep, 0x5F},    {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    // US punctuation, unshifted and shifted, by the key that types it.
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},      {Qt::Key_Comma, 0xBC},    {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
    // Shifted digits of a US keyboard.
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'},    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
};

// The keypad's own keys: digits 0x60-0x69, then * + (separator) - . /
int keypadVirtualKey(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Period: return 0x6E;
    case Qt::Key_Comma: return 0x6E;
    case Qt::Key_Slash: return 0x6F;
    default: return 0;
    }
}

}  // namespace

int VirtualKey(int qtKey, bool keypad) {
    if (keypad) {
        int vk = keypadVirtualKey(qtKey);
        if (vk) return vk;
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;  // Qt and the virtual keys share the ASCII codes here
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    for (const KeyRow& r : kKeys)
        if (r.qtKey == qtKey) return r.vk;
    return 0;
}

int CharCode(int qtKey, bool ctrl, const QString& text) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Escape: return 0x1B;
    default: break;
    }
    if (ctrl) {
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey - Qt::Key_A + 1;
        return 0;
    }
    if (text.size() != 1) return 0;
    QChar c = text.at(0);
    // Texts of the window layer are UTF-8 and WM_CHAR carries one byte, so
    // only ASCII characters become WM_CHAR (the program's edits take numbers).
    if (c.unicode() < 0x20 || c.unicode() >= 0x7F) return 0;
    return c.unicode();
}

}  // namespace kvqt
