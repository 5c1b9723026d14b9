/*
 * Tests thumbnail loading, placement and caching. Each test writes PNG files into the sandbox at
 * the paths thumbnailFilePath gives, then reads them back through loadThumbnailFile or a
 * ThumbnailCache. The loader tests check four things: images fit rowThumbnailFrame, a
 * pixel-ratio-2 render keeps its full resolution, thumbnailImageRect centres the picture, and a
 * known file time skips rereading. The cache tests rely on a first request returning a null image
 * and thumbnailLoaded arriving after a background read. A rewritten file is only read again after
 * revalidate.
 */
#include "lumetrove/browser/ScreenshotRowDelegate.h"
#include "lumetrove/browser/ThumbnailCache.h"
#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/platform/ImageUtilities.h"
#include "tests/lumetrove/Sandbox.h"

#include <QFile>
#include <QPainter>
#include <QSignalSpy>

namespace lumetrove {
namespace {

class ThumbnailTest : public testing::SandboxTest {
protected:
    // Fatal ASSERT_TRUE inside this void helper returns only from the helper, so a failed save
    // does not stop the calling test by itself.
    static void writeThumbnail(qint64 id, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(*thumbnailFilePath(id), "PNG"));
    }
};

TEST_F(ThumbnailTest, WideTallAndTinyImagesFitTheRowFrame)
{
    qint64 id = 0;
    // The sizes are one exactly 200 × 140, a very wide one, a very tall one, one smaller than the
    // frame, and one just over twice 200 × 140 in each direction.
    for (const QSize size : {QSize(200, 140), QSize(1600, 100), QSize(100, 1600), QSize(12, 8), QSize(401, 281)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // The pre-increment gives ids 1 to 5, so each size has its own file.
        writeThumbnail(++id, size, Qt::green);
        const LoadedThumbnail loaded = loadThumbnailFile(id, std::nullopt);
        ASSERT_FALSE(loaded.image.isNull());
        const QSize shown = loaded.image.deviceIndependentSize().toSize();
        EXPECT_LE(shown.width(), rowThumbnailFrame.width());
        EXPECT_LE(shown.height(), rowThumbnailFrame.height());
        // Images no larger than 200 × 140 must keep their own pixel size, with no scaling up;
        // larger ones need only fit.
        if (size.width() <= 200 && size.height() <= 140) {
            EXPECT_EQ(loaded.image.size(), size);
        }
        // Centred in the frame, inside it.
        const QRect frame(15, 20, 200, 140);
        const QRect placed = thumbnailImageRect(frame, shown);
        EXPECT_TRUE(frame.contains(placed));
        // QRect::right() is left + width − 1. Placing a 100-wide picture in the frame spanning x
        // 15 to 214 at x 65 gives right 164, so both gaps are 50; odd leftovers may differ by one.
        EXPECT_LE(std::abs((placed.left() - frame.left()) - (frame.right() - placed.right())), 1);
    }
}

TEST_F(ThumbnailTest, AThumbnailCapturedAtPixelRatioTwoShowsItsWholePictureSharply)
{
    // A capture of 800 × 560 logical pixels on a screen of pixel ratio 2: red on the left, blue on the right.
    QImage capture(QSize(1600, 1120), QImage::Format_ARGB32_Premultiplied);
    // 1600 × 1120 device pixels at ratio 2 make the 800 × 560 logical capture.
    capture.fill(Qt::red);
    capture.setDevicePixelRatio(2);
    {
        QPainter painter(&capture);
        // A painter on an image of ratio 2 works in logical coordinates, so this fills device
        // columns 800 to 1599.
        painter.fillRect(QRectF(400, 0, 400, 560), Qt::blue);
    }
    QFile file(*thumbnailFilePath(12));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds exactly the bytes pngData makes from renderThumbnail's result, without going
    // through writeThumbnail.
    file.write(pngData(renderThumbnail(capture, 200, QSizeF(200, 140), 2)));
    file.close();

    const LoadedThumbnail loaded = loadThumbnailFile(12, std::nullopt);
    ASSERT_FALSE(loaded.image.isNull());
    // 400 × 280 pixels shown at 200 × 140 logical means the loader gives the image back its ratio
    // of 2.
    EXPECT_EQ(loaded.image.size(), QSize(400, 280)); // every pixel of the file
    EXPECT_EQ(loaded.image.deviceIndependentSize().toSize(), rowThumbnailFrame);

    // Drawn into the row's frame as the row does: both halves of the picture show.
    QImage row(QSize(600, screenshotRowHeight(600)) * 2, QImage::Format_ARGB32_Premultiplied);
    // The row image is twice the logical row size at ratio 2, like a high-density screen.
    row.setDevicePixelRatio(2);
    row.fill(Qt::white);
    const QRect frame = screenshotRowGeometry(QRect(0, 0, 600, screenshotRowHeight(600))).thumbnailFrame;
    {
        QPainter painter(&row);
        painter.drawImage(thumbnailImageRect(frame, loaded.image.deviceIndependentSize().toSize()), loaded.image);
    }
    // x 50 and 150 fall in the left and right halves of a 200-wide frame, and y 70 is mid-height
    // of 140; doubling converts to the device pixels pixelColor takes.
    const QPoint left = (frame.topLeft() + QPoint(50, 70)) * 2;
    const QPoint right = (frame.topLeft() + QPoint(150, 70)) * 2;
    EXPECT_EQ(row.pixelColor(left), QColor(Qt::red));
    EXPECT_EQ(row.pixelColor(right), QColor(Qt::blue));
}

TEST_F(ThumbnailTest, AMissingFileGivesNoImageAndAnUnchangedFileIsNotReadAgain)
{
    // Id 404 was never written.
    EXPECT_TRUE(loadThumbnailFile(404, std::nullopt).image.isNull());
    writeThumbnail(5, QSize(20, 20), Qt::red);
    const LoadedThumbnail first = loadThumbnailFile(5, std::nullopt);
    ASSERT_TRUE(first.fileTime);
    // Passing back the file time already held lets the loader report unchanged and return no
    // image, so the caller keeps its copy.
    const LoadedThumbnail again = loadThumbnailFile(5, first.fileTime);
    EXPECT_TRUE(again.unchanged);
    EXPECT_TRUE(again.image.isNull());
}

TEST_F(ThumbnailTest, CacheLoadsInTheBackgroundAndSeesARewrittenFileAfterRevalidation)
{
    writeThumbnail(9, QSize(20, 20), Qt::red);
    ThumbnailCache cache;
    QSignalSpy loaded(&cache, &ThumbnailCache::thumbnailLoaded);
    // The first request only starts a background read and returns null; the spy waits up to five
    // seconds for thumbnailLoaded.
    EXPECT_TRUE(cache.thumbnail(9).isNull());
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(cache.thumbnail(9).pixelColor(0, 0), QColor(Qt::red));

    // A new file time: the next use after a revalidation reads the file again.
    writeThumbnail(9, QSize(30, 30), Qt::blue);
    QFile file(*thumbnailFilePath(9));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moving the modification time a minute ahead guarantees a different file time even if the
    // rewrite lands within the file system's time resolution.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(cache.thumbnail(9).pixelColor(0, 0), QColor(Qt::red));
    cache.revalidate();
    // Still red right after revalidate, since the reread happens in the background and the old
    // image is served meanwhile.
    EXPECT_EQ(cache.thumbnail(9).pixelColor(0, 0), QColor(Qt::red));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(cache.thumbnail(9).size(), QSize(30, 30));
}

TEST_F(ThumbnailTest, ACompactThumbnailIsMadeOnceAndGoesWithItsImage)
{
    writeThumbnail(4, QSize(200, 140), Qt::green);
    ThumbnailCache cache;
    QSignalSpy loaded(&cache, &ThumbnailCache::thumbnailLoaded);
    EXPECT_TRUE(cache.compactThumbnail(4).isNull());
    ASSERT_TRUE(loaded.wait(5000));
    QImage compact = cache.compactThumbnail(4);
    EXPECT_EQ(compact.size(), compactRowThumbnailFrame);
    // An equal cacheKey shows the compact image is made once and handed out again, not rebuilt per
    // call.
    EXPECT_EQ(cache.compactThumbnail(4).cacheKey(), compact.cacheKey());
    // Held by the cache, and by nothing else once the list goes off the screen: the compact images of a list
    // shown again and again after captures no longer pile up.
    EXPECT_FALSE(compact.isDetached());
    cache.clear();
    // Detached after clear means this copy is now the image's only holder.
    EXPECT_TRUE(compact.isDetached());
    EXPECT_TRUE(cache.compactThumbnail(4).isNull());
}

} // namespace
} // namespace lumetrove
