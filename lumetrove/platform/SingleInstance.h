#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace lumetrove {

/// Marks a launch that replaces an instance which is quitting: it waits for that instance to let go of its lock.
inline constexpr const char* relaunchArgument = "--relaunched";

/// The arguments (without the program) of a launch that replaces the one started with `arguments` (the
/// program first): its options, none of its files (the first launch took them already), and `relaunchArgument`.
QStringList relaunchArguments(const QStringList& arguments);

/// Whether `path` is a directory (not a symbolic link to one) owned by this user that no one else may enter.
bool isPrivateDirectory(const QString& path);

/// Where this user's instance lock and socket live: `$XDG_RUNTIME_DIR` when it is a private directory; else
/// "lumetrove-runtime" in the user's own `$XDG_STATE_HOME` (~/.local/state), else in `$XDG_CACHE_HOME` (~/.cache),
/// made with mode 0700 when missing and used when it is private and no other user can replace a folder on its
/// way; else "lumetrove-<uid>" in the temporary directory, made and checked the same way. None when none can be
/// trusted (another user made it, or it is open to others) or the socket's path would not fit.
std::optional<QString> privateRuntimeDirectory();

/// An exclusive advisory lock on a file, held until it is destroyed. The kernel lets go of it when the
/// process ends however it ends, so an instance that was killed leaves no stale lock behind.
class InstanceLock {
public:
    /// Takes the lock on `path` (the file is made when missing, readable by its owner only), waiting up to
    /// `waitMs` for another process to let go of it; none when it is still held then, or cannot be taken.
    static std::unique_ptr<InstanceLock> acquire(const QString& path, int waitMs = 0);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

/// The user id of the process at the other end of the connected local socket `socketDescriptor`; none when
/// the system does not tell.
std::optional<uid_t> peerUserId(qintptr socketDescriptor);

/// What one listener takes from other processes at most, so that no peer can make it keep unbounded memory or
/// descriptors.
struct LaunchListenerLimits {
    /// Bytes of one hand-over, far above any real list of files; a connection that sends more is closed unheard.
    qsizetype handOverBytes = 16 * 1024 * 1024;
    /// Connections held at once; a new one beyond that closes the one held longest.
    int connections = 32;
    /// A connection that sends nothing for this long is closed unheard.
    int idleMs = 5000;
    /// When the process has no descriptor left for a new connection, accepting waits this long before it tries
    /// again.
    int retryAcceptMs = 1000;
};

/// Where the running instance hears of later launches: a local socket of this user's only, made anew at a path;
/// each connection's bytes come as `received` once its sender has closed it, within `LaunchListenerLimits`.
/// Connections of other users are refused. Main thread.
class LaunchListener : public QObject {
    Q_OBJECT

public:
    /// Listens at `path`, replacing a socket left there; none, with `error` saying why, when it cannot.
    static LaunchListener* listen(const QString& path, QObject* parent, QString& error,
                                  const LaunchListenerLimits& limits = {});
    ~LaunchListener() override;

    /// Takes no more connections; those already taken still deliver.
    void close();

    /// The connections held now.
    int heldConnections() const { return int(connections_.size()); }

signals:
    void received(const QByteArray& bytes);

private:
    struct Connection;

    LaunchListener(int fd, const LaunchListenerLimits& limits, QObject* parent);
    void acceptConnections();
    void readFrom(Connection* connection);
    void drop(Connection* connection);
    /// Writes `line` to the log once until no connection is held: a flood would otherwise fill the log.
    void tellOnce(int kind, const QString& line);

    int fd_;
    LaunchListenerLimits limits_;
    QSocketNotifier* acceptor_ = nullptr;
    /// Oldest first.
    std::vector<std::unique_ptr<Connection>> connections_;
    unsigned told_ = 0;
};

/// Hands `bytes` to the listener of this user at `path`, waiting up to `waitMs` for one to come up, each step
/// bounded by `stepMs`; false when none took them.
bool sendToLaunchListener(const QString& path, const QByteArray& bytes, int waitMs, int stepMs);

} // namespace lumetrove
