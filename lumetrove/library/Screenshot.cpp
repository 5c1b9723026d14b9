/*
 * Wraps one library row as a Qt object whose fields are published with a signal of their own
 * followed by changed(). Text and AI results not in the row are loaded once, and the thumbnail on
 * demand, on the global thread pool; a result applies only if the record still exists, and a value
 * assigned meanwhile wins over the loaded one. Every write goes through edit(): nested edits write
 * once, at the outermost, and a pending rename moves the image file only after the row naming the
 * new file is kept. A write that fails reverts the fields to what the store holds. Free helpers
 * build file base names, parse and show creation dates, and convert records to and from JSON.
 */
#include "lumetrove/library/Screenshot.h"

#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FileOperations.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/library/ScreenshotPreviews.h"
#include "lumetrove/library/ScreenshotsDB.h"
#include "lumetrove/platform/DesktopApplications.h"
#include "lumetrove/platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace lumetrove {
namespace {

/// Longest file base name in UTF-8 bytes: with "-<number>.png" it stays well inside NAME_MAX (255).
constexpr qsizetype maximumBaseNameBytes = 200;

QString pathIn(const QString& directory, const QString& fileName)
{
    return directory + QLatin1Char('/') + fileName;
}

QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Used when both the chosen name and the default-name fallback failed; a record with no name is
// called "a screenshot" in the report.
void reportFileNotRenamed(const std::optional<QString>& name, const QString& failure)
{
    reportLibraryProblem(QStringLiteral("The file of “%1” could not be renamed: %2")
                             .arg(name.value_or(QStringLiteral("a screenshot")), failure));
}

} // namespace

// Each '/' becomes '-' and control characters below 0x20 and DEL are dropped, so "a/b" gives
// "a-b". The result is cut to at most 200 UTF-8 bytes: a name of 100 three-byte characters keeps
// 66 (198 bytes), since the 67th would make 201.
QString screenshotFileBaseName(const QString& name)
{
    QString base;
    base.reserve(name.size());
    for (const QChar character : name) {
        if (character == QLatin1Char('/')) {
            base += QLatin1Char('-');
        } else if (character.unicode() >= 0x20 && character.unicode() != 0x7f) {
            base += character;
        }
    }
    if (base.toUtf8().size() > maximumBaseNameBytes) {
        qsizetype length = 0;
        qsizetype bytes = 0;
        while (length < base.size()) {
            // A high surrogate followed by another unit is measured with it, so a pair is kept or
            // dropped whole and never split.
            const qsizetype step = base.at(length).isHighSurrogate() && length + 1 < base.size() ? 2 : 1;
            const qsizetype stepBytes = base.mid(length, step).toUtf8().size();
            if (bytes + stepBytes > maximumBaseNameBytes) {
                break;
            }
            bytes += stepBytes;
            length += step;
        }
        base.truncate(length);
    }
    // A name made only of dropped characters, or no name, still gives a usable file name.
    return base.isEmpty() ? QStringLiteral("Screenshot") : base;
}

namespace {

// An unparsable path gives no URL, so such a record has no image URL rather than an invalid one.
std::optional<QUrl> parseUrl(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(std::move(url)) : std::nullopt;
}

} // namespace

Screenshot::Screenshot(ScreenshotRow row, std::shared_ptr<ScreenshotsDB> store, QObject* parent)
    : QObject(parent), id_(row.id), folderId_(row.folderId), imageUrl_(parseUrl(row.path)), text_(std::move(row.text)),
      createdAt_(std::move(row.createdAt)), name_(std::move(row.name)), keywords_(std::move(row.keywords)),
      description_(std::move(row.description)), aiResults_(std::move(row.aiResults)),
      aiAssistantTask_(std::move(row.aiAssistantTask)), aiAssistantResults_(std::move(row.aiAssistantResults)),
      capturedAppName_(std::move(row.capturedAppName)), capturedAppBundleId_(std::move(row.capturedAppBundleId)),
      store_(std::move(store)), detailsRead_(row.detailsRead), wasImported_(row.wasImported),
      isAIAssistantTask_(row.isAIAssistantTask)
{
    // A row that already carries the details has no use for the snippet: textSnippet() then cuts
    // it from the full text.
    if (!detailsRead_ && row.textSnippet) {
        textSnippet_ = std::move(*row.textSnippet);
    }
}

Screenshot::~Screenshot() = default;

// Assigns and signals even when the value is unchanged; callers that must not signal compare
// first, as revertToStored does.
template <typename T, typename Signal> void Screenshot::publish(T& field, T value, Signal signal)
{
    field = std::move(value);
    emit(this->*signal)(field);
    emit changed();
}

std::shared_ptr<Screenshot> Screenshot::fromRow(ScreenshotRow row, std::shared_ptr<ScreenshotsDB> store)
{
    return std::make_shared<Screenshot>(std::move(row), std::move(store));
}

// A record built without a store, such as one from decode(), uses the shared one.
ScreenshotsDB& Screenshot::store() const
{
    return store_ ? *store_ : *ScreenshotsDB::shared();
}

std::shared_ptr<ScreenshotsDB> Screenshot::sharedStore() const
{
    return store_ ? store_ : ScreenshotsDB::shared();
}

// Before the details are loaded or the text is assigned, the full text is not held, so the row's
// snippet stands in.
QString Screenshot::textSnippet() const
{
    if (detailsRead_ || textAssigned_) {
        return text().value_or(QString()).left(screenshotTextSnippetLength);
    }
    return textSnippet_;
}

// Details load at most once per record: after takeDetails detailsRead_ stays true, and a second
// call during the load is ignored.
void Screenshot::loadDetails()
{
    if (detailsRead_ || detailsLoading_) {
        return;
    }
    detailsLoading_ = true;
    // The watcher is the record's: a record that is gone by then takes nothing.
    auto* watcher = new QFutureWatcher<std::optional<ScreenshotDetails>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        takeDetails(watcher->result());
    });
    // Only the store and the id are captured, never the record, so the worker touches nothing the
    // main thread owns.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [store = sharedStore(), id = id_] {
        return std::optional<ScreenshotDetails>(store->screenshotDetails(id));
    }));
}

// A load that finds no row still counts as done: the record is marked read and detailsLoaded is
// emitted.
void Screenshot::takeDetails(const std::optional<ScreenshotDetails>& details)
{
    detailsLoading_ = false;
    detailsRead_ = true;
    textSnippet_ = QString();
    if (details) {
        if (!textAssigned_) {
            // The text has no signal of its own; the changed() emitted below covers it.
            text_ = details->text;
        }
        // An absent loaded result leaves the field as it is rather than clearing it.
        if (!aiResultsAssigned_ && details->aiResults) {
            publish(aiResults_, details->aiResults, &Screenshot::aiResultsChanged);
        }
        if (!aiAssistantResultsAssigned_ && details->aiAssistantResults) {
            publish(aiAssistantResults_, details->aiAssistantResults, &Screenshot::aiAssistantResultsChanged);
        }
    }
    emit detailsLoaded();
    emit changed();
}

// Unlike the details, the thumbnail may be loaded again once a load has ended; only overlapping
// calls are ignored.
void Screenshot::loadThumbnailImage()
{
    if (thumbnailLoading_) {
        return;
    }
    thumbnailLoading_ = true;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        thumbnailLoading_ = false;
        thumbnailImage_ = watcher->result();
        emit thumbnailImageLoaded();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [id = id_]() -> std::shared_ptr<const QImage> {
        const std::optional<QString> path = thumbnailFilePath(id);
        if (!path) {
            return nullptr;
        }
        // A file that cannot be read still gives a non-null pointer holding a null image; nullptr
        // means there is no thumbnail path at all.
        return std::make_shared<const QImage>(*path);
    }));
}

// Published fields -----------------------------------------------------------------------------------------

void Screenshot::setUnconfirmedAIName(std::optional<QString> value)
{
    publish(unconfirmedAIName_, std::move(value), &Screenshot::unconfirmedAINameChanged);
}

void Screenshot::setUnconfirmedAIDescription(std::optional<QString> value)
{
    publish(unconfirmedAIDescription_, std::move(value), &Screenshot::unconfirmedAIDescriptionChanged);
}

void Screenshot::setUnconfirmedAIKeywords(std::optional<QString> value)
{
    publish(unconfirmedAIKeywords_, std::move(value), &Screenshot::unconfirmedAIKeywordsChanged);
}

void Screenshot::setUnconfirmedAIRawResult(std::optional<QString> value)
{
    publish(unconfirmedAIRawResult_, std::move(value), &Screenshot::unconfirmedAIRawResultChanged);
}

void Screenshot::setCurrentlyAIProcessing(bool value)
{
    publish(currentlyAIProcessing_, value, &Screenshot::currentlyAIProcessingChanged);
}

void Screenshot::setDescription(std::optional<QString> value)
{
    publish(description_, std::move(value), &Screenshot::descriptionChanged);
}

void Screenshot::setAiResults(std::optional<QString> value)
{
    aiResultsAssigned_ = !detailsRead_; // a later load must not replace the value set here
    publish(aiResults_, std::move(value), &Screenshot::aiResultsChanged);
}

// Only held and signalled: nothing is written to the store here.
void Screenshot::takeRecognizedText(QString text)
{
    textAssigned_ = !detailsRead_; // a later load must not replace the value set here
    text_ = std::move(text);
    emit changed();
}

void Screenshot::setAiAssistantTask(std::optional<QString> value)
{
    publish(aiAssistantTask_, std::move(value), &Screenshot::aiAssistantTaskChanged);
}

void Screenshot::setAiAssistantResults(std::optional<QString> value)
{
    aiAssistantResultsAssigned_ = !detailsRead_;
    publish(aiAssistantResults_, std::move(value), &Screenshot::aiAssistantResultsChanged);
}

void Screenshot::setKeywords(std::optional<QString> value)
{
    // The store is written only for an actual change, while the signals are emitted either way.
    const std::optional<QString> old = keywords_;
    publish(keywords_, std::move(value), &Screenshot::keywordsChanged);
    if (keywords_ != old) {
        save();
    }
}

void Screenshot::setName(std::optional<QString> value)
{
    const std::optional<QString> old = name_;
    storeName(std::move(value));
    nameDidChange(old);
}

void Screenshot::storeName(std::optional<QString> value)
{
    publish(name_, std::move(value), &Screenshot::nameChanged);
}

// A whitespace-only name is replaced by the default name, and the recursion handles that change.
// With old "A" and new "  ", the inner call writes the default name; back here, the default name
// still differs from "A", so a second edit follows. With old already the default name, only the
// inner call writes.
void Screenshot::nameDidChange(const std::optional<QString>& old)
{
    if (name_ && name_->trimmed().isEmpty()) {
        const std::optional<QString> blank = name_;
        storeName(defaultName());
        nameDidChange(blank);
    }
    if (name_ == old) {
        return;
    }
    // A suppressed rename is consumed by the first name change that sees it; a rename already
    // pending stays pending.
    const bool rename = !noRename_;
    noRename_ = false;
    edit([&] { renamePending_ = renamePending_ || rename; });
}

// Derived values -------------------------------------------------------------------------------------------

std::optional<QDateTime> screenshotCreatedDate(const std::optional<QString>& createdAt)
{
    // "yyyy-MM-dd HH:mm:ss", read digit by digit: the list reads it for each row it paints, and a parse by a
    // format string takes many times as long.
    if (!createdAt || createdAt->size() != 19) {
        return std::nullopt;
    }
    const QString& text = *createdAt;
    for (const auto& [at, separator] :
         {std::pair(4, u'-'), std::pair(7, u'-'), std::pair(10, u' '), std::pair(13, u':'), std::pair(16, u':')}) {
        if (text[at] != QChar(separator)) {
            return std::nullopt;
        }
    }
    // The digits from `at` on, -1 when one of them is none.
    const auto number = [&text](int at, int digits) {
        int value = 0;
        for (int i = at; i < at + digits; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                return -1;
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    // A date or time out of range, such as "2024-02-30 10:00:00" or an hour of 24, gives no date
    // rather than a corrected one.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The stored text is read as UTC; screenshotDisplayDate and screenshotDefaultName convert it
    // to local time.
    return QDateTime(date, time, QTimeZone::utc());
}

QString screenshotDisplayDate(const std::optional<QDateTime>& created)
{
    if (!created) {
        return QString();
    }
    const QDateTime local = created->toLocalTime();
    const QLocale locale = QLocale::system();
    // Today's screenshots show their time and older ones their date, with both compared in local
    // time.
    if (local.date() == QDate::currentDate()) {
        return locale.toString(local.time(), QLocale::ShortFormat);
    }
    return locale.toString(local.date(), QLocale::ShortFormat);
}

QString screenshotDefaultName(const std::optional<QDateTime>& created)
{
    if (!created) {
        return QStringLiteral("Screenshot");
    }
    // With an AM/PM marker in the format, hh counts 12 hours, so 14:07:09 local in an English
    // locale gives "Screen Shot 2024-03-05 at 02.07.09 PM".
    return QStringLiteral("Screen Shot ") +
           QLocale::system().toString(created->toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' hh.mm.ss AP"));
}

std::optional<QDateTime> Screenshot::createdDate() const
{
    return screenshotCreatedDate(createdAt_);
}

QString Screenshot::displayDate() const
{
    return screenshotDisplayDate(createdDate());
}

QString Screenshot::defaultName() const
{
    return screenshotDefaultName(createdDate());
}

// Operations -----------------------------------------------------------------------------------------------

void Screenshot::renameScreenshotFile(bool useDefaultName)
{
    // Within the edit, the name change and the pending rename are written together once the outer
    // edit ends.
    edit([&] {
        renamePending_ = true;
        if (useDefaultName) {
            // The name takes the default name without a rename of its own: the one above covers it.
            noRename_ = true;
            const std::optional<QString> previous = name_;
            storeName(defaultName());
            nameDidChange(previous);
        }
    });
}

// Gives nothing when there is no screenshots directory or image URL, or when the file already has
// the chosen name.
std::optional<QString> Screenshot::renameTarget() const
{
    const std::optional<QString> directory = screenshotsDirectory();
    const std::optional<QUrl>& url = imageUrl();
    if (!directory || !url) {
        return std::nullopt;
    }
    const QString defaultBase = defaultName();
    QString base;
    // An unnamed record or one with the default name uses it bare; an imported one keeps its own
    // name; any other is prefixed, so "Trip" becomes "Screenshot - Trip.png".
    if (!name_ || *name_ == defaultBase) {
        base = defaultBase;
    } else if (wasImported_) {
        base = *name_;
    } else {
        base = QStringLiteral("Screenshot - ") + *name_;
    }
    base = screenshotFileBaseName(base);
    const QString current = QDir::cleanPath(url->toLocalFile());
    QString target = pathIn(*directory, base + QLatin1String(".png"));
    if (QDir::cleanPath(target) == current) {
        return std::nullopt;
    }
    // Numbers are tried from 1 until no entry exists, so a taken "Screenshot - Trip.png" leads to
    // "Screenshot - Trip-1.png".
    for (int number = 1; entryExists(target); ++number) {
        target = pathIn(*directory, base + QLatin1Char('-') + QString::number(number) + QLatin1String(".png"));
    }
    return target;
}

// The row already names `to`. If the move there fails, the default name in the screenshots
// directory is tried without a number; if that fails too, the image stays at `from` and the
// problem is reported.
void Screenshot::moveKeptImage(const QString& from, const QString& to)
{
    std::optional<QString> placed = to;
    if (const std::optional<QString> error = moveWithoutReplacing(from, to)) {
        systemLog(QStringLiteral("An error occurred while renaming in renameScreenshotFile : ") + *error);
        placed.reset();
        if (const std::optional<QString> directory = screenshotsDirectory()) {
            const QString fallback = pathIn(*directory, screenshotFileBaseName(defaultName()) + QLatin1String(".png"));
            if (const std::optional<QString> fallbackError = moveWithoutReplacing(from, fallback)) {
                systemLog(QStringLiteral("Last ditch effort to rename file failed in renameScreenshotFile : ") +
                          *fallbackError);
                reportFileNotRenamed(name_, *fallbackError);
            } else {
                placed = fallback;
            }
        }
    }
    const QString at = placed.value_or(from);
    // The preview follows the image only when the image actually moved.
    if (placed) {
        moveScreenshotPreview(from, at);
    }
    imageUrl_ = QUrl::fromLocalFile(at);
    // This covers both the fallback name and the image that stayed where it was.
    if (at != to) {
        // The row names where the image was to go: it is told where the image is. Should that fail too, the
        // record of the move points the row at the image on the next open.
        (void)store().updateScreenshot(id_, ScreenshotEdits{.path = urlText(*imageUrl_), .writeTexts = false});
    }
    // Noted in every case, including when neither move succeeded.
    store().noteFileMoved(id_);
}

// Gives false only when the image could not be trashed and is still there; an image already gone
// lets the deletion go on.
bool Screenshot::deleteFiles()
{
    if (const std::optional<QUrl>& url = imageUrl()) {
        QFile image(url->toLocalFile());
        if (!image.moveToTrash()) {
            systemLog(QStringLiteral("Failed to move screenshot to trash: ") + image.errorString());
            // The row that lists an image still there stays with it: removed alone, it would leave a file that
            // nothing shows, and the user would think it deleted. One whose image is gone already may go.
            if (entryExists(url->toLocalFile())) {
                reportLibraryProblem(QStringLiteral("“%1” could not be moved to the Trash, so it was not deleted: %2")
                                         .arg(name_.value_or(defaultName()), image.errorString()));
                (void)store().forgetDelete(id_);
                return false;
            }
        }
        // Removed only after the image is in the trash or already gone.
        removeScreenshotPreview(url->toLocalFile());
    }
    const std::optional<QString> path = thumbnailFilePath(id_);
    if (!path) {
        return true;
    }
    QFile thumbnail(*path);
    // A thumbnail that cannot be removed is only logged; the deletion still counts as done.
    if (!thumbnail.remove()) {
        printLine(QStringLiteral("Could not delete screenshot or thumbnail: ") + thumbnail.errorString());
    }
    return true;
}

// An empty edit, which writes every field as it now stands, together with any pending rename.
bool Screenshot::save()
{
    return edit([] {});
}

bool Screenshot::edit(const std::function<void()>& assignments)
{
    // The depth counter lets assignments call setters that edit in turn; only the outermost call
    // reaches the store.
    ++editDepth_;
    assignments();
    if (--editDepth_ > 0) {
        return true; // the outermost edit writes
    }
    // Cleared before the write, so a failed write does not leave the rename pending for the next
    // one.
    const bool rename = std::exchange(renamePending_, false);
    // The target is chosen before the write so that the row names the file the image is about to
    // become.
    const std::optional<QString> target = rename ? renameTarget() : std::nullopt;
    // Taken now because moveKeptImage replaces imageUrl_.
    const QString source = imageUrl() ? imageUrl()->toLocalFile() : QString();
    const std::optional<QUrl>& url = imageUrl();
    // An AI answer not loaded yet (nor assigned) is left as the row holds it.
    const StoreResult<ScreenshotRow> written = store().updateScreenshot(
        id_, ScreenshotEdits{.name = name_,
                             .description = description_,
                             .keywords = keywords_,
                             .path = target ? std::optional<QString>(urlText(QUrl::fromLocalFile(*target)))
                                     : url  ? std::optional<QString>(urlText(*url))
                                            : std::nullopt,
                             .aiResults = aiResults(),
                             .aiAssistantTask = aiAssistantTask(),
                             .aiAssistantResults = aiAssistantResults(),
                             .writeAIResults = detailsRead_ || aiResultsAssigned_,
                             .writeAIAssistantResults = detailsRead_ || aiAssistantResultsAssigned_});
    // Nothing was moved yet, so the fields alone are put back.
    if (!written) {
        revertToStored();
        return false;
    }
    ScreenshotRow row = *written;
    if (target) {
        // Moved only once the row that names the new file is kept: a failed write moves nothing.
        moveKeptImage(source, *target);
        // The row passed on names where the image actually is, which may be the fallback or the
        // old file.
        row.path = urlText(*imageUrl_);
    }
    emit stored(row);
    return true;
}

// Only the folder is written; a failed write leaves the record unchanged and emits nothing.
bool Screenshot::moveToFolder(std::optional<qint64> folderId)
{
    const StoreResult<ScreenshotRow> written =
        store().updateScreenshot(id_, ScreenshotEdits{.writeTexts = false, .folder = folderId});
    if (!written) {
        return false;
    }
    // Taken from the row as the store wrote it, not from the argument.
    folderId_ = written->folderId;
    emit changed();
    emit stored(*written);
    return true;
}

void Screenshot::revertToStored()
{
    // Nothing was moved for the write that failed: only the fields go back to what the row holds. A library
    // that refuses writes still answers reads; one that answers neither leaves the record as it is.
    if (const std::optional<ScreenshotRow> row = store().screenshotRow(id_)) {
        // Each field is compared before publishing, so only those that differ emit their signals.
        if (name_ != row->name) {
            storeName(row->name);
        }
        if (description_ != row->description) {
            publish(description_, row->description, &Screenshot::descriptionChanged);
        }
        if (keywords_ != row->keywords) {
            publish(keywords_, row->keywords, &Screenshot::keywordsChanged);
        }
        if (aiAssistantTask() != row->aiAssistantTask) {
            publish(aiAssistantTask_, row->aiAssistantTask, &Screenshot::aiAssistantTaskChanged);
        }
    }
    if (const std::optional<ScreenshotDetails> details = store().screenshotDetails(id_)) {
        if (aiResults() != details->aiResults) {
            publish(aiResults_, details->aiResults, &Screenshot::aiResultsChanged);
        }
        if (aiAssistantResults() != details->aiAssistantResults) {
            publish(aiAssistantResults_, details->aiAssistantResults, &Screenshot::aiAssistantResultsChanged);
        }
    }
    // Emitted even when neither read succeeded and the fields are left as they were.
    emit saveFailed();
}

// Absent optional fields are left out rather than written as null, and the name, description and
// AI fields are not written at all.
QJsonObject Screenshot::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id_);
    if (folderId_) {
        object.insert(QStringLiteral("folderId"), *folderId_);
    }
    if (const std::optional<QUrl>& url = imageUrl()) {
        object.insert(QStringLiteral("imageUrl"), urlText(*url));
    }
    if (const std::optional<QString>& recognized = text()) {
        object.insert(QStringLiteral("text"), *recognized);
    }
    if (capturedAppName_) {
        object.insert(QStringLiteral("capturedAppName"), *capturedAppName_);
    }
    if (capturedAppBundleId_) {
        object.insert(QStringLiteral("capturedAppBundleId"), *capturedAppBundleId_);
    }
    return object;
}

namespace {

qint64 decodeInteger(const QJsonValue& value, const char* key)
{
    // JSON numbers are doubles: 3.5 or a string is refused, and a non-number converts to 0 here
    // but fails the isDouble test.
    const double number = value.toDouble();
    if (!value.isDouble() || number != static_cast<double>(static_cast<qint64>(number))) {
        throw ScreenshotDecodingError(std::string("Expected an integer for \"") + key + "\"");
    }
    return static_cast<qint64>(number);
}

std::optional<QString> decodeText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key and an explicit null both mean no value; any other non-text value is an error.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw ScreenshotDecodingError(std::string("Expected a text for \"") + key + "\"");
    }
    return value.toString();
}

} // namespace

std::shared_ptr<Screenshot> Screenshot::decode(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A null id is present, so it gets past this test and is refused by decodeInteger instead.
    if (id.isUndefined()) {
        throw ScreenshotDecodingError("No value for the key \"id\"");
    }
    const QJsonValue folder = object.value(QStringLiteral("folderId"));
    std::optional<qint64> folderId;
    if (!folder.isUndefined() && !folder.isNull()) {
        folderId = decodeInteger(folder, "folderId");
    }
    ScreenshotRow row;
    row.id = decodeInteger(id, "id");
    row.folderId = folderId;
    if (const std::optional<QString> url = decodeText(object, "imageUrl")) {
        // Checked with the same strict parse as the constructor, so a decoded record never drops
        // its URL silently.
        if (!parseUrl(*url)) {
            throw ScreenshotDecodingError("Invalid URL for \"imageUrl\"");
        }
        row.path = *url;
    }
    row.text = decodeText(object, "text");
    row.capturedAppName = decodeText(object, "capturedAppName");
    row.capturedAppBundleId = decodeText(object, "capturedAppBundleId");
    // No store is given, so the record uses the shared one.
    return fromRow(std::move(row), nullptr);
}

} // namespace lumetrove
