#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace lumetrove {

/// Decodes the PNG file `bytes` the way QImageReader and a conversion to 8 bits a channel would, in about half the
/// time and in little more memory than the image itself: one thread inflates the pixel data while another
/// unfilters and converts the rows already inflated, a few rows apart (an icon's few rows, the calling thread
/// alone, one after the other). An image with alpha comes out in `format`
/// (Format_ARGB32 or Format_ARGB32_Premultiplied); an opaque one too, or as Format_RGB32, as Qt's reader gives it,
/// when `format` is Format_ARGB32. A file of 16 bits a channel is made 8 bits a channel, which is all that a screen
/// shows or the recognition reads. Only the kinds of PNG that screenshots and photographs are (RGB or RGBA, 8 or 16
/// bits a channel, not interlaced) of at most `maxPixels`; none for any other kind and for a file that is damaged,
/// which the caller reads the ordinary way (and so reports as Qt does). Any thread.
std::optional<QImage> decodeScreenshotPng(const QByteArray& bytes, qint64 maxPixels,
                                          QImage::Format format = QImage::Format_ARGB32_Premultiplied);

} // namespace lumetrove
