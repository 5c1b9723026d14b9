#include "lumetrove/platform/SingleInstance.h"

#include "lumetrove/platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetrove {

QStringList relaunchArguments(const QStringList& arguments)
{
    QStringList options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1Char('-')) && arguments[i] != QLatin1String(relaunchArgument)) {
            options << arguments[i];
        }
    }
    options << QString::fromLatin1(relaunchArgument);
    return options;
}

bool isPrivateDirectory(const QString& path)
{
    struct stat info {};
    // lstat: a symbolic link planted by someone else must not lead the socket into their directory.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

namespace {

/// Whether no other user can replace `path` or a folder on its way: each folder above it is owned by this user
/// or root, and writable by nobody else, unless only the owners of its entries may move them (sticky).
bool isSafeWayTo(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    QString folder = QFileInfo(parent).canonicalFilePath();
    if (folder.isEmpty()) {
        return false;
    }
    for (;;) {
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_uid != ::geteuid() && info.st_uid != 0) ||
            ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)) {
            return false;
        }
        if (folder == QLatin1String("/")) {
            return true;
        }
        folder = QFileInfo(folder).absolutePath();
    }
}

/// `name` in the folder of the user's own named by `variable`, else `fallback` in the home; made with mode 0700
/// when missing. None when it cannot be made or trusted.
std::optional<QString> folderInHome(const char* variable, const QString& fallback, const QString& name)
{
    QString base = qEnvironmentVariable(variable);
    if (!QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (!QDir::isAbsolutePath(home) || home == QLatin1String("/")) {
            return std::nullopt;
        }
        base = home + QLatin1Char('/') + fallback;
    }
    const QString folder = QDir::cleanPath(base + QLatin1Char('/') + name);
    QDir().mkpath(base);
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!isPrivateDirectory(folder) || !isSafeWayTo(folder)) {
        return std::nullopt;
    }
    return folder;
}

/// Whether the instance's socket and lock in `folder` have paths that fit in a local socket's address.
bool socketFits(const QString& folder)
{
    return std::size_t(QFile::encodeName(folder).size()) + sizeof "/lumetrove-instance.lock" <=
           sizeof(sockaddr_un{}.sun_path);
}

} // namespace

std::optional<QString> privateRuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime) && socketFits(runtime)) {
        return QDir::cleanPath(runtime);
    }
    // A folder in the user's own home comes next: no other user can make it first. Every launch that finds no
    // runtime folder must pick the same one, so the shared temporary directory, where another user may hold the
    // name or give it up at any time, comes only when the home has none.
    for (const auto& [variable, fallback] :
         {std::pair{"XDG_STATE_HOME", ".local/state"}, {"XDG_CACHE_HOME", ".cache"}}) {
        if (const std::optional<QString> folder =
                folderInHome(variable, QString::fromLatin1(fallback), QStringLiteral("lumetrove-runtime"));
            folder && socketFits(*folder)) {
            return folder;
        }
    }
    // The shared temporary directory is open to every user: the name may already be taken by another one,
    // which the check after mkdir finds out.
    const QString fallback = QDir::tempPath() + QStringLiteral("/lumetrove-") + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(fallback).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!isPrivateDirectory(fallback) || !socketFits(fallback)) {
        return std::nullopt;
    }
    return fallback;
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const QString& path, int waitMs)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return nullptr;
    }
    QDeadlineTimer deadline(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            return nullptr;
        }
        QThread::msleep(20);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

std::optional<uid_t> peerUserId(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

namespace {

/// The address of the local socket at `path`; none when the path does not fit in one.
std::optional<sockaddr_un> localAddress(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return address;
}

} // namespace

LaunchListener* LaunchListener::listen(const QString& path, QObject* parent, QString& error,
                                       const LaunchListenerLimits& limits)
{
    const std::optional<sockaddr_un> address = localAddress(path);
    if (!address) {
        error = QStringLiteral("the socket path is too long");
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return new LaunchListener(fd, limits, parent);
}

/// A launch's connection while its bytes come in.
struct LaunchListener::Connection {
    int fd = -1;
    QSocketNotifier* reader = nullptr;
    QTimer* idle = nullptr;
    QByteArray bytes;
};

namespace {

enum Told : unsigned { crowded = 1, idle = 2, tooLarge = 4, noDescriptor = 8 };

} // namespace

LaunchListener::LaunchListener(int fd, const LaunchListenerLimits& limits, QObject* parent)
    : QObject(parent), fd_(fd), limits_(limits)
{
    acceptor_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &LaunchListener::acceptConnections);
}

LaunchListener::~LaunchListener()
{
    close();
    while (!connections_.empty()) {
        drop(connections_.front().get());
    }
}

void LaunchListener::close()
{
    if (fd_ < 0) {
        return;
    }
    // The notifier goes first: it may not watch a closed descriptor.
    delete acceptor_;
    acceptor_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void LaunchListener::tellOnce(int kind, const QString& line)
{
    if ((told_ & unsigned(kind)) == 0) {
        told_ |= unsigned(kind);
        systemLog(line);
    }
}

void LaunchListener::acceptConnections()
{
    while (fd_ >= 0) {
        const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the socket readable: watching it now would wake this loop
                // again at once, over and over. It is looked at again once descriptors may have come back.
                tellOnce(noDescriptor, QStringLiteral("No descriptor is left for a launch: it waits"));
                acceptor_->setEnabled(false);
                QTimer::singleShot(limits_.retryAcceptMs, this, [this] {
                    if (acceptor_ != nullptr) {
                        acceptor_->setEnabled(true);
                    }
                });
            }
            return; // none waits now
        }
        if (peerUserId(accepted) != ::geteuid()) {
            systemLog(QStringLiteral("Refused a launch of another user"));
            ::close(accepted);
            continue;
        }
        if (int(connections_.size()) >= limits_.connections) {
            // A real launch sends its files at once and goes; the one held longest is the likeliest to be idle.
            tellOnce(crowded, QStringLiteral("Too many launches at once: the one waiting longest was closed"));
            drop(connections_.front().get());
        }
        auto connection = std::make_unique<Connection>();
        Connection* held = connection.get();
        held->fd = accepted;
        held->reader = new QSocketNotifier(accepted, QSocketNotifier::Read, this);
        held->idle = new QTimer(this);
        held->idle->setSingleShot(true);
        connect(held->reader, &QSocketNotifier::activated, this, [this, held] { readFrom(held); });
        connect(held->idle, &QTimer::timeout, this, [this, held] {
            tellOnce(idle, QStringLiteral("A launch sent nothing for a while: it was closed"));
            drop(held);
        });
        held->idle->start(limits_.idleMs);
        connections_.push_back(std::move(connection));
        // A launch writes its few bytes and goes before it is taken: read at once, it is delivered before the
        // connections still queued behind it could push it out.
        readFrom(held);
    }
}

void LaunchListener::readFrom(Connection* connection)
{
    char chunk[65536];
    for (;;) {
        const ssize_t read = ::read(connection->fd, chunk, sizeof chunk);
        if (read > 0) {
            if (connection->bytes.size() + read > limits_.handOverBytes) {
                tellOnce(tooLarge, QStringLiteral("A launch handed over more than %1 bytes: it was refused")
                                       .arg(limits_.handOverBytes));
                drop(connection);
                return;
            }
            connection->bytes.append(chunk, read);
            connection->idle->start(limits_.idleMs);
        } else if (read < 0 && errno == EINTR) {
            continue;
        } else if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return; // more to come
        } else {
            break; // the sender closed the connection (or it broke): what came is all there is
        }
    }
    const QByteArray bytes = std::move(connection->bytes);
    drop(connection);
    emit received(bytes);
}

void LaunchListener::drop(Connection* connection)
{
    const auto held = std::find_if(connections_.begin(), connections_.end(),
                                   [connection](const auto& each) { return each.get() == connection; });
    if (held == connections_.end()) {
        return;
    }
    // Deleted later: the notifier or the timer may be the sender whose signal runs this.
    connection->reader->setEnabled(false);
    connection->reader->deleteLater();
    connection->idle->stop();
    connection->idle->deleteLater();
    ::close(connection->fd);
    connections_.erase(held);
    if (connections_.empty()) {
        told_ = 0;
    }
}

bool sendToLaunchListener(const QString& path, const QByteArray& bytes, int waitMs, int stepMs)
{
    const std::optional<sockaddr_un> address = localAddress(path);
    if (!address) {
        return false;
    }
    QDeadlineTimer deadline(waitMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        const timeval step{stepMs / 1000, (stepMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            break;
        }
        ::close(fd);
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    // The listener must be this user's own instance: the file list goes to nobody else.
    if (peerUserId(fd) != ::geteuid()) {
        systemLog(QStringLiteral("The instance socket belongs to another user: no files handed over"));
        ::close(fd);
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.constData() + written, std::size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            break;
        }
        written += sent;
    }
    ::close(fd);
    return written == bytes.size();
}

} // namespace lumetrove
