#include "lumetrove/library/ScreenshotPreviews.h"

#include "lumetrove/library/DataDirectories.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace lumetrove {
namespace {

/// What all copies together may take on disk: some hundreds of screenshots.
constexpr qint64 kPreviewsByteBound = 256LL * 1024 * 1024;
constexpr int kJpegQuality = 90;
const char* const kStateKey = "LumetroveSource";
const char* const kSizeKey = "LumetroveSize";

/// Where the copy of the file at `path` is, when there is a previews directory.
std::optional<QString> previewFilePath(const QString& path)
{
    const std::optional<QString> directory = previewsDirectory();
    if (!directory) {
        return std::nullopt;
    }
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return *directory + QLatin1Char('/') + QString::fromLatin1(digest);
}

/// Whether any pixel of `image` is not opaque.
bool hasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel()) {
        return false;
    }
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        if (std::any_of(line, line + pixels.width(), [](QRgb pixel) { return qAlpha(pixel) != 255; })) {
            return true;
        }
    }
    return false;
}

/// Removes the copies used longest ago until all of them fit the bound.
void keepPreviewsWithinBound(const QString& directory)
{
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    qint64 bytes = 0;
    for (const QFileInfo& entry : entries) { // the newest first
        bytes += entry.size();
        if (bytes > kPreviewsByteBound) {
            QFile::remove(entry.filePath());
        }
    }
}

} // namespace

bool wantsScreenshotPreview(QSize size)
{
    return size.width() > screenshotPreviewWidth;
}

std::optional<QByteArray> screenshotFileState(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // Not the change time: a rename changes it, and a renamed file is the same picture. A file written anew
    // has a modification time of its own, one replaced another inode as well.
    return QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':' +
           QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(status.st_mtim.tv_nsec));
}

std::optional<ScreenshotPreview> readScreenshotPreview(const QString& path, const QByteArray& state)
{
    const std::optional<QString> file = previewFilePath(path);
    if (!file) {
        return std::nullopt;
    }
    QImageReader reader(*file);
    reader.setDecideFormatFromContent(true);
    // The header tells whose copy it is before anything is decoded.
    if (reader.text(QString::fromLatin1(kStateKey)).toLatin1() != state) {
        return std::nullopt;
    }
    const QStringList size = reader.text(QString::fromLatin1(kSizeKey)).split(QLatin1Char('x'));
    const QSize imageSize = size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
    ScreenshotPreview preview{reader.read(), imageSize};
    if (preview.image.isNull() || imageSize.isEmpty()) {
        return std::nullopt;
    }
    preview.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Used now: the last to go when the copies outgrow their bound.
    ::utimensat(AT_FDCWD, QFile::encodeName(*file).constData(), nullptr, 0);
    return preview;
}

void storeScreenshotPreview(const QString& path, const QByteArray& state, const QImage& image)
{
    if (!image.isNull() && wantsScreenshotPreview(image.size())) {
        storeScaledScreenshotPreview(path, state, scaledScreenshotPreview(image), image.size());
    }
}

QImage scaledScreenshotPreview(const QImage& image)
{
    return wantsScreenshotPreview(image.size()) ? image.scaledToWidth(screenshotPreviewWidth, Qt::SmoothTransformation)
                                                : image;
}

void storeScaledScreenshotPreview(const QString& path, const QByteArray& state, const QImage& preview, QSize imageSize)
{
    if (preview.isNull() || !wantsScreenshotPreview(imageSize) || preview.width() != screenshotPreviewWidth) {
        return;
    }
    const std::optional<QString> file = previewFilePath(path);
    if (!file) {
        return;
    }
    QImage copy = preview;
    // A photograph of a screen is a twentieth of its PNG as a JPEG, and decodes several times faster; only a
    // picture with transparent parts, which JPEG cannot hold, stays a PNG.
    const bool transparent = hasTransparency(copy);
    copy.convertTo(transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    copy.setText(QString::fromLatin1(kStateKey), QString::fromLatin1(state));
    copy.setText(QString::fromLatin1(kSizeKey), QStringLiteral("%1x%2").arg(imageSize.width()).arg(imageSize.height()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, transparent ? "png" : "jpeg");
    writer.setQuality(transparent ? -1 : kJpegQuality);
    if (!writer.write(copy)) {
        return;
    }
    // The file may have changed while it was decoded: its copy would then stand for a picture no longer there.
    if (screenshotFileState(path) != state) {
        return;
    }
    QSaveFile saved(*file);
    if (!saved.open(QIODevice::WriteOnly) || !saved.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        saved.write(bytes) != bytes.size() || !saved.commit()) {
        return;
    }
    keepPreviewsWithinBound(QFileInfo(*file).path());
}

void removeScreenshotPreview(const QString& path)
{
    if (const std::optional<QString> file = previewFilePath(path)) {
        QFile::remove(*file);
    }
}

void moveScreenshotPreview(const QString& from, const QString& to)
{
    const std::optional<QString> source = previewFilePath(from);
    const std::optional<QString> target = previewFilePath(to);
    if (source && target && *source != *target) {
        // Replacing: a copy under the new name stands for a file that is no longer there.
        (void)::rename(QFile::encodeName(*source).constData(), QFile::encodeName(*target).constData());
    }
}

} // namespace lumetrove
