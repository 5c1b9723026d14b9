/*
 * Runs ScreenshotsListManager against an open library store: lists are read on the global thread
 * pool and published on the manager's thread through screenshotsChanged, and each record is made
 * from a listed row only when asked for, then shared while anything holds it. The fixture takes
 * the store, a second raw SQLite connection and the column/count helpers from OpenLibraryTest.
 * capture() writes a marker file under a temporary capture name, and waitForSubject spins the
 * event loop until a subject signal has been counted. The tests cover newest-first order, reloads
 * that read only changed rows, older loads that never replace newer lists, adds and imports with
 * folder links and renames, deletes by position, index rebuilds and a store with no database.
 * FollowedLists replays each published change against the list before it, as a view would.
 */
#include "lumetrove/library/ScreenshotsListManager.h"

#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FullTextSearch.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "tests/lumetrove/library/LibraryTest.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPromise>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace lumetrove {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fixture over an open library; captures counts the fake captures made in one test so that each
// gets its own file name.
class ScreenshotsListManagerTest : public testing::OpenLibraryTest {
protected:
    // Flattens a list to its ids in list order so that the ElementsAre matchers can compare them.
    static std::vector<qint64> ids(const ScreenshotList& list) { return list.ids(); }

    /// A capture as the capture code hands it over: a PNG under its temporary name.
    CapturedScreenshotInfo capture(const QString& text, std::optional<WindowDetails> details = std::nullopt)
    {
        // The counter is incremented before use, so the first capture is "New Screenshot 1.png"
        // and the second "New Screenshot 2.png"; distinct names keep one capture's file from
        // overwriting another's.
        const QString name = QString("New Screenshot %1.png").arg(++captures);
        const QString file = *screenshotsDirectory() + "/" + name;
        QFile image(file);
        // The content is only a marker: the tests check where the file ends up and whether it
        // exists, not what it contains.
        image.open(QIODevice::WriteOnly);
        image.write("png");
        // The URL is stored as a fully encoded string, the same form that later tests compare
        // against imageUrl and screenshotPath; "thumbnail" is the byte string that the thumbnail
        // checks read back.
        return CapturedScreenshotInfo{name, QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), text,
                                      QByteArray("thumbnail"), std::move(details)};
    }

    /// Waits until the manager has sent its folder subject `count` times.
    static void waitForSubject(QSignalSpy& spy, int count)
    {
        // An ASSERT inside a void helper returns only from the helper, so a timeout records a
        // failure and the caller goes on. The spy counts cumulatively, so callers pass 1, 2, 3 as
        // the subjects add up.
        ASSERT_TRUE(testing::processEventsUntil([&] { return spy.count() >= count; }));
    }

    // Shared by every capture() call in a test, so file names stay unique within that test.
    int captures = 0;
};

TEST_F(ScreenshotsListManagerTest, TheFirstListIsLoadedOnThePoolAndPublished)
{
    // b is inserted after a and so has the larger id; because the manager lists newest first, b
    // comes before a.
    const qint64 a = addScreenshot(*store, "a"), b = addScreenshot(*store, "b");
    // The constructor only schedules the first load; its result reaches the manager through the
    // event loop, which is why the spy made afterwards still sees it.
    ScreenshotsListManager manager(store);
    EXPECT_FALSE(manager.listLoaded()); // nothing is published before the event loop runs
    EXPECT_THAT(manager.screenshots(), IsEmpty());
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    // The spy must reach exactly one publish, which is the first list.
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 1; }));
    EXPECT_THAT(ids(manager.screenshots()), ElementsAre(b, a));
    // The rows were read on a pool thread, yet the record has the manager's thread affinity, so
    // its signals and properties belong to the manager's thread.
    EXPECT_EQ(manager.screenshots()[0]->thread(), manager.thread());
    EXPECT_EQ(manager.totalScreenshotCount(), 2);
}

TEST_F(ScreenshotsListManagerTest, AFirstListHeldForTheScreenReadsItsRestOnceItsFirstPartIsShownOrItsTimeIsUp)
{
    // Twice the size of the first part, so the list has a first part and a rest of the same size.
    const qsizetype rows = 2 * ScreenshotsListManager::firstPageRows;
    // The rows are written in one transaction through a prepared statement, bypassing the store's
    // add path; each has empty text and is marked as not imported.
    store->db()->transaction([&] {
        const auto insert =
            store->db()->prepare("INSERT INTO screenshots (name, path, text, was_imported) VALUES (?, ?, '', 0)");
        for (qsizetype index = 0; index < rows; ++index) {
            insert->runToEnd(QString("s%1").arg(index).toStdString(),
                             QString("file:///s%1.png").arg(index).toStdString());
        }
    });
    {
        // The third argument is how long the first part is held for the screen before the rest is
        // read anyway. A minute keeps that timer out of the way here.
        ScreenshotsListManager manager(store, nullptr, std::chrono::minutes(1));
        ASSERT_TRUE(testing::processEventsUntil([&] { return manager.listLoaded(); }));
        EXPECT_EQ(manager.screenshots().size(), ScreenshotsListManager::firstPageRows);
        // Spinning for 200 ms with a condition that never holds just lets queued work run. Because
        // firstListShown has not been called, the rest must still be unread afterwards.
        testing::processEventsUntil([] { return false; }, 200);
        EXPECT_EQ(manager.screenshots().size(), ScreenshotsListManager::firstPageRows) << "read on unshown";
        // Telling the manager that the first part is on screen ends the hold, and the remaining
        // rows follow.
        manager.firstListShown();
        EXPECT_TRUE(testing::processEventsUntil([&] { return manager.screenshots().size() == rows; }));
    }
    // Never told: it reads on all the same, and so does a manager let go of while it waits.
    ScreenshotsListManager unshown(store, nullptr, std::chrono::milliseconds(50));
    // With a 50 ms hold and no firstListShown call, the timeout alone brings in the full list.
    EXPECT_TRUE(testing::processEventsUntil([&] { return unshown.screenshots().size() == rows; }));
    // Kept in an optional so that it can be destroyed while its minute-long hold is still pending.
    std::optional<ScreenshotsListManager> dropped(std::in_place, store, nullptr, std::chrono::minutes(1));
    ASSERT_TRUE(testing::processEventsUntil([&] { return dropped->listLoaded(); }));
    dropped.reset();
    // Waiting for the pool after the reset lets any task the destroyed manager started finish
    // before the fixture closes the store.
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(ScreenshotsListManagerTest, AnEmptyLibrarysFirstListIsPublishedToo)
{
    ScreenshotsListManager manager(store);
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    // An empty result is still emitted once, so anything waiting for the first list is not left
    // waiting on an empty library.
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 1; }));
    EXPECT_TRUE(manager.listLoaded());
    EXPECT_THAT(manager.screenshots(), IsEmpty());
}

TEST_F(ScreenshotsListManagerTest, ListedRecordsRunNoSQLInTheirGettersAndLoadTheirLongTextsWhenAsked)
{
    const QString text = QString("recognised words ").repeated(100); // longer than a row shows
    const qint64 id = addScreenshot(*store, "a", text);
    (void)store->updateScreenshot(id, {.name = "a", .aiResults = "raw answer", .aiAssistantResults = "the answer"});
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotPtr record = manager.screenshots().at(0);

    std::vector<std::string> statements;
    // From here on, every statement on the store's connection is recorded; the getters and
    // encode() below must add none.
    store->db()->setTrace([&](const std::string& sql) { statements.push_back(sql); });
    EXPECT_FALSE(record->hasDetails());
    // Before loadDetails, the long fields read as nullopt rather than as empty strings, which is
    // how a caller tells "not loaded" from "empty".
    EXPECT_EQ(record->text(), std::nullopt);
    EXPECT_EQ(record->aiResults(), std::nullopt);
    EXPECT_EQ(record->aiAssistantResults(), std::nullopt);
    EXPECT_EQ(record->thumbnailImage(), nullptr);
    // A list holds no text start of its own: those of its first rows are read with it.
    EXPECT_EQ(record->textSnippet(), QString());
    // The snippet is kept by the manager and looked up by id; it is the first
    // screenshotTextSnippetLength characters of the stored text.
    EXPECT_EQ(manager.listedTextSnippet(id), text.left(screenshotTextSnippetLength));
    // Until details are loaded, encode() leaves the text key out, so a serialised record never
    // carries an unloaded text as an empty one.
    EXPECT_FALSE(record->encode().contains("text"));
    store->db()->setTrace(nullptr);
    EXPECT_THAT(statements, IsEmpty());

    record->setName("b"); // a save leaves the answers it has not read as they are
    // The || concatenation gives one string per row, so a single element checks all three columns
    // together; column() returns each value quoted, hence the escaped quotes.
    EXPECT_THAT(column("SELECT name || '|' || ai_results || '|' || ai_assistant_results FROM screenshots"),
                ElementsAre("\"b|raw answer|the answer\""));

    QSignalSpy loaded(record.get(), &Screenshot::detailsLoaded);
    QSignalSpy answer(record.get(), &Screenshot::aiAssistantResultsChanged);
    record->loadDetails();
    record->loadDetails(); // once is enough
    // detailsLoaded comes through the event loop, so the fields are filled in only once events are
    // processed.
    ASSERT_TRUE(testing::processEventsUntil([&] { return loaded.count() == 1; }));
    EXPECT_TRUE(record->hasDetails());
    EXPECT_EQ(record->text(), text);
    EXPECT_EQ(record->aiResults(), "raw answer");
    EXPECT_EQ(record->aiAssistantResults(), "the answer");
    EXPECT_EQ(answer.count(), 1); // the detail pane shows what came in
    EXPECT_EQ(record->encode().value("text").toString(), text);
    // A further 50 ms of events shows that the second loadDetails call did not queue another load
    // or another signal.
    testing::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(ScreenshotsListManagerTest, AFieldAssignedWhileTheLongTextsLoadKeepsItsValueAndIsSaved)
{
    const qint64 id = addScreenshot(*store, "a", "stored words");
    (void)store->updateScreenshot(id, {.name = "a", .aiResults = "old raw", .aiAssistantResults = "old answer"});
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotPtr record = manager.screenshots().at(0);
    record->setAiResults("new raw"); // before the load
    // The save writes the assigned field and leaves ai_assistant_results as it was stored, since
    // that value was never read into the record.
    record->save();
    EXPECT_THAT(column("SELECT ai_results || '|' || ai_assistant_results FROM screenshots"),
                ElementsAre("\"new raw|old answer\""));
    QSignalSpy loaded(record.get(), &Screenshot::detailsLoaded);
    record->loadDetails();
    record->takeRecognizedText("newer words"); // while it loads
    // When the loaded values arrive, fields assigned since the record was made keep their new
    // values: aiResults and text stay as assigned, while the untouched answer takes the stored
    // value.
    ASSERT_TRUE(testing::processEventsUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(record->aiResults(), "new raw");
    EXPECT_EQ(record->text(), "newer words");
    EXPECT_EQ(record->aiAssistantResults(), "old answer");
}

TEST_F(ScreenshotsListManagerTest, ARowChangedWithTheSameIdsIsPublishedAnew)
{
    // As a capture is: inserted under its temporary name, listed, then renamed once it is named.
    const qint64 id = addScreenshot(*store, "New Screenshot 1.png");
    // The row is listed once under its temporary name; the rename below changes its data but not
    // its id.
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    (void)store->updateScreenshot(id, {.name = "Screen Shot 2026-01-01 at 10.00.00 AM"});
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    // A reload with the same filters gives the same ids, yet the changed name must still be
    // published instead of the list being treated as unchanged.
    manager.reload();
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 1; }));
    ASSERT_THAT(ids(manager.screenshots()), ElementsAre(id));
    EXPECT_EQ(manager.screenshots()[0]->name(), "Screen Shot 2026-01-01 at 10.00.00 AM");
}

TEST_F(ScreenshotsListManagerTest, AListIsRowsAndARecordIsMadeOnlyWhenAskedForAndSharedWhileHeld)
{
    const qint64 a = addScreenshot(*store, "a"), b = addScreenshot(*store, "b");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // loadScreenshots reads and returns a list straight away on the calling thread; the list holds
    // plain rows, not records.
    const ScreenshotList first = manager.loadScreenshots();
    ASSERT_THAT(ids(first), ElementsAre(b, a));
    EXPECT_EQ(first.row(1).name, "a");
    EXPECT_EQ(manager.heldScreenshot(a), nullptr) << "a listed row has no record until one is asked for";

    // at() makes the record for that row and registers it as held, so heldScreenshot finds it by
    // id from now on.
    const ScreenshotPtr held = first.at(1);
    EXPECT_EQ(manager.heldScreenshot(a), held);
    // Asking by position gives the same shared object, not a second record for the same
    // screenshot.
    EXPECT_EQ(manager.screenshotAt(1), held) << "one record per screenshot while it is held";
    EXPECT_EQ(held->thread(), manager.thread());

    (void)store->updateScreenshot(a, {.name = "changed elsewhere"});
    const ScreenshotList second = manager.loadScreenshots();
    EXPECT_EQ(second.row(1).name, "changed elsewhere");
    // A later list whose row data has changed still hands back the held record for that id.
    EXPECT_EQ(second.at(1), held);

    const ScreenshotPtr other = first.at(0);
    // A different id gets its own record.
    EXPECT_NE(other, held);
}

TEST_F(ScreenshotsListManagerTest, ALetGoRecordLeavesNothingAndTheNextIsMadeFromTheRow)
{
    addScreenshot(*store, "a");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // Watches the record without keeping it alive, so expiry shows that the manager itself holds
    // no strong reference.
    std::weak_ptr<Screenshot> gone;
    {
        const ScreenshotPtr record = manager.screenshotAt(0);
        // An edit that is not saved, to show that it disappears together with the record.
        record->setDescription("not saved");
        gone = record;
    }
    // Edited or not, a record nobody uses is not kept: the row shows what the library holds, and so does the
    // next record.
    EXPECT_TRUE(gone.expired());
    // Once the last shared pointer is gone, the manager no longer lists the record as held, and
    // the unsaved description appears neither in the row nor in a freshly made record.
    EXPECT_EQ(manager.heldScreenshot(manager.screenshots().row(0).id), nullptr);
    EXPECT_EQ(manager.screenshots().row(0).description, std::nullopt);
    EXPECT_EQ(manager.screenshotAt(0)->description(), std::nullopt);
}

TEST_F(ScreenshotsListManagerTest, ARowEditedThroughItsRecordIsPublishedWithItsSavedValues)
{
    const qint64 a = addScreenshot(*store, "a");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // screenshotChanged carries the id of the row that was saved as its first argument.
    QSignalSpy changed(&manager, &ScreenshotsListManager::screenshotChanged);
    manager.screenshotAt(0)->setKeywords("saved"); // a real change saves
    // The save may emit more than once; only the first emission's id is checked.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toLongLong(), a);
    const qint64 b = addScreenshot(*store, "b");
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    // Setting the empty filter starts a background reload that also picks up b, which was added
    // straight to the store.
    manager.setSearchFilter("");
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 1; }));
    ASSERT_THAT(ids(manager.screenshots()), ElementsAre(b, a));
    // The published row shows the saved keywords, not the value from the earlier load.
    EXPECT_EQ(manager.screenshots().row(1).keywords, "saved");
}

TEST_F(ScreenshotsListManagerTest, AWriteKeptWhileALoadIsUnderWayIsNeverReplacedByTheRowThatLoadRead)
{
    addScreenshot(*store, "a");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotPtr record = manager.screenshotAt(0);
    // The reload starts on the pool with the keywords as they are now.
    manager.reload();
    QThreadPool::globalInstance()->waitForDone(); // the load has read the row; its list waits for this thread
    std::vector<std::optional<QString>> listed;
    // Records the keywords of row 0 in every list published from here on, including the one from
    // the load that read the row before the write.
    QObject::connect(
        &manager, &ScreenshotsListManager::screenshotsChanged,
        [&](const ScreenshotList& list, const ScreenshotListChange&) { listed.push_back(list.row(0).keywords); });
    // This write happens after the queued load has read its row, so that load's data holds the old
    // keywords.
    record->setKeywords("saved");
    testing::waitForList(manager);
    ASSERT_FALSE(listed.empty());
    // No list published after the write, not even the one read before it, may show the old value.
    for (const std::optional<QString>& keywords : listed) {
        EXPECT_EQ(keywords, "saved");
    }
    EXPECT_EQ(manager.screenshots().row(0).keywords, "saved");
}

TEST_F(ScreenshotsListManagerTest, RowsChangedThroughAnotherConnectionAreReadAgain)
{
    const qint64 a = addScreenshot(*store, "a");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // rawConnection is a second SQLite connection, so this write does not go through the store;
    // the next load must still see it. The id is cast to a fixed 64-bit type for binding.
    rawConnection()->runStatement("UPDATE screenshots SET name = 'elsewhere' WHERE id = ?", std::int64_t(a));
    EXPECT_EQ(manager.loadScreenshots().row(0).name, "elsewhere");
    rawConnection()->runStatement("DELETE FROM screenshots WHERE id = ?", std::int64_t(a));
    // A row deleted on the other connection is gone from the next list.
    EXPECT_THAT(manager.loadScreenshots(), IsEmpty());
}

TEST_F(ScreenshotsListManagerTest, AChangeToAnyListedValueIsInTheNextList)
{
    const qint64 a = addScreenshot(*store, "a");
    // A plain folder (second-to-last argument false), used only to give the row a folder link.
    const qint64 folder = *store->insertFolder("F", false, std::nullopt);
    // Built from strings because the ids are known only at run time; its effect shows up as the
    // record's folderId.
    const std::string link = "INSERT INTO folders_screenshots (folder_id, screenshot_id) VALUES (" +
                             std::to_string(folder) + ", " + std::to_string(a) + ")";
    // Each case pairs one SQL change with a predicate that holds only on a record made after that
    // change was read.
    const struct {
        std::string change;
        std::function<bool(const Screenshot&)> shows;
    } cases[] = {
        {"UPDATE screenshots SET name = 'b'", [](const Screenshot& s) { return s.name() == "b"; }},
        {"UPDATE screenshots SET description = ''", [](const Screenshot& s) { return s.description() == ""; }},
        {"UPDATE screenshots SET keywords = 'k'", [](const Screenshot& s) { return s.keywords() == "k"; }},
        {"UPDATE screenshots SET path = 'file:///elsewhere.png'",
         [](const Screenshot& s) { return s.imageUrl() == QUrl("file:///elsewhere.png"); }},
        {"UPDATE screenshots SET created_at = '2020-01-02 03:04:05'",
         [](const Screenshot& s) { return s.createdAt() == "2020-01-02 03:04:05"; }},
        {"UPDATE screenshots SET captured_app_name = 'Editor'",
         [](const Screenshot& s) { return s.capturedAppName() == "Editor"; }},
        {"UPDATE screenshots SET captured_app_bundle_id = 'editor'",
         [](const Screenshot& s) { return s.capturedAppBundleId() == "editor"; }},
        {"UPDATE screenshots SET ai_assistant_task = 'why?'",
         [](const Screenshot& s) { return s.aiAssistantTask() == "why?"; }},
        {"UPDATE screenshots SET is_ai_assistant_task = 1", [](const Screenshot& s) { return s.isAIAssistantTask(); }},
        {"UPDATE screenshots SET was_imported = 1", [](const Screenshot& s) { return s.wasImported(); }},
        {link, [folder](const Screenshot& s) { return s.folderId() == folder; }},
    };
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // Each change is run once on another connection and once on the store's own connection, so
    // both writes made outside the store and writes made through it are covered.
    for (const bool sameConnection : {false, true}) {
        for (const auto& [change, shows] : cases) {
            SCOPED_TRACE(change + (sameConnection ? " (the store's connection)" : " (another connection)"));
            // A load before each change sets the starting point, so the load after it has to find
            // exactly this change.
            manager.loadScreenshots();
            if (sameConnection) {
                store->db()->runStatement(change);
            } else {
                rawConnection()->runStatement(change);
            }
            // A record made from the row as it is now.
            EXPECT_TRUE(shows(*Screenshot::fromRow(manager.loadScreenshots().row(0), store)));
        }
        // Puts back the columns the cases changed (path is left as it is) and removes the folder
        // link before the second pass.
        rawConnection()->executeScript("UPDATE screenshots SET name = 'a', description = NULL, keywords = NULL, "
                                       "created_at = '2000-01-01 00:00:00', captured_app_name = NULL, "
                                       "captured_app_bundle_id = NULL, ai_assistant_task = NULL, "
                                       "is_ai_assistant_task = 0, was_imported = 0; DELETE FROM folders_screenshots;");
    }
}

TEST_F(ScreenshotsListManagerTest, ADeletedScreenshotsRecordIsNeverReusedForItsId)
{
    addScreenshot(*store, "a");
    const qint64 b = addScreenshot(*store, "b");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotPtr deleted = manager.screenshots().at(0);
    // deleteScreenshots takes list positions; position 0 is b, the newest.
    manager.deleteScreenshots({0});
    // SQLite gives the next row the id of the deleted one, which was the largest; its name and path may match.
    addScreenshot(*store, "b");
    const ScreenshotList list = manager.loadScreenshots();
    // The new row gets b's old id, so the record still held for the deleted screenshot must not be
    // handed out for it.
    ASSERT_EQ(list.at(0)->id(), b);
    EXPECT_NE(list.at(0), deleted);
}

TEST_F(ScreenshotsListManagerTest, RowsCarryTheirFolderFromOneLookup)
{
    const qint64 a = addScreenshot(*store, "a"), b = addScreenshot(*store, "b");
    const qint64 folder = *store->insertFolder("F", false, std::nullopt);
    (void)store->insertFolderScreenshot(a, folder);
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    ASSERT_EQ(manager.screenshots().size(), 2);
    EXPECT_EQ(manager.screenshots()[0]->id(), b);
    // b has no link and so no folder; a's folder comes with its row without a separate read per
    // record.
    EXPECT_EQ(manager.screenshots()[0]->folderId(), std::nullopt);
    EXPECT_EQ(manager.screenshots()[1]->folderId(), folder);
}

TEST_F(ScreenshotsListManagerTest, ALoadRunsTheSameNumberOfStatementsForAnyNumberOfRows)
{
    const qint64 folder = *store->insertFolder("F", false, std::nullopt);
    // Twenty rows, each linked to the same folder, so a per-row folder read would show up as extra
    // statements.
    for (int index = 0; index < 20; ++index) {
        (void)store->insertFolderScreenshot(addScreenshot(*store, QString("s%1").arg(index)), folder);
    }
    std::vector<std::string> statements;
    store->db()->setTrace([&](const std::string& sql) { statements.push_back(sql); });
    // The static loader reads straight from the store, with all three optional arguments empty.
    const std::vector<ScreenshotRow> rows =
        ScreenshotsListManager::loadScreenshotRows(*store, std::nullopt, std::nullopt, std::nullopt);
    store->db()->setTrace(nullptr);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().folderId, folder);
    EXPECT_EQ(statements.size(), 2u); // the list, and all folder links at once
}

TEST_F(ScreenshotsListManagerTest, AfterAWriteALoadReadsTheChangedRowsAloneNotTheTable)
{
    std::vector<qint64> ids;
    for (int index = 0; index < 30; ++index) {
        ids.push_back(addScreenshot(*store, QString("s%1").arg(index)));
    }
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    (void)store->updateScreenshot(ids[3], {.name = "renamed"});
    (void)store->deleteScreenshot(ids[5]);
    const qint64 added = addScreenshot(*store, "new");
    std::vector<std::string> statements;
    store->db()->setTrace([&](const std::string& sql) { statements.push_back(sql); });
    const ScreenshotList list = manager.loadScreenshots();
    store->db()->setTrace(nullptr);
    int rowReads = 0;
    for (const std::string& sql : statements) {
        // A statement that selects the text snippet counts as a row read, and each one must be
        // limited to a single id.
        if (sql.find("substr(\"screenshots\".\"text\"") != std::string::npos) {
            ++rowReads;
            EXPECT_THAT(sql, HasSubstr("WHERE (\"screenshots\".\"id\" = ")) << "the whole table was read again";
        }
    }
    EXPECT_EQ(rowReads, 3); // the renamed, the deleted and the new screenshot
    // 30 rows, less the one deleted, plus the new one, gives 30 again; the new row, having the
    // largest id, comes first.
    ASSERT_EQ(list.size(), 30);
    EXPECT_EQ(list.row(0).id, added);
    EXPECT_EQ(list.row(*list.indexOf(ids[3])).name, "renamed");
    EXPECT_EQ(list.indexOf(ids[5]), std::nullopt);
    // s0, the oldest, is still last, so the rows that were not reread kept their places.
    EXPECT_EQ(list.row(29).name, "s0");
}

TEST_F(ScreenshotsListManagerTest, AGrabNamedBeforeItsInsertIsInsertedOnceAndNeverRenamed)
{
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const QString createdAt = "2026-03-05 14:07:09";
    // The name is derived from the creation time, so the capture already has its final name before
    // it is inserted.
    const QString name = screenshotDefaultName(screenshotCreatedDate(createdAt));
    const QString file = *screenshotsDirectory() + "/" + name + ".png";
    QFile image(file);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
    image.close();
    CapturedScreenshotInfo info{name + ".png", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), QString(),
                                QByteArray("thumbnail"), std::nullopt};
    // The creation time is set explicitly so that the row's time matches the one the name was
    // derived from.
    info.createdAt = createdAt;

    std::set<std::string> writes; // SQLite traces each statement again for the triggers it runs
    store->db()->setTrace([&](const std::string& sql) {
        // Keeps updates, anything that touches pending_file_changes and inserts into screenshots;
        // the set removes the trigger repeats.
        if (sql.find("UPDATE") != std::string::npos || sql.find("pending_file_changes") != std::string::npos ||
            sql.starts_with("INSERT INTO \"screenshots\"")) {
            writes.insert(sql);
        }
    });
    QSignalSpy thumbnails(&manager, &ScreenshotsListManager::thumbnailWritten);
    manager.addScreenshot(info, false);
    testing::waitForList(manager);
    store->db()->setTrace(nullptr);
    // Exactly one write may be recorded: the insert. There must be no UPDATE to rename it and no
    // pending file change for its image.
    EXPECT_EQ(writes.size(), 1u) << "one insert, no rename and no second save: " << ::testing::PrintToString(writes);
    ASSERT_EQ(manager.screenshots().size(), 1);
    EXPECT_EQ(manager.screenshots().row(0).name, name);
    EXPECT_EQ(manager.screenshots().row(0).createdAt, createdAt);
    EXPECT_EQ(manager.screenshotAt(0)->imageUrl()->toLocalFile(), file);
    EXPECT_TRUE(QFileInfo::exists(file));
    // The thumbnail is written asynchronously, and thumbnailWritten carries the id of the new row
    // as its first argument.
    ASSERT_TRUE(testing::processEventsUntil([&] { return thumbnails.count() == 1; }));
    EXPECT_EQ(thumbnails.at(0).at(0).toLongLong(), manager.screenshots().row(0).id);
    QFile thumbnail(*thumbnailFilePath(manager.screenshots().row(0).id));
    ASSERT_TRUE(thumbnail.open(QIODevice::ReadOnly));
    // The thumbnail file holds the capture's thumbnail bytes unchanged.
    EXPECT_EQ(thumbnail.readAll(), "thumbnail");
}

TEST_F(ScreenshotsListManagerTest, AFilterChangeReloadsInTheBackgroundAndPublishes)
{
    const qint64 invoice = addScreenshot(*store, "Invoice", "amount due");
    addScreenshot(*store, "Beach", "sunshine");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    // "amou" is only part of "amount", so the search matches word prefixes; the Beach row's text
    // has no such word.
    manager.setSearchFilter("amou");
    EXPECT_EQ(published.count(), 0); // nothing is published before the event loop runs
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 1; }));
    EXPECT_THAT(ids(manager.screenshots()), ElementsAre(invoice));

    // Clearing the filter lists both rows again in a second publish.
    manager.setSearchFilter("");
    ASSERT_TRUE(testing::processEventsUntil([&] { return published.count() == 2; }));
    EXPECT_EQ(manager.screenshots().size(), 2);
}

TEST_F(ScreenshotsListManagerTest, TheSameFolderAgainStillReloadsAndSendsTheSubjectButPublishesNothing)
{
    addScreenshot(*store, "a");
    // A smart folder (fourth field true) with no query; with it set the rows are the same as the
    // unfiltered list.
    const Folder smart{1, 0, "All", true, std::nullopt};
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotList before = manager.screenshots();
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);
    manager.setFolderFilter(smart);
    waitForSubject(subject, 1);
    // Setting the same folder again still reloads and sends the subject a second time.
    manager.setFolderFilter(smart);
    waitForSubject(subject, 2);
    // Neither reload changed the rows, so nothing is published, and the list already held is kept
    // as the same list.
    EXPECT_EQ(published.count(), 0);
    EXPECT_TRUE(manager.screenshots() == before); // the same rows are kept
    EXPECT_EQ(manager.folderFilterSubject(), smart);
}

TEST_F(ScreenshotsListManagerTest, TheTimePeriodSubjectFollowsItsReload)
{
    addScreenshot(*store, "a");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    QSignalSpy subject(&manager, &ScreenshotsListManager::timePeriodSubjectChanged);
    // The row was added just now, so yesterday filters it out.
    manager.setTimePeriod(FolderSection::yesterday());
    // The subject is sent only once its reload is in place, so the list can be checked right after
    // it.
    waitForSubject(subject, 1);
    EXPECT_THAT(manager.screenshots(), IsEmpty());
    EXPECT_EQ(manager.timePeriodSubject(), FolderSection::yesterday());
    manager.setTimePeriod(FolderSection::today());
    waitForSubject(subject, 2);
    // Today's period includes the new row.
    EXPECT_EQ(manager.screenshots().size(), 1);
}

TEST_F(ScreenshotsListManagerTest, AReloadStartedEarlierNeverReplacesALaterList)
{
    const qint64 a = addScreenshot(*store, "a", "apple");
    addScreenshot(*store, "b", "banana");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);

    // The reload starts, then a later list is set before its result can be published.
    manager.setFolderFilter(Folder{1, 0, "Apples", true, "apple"});
    // setScreenshots replaces the list directly. Because it comes after the reload started, that
    // reload's result is dropped when it arrives.
    manager.setScreenshots({});
    // The dropped reload still sends its folder subject.
    waitForSubject(subject, 1); // the subject is still sent
    EXPECT_THAT(manager.screenshots(), IsEmpty());

    // Two quick changes: whichever load finishes first, the list ends as the second one's.
    QSignalSpy published(&manager, &ScreenshotsListManager::screenshotsChanged);
    manager.setFolderFilter(Folder{2, 0, "Bananas", true, "banana"});
    manager.setFolderFilter(Folder{1, 0, "Apples", true, "apple"});
    // Three subjects in all: the one above plus one for each of the two quick changes.
    waitForSubject(subject, 3);
    EXPECT_THAT(ids(manager.screenshots()), ElementsAre(a));
    ASSERT_GE(published.count(), 1);
    // The last list published is the second change's, apples only, so a result from the bananas
    // reload never ends up on screen.
    EXPECT_THAT(ids(published.last().at(0).value<ScreenshotList>()), ElementsAre(a));
}

/// Every list the manager publishes, checked as a view follows it: newest first with each row once, and its
/// change, applied to the list before, gives it.
struct FollowedLists {
    // Each published list is checked for order and then rebuilt from the previous one using only
    // the change's runs.
    explicit FollowedLists(ScreenshotsListManager& manager)
    {
        QObject::connect(&manager, &ScreenshotsListManager::screenshotsChanged,
                         [this](const ScreenshotList& list, const ScreenshotListChange& change) {
                             const std::vector<qint64> now = list.ids();
                             // Sorted with greater_equal and with no equal neighbours means the
                             // ids are strictly descending: newest first and each row once.
                             EXPECT_TRUE(std::is_sorted(now.begin(), now.end(), std::greater_equal<>()) &&
                                         std::adjacent_find(now.begin(), now.end()) == now.end())
                                 << "a row shown twice, or out of order";
                             // Replays the runs: kept copies the next count ids from the previous
                             // list, removed skips them, and any other kind takes the next count
                             // ids of the new list as inserted. For example, with {5,3,2} shown
                             // and {5,4,2} now, kept 1, removed 1, inserted 1, kept 1 gives 5,
                             // skips 3, takes 4, then copies 2.
                             std::vector<qint64> followed;
                             std::size_t old = 0;
                             for (const ScreenshotListChange::Run& run : change.runs) {
                                 const auto count = std::size_t(run.count);
                                 if (run.kind == ScreenshotListChange::Run::Kind::kept) {
                                     // An ASSERT here returns only from the lambda, which leaves
                                     // shown unchanged for the next list.
                                     ASSERT_LE(old + count, shown.size());
                                     followed.insert(followed.end(), shown.begin() + qsizetype(old),
                                                     shown.begin() + qsizetype(old + count));
                                     old += count;
                                 } else if (run.kind == ScreenshotListChange::Run::Kind::removed) {
                                     old += count;
                                 } else {
                                     ASSERT_LE(followed.size() + count, now.size());
                                     // Inserted ids sit at the same offset in the new list that
                                     // the rebuilt list has reached, so they are taken from there.
                                     followed.insert(followed.end(), now.begin() + qsizetype(followed.size()),
                                                     now.begin() + qsizetype(followed.size() + count));
                                 }
                             }
                             // Every id of the previous list must be covered by some kept or
                             // removed run.
                             EXPECT_EQ(old, shown.size());
                             EXPECT_EQ(followed, now) << "the change does not lead from the list before to this one";
                             // The next change is applied to this list.
                             shown = now;
                             lists.push_back(now);
                         });
    }

    // The ids of the last list published, newest first.
    std::vector<qint64> shown;
    // Every list published, in order, so a test can find the first list that followed its own
    // action.
    std::vector<std::vector<qint64>> lists;
};

TEST_F(ScreenshotsListManagerTest, ListsShownInPartsNeverShowARowTwiceOrMissOneWhileTheLibraryChanges)
{
    const QStringList words{"alpha", "beta", "gamma", "delta", "epsilon", "Omega"};
    // A fixed seed makes the texts and the writes the same on every run.
    std::mt19937 random(20261211);
    // Returns a value in [0, count); count must be positive.
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    // Four words chosen with repeats from the six, so searches match a varying share of the rows.
    const auto text = [&] {
        QStringList chosen;
        for (int index = 0; index < 4; ++index) {
            chosen << words[pick(int(words.size()))];
        }
        return chosen.join(' ');
    };
    const QString directory = *screenshotsDirectory();
    // Four times the first part's size, so an unfiltered list or a broad search arrives in parts;
    // each row gets a file at its path.
    store->db()->transaction([&] {
        const auto insert = store->db()->prepare("INSERT INTO screenshots (name, path, text, was_imported) "
                                                 "VALUES (?, ?, ?, 0)");
        for (int index = 0; index < 4 * ScreenshotsListManager::firstPageRows; ++index) {
            const QString file = directory + QString("/s%1.png").arg(index);
            QFile image(file);
            image.open(QIODevice::WriteOnly);
            insert->runToEnd(QString("s%1").arg(index).toStdString(),
                             QUrl::fromLocalFile(file).toString().toStdString(), text().toStdString());
        }
    });
    // The complete list of a search, from SQLite's own set operations over both indexes.
    const auto expected = [&](const std::optional<QString>& search) {
        // "WHERE 1" lets each condition be appended with AND.
        std::string sql = "SELECT id, name FROM screenshots WHERE 1";
        sqlite::Bindings values;
        // A row qualifies for a condition if either index matches: the whole pattern against the
        // full-text index, and the prefix pattern (or the whole one, if there is no prefix
        // pattern) against the word index.
        for (const MatchPatterns& condition : ftsSearchConditions(std::nullopt, search)) {
            sql += " AND id IN (SELECT rowid FROM screenshots_fts WHERE screenshots_fts MATCH ? UNION SELECT rowid "
                   "FROM screenshots_words WHERE screenshots_words MATCH ?)";
            values.push_back(condition.whole.toStdString());
            values.push_back(condition.prefixes.value_or(condition.whole).toStdString());
        }
        std::vector<std::pair<qint64, std::string>> rows;
        // Ordered by id descending, the manager's order, so the two lists compare element for
        // element.
        const auto statement = rawConnection()->prepare(sql + " ORDER BY id DESC", values);
        while (statement->step()) {
            rows.emplace_back(statement->row().int64At(0), statement->row().stringAt(1));
        }
        return rows;
    };

    // The searches begin and end with no search, so the last list is again the whole library after
    // all the writes.
    const std::vector<std::optional<QString>> searches{std::nullopt, "gamma",       "beta gam",
                                                       "g",          "delta alpha", std::nullopt};
    // Counts edits so that each edited name is new.
    int edits = 0;
    // No write, captures alone, edits alone, and all of them with deletes: each list is followed from the one
    // before, its first part or another list.
    for (const std::vector<int>& writes : std::vector<std::vector<int>>{{}, {0}, {1}, {0, 1, 2}}) {
        // A fresh manager for each mix of writes, so its first list is read in parts again.
        ScreenshotsListManager manager(store);
        FollowedLists followed(manager);
        for (const std::optional<QString>& search : searches) {
            SCOPED_TRACE(search.value_or("(no search)").toStdString());
            const std::size_t before = followed.lists.size();
            // The first search uses the manager's own first load; each later one sets the filter
            // and waits for the list it brings.
            if (before > 0) {
                manager.setSearchFilter(search.value_or(QString()));
            }
            // Writes land while the rest of the list is read.
            ASSERT_TRUE(testing::processEventsUntil([&] { return followed.lists.size() > before; }));
            // The first list published for this search, which the checks below treat as its first
            // part.
            const std::vector<qint64> firstShown = followed.lists[before];
            // Four writes per search, each of a kind drawn from this mix.
            for (int write = 0; !writes.empty() && write < 4; ++write) {
                const qsizetype listed = manager.screenshots().size();
                const int kind = writes[std::size_t(pick(int(writes.size())))];
                if (kind == 0) {
                    manager.addScreenshot(capture(text()), false);
                } else if (kind == 1 && listed > 0) {
                    const ScreenshotPtr record = manager.screenshotAt(pick(int(listed)));
                    record->setName(QString("edited %1").arg(++edits));
                    record->setDescription(text());
                    record->save();
                } else if (listed > 0) {
                    manager.deleteScreenshots({qsizetype(pick(int(listed)))});
                }
            }
            // Waits until the writes and the reload have settled into the newest list.
            testing::waitForList(manager);
            std::vector<std::pair<qint64, std::string>> shown;
            // Records are made through screenshotAt so that names are read as the manager hands
            // them out and compared with what SQLite itself finds.
            for (qsizetype position = 0; position < manager.screenshots().size(); ++position) {
                const ScreenshotPtr record = manager.screenshotAt(position);
                shown.emplace_back(record->id(), record->name().value_or(QString()).toStdString());
            }
            const std::vector<std::pair<qint64, std::string>> complete = expected(search);
            EXPECT_EQ(shown, complete);
            // The list rebuilt from the changes alone ends up equal to the manager's own list.
            EXPECT_EQ(followed.shown, manager.screenshots().ids());
            if (!search || search == "g") { // enough matches for a list in two parts
                EXPECT_EQ(firstShown.size(), std::size_t(ScreenshotsListManager::firstPageRows)) << "not in parts";
            }
            if (writes.empty()) { // the first part is the beginning of the whole list
                std::vector<qint64> beginning;
                for (std::size_t index = 0; index < std::min(firstShown.size(), complete.size()); ++index) {
                    beginning.push_back(complete[index].first);
                }
                // With no writes, the first part is exactly the first rows of the complete result.
                EXPECT_EQ(firstShown, beginning);
            }
        }
    }
}

TEST_F(ScreenshotsListManagerTest, ReloadsOvertakenWhileQueuedReadNothingAndTheLatestIsShown)
{
    const qint64 apple = addScreenshot(*store, "a", "apple");
    addScreenshot(*store, "b", "banana");
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);
    // Atomic because the trace can fire on pool threads while the test thread reads the count.
    std::atomic<int> searches{0};
    // Counts statements that search an index through MATCH.
    store->db()->setTrace([&](const std::string& sql) {
        if (sql.find("MATCH") != std::string::npos) {
            ++searches;
        }
    });

    // Every thread of the pool is busy while a user types: the reloads queue up behind them.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // Each blocker waits on the semaphore, keeping one pool thread busy until released.
    QSemaphore release;
    std::atomic<int> busy{0};
    for (int index = 0; index < pool.maxThreadCount(); ++index) {
        pool.start([&] {
            ++busy;
            release.acquire();
            --busy;
        });
    }
    // Once every thread is blocked, the reloads below can only queue.
    ASSERT_TRUE(testing::processEventsUntil([&] { return busy == pool.maxThreadCount(); }));
    const QString typed = "banana apple";
    // One filter per typed prefix, "b", "ba" and so on, each of which would start a reload.
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        manager.setSearchFilter(typed.left(length));
    }
    // A folder change, then a final search, all while the reloads are still queued.
    manager.setFolderFilter(Folder{1, 0, "Fruit", true, "fruit apple"});
    manager.setSearchFilter("appl");
    // Releases every blocker at once, so the queued reloads run.
    release.release(pool.maxThreadCount());

    testing::waitForList(manager);
    waitForSubject(subject, 1);
    store->db()->setTrace(nullptr);
    EXPECT_THAT(ids(manager.screenshots()), ElementsAre(apple));
    // One load asked the indexes: the keywords and the search, each of both indexes.
    EXPECT_EQ(searches, 4);
    // The blocking tasks use the semaphore and the count until they return: both outlive them.
    EXPECT_TRUE(testing::processEventsUntil([&] { return busy == 0; }));
}

TEST_F(ScreenshotsListManagerTest, AddingACaptureLinksItToAPlainFolderAndRenamesItsFile)
{
    const qint64 folder = *store->insertFolder("F", false, std::nullopt);
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // A plain folder (fourth field false): a capture added while it is shown gets linked to it.
    manager.setFolderFilter(Folder{folder, 0, "F", false, std::nullopt});
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);
    waitForSubject(subject, 1);

    // The fourth field of WindowDetails becomes the assistant task, and its presence marks the row
    // as an assistant task.
    manager.addScreenshot(capture("hello", WindowDetails{std::nullopt, "Editor", std::nullopt, "What is this?"}),
                          false);
    testing::waitForList(manager);
    ASSERT_EQ(manager.screenshots().size(), 1);
    const ScreenshotPtr added = manager.screenshots()[0];
    EXPECT_EQ(added->folderId(), folder);
    // The capture is renamed from its temporary name to its default name, in the row and in the
    // file on disk.
    EXPECT_EQ(added->name(), added->defaultName());
    EXPECT_EQ(added->imageUrl()->toLocalFile(), *screenshotsDirectory() + "/" + added->defaultName() + ".png");
    EXPECT_EQ(added->capturedAppName(), "Editor");
    EXPECT_TRUE(added->isAIAssistantTask());
    EXPECT_EQ(added->aiAssistantTask(), "What is this?");
    EXPECT_THAT(column("SELECT name FROM screenshots"), ElementsAre("\"" + added->defaultName().toStdString() + "\""));
    // The thumbnail is stored under the name thumbnailFileName gives for the new id.
    QFile thumbnail(*thumbnailsDirectory() + "/" + thumbnailFileName(added->id()));
    ASSERT_TRUE(thumbnail.open(QIODevice::ReadOnly));
    EXPECT_EQ(thumbnail.readAll(), "thumbnail");
}

TEST_F(ScreenshotsListManagerTest, AnAddedScreenshotIsListedFromThePoolAndWhenListedWaitsForTheNewestList)
{
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    manager.addScreenshot(capture("invoice"), false);
    EXPECT_THAT(manager.screenshots(), IsEmpty()) << "the list is not made on the calling thread";

    // A search started after the add: the list waited for is the search's, which leaves the new row out.
    manager.setSearchFilter("nothing");
    // Captured by value as a shared pointer, so the callback always has somewhere to write,
    // however long it is kept.
    const auto listed = std::make_shared<std::optional<qsizetype>>();
    // whenListed runs the callback after the newest list, here the search's, has been published.
    manager.whenListed([&manager, listed] { *listed = manager.screenshots().size(); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return listed->has_value(); }));
    // The "nothing" search excludes the new row.
    EXPECT_EQ(**listed, 0);
    manager.setSearchFilter("invoice");
    testing::waitForList(manager);
    ASSERT_EQ(manager.screenshots().size(), 1);
    // Searching for its text finds it, renamed to its default name.
    EXPECT_EQ(manager.screenshots()[0]->name(), manager.screenshots()[0]->defaultName());
}

TEST_F(ScreenshotsListManagerTest, AddingWithASmartFolderMakesNoLinkAndAnImportKeepsItsName)
{
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // A smart folder with a query: adding while it is shown makes no link.
    manager.setFolderFilter(Folder{7, 0, "Smart", true, "hello"});
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);
    waitForSubject(subject, 1);
    CapturedScreenshotInfo info = capture("hello");
    info.screenshotFilename = "holiday photo";
    // true marks an import: the given name and the original path are kept, with no rename.
    manager.addScreenshot(info, true);
    testing::waitForList(manager);
    // No folder link was made for the smart folder.
    EXPECT_EQ(count("SELECT count(*) FROM folders_screenshots"), 0);
    ASSERT_EQ(manager.screenshots().size(), 1);
    EXPECT_EQ(manager.screenshots()[0]->name(), "holiday photo");
    EXPECT_EQ(manager.screenshots()[0]->imageUrl()->toString(QUrl::FullyEncoded), info.screenshotPath);
}

TEST_F(ScreenshotsListManagerTest, ImportedRowsAreEachKeptOnceWithFolderAndTextAndARefusedOneIsToldAndKeepsNoOtherOut)
{
    // Made before the manager reads the library: a second connection that writes meanwhile would be refused.
    rawConnection()->executeScript("CREATE TRIGGER refuse BEFORE INSERT ON screenshots WHEN new.name = 'refused' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
    const qint64 folder = *store->insertFolder("Receipts", false, std::nullopt);
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // A plain folder, so every import should be linked to it.
    manager.setFolderFilter(Folder{folder, 0, "Receipts", false, std::nullopt});
    QObject observer;
    QStringList problems;
    // Collects the message of each library problem that is posted.
    NotificationCenter::defaultCenter().addObserver(
        libraryProblemNotification, &observer, [&](const Notification& notification) {
            problems << notification.userInfo.value(libraryProblemMessageKey).toString();
        });

    // One file at a time, as an import hands them over, each with its text still to come.
    constexpr int files = 150;
    // One promise per file; each text stays pending until it is finished after all rows are
    // stored.
    std::vector<QPromise<QString>> texts(files);
    int stored = 0;
    QList<SkippedImport> notKept;
    QString refusedPath;
    std::set<std::string> expected;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < files; ++i) {
        CapturedScreenshotInfo info = capture(QString());
        // Only file 70 has the name the trigger refuses; every other name is expected exactly
        // once.
        info.screenshotFilename = i == 70 ? QString("refused") : QString("photo %1").arg(i);
        if (i != 70) {
            expected.insert('"' + info.screenshotFilename.toStdString() + '"');
        } else {
            refusedPath = QUrl(info.screenshotPath).toLocalFile();
        }
        // Started before its future is handed over, so the text counts as still to come.
        texts[i].start();
        info.pendingRecognizedText = texts[i].future();
        // One file per call. stored has to reach files, so the first callback runs for the refused
        // file too; the second runs only for files left without a row.
        manager.addImportedScreenshots(
            {info}, [&] { ++stored; }, [&](const SkippedImport& skipped) { notKept << skipped; });
    }
    ASSERT_TRUE(testing::processEventsUntil([&] { return stored == files; }));
    (void)::testing::internal::GetCapturedStdout();
    // The texts arrive only after every row is stored, so each one is written to a row that
    // already exists.
    for (int i = 0; i < files; ++i) {
        texts[i].addResult(QString("invoice %1").arg(i));
        texts[i].finish();
    }
    // Waits until no row is waiting for its text.
    ASSERT_TRUE(testing::processEventsUntil([&] { return store->screenshotsAwaitingText()->empty(); }));
    testing::waitForList(manager);

    // Every other row is there once, in the folder, with its text; the refused one is told.
    std::set<std::string> names;
    for (const std::string& name : column("SELECT name FROM screenshots")) {
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
    EXPECT_EQ(names, expected);
    // 149 links: every file but the refused one is in the folder.
    EXPECT_EQ(count("SELECT count(*) FROM folders_screenshots WHERE folder_id = " + std::to_string(folder)), files - 1);
    // Each kept row received its late text.
    EXPECT_EQ(count("SELECT count(*) FROM screenshots WHERE text LIKE 'invoice %'"), files - 1);
    EXPECT_EQ(manager.screenshots().size(), files - 1);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !problems.isEmpty(); }));
    EXPECT_THAT(problems.join("\n").toStdString(), HasSubstr("could not be added to the library"));
    EXPECT_THAT(problems.join("\n").toStdString(), HasSubstr("refused here"));
    EXPECT_EQ(problems.size(), 1) << "the rows of the batch that were kept are not told as lost";
    // The import's report names the one file written without a row, and why.
    ASSERT_EQ(notKept.size(), 1);
    // The report names the refused file by its base name.
    EXPECT_EQ(notKept[0].fileName, QFileInfo(refusedPath).fileName());
    EXPECT_THAT(notKept[0].reason.toStdString(), HasSubstr("refused here"));
    EXPECT_THAT(notKept[0].reason.toStdString(), HasSubstr("listed at the next start once there is room"));
}

TEST_F(ScreenshotsListManagerTest, TheBundleIdentifierComesFromTheCapturedProcess)
{
    // A desktop entry in the data home whose Exec line is this test binary, so this process can be
    // matched to the entry.
    QDir().mkpath(dataHome() + "/applications");
    QFile entry(dataHome() + "/applications/org.example.Tests.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n");
    entry.close();
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // The pid of this process leads to the entry, and the bundle id is the entry's file name
    // without ".desktop".
    manager.addScreenshot(
        capture("x", WindowDetails{std::nullopt, "Me", static_cast<qint32>(QCoreApplication::applicationPid()),
                                   std::nullopt}),
        true);
    // A pid that names no running process gives no bundle id.
    manager.addScreenshot(capture("y", WindowDetails{std::nullopt, "Gone", 999999999, std::nullopt}), true);
    testing::waitForList(manager);
    ASSERT_EQ(manager.screenshots().size(), 2);
    // Newest first: index 0 is the second add, the one with no match.
    EXPECT_EQ(manager.screenshots()[0]->capturedAppBundleId(), std::nullopt);
    EXPECT_EQ(manager.screenshots()[1]->capturedAppBundleId(), "org.example.Tests");
}

TEST_F(ScreenshotsListManagerTest, DeletingPositionsDeletesThoseRecordsAndIgnoresOthers)
{
    std::vector<qint64> added;
    for (int index = 0; index < 7; ++index) {
        added.push_back(addScreenshot(*store, QString("s%1").arg(index)));
    }
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    const ScreenshotList before = manager.screenshots();
    const ScreenshotPtr deleted = before[2], kept = before[3];
    // 7 is one past the last position and -1 is negative; both are skipped without affecting the
    // valid positions.
    manager.deleteScreenshots({2, 5, 7, -1});
    std::vector<qint64> expected;
    for (qsizetype index = 0; index < before.size(); ++index) {
        if (index != 2 && index != 5) {
            expected.push_back(before.row(index).id);
        }
    }
    // The manager's list drops positions 2 and 5 and keeps the rest in order.
    EXPECT_THAT(ids(manager.screenshots()), ElementsAreArray(expected));
    EXPECT_EQ(count("SELECT count(*) FROM screenshots"), 5);
    // Deleting removes the image file as well; the file of a kept row stays.
    EXPECT_FALSE(QFileInfo::exists(deleted->imageUrl()->toLocalFile()));
    EXPECT_TRUE(QFileInfo::exists(kept->imageUrl()->toLocalFile()));
}

TEST_F(ScreenshotsListManagerTest, ACorruptIndexIsRebuiltAndTheLoadTriedAgain)
{
    const qint64 a = addScreenshot(*store, "a", "cat");
    // Reopened, so the index is spoilt after the store is open rather than being found out of step
    // when it opens.
    store = openStore();
    ScreenshotsListManager manager(store);
    testing::waitForList(manager);
    // Spoilt while the library is open (opening finds such an index out of step and rebuilds it).
    rawConnection()->executeScript(
        "UPDATE screenshots_fts_data SET block = x'0000ffffffffffffffffffffffffffffff' WHERE id > 10;");
    QSignalSpy subject(&manager, &ScreenshotsListManager::folderFilterSubjectChanged);
    ::testing::internal::CaptureStderr();
    manager.setFolderFilter(Folder{1, 0, "Cats", true, "cat"});
    const bool done = testing::processEventsUntil([&] { return subject.count() == 1; });
    // The only output is the rebuild notice, so the failing load led to one rebuild with nothing
    // else printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Rebuilding index\n");
    ASSERT_TRUE(done);
    // The load that was tried again after the rebuild finds the row through the folder's query.
    EXPECT_THAT(ids(manager.screenshots()), ElementsAre(a));
}

TEST_F(ScreenshotsListManagerTest, WithoutADatabaseEverythingIsEmpty)
{
    // A ScreenshotsDB built with no arguments, so no database is open.
    auto closed = std::make_shared<ScreenshotsDB>();
    ScreenshotsListManager manager(closed);
    EXPECT_THAT(manager.screenshots(), IsEmpty());
    // With no database the total is nullopt, not zero.
    EXPECT_EQ(manager.totalScreenshotCount(), std::nullopt);
    // Adding to a closed store leaves the list empty and still lets waitForList return.
    manager.addScreenshot(capture("x"), false);
    testing::waitForList(manager);
    EXPECT_THAT(manager.screenshots(), IsEmpty());
}

} // namespace
} // namespace lumetrove
