#include "lumetrove/library/ScreenshotImportWriter.h"

#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FileOperations.h"
#include "lumetrove/library/Screenshot.h"
#include "lumetrove/library/ScreenshotsDB.h"
#include "lumetrove/platform/DesktopApplications.h"

#include <QFile>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>
#include <vector>

namespace lumetrove {

namespace {

/// Beyond this many rows a batch waits for the next: a transaction holds the connection, which the loads and
/// the main thread's reads wait for, for as long as it runs.
constexpr std::size_t importBatchRows = 64;
/// A batch starts this long after the one before at the soonest, unless it is full: each batch costs a commit, a
/// reload and a new list in the window, and files of an import come faster than that.
constexpr int importBatchIntervalMs = 150;

/// One batch as the writer thread writes it: the rows of one folder, and the texts recognised since the batch
/// before.
struct ImportBatchRows {
    std::vector<NewScreenshot> rows{};
    std::vector<std::optional<QByteArray>> thumbnails{};
    /// The process that owned each captured window: the writer looks its application up.
    std::vector<std::optional<qint64>> owners{};
    std::optional<qint64> folderId{};
    std::vector<std::pair<qint64, QString>> texts{};
};

/// What the writer thread did with one batch.
struct ImportBatchWritten {
    /// The id of each row, none for a row that could not be kept.
    std::vector<std::optional<qint64>> ids;
    /// Why each row that could not be kept was not (empty for the others).
    std::vector<QString> refusals;
    std::vector<bool> textsKept;
};

/// Rows refused while the library was being repaired in the background (the damage they met is what is being
/// repaired) are written again once the repair has ended: the rebuilt library leaves an image whose capture is
/// under way to that capture, so a row given up here would be missing until the next start.
void retryAfterRepair(ScreenshotsDB& store, const ImportBatchRows& batch, bool repairing,
                      std::vector<std::optional<qint64>>& ids, std::vector<QString>& refusals)
{
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) {
            refused.push_back(i);
        }
    }
    if (refused.empty() || !(repairing || store.repairingInBackground())) {
        return;
    }
    store.waitForBackgroundRepair();
    std::vector<NewScreenshot> rows;
    for (const std::size_t i : refused) {
        rows.push_back(batch.rows[i]);
    }
    const std::vector<StoreResult<qint64>> again = store.insertScreenshots(rows, batch.folderId);
    for (std::size_t k = 0; k < refused.size() && k < again.size(); ++k) {
        if (again[k]) {
            ids[refused[k]] = *again[k];
            refusals[refused[k]].clear();
        } else {
            refusals[refused[k]] = again[k].error().plainDescription();
        }
    }
}

/// Writes a batch on the writer thread: its rows in one transaction, each image made its owner's alone and
/// given its thumbnail, then the texts.
ImportBatchWritten writeImportBatch(ScreenshotsDB& store, ImportBatchRows batch)
{
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        if (batch.owners[i]) {
            batch.rows[i].capturedAppBundleId = desktopEntryIdOfProcess(*batch.owners[i]);
        }
    }
    ImportBatchWritten written;
    if (!batch.rows.empty()) {
        const bool repairing = store.repairingInBackground();
        for (const StoreResult<qint64>& id : store.insertScreenshots(batch.rows, batch.folderId)) {
            written.ids.push_back(id ? std::optional<qint64>(*id) : std::nullopt);
            written.refusals.push_back(id ? QString() : id.error().plainDescription());
        }
        retryAfterRepair(store, batch, repairing, written.ids, written.refusals);
    }
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        if (!written.ids[i]) {
            continue;
        }
        // However the import wrote it, the image is its owner's alone.
        const QUrl image(batch.rows[i].path);
        if (image.isLocalFile()) {
            restrictFileToOwner(image.toLocalFile());
        }
        const std::optional<QString> path = thumbnailFilePath(*written.ids[i]);
        if (path && batch.thumbnails[i]) {
            QFile thumbnail(*path);
            if (thumbnail.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)) {
                thumbnail.write(*batch.thumbnails[i]); // a thumbnail that cannot be written is simply missing
            }
        }
    }
    if (!batch.texts.empty()) {
        written.textsKept = store.updateScreenshotTexts(batch.texts);
    }
    return written;
}

} // namespace

ScreenshotImportWriter::ScreenshotImportWriter(std::shared_ptr<ScreenshotsDB> store,
                                               std::function<void(const WrittenImports&)> written, QObject* parent)
    : QObject(parent), store_(std::move(store)), written_(std::move(written)), timer_(new QTimer(this))
{
    writer_.setMaxThreadCount(1);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ScreenshotImportWriter::writeNext);
}

ScreenshotImportWriter::~ScreenshotImportWriter() = default;

void ScreenshotImportWriter::add(ImportWrite write)
{
    if (write.captured) {
        ++capturesWriting_;
    }
    waiting_.push_back(std::move(write));
    writeNext();
}

void ScreenshotImportWriter::whenCapturesWritten(std::function<void()> done)
{
    if (capturesWriting_ > 0) {
        waitingForCaptures_.push_back(std::move(done));
    } else {
        done();
    }
}

void ScreenshotImportWriter::writeNext()
{
    if (writing_ || (waiting_.empty() && texts_.empty()) || !batchDue()) {
        return;
    }
    timer_->stop();
    lastBatch_.start();
    writing_ = true;
    std::vector<ImportWrite> batch = takeBatch();
    ImportBatchRows rows{.folderId = batch.empty() ? std::nullopt : batch.front().folderId};
    for (const ImportWrite& write : batch) {
        rows.rows.push_back(write.row);
        rows.thumbnails.push_back(write.thumbnail);
        rows.owners.push_back(write.ownerPid);
    }
    rows.texts = std::exchange(texts_, {});
    auto* watcher = new QFutureWatcher<ImportBatchWritten>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, batch = std::move(batch), texts = rows.texts]() mutable {
                watcher->deleteLater();
                writing_ = false;
                ImportBatchWritten written = watcher->future().takeResult();
                followWrittenRows(batch, written.ids);
                const auto captures =
                    std::count_if(batch.begin(), batch.end(), [](const ImportWrite& write) { return write.captured; });
                written_(WrittenImports{std::move(batch), std::move(written.ids), std::move(written.refusals),
                                        std::move(texts), std::move(written.textsKept)});
                // The reload started for the batch holds every capture written so far.
                if (captures > 0 && (capturesWriting_ -= int(captures)) == 0) {
                    for (std::function<void()>& done : std::exchange(waitingForCaptures_, {})) {
                        whenCapturesWritten(std::move(done));
                    }
                }
                writeNext();
            });
    watcher->setFuture(QtConcurrent::run(&writer_, [store = store_, rows = std::move(rows)]() mutable {
        return writeImportBatch(*store, std::move(rows));
    }));
}

bool ScreenshotImportWriter::batchDue()
{
    const qint64 wait = lastBatch_.isValid() ? importBatchIntervalMs - lastBatch_.elapsed() : 0;
    if (wait > 0 && waiting_.size() < importBatchRows &&
        std::none_of(waiting_.begin(), waiting_.end(), [](const ImportWrite& write) { return write.captured; })) {
        if (!timer_->isActive()) {
            timer_->start(static_cast<int>(wait));
        }
        return false;
    }
    return true;
}

std::vector<ImportWrite> ScreenshotImportWriter::takeBatch()
{
    // One folder per batch: the rows of a batch share their link.
    std::vector<ImportWrite> batch;
    const std::optional<qint64> folderId = waiting_.empty() ? std::nullopt : waiting_.front().folderId;
    auto next = waiting_.begin();
    while (next != waiting_.end() && batch.size() < importBatchRows && next->folderId == folderId) {
        batch.push_back(std::move(*next++));
    }
    waiting_.erase(waiting_.begin(), next);
    return batch;
}

void ScreenshotImportWriter::followWrittenRows(const std::vector<ImportWrite>& batch,
                                               const std::vector<std::optional<qint64>>& ids)
{
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::optional<qint64>& id = ids[i];
        if (id && batch[i].text) {
            auto* text = new QFutureWatcher<QString>(this);
            connect(text, &QFutureWatcherBase::finished, this, [this, text, id = *id] {
                text->deleteLater();
                texts_.emplace_back(id, text->result());
                writeNext();
            });
            text->setFuture(*batch[i].text);
        }
        if (id && batch[i].renamed) {
            // Renamed through a record of its own, before any list holds one: the list made next reads the
            // row as it is after the rename.
            if (std::optional<ScreenshotRow> row = store_->screenshotRow(*id)) {
                const ScreenshotPtr record = Screenshot::fromRow(std::move(*row), store_);
                record->renameScreenshotFile(true); // saves the name with the move, in one write
            }
        }
    }
}

} // namespace lumetrove
