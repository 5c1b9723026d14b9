#pragma once

#include "lumetrove/library/CapturedScreenshotInfo.h"
#include "lumetrove/library/ScreenshotRow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace lumetrove {

class ScreenshotsDB;

/// An imported or captured image's row on its way to the writer.
struct ImportWrite {
    NewScreenshot row{};
    std::optional<qint64> folderId{};
    std::optional<QByteArray> thumbnail{};
    std::optional<QFuture<QString>> text{};
    std::function<void()> stored{};
    /// The process that owned the captured window: the writer looks its application up.
    std::optional<qint64> ownerPid{};
    /// A capture: written without waiting for a batch to fill, waited for by `whenCapturesWritten`.
    bool captured = false;
    /// A capture saved under a name of its own: its file is renamed after the default name once stored.
    bool renamed = false;
    /// Told the id of a capture's row once it is stored.
    std::function<void(qint64)> kept{};
    /// Told, for an imported image, that its row could not be kept, and why.
    std::function<void(const SkippedImport&)> notKept{};
};

/// What the writer did with one batch.
struct WrittenImports {
    std::vector<ImportWrite> batch;
    /// The id of each row, none for a row that could not be kept, and why each such row was not.
    std::vector<std::optional<qint64>> ids;
    std::vector<QString> refusals;
    /// The texts recognised since the batch before, written with it, and whether each was kept.
    std::vector<std::pair<qint64, QString>> texts;
    std::vector<bool> textsKept;
};

/// Writes the rows of imported and captured images off the main thread, on a thread of its own: as many as
/// are waiting in one transaction (the rows of one folder), each image made its owner's alone and given its
/// thumbnail. A text still being recognised is written when it comes; a capture saved under a name of its
/// own is renamed after the default name once stored. Batches follow one another no faster than a few times
/// a second, unless one is full or holds a capture. Main thread; waits for the batch under way when it goes.
class ScreenshotImportWriter : public QObject {
    Q_OBJECT

public:
    /// `written` is told each batch on this thread, once it is in the library.
    ScreenshotImportWriter(std::shared_ptr<ScreenshotsDB> store, std::function<void(const WrittenImports&)> written,
                           QObject* parent = nullptr);
    ~ScreenshotImportWriter() override;

    void add(ImportWrite write);
    /// Calls `done` on this thread once every capture handed over so far is written and told to `written`; at
    /// once when none is waiting.
    void whenCapturesWritten(std::function<void()> done);

private:
    /// Hands the rows waiting (those of one folder) to the writer thread, unless it is busy or no batch is due.
    void writeNext();
    /// Whether the rows waiting go to the writer now: the first batch, a full one, one with a capture or one
    /// due; otherwise the timer is set to hand them on once due.
    bool batchDue();
    /// Takes the rows waiting of the next batch: the first of them, and those after of the same folder up to
    /// a batch's rows.
    std::vector<ImportWrite> takeBatch();
    /// After a batch was written: waits for the texts still being recognised, and renames the captures saved
    /// under a name of their own.
    void followWrittenRows(const std::vector<ImportWrite>& batch, const std::vector<std::optional<qint64>>& ids);

    std::shared_ptr<ScreenshotsDB> store_;
    std::function<void(const WrittenImports&)> written_;
    /// The rows and texts waiting for the writer, which writes one batch at a time.
    std::vector<ImportWrite> waiting_;
    std::vector<std::pair<qint64, QString>> texts_;
    bool writing_ = false;
    /// Captures handed over and not yet written, and the calls waiting for them.
    int capturesWriting_ = 0;
    std::vector<std::function<void()>> waitingForCaptures_;
    /// When the last batch was handed to the writer; the timer starts the next once it is due.
    QElapsedTimer lastBatch_;
    QTimer* timer_;
    /// Last, so that it waits for the batch under way before the rest goes.
    QThreadPool writer_;
};

} // namespace lumetrove
