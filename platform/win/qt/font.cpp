// Fonts of the desktop backend: the dialog font and its base units.
//
// Dialog templates name the fonts of the old desktop ("Helv", "MS Sans
// Serif"); both map to Nimbus Sans (fonts-urw-base35), the metric twin of
// the sans-serif face they stood for. Point sizes convert at 96 dots per
// inch whatever the screen reports, so that a dialog has the same size on
// every screen and in the offscreen tests: 8 points are 11 pixels.
#include <QFontMetrics>
#include <strings.h>

#include "platform/win/qt/qt_backend.h"

namespace kvqt {

QFont DialogFont(const char* face, int pointSize) {
    static const char* const kSansFaces[] = {"Helv", "MS Sans Serif", "MS Shell Dlg", "System",
                                             "Helvetica", "Arial"};
    QString family = "Nimbus Sans";
    bool known = !face || !*face;
    for (const char* f : kSansFaces)
        if (face && !strcasecmp(face, f)) known = true;
    if (!known) family = QString::fromUtf8(face);
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    int pt = pointSize > 0 ? pointSize : 8;
    font.setPixelSize((pt * 96 + 36) / 72);
    font.setKerning(false);
    return font;
}

void BaseUnits(const QFont& font, int* baseX, int* baseY) {
    QFontMetrics m(font);
    QString alphabet;
    for (char c = 'A'; c <= 'Z'; ++c) alphabet += QChar(c);
    for (char c = 'a'; c <= 'z'; ++c) alphabet += QChar(c);
    // The old desktop's rounding of the average of the 52 letters.
    int x = (m.horizontalAdvance(alphabet) / 26 + 1) / 2;
    if (baseX) *baseX = x > 0 ? x : 1;
    if (baseY) *baseY = m.height() > 0 ? m.height() : 1;
}

QString LabelText(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

int TextWidth(const QFont& font, const char* text) {
    QString s = LabelText(text);
    int tab = s.indexOf('\t');
    QString label = tab >= 0 ? s.left(tab) : s;
    QString shown;
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size()) ++i;  // "&x" shows x, "&&" shows &
        shown += label[i];
    }
    QFontMetrics m(font);
    int w = m.horizontalAdvance(shown);
    if (tab >= 0) w += m.horizontalAdvance(QStringLiteral("  ")) + m.horizontalAdvance(s.mid(tab + 1));
    return w;
}

}  // namespace kvqt
