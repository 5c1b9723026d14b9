/*
 * Checks decodeScreenshotPng against Qt's own PNG reader on files built byte by byte here.
 * pngWithEveryFilter encodes rows through all five PNG filter types and wraps them with chunk into
 * a complete file, and readByQt decodes the same bytes to give the expected image. The tests cover
 * 8-bit RGB and RGBA, 16-bit input reduced to 32-bit formats, and input the decoder must decline:
 * too many pixels, grey, interlaced, cut short, damaged, or not PNG at all.
 */
#include "lumetrove/platform/PngDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace lumetrove {
namespace {

// Frames one PNG chunk: the body's length in big-endian order, the four type letters, the body,
// then a zlib CRC-32 taken over type and body but not the length. An empty IEND body gives 12
// bytes: length 0, type, CRC.
QByteArray chunk(const char* type, const QByteArray& body)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), bytes.data());
    const QByteArray typed = QByteArray(type, 4) + body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                          crc.data());
    return bytes + typed + crc;
}

/// A PNG of `channels` (3 or 4) of `depth` bits whose rows take the filter types 0 to 4 in turn, each row encoded
/// the way the format says, so that every way of undoing a filter is exercised. `ihdr` may change the header.
QByteArray pngWithEveryFilter(int width, int height, int channels, std::function<void(QByteArray&)> ihdr = {},
                              int depth = 8)
{
    // A fixed seed makes every run build the same bytes, so a failure repeats.
    QRandomGenerator random(7);
    const int colourChannels = channels;
    // For 16-bit samples the count doubles, e.g. RGBA goes from 4 to 8 bytes. The filters' left
    // neighbour is one whole pixel back, so a, b and c below step by this byte count, not by
    // samples.
    channels *= depth / 8; // from here on, the bytes a pixel
    const int rowBytes = width * channels;
    std::vector<uchar> raw(std::size_t(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
            // Smooth runs with noise, and alpha of every sort: the predictors have something to predict.
            raw[std::size_t(y) * rowBytes + i] = uchar((i / channels + y) * 3 + random.bounded(8));
        }
    }
    QByteArray filtered;
    for (int y = 0; y < height; ++y) {
        // Rows cycle through None, Sub, Up, Average and Paeth, and each filtered row starts with
        // its type byte.
        const int type = y % 5;
        filtered.append(char(type));
        const uchar* x = raw.data() + std::size_t(y) * rowBytes;
        // The first row has no row above and the first pixel has no left neighbour; the format
        // counts both as zeros, as a, b and c do below.
        const uchar* above = y > 0 ? x - rowBytes : nullptr;
        for (int i = 0; i < rowBytes; ++i) {
            const int a = i >= channels ? x[i - channels] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= channels ? above[i - channels] : 0;
            int predicted = 0;
            if (type == 1) {
                predicted = a;
            } else if (type == 2) {
                predicted = b;
            } else if (type == 3) {
                // Average rounds down: a = 5 and b = 10 predict 7.
                predicted = (a + b) / 2;
            } else if (type == 4) {
                // Paeth picks whichever of left, above or upper-left lies nearest a + b - c, with
                // ties going to a, then b. For a = 10, b = 20, c = 12: pa = 8, pb = 2, pc = 6, so
                // b is predicted.
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            // The difference wraps modulo 256, and undoing the filter adds the prediction back
            // with the same wrap.
            filtered.append(char(uchar(x[i] - predicted)));
        }
    }
    // compressBound leaves room for the worst case; compress writes the length it really used back
    // into size, which the truncate keeps.
    uLongf size = compressBound(uLong(filtered.size()));
    QByteArray compressed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(filtered.constData()),
             uLong(filtered.size()));
    compressed.truncate(qsizetype(size));

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = char(depth);
    // Colour type 6 is RGBA and 2 is RGB. Bytes 10 to 12 stay zero: deflate, standard filtering,
    // no interlace.
    header[9] = char(colourChannels == 4 ? 6 : 2);
    if (ihdr) {
        ihdr(header);
    }
    // The pixel data split over two chunks, as writers do.
    const qsizetype half = compressed.size() / 2;
    // The eight-byte signature, then IHDR, an ancillary text chunk the decoder has to step over,
    // two IDAT halves that must be joined before inflating, and IEND.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("tEXt", "Title\0shot") +
           chunk("IDAT", compressed.left(half)) + chunk("IDAT", compressed.mid(half)) + chunk("IEND", {});
}

QImage readByQt(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Converted to the decoder's output format, so the two images compare pixel for pixel and
    // format for format.
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(PngDecodingTest, DecodesWhatQtDecodesForEveryFilterWithAndWithoutAlpha)
{
    for (const int channels : {3, 4}) {
        // 1 x 1 has no left neighbour and no row above; 1 x 9 puts every filter type on a
        // one-pixel row; 600 x 400 gives long rows.
        for (const QSize size : {QSize(1, 1), QSize(1, 9), QSize(37, 23), QSize(600, 400)}) {
            const QByteArray png = pngWithEveryFilter(size.width(), size.height(), channels);
            const QImage expected = readByQt(png);
            ASSERT_FALSE(expected.isNull());
            // The bound of 1 << 20 (1048576 pixels) is well above even 600 x 400 = 240000.
            const std::optional<QImage> decoded = decodeScreenshotPng(png, 1 << 20);
            ASSERT_TRUE(decoded.has_value()) << channels << " channels, " << size.width() << "x" << size.height();
            EXPECT_EQ(decoded->format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_TRUE(*decoded == expected) << channels << " channels, " << size.width() << "x" << size.height();
        }
    }
    // A PNG as Qt itself writes it, as the capture saves it.
    QImage screen(333, 211, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            screen.setPixel(x, y, qRgb(x % 256, (x * y) % 256, (y * 7) % 256));
        }
    }
    QByteArray saved;
    QBuffer buffer(&saved);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(screen.save(&buffer, "PNG"));
    const std::optional<QImage> decoded = decodeScreenshotPng(saved, 1 << 20);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == screen.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(PngDecodingTest, MakesSixteenBitsEightAsQtsConversionDoes)
{
    for (const int channels : {3, 4}) {
        const QByteArray png = pngWithEveryFilter(97, 31, channels, {}, 16);
        QBuffer buffer;
        buffer.setData(png);
        const QImage deep = QImageReader(&buffer).read();
        ASSERT_EQ(deep.depth(), 64);
        for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
            const std::optional<QImage> decoded = decodeScreenshotPng(png, 1 << 20, format);
            ASSERT_TRUE(decoded.has_value());
            ASSERT_EQ(decoded->depth(), 32);
            // The reference is Qt's 64-bit read, converted to the same 32-bit format as the
            // decoder's output.
            const QImage expected = deep.convertToFormat(decoded->format());
            ASSERT_EQ(decoded->size(), expected.size());
            // Each path reduces 16 bits to 8 in its own way, so any channel may differ by one;
            // only the largest difference is checked.
            int worst = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb a = decoded->pixel(x, y), b = expected.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            EXPECT_LE(worst, 1) << channels << " channels, format " << format;
        }
    }
}

TEST(PngDecodingTest, LeavesOtherKindsAndDamagedFilesToQt)
{
    const QByteArray good = pngWithEveryFilter(40, 30, 3);
    ASSERT_TRUE(decodeScreenshotPng(good, 1 << 20).has_value());

    // 40 x 30 is 1200 pixels, so a bound of 1199 must refuse it: the bound is on width times
    // height.
    EXPECT_FALSE(decodeScreenshotPng(good, 40 * 30 - 1).has_value()) << "more pixels than allowed";
    // Header byte 9 set to 0 means greyscale, and byte 12 set to 1 means Adam7 interlacing; the
    // pixel data stays as encoded.
    EXPECT_FALSE(decodeScreenshotPng(pngWithEveryFilter(40, 30, 3, [](QByteArray& h) { h[9] = 0; }), 1 << 20))
        << "grey";
    EXPECT_FALSE(decodeScreenshotPng(pngWithEveryFilter(40, 30, 3, [](QByteArray& h) { h[12] = 1; }), 1 << 20))
        << "interlaced";
    EXPECT_FALSE(decodeScreenshotPng(good.left(good.size() / 2), 1 << 20)) << "cut short";
    QByteArray badFilter = good;
    // The last pixel-data chunk's bytes changed: the stream no longer inflates to what the header says.
    const qsizetype dataAt = badFilter.lastIndexOf("IDAT") + 4;
    // Four bytes past the last "IDAT" is where the second half of the deflate stream begins; its
    // first eight bytes are inverted bit by bit.
    for (qsizetype i = dataAt; i < dataAt + 8; ++i) {
        badFilter[i] = char(~badFilter[i]);
    }
    EXPECT_FALSE(decodeScreenshotPng(badFilter, 1 << 20)) << "damaged pixel data";
    EXPECT_FALSE(decodeScreenshotPng(QByteArray("GIF89a"), 1 << 20));
}

} // namespace
} // namespace lumetrove
