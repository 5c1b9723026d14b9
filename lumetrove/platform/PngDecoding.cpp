#include "lumetrove/platform/PngDecoding.h"

#include <QRgb>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

namespace lumetrove {

namespace {

quint32 bigEndian(const uchar* bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
}

/// What the decoding needs of a PNG file: its size, its channels (3 or 4) and its compressed pixel data.
struct PngLayout {
    int width = 0;
    int height = 0;
    int channels = 0;
    /// Bytes a channel: 1 or 2.
    int sampleBytes = 1;
    std::vector<std::pair<const uchar*, quint32>> data;
};

/// The layout of a PNG of the kind decoded here; none for any other file.
std::optional<PngLayout> readLayout(const QByteArray& bytes, qint64 maxPixels)
{
    static constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), signature, 8) != 0) {
        return std::nullopt;
    }
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData()) + 8;
    const auto* end = reinterpret_cast<const uchar*>(bytes.constData()) + bytes.size();
    PngLayout layout;
    bool header = false;
    while (end - at >= 12) {
        const quint32 length = bigEndian(at);
        const uchar* type = at + 4;
        const uchar* body = at + 8;
        if (length > quint32(end - at - 12)) {
            return std::nullopt;
        }
        const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IHDR")) {
            if (header || length != 13) {
                return std::nullopt;
            }
            header = true;
            const quint32 width = bigEndian(body);
            const quint32 height = bigEndian(body + 4);
            const uchar depth = body[8];
            const uchar colour = body[9];
            // Compression, filter method and interlacing: only the ones every screenshot has.
            if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu ||
                (depth != 8 && depth != 16) || (colour != 2 && colour != 6) || body[10] != 0 || body[11] != 0 ||
                body[12] != 0 || qint64(width) * qint64(height) > maxPixels) {
                return std::nullopt;
            }
            layout.width = int(width);
            layout.height = int(height);
            layout.channels = colour == 6 ? 4 : 3;
            layout.sampleBytes = depth / 8;
        } else if (!header) {
            return std::nullopt;
        } else if (is("IDAT")) {
            layout.data.emplace_back(body, length);
        } else if (is("IEND")) {
            return layout.data.empty() ? std::nullopt : std::optional(layout);
        } else if (is("eXIf") || (type[0] & 0x20) == 0) {
            // Turned by its metadata, or a part this decoder does not know that the image depends on.
            return std::nullopt;
        }
        at = body + length + 4;
    }
    return std::nullopt;
}

/// Undoes the filter of one row (its filter type first, then `length` bytes) in place, given the row above
/// already unfiltered (zeros for the first row); `channels` is the bytes a pixel. False for a filter type that
/// does not exist.
bool unfilterRow(uchar* row, const uchar* above, int length, int channels)
{
    const uchar type = row[0];
    uchar* x = row + 1;
    switch (type) {
    case 0:
        return true;
    case 1:
        for (int i = channels; i < length; ++i) {
            x[i] = uchar(x[i] + x[i - channels]);
        }
        return true;
    case 2:
        for (int i = 0; i < length; ++i) {
            x[i] = uchar(x[i] + above[i]);
        }
        return true;
    case 3:
        for (int i = 0; i < channels; ++i) {
            x[i] = uchar(x[i] + above[i] / 2);
        }
        for (int i = channels; i < length; ++i) {
            x[i] = uchar(x[i] + (int(x[i - channels]) + int(above[i])) / 2);
        }
        return true;
    case 4:
        for (int i = 0; i < channels; ++i) {
            x[i] = uchar(x[i] + above[i]);
        }
        for (int i = channels; i < length; ++i) {
            const int a = x[i - channels];
            const int b = above[i];
            const int c = above[i - channels];
            const int pa = std::abs(b - c);
            const int pb = std::abs(a - c);
            const int pc = std::abs(a + b - 2 * c);
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            x[i] = uchar(x[i] + predicted);
        }
        return true;
    default:
        return false;
    }
}

/// A 16-bit sample as 8 bits, rounded to the nearest.
inline uint eightBits(const uchar* sample)
{
    const uint value = uint(sample[0]) << 8 | sample[1];
    return (value + 128 - (value >> 8)) >> 8;
}

void convertRow(const uchar* pixels, QRgb* out, int width, const PngLayout& layout, bool premultiplied)
{
    const int step = layout.channels * layout.sampleBytes;
    const bool deep = layout.sampleBytes == 2;
    for (int i = 0; i < width; ++i, pixels += step) {
        uint red, green, blue, alpha = 255;
        if (deep) {
            red = eightBits(pixels);
            green = eightBits(pixels + 2);
            blue = eightBits(pixels + 4);
            if (layout.channels == 4) {
                alpha = eightBits(pixels + 6);
            }
        } else {
            red = pixels[0];
            green = pixels[1];
            blue = pixels[2];
            if (layout.channels == 4) {
                alpha = pixels[3];
            }
        }
        const QRgb pixel = qRgba(int(red), int(green), int(blue), int(alpha));
        out[i] = premultiplied ? qPremultiply(pixel) : pixel;
    }
}

/// The rows between the two threads: the inflating writes row y into slot y % ringRows, once the unfiltering is
/// done with the row that was there and the row above the one it works on stays.
struct RowRing {
    std::mutex mutex;
    std::condition_variable changed;
    int inflated = 0;
    int unfiltered = 0;
    bool finished = false;
    bool failed = false;
};

} // namespace

std::optional<QImage> decodeScreenshotPng(const QByteArray& bytes, qint64 maxPixels, QImage::Format format)
{
    const std::optional<PngLayout> layout = readLayout(bytes, maxPixels);
    if (!layout || (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)) {
        return std::nullopt;
    }
    const int width = layout->width;
    const int height = layout->height;
    const int pixelBytes = layout->channels * layout->sampleBytes;
    const qint64 rowBytes = qint64(width) * pixelBytes;
    if (rowBytes >= 0x7fffffff) {
        return std::nullopt;
    }
    const std::size_t stride = std::size_t(rowBytes) + 1;
    // An icon's few rows are inflated whole and then unfiltered on this thread: a second thread would cost more
    // than it saves, and on a busy machine its start can wait milliseconds for a core.
    constexpr qint64 smallImagePixels = 128 * 128;
    const bool alone = qint64(width) * height <= smallImagePixels;
    // Otherwise a few rows apart, never fewer than two: the row above the one unfiltered stays.
    const int ringRows = alone ? height + 1 : std::clamp(height, 2, 64);
    const bool opaqueAsRgb32 = layout->channels == 3 && format == QImage::Format_ARGB32;
    QImage image(width, height, opaqueAsRgb32 ? QImage::Format_RGB32 : format);
    std::unique_ptr<uchar[]> ring(new (std::nothrow) uchar[stride * std::size_t(ringRows)]);
    if (image.isNull() || !ring) {
        return std::nullopt;
    }
    const auto slot = [&](int y) { return ring.get() + std::size_t(y % ringRows) * stride; };
    const bool premultiplied = format == QImage::Format_ARGB32_Premultiplied;

    RowRing rows;
    // Behind the inflating, row by row: a row's filter needs the row above it unfiltered.
    const auto unfilter = [&] {
        const std::vector<uchar> zeros(stride, 0);
        int available = 0;
        for (int y = 0; y < height; ++y) {
            if (available <= y) {
                std::unique_lock lock(rows.mutex);
                rows.changed.wait(lock, [&] { return rows.inflated > y || rows.finished || rows.failed; });
                available = rows.inflated;
                if (available <= y || rows.failed) {
                    return;
                }
            }
            uchar* row = slot(y);
            const uchar* above = y == 0 ? zeros.data() + 1 : slot(y - 1) + 1;
            if (!unfilterRow(row, above, int(rowBytes), pixelBytes)) {
                const std::lock_guard lock(rows.mutex);
                rows.failed = true;
                rows.changed.notify_all();
                return;
            }
            convertRow(row + 1, reinterpret_cast<QRgb*>(image.scanLine(y)), width, *layout, premultiplied);
            {
                const std::lock_guard lock(rows.mutex);
                rows.unfiltered = y + 1;
            }
            rows.changed.notify_all();
        }
    };
    std::thread unfiltering;
    if (!alone) {
        try {
            unfiltering = std::thread(unfilter);
        } catch (const std::system_error&) {
            return std::nullopt; // no thread to be had: Qt's reader does it alone
        }
    }

    const auto fail = [&] {
        const std::lock_guard lock(rows.mutex);
        rows.failed = true;
    };
    z_stream stream{};
    bool ended = false;
    bool good = inflateInit(&stream) == Z_OK;
    std::size_t nextData = 0;
    for (int y = 0; y < height && good; ++y) {
        {
            // Row y takes the slot of row y - ringRows, and the row above the one being unfiltered must stay.
            std::unique_lock lock(rows.mutex);
            rows.changed.wait(lock, [&] { return y < rows.unfiltered + ringRows - 1 || rows.failed; });
            if (rows.failed) {
                break;
            }
        }
        stream.next_out = slot(y);
        stream.avail_out = uInt(stride);
        while (stream.avail_out > 0 && good) {
            if (stream.avail_in == 0) {
                if (nextData == layout->data.size() || ended) {
                    good = false; // the pixel data ends before the last row
                    break;
                }
                stream.next_in = const_cast<Bytef*>(layout->data[nextData].first);
                stream.avail_in = layout->data[nextData].second;
                ++nextData;
                continue;
            }
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
                good = stream.avail_out == 0 && y == height - 1;
            } else if (result != Z_OK) {
                good = false;
            }
        }
        if (!good) {
            break;
        }
        {
            const std::lock_guard lock(rows.mutex);
            rows.inflated = y + 1;
        }
        rows.changed.notify_all();
    }
    // Every row is in: the stream must end here, with its checksum, and hold nothing more.
    while (good && !ended) {
        uchar beyond = 0;
        stream.next_out = &beyond;
        stream.avail_out = 1;
        if (stream.avail_in == 0) {
            if (nextData == layout->data.size()) {
                good = false;
                break;
            }
            stream.next_in = const_cast<Bytef*>(layout->data[nextData].first);
            stream.avail_in = layout->data[nextData].second;
            ++nextData;
        }
        const int result = inflate(&stream, Z_NO_FLUSH);
        ended = result == Z_STREAM_END;
        good = (result == Z_OK || ended) && stream.avail_out == 1;
    }
    inflateEnd(&stream);
    if (!good) {
        fail();
    }
    {
        const std::lock_guard lock(rows.mutex);
        rows.finished = true;
    }
    rows.changed.notify_all();
    if (alone) {
        unfilter();
    } else {
        unfiltering.join();
    }
    if (rows.failed || rows.unfiltered != height) {
        return std::nullopt;
    }
    return image;
}

} // namespace lumetrove
