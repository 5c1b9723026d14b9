/*
 * Tests for the Screenshot record. They cover how a name change renames the image file inside the
 * screenshots directory, how a refused database save moves that file back, and the single
 * transactions behind AI answers and folder moves. They also check date parsing and the default
 * name, deletion to the Trash, thumbnail loading, the text properties, equality and the JSON
 * transfer form. Each test builds records through the fixture's make(), which writes a placeholder
 * image, inserts a row and wraps it in a Screenshot that shares the fixture's store. Failures are
 * forced with SQLite triggers that raise ABORT, and are dropped again before the next step.
 */
#include "lumetrove/library/Screenshot.h"

#include "lumetrove/ai/AIResultApplication.h"
#include "lumetrove/ai/ScreenshotInfoResult.h"
#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/ScreenshotPreviews.h"
#include "tests/lumetrove/library/LibraryTest.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace lumetrove {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Fixture over an opened library. It adds a factory for stored screenshots, plus helpers that read
// the row's name and path back with raw SQL.
class ScreenshotTest : public testing::OpenLibraryTest {
protected:
    void SetUp() override
    {
        // The base setup must finish without a fatal failure before the screenshots directory can
        // be read. ASSERT_NO_FATAL_FAILURE stops this setup as soon as the base one failed.
        ASSERT_NO_FATAL_FAILURE(OpenLibraryTest::SetUp());
        // The optional is dereferenced unchecked, so the opened library is expected to provide a
        // screenshots directory.
        directory = *screenshotsDirectory();
    }

    /// A stored screenshot whose image file has the capture's temporary name.
    ScreenshotPtr make(std::optional<QString> name, bool imported = false,
                       std::optional<QString> createdAt = QString("2024-03-05 14:07:09"))
    {
        // The pre-increment numbers files from 1 within each test, so the first call yields "New
        // Screenshot 1.png", the name that later tests expect to still be present.
        const QString file = directory + "/New Screenshot " + QString::number(++files) + ".png";
        writeFile(file);
        // The row stores the fully encoded file URL, so storedPath comparisons below rebuild the
        // URL the same way and wrap it in quotes.
        const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        // The dereference assumes the insert succeeded. The inserted row has no creation time,
        // while the in-memory record below gets createdAt, so only the record carries a date.
        const qint64 id =
            *store->insertScreenshot({.name = name, .path = url, .text = "text", .wasImported = imported});
        // The record mirrors the inserted row field for field and shares the store, so its saves
        // update this same row.
        return Screenshot::fromRow(
            {.id = id, .name = name, .createdAt = createdAt, .path = url, .text = "text", .wasImported = imported},
            store);
    }

    // Every written file holds the same 11 bytes. The preview test relies on this to put a file of
    // equal size in place of another.
    static void writeFile(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("image bytes");
    }

    // Only plain files are listed, so the listing shows exactly which image names exist after a
    // rename.
    QStringList filesInScreenshots() const { return QDir(directory).entryList(QDir::Files); }

    std::string storedName(qint64 id)
    {
        // ifnull turns an SQL NULL into the text NULL so an absent name can be compared as a
        // string. at(0) requires that the id has a row.
        return column("SELECT ifnull(name, 'NULL') FROM screenshots WHERE id = " + std::to_string(id)).at(0);
    }
    std::string storedPath(qint64 id)
    {
        return column("SELECT path FROM screenshots WHERE id = " + std::to_string(id)).at(0);
    }

    QString directory;
    int files = 0;
};

// A name equal to the current one still notifies observers, but moves no file and leaves the row
// as it was.
TEST_F(ScreenshotTest, SettingTheSameNameWritesAndRenamesNothing)
{
    const ScreenshotPtr shot = make("Invoice");
    QSignalSpy spy(shot.get(), &Screenshot::nameChanged);
    shot->setName("Invoice");
    EXPECT_EQ(spy.count(), 1); // observers hear every assignment
    EXPECT_THAT(filesInScreenshots(), ElementsAre("New Screenshot 1.png"));
    // column() results come back wrapped in double quotes, so every expected value here and below
    // includes them.
    EXPECT_EQ(storedName(shot->id()), "\"Invoice\"");
}

// A captured screenshot's file becomes "Screenshot - <name>.png", while an imported one's becomes
// "<name>.png". The row's name and its encoded path both follow the rename.
TEST_F(ScreenshotTest, ACapturedScreenshotIsRenamedWithAPrefixAndAnImportedOneWithout)
{
    const ScreenshotPtr captured = make("first");
    captured->setName("Invoice");
    EXPECT_EQ(captured->imageUrl()->toLocalFile(), directory + "/Screenshot - Invoice.png");
    EXPECT_EQ(storedName(captured->id()), "\"Invoice\"");
    EXPECT_EQ(
        storedPath(captured->id()),
        "\"" + QUrl::fromLocalFile(directory + "/Screenshot - Invoice.png").toString(QUrl::FullyEncoded).toStdString() +
            "\"");

    const ScreenshotPtr imported = make("photo", true);
    imported->setName("Invoice");
    EXPECT_EQ(imported->imageUrl()->toLocalFile(), directory + "/Invoice.png");
}

// The two taken names push the rename to the suffix -2. Three files remain because the placeholder
// was moved, not copied.
TEST_F(ScreenshotTest, TakenFileNamesGetTheNextFreeNumber)
{
    writeFile(directory + "/Screenshot - Invoice.png");
    writeFile(directory + "/Screenshot - Invoice-1.png");
    const ScreenshotPtr shot = make("x");
    shot->setName("Invoice");
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/Screenshot - Invoice-2.png");
    EXPECT_EQ(filesInScreenshots().size(), 3);
}

// Each case gives a hostile name and the file name it must end up as. Path separators and ".."
// turn into dashes, the NUL and newline characters are dropped, and 300 characters are cut to the
// length shown. The row still stores the name exactly as given.
TEST_F(ScreenshotTest, NamesFromOutsideNeverLeaveTheScreenshotsDirectory)
{
    struct Case {
        QString name;
        QString fileName;
    };
    const std::vector<Case> cases{
        {"../../x", "Screenshot - ..-..-x.png"},
        {"a/b", "Screenshot - a-b.png"},
        {QString("nul") + QChar(0) + "byte\nline", "Screenshot - nulbyteline.png"},
        {QString(300, QChar('y')), "Screenshot - " + QString(187, QChar('y')) + ".png"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        const ScreenshotPtr shot = make("x");
        shot->setName(test.name);
        EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/" + test.fileName);
        EXPECT_TRUE(QFileInfo::exists(directory + "/" + test.fileName));
        EXPECT_EQ(storedName(shot->id()), "\"" + test.name.toStdString() + "\"");
    }
    // Nothing was written anywhere else under the data directory.
    QDirIterator it(dataHome(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_TRUE(path.startsWith(directory + "/") || path.endsWith("db.sqlite3") || path.contains("db.sqlite3-"))
            << path.toStdString();
    }
}

// A symlink already sits at the rename target. Both a dangling link and one pointing at a real
// file are tried, and each time the rename must pick the next free number instead of writing
// through or over the link.
TEST_F(ScreenshotTest, ALinkAtTheTargetIsNeverFollowedOrReplaced)
{
    const QString outside = dataHome() + "/outside.png";
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        // Leftovers from the previous iteration are removed so each case starts with only the link
        // it creates.
        QFile::remove(outside);
        if (!dangling) {
            writeFile(outside);
        }
        const QString link = directory + "/Screenshot - Invoice.png";
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(outside, link));
        const ScreenshotPtr shot = make("x");
        const QString before = shot->imageUrl()->toLocalFile();

        shot->setName("Invoice");
        // The link occupies the plain name, so the file goes to the -1 suffix, and the placeholder
        // is gone.
        EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/Screenshot - Invoice-1.png");
        EXPECT_FALSE(QFileInfo::exists(before));
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), outside); // the link is still a link, to where it was
        EXPECT_EQ(QFileInfo::exists(outside), !dangling);
        if (!dangling) {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "image bytes");
        }
        // Removing the renamed file frees the -1 name again for the next iteration.
        QFile::remove(shot->imageUrl()->toLocalFile());
    }
}

// A pane-sized preview is stored against the file's state, not only its path. A rename carries the
// preview to the new path. A different file of the same size and modification time moved into
// place, or the same file rewritten, no longer matches it.
TEST_F(ScreenshotTest, ARenamedImageKeepsItsPaneSizedCopyWhichAFileWrittenOrPutInItsPlaceNeverGets)
{
    const ScreenshotPtr shot = make("x");
    // The source image is twice the preview width, so storing it produces a scaled copy.
    QImage wide(screenshotPreviewWidth * 2, 20, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    const auto hasPreview = [](const QString& path) {
        const std::optional<QByteArray> state = screenshotFileState(path);
        // A preview counts only if the file's current state can be read and a preview is stored
        // for that exact state.
        return state && readScreenshotPreview(path, *state).has_value();
    };
    const QString before = shot->imageUrl()->toLocalFile();
    storeScreenshotPreview(before, screenshotFileState(before).value(), wide);
    ASSERT_TRUE(hasPreview(before));

    shot->setName("Invoice");
    const QString renamed = shot->imageUrl()->toLocalFile();
    ASSERT_NE(renamed, before);
    EXPECT_TRUE(hasPreview(renamed));
    // After the rename only one preview file exists, so the copy moved with the image rather than
    // being duplicated.
    EXPECT_EQ(QDir(*previewsDirectory()).entryList(QDir::Files).size(), 1) << "the old name keeps no copy";

    // Another file of the same size and modification time put in its place.
    const QString other = directory + "/other.png";
    writeFile(other);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(renamed).constData(), &status), 0);
    // UTIME_OMIT leaves the access time alone, and the second entry copies the renamed file's
    // modification time onto the other file.
    const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(renamed).constData()), 0);
    // Size and modification time match, yet the preview is not found, so the file state covers
    // more than those two values.
    EXPECT_FALSE(hasPreview(renamed));

    // The file itself written anew, with as many bytes.
    storeScreenshotPreview(renamed, screenshotFileState(renamed).value(), wide);
    ASSERT_TRUE(hasPreview(renamed));
    // The same 11 bytes are written again, and this alone invalidates the stored preview.
    writeFile(renamed);
    EXPECT_FALSE(hasPreview(renamed));
}

// The source file is deleted so the move fails, and a file already holds the default name. The
// fallback rename must not overwrite it either. Both attempts log to stderr, the record keeps its
// old URL, and the new name is still saved to the row.
TEST_F(ScreenshotTest, AFailedMoveNeverReplacesTheDefaultNamedFile)
{
    const ScreenshotPtr shot = make("x");
    const QString source = shot->imageUrl()->toLocalFile();
    QFile::remove(source); // the move fails: the file is gone
    writeFile(directory + "/" + shot->defaultName() + ".png");
    ::testing::internal::CaptureStderr();
    shot->setName("Anything");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("An error occurred while renaming in renameScreenshotFile : "));
    EXPECT_THAT(log, HasSubstr("Last ditch effort to rename file failed in renameScreenshotFile : "));
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), source);
    EXPECT_EQ(storedName(shot->id()), "\"Anything\""); // the name is still saved
}

// A whitespace-only name counts as blank. It is replaced by the default name, which is also the
// name written to the row, not NULL.
TEST_F(ScreenshotTest, ABlankNameBecomesTheDefaultName)
{
    const ScreenshotPtr shot = make("Invoice");
    shot->setName(" \n\t");
    EXPECT_EQ(shot->name(), shot->defaultName());
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/" + shot->defaultName() + ".png");
    EXPECT_EQ(storedName(shot->id()), "\"" + shot->defaultName().toStdString() + "\"");
}

// With no name at all, the file is still renamed after the default name, but the row keeps a NULL
// name.
TEST_F(ScreenshotTest, NoNameRenamesAfterTheDefaultNameAndStoresNull)
{
    const ScreenshotPtr shot = make("Invoice");
    shot->setName(std::nullopt);
    EXPECT_EQ(shot->name(), std::nullopt);
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/" + shot->defaultName() + ".png");
    EXPECT_EQ(storedName(shot->id()), "\"NULL\"");
}

// The record's name equals the placeholder file name, as right after a capture.
// renameScreenshotFile(true) then renames after the default name and stores that name. noRename()
// reads false after this first call.
TEST_F(ScreenshotTest, RenamingAfterTheDefaultNameSetsTheNameWithoutRenamingTwice)
{
    const ScreenshotPtr shot = make("New Screenshot 1.png");
    shot->renameScreenshotFile(true);
    EXPECT_EQ(shot->name(), shot->defaultName());
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), directory + "/" + shot->defaultName() + ".png");
    EXPECT_FALSE(shot->noRename());
    EXPECT_EQ(storedName(shot->id()), "\"" + shot->defaultName().toStdString() + "\"");
    // A second call finds the name already in place: the one-shot flag stays set.
    shot->renameScreenshotFile(true);
    EXPECT_TRUE(shot->noRename());
}

// A trigger refuses every UPDATE of screenshots, so each way of renaming has its save fail.
// Afterwards the file, the directory listing, the stored path and the record's name must all be
// back where the row says. Once the trigger is dropped, a normal rename must work from that
// restored state.
TEST_F(ScreenshotTest, AFailedSaveMovesTheRenamedFileBackToThePathTheRowHolds)
{
    struct Case {
        const char* what;
        std::function<void(Screenshot&)> rename;
    };
    const std::vector<Case> cases{
        {"name change", [](Screenshot& shot) { shot.setName("Invoice"); }},
        {"blank name", [](Screenshot& shot) { shot.setName(" "); }},
        // After a capture the list renames after the default name and saves once more.
        {"capture",
         [](Screenshot& shot) {
             shot.renameScreenshotFile(true);
             shot.save();
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The record's name is the placeholder file name, so the "capture" case has a default-name
        // rename to perform.
        const ScreenshotPtr shot = make("New Screenshot.png");
        const QUrl before = *shot->imageUrl();
        const std::string beforeRow = storedPath(shot->id());
        const QStringList filesBefore = filesInScreenshots();

        rawConnection()->executeScript(
            "CREATE TRIGGER refuse BEFORE UPDATE ON screenshots BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        ::testing::internal::CaptureStdout();
        test.rename(*shot);
        // The refused save reports the SQLite message on stdout.
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("refused"));
        EXPECT_EQ(shot->imageUrl(), before);
        EXPECT_TRUE(QFileInfo::exists(before.toLocalFile()));
        EXPECT_EQ(filesInScreenshots(), filesBefore);
        EXPECT_EQ(storedPath(shot->id()), beforeRow);
        EXPECT_EQ(shot->name(), "New Screenshot.png"); // the record shows what the row holds

        rawConnection()->executeScript("DROP TRIGGER refuse;");
        shot->setName("Receipt");
        const QString renamed = directory + "/Screenshot - Receipt.png";
        EXPECT_EQ(shot->imageUrl()->toLocalFile(), renamed);
        EXPECT_TRUE(QFileInfo::exists(renamed));
        EXPECT_FALSE(QFileInfo::exists(before.toLocalFile()));
        EXPECT_EQ(storedPath(shot->id()),
                  ("\"" + QUrl::fromLocalFile(renamed).toString(QUrl::FullyEncoded) + "\"").toStdString());
        EXPECT_EQ(storedName(shot->id()), "\"Receipt\"");
        // Removing the file frees "Screenshot - Receipt.png" for the next case.
        QFile::remove(renamed);
    }
}

// After a successful rename to Invoice, a refused save must move the file back to Invoice, the
// last stored path, not to the original placeholder.
TEST_F(ScreenshotTest, AFailedSaveAfterASuccessfulOneMovesBackToTheLastStoredFile)
{
    const ScreenshotPtr shot = make("x");
    shot->setName("Invoice");
    const QUrl saved = *shot->imageUrl();
    rawConnection()->executeScript(
        "CREATE TRIGGER refuse BEFORE UPDATE ON screenshots BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ::testing::internal::CaptureStdout();
    shot->setName("Receipt");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(shot->imageUrl(), saved);
    EXPECT_THAT(filesInScreenshots(), ElementsAre("Screenshot - Invoice.png"));
}

// applyAIResultToScreenshot writes the name, description, keywords, raw result and renamed path in
// one transaction. A refusal of any part leaves the row, the file, the record's fields and the
// pending file changes table exactly as before. The commit hook counts transactions so a success
// can be checked to commit exactly once.
TEST_F(ScreenshotTest, AnAIAnswerIsKeptWholeInOneTransactionOrNotAtAll)
{
    const ScreenshotPtr shot = make("New Screenshot.png");
    const QString before = shot->imageUrl()->toLocalFile();
    // Name, description, keywords, AI results and path are joined with | into one string, so a
    // single comparison covers the whole row.
    const std::string beforeRow = column("SELECT name || '|' || ifnull(description, '') || '|' || ifnull(keywords, '') "
                                         "|| '|' || ifnull(ai_results, '') || '|' || path FROM screenshots")
                                      .at(0);
    ScreenshotInfoResult answer;
    answer._name = "Invoice total";
    answer.description = "An invoice";
    answer._keywords = "bill paper";
    answer.aiRawResult = "raw";
    int commits = 0;
    store->db()->setCommitHook([&] { ++commits; });

    // The keywords come after the name in the answer; their refusal keeps the name from the row too.
    rawConnection()->executeScript("CREATE TRIGGER refuse BEFORE UPDATE OF keywords ON screenshots WHEN "
                                   "new.keywords = 'bill paper' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ::testing::internal::CaptureStdout();
    // The trigger fires only for the answer's keyword value, so the keywords update fails after
    // the name and description updates in the same transaction.
    EXPECT_FALSE(applyAIResultToScreenshot(*shot, answer));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("refused"));
    EXPECT_EQ(column("SELECT name || '|' || ifnull(description, '') || '|' || ifnull(keywords, '') || '|' || "
                     "ifnull(ai_results, '') || '|' || path FROM screenshots")
                  .at(0),
              beforeRow);
    EXPECT_EQ(commits, 0);
    EXPECT_THAT(filesInScreenshots(), ElementsAre("New Screenshot 1.png"));
    EXPECT_EQ(shot->imageUrl()->toLocalFile(), before);
    EXPECT_EQ(shot->name(), "New Screenshot.png");
    EXPECT_EQ(shot->keywords(), std::nullopt);
    // No file change is left queued either, so a later start has nothing to redo.
    EXPECT_EQ(count("SELECT count(*) FROM pending_file_changes"), 0);

    rawConnection()->executeScript("DROP TRIGGER refuse;");
    EXPECT_TRUE(applyAIResultToScreenshot(*shot, answer));
    EXPECT_EQ(commits, 1);
    const QString renamed = directory + "/Screenshot - Invoice total.png";
    EXPECT_THAT(filesInScreenshots(), ElementsAre("Screenshot - Invoice total.png"));
    // After success the row holds every field of the answer. The AI results column ends in two
    // newlines after the raw text, as the expected string shows.
    EXPECT_EQ(column("SELECT name || '|' || description || '|' || keywords || '|' || ai_results || '|' || path "
                     "FROM screenshots")
                  .at(0),
              "\"Invoice total|An invoice|bill paper|raw\n\n|" +
                  QUrl::fromLocalFile(renamed).toString(QUrl::FullyEncoded).toStdString() + "\"");
    // The hook captures the local counter by reference, so it is cleared before the counter goes
    // out of scope.
    store->db()->setCommitHook(nullptr);
}

// moveToFolder removes the old folder link and inserts the new one in one transaction. A refused
// insert therefore keeps the old link and the record's folder. A success commits once and emits
// stored once with the updated row. Passing no folder removes every link.
TEST_F(ScreenshotTest, ADropLeavesTheScreenshotInExactlyOneFolderInOneTransaction)
{
    const ScreenshotPtr shot = make("x");
    const qint64 a = *store->insertFolder("A", false, std::nullopt);
    const qint64 b = *store->insertFolder("B", false, std::nullopt);
    const auto links = [&] { return column("SELECT folder_id FROM folders_screenshots"); };
    ASSERT_TRUE(shot->moveToFolder(a));
    int commits = 0;
    store->db()->setCommitHook([&] { ++commits; });

    // The link to the new folder is refused after the old one was taken away: the old one stays.
    rawConnection()->executeScript("CREATE TRIGGER refuse BEFORE INSERT ON folders_screenshots BEGIN "
                                   "SELECT RAISE(ABORT, 'refused'); END;");
    ::testing::internal::CaptureStdout();
    // The insert trigger fires after the old link was already deleted within the transaction, and
    // the rollback restores that link.
    EXPECT_FALSE(shot->moveToFolder(b));
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(links(), ElementsAre(std::to_string(a)));
    EXPECT_EQ(shot->folderId(), a);

    rawConnection()->executeScript("DROP TRIGGER refuse;");
    QSignalSpy stored(shot.get(), &Screenshot::stored);
    EXPECT_TRUE(shot->moveToFolder(b));
    EXPECT_EQ(commits, 1);
    EXPECT_THAT(links(), ElementsAre(std::to_string(b)));
    EXPECT_EQ(shot->folderId(), b);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).at(0).value<ScreenshotRow>().folderId, b); // the row the list takes
    EXPECT_TRUE(shot->moveToFolder(std::nullopt));
    EXPECT_THAT(links(), ::testing::IsEmpty());
    store->db()->setCommitHook(nullptr);
}

// setKeywords compares the new value with the record's own copy, not the row. The second identical
// call therefore writes nothing, even though the row was changed behind the record's back.
// Keywords never rename the file.
TEST_F(ScreenshotTest, KeywordsAreSavedOnlyWhenTheyChange)
{
    const ScreenshotPtr shot = make("x");
    shot->setKeywords("cat dog");
    EXPECT_THAT(column("SELECT keywords FROM screenshots"), ElementsAre("\"cat dog\""));
    rawConnection()->executeScript("UPDATE screenshots SET keywords = 'elsewhere';");
    shot->setKeywords("cat dog");
    EXPECT_THAT(column("SELECT keywords FROM screenshots"), ElementsAre("\"elsewhere\""));
    EXPECT_THAT(filesInScreenshots(), ElementsAre("New Screenshot 1.png"));
}

// createdAt is read as UTC. The default name uses local time, so only the prefix up to the decade
// of the day is fixed: a time-zone offset can move the date to the 4th, 5th or 6th. A missing or
// unparseable creation time gives the default name "Screenshot" and an empty display date.
TEST_F(ScreenshotTest, DatesAndTheDefaultName)
{
    const ScreenshotPtr shot = make("x", false, QString("2024-03-05 14:07:09"));
    ASSERT_TRUE(shot->createdDate());
    EXPECT_EQ(*shot->createdDate(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc()));
    EXPECT_TRUE(shot->defaultName().startsWith("Screen Shot 2024-03-0"));
    EXPECT_FALSE(shot->displayDate().isEmpty());

    for (const std::optional<QString>& createdAt : {std::optional<QString>(), std::optional<QString>("yesterday")}) {
        const ScreenshotPtr undated = make("y", false, createdAt);
        EXPECT_EQ(undated->createdDate(), std::nullopt);
        EXPECT_EQ(undated->defaultName(), "Screenshot");
        EXPECT_EQ(undated->displayDate(), "");
    }
}

// Only the exact "yyyy-MM-dd HH:mm:ss" form with a real calendar date is accepted. Years before
// 1970 and below 1000 are valid, but Feb 29 in 2023, hour 24, a T separator and unpadded fields
// are not. createdAt() returns the stored string untouched in every case, parseable or not.
TEST_F(ScreenshotTest, ACreationTimeReadsBackAsStoredAndAsTheTimeItNames)
{
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return std::optional<QDateTime>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
    };
    const struct {
        std::optional<QString> stored;
        std::optional<QDateTime> date;
    } cases[] = {
        {"2024-03-05 14:07:09", utc(2024, 3, 5, 14, 7, 9)},
        {"2024-02-29 23:59:59", utc(2024, 2, 29, 23, 59, 59)},
        {"1969-12-31 23:59:59", utc(1969, 12, 31, 23, 59, 59)},
        {"0999-01-01 00:00:00", utc(999, 1, 1, 0, 0, 0)},
        {"2023-02-29 10:00:00", std::nullopt},
        {"2024-03-05 24:00:00", std::nullopt},
        {"2024-03-05T14:07:09", std::nullopt},
        {"2024-3-5 14:07:09", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [stored, date] : cases) {
        SCOPED_TRACE(stored.value_or("(none)").toStdString());
        // Records built straight from rows are never saved here, so the id and path need not match
        // the store.
        const ScreenshotPtr record =
            Screenshot::fromRow({.id = 1, .createdAt = stored, .path = "file:///a.png"}, store);
        EXPECT_EQ(record->createdDate(), date);
        EXPECT_EQ(record->createdAt(), stored);
    }
}

TEST_F(ScreenshotTest, DefaultNameUsesTheTwelveHourClock)
{
    // TZ is set to UTC and tzset() is called so local time equals the stored UTC time. Locale and
    // TZ are restored before the check, so a failure leaks neither into other tests.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const ScreenshotPtr shot = make("x", false, QString("2024-03-05 14:07:09"));
    // 14:07:09 on the 12-hour clock gives 02.07.09, with dots as the separators.
    const QString name = shot->defaultName();
    QLocale::setDefault(QLocale::system());
    qputenv("TZ", saved);
    tzset();
    // QLocale::system() is not affected by setDefault, so check the clock part only.
    EXPECT_TRUE(name.startsWith("Screen Shot 2024-03-05 at 02.07.09 ")) << name.toStdString();
}

// deleteFiles moves the image into the data home's Trash/files, deletes the thumbnail file and
// drops the stored preview.
TEST_F(ScreenshotTest, DeleteFilesMovesTheImageToTheTrashAndRemovesTheThumbnailAndThePreview)
{
    const ScreenshotPtr shot = make("x");
    const QString image = shot->imageUrl()->toLocalFile();
    const QString thumbnail = *thumbnailsDirectory() + "/" + thumbnailFileName(shot->id());
    writeFile(thumbnail);
    QImage wide(screenshotPreviewWidth * 2, 20, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    storeScreenshotPreview(image, screenshotFileState(image).value(), wide);
    ASSERT_EQ(QDir(*previewsDirectory()).entryList(QDir::Files).size(), 1);
    shot->deleteFiles();
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(thumbnail));
    // A copy of a deleted screenshot stays nowhere.
    EXPECT_TRUE(QDir(*previewsDirectory()).entryList(QDir::Files).isEmpty());
    QDirIterator trash(dataHome() + "/Trash/files", QDir::Files);
    ASSERT_TRUE(trash.hasNext());
    EXPECT_EQ(QFileInfo(trash.next()).fileName(), "New Screenshot 1.png");

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The image failure is reported on stderr and the thumbnail failure on stdout.
    shot->deleteFiles(); // both are gone now: each failure is reported, neither stops the other
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Failed to move screenshot to trash: "));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Could not delete screenshot or thumbnail: "));
}

// Trash/files is made a symlink to a directory on another file system, so moving the image there
// fails. The whole delete must then be abandoned: the row, the image and the thumbnail stay, no
// file change is queued, and exactly one library problem notification explains why.
TEST_F(ScreenshotTest, ADeleteWhoseImageCannotGoToTheTrashKeepsRowAndFileAndSaysSo)
{
    const ScreenshotPtr shot = make("x");
    const QString image = shot->imageUrl()->toLocalFile();
    const QString thumbnail = *thumbnailFilePath(shot->id());
    writeFile(thumbnail);
    // The Trash's files are on another file system, where nothing can be renamed to.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/lumetrove-trash-XXXXXX"));
    // Without a separate file system under /dev/shm, the move cannot fail, so the test is skipped.
    if (!elsewhere.isValid() || QStorageInfo(elsewhere.path()) == QStorageInfo(directory)) {
        GTEST_SKIP() << "no second file system for the Trash";
    }
    // The info folder is a real directory, so only the move into files fails.
    ASSERT_TRUE(QDir().mkpath(dataHome() + "/Trash/info"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dataHome() + "/Trash/files"));
    QStringList problems;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(
        libraryProblemNotification, &observer, [&](const Notification& notification) {
            problems << notification.userInfo.value(libraryProblemMessageKey).toString();
        });
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    ASSERT_EQ(manager.screenshots().size(), 1);

    // Index 0 is the list position of the only screenshot.
    manager.deleteScreenshots({0});
    EXPECT_EQ(manager.screenshots().size(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM screenshots"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pending_file_changes"), 0) << "the next start deletes nothing either";
    EXPECT_TRUE(QFileInfo::exists(image));
    EXPECT_TRUE(QFileInfo::exists(thumbnail));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_THAT(problems[0].toStdString(), HasSubstr("could not be moved to the Trash, so it was not deleted"));

    // Once the Trash can be had, the same delete goes through.
    ASSERT_TRUE(QFile::remove(dataHome() + "/Trash/files"));
    manager.deleteScreenshots({0});
    EXPECT_TRUE(manager.screenshots().isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM screenshots"), 0);
    EXPECT_FALSE(QFileInfo::exists(image));
}

// thumbnailImage() only returns what was last loaded. loadThumbnailImage() reads the file off the
// calling path and signals thumbnailImageLoaded. A missing file yields a non-null pointer to a
// null QImage, not a null pointer. Each wait allows up to 5000 ms.
TEST_F(ScreenshotTest, TheThumbnailIsReadOnlyWhenAskedAndAMissingOneIsAnEmptyImage)
{
    const ScreenshotPtr shot = make("x");
    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(*thumbnailFilePath(shot->id()), "PNG"));
    EXPECT_EQ(shot->thumbnailImage(), nullptr); // a getter reads no file
    QSignalSpy loaded(shot.get(), &Screenshot::thumbnailImageLoaded);
    shot->loadThumbnailImage();
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_TRUE(shot->thumbnailImage());
    EXPECT_EQ(shot->thumbnailImage()->pixelColor(0, 0), QColor(Qt::green));

    QFile::remove(*thumbnailFilePath(shot->id()));
    shot->loadThumbnailImage();
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_TRUE(shot->thumbnailImage());
    EXPECT_TRUE(shot->thumbnailImage()->isNull());
}

// Every optional text property is driven through pointers to its getter and setter. Each
// assignment is read back, and each one emits changed even when the value repeats, so four values
// plus "last" make 5 signals. No other property, the image URL or the text is touched.
TEST_F(ScreenshotTest, EachTextPropertyHoldsWhatItWasLastAssignedAndNoOtherDoes)
{
    using Getter = const std::optional<QString>& (Screenshot::*)() const;
    using Setter = void (Screenshot::*)(std::optional<QString>);
    const struct {
        const char* name;
        Getter get;
        Setter set;
    } properties[] = {
        {"unconfirmedAIName", &Screenshot::unconfirmedAIName, &Screenshot::setUnconfirmedAIName},
        {"unconfirmedAIDescription", &Screenshot::unconfirmedAIDescription, &Screenshot::setUnconfirmedAIDescription},
        {"unconfirmedAIKeywords", &Screenshot::unconfirmedAIKeywords, &Screenshot::setUnconfirmedAIKeywords},
        {"unconfirmedAIRawResult", &Screenshot::unconfirmedAIRawResult, &Screenshot::setUnconfirmedAIRawResult},
        {"description", &Screenshot::description, &Screenshot::setDescription},
        {"aiResults", &Screenshot::aiResults, &Screenshot::setAiResults},
        {"aiAssistantTask", &Screenshot::aiAssistantTask, &Screenshot::setAiAssistantTask},
        {"aiAssistantResults", &Screenshot::aiAssistantResults, &Screenshot::setAiAssistantResults},
    };
    for (const auto& property : properties) {
        SCOPED_TRACE(property.name);
        const ScreenshotPtr record = Screenshot::fromRow({.id = 1, .path = "file:///a.png"}, store);
        QSignalSpy changed(record.get(), &Screenshot::changed);
        for (const std::optional<QString>& value : {std::optional<QString>("value"), std::optional<QString>(),
                                                    std::optional<QString>(""), std::optional<QString>()}) {
            ((*record).*property.set)(value);
            EXPECT_EQ(((*record).*property.get)(), value);
        }
        ((*record).*property.set)("last");
        EXPECT_EQ(changed.count(), 5);
        for (const auto& other : properties) {
            if (other.get != property.get) {
                EXPECT_EQ(((*record).*other.get)(), std::nullopt) << other.name;
            }
        }
        EXPECT_EQ(record->imageUrl(), QUrl("file:///a.png"));
        EXPECT_EQ(record->text(), std::nullopt);
    }
}

// The stored path holds unencoded non-ASCII characters, and parsing must give back the same local
// file path.
TEST_F(ScreenshotTest, AStoredPathOutsideAsciiIsParsedUnchanged)
{
    const ScreenshotRow row{.id = 1, .path = "file:///tmp/Bildä😀.png"};
    const ScreenshotPtr record = Screenshot::fromRow(row, store);
    ASSERT_TRUE(record->imageUrl());
    EXPECT_EQ(record->imageUrl()->toLocalFile(), "/tmp/Bildä😀.png");
}

// operator== compares the id and the folder id only, so names may differ. An absent folder equals
// only another absent folder.
TEST_F(ScreenshotTest, EqualityLooksAtIdAndFolderOnly)
{
    auto record = [](qint64 id, std::optional<qint64> folder, QString name) {
        return Screenshot({.id = id, .name = name, .folderId = folder});
    };
    EXPECT_TRUE(record(1, 2, "a") == record(1, 2, "b"));
    EXPECT_FALSE(record(1, 2, "a") == record(1, 3, "a"));
    EXPECT_FALSE(record(1, std::nullopt, "a") == record(1, 3, "a"));
    EXPECT_TRUE(record(1, std::nullopt, "a") == record(1, std::nullopt, "a"));
}

// The row is filled positionally, so the order of values follows ScreenshotRow's field order.
// encode() emits only the id, image URL, text and captured app fields. QJsonObject sorts its keys,
// which gives the alphabetical order in the expected text.
TEST_F(ScreenshotTest, TransferFormCarriesTheIdentityFields)
{
    Screenshot record({7, "name", "2024-01-01 00:00:00", "d", "k", "r", "file:///tmp/a%20b.png", "text", std::nullopt,
                       "App", "org.example.App", true, "t", "a", false});
    const QJsonObject object = record.encode();
    EXPECT_EQ(QJsonDocument(object).toJson(QJsonDocument::Compact),
              R"({"capturedAppBundleId":"org.example.App","capturedAppName":"App","id":7,)"
              R"("imageUrl":"file:///tmp/a%20b.png","text":"text"})");

    // decode() restores the identity fields only, so the name and folder stay unset.
    const std::shared_ptr<Screenshot> decoded = Screenshot::decode(object);
    EXPECT_EQ(decoded->id(), 7);
    EXPECT_EQ(decoded->folderId(), std::nullopt);
    EXPECT_EQ(decoded->name(), std::nullopt);
    EXPECT_EQ(decoded->imageUrl(), QUrl("file:///tmp/a%20b.png"));
    EXPECT_EQ(decoded->capturedAppBundleId(), "org.example.App");

    // A missing id, a fractional id or a non-string text each throw ScreenshotDecodingError.
    EXPECT_THROW(Screenshot::decode(QJsonObject{{"folderId", 1}}), ScreenshotDecodingError);
    EXPECT_THROW(Screenshot::decode(QJsonObject{{"id", 1.5}}), ScreenshotDecodingError);
    EXPECT_THROW(Screenshot::decode(QJsonObject{{"id", 1}, {"text", 3}}), ScreenshotDecodingError);
}

} // namespace
} // namespace lumetrove
