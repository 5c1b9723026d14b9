/*
 * Asks the desktop's file manager over D-Bus to show a file selected, and opens the file's folder
 * through openWithDesktop when the bus is not connected or the call answers with an error. A bus
 * set for tests lives in a function-local static and replaces the session bus; the call never
 * blocks.
 */
#include "lumetrove/platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <optional>

namespace lumetrove {

namespace {

std::optional<QDBusConnection>& busOverride()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

void openContainingFolder(const QUrl& fileUrl, OpenedHandler done)
{
    openWithDesktop(QUrl::fromLocalFile(QFileInfo(fileUrl.toLocalFile()).absolutePath()), std::move(done));
}

} // namespace

void revealFileInFolder(const QUrl& fileUrl, OpenedHandler done)
{
    QDBusConnection bus = busOverride() ? *busOverride() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(fileUrl, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the list of file URIs and a startup id, which is left empty here.
    call << QStringList{fileUrl.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, fileUrl, done = std::move(done)]() mutable {
                         // deleteLater keeps the watcher alive until this slot returns, so it is
                         // still read below.
                         watcher->deleteLater();
                         if (watcher->isError()) {
                             openContainingFolder(fileUrl, std::move(done));
                         } else {
                             done(true);
                         }
                     });
}

void setFileManagerBus(const QDBusConnection& bus)
{
    busOverride() = bus;
}

} // namespace lumetrove
