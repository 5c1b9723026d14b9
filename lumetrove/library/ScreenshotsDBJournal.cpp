// The library store's records of file changes and new images in flight, and how an open finishes them.
#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FileOperations.h"
#include "lumetrove/library/ScreenshotPreviews.h"
#include "lumetrove/library/ScreenshotsDBParts.h"
#include "lumetrove/platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace lumetrove {

using namespace store;

// File changes in flight -------------------------------------------------------------------------------------

StoreResult<void> ScreenshotsDB::recordDelete(qint64 screenshotId, const QString& path)
{
    return recordFileChange(screenshotId, deleteChange, path, std::nullopt);
}

StoreResult<void> ScreenshotsDB::forgetDelete(qint64 screenshotId)
{
    if (!fileJournal_) {
        return {};
    }
    return run(*this, printed, [&](sqlite::Connection& db) {
        db.runStatement("DELETE FROM pending_file_changes WHERE screenshot_id = ? AND change = ?",
                        std::int64_t(screenshotId), std::string(deleteChange));
    });
}

StoreResult<void> ScreenshotsDB::recordFileChange(qint64 screenshotId, const char* change, const QString& source,
                                                  const std::optional<QString>& target)
{
    if (!fileJournal_) {
        return {}; // a library that keeps no record (or none at all): nothing that the file change must wait for
    }
    return run(*this, leftToCaller, [&](sqlite::Connection& db) {
        db.runStatement("INSERT OR REPLACE INTO pending_file_changes (screenshot_id, change, source, target) "
                        "VALUES (?, ?, ?, ?)",
                        sqlite::Bindings{std::int64_t(screenshotId), std::string(change), utf8(source),
                                         target ? std::optional<sqlite::Binding>(utf8(*target)) : std::nullopt});
    });
}

namespace {

/// The local path of a stored "file://" URL text; empty when it names no local file.
QString localPath(const std::optional<QString>& urlText)
{
    if (!urlText) {
        return QString();
    }
    const QUrl url(*urlText, QUrl::StrictMode);
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
}

bool imageAt(const std::optional<QString>& urlText)
{
    const QString path = localPath(urlText);
    return !path.isEmpty() && entryExists(path);
}

/// The "file://" URL text of the image of the same file name in `directory`, for an image that is not at the
/// stored `urlText`: a library moved to another place (a home folder moved or restored, another XDG_DATA_HOME)
/// keeps the absolute URLs of the old one. None when the image is where it was said to be, or not found.
std::optional<QString> movedImage(const std::optional<QString>& urlText, const std::optional<QString>& directory)
{
    const QString path = localPath(urlText);
    if (!directory || path.isEmpty() || entryExists(path)) {
        return std::nullopt;
    }
    const QString name = QFileInfo(path).fileName();
    const QString here = *directory + QLatin1Char('/') + name;
    if (name.isEmpty() || !QFileInfo(here).isFile() || QFileInfo(here).isSymLink()) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(here).toString(QUrl::FullyEncoded);
}

/// The file name at the end of the "file://" URL text `urlText`, as `movedImage` finds it, read off the text
/// without parsing the URL; none when the text does not tell it plainly.
std::optional<QString> fileNameOfUrl(const QString& urlText)
{
    qsizetype end = urlText.size();
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = urlText.indexOf(mark); at >= 0 && at < end) {
            end = at;
        }
    }
    const qsizetype slash = urlText.lastIndexOf(QLatin1Char('/'), end - 1);
    if (slash < 0) {
        return std::nullopt;
    }
    const QString name = QUrl::fromPercentEncoding(urlText.mid(slash + 1, end - slash - 1).toUtf8());
    if (name.contains(QLatin1Char('/')) || name.contains(QChar::ReplacementCharacter)) {
        return std::nullopt;
    }
    return name;
}

} // namespace

QSet<QString> ScreenshotsDB::findMovedImages()
{
    const std::optional<QString> directory = screenshotsDirectory();
    QSet<QString> found;
    if (!directory) {
        return found;
    }
    // Only the rows that name another folder can have moved. A library is moved as a whole, its oldest rows
    // with it: one whose oldest and newest rows name this folder is not read further, which keeps the look off
    // the start of a large library.
    const std::string here = utf8(QUrl::fromLocalFile(*directory + QLatin1Char('/')).toString(QUrl::FullyEncoded));
    const std::int64_t hereLength = QString::fromStdString(here).size();
    (void)run(*this, printed, [&](sqlite::Connection& db) {
        const std::optional<sqlite::Binding> elsewhereAtEnds = db.scalar(
            "SELECT count(*) FROM screenshots WHERE id IN ((SELECT min(id) FROM screenshots), (SELECT max(id) FROM "
            "screenshots)) AND substr(path, 1, ?) IS NOT ?",
            hereLength, here);
        if (!elsewhereAtEnds || std::get<std::int64_t>(*elsewhereAtEnds) == 0) {
            return;
        }
        // Only a file of this folder can be a moved image: the rows of other names are passed over without a
        // look at the disk, which a library whose images are elsewhere would take for each of its rows.
        const QStringList entries = QDir(*directory).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (entries.isEmpty()) {
            return;
        }
        const QSet<QString> namesHere(entries.begin(), entries.end());
        std::vector<std::pair<qint64, QString>> moved;
        const auto elsewhere =
            db.prepare("SELECT id, path FROM screenshots WHERE substr(path, 1, ?) IS NOT ?", hereLength, here);
        while (const std::optional<sqlite::Bindings> row = elsewhere->failableNext()) {
            const std::optional<QString> path = readText(*row, 1);
            if (const std::optional<QString> name = path ? fileNameOfUrl(*path) : std::nullopt;
                name && !namesHere.contains(*name)) {
                continue;
            }
            if (std::optional<QString> image = movedImage(path, directory)) {
                moved.emplace_back(readInteger(*row, 0).value_or(0), std::move(*image));
            }
        }
        if (moved.empty()) {
            return;
        }
        // An image that a row names already is no other row's.
        QSet<QString> listed;
        const auto paths = db.prepare("SELECT path FROM screenshots");
        while (const std::optional<sqlite::Bindings> row = paths->failableNext()) {
            listed.insert(readText(*row, 0).value_or(QString()));
        }
        db.transaction([&] {
            found.clear(); // a try after a repair starts again
            for (const auto& [id, image] : moved) {
                if (listed.contains(image)) {
                    continue;
                }
                listed.insert(image);
                db.runStatement("UPDATE screenshots SET path = ? WHERE id = ?", utf8(image), std::int64_t(id));
                found.insert(QFileInfo(localPath(image)).absoluteFilePath());
            }
        });
        if (!found.isEmpty()) {
            systemLog(QStringLiteral("The library was moved: %1 screenshots were found in %2")
                          .arg(found.size())
                          .arg(*directory));
        }
    });
    return found;
}

void ScreenshotsDB::finishPendingFileChanges()
{
    struct Pending {
        qint64 id;
        std::optional<QString> change, source, target, path;
    };
    const StoreResult<std::vector<Pending>> pending = run(*this, printed, [](sqlite::Connection& db) {
        std::vector<Pending> read;
        const auto statement = db.prepare(
            "SELECT pending.screenshot_id, pending.change, pending.source, pending.target, screenshots.path "
            "FROM pending_file_changes AS pending LEFT JOIN screenshots ON screenshots.id = pending.screenshot_id");
        while (const std::optional<sqlite::Bindings> row = statement->failableNext()) {
            read.push_back(Pending{readInteger(*row, 0).value_or(0), readText(*row, 1), readText(*row, 2),
                                   readText(*row, 3), readText(*row, 4)});
        }
        return read;
    });
    if (!pending) {
        return;
    }
    const auto forget = [&](qint64 id) {
        db()->runStatement("DELETE FROM pending_file_changes WHERE screenshot_id = ?", std::int64_t(id));
    };
    const std::optional<QString> directory = screenshotsDirectory();
    for (const Pending& change : *pending) {
        (void)run(*this, printed, [&](sqlite::Connection&) {
            if (!change.path) { // the row is gone: the change was finished
                forget(change.id);
            } else if (change.change == QLatin1String(deleteChange)) {
                finishDelete(change.id, *change.path);
            } else {
                // A move: the image is where the row says, where it came from, or where it was going.
                std::optional<QString> found;
                for (const std::optional<QString>& candidate : {change.path, change.source, change.target}) {
                    if (imageAt(candidate)) {
                        found = candidate;
                        break;
                    }
                    if ((found = movedImage(candidate, directory))) {
                        break;
                    }
                }
                db()->transaction([&] {
                    if (found && *found != *change.path) {
                        db()->runStatement("UPDATE screenshots SET path = ? WHERE id = ?", utf8(*found),
                                           std::int64_t(change.id));
                    }
                    forget(change.id);
                });
            }
        });
    }
}

StoreResult<void> ScreenshotsDB::recordNewImage(const QString& path, const QString& name, bool wasImported)
{
    {
        // While the library is rebuilt the note is kept here and written into the rebuilt library, which lists
        // none of these images from the folder: the capture goes on without waiting for the repair.
        const std::lock_guard lock(inFlightMutex_);
        if (backgroundRepair_.load()) {
            imagesInFlight_.insert(path, NewImageNote{name, wasImported});
            return {};
        }
    }
    if (!fileJournal_) {
        return {}; // as `recordFileChange`
    }
    StoreResult<void> noted = run(*this, leftToCaller, [&](sqlite::Connection& db) {
        db.runStatement("INSERT OR REPLACE INTO pending_new_images (path, name, was_imported) VALUES (?, ?, ?)",
                        utf8(path), utf8(name), std::int64_t(wasImported ? 1 : 0));
    });
    if (noted) {
        const std::lock_guard lock(inFlightMutex_);
        imagesInFlight_.insert(path, NewImageNote{name, wasImported});
    }
    return noted;
}

StoreResult<void> ScreenshotsDB::forgetNewImage(const QString& path)
{
    imageLanded(path);
    if (!fileJournal_) {
        return {};
    }
    return run(*this, printed, [&](sqlite::Connection& db) {
        db.runStatement("DELETE FROM pending_new_images WHERE path = ?", utf8(path));
    });
}

bool ScreenshotsDB::inFlight(const QString& path)
{
    const std::lock_guard lock(inFlightMutex_);
    return imagesInFlight_.contains(path);
}

void ScreenshotsDB::imageLanded(const QString& path)
{
    const std::lock_guard lock(inFlightMutex_);
    imagesInFlight_.remove(path);
}

QSet<QString> ScreenshotsDB::writeNotesInFlight(sqlite::Connection& db)
{
    QSet<QString> paths;
    for (auto image = imagesInFlight_.cbegin(); image != imagesInFlight_.cend(); ++image) {
        db.runStatement("INSERT OR IGNORE INTO pending_new_images (path, name, was_imported) VALUES (?, ?, ?)",
                        utf8(image.key()), utf8(image->name), std::int64_t(image->wasImported ? 1 : 0));
        if (const QString file = localPath(image.key()); !file.isEmpty()) {
            paths.insert(QFileInfo(file).absoluteFilePath());
        }
    }
    return paths;
}

/// New images whose run ended before their rows were inserted: an image that is there is listed under the
/// name it was to have, its text recognised again later; what a killed write left of one goes.
void ScreenshotsDB::finishPendingNewImages()
{
    struct Pending {
        std::optional<QString> path, name;
        bool wasImported;
        bool listed;
    };
    const StoreResult<std::vector<Pending>> pending = run(*this, printed, [](sqlite::Connection& db) {
        std::vector<Pending> read;
        const auto statement = db.prepare("SELECT pending.path, pending.name, pending.was_imported, "
                                          "EXISTS (SELECT 1 FROM screenshots WHERE screenshots.path = pending.path) "
                                          "FROM pending_new_images AS pending");
        while (const std::optional<sqlite::Bindings> row = statement->failableNext()) {
            read.push_back(Pending{readText(*row, 0), readText(*row, 1), readInteger(*row, 2).value_or(0) != 0,
                                   readInteger(*row, 3).value_or(0) != 0});
        }
        return read;
    });
    if (!pending) {
        return;
    }
    const std::optional<QString> directory = screenshotsDirectory();
    for (const Pending& image : *pending) {
        if (inFlight(image.path.value_or(QString()))) {
            continue; // its capture is still under way, and gives it its row
        }
        const QString file = localPath(image.path);
        if (!file.isEmpty()) {
            QFile::remove(partialFilePath(file));
        }
        // Noted before the library was moved: the image is in the moved folder, under its name.
        const std::optional<QString> moved = movedImage(image.path, directory);
        const QString path = moved.value_or(image.path.value_or(QString()));
        (void)run(*this, printed, [&](sqlite::Connection& db) {
            db.transaction([&] {
                const bool listed =
                    image.listed ||
                    (moved && std::get<std::int64_t>(*db.scalar("SELECT EXISTS (SELECT 1 FROM screenshots WHERE "
                                                                "path = ?)",
                                                                utf8(*moved))) != 0);
                if (!listed && QFileInfo(localPath(path)).isFile()) {
                    const std::int64_t id = db.runInsert(schema().screenshots.insertValues(
                        sqlite::assignOptionalValue(schema().name, utf8(image.name)),
                        sqlite::assignValue(schema().path, utf8(path)),
                        sqlite::assignOptionalValue(schema().text, OptionalText(std::string())),
                        sqlite::assignValue(schema().wasImported, image.wasImported)));
                    db.runStatement("INSERT OR REPLACE INTO pending_text_recognition (screenshot_id) VALUES (?)", id);
                    systemLog(QStringLiteral("Listed an image whose row was not saved: ") + localPath(path));
                }
                db.runStatement("DELETE FROM pending_new_images WHERE path = ?", utf8(image.path.value_or(QString())));
            });
        });
    }
}

StoreResult<std::vector<std::pair<qint64, QString>>> ScreenshotsDB::screenshotsAwaitingText()
{
    return run(*this, printed, [&](sqlite::Connection& db) {
        std::vector<std::pair<qint64, QString>> awaiting;
        if (!fileJournal_) {
            return awaiting;
        }
        // The notes, and the rows whose text was never read whatever became of their notes.
        const auto statement =
            db.prepare("SELECT screenshots.id, screenshots.path FROM pending_text_recognition AS pending "
                       "JOIN screenshots ON screenshots.id = pending.screenshot_id "
                       "UNION SELECT id, path FROM screenshots WHERE text = '' "
                       "AND id NOT IN (SELECT screenshot_id FROM texts_found_empty) ORDER BY 1");
        while (const std::optional<sqlite::Bindings> row = statement->failableNext()) {
            awaiting.emplace_back(readInteger(*row, 0).value_or(0), readText(*row, 1).value_or(QString()));
        }
        return awaiting;
    });
}

StoreResult<std::vector<std::pair<qint64, QString>>> ScreenshotsDB::screenshotImages()
{
    return run(*this, printed, [&](sqlite::Connection& db) {
        std::vector<std::pair<qint64, QString>> images;
        const auto statement = db.prepare("SELECT id, path FROM screenshots ORDER BY id");
        while (const std::optional<sqlite::Bindings> row = statement->failableNext()) {
            images.emplace_back(readInteger(*row, 0).value_or(0), readText(*row, 1).value_or(QString()));
        }
        return images;
    });
}

/// A delete that was cut short: the image goes to the Trash (unless it is there already), the thumbnail
/// goes, and so do the row and its links. An image that cannot be moved to the Trash keeps its row.
void ScreenshotsDB::finishDelete(qint64 screenshotId, const QString& path)
{
    if (imageAt(path)) {
        QFile image(localPath(path));
        if (!image.moveToTrash()) {
            systemLog(QStringLiteral("Failed to move screenshot to trash: ") + image.errorString());
            db()->runStatement("DELETE FROM pending_file_changes WHERE screenshot_id = ?", std::int64_t(screenshotId));
            return;
        }
    }
    removeScreenshotPreview(localPath(path));
    if (const std::optional<QString> thumbnail = thumbnailFilePath(screenshotId)) {
        QFile::remove(*thumbnail);
    }
    (void)deleteScreenshot(screenshotId);
}

} // namespace lumetrove
