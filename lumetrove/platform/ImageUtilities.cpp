#include "lumetrove/platform/ImageUtilities.h"

#include "lumetrove/platform/PngDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace lumetrove {

QImage resizeImage(double maxWidth, const QImage& image)
{
    const QSizeF size = image.deviceIndependentSize();
    if (image.isNull() || size.width() <= maxWidth) {
        return image;
    }
    const double ratio = maxWidth / size.width();
    const qreal dpr = image.devicePixelRatio();
    const QSize pixels(std::max(1, qRound(maxWidth * dpr)), std::max(1, qRound(size.height() * ratio * dpr)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    result.setDevicePixelRatio(dpr);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(maxWidth, size.height() * ratio)), image);
    return result;
}

void allowScreenshotSizes(QImageReader& reader)
{
    // Eight bytes a pixel: a PNG of 16 bits a channel decodes to 64-bit pixels.
    reader.setAllocationLimit(static_cast<int>(maxScreenshotPixels * 8 / (1024 * 1024)));
}

void narrowToEightBits(QImage& image)
{
    if (image.depth() > 32) {
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
}

namespace {

/// The device pixel ratio that QImageReader gives an image whose file's base name ends in "@2x" … "@9x".
qreal ratioOfFileName(const QString& path)
{
    if (!qEnvironmentVariableIsEmpty("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING")) {
        return 1.0;
    }
    const QString suffix = QFileInfo(path).baseName().right(3);
    if (suffix.size() == 3 && suffix[0] == QLatin1Char('@') && suffix[1] >= QLatin1Char('2') &&
        suffix[1] <= QLatin1Char('9') && suffix[2] == QLatin1Char('x')) {
        return suffix[1].digitValue();
    }
    return 1.0;
}

/// The image file at `path` at 8 bits a channel, in `format` where it has alpha (see `decodeScreenshotPng`);
/// a null image when it does not load.
QImage readEightBitImageFile(const QString& path, QImage::Format format)
{
    // A screenshot's PNG is inflated and unfiltered side by side, in about half the time of Qt's reader, and a
    // PNG of 16 bits a channel never takes twice an 8-bit image's memory. Any other file, and a damaged one, is
    // read by Qt.
    if (QFile file(path); file.open(QIODevice::ReadOnly) && file.peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
        if (std::optional<QImage> decoded = decodeScreenshotPng(file.readAll(), maxScreenshotPixels, format)) {
            decoded->setDevicePixelRatio(ratioOfFileName(path));
            return *decoded;
        }
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    allowScreenshotSizes(reader);
    QImage image = reader.read();
    narrowToEightBits(image);
    return image;
}

} // namespace

QImage readUprightImageFile(const QString& path)
{
    return readEightBitImageFile(path, QImage::Format_ARGB32);
}

QImage decodeScreenshotImage(const QString& path)
{
    QImage image = readEightBitImageFile(path, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    // Converted here, off the main thread, so that painting never converts a 4K image. In place: the
    // decoded pixels are reused (for an opaque screen only the format changes), where a converted copy
    // would take a second full-size buffer (33 MB for 4K) whose fresh memory costs more than the decode.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

ScreenshotImage readScreenshotImage(const QString& path)
{
    if (path.isEmpty()) {
        return {{}, QStringLiteral("The screenshot has no image file.")};
    }
    ScreenshotImage read{decodeScreenshotImage(path), {}};
    if (!read.image.isNull()) {
        return read;
    }
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.exists()) {
        read.problem = QStringLiteral("The image file “%1” is missing.").arg(name);
    } else if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("The image file “%1” could not be read (%2).").arg(name, file.errorString());
    } else {
        read.problem = QStringLiteral("The image file “%1” holds no image that can be read.").arg(name);
    }
    return read;
}

QImage renderThumbnail(const QImage& image, double thumbnailWidth, QSizeF frameSize, qreal devicePixelRatio)
{
    if (image.isNull() || frameSize.isEmpty()) {
        return {};
    }
    const QSize pixels(qCeil(frameSize.width() * devicePixelRatio), qCeil(frameSize.height() * devicePixelRatio));
    QImage thumbnail(pixels, QImage::Format_ARGB32_Premultiplied);
    thumbnail.setDevicePixelRatio(devicePixelRatio);
    thumbnail.fill(Qt::transparent);

    const QSizeF size = image.deviceIndependentSize();
    QImage shown = image;
    QSizeF shownSize = size;
    // Huge captures are scaled down before they are drawn; images near the frame's size are drawn as they are.
    if (2 * frameSize.width() < size.width() && 2 * frameSize.height() < size.height()) {
        shown = resizeImage(thumbnailWidth, image);
        const QSizeF scaled = shown.deviceIndependentSize();
        const double cover = std::max(frameSize.width() / scaled.width(), frameSize.height() / scaled.height());
        shownSize = scaled * cover;
    }
    const QRectF target(QPointF(0, (frameSize.height() - shownSize.height()) / 2), shownSize);

    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(QRectF(QPointF(0, 0), frameSize));
    painter.drawImage(target, shown);
    return thumbnail;
}

QByteArray pngData(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

} // namespace lumetrove
