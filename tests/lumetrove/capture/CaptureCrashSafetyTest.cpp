/*
 * Tests that import and capture keep the library's rows and image files in step when the process
 * is killed or the database refuses writes. Children started through KilledChild run a
 * ScreenshotCapture on their own ScreenshotsDB over the same database file, and signal progress by
 * writing a byte to a pipe before being killed. The parent then reopens the store and compares the
 * listed paths with the files in the Screenshots directory. Two recognisers give predictable
 * results. WidthRecognizer ties each image's text to its width, and HeldRecognizer blocks until
 * cancelled so TextRecognitionBacklog shutdown can be observed.
 */
#include "lumetrove/capture/ScreenshotCapture.h"
#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/library/TextRecognitionBacklog.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "lumetrove/platform/TextRecognizer.h"
#include "tests/lumetrove/library/KilledChild.h"
#include "tests/lumetrove/library/LibraryTest.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <atomic>
#include <fcntl.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumetrove {
namespace {

/// Reads "text <width>" from every image.
class WidthRecognizer : public TextRecognizer {
public:
    RecognizedText recognize(const QImage& image) const override
    {
        RecognizedText text;
        // A 105-pixel-wide image reads as "text 105", so the text of each row points back to the
        // image it came from.
        text.lines.push_back(RecognizedLine{QStringLiteral("text %1").arg(image.width()), {}, {}});
        return text;
    }
};

/// Reads every image for a minute, as the engine reads a large photo, unless its caller gives up first.
class HeldRecognizer : public TextRecognizer {
public:
    // An empty callback never cancels, so a plain recognize call runs the whole wait.
    RecognizedText recognize(const QImage& image) const override { return recognizeUnlessCancelled(image, {}); }

    RecognizedText recognizeUnlessCancelled(const QImage&, const std::function<bool()>& cancelled) const override
    {
        entered = true;
        // 3000 waits of 20 ms make the minute, and cancellation is checked before each wait.
        for (int wait = 0; wait < 3000; ++wait) {
            if (cancelled && cancelled()) {
                givenUp = true;
                // Throwing TextRecognitionCancelled is how a given-up reading is reported to its
                // caller.
                throw TextRecognitionCancelled();
            }
            usleep(20000);
        }
        RecognizedText text;
        text.lines.push_back(RecognizedLine{QStringLiteral("read to the end"), {}, {}});
        return text;
    }

    // Mutable because the recognise methods are const. Atomic so the test can poll the flags while
    // a reading is under way.
    mutable std::atomic<bool> entered{false};
    mutable std::atomic<bool> givenUp{false};
};

class CaptureCrashSafetyTest : public testing::LibraryTest {
protected:
    /// Image files to import, each `width + i` pixels wide.
    QList<QUrl> sourceImages(int count, int width)
    {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            // Distinct widths give distinct file names "source <width>" and distinct recognised
            // text.
            QImage image(width + i, 40, QImage::Format_RGB32);
            image.fill(QColor(i * 7 % 256, 100, 200));
            const QString path = sources_.filePath(QStringLiteral("source %1.png").arg(width + i));
            EXPECT_TRUE(image.save(path));
            urls << QUrl::fromLocalFile(path);
        }
        return urls;
    }

    /// Forks a child that runs `work` on a store of its own over the library and is killed once it has
    /// written a byte to its pipe, after `delay` microseconds more. Its output is silenced.
    template <class Work> void runAndKill(Work work, useconds_t delay)
    {
        // The child opens its own ScreenshotsDB on databasePath, so it writes to the same database
        // file as the parent, not to the parent's store object.
        testing::KilledChild child([&](int progress) {
            auto store = std::make_shared<ScreenshotsDB>();
            store->openDatabase(databasePath());
            work(store, progress);
        });
        // The delay is counted from the child's first progress byte, so kills land at chosen
        // points of its work.
        child.waitForProgress();
        usleep(delay);
        child.kill();
    }

    /// The names of what lies in the screenshots directory, hidden files included.
    QStringList filesInLibrary() const
    {
        // Hidden entries are included so leftover dot-files are counted too.
        return QDir(libraryDirectory() + "/Screenshots")
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    /// The file names that the rows list, each once.
    std::multiset<QString> listedFiles()
    {
        // A multiset keeps duplicates, so a file listed by two rows fails the comparison with the
        // directory listing.
        std::multiset<QString> listed;
        for (const std::string& path : column("SELECT path FROM screenshots")) {
            // column returns quoted values, so the first and last characters are cut off before
            // the URL's file name is taken.
            listed.insert(QUrl(QString::fromStdString(path.substr(1, path.size() - 2))).fileName());
        }
        return listed;
    }

    QTemporaryDir sources_;
};

TEST_F(CaptureCrashSafetyTest, ImagesWhoseRowsAKillKeptOutAreListedOnTheNextOpenAndTheirTextIsRecognisedAgain)
{
    openStore();
    const QList<QUrl> imports = sourceImages(12, 100);
    // The child imports twelve files and captures one image, and is killed when both have reported: every
    // image is written, no row is inserted yet.
    runAndKill(
        [&](const std::shared_ptr<ScreenshotsDB>& store, int progress) {
            ScreenshotCapture capture(std::make_shared<WidthRecognizer>(), store);
            int reported = 0;
            // The import reports first; waiting for it fixes the order of the two reports.
            capture.performCaptureFromFileURLs(imports, [&](const auto&, CaptureResult) { ++reported; });
            testing::processEventsUntil([&] { return reported == 1; }, 60000);
            capture.startAreaCapture(false, [&](const auto&, CaptureResult) {
                ++reported;
                return CaptureFollowUp::showMainWindow;
            });
            // The shade windows are closed and the image is handed over directly, so no area needs
            // to be selected.
            capture.closeShadeWindows();
            // Width 321 sets the capture's text apart from the imports, which are 100 to 111
            // pixels wide.
            QImage grabbed(321, 40, QImage::Format_RGB32);
            grabbed.fill(Qt::white);
            capture.saveGrabbedImage(grabbed);
            testing::processEventsUntil([&] { return reported == 2; }, 60000);
            // Written only after both reports, with no delay, so the kill comes right after the
            // images are written.
            const char done = 1;
            (void)!write(progress, &done, 1);
        },
        0);

    auto store = openStore();
    ASSERT_TRUE(store->db());
    // Reopening empties pending_new_images and lists its images: 12 imports plus 1 capture make 13
    // rows.
    EXPECT_EQ(count("SELECT count(*) FROM pending_new_images"), 0);
    ASSERT_EQ(count("SELECT count(*) FROM screenshots"), 13);
    const QStringList files = filesInLibrary();
    EXPECT_EQ(files.size(), 13) << files.join(", ").toStdString();
    EXPECT_EQ(listedFiles(), std::multiset<QString>(files.begin(), files.end()));
    // Imported rows take the source's base name and are marked as imported; the capture gets a
    // dated name and is not.
    EXPECT_EQ(count("SELECT count(*) FROM screenshots WHERE name = 'source 100' AND was_imported = 1"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM screenshots WHERE name LIKE 'Screen Shot % at %' AND was_imported = 0"), 1);

    // Their text and thumbnails come in the background.
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    EXPECT_EQ(manager.screenshots().size(), 13);
    TextRecognitionBacklog backlog(manager, store, std::make_shared<WidthRecognizer>());
    QSignalSpy finished(&backlog, &TextRecognitionBacklog::finished);
    QSignalSpy redrawn(&manager, &ScreenshotsListManager::thumbnailsChanged);
    backlog.start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return finished.count() == 1; }));
    // The views are told once the thumbnails are drawn, so that the rows show them.
    EXPECT_EQ(redrawn.count(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pending_text_recognition"), 0);
    EXPECT_EQ(column("SELECT text FROM screenshots WHERE name = 'source 105'"),
              std::vector<std::string>{"\"text 105\""});
    EXPECT_EQ(column("SELECT text FROM screenshots WHERE was_imported = 0"), std::vector<std::string>{"\"text 321\""});
    // All 13 rows reach the full-text index.
    EXPECT_EQ(count("SELECT count(*) FROM screenshots_fts WHERE screenshots_fts MATCH 'text'"), 13);
    for (const std::string& id : column("SELECT id FROM screenshots")) {
        // Ids come back as strings from column, hence stoll.
        EXPECT_TRUE(QFileInfo::exists(*thumbnailFilePath(std::stoll(id)))) << "thumbnail of " << id;
    }
}

TEST_F(CaptureCrashSafetyTest, ClosingWhileAnImageIsReadGivesUpItsReadingAndTheNextRunReadsItAgain)
{
    auto store = openStore();
    // The photo is placed straight into Screenshots and its row is marked textToCome, which queues
    // it for recognition.
    QDir().mkpath(libraryDirectory() + "/Screenshots");
    const QString file = libraryDirectory() + "/Screenshots/photo.png";
    QImage photo(700, 40, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(file));
    const QString path = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(store->insertScreenshot(
        {.name = QStringLiteral("photo"), .path = path, .text = QString(), .textToCome = true}));
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const auto held = std::make_shared<HeldRecognizer>();
    {
        TextRecognitionBacklog backlog(manager, store, held);
        backlog.start();
        // The backlog must have entered the held reading before it is destroyed.
        ASSERT_TRUE(testing::processEventsUntil([&] { return held->entered.load(); }));
        // Closed as the program quits: the reading under way is given up, not waited for.
    }
    // Destroying the backlog cancelled the reading rather than waiting out the minute.
    EXPECT_TRUE(held->givenUp);
    // Lets queued events run before the pending rows are counted.
    QCoreApplication::processEvents();
    // The given-up image stays pending, so the next backlog picks it up.
    EXPECT_EQ(count("SELECT count(*) FROM pending_text_recognition"), 1);

    TextRecognitionBacklog next(manager, store, std::make_shared<WidthRecognizer>());
    QSignalSpy finished(&next, &TextRecognitionBacklog::finished);
    next.start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(column("SELECT text FROM screenshots WHERE name = 'photo'"), std::vector<std::string>{"\"text 700\""});
}

TEST_F(CaptureCrashSafetyTest, AKillAtAnyMomentOfAnImportLeavesNoImageWithoutARowAndNoPartOfOne)
{
    openStore();
    const QList<QUrl> imports = sourceImages(30, 500);
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(20261209);
    for (int kill = 0; kill < 8; ++kill) {
        SCOPED_TRACE(kill);
        // The child adds the rows as the window does, once the import has reported.
        runAndKill(
            [&](const std::shared_ptr<ScreenshotsDB>& store, int progress) {
                ScreenshotCapture capture(std::make_shared<WidthRecognizer>(), store);
                bool reported = false;
                capture.performCaptureFromFileURLs(imports, [&](const auto& results, CaptureResult) {
                    // value_or yields an empty list when the import gives no results, so then no
                    // rows are added.
                    for (const CapturedScreenshotInfo& info : results.value_or(QList<CapturedScreenshotInfo>{})) {
                        (void)store->insertScreenshot({.name = info.screenshotFilename,
                                                       .path = info.screenshotPath,
                                                       .text = QString(),
                                                       .wasImported = true,
                                                       .textToCome = true});
                    }
                    reported = true;
                });
                // Written before the wait, so the random delay of up to 0.4 s is counted from the
                // start of the import.
                const char started = 1;
                (void)!write(progress, &started, 1);
                testing::processEventsUntil([&] { return reported; }, 60000);
            },
            static_cast<useconds_t>(random() % 400000));

        // Reopening the store runs whatever recovery the library does after a kill.
        openStore();
        EXPECT_EQ(count("SELECT count(*) FROM pending_new_images"), 0);
        const QStringList files = filesInLibrary();
        for (const QString& file : files) {
            // A dot-file left behind would be a partly written image.
            EXPECT_FALSE(file.startsWith('.')) << "left behind: " << file.toStdString();
        }
        EXPECT_EQ(listedFiles(), std::multiset<QString>(files.begin(), files.end()));
    }
    // Across the eight kills, at least one must come late enough for some rows to exist.
    EXPECT_GT(count("SELECT count(*) FROM screenshots"), 0) << "the kills came late enough to save images";
}

TEST_F(CaptureCrashSafetyTest, ACaptureWhoseImageTheLibraryCannotNoteWritesNoFileAndIsTold)
{
    auto store = openStore();
    QStringList problems;
    QObject observer;
    // Collects the message of every library problem notification.
    NotificationCenter::defaultCenter().addObserver(
        libraryProblemNotification, &observer, [&](const Notification& notification) {
            problems << notification.userInfo.value(libraryProblemMessageKey).toString();
        });
    // The library takes no writes: an image written now could be listed by nothing, ever.
    store->db()->executeScript("PRAGMA query_only = 1;");
    // query_only makes every write fail, so the capture cannot insert its row.
    ScreenshotCapture capture(std::make_shared<WidthRecognizer>(), store);
    std::optional<CaptureResult> ended;
    ::testing::internal::CaptureStdout();
    // The completion callback keeps the result so the test can check it after the events run.
    capture.startAreaCapture(false, [&](const auto&, CaptureResult result) {
        ended = result;
        return CaptureFollowUp::showMainWindow;
    });
    capture.closeShadeWindows();
    QImage grabbed(120, 40, QImage::Format_RGB32);
    grabbed.fill(Qt::white);
    capture.saveGrabbedImage(grabbed);
    // Both the completion and the notification must arrive.
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended.has_value() && !problems.isEmpty(); }));
    ::testing::internal::GetCapturedStdout();
    // A capture that cannot be noted in the library ends as cancelled, and no image file is left.
    EXPECT_EQ(*ended, CaptureResult::cancelled);
    EXPECT_TRUE(filesInLibrary().isEmpty()) << filesInLibrary().join(", ").toStdString();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("The screenshot could not be saved: ")) << problems[0].toStdString();
    // The message carries the database error, which names the read-only state.
    EXPECT_TRUE(problems[0].contains("readonly")) << problems[0].toStdString();
    // Writes are allowed again before the test ends.
    store->db()->executeScript("PRAGMA query_only = 0;");
}

} // namespace
} // namespace lumetrove
