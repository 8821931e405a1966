// The desktop backend's clipboard: QClipboard's content as MIME data.
//
// Reading takes what is offered under the types the program understands (a
// PNG only when no BMP came: it is the slower of the two to decode and, on
// our own content, would first have to be made); an image offered only in
// another type (JPEG, TIFF ...) is decoded by Qt and handed on as PNG.
// Writing offers every type at once in one QMimeData, the PNG of a BMP made
// when a reader first asks for it.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/win/common/clipboard.h"

namespace {

KvBytes bytesOf(const QByteArray& a) { return KvBytes(a.constBegin(), a.constEnd()); }

const QString kBmp = QStringLiteral("image/bmp");
const QString kPng = QStringLiteral("image/png");

// Offers "image/png" beside a BMP and makes it on the first request.
class KvMimeData : public QMimeData {
public:
    QStringList formats() const override {
        QStringList f = QMimeData::formats();
        if (f.contains(kBmp) && !f.contains(kPng)) f.append(kPng);
        return f;
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (mime == kPng && !QMimeData::formats().contains(kPng)) {
            KvBytes png;
            const QByteArray bmp = QMimeData::data(kBmp);
            if (!kvClipPngOfBmp(bytesOf(bmp), &png)) return QVariant();
            // Kept, so that a second reader does not wait again.
            const_cast<KvMimeData*>(this)->setData(
                kPng, QByteArray(reinterpret_cast<const char*>(png.data()), (qsizetype)png.size()));
        }
        return QMimeData::retrieveData(mime, type);
    }
};

}  // namespace

bool kvBackendClipboardRead(KvClipData* data) {
    data->clear();
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    const QMimeData* md = cb->mimeData(QClipboard::Clipboard);
    if (!md) return true;
    const QStringList formats = md->formats();
    for (const char* mime : {"image/bmp", "image/png", kClipPaletteMime}) {
        if (mime == kPng && !data->empty() && data->front().first == "image/bmp") continue;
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

bool kvBackendClipboardWrite(KvClipData&& data) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    auto* md = new KvMimeData;
    for (const auto& [mime, bytes] : data)
        md->setData(QString::fromStdString(mime),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), (qsizetype)bytes.size()));
    cb->setMimeData(md, QClipboard::Clipboard);
    return true;
}
