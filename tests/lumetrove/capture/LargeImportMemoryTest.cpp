/*
 * Checks the peak memory of importing a 16-bit RGBA PNG of 8192 × 8192 pixels. writeSixteenBitPng
 * streams such a file to disk through zlib one filtered row at a time, and writeChunk frames each
 * piece as a PNG chunk. The test runs the import, and the decoding that recognition does later, in
 * a death-test child. There it resets the kernel's peak resident counter and reads VmRSS and VmHWM
 * through statusMiB. It passes only if the growth stays within twice the image's 8-bit size.
 */
#include "lumetrove/capture/ImageImport.h"
#include "lumetrove/platform/ImageUtilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

namespace lumetrove {
namespace {

// At 8 bytes a pixel a row holds 65,536 bytes and the image 512 MiB, twice the 256 MiB it would
// take at 4 bytes a pixel.
constexpr int side = 8192;

void writeChunk(QFile& file, const char* type, const QByteArray& body)
{
    char length[4];
    qToBigEndian<quint32>(quint32(body.size()), length);
    const QByteArray typed = QByteArray(type, 4) + body;
    char crc[4];
    // The CRC covers type and body together, which is why it is taken over `typed`; the length
    // counts the body alone.
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                          crc);
    file.write(length, 4);
    file.write(typed);
    file.write(crc, 4);
}

/// Writes a PNG of `side` × `side` pixels, RGBA at 16 bits a channel (half a gigabyte of pixels), row by row.
bool writeSixteenBitPng(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(side, header.data());
    qToBigEndian<quint32>(side, header.data() + 4);
    header[8] = 16;
    header[9] = 6;
    writeChunk(file, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, 1);
    // Each row but the first stored as its difference from the row above (the filter "Up"), which makes a small
    // file of half a gigabyte of pixels.
    std::vector<uchar> above(std::size_t(side) * 8, 0);
    std::vector<uchar> pixels(std::size_t(side) * 8);
    std::vector<uchar> row(1 + std::size_t(side) * 8);
    // Each time deflate fills this 1 MiB buffer, or finishes, its output becomes one IDAT chunk;
    // PNG decoders join consecutive IDAT chunks into one stream.
    std::vector<uchar> out(1 << 20);
    // Loops while deflate fills the whole buffer, since more output may be pending, and on
    // Z_FINISH until Z_STREAM_END, so the tail of the stream is written.
    const auto drain = [&](int flush) {
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, flush);
            const qsizetype produced = qsizetype(out.size() - stream.avail_out);
            if (produced > 0) {
                writeChunk(file, "IDAT", QByteArray(reinterpret_cast<const char*>(out.data()), produced));
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uchar* pixel = pixels.data() + std::size_t(x) * 8;
            qToBigEndian<quint16>(quint16(x * 8), pixel);
            qToBigEndian<quint16>(quint16(y * 8), pixel + 2);
            qToBigEndian<quint16>(quint16(x * 4 + y), pixel + 4);
            qToBigEndian<quint16>(quint16(0xffff - x), pixel + 6);
        }
        // Filter 0 (None) on the first row and 2 (Up) after it; between rows only G and B change,
        // by small repeating amounts, so the differences compress to very little.
        row[0] = y == 0 ? 0 : 2;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            row[1 + i] = uchar(pixels[i] - (y == 0 ? 0 : above[i]));
        }
        above.swap(pixels);
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&stream);
    writeChunk(file, "IEND", {});
    return file.error() == QFile::NoError;
}

/// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // A line such as "VmHWM:   524288 kB" gives 524288 / 1024 = 512 MiB; -1 means the file
            // or the field was not found.
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').constFirst().toDouble() / 1024.0;
        }
    }
    return -1;
}

TEST(LargeImportMemoryTest, ASixteenBitImageOfTheLargestSizeTakesAtMostTwiceItsEightBitSize)
{
    // Measured in a process of its own, started afresh, where freed memory goes back at once: the peak resident
    // memory of the import and of the decoding that the recognition of the imported file does later.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // The threadsafe death-test style runs the child as a new run of the test binary; this
    // variable lets that child reuse the parent's PNG instead of writing another.
    static const char* const pathVariable = "LUMETROVE_TEST_LARGE_PNG";
    QString source = qEnvironmentVariable(pathVariable);
    if (source.isEmpty()) {
        source = directory.filePath(QStringLiteral("Deep.png"));
        ASSERT_TRUE(writeSixteenBitPng(source));
        qputenv(pathVariable, source.toUtf8());
    }
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    // Set before EXPECT_EXIT so the child inherits it; with no quarantine, freed blocks are reused
    // at once and do not raise the peak.
    qputenv("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    // 8192 × 8192 × 4 bytes is 256 MiB, so the peak growth may reach 512 MiB.
    const double eightBitMiB = double(side) * side * 4 / (1024 * 1024);
    // In the child, writing 5 to /proc/self/clear_refs resets VmHWM to the current RSS, so VmHWM
    // minus the VmRSS read before the import is the growth from import and decoding; the report
    // starts with "peak" for the matcher, and _Exit leaves with the verdict as exit code without
    // running destructors.
    EXPECT_EXIT(
        {
            QFile reset(QStringLiteral("/proc/self/clear_refs"));
            const bool peakReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
            reset.close();
            const double before = statusMiB("VmRSS");
            const auto imported = importImageFile(QUrl::fromLocalFile(source), directory.path(), nullptr, 1.0);
            const auto* image = std::get_if<ImportedImage>(&imported);
            const bool thumbnail = image != nullptr && image->thumbnail.has_value();
            const QImage recognised = image != nullptr ? decodeUprightImage(image->encoded) : QImage();
            const double peak = statusMiB("VmHWM") - before;
            std::fprintf(stderr, "peak %.0f MiB over %.0f MiB, %d-bit image %dx%d, thumbnail %d, peak reset %d\n", peak,
                         before, recognised.depth(), recognised.width(), recognised.height(), int(thumbnail),
                         int(peakReset));
            const bool whole = recognised.size() == QSize(side, side) && recognised.depth() == 32 && thumbnail;
            std::_Exit(whole && peakReset && peak <= 2 * eightBitMiB ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "peak");
    qputenv("ASAN_OPTIONS", asanOptions);
    qunsetenv(pathVariable);
}

} // namespace
} // namespace lumetrove
