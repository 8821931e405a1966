// The desktop backend's clipboard: QClipboard's content as MIME data.
//
// Reading takes what is offered under the types the program understands; an
// image offered only in another type (JPEG, TIFF ...) is decoded by Qt and
// handed on as PNG. Writing offers every type at once in one QMimeData.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/win/common/clipboard.h"

namespace {

KvBytes bytesOf(const QByteArray& a) { return KvBytes(a.constBegin(), a.constEnd()); }

}  // namespace

bool kvBackendClipboardRead(KvClipData* data) {
    data->clear();
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    const QMimeData* md = cb->mimeData(QClipboard::Clipboard);
    if (!md) return true;
    const QStringList formats = md->formats();
    for (const char* mime : {"image/bmp", "image/png", kClipPaletteMime}) {
        if (formats.contains(QString::fromLatin1(mime))) {
            const QByteArray a = md->data(QString::fromLatin1(mime));
            if (!a.isEmpty()) data->emplace_back(mime, bytesOf(a));
        }
    }
    bool haveImage = false;
    for (const auto& [m, b] : *data) haveImage = haveImage || m != kClipPaletteMime;
    if (!haveImage && md->hasImage()) {
        const QImage img = qvariant_cast<QImage>(md->imageData());
        QByteArray png;
        QBuffer buf(&png);
        if (!img.isNull() && buf.open(QIODevice::WriteOnly) && img.save(&buf, "PNG"))
            data->emplace_back("image/png", bytesOf(png));
    }
    return true;
}

bool kvBackendClipboardWrite(const KvClipData& data) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    auto* md = new QMimeData;
    for (const auto& [mime, bytes] : data)
        md->setData(QString::fromStdString(mime),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), (qsizetype)bytes.size()));
    cb->setMimeData(md, QClipboard::Clipboard);
    return true;
}
