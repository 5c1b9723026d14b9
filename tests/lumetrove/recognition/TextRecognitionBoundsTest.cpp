/*
 * Tests that recognition keeps to its time budget and reads images of any size. A thread spins
 * inside a step of a TimeBudget without ever checking in, and the budget must still count its time
 * as spent. A BlockQueue is built by hand with one block, its reading as it stands taken by an
 * errand that never returns; once out of time, the queue must give an empty reading at once. The
 * last tests read one drawn line of words with a zero time limit and in an image larger than a
 * screen.
 */
#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionEngine.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace lumetrove::recognition {
namespace {

TEST(TextRecognitionBoundsTest, TheTimeOfAThreadHeldInAStepThatNeverReportsIsCountedAllTheSame)
{
    TimeBudget budget;
    budget.setLimit(std::chrono::milliseconds(50));
    std::atomic<bool> entered{false}, stop{false};
    // As the engine lays out a photo's noise: busy, and asking nothing of anyone until it is done.
    std::thread held([&] {
        // The flag is set only after enter(), so the main thread starts polling spent() only once
        // the thread's time is being counted.
        budget.enter();
        entered = true;
        volatile unsigned long spin = 0;
        while (!stop) {
            spin = spin + 1;
        }
    });
    while (!entered) {
        std::this_thread::yield();
    }
    const QDeadlineTimer guard(60000); // against a hang only: the 50 ms are counted long before
    bool spent = false;
    // A 5 ms poll against a 50 ms limit.
    while (!spent && !guard.hasExpired()) {
        spent = budget.spent();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    held.join();
    EXPECT_TRUE(spent);
}

TEST(TextRecognitionBoundsTest, OnceTheTimeIsSpentABlockNoLongerWaitsForAReadingThatAnotherThreadHolds)
{
    BlockQueue queue;
    queue.blocks = {TextBlock{QRect(0, 0, 40, 12), 12}};
    queue.lines.resize(1);
    queue.order = {0};
    queue.next = 1;
    queue.others = std::vector<OtherReadings>(1);
    queue.prepared(0, BlockImage{});
    ASSERT_TRUE(queue.takeErrand()); // another thread now reads the block as it stands, and does not come back
    queue.outOfTime = true;
    bool readHere = false;
    // The reader passed in would read the block on this thread; `readHere` stays false only if the
    // queue does not fall back on it.
    const std::vector<ReadLine> other = queue.otherReading(0, OtherReading::asItStands, [&readHere] {
        readHere = true;
        return std::vector<ReadLine>(1);
    });
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(readHere);
    EXPECT_TRUE(queue.wantsToGiveUp());
}

QImage wordsImage(QSize size, QPoint at, int pixelSize)
{
    // A dark line on white with its baseline at `at`, so a box's left and bottom can be checked
    // against it.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(at, QStringLiteral("Quarterly budget review"));
    return image;
}

TEST(TextRecognitionBoundsTest, ARecognitionOutOfTimeAnswersWithWhatItHasReadAndLeavesTheRest)
{
    const QImage image = wordsImage(QSize(600, 80), QPoint(20, 50), 20);
    EXPECT_EQ(makeTesseractTextRecognizer()->recognize(image).joinedLines(), QStringLiteral("Quarterly budget review"));
    RecognizedText outOfTime;
    // A zero limit must still give a result, not an exception, with no lines read.
    EXPECT_NO_THROW(outOfTime = makeTesseractTextRecognizer(std::chrono::milliseconds(0))->recognize(image));
    EXPECT_TRUE(outOfTime.lines.empty());
}

TEST(TextRecognitionBoundsTest, AnImageLargerThanAnyScreenIsReadScaledDownWithItsBoxesInItsOwnPixels)
{
    // 6000 × 2000: twelve megapixels, read at two thirds of their size.
    const QImage image = wordsImage(QSize(6000, 2000), QPoint(3000, 1500), 60);
    const RecognizedText text = makeTesseractTextRecognizer()->recognize(image);
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(text.lines.front().text, QStringLiteral("Quarterly budget review"));
    const QRectF box = text.lines.front().boundingBox;
    // The box must be in the image's own pixels: its left at x 3000 and its bottom at the 1500
    // baseline, not at two thirds of them.
    EXPECT_NEAR(box.left(), 3000, 12);
    EXPECT_NEAR(box.bottom(), 1500, 24);
    EXPECT_GT(box.width(), 600);
}

} // namespace
} // namespace lumetrove::recognition
