// Text of the GDI subset in real fonts: the core asks the backend to draw
// and measure the program's text, and this backend does it with Qt on the
// window's own surface (a QImage sharing its pixels), so text looks as the
// desktop's and dialogs get their size from the font they show.
//
// - A font of the old desktop's sans-serif faces, or the system font (""),
//   is Nimbus Sans; any other face is asked of fontconfig by its name.
// - A height of 0 is the dialog font's (Helv 8: 11 pixels); others are the
//   character height in pixels.
// - Text is UTF-8; (x, y) is the top-left of the text's cell, so the
//   baseline lies one ascent below it.
#include <QPainter>

#include "platform/win/common/gdi.h"
#include "platform/win/qt/qt_backend.h"

namespace {

QFont fontOf(const KvFontInfo& f) {
    QFont font = kvqt::DialogFont(f.face && *f.face ? f.face : nullptr, 8);
    if (f.height > 0) font.setPixelSize(f.height);
    font.setWeight(f.weight >= FW_BOLD ? QFont::Bold : QFont::Normal);
    font.setItalic(f.italic);
    return font;
}

}  // namespace

bool kvBackendDrawText(KvSurface* surface, const RECT& clip, int x, int y, const char* text, int len,
                       const KvFontInfo& f, COLORREF color) {
    if (!kvqt::EnsureApp()) return false;
    if (!surface || surface->px.empty() || len <= 0) return true;
    QImage img(reinterpret_cast<uchar*>(surface->px.data()), surface->width, surface->height, surface->width * 4,
               QImage::Format_RGB32);
    QPainter p(&img);
    p.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    QFont font = fontOf(f);
    p.setFont(font);
    p.setPen(QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    p.drawText(QPointF(x, y + QFontMetrics(font).ascent()), QString::fromUtf8(text, len));
    return true;
}

bool kvBackendTextMetrics(const KvFontInfo& f, const char* text, int len, SIZE* size, TEXTMETRIC* metrics) {
    if (!kvqt::EnsureApp()) return false;
    QFontMetrics m(fontOf(f));
    if (size) {
        size->cx = len > 0 ? m.horizontalAdvance(QString::fromUtf8(text, len)) : 0;
        size->cy = m.height();
    }
    if (metrics) {
        *metrics = TEXTMETRIC{};
        metrics->tmHeight = m.height();
        metrics->tmAscent = m.ascent();
        metrics->tmDescent = m.descent();
        metrics->tmInternalLeading = std::max(0, m.height() - fontOf(f).pixelSize());
        metrics->tmExternalLeading = std::max(0, m.leading());
        metrics->tmAveCharWidth = m.averageCharWidth();
        metrics->tmMaxCharWidth = m.maxWidth();
    }
    return true;
}
