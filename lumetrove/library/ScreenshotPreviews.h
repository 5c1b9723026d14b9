#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace lumetrove {

// Pane-sized copies of large screenshot images, kept in the "Previews" directory of the data directory, one a
// screenshot file (named by a digest of its path). A copy holds the state of its image file it was made from
// (device, inode, size, modification time), and is used only while the file still has that very state: a file
// rewritten, replaced or removed has no copy, nor has one moved by anything but the library, which moves its
// copy along. A copy is for showing only, while the image itself is read; nothing is ever copied, sent or
// recognised from it. They touch files: off the main thread, but for the one rename of `moveScreenshotPreview`.

/// The widest a copy is, in pixels: about a detail pane's width on a large screen.
inline constexpr int screenshotPreviewWidth = 1600;

/// Whether an image of `size` is worth a copy: one wider than a copy.
bool wantsScreenshotPreview(QSize size);

/// The state of the image file at `path` that a copy is kept for; none when the file is not there.
std::optional<QByteArray> screenshotFileState(const QString& path);

/// A copy and the size of the image it stands for.
struct ScreenshotPreview {
    QImage image;
    QSize imageSize;
};

/// The copy of the image file at `path` made from the file in `state`; none when there is none or it was made
/// from another state of the file.
std::optional<ScreenshotPreview> readScreenshotPreview(const QString& path, const QByteArray& state);

/// Keeps a copy of `image`, decoded from the file at `path` in `state`, unless the file changed since (then the
/// copy would stand for another picture). Copies beyond a bound on their bytes are removed, those used longest
/// ago first. Failures leave no copy and say nothing: the image is read without one.
void storeScreenshotPreview(const QString& path, const QByteArray& state, const QImage& image);

/// The copy of a large `image` at the copies' width; `image` when it is not wider.
QImage scaledScreenshotPreview(const QImage& image);

/// As `storeScreenshotPreview`, with the copy already made (`scaledScreenshotPreview`) of an image of
/// `imageSize`: the image itself need not be held until the copy is written.
void storeScaledScreenshotPreview(const QString& path, const QByteArray& state, const QImage& preview, QSize imageSize);

/// Removes the copy of the image file at `path` (its screenshot is deleted).
void removeScreenshotPreview(const QString& path);

/// Gives the copy of the image file moved from `from` to `to` the new path's name: a rename keeps the file's
/// state, so the copy stands for it still. Nothing happens when there is no copy; one at the new name, of a
/// file there before, is replaced.
void moveScreenshotPreview(const QString& from, const QString& to);

} // namespace lumetrove
