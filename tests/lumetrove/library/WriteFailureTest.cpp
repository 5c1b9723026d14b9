// A library that refuses writes (a full disk, a read-only file) loses nothing silently: every write that
// fails is told to the user, and a record shows what the library holds, not a change it did not keep.
#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FoldersListManager.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "tests/lumetrove/library/LibraryTest.h"

#include <QSignalSpy>
#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetrove {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Checks that when SQLite refuses writes, the library reports each failed write and its records
// keep what the database actually holds. Each WriteFailureTest case runs three times, once per
// Refusal: a page limit on the file, a query-only connection, or read-only file permissions. SetUp
// subscribes to the problem notification and collects each message. Each test first stores the
// data it needs, then calls refuseWrites, and only then attempts the change that must fail.
// ReadOnlyOpens wraps SQLite's file layer so that a library opened read-only can be tested as it
// becomes writable again, which also works under root.
enum class Refusal {
    /// The file may not grow (SQLite's page limit stands in for a full disk).
    fullDisk,
    /// The connection may only read, as on a read-only file, also for root.
    readOnlyConnection,
    /// The file and its directory are read-only on disk: only an account that permissions bind sees it.
    readOnlyFile,
};

// Gives each parameterised case a readable suffix. The final empty return is reached only for a
// value outside the three enumerators.
std::string refusalName(const ::testing::TestParamInfo<Refusal>& info)
{
    switch (info.param) {
    case Refusal::fullDisk:
        return "FullDisk";
    case Refusal::readOnlyConnection:
        return "ReadOnlyConnection";
    case Refusal::readOnlyFile:
        return "ReadOnlyFile";
    }
    return "";
}

class WriteFailureTest : public testing::OpenLibraryTest, public ::testing::WithParamInterface<Refusal> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenLibraryTest::SetUp());
        // Permissions do not bind root, so chmod alone would not refuse its writes. The
        // readOnlyConnection case still covers refusal when running as root.
        if (GetParam() == Refusal::readOnlyFile && ::geteuid() == 0) {
            GTEST_SKIP() << "root writes to read-only files; the read-only connection covers this for root";
        }
        // Each message is appended to problems, so a test can count exactly one entry per failed
        // write.
        NotificationCenter::defaultCenter().addObserver(
            libraryProblemNotification, &observer, [this](const Notification& notification) {
                problems << notification.userInfo.value(libraryProblemMessageKey).toString();
            });
    }

    void TearDown() override
    {
        // Gives the owner write access back before the base TearDown runs on the library
        // directory.
        if (GetParam() == Refusal::readOnlyFile) {
            ::chmod(libraryDirectory().toUtf8().constData(), 0700);
            ::chmod(databasePath().toUtf8().constData(), 0600);
        }
        OpenLibraryTest::TearDown();
    }

    /// From now on the library refuses every write that needs room.
    void refuseWrites()
    {
        // Assertions in this void helper only return from it, which is why every caller wraps it
        // in ASSERT_NO_FATAL_FAILURE.
        switch (GetParam()) {
        case Refusal::fullDisk: {
            // The limit is set to the current page count, so nothing that needs a new page fits.
            // For example, a 5-page file stays at 5 pages and the next insert needing a sixth page
            // fails with "database or disk is full". This is why the tests write longText.
            const auto pages = std::get<std::int64_t>(*store->db()->scalar("PRAGMA page_count"));
            store->db()->executeScript("PRAGMA max_page_count = " + std::to_string(pages) + ";");
            break;
        }
        case Refusal::readOnlyConnection:
            // query_only makes SQLite reject every write on this connection with SQLITE_READONLY,
            // whose message contains "readonly database".
            store->db()->executeScript("PRAGMA query_only = 1;");
            break;
        case Refusal::readOnlyFile:
            // The file is made read-only before the directory, and the store is then reopened so
            // that its new connection meets both permissions.
            ASSERT_EQ(::chmod(databasePath().toUtf8().constData(), 0400), 0);
            ASSERT_EQ(::chmod(libraryDirectory().toUtf8().constData(), 0500), 0);
            store = openStore();
            ASSERT_TRUE(store->db());
            break;
        }
    }

    /// What SQLite says when it refuses.
    std::string reason() const
    {
        // Each test looks for this substring in the problem message, so the user is told the cause
        // as well as the failure.
        return GetParam() == Refusal::fullDisk ? "database or disk is full" : "readonly database";
    }

    /// A text long enough that storing it needs new pages.
    static QString longText(const QString& word) { return word.repeated(8000 / word.size() + 1); }

    // Waits for the manager's list to load, then returns the record with this id, or nullptr if it
    // is absent.
    ScreenshotPtr listed(ScreenshotsListManager& manager, qint64 id)
    {
        testing::waitForList(manager);
        for (const ScreenshotPtr& record : manager.screenshots()) {
            if (record->id() == id) {
                return record;
            }
        }
        return nullptr;
    }

    QObject observer;
    QStringList problems;
};

TEST_P(WriteFailureTest, ARenameThatIsNotSavedIsNotShownAndIsTold)
{
    const qint64 id = addScreenshot(*store, "Invoice", "total due");
    (void)store->updateScreenshot(id, {.name = "Invoice", .keywords = "bill"});
    ScreenshotsListManager manager(store);
    const ScreenshotPtr record = listed(manager, id);
    ASSERT_TRUE(record);
    const QUrl image = *record->imageUrl();
    ASSERT_NO_FATAL_FAILURE(refuseWrites());
    QSignalSpy reverted(record.get(), &Screenshot::saveFailed);
    QSignalSpy names(record.get(), &Screenshot::nameChanged);

    ::testing::internal::CaptureStdout();
    // Each setter is a separate write, so two refusals are expected: two saveFailed signals and
    // two problem messages.
    record->setName(longText("Receipt "));
    record->setKeywords(longText("paid "));
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(record->name(), "Invoice");
    EXPECT_EQ(record->keywords(), "bill");
    // The last nameChanged carries the restored name, so bound views show the stored value again.
    EXPECT_EQ(names.last().at(0).value<std::optional<QString>>(), "Invoice"); // the views were told
    EXPECT_EQ(reverted.count(), 2);
    EXPECT_EQ(record->imageUrl(), image);
    EXPECT_TRUE(QFileInfo::exists(image.toLocalFile()));
    // Only the original image file remains, so the refused rename left no renamed copy on disk.
    EXPECT_THAT(QDir(libraryDirectory() + "/Screenshots").entryList(QDir::Files), ElementsAre("Invoice.png"));
    EXPECT_THAT(column("SELECT name || '|' || keywords FROM screenshots"), ElementsAre("\"Invoice|bill\""));
    ASSERT_THAT(problems, SizeIs(2)); // one for each change
    for (const QString& problem : problems) {
        EXPECT_THAT(problem.toStdString(), HasSubstr("could not be saved"));
        EXPECT_THAT(problem.toStdString(), HasSubstr(reason()));
    }
}

TEST_P(WriteFailureTest, ACaptureThatIsNotAddedIsTold)
{
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // The image is written before writes are refused, so only the database insert is refused.
    const QString file = *screenshotsDirectory() + "/New Screenshot.png";
    QFile image(file);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
    image.close();
    ASSERT_NO_FATAL_FAILURE(refuseWrites());

    ::testing::internal::CaptureStdout();
    // The long recognised text makes the new row need fresh pages, so the fullDisk case refuses it
    // too.
    manager.addScreenshot({"New Screenshot.png", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded),
                           longText("receipt "), QByteArray("thumbnail"), std::nullopt},
                          false);
    testing::waitForList(manager);
    ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(manager.screenshots().isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM screenshots"), 0);
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr("could not be added to the library"));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr(reason()));
}

TEST_P(WriteFailureTest, ARecognisedTextThatIsNotSavedIsTold)
{
    const qint64 id = addScreenshot(*store, "Invoice", "");
    ScreenshotsListManager manager(store);
    const ScreenshotPtr record = listed(manager, id);
    ASSERT_TRUE(record);
    ASSERT_NO_FATAL_FAILURE(refuseWrites());

    ::testing::internal::CaptureStdout();
    manager.setRecognizedText(id, longText("saffron "));
    ::testing::internal::GetCapturedStdout();

    // The spy is attached just before loadDetails, so wait sees the reload caused here and not an
    // earlier one.
    QSignalSpy loaded(record.get(), &Screenshot::detailsLoaded);
    record->loadDetails();
    ASSERT_TRUE(loaded.wait(5000));
    // After the reload, the record shows the empty text still stored in the row, not the refused
    // text.
    EXPECT_EQ(record->text(), ""); // what the row holds
    EXPECT_THAT(column("SELECT text FROM screenshots"), ElementsAre("\"\""));
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr("text recognised"));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr(reason()));
}

TEST_P(WriteFailureTest, ANewFolderThatIsNotSavedIsToldAndNotListed)
{
    FoldersListManager manager(store);
    // One folder is saved while writes work, so the test can check that it is the one still
    // listed.
    ASSERT_TRUE(manager.addFolder("Receipts", false, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(refuseWrites());

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.addFolder(longText("Invoices "), false, std::nullopt));
    // The folder manager also prints the reason to standard output, which this capture checks.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr(reason()));

    ASSERT_THAT(manager.folders(), SizeIs(1));
    EXPECT_EQ(manager.folders().front().name, "Receipts");
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 1);
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr("new folder could not be saved"));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr(reason()));
}

// Produces names such as Refusals/WriteFailureTest.ACaptureThatIsNotAddedIsTold/FullDisk.
INSTANTIATE_TEST_SUITE_P(Refusals, WriteFailureTest,
                         ::testing::Values(Refusal::fullDisk, Refusal::readOnlyConnection, Refusal::readOnlyFile),
                         refusalName);

/// The system's file layer, except that while `refusing` a library file opens for reading only, as one does whose
/// file or folder cannot be written then; unlike permissions, this binds root too.
class ReadOnlyOpens {
public:
    // Copies the current default VFS, replaces only xOpen, and registers the copy as the new
    // default so later connections use it.
    ReadOnlyOpens()
    {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "lumetrove-read-only-opens";
        vfs_.xOpen = &open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~ReadOnlyOpens()
    {
        // Puts the saved VFS back as the default, so connections opened after this object is gone
        // use the real file layer again.
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    ReadOnlyOpens(const ReadOnlyOpens&) = delete;
    ReadOnlyOpens& operator=(const ReadOnlyOpens&) = delete;

    // Shared by every instance; tests switch it on and off, and open reads it on each file open.
    static inline std::atomic<bool> refusing{false};

private:
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        // Only main database files opened read-write are changed, so journals and temporary files
        // open as asked. CREATE is removed together with READWRITE, since it is only valid
        // alongside it.
        if (refusing && (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READWRITE) != 0) {
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
        return real_->xOpen(real_, name, file, flags, outFlags);
    }

    // Static because open is a plain callback; each construction overwrites it, so only one
    // instance should exist at a time.
    static inline sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
};

class ReadOnlyLibraryTest : public testing::LibraryTest {
protected:
    void TearDown() override
    {
        // Reset here so that a failed test does not leave later opens read-only.
        ReadOnlyOpens::refusing = false;
        LibraryTest::TearDown();
    }

    /// Adds a capture as the window does; whether it was kept.
    bool capture(ScreenshotsListManager& manager, const QString& name)
    {
        const QString file = *screenshotsDirectory() + "/" + name + ".png";
        QFile image(file);
        EXPECT_TRUE(image.open(QIODevice::WriteOnly));
        image.write("png");
        image.close();
        // Set only by the completion callback, so false means the capture was not kept.
        bool kept = false;
        manager.addScreenshot({name + ".png", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), "text",
                               QByteArray("thumbnail"), std::nullopt},
                              false, [&](qint64) { kept = true; });
        testing::waitForList(manager);
        return kept;
    }
};

TEST_F(ReadOnlyLibraryTest, ALibraryOpenedReadOnlyTakesTheNextCaptureOnceItCanBeWritten)
{
    // Creates the library file and closes it, since a read-only open cannot create it.
    openStore().reset(); // a library to open
    // Installed before openStore, so the store's connection is opened through the wrapper as
    // read-only.
    const ReadOnlyOpens files;
    ReadOnlyOpens::refusing = true;
    auto store = openStore();
    ASSERT_TRUE(store->db());
    ASSERT_TRUE(store->db()->readonly());
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    QObject observer;
    QStringList problems;
    NotificationCenter::defaultCenter().addObserver(
        libraryProblemNotification, &observer, [&](const Notification& notification) {
            problems << notification.userInfo.value(libraryProblemMessageKey).toString();
        });

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(capture(manager, "While read-only"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_THAT(problems.front().toStdString(), HasSubstr("readonly database"));

    // The folder can be written again: the next capture is kept, and so is everything after it.
    ReadOnlyOpens::refusing = false;
    // Once opens are writable again, this capture is kept and the connection then reports
    // writable, so the store reopened writably during the capture.
    EXPECT_TRUE(capture(manager, "Writable again"));
    EXPECT_FALSE(store->db()->readonly());
    EXPECT_TRUE(capture(manager, "And after"));
    EXPECT_EQ(count("SELECT count(*) FROM screenshots"), 2);
    EXPECT_EQ(manager.screenshots().size(), 2);
    // Still the single problem from the read-only attempt: the writes that succeeded raised no
    // notice.
    EXPECT_THAT(problems, SizeIs(1));
}

} // namespace
} // namespace lumetrove
