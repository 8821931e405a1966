// Keys, characters, cursors and the dialog font of the desktop backend.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "platform/win/qt/qt_backend.h"

namespace {

// Checks the backend's translation of Qt keys, text, cursors and fonts into what a Win32 program
// expects. The key tests run tables of cases through plain functions, while the cursor and font
// tests call EnsureApp first, because Qt needs an application object for pixmaps and fonts.
struct KeyCase {
    int qtKey;
    // Tells apart keys that share a Qt code: Key_9 is '9' on the main row but 0x69 on the keypad.
    bool keypad;
    int vk;
};

// A shifted symbol maps back to the key that types it on a US keyboard, so Key_Exclam gives '1'
// and Key_Underscore the same 0xBD as Key_Minus. Backtab is likewise VK_TAB. Zero means that the
// key has no virtual key.
TEST(DesktopKeys, QtKeysMapToThePhysicalKeysVirtualKey) {
    const KeyCase cases[] = {
        {Qt::Key_A, false, 'A'},          {Qt::Key_Z, false, 'Z'},
        {Qt::Key_0, false, '0'},          {Qt::Key_9, false, '9'},
        {Qt::Key_0, true, 0x60},          {Qt::Key_9, true, 0x69},
        {Qt::Key_Minus, true, 0x6D},      {Qt::Key_Period, true, 0x6E},
        {Qt::Key_Minus, false, 0xBD},     {Qt::Key_Period, false, 0xBE},
        {Qt::Key_Exclam, false, '1'},     {Qt::Key_ParenRight, false, '0'},
        {Qt::Key_Underscore, false, 0xBD}, {Qt::Key_Return, false, VK_RETURN},
        {Qt::Key_Enter, true, VK_RETURN}, {Qt::Key_Escape, false, VK_ESCAPE},
        {Qt::Key_Tab, false, VK_TAB},     {Qt::Key_Backtab, false, VK_TAB},
        {Qt::Key_Backspace, false, VK_BACK}, {Qt::Key_PageUp, false, VK_PRIOR},
        {Qt::Key_PageDown, false, VK_NEXT}, {Qt::Key_Home, false, VK_HOME},
        {Qt::Key_End, false, VK_END},     {Qt::Key_Left, false, VK_LEFT},
        {Qt::Key_Up, false, VK_UP},       {Qt::Key_Right, false, VK_RIGHT},
        {Qt::Key_Down, false, VK_DOWN},   {Qt::Key_Insert, false, VK_INSERT},
        {Qt::Key_Delete, false, VK_DELETE}, {Qt::Key_F1, false, VK_F1},
        {Qt::Key_F4, false, VK_F4},       {Qt::Key_F12, false, 0x7B},
        {Qt::Key_Shift, false, 0x10},     {Qt::Key_Control, false, 0x11},
        {Qt::Key_Alt, false, 0x12},       {Qt::Key_Space, false, ' '},
        {Qt::Key_unknown, false, 0},      {Qt::Key_VolumeUp, false, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(kvqt::VirtualKey(c.qtKey, c.keypad), c.vk) << std::hex << c.qtKey << " keypad " << c.keypad;
}

struct CharCase {
    int qtKey;
    bool ctrl;
    // The event's text in UTF-8; it can be empty.
    const char* text;
    int ch;
};

// With Ctrl, a letter gives its place in the alphabet whatever the text holds: P is 16 for "\x10"
// as for "p", and C is 3 even for empty text. Zero means no character, as for Ctrl+3, arrows,
// function keys and the non-ASCII e acute.
TEST(DesktopKeys, CharactersWithControlCharactersForCtrlLetters) {
    const CharCase cases[] = {
        {Qt::Key_P, true, "\x10", 16},  {Qt::Key_P, true, "p", 16},   {Qt::Key_C, true, "", 3},
        {Qt::Key_V, true, "v", 22},     {Qt::Key_I, true, "i", 9},    {Qt::Key_Tab, false, "\t", 9},
        {Qt::Key_3, false, "3", '3'},   {Qt::Key_A, false, "a", 'a'}, {Qt::Key_A, false, "A", 'A'},
        {Qt::Key_Minus, false, "-", '-'}, {Qt::Key_Return, false, "\r", 13},
        {Qt::Key_Backspace, false, "\b", 8}, {Qt::Key_Escape, false, "\x1b", 27},
        {Qt::Key_3, true, "3", 0},      {Qt::Key_Left, false, "", 0}, {Qt::Key_F1, false, "", 0},
        {Qt::Key_Eacute, false, "\xc3\xa9", 0},
    };
    for (const CharCase& c : cases)
        EXPECT_EQ(kvqt::CharCode(c.qtKey, c.ctrl, QString::fromUtf8(c.text)), c.ch)
            << std::hex << c.qtKey << " ctrl " << c.ctrl;
}

TEST(DesktopCursors, CrossCursorIsOurBitmapWithItsHotSpotOnTheOpenCentre) {
    ASSERT_TRUE(kvqt::EnsureApp());
    QCursor cross = kvqt::CursorForResource("Korvane");
    EXPECT_EQ(cross.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cross.hotSpot(), QPoint(16, 16));
    // One fixed format without premultiplied alpha, so that pixels compare directly as 0xAARRGGBB.
    QImage img = cross.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), QSize(32, 32));
    // The hot spot lies on this transparent pixel, so the cross does not cover the point it aims
    // at.
    EXPECT_EQ(qAlpha(img.pixel(16, 16)), 0);           // the centre is open
    EXPECT_EQ(img.pixel(16, 2), 0xFF000000u);          // the arms are black
    EXPECT_EQ(img.pixel(2, 16), 0xFF000000u);
    EXPECT_EQ(img.pixel(15, 2), 0xFFFFFFFFu);          // with a white rim
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(kvqt::CursorForResource("korvane").shape(), Qt::BitmapCursor);  // names without case
    // A resource name that is not known falls back to the arrow.
    EXPECT_EQ(kvqt::CursorForResource("Other").shape(), Qt::ArrowCursor);
    EXPECT_EQ(kvqt::CursorForName("wait").shape(), Qt::WaitCursor);
    EXPECT_EQ(kvqt::CursorForName("move").shape(), Qt::SizeAllCursor);
    EXPECT_EQ(kvqt::CursorForName("arrow").shape(), Qt::ArrowCursor);
}

TEST(DesktopFont, HelvEightIsNimbusSansWithItsOwnBaseUnits) {
    ASSERT_TRUE(kvqt::EnsureApp());
    QFont f = kvqt::DialogFont("Helv", 8);
    // Eight points come to 11 pixels at 96 dots per inch: 8 * 96 / 72 is 10.67, rounded up.
    EXPECT_EQ(f.pixelSize(), 11);
    EXPECT_TRUE(QFontInfo(f).family().startsWith("Nimbus Sans")) << QFontInfo(f).family().toStdString();
    int bx = 0, by = 0;
    // Dialog templates are scaled by these units, x by bx / 4 and y by by / 8, so with 6 and 16 a
    // control of 40 by 14 units is 60 by 28 pixels. A change here would resize dialogs.
    kvqt::BaseUnits(f, &bx, &by);
    EXPECT_EQ(bx, 6);
    EXPECT_EQ(by, 16);
    // The mnemonic mark takes no room, "&&" shows one '&'.
    EXPECT_EQ(kvqt::TextWidth(f, "&Cancel"), kvqt::TextWidth(f, "Cancel"));
    EXPECT_EQ(kvqt::TextWidth(f, "A&&B"), QFontMetrics(f).horizontalAdvance("A&B"));
    // The shortcut after the tab counts towards the width.
    EXPECT_GT(kvqt::TextWidth(f, "&Print\tCtrl+P"), kvqt::TextWidth(f, "Print"));
}

}  // namespace
