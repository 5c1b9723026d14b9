// The library store's writes: each one transaction, told to the user when it fails.
#include "lumetrove/library/ScreenshotsDBParts.h"

#include <mutex>

namespace lumetrove {

using namespace store;

// Writes ----------------------------------------------------------------------------------------------------

StoreResult<qint64> ScreenshotsDB::insertFolder(const QString& name, bool isSmartFolder,
                                                const std::optional<QString>& keywordsFilter)
{
    // The new folder always gets sort order 0, and its text_filter column is not set, so it keeps
    // the table's default. The keywords filter is written only as far as the optional holds a
    // value.
    const Schema& s = schema();
    const sqlite::Insert insert = s.folders.insertValues(
        sqlite::assignValue(s.folderName, utf8(name)), sqlite::assignValue(s.sortOrder, std::int64_t(0)),
        sqlite::assignValue(s.isSmartFolder, isSmartFolder),
        sqlite::assignOptionalValue(s.keywordsFilter, utf8(keywordsFilter)));
    // The lambda returns what runInsert gives for the new folders row, and the caller receives
    // that value when the insert succeeds.
    return run(*this, {.notKept = "The new folder could not be saved: "},
               [&](sqlite::Connection& db) -> qint64 { return db.runInsert(insert); });
}

// The name, sort order, smart flag and keywords filter are written from `folder`, matched by its
// id. text_filter is left as stored.
StoreResult<void> ScreenshotsDB::updateFolder(const Folder& folder)
{
    const Schema& s = schema();
    const sqlite::Update update =
        s.folders.filterQuery(sqlite::equalsValue(s.id, std::int64_t(folder.id)))
            .compileUpdate({sqlite::assignValue(s.folderName, utf8(folder.name)),
                            sqlite::assignValue(s.sortOrder, std::int64_t(folder.sort_order)),
                            sqlite::assignValue(s.isSmartFolder, folder.isSmartFolder),
                            sqlite::assignOptionalValue(s.keywordsFilter, utf8(folder.keywordsFilter))});
    return run(*this, {.notKept = "A change to a folder could not be saved: "},
               [&](sqlite::Connection& db) { db.runUpdate(update); });
}

// The links and the folder row are removed together, keyed on the same folderId.
StoreResult<void> ScreenshotsDB::deleteFolder(qint64 folderId)
{
    const Schema& s = schema();
    const sqlite::Delete links =
        s.foldersScreenshots.filterQuery(sqlite::equalsValue(s.folderId, std::int64_t(folderId))).compileDelete();
    const sqlite::Delete folder =
        s.folders.filterQuery(sqlite::equalsValue(s.id, std::int64_t(folderId))).compileDelete();
    // One transaction: a failure of either delete leaves the folder and all its links in place.
    return run(*this, {.notKept = "The folder could not be deleted: "}, [&](sqlite::Connection& db) {
        db.transaction([&] {
            // The links go before the folder, so no folders_screenshots row is left pointing at a
            // folder that the foreign key names but that no longer exists.
            db.runDelete(links);
            db.runDelete(folder);
        });
    });
}

// folder_id and screenshot_id form the link table's composite primary key. Putting a screenshot
// into a folder it is already in therefore fails, and that failure is reported with this message.
StoreResult<void> ScreenshotsDB::insertFolderScreenshot(qint64 screenshotId, qint64 folderId)
{
    const Schema& s = schema();
    const sqlite::Insert insert =
        s.foldersScreenshots.insertValues(sqlite::assignValue(s.folderId, std::int64_t(folderId)),
                                          sqlite::assignValue(s.screenshotId, std::int64_t(screenshotId)));
    return run(*this, {.notKept = "The screenshot could not be put in the folder: "},
               [&](sqlite::Connection& db) { db.runInsert(insert); });
}

namespace {

/// The insert of one new screenshot row.
sqlite::Insert screenshotInsert(const NewScreenshot& screenshot)
{
    const Schema& s = schema();
    // description, keywords, ai_results and ai_assistant_results are not among the setters, so a
    // new row starts with them NULL. path, is_ai_assistant_task and was_imported are always
    // written.
    std::vector<sqlite::Setter> setters{
        sqlite::assignOptionalValue(s.name, utf8(screenshot.name)),
        sqlite::assignValue(s.path, utf8(screenshot.path)),
        sqlite::assignOptionalValue(s.text, utf8(screenshot.text)),
        sqlite::assignOptionalValue(s.capturedAppBundleId, utf8(screenshot.capturedAppBundleId)),
        sqlite::assignOptionalValue(s.capturedAppName, utf8(screenshot.capturedAppName)),
        sqlite::assignValue(s.isAIAssistantTask, screenshot.isAIAssistantTask),
        sqlite::assignOptionalValue(s.aiAssistantTask, utf8(screenshot.aiAssistantTask)),
        sqlite::assignValue(s.wasImported, screenshot.wasImported)};
    if (screenshot.createdAt) { // else SQLite's own time
        setters.push_back(sqlite::assignOptionalValue(s.createdAt, utf8(screenshot.createdAt)));
    }
    return s.screenshots.compileInsert(setters);
}

/// Inside the caller's transaction: the text of the row was read, and is `text`. An empty one is noted, so that
/// the row is told from one whose text was never read (`ScreenshotsDB::screenshotsAwaitingText`).
void noteTextRead(sqlite::Connection& db, std::int64_t id, const QString& text)
{
    // INSERT OR IGNORE lets an empty text be noted twice without a primary-key failure. A
    // non-empty text removes any earlier note, so a row that was once found empty and is now read
    // with text is no longer counted as empty.
    db.runStatement(text.isEmpty() ? "INSERT OR IGNORE INTO texts_found_empty (screenshot_id) VALUES (?)"
                                   : "DELETE FROM texts_found_empty WHERE screenshot_id = ?",
                    id);
}

/// Inserts the row inside the caller's transaction, with what goes with it: the note of its image in flight
/// is cleared (the row lists the image from now on) and, for a text still to come, the row is noted.
std::int64_t insertScreenshotRow(sqlite::Connection& db, const NewScreenshot& screenshot, bool fileJournal)
{
    // The journal statements below run only once the library has its journal tables, which
    // fileJournal tells. Without them only the row is inserted.
    const std::int64_t id = db.runInsert(screenshotInsert(screenshot));
    if (fileJournal) {
        // The note is matched by the same UTF-8 path that the row stores. A capture whose note
        // used another spelling of the path keeps its note.
        db.runStatement("DELETE FROM pending_new_images WHERE path = ?", utf8(screenshot.path));
        // A text still to come takes precedence over the text given. A row with a non-empty text
        // is noted nowhere. A row whose text is empty and not to come is noted as read and found
        // empty.
        if (screenshot.textToCome) {
            // screenshot_id is the primary key of pending_text_recognition, so OR REPLACE turns a
            // second note for the same id into a no-op, not a failure.
            db.runStatement("INSERT OR REPLACE INTO pending_text_recognition (screenshot_id) VALUES (?)", id);
        } else if (screenshot.text && screenshot.text->isEmpty()) {
            noteTextRead(db, id, QString());
        }
    }
    return id;
}

constexpr FailureLog screenshotNotAdded{.notKept = "The screenshot could not be added to the library: "};

} // namespace

// imageLanded is called only after the row is stored, with the same path that was just inserted.
StoreResult<qint64> ScreenshotsDB::insertScreenshot(const NewScreenshot& screenshot)
{
    StoreResult<qint64> inserted = run(*this, screenshotNotAdded, [&](sqlite::Connection& db) {
        // Before completeSchema has run, there are no journal tables, so the row is a single
        // insert outside any explicit transaction.
        if (!fileJournal_) {
            return qint64(db.runInsert(screenshotInsert(screenshot)));
        }
        std::int64_t id = 0;
        // Immediate: a deferred transaction that must wait for another connection's write lock fails at once
        // instead of waiting (SQLite's way out of two readers each waiting to write).
        db.transaction(sqlite::Connection::TransactionMode::immediate,
                       [&] { id = insertScreenshotRow(db, screenshot, fileJournal_); });
        return qint64(id);
    });
    if (inserted) {
        imageLanded(screenshot.path);
    }
    return inserted;
}

// The results come in the order of `screenshots`, one for each.
std::vector<StoreResult<qint64>> ScreenshotsDB::insertScreenshots(const std::vector<NewScreenshot>& screenshots,
                                                                  std::optional<qint64> folderId)
{
    const Schema& s = schema();
    // One commit for them all: on a disk that syncs each commit, that is most of what an insert costs. Only the
    // line is printed for a batch that fails: each row is then tried alone, and told alone when it fails.
    const StoreResult<std::vector<qint64>> batch = run(*this, printed, [&](sqlite::Connection& db) {
        // ids lives outside the transaction lambda, so the list handed back is the one built by
        // the try that committed.
        std::vector<qint64> ids;
        db.transaction(sqlite::Connection::TransactionMode::immediate, [&] {
            ids.clear(); // a try after a repair starts again
            for (const NewScreenshot& screenshot : screenshots) {
                const std::int64_t id = insertScreenshotRow(db, screenshot, fileJournal_);
                // Each link is inserted in the same transaction as its row, so a failing link
                // rolls the whole batch back and sends it to the one-by-one path below.
                if (folderId) {
                    db.runInsert(
                        s.foldersScreenshots.insertValues(sqlite::assignValue(s.folderId, std::int64_t(*folderId)),
                                                          sqlite::assignValue(s.screenshotId, id)));
                }
                ids.push_back(id);
            }
        });
        return ids;
    });
    std::vector<StoreResult<qint64>> results;
    if (batch) {
        for (const NewScreenshot& screenshot : screenshots) {
            imageLanded(screenshot.path);
        }
        results.assign(batch->begin(), batch->end());
        return results;
    }
    // When there is no connection, trying each row alone would fail the same way. Every result is
    // given that error instead, so a batch of 3 gives 3 copies of it.
    if (batch.error().kind() == StoreError::Kind::noConnection) {
        results.assign(screenshots.size(), batch.error());
        return results;
    }
    // insertScreenshot reports each failure with its own message and calls imageLanded for each
    // row it keeps.
    for (const NewScreenshot& screenshot : screenshots) {
        StoreResult<qint64> id = insertScreenshot(screenshot);
        // The folder link is tried only for a stored row. Its failure is not folded into the
        // result: the row is still returned with its id.
        if (id && folderId) {
            (void)insertFolderScreenshot(*id, *folderId);
        }
        results.push_back(std::move(id));
    }
    return results;
}

namespace {

/// The setters of an edit's columns, in the order of the table.
std::vector<sqlite::Setter> editSetters(const ScreenshotEdits& edits)
{
    // Example: edits with a path and no writeTexts give one setter, for the path. With neither,
    // the list is empty and updateScreenshot skips the UPDATE.
    const Schema& s = schema();
    std::vector<sqlite::Setter> setters;
    if (edits.writeTexts) {
        setters.push_back(sqlite::assignOptionalValue(s.name, utf8(edits.name)));
        setters.push_back(sqlite::assignOptionalValue(s.description, utf8(edits.description)));
        setters.push_back(sqlite::assignOptionalValue(s.keywords, utf8(edits.keywords)));
    }
    if (edits.path) {
        setters.push_back(sqlite::assignValue(s.path, utf8(*edits.path)));
    }
    // aiResults and aiAssistantResults need writeTexts as well as their own flag. Either flag
    // alone writes nothing.
    if (edits.writeTexts && edits.writeAIResults) {
        setters.push_back(sqlite::assignOptionalValue(s.aiResults, utf8(edits.aiResults)));
    }
    if (edits.writeTexts) {
        setters.push_back(sqlite::assignOptionalValue(s.aiAssistantTask, utf8(edits.aiAssistantTask)));
    }
    if (edits.writeTexts && edits.writeAIAssistantResults) {
        setters.push_back(sqlite::assignOptionalValue(s.aiAssistantResults, utf8(edits.aiAssistantResults)));
    }
    return setters;
}

} // namespace

StoreResult<ScreenshotRow> ScreenshotsDB::updateScreenshot(qint64 screenshotId, const ScreenshotEdits& edits)
{
    const Schema& s = schema();
    const std::vector<sqlite::Setter> setters = editSetters(edits);
    const sqlite::Table target = s.screenshots.filterQuery(sqlite::equalsValue(s.id, std::int64_t(screenshotId)));
    // The moved ids are swapped out under movedMutex_, and the lock is held only for the swap. Ids
    // noted while this edit runs land in the now-empty moved_ and wait for the next write.
    std::vector<qint64> moved;
    {
        const std::lock_guard lock(movedMutex_);
        moved.swap(moved_);
    }
    constexpr FailureLog notSaved{
        .notKept = "A change to a screenshot could not be saved, so it shows what the library holds: "};
    // Immediate, as an insert: the edit waits for another connection's write lock rather than failing.
    StoreResult<ScreenshotRow> row = found(run(*this, notSaved, [&](sqlite::Connection& db) {
        std::optional<ScreenshotRow> edited;
        db.transaction(sqlite::Connection::TransactionMode::immediate, [&] {
            if (fileJournal_) {
                for (const qint64 id : moved) {
                    // These deletes share the edit's transaction, so the move records are cleared
                    // only if the edit commits.
                    db.runStatement("DELETE FROM pending_file_changes WHERE screenshot_id = ? AND change = ?",
                                    std::int64_t(id), std::string(moveChange));
                }
            }
            // If the id is absent, edited stays empty and nothing in the transaction is written.
            // The cleared move records above are also rolled back by the early return.
            const std::optional<sqlite::Binding> stored =
                db.scalar("SELECT path FROM screenshots WHERE id = ?", std::int64_t(screenshotId));
            if (!stored) {
                return; // gone: nothing to edit
            }
            // A path read back as anything other than text gives an empty storedPath. Any new path
            // then differs from it, and so is recorded as a move.
            const auto* storedText = std::get_if<std::string>(&*stored);
            const QString storedPath = storedText ? QString::fromStdString(*storedText) : QString();
            // A move is recorded only when the path really changes. Being keyed on screenshot_id,
            // a second rename replaces the first record, taking its source from the path stored by
            // then; for example, after A to B has committed, a rename to C records B to C.
            if (fileJournal_ && edits.path && *edits.path != storedPath) {
                db.runStatement("INSERT OR REPLACE INTO pending_file_changes (screenshot_id, change, source, target) "
                                "VALUES (?, ?, ?, ?)",
                                std::int64_t(screenshotId), std::string(moveChange), utf8(storedPath),
                                utf8(*edits.path));
            }
            if (!setters.empty()) {
                db.runUpdate(target.compileUpdate(setters));
            }
            // An outer value means the folder is being set. All of the screenshot's links go
            // first, so after the edit it sits in at most one folder. An empty inner value leaves
            // it in none.
            if (edits.folder) {
                db.runStatement("DELETE FROM folders_screenshots WHERE screenshot_id = ?", std::int64_t(screenshotId));
                if (*edits.folder) {
                    db.runInsert(s.foldersScreenshots.insertValues(
                        sqlite::assignValue(s.folderId, std::int64_t(**edits.folder)),
                        sqlite::assignValue(s.screenshotId, std::int64_t(screenshotId))));
                }
            }
            // The row is read back inside the transaction, so it shows this edit's values and
            // links.
            edited = readScreenshotRow(db, screenshotId);
        });
        return edited;
    }));
    // On any failed result, the swapped-out ids are appended back to moved_, after any noted
    // since. Their move records are then cleared by a later edit.
    if (!row && !moved.empty()) {
        const std::lock_guard lock(movedMutex_);
        moved_.insert(moved_.end(), moved.begin(), moved.end()); // for the next write to try again
    }
    return row;
}

// This takes the same lock that updateScreenshot uses to swap the list out, so an id is never lost
// between the two.
void ScreenshotsDB::noteFileMoved(qint64 screenshotId)
{
    const std::lock_guard lock(movedMutex_);
    moved_.push_back(screenshotId);
}

// text is always passed as a value, so the column gets "" rather than NULL for an empty text.
StoreResult<void> ScreenshotsDB::updateScreenshotText(qint64 screenshotId, const QString& text)
{
    const Schema& s = schema();
    const sqlite::Update update =
        s.screenshots.filterQuery(sqlite::equalsValue(s.id, std::int64_t(screenshotId)))
            .compileUpdate({sqlite::assignOptionalValue(s.text, utf8(std::optional<QString>(text)))});
    constexpr FailureLog notSaved{
        .notKept = "The text recognised in a screenshot could not be saved, so a search does not find it: "};
    return run(*this, notSaved, [&](sqlite::Connection& db) {
        if (!fileJournal_) {
            db.runUpdate(update);
            return;
        }
        // The text, the removal of the pending note and the empty-text note commit together. A
        // failure leaves the row still awaiting its text.
        db.transaction(sqlite::Connection::TransactionMode::immediate, [&] {
            db.runUpdate(update);
            db.runStatement("DELETE FROM pending_text_recognition WHERE screenshot_id = ?", std::int64_t(screenshotId));
            noteTextRead(db, screenshotId, text);
        });
    });
}

// One flag comes back per entry, in order. A batch that succeeds gives all true; with no
// connection, all false.
std::vector<bool> ScreenshotsDB::updateScreenshotTexts(const std::vector<std::pair<qint64, QString>>& texts)
{
    const Schema& s = schema();
    const StoreResult<void> batch = run(*this, printed, [&](sqlite::Connection& db) {
        db.transaction(sqlite::Connection::TransactionMode::immediate, [&] {
            for (const auto& [id, text] : texts) {
                db.runUpdate(s.screenshots.filterQuery(sqlite::equalsValue(s.id, std::int64_t(id)))
                                 .compileUpdate({sqlite::assignOptionalValue(s.text, utf8(std::optional(text)))}));
                if (fileJournal_) {
                    db.runStatement("DELETE FROM pending_text_recognition WHERE screenshot_id = ?", std::int64_t(id));
                    noteTextRead(db, id, text);
                }
            }
        });
    });
    if (batch || batch.error().kind() == StoreError::Kind::noConnection) {
        return std::vector<bool>(texts.size(), bool(batch));
    }
    // Each alone, told alone when it fails.
    std::vector<bool> kept;
    for (const auto& [id, text] : texts) {
        kept.push_back(bool(updateScreenshotText(id, text)));
    }
    return kept;
}

// Links go before the row for the foreign key. With the journal, every note for this id goes in
// the same transaction, including the pending_file_changes entry that records its delete, so a
// committed delete is not finished again on the next open.
StoreResult<void> ScreenshotsDB::deleteScreenshot(qint64 screenshotId)
{
    const Schema& s = schema();
    const sqlite::Delete links =
        s.foldersScreenshots.filterQuery(sqlite::equalsValue(s.screenshotId, std::int64_t(screenshotId)))
            .compileDelete();
    const sqlite::Delete screenshot =
        s.screenshots.filterQuery(sqlite::equalsValue(s.id, std::int64_t(screenshotId))).compileDelete();
    // One transaction: the row goes with all its links and the record of its delete, or nothing goes.
    return run(*this, {.notKept = "The screenshot could not be deleted: "}, [&](sqlite::Connection& db) {
        db.transaction([&] {
            db.runDelete(links);
            db.runDelete(screenshot);
            if (fileJournal_) {
                db.runStatement("DELETE FROM pending_file_changes WHERE screenshot_id = ?", std::int64_t(screenshotId));
                db.runStatement("DELETE FROM pending_text_recognition WHERE screenshot_id = ?",
                                std::int64_t(screenshotId));
                db.runStatement("DELETE FROM texts_found_empty WHERE screenshot_id = ?", std::int64_t(screenshotId));
            }
        });
    });
}

} // namespace lumetrove
