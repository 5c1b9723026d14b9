/*
 * Asks the desktop portal for one non-interactive screenshot and turns its answer into a
 * PortalScreenshotOutcome. take wires the callbacks and starts a request that deletes itself.
 * start subscribes to the Response signal, arms a service watcher and a single-shot timer, then
 * makes the asynchronous call. response maps the answer's code and hands a local file to readFile,
 * which decodes it on the thread pool. Every path ends in finish, which acts once (done_),
 * unsubscribes, emits finished and deletes the request.
 */
#include "lumetrove/platform/PortalScreenshot.h"

#include "lumetrove/platform/ImageUtilities.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace lumetrove {
namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";

PortalScreenshotOutcome unavailable(QString detail)
{
    return PortalScreenshotOutcome{PortalScreenshotOutcome::Status::unavailable, QImage(), std::move(detail)};
}

} // namespace

// A leading colon is dropped and every dot becomes an underscore: ":1.42" gives "1_42", and "a.b"
// gives "a_b".
QString portalRequestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

PortalScreenshotRequest::PortalScreenshotRequest(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus)
{}

void PortalScreenshotRequest::take(const QDBusConnection& bus, QObject* context,
                                   std::function<void(PortalScreenshotOutcome)> done, std::function<void()> taken,
                                   std::chrono::milliseconds answerBound)
{
    // No parent: the request lives until finish deletes it. The guard turns the callbacks into
    // no-ops if context is destroyed first.
    auto* request = new PortalScreenshotRequest(bus, nullptr);
    QPointer<QObject> guard(context);
    if (taken) {
        connect(request, &PortalScreenshotRequest::answered, request, [guard, taken = std::move(taken)] {
            if (guard) {
                taken();
            }
        });
    }
    connect(request, &PortalScreenshotRequest::finished, request,
            [guard, done = std::move(done)](const PortalScreenshotOutcome& outcome) {
                if (guard) {
                    done(outcome);
                }
            });
    // Both connections are made before start, because start can finish at once (no session bus)
    // and emit finished before returning.
    request->start(answerBound);
}

void PortalScreenshotRequest::start(std::chrono::milliseconds answerBound)
{
    if (!bus_.isConnected()) {
        finish(unavailable(QStringLiteral("no session bus")));
        return;
    }
    // Keeps the low 48 bits, printed in unpadded lowercase hex, so the token holds only letters
    // and digits and fits in an object path element.
    const QString token =
        QStringLiteral("lumetrove%1").arg(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 0, 16);
    // Subscribing before the call means a Response sent before the call's reply arrives is still
    // caught.
    listenOn(portalRequestPath(bus_.baseService(), token));

    // A portal that goes away while the user is asked would never answer.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(portalService), bus_,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    // A late signal is harmless here, because finish ignores every call after the first.
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { finish(unavailable(QStringLiteral("the desktop portal left the bus"))); });
    // Nor would one that stays and never answers.
    answerBound_.setSingleShot(true);
    connect(&answerBound_, &QTimer::timeout, this, [this, answerBound] {
        finish(unavailable(QStringLiteral("the desktop portal did not answer within %1 ms").arg(answerBound.count())));
    });
    // Also covers the wait for the method call's own reply. response stops it once an answer
    // arrives.
    answerBound_.start(answerBound);

    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                       QString::fromLatin1(screenshotInterface), QStringLiteral("Screenshot"));
    // Two arguments follow. The empty string is the parent window identifier. handle_token makes
    // the portal answer on the path already subscribed to.
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) {
            // No portal (no owner of the name), a portal without the Screenshot interface, or no answer.
            finish(unavailable(reply.error().name() + QStringLiteral(": ") + reply.error().message()));
            return;
        }
        // Portals older than the handle token answer on a path of their own.
        const QString path = reply.value().path();
        // The subscription moves to the returned path. An equal path keeps the existing one.
        if (path != requestPath_) {
            listenOn(path);
        }
    });
}

void PortalScreenshotRequest::listenOn(const QString& path)
{
    // Drops the old subscription first, so that only one path is watched at a time.
    if (!requestPath_.isEmpty()) {
        bus_.disconnect(QString::fromLatin1(portalService), requestPath_, QString::fromLatin1(requestInterface),
                        QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }
    requestPath_ = path;
    bus_.connect(QString::fromLatin1(portalService), requestPath_, QString::fromLatin1(requestInterface),
                 QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

void PortalScreenshotRequest::response(uint code, const QVariantMap& results)
{
    // Ignores an answer that comes after the timeout or after the portal left the bus.
    if (done_) {
        return;
    }
    // Its file is ours to read now, however long that takes.
    answerBound_.stop();
    // The code is 0 for success and 1 for refusal. Any other code, such as 2, is reported as
    // unavailable with the number in the detail.
    if (code == 1) {
        finish(PortalScreenshotOutcome{PortalScreenshotOutcome::Status::refused, QImage(), QString()});
        return;
    }
    if (code != 0) {
        finish(unavailable(QStringLiteral("the desktop portal answered %1").arg(code)));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        finish(unavailable(QStringLiteral("the desktop portal gave no local file: ") + uri.toString()));
        return;
    }
    // Emitted before the file is read, so take's `taken` callback runs before the slower decode.
    emit answered();
    readFile(uri.toLocalFile());
}

void PortalScreenshotRequest::readFile(const QString& path)
{
    // An image of every screen at the highest scale is large: it is decoded on the thread pool.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Runs on this object's thread once the pool task ends, so finish is never called from a pool
    // thread.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (image.isNull()) {
            finish(unavailable(QStringLiteral("cannot read the desktop portal's screenshot ") + path));
            return;
        }
        finish(PortalScreenshotOutcome{PortalScreenshotOutcome::Status::taken, image, QString()});
    });
    // The task captures only the path and touches no member of the request.
    watcher->setFuture(QtConcurrent::run([path] {
        QImageReader reader(path);
        allowScreenshotSizes(reader); // the whole desktop: an 8K output alone is past Qt's own limit
        const QImage image = reader.read();
        // The file was made for this request only; nothing else will read it.
        QFile::remove(path);
        return image;
    }));
}

void PortalScreenshotRequest::finish(PortalScreenshotOutcome outcome)
{
    if (done_) {
        return;
    }
    // Set before emitting, so a finish reached again from a slot of `finished` returns at once.
    done_ = true;
    if (!requestPath_.isEmpty()) {
        bus_.disconnect(QString::fromLatin1(portalService), requestPath_, QString::fromLatin1(requestInterface),
                        QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }
    emit finished(outcome);
    // Deferred, because finish often runs inside a slot of the timer, watcher or pending call that
    // this object owns.
    deleteLater();
}

} // namespace lumetrove
