/*
 * Resolves the library's data directory under the platform's generic data location and its named
 * subdirectories, creating whichever is missing, and can tighten an existing tree to owner-only
 * permissions. Every path function goes through appDataDirectory, so each call checks the disk
 * again and may create directories. createDirectory makes the parents with default permissions and
 * only the last directory with 0700. restrictTreeToOwner walks a tree without following links.
 * Failures are logged through printLine and come back as nullopt.
 */
#include "lumetrove/library/DataDirectories.h"

#include "lumetrove/platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace lumetrove {
namespace {

/// Creates the directory, readable by its owner only, with its missing parents (made as any other program
/// would make them); the error's description on failure.
std::optional<QString> createDirectory(const QString& path)
{
    const std::filesystem::path directory(path.toStdString());
    std::error_code error;
    // Any error here is not checked on its own: a missing parent makes the mkdir below fail, and
    // that failure is reported.
    std::filesystem::create_directories(directory.parent_path(), error);
    // A concurrent caller may have made it between our test and our creation: that is success too.
    if (::mkdir(directory.c_str(), S_IRWXU) != 0 && !QFileInfo(path).isDir()) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return std::nullopt;
}

/// Gives every entry below `directory` (not following links) owner-only permissions: 0700 for directories,
/// 0600 for everything else; the directory itself last, for it tells that the work is done.
void restrictTreeToOwner(const std::filesystem::path& directory)
{
    std::error_code error;
    // The iterator does not descend into symlinked directories by default, and symlink_status
    // reports a link as neither directory nor regular file, so links are skipped.
    for (auto entry = std::filesystem::recursive_directory_iterator(directory, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::filesystem::file_status status = entry->symlink_status(error);
        if (error) {
            break;
        }
        if (std::filesystem::is_directory(status)) {
            ::chmod(entry->path().c_str(), S_IRWXU);
        } else if (std::filesystem::is_regular_file(status)) {
            ::chmod(entry->path().c_str(), S_IRUSR | S_IWUSR);
        }
    }
    // On an iteration error the root keeps its group and other bits, so the check in
    // restrictDataDirectoryToOwner finds it still open and walks the whole tree again on the next
    // call.
    if (error) {
        printLine(QStringLiteral("Could not restrict the library to its owner: ") +
                  QString::fromStdString(error.message()));
        return;
    }
    ::chmod(directory.c_str(), S_IRWXU);
}

std::optional<QString> subdirectory(const QString& name, const QString& failureLine)
{
    const std::optional<QString> base = appDataDirectory();
    // On this path two lines are logged: the one from appDataDirectory and this one.
    if (!base) {
        printLine(QStringLiteral("Could not locate the app's data directory."));
        return std::nullopt;
    }
    const QString path = *base + QLatin1Char('/') + name;
    // An existing path is returned unchanged, and its permissions are not touched.
    if (QFileInfo::exists(path)) {
        return path;
    }
    if (const std::optional<QString> error = createDirectory(path)) {
        printLine(failureLine + *error);
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<QString> appDataDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        printLine(QStringLiteral("Failed to locate the Application Support directory."));
        return std::nullopt;
    }
    const QString path = dataHome + QStringLiteral("/Lumetrove");
    if (QFileInfo::exists(path)) {
        return path;
    }
    if (const std::optional<QString> error = createDirectory(path)) {
        printLine(QStringLiteral("Failed to create the application data directory: ") + *error);
        return std::nullopt;
    }
    printLine(QStringLiteral("Created the application data directory at ") + path);
    return path;
}

std::optional<QString> databaseFilePath()
{
    const std::optional<QString> base = appDataDirectory();
    if (!base) {
        printLine(QStringLiteral("Could not locate the app's data directory."));
        return std::nullopt;
    }
    return *base + QStringLiteral("/db.sqlite3");
}

std::optional<QString> screenshotsDirectory()
{
    return subdirectory(QStringLiteral("Screenshots"), QStringLiteral("Could not create Screenshots directory: "));
}

std::optional<QString> thumbnailsDirectory()
{
    return subdirectory(QStringLiteral("Thumbnails"), QStringLiteral("Could not create Thumbnails directory: "));
}

std::optional<QString> previewsDirectory()
{
    return subdirectory(QStringLiteral("Previews"), QStringLiteral("Could not create Previews directory: "));
}

void restrictDataDirectoryToOwner()
{
    const std::optional<QString> base = appDataDirectory();
    if (!base) {
        return;
    }
    struct stat status {};
    // lstat does not follow a link that stands in place of the directory. For example, mode 0755
    // has group and other bits 0055 and goes on to the walk, while 0700 has 0000 and returns here.
    if (::lstat(QFile::encodeName(*base).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return; // made by this program, or tightened before
    }
    restrictTreeToOwner(std::filesystem::path(base->toStdString()));
}

QString thumbnailFileName(qint64 screenshotId)
{
    // For example, id 42 gives "thumbnail-42.png".
    return QStringLiteral("thumbnail-%1.png").arg(screenshotId);
}

std::optional<QString> thumbnailFilePath(qint64 screenshotId)
{
    const std::optional<QString> directory = thumbnailsDirectory();
    if (!directory) {
        return std::nullopt;
    }
    // Each call looks up the thumbnails directory again and may create it.
    return *directory + QLatin1Char('/') + thumbnailFileName(screenshotId);
}

} // namespace lumetrove
