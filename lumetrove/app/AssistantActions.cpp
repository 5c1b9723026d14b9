/*
 * Carries out the assistant's text prompts and the folder command, and reports their results as
 * desktop notifications sent over D-Bus to org.freedesktop.Notifications. Each notification first
 * sends a GetCapabilities call and then a Notify call, both asynchronous, with their replies
 * handled on the main thread by a watcher that deletes itself. A Notify that fails, or a bus that
 * is not connected, hands the title and body to the fallback set by setNotificationFallback. The
 * bus is the session bus unless setNotificationBus has given another.
 */
#include "lumetrove/app/AssistantActions.h"

#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/platform/DesktopOpener.h"
#include "lumetrove/platform/Log.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace lumetrove {
namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Held in a function-local static so it is constructed on first use, whatever order file-scope
// objects start in; an empty function means no fallback.
NotificationFallback& fallback()
{
    static NotificationFallback instance;
    return instance;
}

std::optional<QDBusConnection>& busOverride()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

QDBusConnection notificationBus()
{
    // An empty override means the session bus; once set, the override serves every later call.
    return busOverride() ? *busOverride() : QDBusConnection::sessionBus();
}

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService, method);
}

/// Runs `done` with the finished call on the main thread; the watcher goes with it.
void whenFinished(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> done)
{
    // Parented to the application object, so a watcher whose call never finishes still goes when
    // the application does.
    auto* watcher = new QDBusPendingCallWatcher(call, QCoreApplication::instance());
    // The watcher is the connection's context, so the callback never runs after it is gone;
    // deleteLater rather than delete, since the watcher is still emitting finished.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(*finished);
                         finished->deleteLater();
                     });
}

void notifyFallback(const QString& title, const QString& body)
{
    if (fallback()) {
        fallback()(title, body);
    }
}

void notify(const QString& title, const QString& body)
{
    // Capabilities are asked again before every notification; their answer only prints a line and
    // never holds back or changes the Notify call.
    requestNotificationAuthorization();
    showUserNotification(title, body);
}

} // namespace

void copyRecognizedText(const QString& text)
{
    if (text.isEmpty()) {
        notify(QStringLiteral("Copy text failed"), QStringLiteral("No text found"));
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    notify(QStringLiteral("Text Copied"), QStringLiteral("Text copied to clipboard"));
}

void searchRecognizedText(const QString& text)
{
    if (text.isEmpty()) {
        notify(QStringLiteral("Web search failed"), QStringLiteral("No text to search found"));
        return;
    }
    openWebSearch(text);
}

std::optional<QUrl> webSearchURL(const QString& text)
{
    QString oneLine = text;
    // Only line feeds become blanks; a carriage return or tab stays and is percent-encoded like
    // any other character, so "a\nb" is sent as "a%20b".
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Encoded as a query value, not with the lenient query character set: that set lets "&" end the value
    // and "+" read back as a blank, so "C++ & Rust" would search for "C  ".
    const QByteArray encoded = QUrl::toPercentEncoding(oneLine);
    // In strict mode a malformed encoded string yields an invalid URL, which the check below turns
    // into none.
    const QUrl url = QUrl::fromEncoded(QByteArray(webSearchPrefix) + encoded, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

void openWebSearch(const QString& text)
{
    const std::optional<QUrl> url = webSearchURL(text);
    if (!url) {
        printLine(QStringLiteral("Invalid URL"));
        return;
    }
    openWithDesktop(*url, [](bool opened) {
        if (!opened) {
            notify(QStringLiteral("Web search failed"), QStringLiteral("No browser could open the search"));
        }
    });
}

void requestNotificationAuthorization()
{
    QDBusConnection bus = notificationBus();
    if (!bus.isConnected()) {
        printLine(QStringLiteral("Error requesting notification authorization: ") + bus.lastError().message());
        return;
    }
    whenFinished(bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities"))), [](const QDBusPendingCall& call) {
        if (call.isError()) {
            printLine(QStringLiteral("Error requesting notification authorization: ") + call.error().message());
        } else {
            printLine(QStringLiteral("Notification permission granted."));
        }
    });
}

void showUserNotification(const QString& title, const QString& body)
{
    QDBusConnection bus = notificationBus();
    if (!bus.isConnected()) {
        printLine(QStringLiteral("Error showing notification: ") + bus.lastError().message());
        notifyFallback(title, body);
        return;
    }
    QDBusMessage message = notificationsCall(QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's default)
    message << QStringLiteral("Lumetrove") << 0u << QString() << title << body << QStringList() << QVariantMap() << -1;
    // Title and body are captured by value so the fallback can still show them when the reply
    // arrives long after the caller has returned.
    whenFinished(bus.asyncCall(message), [title, body](const QDBusPendingCall& call) {
        if (call.isError()) {
            printLine(QStringLiteral("Error showing notification: ") + call.error().message());
            notifyFallback(title, body);
        }
    });
}

void openScreenshotsFolder()
{
    // Without a screenshots directory nothing is opened and no notification is shown.
    if (const std::optional<QString> directory = screenshotsDirectory()) {
        openWithDesktop(QUrl::fromLocalFile(*directory), [](bool opened) {
            if (!opened) {
                notify(QStringLiteral("Open Folder failed"), QStringLiteral("No file manager could open the folder"));
            }
        });
    }
}

void setNotificationFallback(NotificationFallback newFallback)
{
    fallback() = std::move(newFallback);
}

void setNotificationBus(const QDBusConnection& bus)
{
    busOverride() = bus;
}

} // namespace lumetrove
