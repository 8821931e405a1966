// The built-in bitmap font of the window core (see font.cpp for its shape).
#pragma once

constexpr int kFontCellW = 6;
constexpr int kFontCellH = 13;
constexpr int kFontAscent = 10;
constexpr int kFontGlyphTop = 3;  // cell row of the glyph's first row
constexpr int kFontGlyphRows = 9;

// The glyph of a character: 9 rows, bit 4 the leftmost of 5 columns.
const unsigned char* kvGlyph(unsigned char ch);
