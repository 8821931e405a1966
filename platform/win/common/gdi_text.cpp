// Window core: text output (TextOut, DrawText) and measuring.
//
// - Text is drawn in the backend's font when the backend draws text
//   (kvBackendDrawText), else in the built-in bitmap font.
// - (x, y) of TextOut is the top-left of the text's cell; with the OPAQUE
//   background mode the cells are filled with the background colour first.
// - DrawText: '&' underlines the next character and "&&" is one '&' unless
//   DT_NOPREFIX; lines break at '\n' (and, with DT_WORDBREAK, between words
//   that do not fit the rectangle's width) unless DT_SINGLELINE; DT_VCENTER
//   and DT_BOTTOM apply to a single line; tabs are spaces (DT_EXPANDTABS:
//   up to the next stop of 8 characters); the text is clipped to the
//   rectangle unless DT_NOCLIP. DT_CALCRECT only measures: the rectangle's
//   right and bottom are set and nothing is drawn. The result is the height
//   of the text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/common/font.h"
#include "platform/win/common/gdi.h"
#include "platform/win/common/gdi_util.h"
#include "platform/win/common/internal.h"

namespace {

TEXTMETRIC metricsOf(const KvFontInfo& f) {
    TEXTMETRIC tm{};
    SIZE size{};
    if (kvBackendTextMetrics(f, "", 0, &size, &tm)) return tm;
    tm.tmHeight = kFontCellH;
    tm.tmAscent = kFontAscent;
    tm.tmDescent = kFontCellH - kFontAscent;
    tm.tmAveCharWidth = kFontCellW;
    tm.tmMaxCharWidth = kFontCellW;
    return tm;
}

int widthOf(const KvFontInfo& f, const char* text, int n) {
    SIZE size{};
    TEXTMETRIC tm{};
    if (kvBackendTextMetrics(f, text, n, &size, &tm)) return size.cx;
    return n * kFontCellW;
}

// Draws n bytes at device (x, y), inside clip (device).
void drawRun(KvDraw& d, const KvFontInfo& f, int x, int y, const char* text, int n, RECT clip) {
    clip = RECT{std::max(clip.left, d.clip.left), std::max(clip.top, d.clip.top),
                std::min(clip.right, d.clip.right), std::min(clip.bottom, d.clip.bottom)};
    if (clip.right <= clip.left || clip.bottom <= clip.top || n <= 0) return;
    const TEXTMETRIC tm = metricsOf(f);
    RECT cell{x, y, x + widthOf(f, text, n), y + tm.tmHeight};
    if (d.dc->bkMode == OPAQUE)
        d.fill(RECT{std::max(cell.left, clip.left), std::max(cell.top, clip.top), std::min(cell.right, clip.right),
                    std::min(cell.bottom, clip.bottom)},
               kvPixel(d.dc->bkColor));
    if (kvBackendDrawText(d.s, clip, x, y, text, n, f, d.dc->textColor)) {
        d.touch(RECT{std::max(cell.left, clip.left), std::max(cell.top, clip.top), std::min(cell.right, clip.right),
                     std::min(cell.bottom, clip.bottom)});
        return;
    }
    uint32_t p = kvPixel(d.dc->textColor);
    bool bold = f.weight >= FW_BOLD;
    for (int i = 0; i < n; ++i) {
        const unsigned char* g = kvGlyph((unsigned char)text[i]);
        int cx = x + i * kFontCellW;
        for (int r = 0; r < kFontGlyphRows; ++r) {
            int py = y + kFontGlyphTop + r;
            if (py < clip.top || py >= clip.bottom) continue;
            for (int c = 0; c < 5; ++c) {
                if (!(g[r] & (0x10 >> c))) continue;
                for (int b = 0; b <= (bold ? 1 : 0); ++b) {
                    int px = cx + c + b;
                    if (px >= clip.left && px < clip.right) d.plot(px, py, p);
                }
            }
        }
    }
}

struct Line {
    std::string text;
    int underline = -1;  // byte index of the mnemonic character, -1 for none
};

// Splits text into lines as DrawText lays them out.
std::vector<Line> layout(const KvFontInfo& f, const char* text, int n, UINT format, int maxWidth) {
    std::vector<Line> lines(1);
    bool prefix = !(format & DT_NOPREFIX), single = (format & DT_SINGLELINE) != 0;
    for (int i = 0; i < n; ++i) {
        char c = text[i];
        if (!single && c == '\r') continue;
        if (!single && c == '\n') {
            lines.emplace_back();
            continue;
        }
        if (prefix && c == '&' && i + 1 < n) {
            ++i;
            c = text[i];
            if (c != '&') lines.back().underline = (int)lines.back().text.size();
        }
        if (c == '\t') {
            int spaces = (format & DT_EXPANDTABS) ? 8 - (int)(lines.back().text.size() % 8) : 1;
            lines.back().text.append((size_t)spaces, ' ');
            continue;
        }
        lines.back().text.push_back(c);
    }
    if (single || !(format & DT_WORDBREAK) || maxWidth <= 0) return lines;
    std::vector<Line> wrapped;
    for (Line& l : lines) {
        std::string rest = l.text;
        int mark = l.underline;
        while (true) {
            if (widthOf(f, rest.c_str(), (int)rest.size()) <= maxWidth) {
                wrapped.push_back(Line{rest, mark});
                break;
            }
            // Break after the last space that keeps the line within the width;
            // a single word wider than the line stays whole.
            size_t cut = std::string::npos;
            for (size_t k = 0; k < rest.size(); ++k)
                if (rest[k] == ' ' && widthOf(f, rest.c_str(), (int)k) <= maxWidth) cut = k;
            if (cut == std::string::npos) cut = rest.find(' ');
            if (cut == std::string::npos) {
                wrapped.push_back(Line{rest, mark});
                break;
            }
            wrapped.push_back(Line{rest.substr(0, cut), mark >= 0 && mark < (int)cut ? mark : -1});
            mark = mark > (int)cut ? mark - (int)cut - 1 : -1;
            rest = rest.substr(cut + 1);
        }
    }
    return wrapped;
}

}  // namespace

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
    KvDraw d(hdc);
    if (!kvLiveDC(hdc) || !text || length < 0) return FALSE;
    if (!d.ok()) return TRUE;
    drawRun(d, kvDCFont(hdc), x + d.ox, y + d.oy, text, length, d.clip);
    return TRUE;
}

int DrawText(HDC hdc, LPCSTR text, int length, RECT* rect, UINT format) {
    KvDC__* dc = kvLiveDC(hdc);
    if (!dc || !text || !rect) return 0;
    if (length < 0) length = (int)std::strlen(text);
    KvFontInfo f = kvDCFont(hdc);
    TEXTMETRIC tm = metricsOf(f);
    std::vector<Line> lines = layout(f, text, length, format, rect->right - rect->left);
    int height = (int)lines.size() * tm.tmHeight;
    if (format & DT_CALCRECT) {
        int w = 0;
        for (const Line& l : lines) w = std::max(w, widthOf(f, l.text.c_str(), (int)l.text.size()));
        rect->right = rect->left + w;
        rect->bottom = rect->top + height;
        return height;
    }
    KvDraw d(hdc);
    if (!d.ok()) return height;
    RECT box{rect->left + d.ox, rect->top + d.oy, rect->right + d.ox, rect->bottom + d.oy};
    RECT clip = (format & DT_NOCLIP) ? d.clip : box;
    int y = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = box.top + ((box.bottom - box.top) - tm.tmHeight) / 2;
        else if (format & DT_BOTTOM) y = box.bottom - tm.tmHeight;
    }
    for (const Line& l : lines) {
        int n = (int)l.text.size();
        int w = widthOf(f, l.text.c_str(), n);
        int x = box.left;
        if (format & DT_CENTER) x = box.left + ((box.right - box.left) - w) / 2;
        else if (format & DT_RIGHT) x = box.right - w;
        drawRun(d, f, x, y, l.text.c_str(), n, clip);
        if (l.underline >= 0 && l.underline < n) {
            int ux = x + widthOf(f, l.text.c_str(), l.underline);
            int uw = widthOf(f, l.text.c_str() + l.underline, 1);
            int uy = y + tm.tmAscent + 1;
            if (uy >= clip.top && uy < clip.bottom)
                for (int px = std::max(ux, (int)clip.left); px < std::min(ux + uw, (int)clip.right); ++px)
                    d.plot(px, uy, kvPixel(dc->textColor));
        }
        y += tm.tmHeight;
    }
    return height;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, SIZE* size) {
    if (!kvLiveDC(hdc) || !text || length < 0 || !size) return FALSE;
    KvFontInfo f = kvDCFont(hdc);
    size->cx = widthOf(f, text, length);
    size->cy = metricsOf(f).tmHeight;
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
    if (!kvLiveDC(hdc) || !metrics) return FALSE;
    *metrics = metricsOf(kvDCFont(hdc));
    return TRUE;
}
