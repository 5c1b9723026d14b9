/*
 * Exercises the single-instance pieces: choosing a private runtime directory, an exclusive lock
 * file, reading a socket peer's user, the launch listener that collects what later launches send,
 * and the arguments of a relaunch. Tests that change environment variables or the descriptor limit
 * put them back, through ScopedEnvironment or by hand. The listener tests use real Unix sockets in
 * a temporary directory. They drive Qt's event loop with processEventsUntil while sender threads
 * or a forked process act as other launches.
 */
#include "lumetrove/platform/SingleInstance.h"

#include "tests/lumetrove/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumetrove {
namespace {

/// Sets an environment variable for one test, or unsets it, and puts the old value back.
class ScopedEnvironment {
public:
    // old_ tells an unset variable apart from one set to an empty value, so the destructor
    // restores exactly what was there.
    ScopedEnvironment(const char* name, std::optional<QByteArray> value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? qputenv(name_, *old_) : qunsetenv(name_); }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

class PrivateRuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }

    // The mode is applied by chmod after creation, so the process umask does not decide it, and a
    // request of 01777 keeps its sticky bit.
    QString makeDirectory(const QString& name, mode_t mode) const
    {
        const QString path = temporary.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    // The name carries the effective user id, e.g. lumetrove-1000 for uid 1000, under the
    // temporary directory that the runtime test points TMPDIR at.
    QString fallback() const { return temporary.filePath(QStringLiteral("lumetrove-%1").arg(::geteuid())); }

    QTemporaryDir temporary;
};

TEST_F(PrivateRuntimeDirectoryTest, OnlyADirectoryOfThisUserClosedToOthersIsPrivate)
{
    EXPECT_TRUE(isPrivateDirectory(makeDirectory(QStringLiteral("closed"), 0700)));
    EXPECT_FALSE(isPrivateDirectory(makeDirectory(QStringLiteral("readable"), 0750)));
    // World-writable, even with the sticky bit, is not private.
    EXPECT_FALSE(isPrivateDirectory(makeDirectory(QStringLiteral("shared"), 01777)));
    EXPECT_FALSE(isPrivateDirectory(temporary.filePath(QStringLiteral("missing"))));
    ASSERT_TRUE(QFile::link(temporary.filePath(QStringLiteral("closed")), temporary.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(isPrivateDirectory(temporary.filePath(QStringLiteral("link")))) << "a link may lead anywhere";
    const QString other = makeDirectory(QStringLiteral("other"), 0700);
    // Only root can give a directory to another user, so this case runs only as root and only if
    // the chown worked.
    if (::geteuid() == 0 && ::chown(QFile::encodeName(other).constData(), 65534, 65534) == 0) {
        EXPECT_FALSE(isPrivateDirectory(other)) << "a directory of another user";
    }
}

TEST_F(PrivateRuntimeDirectoryTest, WithoutAUsableRuntimeDirectoryAFolderOnlyThisUserCanMakeIsUsed)
{
    const ScopedEnvironment tmp("TMPDIR", temporary.path().toUtf8());
    const QString state = makeDirectory(QStringLiteral("state"), 0700);
    const QString cache = makeDirectory(QStringLiteral("cache"), 0700);
    const ScopedEnvironment stateHome("XDG_STATE_HOME", state.toUtf8());
    const ScopedEnvironment cacheHome("XDG_CACHE_HOME", cache.toUtf8());
    const QString inState = state + QStringLiteral("/lumetrove-runtime");
    const QString inCache = cache + QStringLiteral("/lumetrove-runtime");
    {
        const QString runtime = makeDirectory(QStringLiteral("runtime"), 0700);
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.toUtf8());
        // A private XDG_RUNTIME_DIR is used as it is; the inner scope restores the variable before
        // it is unset below.
        EXPECT_EQ(privateRuntimeDirectory(), runtime);
    }
    const ScopedEnvironment xdg("XDG_RUNTIME_DIR", std::nullopt);
    // Another user took the name in the shared temporary directory first, open to all (as root: given to
    // another user): it is never looked at, since the user's own state folder comes first.
    const QString squatted = makeDirectory(QFileInfo(fallback()).fileName(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0);
    }
    // The folder under XDG_STATE_HOME is created by this call and passes the privacy check
    // afterwards.
    EXPECT_EQ(privateRuntimeDirectory(), inState);
    EXPECT_TRUE(isPrivateDirectory(inState));
    EXPECT_EQ(privateRuntimeDirectory(), inState) << "every launch meets in the same one";

    // A state folder open to others, or one another user can replace: the cache folder.
    ::chmod(QFile::encodeName(inState).constData(), 0777);
    // Mode 0777 on the folder itself fails the privacy check, so the cache folder is chosen.
    EXPECT_EQ(privateRuntimeDirectory(), inCache);
    ::chmod(QFile::encodeName(inState).constData(), 0700);
    ::chmod(QFile::encodeName(state).constData(), 0777);
    // The folder is private again, but its parent is open to all, so another user could replace
    // it: still the cache.
    EXPECT_EQ(privateRuntimeDirectory(), inCache);
    ::chmod(QFile::encodeName(state).constData(), 0700);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(inState).constData(), 65534, 65534), 0);
        // A folder owned by another user is refused even with mode 0700.
        EXPECT_EQ(privateRuntimeDirectory(), inCache);
    }

    // Neither in the home: the temporary directory's, made private, and none when that one was taken too.
    ::chmod(QFile::encodeName(inState).constData(), 0777);
    ::chmod(QFile::encodeName(inCache).constData(), 0777);
    // Both home folders are open to others and the temporary name is held by the squatted 0777
    // folder, so there is no directory at all.
    EXPECT_EQ(privateRuntimeDirectory(), std::nullopt);
    ASSERT_TRUE(QDir(squatted).removeRecursively());
    // With the squatted folder gone, the temporary fallback is created and is private.
    EXPECT_EQ(privateRuntimeDirectory(), fallback());
    EXPECT_TRUE(isPrivateDirectory(fallback()));
}

TEST(InstanceLockTest, OneHolderAtATimeAndAWaiterGetsItWhenLetGo)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("instance.lock"));
    auto first = InstanceLock::acquire(path);
    ASSERT_NE(first, nullptr);
    // The lock file has no group read bit and no read or write bit for others.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(InstanceLock::acquire(path), nullptr) << "a second holder";
    // The second argument is a wait in milliseconds; after 100 ms the first holder still blocks
    // it.
    EXPECT_EQ(InstanceLock::acquire(path, 100), nullptr) << "a second holder after waiting";

    // A waiter takes it once the holder lets go, within its wait.
    auto waiter = std::async(std::launch::async, [&] { return InstanceLock::acquire(path, 20000) != nullptr; });
    // The pause lets the waiter start waiting before the holder lets go, so the hand-over happens
    // during its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    first.reset();
    EXPECT_TRUE(waiter.get());
    // The waiter's lock is destroyed inside its lambda, which returns only a bool, so the lock is
    // free again here.
    EXPECT_NE(InstanceLock::acquire(path), nullptr);
}

TEST(InstanceLockTest, ALockFileThatIsALinkIsNotFollowed)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString target = directory.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, directory.filePath(QStringLiteral("instance.lock"))));
    // A dangling link at the lock path is refused, and its target must not be created by following
    // it.
    EXPECT_EQ(InstanceLock::acquire(directory.filePath(QStringLiteral("instance.lock"))), nullptr);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(PeerUserIdTest, AConnectedSocketTellsItsPeersUser)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends belong to this process, so the peer's user is this process's effective uid.
    EXPECT_EQ(peerUserId(pair[0]), ::geteuid());
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(peerUserId(-1), std::nullopt);
}

/// A listener at "instance" in a temporary directory, and every hand-over it delivered.
class LaunchListenerTest : public ::testing::Test {
protected:
    void listen(const LaunchListenerLimits& limits = {})
    {
        ASSERT_TRUE(directory.isValid());
        QString error;
        // The listener gets no parent; on failure, error carries the reason that the assertion
        // prints.
        listener.reset(LaunchListener::listen(path(), nullptr, error, limits));
        ASSERT_NE(listener, nullptr) << error.toStdString();
        QObject::connect(listener.get(), &LaunchListener::received,
                         [this](const QByteArray& bytes) { received.push_back(bytes); });
    }

    QString path() const { return directory.filePath(QStringLiteral("instance")); }

    /// The address of the listener's socket.
    sockaddr_un address() const
    {
        const QByteArray name = QFile::encodeName(path());
        // Zero-initialised, so the copied path ends in a NUL as long as it is shorter than
        // sun_path.
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        std::memcpy(local.sun_path, name.constData(), std::size_t(name.size()));
        return local;
    }

    QTemporaryDir directory;
    std::unique_ptr<LaunchListener> listener;
    std::vector<QByteArray> received;
};

TEST_F(LaunchListenerTest, EachLaunchsBytesArriveWholeAndALeftOverSocketIsReplaced)
{
    // What a killed instance leaves behind: a socket file nobody listens on.
    ASSERT_NO_FATAL_FAILURE(listen());
    // Destroying the listener leaves its socket file behind, as checked next, so the second listen
    // must take over a stale file.
    listener.reset();
    const QString path = this->path();
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_NO_FATAL_FAILURE(listen());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The group and other permission bits of the socket file must all be zero.
    EXPECT_EQ(status.st_mode & 0077, 0u) << "only its owner may connect";

    // Larger than a socket's buffer, so that it comes in many reads; two senders at once.
    QByteArray large(3 * 1024 * 1024, 'a');
    for (qsizetype i = 0; i < large.size(); i += 4096) {
        // The letter changes every 4096 bytes, so a dropped, repeated or reordered block breaks
        // equality, not just the length.
        large[i] = char('a' + (i / 4096) % 26);
    }
    const QByteArray small("file:///small.png");
    auto sentLarge = std::async(std::launch::async, [&] { return sendToLaunchListener(path, large, 2000, 2000); });
    auto sentSmall = std::async(std::launch::async, [&] { return sendToLaunchListener(path, small, 2000, 2000); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(sentLarge.get());
    EXPECT_TRUE(sentSmall.get());
    // The two senders race, so the arrival order is not fixed; sorting by size pairs each
    // hand-over with what was sent.
    std::sort(received.begin(), received.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() < b.size(); });
    EXPECT_EQ(received[0], small);
    EXPECT_TRUE(received[1] == large) << "received " << received[1].size() << " of " << large.size() << " bytes";

    // Closed, it takes no more launches, and a sender that finds no listener says so.
    listener->close();
    // The closed listener refuses the connection, and a path with no socket at all fails as well.
    EXPECT_FALSE(sendToLaunchListener(path, small, 200, 200));
    EXPECT_FALSE(sendToLaunchListener(directory.filePath(QStringLiteral("nobody")), small, 0, 200));
}

/// The highest descriptor this process has open.
int highestDescriptor()
{
    // Starts at 2 so the standard descriptors count; the "." and ".." entries parse as 0 and
    // change nothing.
    int highest = 2;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
        highest = std::max(highest, name.toInt());
    }
    return highest;
}

TEST_F(LaunchListenerTest, AnOversizedHandOverAndAFloodOfIdleConnectionsLeaveItAnswering)
{
    ASSERT_NO_FATAL_FAILURE(listen());
    const QString path = this->path();

    // Another process of the same user opens far more connections than this one has descriptors left for, and
    // sends nothing on them.
    constexpr int flood = 400;
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Each process closes the pipe ends it does not use, so when the parent closes hold[1] at the
    // end, the child reads end of file and exits.
    ASSERT_EQ(::pipe(hold), 0);
    const sockaddr_un address = this->address();
    const pid_t flooder = ::fork();
    ASSERT_GE(flooder, 0);
    // The child keeps 400 connected but silent sockets open, reports on ready whether all of them
    // connected, then blocks on hold; _exit skips the cleanup it inherited from the parent.
    if (flooder == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        int opened = 0;
        for (int i = 0; i < flood; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            opened += fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
        const char done = opened == flood ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        char none;
        (void)!::read(hold[0], &none, 1); // until the test lets go
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    EXPECT_EQ(done, 'y') << "the flood did not connect";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // This leaves the listener room for about 100 more descriptors, far fewer than the 400 waiting
    // connections, so it cannot accept them all and must keep answering anyway.
    tight.rlim_cur = rlim_t(highestDescriptor() + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    // A hand-over above the bound is not taken, and one after it still is.
    const QByteArray oversized(16 * 1024 * 1024 + 1, 'x');
    auto sentOversized =
        std::async(std::launch::async, [&] { return sendToLaunchListener(path, oversized, 5000, 5000); });
    EXPECT_TRUE(testing::processEventsUntil(
        [&] { return sentOversized.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const QByteArray legit("file:///after-the-flood.png");
    auto sentLegit = std::async(std::launch::async, [&] { return sendToLaunchListener(path, legit, 5000, 5000); });
    EXPECT_TRUE(testing::processEventsUntil([&] {
        return std::find(received.begin(), received.end(), legit) != received.end();
    })) << "the launch after the flood was not heard";
    EXPECT_TRUE(sentLegit.get());
    sentOversized.get(); // its last bytes may have been in the socket's buffer before they were refused
    EXPECT_TRUE(std::none_of(received.begin(), received.end(),
                             [](const QByteArray& bytes) { return bytes.size() > 16 * 1024 * 1024; }));
    // However many connections are queued, the listener holds no more than the default limit.
    EXPECT_LE(listener->heldConnections(), LaunchListenerLimits{}.connections);

    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(hold[1]);
    ::close(ready[0]);
    ::waitpid(flooder, nullptr, 0);
}

TEST_F(LaunchListenerTest, AConnectionThatSendsNothingIsClosed)
{
    // An idle limit of 100 ms. The socket is non-blocking, so read returns -1 while the connection
    // stays open and 0 once the listener closes its end.
    ASSERT_NO_FATAL_FAILURE(listen(LaunchListenerLimits{.idleMs = 100}));
    const int idle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_un address = this->address();
    ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The listener's end closes: the idle end reads the end of the stream.
    EXPECT_TRUE(testing::processEventsUntil([&] {
        char byte;
        return ::read(idle, &byte, 1) == 0;
    }));
    EXPECT_EQ(listener->heldConnections(), 0);
    ::close(idle);
}

TEST(RelaunchArgumentsTest, ARelaunchKeepsTheOptionsAndDropsTheFiles)
{
    // The program name and every argument that is not an option are dropped, and --relaunched is
    // added.
    EXPECT_EQ(relaunchArguments({"lumetrove", "--verbose", "/tmp/a.png", "b.jpg"}),
              (QStringList{"--verbose", "--relaunched"}));
    EXPECT_EQ(relaunchArguments({"lumetrove", "--relaunched", "/tmp/a.png"}), QStringList{"--relaunched"})
        << "marked once";
}

} // namespace
} // namespace lumetrove
