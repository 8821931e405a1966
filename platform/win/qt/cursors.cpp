// Mouse cursors of the desktop backend.
//
// The system cursors (arrow, hour-glass, four-way move) are Qt's shapes, so
// they look as the desktop's own. The program's cross cursor "Korvane" is
// our own 32 x 32 bitmap: a thin black cross with a white rim, open at the
// centre so that the pixel under the hot spot (16, 16) stays visible. A
// cursor resource of another name shows the arrow.
#include "platform/win/qt/qt_backend.h"

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <cstring>
#include <strings.h>

namespace kvqt {

namespace {

// '#' black, 'o' white, anything else transparent; 32 rows of 32.
const char* const kCrossRows[32] = {
    "...............ooo..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............ooo..............",
    "................................",
    "ooooooooooooo.......oooooooooooo",
    "o###########o.......o##########o",
    "ooooooooooooo.......oooooooooooo",
    "................................",
    "...............ooo..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............o#o..............",
    "...............ooo..............",
};

struct BitmapCursorRow {
    const char* name;
    int hotX, hotY;
    const char* const* rows;
};

const BitmapCursorRow kBitmapCursors[] = {{"Korvane", 16, 16, kCrossRows}};

}  // namespace

QImage CursorImage(const char* const* rows) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32 && rows[y][x]; ++x) {
            if (rows[y][x] == '#') img.setPixel(x, y, 0xFF000000u);
            else if (rows[y][x] == 'o') img.setPixel(x, y, 0xFFFFFFFFu);
        }
    return img;
}

QCursor CursorForName(const char* name) {
    if (!name) return QCursor(Qt::ArrowCursor);
    if (!std::strcmp(name, "arrow")) return QCursor(Qt::ArrowCursor);
    if (!std::strcmp(name, "wait")) return QCursor(Qt::WaitCursor);
    if (!std::strcmp(name, "cross")) return QCursor(Qt::CrossCursor);
    if (!std::strcmp(name, "move")) return QCursor(Qt::SizeAllCursor);
    return QCursor(Qt::ArrowCursor);
}

QCursor CursorForResource(const char* resource) {
    for (const BitmapCursorRow& c : kBitmapCursors)
        if (resource && !strcasecmp(resource, c.name))
            return QCursor(QPixmap::fromImage(CursorImage(c.rows)), c.hotX, c.hotY);
    return QCursor(Qt::ArrowCursor);
}

}  // namespace kvqt
