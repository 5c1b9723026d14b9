#include "lumetrove/platform/UserDefaults.h"

#include "lumetrove/platform/Log.h"
#include "lumetrove/platform/UserMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace lumetrove::UserDefaults {
namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QSettings store()
{
    return QSettings(QStringLiteral("Lumetrove"), QStringLiteral("Lumetrove"));
}

QString settingsPath()
{
    // Asked of a store whose file is never there: the settings object reads its file as it is made, and the
    // path is known only to it (it keeps the folder it found first for the whole process).
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumetrove"),
                          QStringLiteral("Lumetrove-path"));
    return QFileInfo(probe.fileName()).absolutePath() + QStringLiteral("/Lumetrove.conf");
}

// The settings are read from a regular file only: the settings object opens whatever is in its place, and
// opening a FIFO waits for a writer forever (a device may do anything). Such a thing is set aside and told; the
// defaults hold. A folder cannot be opened as a file: it reads as no settings, and a write there fails and is
// told where the value was given. True when the store may be read.
bool readable()
{
    const QString path = settingsPath();
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return true;
    }
    const QString base = path + QStringLiteral(".not-a-file-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString aside = base;
    for (int number = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++number) {
        aside = base + QLatin1Char('-') + QString::number(number);
    }
    if (::rename(name.constData(), QFile::encodeName(aside).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        systemLog(QStringLiteral("The settings file is not a regular file and could not be set aside: ") + why);
        tellUser(QStringLiteral("The settings file “%1” is not a regular file and could not be set aside (%2): "
                                "the defaults are used, and settings cannot be saved until it is moved away.")
                     .arg(path, why));
        return false;
    }
    systemLog(QStringLiteral("The settings file was not a regular file: set aside as ") + aside);
    tellUser(QStringLiteral("The settings file “%1” was not a regular file: it was set aside as “%2”, and the "
                            "defaults are used.")
                 .arg(path, aside));
    return true;
}

// QSettings writes through a temporary file that takes over the permissions of the file it replaces, so an
// owner-only file that exists before the first write keeps the key from ever being readable by others.
void prepareFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(ownerOnly);
        }
        return;
    }
    QFile::setPermissions(path, ownerOnly);
}

bool write(const std::function<void(QSettings&)>& change)
{
    if (!readable()) {
        return false;
    }
    QSettings settings = store();
    prepareFile(settings.fileName());
    change(settings);
    settings.sync();
    QFile::setPermissions(settings.fileName(), ownerOnly);
    return settings.status() == QSettings::NoError;
}

} // namespace

QVariant value(const QString& key)
{
    return readable() ? store().value(key) : QVariant();
}

bool contains(const QString& key)
{
    return readable() && store().contains(key);
}

std::optional<QString> string(const QString& key)
{
    const QVariant stored = value(key);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return stored.toString();
}

bool boolean(const QString& key)
{
    // The native format keeps every value as text; "true" and "false" read back as the Booleans they were.
    return value(key).toBool();
}

bool setValue(const QString& key, const QVariant& value)
{
    return write([&](QSettings& settings) { settings.setValue(key, value); });
}

bool remove(const QString& key)
{
    return write([&](QSettings& settings) { settings.remove(key); });
}

QString fileName()
{
    return settingsPath();
}

} // namespace lumetrove::UserDefaults
