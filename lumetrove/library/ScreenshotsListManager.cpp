#include "lumetrove/library/ScreenshotsListManager.h"

#include "lumetrove/library/DateRange.h"
#include "lumetrove/library/FullTextSearch.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/library/ScreenshotImportWriter.h"
#include "lumetrove/library/ScreenshotsDB.h"
#include "lumetrove/platform/Log.h"
#include "lumetrove/platform/Memory.h"

#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QMutex>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace lumetrove {

struct ScreenshotsListManager::Filters {
    std::optional<QString> searchText;
    std::optional<Folder> folder;
    std::optional<FolderSection> period;

    friend bool operator==(const Filters&, const Filters&) = default;
};

/// Where the first load waits, its first part handed over, until the window has painted it.
struct ScreenshotsListManager::FirstListGate {
    explicit FirstListGate(std::chrono::milliseconds wait) : longest(wait) {}

    const std::chrono::milliseconds longest;
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void waitAtMostLongest()
    {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, longest, [this] { return open; });
    }
    void openNow()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

ScreenshotsListManager::ScreenshotsListManager(std::shared_ptr<ScreenshotsDB> store, QObject* parent,
                                               std::chrono::milliseconds firstListRestWait)
    : QObject(parent), store_(std::move(store)), records_(std::make_shared<ScreenshotRecords>(store_)),
      cache_(std::make_shared<RowCache>()),
      firstListGate_(firstListRestWait.count() > 0 ? std::make_shared<FirstListGate>(firstListRestWait) : nullptr),
      imports_(std::make_unique<ScreenshotImportWriter>(
          store_, [this](const WrittenImports& written) { importsWritten(written); }))
{
    records_->setMadeHandler([this](const ScreenshotPtr& record) { recordMade(record); });
    startReload(Subject::none);
}

ScreenshotsListManager::~ScreenshotsListManager()
{
    // A load waiting for a window that will never paint reads on, and ends.
    firstListShown();
    // Lists handed out may outlive the manager; their records are then made for no one to observe.
    records_->setMadeHandler(nullptr);
}

void ScreenshotsListManager::firstListShown()
{
    if (firstListGate_) {
        firstListGate_->openNow();
        firstListGate_.reset();
    }
}

ScreenshotsDB& ScreenshotsListManager::store() const
{
    return *store_;
}

void ScreenshotsListManager::setScreenshots(ScreenshotList screenshots)
{
    ScreenshotListChange change = ScreenshotListChange::between(screenshots_, screenshots);
    publish(std::move(screenshots), std::move(change), loads_.next(), true);
}

void ScreenshotsListManager::publish(ScreenshotList screenshots, ScreenshotListChange change, quint64 generation,
                                     bool whole)
{
    if (!loads_.loaded()) {
        change.sameRecords = false; // the first list is news, even when empty
    }
    if (whole) {
        loads_.listedAt(generation);
    } else {
        loads_.partShown(generation);
    }
    screenshots_ = std::move(screenshots);
    emit screenshotsChanged(screenshots_, change);
}

void ScreenshotsListManager::replaceList(ScreenshotList screenshots, bool reload)
{
    const bool partShown = loads_.state() == ListLoads::State::partShown;
    reload = reload || loads_.inFlight() > 0;
    setScreenshots(std::move(screenshots));
    if (reload) {
        const quint64 generation = startReload(Subject::none);
        if (partShown) {
            loads_.restOfPartIs(generation);
        }
    }
}

void ScreenshotsListManager::setSearchFilter(QString searchFilter)
{
    searchFilter_ = std::move(searchFilter);
    startReload(Subject::none);
}

void ScreenshotsListManager::setFolderFilter(std::optional<Folder> folder)
{
    folderFilter_ = std::move(folder);
    emit folderFilterChanged(folderFilter_);
    startReload(Subject::folder);
}

void ScreenshotsListManager::setTimePeriod(std::optional<FolderSection> period)
{
    timePeriod_ = std::move(period);
    emit timePeriodChanged(timePeriod_);
    startReload(Subject::timePeriod);
}

ScreenshotsListManager::Filters ScreenshotsListManager::currentFilters() const
{
    // An empty search is no search; a search of blanks is passed on as it is.
    return Filters{searchFilter_.isEmpty() ? std::nullopt : std::optional<QString>(searchFilter_), folderFilter_,
                   timePeriod_};
}

namespace {

/// Reads the rows for these filters (all of them with none), each with its folder, and hands each to `take`.
/// Throws the store's failure, for the load to decide on.
void readRows(ScreenshotsDB& store, const std::optional<QString>& searchText, const std::optional<Folder>& folder,
              const std::optional<FolderSection>& period, const std::function<void(ScreenshotRow&&)>& take)
{
    const StoreResult<void> read = store.queryScreenshots(searchText, folder, period, take);
    if (!read && read.error().kind() != StoreError::Kind::noConnection) {
        read.value();
    }
}

/// Beyond this many changed rows, every row is read again in one query rather than each on its own.
constexpr std::size_t rowsReadOneByOne = 2000;

/// Whether the filters keep some screenshots out of the list.
bool restrictsList(const std::optional<QString>& searchText, const std::optional<Folder>& folder,
                   const std::optional<FolderSection>& period)
{
    return !ftsSearchConditions(folder ? folder->keywordsFilter : std::nullopt, searchText).empty() ||
           (folder && !folder->isSmartFolder) || dateRangeFilter(period).has_value();
}

/// Every row read anew, newest first. When `paged`, `firstRows` is handed a table of the newest `firstPageRows`
/// of them in the same read, while the rest is read. Throws the store's failure, for the load to decide on.
std::shared_ptr<const ScreenshotTable>
readEveryRow(ScreenshotsDB& store, bool paged,
             const std::function<void(std::shared_ptr<const ScreenshotTable>)>& firstRows)
{
    constexpr qsizetype firstPageRows = ScreenshotsListManager::firstPageRows;
    ScreenshotTable::Builder rows;
    std::vector<ScreenshotRow> first;
    qsizetype read = 0;
    const StoreResult<void> readAll = store.readScreenshotRows(
        [&](ScreenshotRow&& row) {
            if (paged && read++ < firstPageRows) {
                first.push_back(row);
            }
            rows.append(std::move(row));
        },
        firstPageRows,
        [&] {
            if (paged) {
                firstRows(std::make_shared<const ScreenshotTable>(std::move(first)));
            }
        });
    if (!readAll && readAll.error().kind() != StoreError::Kind::noConnection) {
        readAll.value();
    }
    return std::make_shared<const ScreenshotTable>(std::move(rows).finish());
}

/// `table` with the rows of the screenshots that `changes` names read again (and those deleted taken out), and
/// every screenshot's folder read again when a link changed. Throws the store's failure, for the load to decide
/// on.
std::shared_ptr<const ScreenshotTable> withChanges(ScreenshotsDB& store, std::shared_ptr<const ScreenshotTable> table,
                                                   const LibraryChanges& changes)
{
    if (!changes.screenshots.empty()) {
        std::vector<ScreenshotRow> rows;
        std::vector<qint64> removed;
        for (const qint64 id : changes.screenshots) {
            StoreResult<ScreenshotRow> row = store.screenshotRow(id);
            if (row) {
                rows.push_back(*std::move(row));
            } else if (row.error().kind() == StoreError::Kind::absent) {
                removed.push_back(id);
            } else {
                row.value(); // a failed read is no deleted row: the load decides
            }
        }
        table = std::make_shared<const ScreenshotTable>(table->changed(std::move(rows), removed));
    }
    if (changes.links) {
        table = std::make_shared<const ScreenshotTable>(table->withFolders(store.folderIdsOfScreenshots().value()));
    }
    return table;
}

} // namespace

std::vector<ScreenshotRow> ScreenshotsListManager::loadScreenshotRows(ScreenshotsDB& store,
                                                                      const std::optional<QString>& searchText,
                                                                      const std::optional<Folder>& folder,
                                                                      const std::optional<FolderSection>& period)
{
    std::vector<ScreenshotRow> rows;
    if (!loadRebuildingIndexOnce(store, [&] {
            rows.clear();
            readRows(store, searchText, folder, period, [&](ScreenshotRow&& row) { rows.push_back(std::move(row)); });
        })) {
        rows.clear();
    }
    return rows;
}

/// What a load hands to the manager's thread.
struct ScreenshotsListManager::Loaded {
    std::shared_ptr<const ScreenshotTable> table;
    /// The table's positions of the rows that the filters keep; none: every row.
    std::optional<std::vector<qint32>> positions;
    /// A later reload had started before this one's turn came: it read nothing, and its result is no list.
    bool superseded = false;
    /// Every row was read anew: text starts read before may be out of date.
    bool everythingRead = false;
};

/// A reload's list, and how it differs from the list shown when the reload started: worked out on the pool,
/// so that the main thread only follows it.
struct ScreenshotsListManager::Reloaded {
    Loaded loaded;
    ScreenshotList list;
    ScreenshotList base;
    ScreenshotListChange change;
    /// The first part of a load, whose whole list follows.
    bool firstPage = false;
    /// The text starts of the first rows of `list`, which are painted first.
    QHash<qint64, QString> snippets;
};

/// Every screenshot's row as the last load left it, and where that load stood in the library's changes.
struct ScreenshotsListManager::RowCache {
    /// Held by a load for as long as it reads and changes the rows.
    QMutex mutex;
    std::shared_ptr<const ScreenshotTable> table;
    std::optional<LibraryChangeCursor> cursor;
};

ScreenshotsListManager::Loaded ScreenshotsListManager::load(RowCache& cache,
                                                            const std::shared_ptr<ScreenshotsDB>& store,
                                                            const Filters& filters,
                                                            const std::function<void(Loaded)>& firstPage)
{
    Loaded loaded;
    if (!store->db()) {
        return loaded;
    }
    const QMutexLocker lock(&cache.mutex);
    const bool succeeded = loadRebuildingIndexOnce(*store, [&] {
        // Kept in the cache only once all is read: a failed try leaves the cache as it was, and its changes
        // are told again.
        std::optional<LibraryChangeCursor> cursor = cache.cursor;
        std::shared_ptr<const ScreenshotTable> table = cache.table;
        bool firstGiven = false;
        bool everythingRead = false;
        const auto giveFirst = [&](Loaded first) {
            if (firstPage && !firstGiven) {
                firstGiven = true;
                first.everythingRead = everythingRead;
                firstPage(std::move(first));
            }
        };
        const LibraryChanges changes = store->changesSince(cursor);
        everythingRead = !table || changes.everything || changes.screenshots.size() > rowsReadOneByOne;
        if (everythingRead) {
            // Newest first: an unfiltered list shows its first rows while the rest is read, in the same read.
            const bool paged = firstPage && !restrictsList(filters.searchText, filters.folder, filters.period);
            table = readEveryRow(*store, paged, [&](std::shared_ptr<const ScreenshotTable> first) {
                giveFirst(Loaded{std::move(first), std::nullopt});
            });
        } else {
            table = withChanges(*store, std::move(table), changes);
        }
        const std::optional<std::vector<qint64>> ids =
            store
                ->filteredScreenshotIds(filters.searchText, filters.folder, filters.period, firstPageRows,
                                        [&](const std::vector<qint64>& newest) {
                                            giveFirst(Loaded{table, table->positionsOf(newest)});
                                        })
                .value();
        if (!ids && table->size() > firstPageRows) {
            // Every row, the newest of them first.
            std::vector<qint32> newest(static_cast<std::size_t>(firstPageRows));
            std::iota(newest.begin(), newest.end(), 0);
            giveFirst(Loaded{table, std::move(newest)});
        }
        loaded.table = table;
        loaded.positions = ids ? std::optional(table->positionsOf(*ids)) : std::nullopt;
        loaded.everythingRead = everythingRead;
        cache.table = std::move(table);
        cache.cursor = cursor;
    });
    if (!succeeded) {
        loaded = Loaded{};
    }
    return loaded;
}

ScreenshotList ScreenshotsListManager::loadScreenshots()
{
    Loaded loaded = load(*cache_, store_, currentFilters());
    return ScreenshotList(std::move(loaded.table), std::move(loaded.positions), records_);
}

void ScreenshotsListManager::recordMade(const ScreenshotPtr& record)
{
    const qint64 id = record->id();
    connect(record.get(), &Screenshot::changed, this, [this, id] { emit screenshotChanged(id); });
    connect(record.get(), &Screenshot::stored, this, &ScreenshotsListManager::takeStoredRow);
}

void ScreenshotsListManager::takeStoredRow(const ScreenshotRow& row)
{
    // The list shows the row the write gave back at once, as a list newer than the loads under way: they may
    // have read the row before the write, so their results are dropped and the list loaded again. A filter may
    // keep or drop the row now, which a reload tells too.
    const bool filtered = currentFilters().searchText || folderFilter_ || timePeriod_;
    if (std::optional<ScreenshotList> swapped = screenshots_.withRow(row)) {
        replaceList(*std::move(swapped), filtered);
    } else if (filtered) {
        startReload(Subject::none);
    }
}

void ScreenshotsListManager::releaseRows()
{
    if (loads_.rowsReleased()) {
        return;
    }
    // The release stands for the read that comes with `reacquireRows`: the calls waiting for a list wait for
    // it, and a load under way is dropped (one not begun skips its work), since its list holds the rows.
    loads_.release();
    reloadedFilters_.reset();
    // A load under way keeps the cache it reads until it ends.
    cache_ = std::make_shared<RowCache>();
    ++snippetsGeneration_;
    snippets_ = {};
    snippetsAsked_ = {};
    screenshots_ = ScreenshotList();
    ScreenshotListChange change;
    change.sameIds = change.sameRecords = false;
    emit screenshotsChanged(screenshots_, change);
}

void ScreenshotsListManager::reacquireRows()
{
    if (!loads_.rowsReleased()) {
        return;
    }
    loads_.reacquire();
    startReload(Subject::none); // a first list again: its newest rows come first
}

namespace {

/// The text starts of the rows of `list` painted first, which come with them: a list of many rows holds none.
QHash<qint64, QString> firstTextSnippets(ScreenshotsDB& store, const ScreenshotList& list)
{
    std::vector<qint64> ids;
    for (qsizetype position = 0; position < std::min(list.size(), ScreenshotsListManager::firstPageRows); ++position) {
        const ScreenshotRow& row = list.row(position);
        if (!row.description && !row.textSnippet) {
            ids.push_back(row.id);
        }
    }
    return ids.empty() ? QHash<qint64, QString>()
                       : store.screenshotTextSnippets(ids).value_or(QHash<qint64, QString>());
}

/// Whether the first part `page` of a list, `change` from the list shown, shows nothing that list does not: it is
/// empty, or the list shown begins with its rows as they are.
bool showsNothingNew(const ScreenshotList& page, const ScreenshotListChange& change)
{
    const std::vector<ScreenshotListChange::Run>& runs = change.runs;
    return page.isEmpty() ||
           (change.changedRows.empty() && runs.size() <= 2 &&
            runs.front().kind == ScreenshotListChange::Run::Kind::kept && runs.front().count == page.size() &&
            (runs.size() == 1 || runs.back().kind == ScreenshotListChange::Run::Kind::removed));
}

} // namespace

QFutureWatcher<ScreenshotsListManager::Reloaded>* ScreenshotsListManager::watchReload(quint64 ticket, Subject subject)
{
    // The watcher belongs to the manager: once the manager is gone, no result is delivered. A load gives one
    // result, its list, or two: the first part of it, then the whole.
    auto* watcher = new QFutureWatcher<Reloaded>(this);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, ticket](int index) {
        Reloaded result = watcher->future().resultAt(index);
        if (result.firstPage) {
            showFirstPage(ticket, result);
        }
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, subject] {
        const QFuture<Reloaded> future = watcher->future();
        Reloaded reloaded = future.resultAt(future.resultCount() - 1);
        watcher->deleteLater();
        finishReload(ticket, reloaded, subject);
    });
    return watcher;
}

quint64 ScreenshotsListManager::startReload(Subject subject)
{
    if (loads_.rowsReleased()) {
        // Read when the list is shown again; its subject is sent once that list is in place.
        const quint64 generation = loads_.next();
        sendSubjectOnceListed(subject, generation);
        return generation;
    }
    const quint64 ticket = loads_.begin();
    auto* watcher = watchReload(ticket, subject);
    // A first part is shown only for a list of other filters (or the first list): one that stands in for a
    // list of the same filters, a reload after a write, would lose the rows below it and the place in them.
    const Filters filters = currentFilters();
    const bool paged = !loads_.loaded() || !reloadedFilters_ || !(filters == *reloadedFilters_);
    reloadedFilters_ = std::make_unique<Filters>(filters);
    // The list's rows are values that no thread changes: the pool reads those of the list shown now.
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [cache = cache_, store = store_, filters, generations = loads_.pool(), ticket, paged, base = screenshots_,
         records = records_, gate = firstListGate_](QPromise<Reloaded>& promise) mutable {
            // The rows it read and the list it was told against are let go here, before the manager learns that
            // the load has ended: from then on only its result holds them, and a result dropped is all of them.
            const auto letGo = qScopeGuard([&] {
                cache.reset();
                base = ScreenshotList();
            });
            // Keystrokes start reloads faster than a large library answers them:
            // one whose turn comes after a later one started would only hold the
            // connection while the list the user wants waits behind it.
            if (generations->latest.load(std::memory_order_acquire) != ticket) {
                Reloaded superseded;
                superseded.loaded.superseded = true;
                promise.addResult(std::move(superseded));
                return;
            }
            const auto showFirstPart = [&](Reloaded page) {
                promise.addResult(std::move(page));
                if (gate) {
                    gate->waitAtMostLongest();
                }
            };
            Reloaded reloaded = loadReloaded(*cache, store, filters, base, records,
                                             paged ? std::function<void(Reloaded)>(showFirstPart) : nullptr);
            if (ticket <= generations->released.load(std::memory_order_acquire)) {
                // The list let go of its rows while this load read them, and drops its result: the rows go here,
                // before the manager hears that the load has ended and gives their memory back.
                reloaded = Reloaded();
                reloaded.loaded.superseded = true;
            }
            promise.addResult(std::move(reloaded));
        }));
    return ticket;
}

ScreenshotsListManager::Reloaded ScreenshotsListManager::loadReloaded(
    RowCache& cache, const std::shared_ptr<ScreenshotsDB>& store, const Filters& filters, ScreenshotList shown,
    const std::shared_ptr<ScreenshotRecords>& records, const std::function<void(Reloaded)>& showFirstPart)
{
    bool firstShown = false;
    const auto showFirst = [&](Loaded first) {
        Reloaded page;
        page.firstPage = true;
        page.loaded.everythingRead = first.everythingRead;
        page.list = ScreenshotList(std::move(first.table), std::move(first.positions), records);
        page.base = shown;
        page.change = ScreenshotListChange::between(shown, page.list);
        // A list that begins with these rows already shows them: it stays until the whole list comes.
        if (showsNothingNew(page.list, page.change)) {
            return;
        }
        shown = page.list;
        firstShown = true;
        page.snippets = firstTextSnippets(*store, page.list);
        showFirstPart(std::move(page));
    };
    Reloaded reloaded;
    reloaded.loaded = load(cache, store, filters,
                           showFirstPart ? std::function<void(Loaded)>(showFirst) : std::function<void(Loaded)>());
    reloaded.list = ScreenshotList(reloaded.loaded.table, reloaded.loaded.positions, records);
    // The whole list is told against its first part, which is shown by then.
    reloaded.base = shown;
    reloaded.change = ScreenshotListChange::between(shown, reloaded.list);
    if (!firstShown) {
        reloaded.snippets = firstTextSnippets(*store, reloaded.list);
    }
    return reloaded;
}

void ScreenshotsListManager::showFirstPage(quint64 ticket, Reloaded& page)
{
    if (!loads_.mayShowPart(ticket)) {
        return;
    }
    takeTextSnippets(ticket, page);
    ScreenshotListChange change = page.base.sharesRowsWith(screenshots_)
                                      ? std::move(page.change)
                                      : ScreenshotListChange::between(screenshots_, page.list);
    change.loadPart = ScreenshotListChange::LoadPart::first;
    publish(std::move(page.list), std::move(change), ticket, false);
}

void ScreenshotsListManager::finishReload(quint64 ticket, Reloaded& reloaded, Subject subject)
{
    loads_.end();
    if (reloaded.loaded.superseded || loads_.droppedByRelease(ticket)) {
        // The list of a later reload stands for this one: its subject is sent once that list is in place.
        sendSubjectOnceListed(subject, loads_.started());
        if (loads_.rowsReleased() && loads_.inFlight() == 0) {
            // The rows of a load that ended after the list let go of its rows are gone by now (the load dropped
            // them): they go back to the system, with the pages it read.
            QThreadPool::globalInstance()->start([store = store_] {
                store->releaseCaches();
                returnFreedMemoryToSystem();
            });
        }
        return;
    }
    if (loads_.mayList(ticket)) {
        // The first part of this load is shown: its whole list ends the load's one change, even when the part
        // was all of it.
        const bool rest = loads_.isRestOfPart(ticket);
        takeTextSnippets(ticket, reloaded);
        // An unchanged table is shared from load to load, so the same rows of it are the same list; a changed
        // row makes a new table, and so a new list. The first list is published even when empty.
        if (!(reloaded.list == screenshots_) || !loads_.loaded() || rest) {
            // Worked out against the list shown when the reload started (or its first part); another one since
            // is compared here.
            ScreenshotListChange change = reloaded.base.sharesRowsWith(screenshots_)
                                              ? std::move(reloaded.change)
                                              : ScreenshotListChange::between(screenshots_, reloaded.list);
            if (rest) {
                change.loadPart = ScreenshotListChange::LoadPart::rest;
            }
            publish(std::move(reloaded.list), std::move(change), ticket, true);
        } else {
            loads_.listedAt(ticket);
        }
        sendSubject(subject);
    } else {
        // A later list is shown, or the first part of one, whose whole list the subject then waits for.
        sendSubjectOnceListed(subject, loads_.shown() > loads_.listed() ? loads_.shown() : ticket);
    }
    std::vector<std::function<void()>> ready;
    for (auto waiting = waitingForList_.begin(); waiting != waitingForList_.end();) {
        if (waiting->first <= loads_.listed()) {
            ready.push_back(std::move(waiting->second));
            waiting = waitingForList_.erase(waiting);
        } else {
            ++waiting;
        }
    }
    for (const std::function<void()>& done : ready) {
        done();
    }
}

void ScreenshotsListManager::sendSubjectOnceListed(Subject subject, quint64 generation)
{
    if (subject == Subject::none) {
        return;
    }
    if (generation <= loads_.listed()) {
        sendSubject(subject);
    } else {
        waitingForList_.emplace_back(generation, [this, subject] { sendSubject(subject); });
    }
}

namespace {

/// Text starts held at most: many screenfuls of rows.
constexpr qsizetype heldTextSnippets = 4096;

} // namespace

void ScreenshotsListManager::takeTextSnippets(quint64 ticket, const Reloaded& reloaded)
{
    if (reloaded.loaded.everythingRead && ticket > snippetsLetGoAt_) {
        // Read before the library was read anew: asked for again when painted.
        snippetsLetGoAt_ = ticket;
        ++snippetsGeneration_;
        snippets_.clear();
        snippetsAsked_.clear();
    }
    if (snippets_.size() + reloaded.snippets.size() > heldTextSnippets) {
        snippets_.clear();
    }
    snippets_.insert(reloaded.snippets);
}

std::optional<QString> ScreenshotsListManager::listedTextSnippet(qint64 id) const
{
    const auto found = snippets_.constFind(id);
    return found == snippets_.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void ScreenshotsListManager::loadTextSnippets(const std::vector<qint64>& ids)
{
    std::vector<qint64> asked;
    for (const qint64 id : ids) {
        if (!snippets_.contains(id) && !snippetsAsked_.contains(id)) {
            snippetsAsked_.insert(id);
            asked.push_back(id);
        }
    }
    if (asked.empty()) {
        return;
    }
    auto* watcher = new QFutureWatcher<QHash<qint64, QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, asked, generation = snippetsGeneration_] {
        watcher->deleteLater();
        if (generation == snippetsGeneration_) {
            const QHash<qint64, QString> read = watcher->future().result();
            // The rows shown now asked last: the text starts of others are let go of first.
            if (snippets_.size() + read.size() > heldTextSnippets) {
                snippets_.clear();
            }
            for (const qint64 id : asked) {
                snippetsAsked_.remove(id);
                // A screenshot gone since holds nothing: its row is not listed for long.
                snippets_.insert(id, read.value(id));
            }
        }
        emit textSnippetsLoaded(asked);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [store = store_, asked] {
        return store->screenshotTextSnippets(asked).value_or(QHash<qint64, QString>());
    }));
}

void ScreenshotsListManager::sendSubject(Subject subject)
{
    switch (subject) {
    case Subject::none:
        break;
    case Subject::folder:
        folderFilterSubject_ = folderFilter_;
        emit folderFilterSubjectChanged(folderFilterSubject_);
        break;
    case Subject::timePeriod:
        timePeriodSubject_ = timePeriod_;
        emit timePeriodSubjectChanged(timePeriodSubject_);
        break;
    }
}

void ScreenshotsListManager::reload()
{
    startReload(Subject::none);
}

void ScreenshotsListManager::whenListed(std::function<void()> done)
{
    // The captures handed to the writer are listed once written: the reload after their batch lists them.
    imports_->whenCapturesWritten([this, done = std::move(done)]() mutable {
        if (loads_.state() == ListLoads::State::listed) {
            done();
        } else {
            waitingForList_.emplace_back(loads_.started(), std::move(done));
        }
    });
}

void ScreenshotsListManager::discardCapturedImage(const CapturedScreenshotInfo& info)
{
    const QUrl url(info.screenshotPath);
    if (url.isLocalFile()) {
        QFile::remove(url.toLocalFile());
    }
    (void)store().forgetNewImage(info.screenshotPath);
}

void ScreenshotsListManager::setRecognizedText(qint64 screenshotId, const QString& text)
{
    // An empty text is stored too: the row no longer awaits one.
    if (!store().updateScreenshotText(screenshotId, text) || text.isEmpty()) {
        return;
    }
    if (const ScreenshotPtr record = records_->held(screenshotId)) {
        record->takeRecognizedText(text);
    }
    // The listed row takes its start, and a search under way may now match it.
    startReload(Subject::none);
}

void ScreenshotsListManager::deleteScreenshots(const std::set<qsizetype>& positions)
{
    const ScreenshotList before = screenshots_;
    std::vector<qsizetype> deleted;
    for (const qsizetype position : positions) {
        if (position < 0 || position >= before.size()) {
            continue;
        }
        const ScreenshotPtr screenshot = before.at(position);
        // Recorded before the image goes to the Trash, so that a delete cut short is finished on the next open.
        const QString path = screenshot->imageUrl() ? screenshot->imageUrl()->toString(QUrl::FullyEncoded) : QString();
        if (const StoreResult<void> recorded = store().recordDelete(screenshot->id(), path); !recorded) {
            const QString& error = recorded.error().description();
            systemLog(QStringLiteral("Failed to move screenshot to trash: ") + error);
            reportLibraryProblem(QStringLiteral("“%1” could not be deleted: %2")
                                     .arg(screenshot->name().value_or(screenshot->defaultName()), error));
            continue;
        }
        if (!screenshot->deleteFiles()) {
            continue; // the image stays, and so does its row
        }
        (void)store().deleteScreenshot(screenshot->id());
        records_->forget(screenshot->id());
        deleted.push_back(position);
    }
    if (deleted.empty()) {
        return;
    }
    // A reload still under way may have read the deleted rows.
    replaceList(before.without(deleted), false);
}

std::optional<qint64> ScreenshotsListManager::totalScreenshotCount()
{
    return store().countScreenshots();
}

void ScreenshotsListManager::addImportedScreenshots(const QList<CapturedScreenshotInfo>& infos,
                                                    std::function<void()> stored,
                                                    std::function<void(const SkippedImport&)> notKept)
{
    // The folder is the one selected when the file came, as for a capture.
    const std::optional<qint64> folderId =
        folderFilter_ && !folderFilter_->isSmartFolder ? std::optional(folderFilter_->id) : std::nullopt;
    for (qsizetype i = 0; i < infos.size(); ++i) {
        const CapturedScreenshotInfo& info = infos[i];
        ImportWrite write{NewScreenshot{.name = info.screenshotFilename,
                                        .path = info.screenshotPath,
                                        .text = info.recognizedText,
                                        .wasImported = true,
                                        .textToCome = info.pendingRecognizedText.has_value()},
                          folderId, info.thumbnail, info.pendingRecognizedText,
                          i + 1 == infos.size() ? stored : nullptr};
        write.notKept = notKept;
        imports_->add(std::move(write));
    }
    if (infos.isEmpty() && stored) {
        stored();
    }
}

void ScreenshotsListManager::addScreenshot(const CapturedScreenshotInfo& info, bool wasImported,
                                           std::function<void(qint64)> kept)
{
    std::optional<QString> appName;
    std::optional<qint64> ownerPid;
    std::optional<QString> assistantTask;
    if (const std::optional<WindowDetails>& details = info.windowDetails) {
        appName = details->applicationName;
        ownerPid = details->applicationOwnerPID;
        assistantTask = details->aiAssistantTask;
    }
    // A grab named after its default name already is inserted under that name, with the time it was made for.
    const bool named = !wasImported && info.createdAt.has_value();
    const std::optional<qint64> folderId =
        folderFilter_ && !folderFilter_->isSmartFolder ? std::optional(folderFilter_->id) : std::nullopt;
    imports_->add(
        ImportWrite{.row = NewScreenshot{.name = named ? screenshotDefaultName(screenshotCreatedDate(info.createdAt))
                                                       : info.screenshotFilename,
                                         .path = info.screenshotPath,
                                         .text = info.recognizedText,
                                         .capturedAppName = appName,
                                         .isAIAssistantTask = assistantTask.has_value(),
                                         .aiAssistantTask = assistantTask,
                                         .wasImported = wasImported,
                                         .createdAt = named ? info.createdAt : std::nullopt,
                                         .textToCome = info.pendingRecognizedText.has_value()},
                    .folderId = folderId,
                    .thumbnail = info.thumbnail,
                    .text = info.pendingRecognizedText,
                    .ownerPid = ownerPid,
                    .captured = true,
                    .renamed = !wasImported && !named,
                    .kept = std::move(kept)});
}

void ScreenshotsListManager::importsWritten(const WrittenImports& written)
{
    bool textShown = false;
    for (std::size_t i = 0; i < written.texts.size(); ++i) {
        const auto& [id, text] = written.texts[i];
        if (written.textsKept[i] && !text.isEmpty()) {
            if (const ScreenshotPtr record = records_->held(id)) {
                record->takeRecognizedText(text);
            }
            textShown = true;
        }
    }
    if (!written.batch.empty() || textShown) {
        startReload(Subject::none);
    }
    tellBatchWritten(written.batch, written.ids, written.refusals);
}

void ScreenshotsListManager::tellBatchWritten(const std::vector<ImportWrite>& batch,
                                              const std::vector<std::optional<qint64>>& ids,
                                              const std::vector<QString>& refusals)
{
    bool imported = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i].captured) {
            imported = true;
            if (!ids[i] && batch[i].notKept) {
                // The file is in the library's folder, and the next start lists it from there.
                const QString reason = i < refusals.size() && !refusals[i].isEmpty()
                                           ? refusals[i]
                                           : QStringLiteral("the library could not be written");
                batch[i].notKept(
                    {QUrl(batch[i].row.path).fileName(),
                     QStringLiteral("it was saved but not added to the library (%1); it is listed at the next "
                                    "start once there is room")
                         .arg(reason)});
            }
            continue;
        }
        if (ids[i] && batch[i].thumbnail) {
            emit thumbnailWritten(*ids[i]);
        }
        if (ids[i] && batch[i].kept) {
            batch[i].kept(*ids[i]);
        }
    }
    if (imported) {
        emit thumbnailsChanged();
    }
    for (const ImportWrite& write : batch) {
        if (write.stored) {
            write.stored();
        }
    }
}

} // namespace lumetrove
