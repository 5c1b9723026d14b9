/*
 * Presents the manager's screenshot list as a one-column Qt list model, with roles for name, date,
 * description, processing state and app id. It keeps its own list. follow() moves that list to a
 * new one by replaying the change's runs of kept, removed and inserted rows as row signals, and
 * locate() maps each row into the new or old list while that replay is under way. Descriptions
 * missing from a row are fetched in batches around the painted row, and textSnippetsLoaded and
 * screenshotChanged repaint the affected rows.
 */
#include "lumetrove/browser/ScreenshotListModel.h"

#include "lumetrove/library/ScreenshotsListManager.h"

namespace lumetrove {

namespace {

QString displayNameOf(const std::optional<QString>& name, const QString& defaultName)
{
    if (name) {
        return *name;
    }
    // The default name's time "hh.mm.ss AM" loses its last part to this rule, as the path rule has it.
    const qsizetype slash = defaultName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = defaultName.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last slash and not right after it, so a leading dot in the last
    // segment is kept: "a/.b" stays whole, while "a/b.c" becomes "a/b".
    if (dot > slash + 1) {
        return defaultName.left(dot);
    }
    return defaultName;
}

} // namespace

QString rowDisplayName(const ScreenshotRow& row)
{
    // When a stored name exists the default is never used, so an empty string is passed instead of
    // building one from the creation date.
    return displayNameOf(row.name, row.name ? QString() : screenshotDefaultName(screenshotCreatedDate(row.createdAt)));
}

QString rowDescription(const ScreenshotRow& row)
{
    if (row.description) {
        return *row.description;
    }
    // Falls back from the description to the stored snippet, then to the first
    // screenshotTextSnippetLength characters of the full text, and to an empty string when all
    // three are absent.
    return row.textSnippet.value_or(row.text.value_or(QString()).left(screenshotTextSnippetLength));
}

// manager_ is kept as a reference and called from data(), so the manager must outlive the model;
// screenshots_ starts from the manager's current list.
ScreenshotListModel::ScreenshotListModel(ScreenshotsListManager& manager, QObject* parent)
    : QAbstractListModel(parent), manager_(manager), screenshots_(manager.screenshots())
{
    connect(&manager, &ScreenshotsListManager::screenshotsChanged, this, &ScreenshotListModel::follow);
    connect(&manager, &ScreenshotsListManager::screenshotChanged, this, &ScreenshotListModel::screenshotChanged);
    connect(&manager, &ScreenshotsListManager::textSnippetsLoaded, this, &ScreenshotListModel::textSnippetsLoaded);
}

int ScreenshotListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // While follow() is replaying runs, the count is the new rows told so far plus the old rows
    // not yet consumed: 2 told rows, 5 old rows and 3 consumed give 4.
    return static_cast<int>(following_ ? followedRows_ + screenshots_.size() - followedFrom_ : screenshots_.size());
}

QModelIndex ScreenshotListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0 || parent.isValid() || row >= rowCount()) {
        return QModelIndex();
    }
    return createIndex(row, column);
}

// Rows before followedRows_ come from following_, the rest from screenshots_ shifted by
// followedFrom_ - followedRows_; with followedRows_ 5 and followedFrom_ 3, row 6 reads old
// position 4.
std::pair<const ScreenshotList*, qsizetype> ScreenshotListModel::locate(int row) const
{
    if (!following_) {
        return {&screenshots_, row};
    }
    if (row < followedRows_) {
        return {&*following_, row};
    }
    return {&screenshots_, row - followedRows_ + followedFrom_};
}

QVariant ScreenshotListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto [list, position] = locate(index.row());
    const ScreenshotRow& row = list->row(position);
    if (role == IdRole) {
        return row.id;
    }
    if (role == ScreenshotRole) {
        return QVariant::fromValue(list->at(position));
    }
    // The row shows the stored values (a kept write comes back as the listed row); a held record adds what is
    // never stored: the AI's answer before it is confirmed, and the request under way.
    const ScreenshotPtr record = manager_.heldScreenshot(row.id);
    // Rows with neither a description nor a snippet may start a snippet load and show an empty
    // string for now.
    const auto description = [&] {
        if (record && record->unconfirmedAIDescription()) {
            return *record->unconfirmedAIDescription();
        }
        return listedDescription(index.row(), row);
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // An unconfirmed AI name from the held record replaces the stored name; with no held
        // record the stored or default name is shown.
        return record && record->unconfirmedAIName() ? *record->unconfirmedAIName() : rowDisplayName(row);
    case DetailTextRole:
        return screenshotDisplayDate(screenshotCreatedDate(row.createdAt)) + QStringLiteral("  ") + description();
    case DateRole:
        return screenshotDisplayDate(screenshotCreatedDate(row.createdAt));
    case DescriptionRole:
        return description();
    case ProcessingRole:
        // False when the manager holds no record for this id.
        return record && record->currentlyAIProcessing();
    case AppBundleIdRole:
        return row.capturedAppBundleId ? QVariant(*row.capturedAppBundleId) : QVariant();
    default:
        return {};
    }
}

// Keeps Qt's base role names and adds the names under which QML delegates read the custom roles.
QHash<int, QByteArray> ScreenshotListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ScreenshotRole, "screenshot");
    names.insert(DetailTextRole, "detailText");
    names.insert(IdRole, "screenshotId");
    names.insert(DateRole, "date");
    names.insert(DescriptionRole, "description");
    names.insert(ProcessingRole, "processing");
    names.insert(AppBundleIdRole, "appBundleId");
    return names;
}

ScreenshotPtr ScreenshotListModel::screenshotAt(int row) const
{
    // Returns null outside 0 to rowCount()-1; during follow() the row goes through locate as in
    // data().
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const auto [list, position] = locate(row);
    return list->at(position);
}

void ScreenshotListModel::follow(const ScreenshotList& screenshots, const ScreenshotListChange& change)
{
    // Beyond this many runs of inserted and removed rows, telling each costs the views more than a reset.
    constexpr std::size_t mostRuns = 64;
    // Sums the old list's length (kept plus removed) and the new list's length (kept plus
    // inserted) from the runs, to check them against the two lists.
    qsizetype before = 0;
    qsizetype after = 0;
    for (const ScreenshotListChange::Run& run : change.runs) {
        before += run.kind == ScreenshotListChange::Run::Kind::inserted ? 0 : run.count;
        after += run.kind == ScreenshotListChange::Run::Kind::removed ? 0 : run.count;
    }
    // A change told of other lists than these two (it never is) is no change to follow either.
    if (change.runs.size() > mostRuns || before != screenshots_.size() || after != screenshots.size()) {
        beginResetModel();
        screenshots_ = screenshots;
        endResetModel();
        return;
    }
    const bool moves = !change.sameIds;
    following_ = screenshots;
    followedRows_ = 0;
    followedFrom_ = 0;
    // Each run is told at row followedRows_, and the counters move between begin and end so views
    // see the count before and after. Old 5 rows with runs kept 2, removed 1, inserted 3, kept 2:
    // row 2 removed (5 to 4), rows 2 to 4 inserted (4 to 7), ending at followedRows_ 7 and
    // followedFrom_ 5.
    for (const ScreenshotListChange::Run& run : change.runs) {
        const int first = static_cast<int>(followedRows_);
        const int last = static_cast<int>(followedRows_ + run.count - 1);
        switch (run.kind) {
        case ScreenshotListChange::Run::Kind::kept:
            followedRows_ += run.count;
            followedFrom_ += run.count;
            break;
        case ScreenshotListChange::Run::Kind::removed:
            beginRemoveRows(QModelIndex(), first, last);
            followedFrom_ += run.count;
            endRemoveRows();
            break;
        case ScreenshotListChange::Run::Kind::inserted:
            beginInsertRows(QModelIndex(), first, last);
            followedRows_ += run.count;
            endInsertRows();
            break;
        }
    }
    // After the last run followedRows_ equals the new list's size and followedFrom_ the old one's,
    // so dropping following_ leaves rowCount unchanged.
    screenshots_ = screenshots;
    following_.reset();
    // Runs of consecutive changed rows, one signal each.
    const std::vector<qsizetype>& changed = change.changedRows;
    // The rows are walked in the given order, so 3, 4, 5, 9 give two signals: 3 to 5, then 9 to 9.
    for (std::size_t first = 0; first < changed.size();) {
        std::size_t last = first;
        while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1) {
            ++last;
        }
        emit dataChanged(index(static_cast<int>(changed[first])), index(static_cast<int>(changed[last])));
        first = last + 1;
    }
    // Emitted only when sameIds is false, after every row signal.
    if (moves) {
        emit followed();
    }
}

QString ScreenshotListModel::listedDescription(int modelRow, const ScreenshotRow& row) const
{
    if (row.description || row.textSnippet) {
        return rowDescription(row);
    }
    // The manager's snippet cache is checked before any load is started.
    if (std::optional<QString> snippet = manager_.listedTextSnippet(row.id)) {
        return *std::move(snippet);
    }
    // Asked for once for a screenful and more around the row, as the view paints the rows it shows.
    constexpr int before = 96;
    constexpr int after = 224;
    // With modelRow 50 the window is rows 0 to 273, clipped to rowCount; only rows lacking both
    // description and snippet are requested, and empty text is shown until textSnippetsLoaded
    // repaints them.
    std::vector<qint64> ids;
    const int last = std::min(rowCount(), modelRow + after);
    for (int other = std::max(0, modelRow - before); other < last; ++other) {
        const auto [list, position] = locate(other);
        const ScreenshotRow& listed = list->row(position);
        if (!listed.description && !listed.textSnippet) {
            ids.push_back(listed.id);
        }
    }
    manager_.loadTextSnippets(ids);
    return QString();
}

void ScreenshotListModel::textSnippetsLoaded(const std::vector<qint64>& ids)
{
    // One dataChanged spans the lowest to the highest row found, so rows in between that were not
    // loaded are repainted too; ids no longer listed are skipped, and nothing is emitted if none
    // are found.
    std::optional<qsizetype> first;
    std::optional<qsizetype> last;
    for (const qint64 id : ids) {
        if (const std::optional<qsizetype> position = screenshots_.indexOf(id)) {
            first = first ? std::min(*first, *position) : *position;
            last = last ? std::max(*last, *position) : *position;
        }
    }
    if (first) {
        emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(*last)),
                         {DetailTextRole, DescriptionRole});
    }
}

void ScreenshotListModel::screenshotChanged(qint64 id)
{
    // An id not in the list is ignored; otherwise that one row is repainted for all roles.
    if (const std::optional<qsizetype> position = screenshots_.indexOf(id)) {
        const QModelIndex changed = index(static_cast<int>(*position));
        emit dataChanged(changed, changed);
    }
}

} // namespace lumetrove
