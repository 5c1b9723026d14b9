/*
 * Checks the settings store behind UserDefaults against the same "Lumetrove" file that a fresh
 * QSettings opens. Stored values come back exactly, including blanks and the empty string.
 * Booleans read false when absent. The file keeps owner-only read and write even after something
 * widens it. A FIFO sitting where the file belongs is moved aside with a single user message,
 * instead of blocking a read. The fixture clears the API key before and after each test, so the
 * tests share the real file in any order.
 */
#include "lumetrove/platform/UserDefaults.h"

#include "lumetrove/platform/UserMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetrove {
namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

/// The file's mode bits; Qt's "user" bits only repeat those of whoever runs the test.
QFileDevice::Permissions mode(const QString& path)
{
    // Masking out the user bits leaves the owner, group and other bits, so comparing with
    // ownerOnly checks the file's real mode whoever runs the test.
    return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

class UserDefaultsTest : public ::testing::Test {
protected:
    // Removing the key on both sides starts each test with no key and leaves none behind in the
    // real settings file.
    void SetUp() override { UserDefaults::remove(UserDefaults::openAIAPIKey); }
    void TearDown() override { UserDefaults::remove(UserDefaults::openAIAPIKey); }
};

TEST_F(UserDefaultsTest, AKeyIsStoredExactlyAsGivenAndReadBackByAnyNewStore)
{
    EXPECT_FALSE(UserDefaults::string(UserDefaults::openAIAPIKey));

    // A key with blanks at both ends and inside must come back unchanged; the empty string checks
    // that storing it keeps the key present rather than removing it.
    for (const QString& key : {QStringLiteral(" sk-with blanks "), QString()}) {
        UserDefaults::setValue(UserDefaults::openAIAPIKey, key);
        // A new QSettings with the same names reads the file from disk, so this shows the value
        // was written out and not only held in memory.
        const QSettings fresh(QStringLiteral("Lumetrove"), QStringLiteral("Lumetrove"));
        EXPECT_TRUE(fresh.contains(UserDefaults::openAIAPIKey));
        EXPECT_EQ(fresh.value(UserDefaults::openAIAPIKey).toString(), key);
        EXPECT_EQ(UserDefaults::string(UserDefaults::openAIAPIKey), key);
    }
}

TEST_F(UserDefaultsTest, TheFileHoldingTheKeyIsReadableByItsOwnerOnly)
{
    const QString path = UserDefaults::fileName();
    ASSERT_TRUE(path.endsWith(QStringLiteral("/Lumetrove/Lumetrove.conf"))) << path.toStdString();

    // Made anew by the first write, and mended when something else widened it.
    QFile::remove(path);
    // The file was removed first, so this write creates it and the mode checked is that of a new
    // file.
    UserDefaults::setValue(UserDefaults::openAIAPIKey, QStringLiteral("sk-first"));
    EXPECT_EQ(mode(path), ownerOnly);

    // Widening the mode to group and other reads, then writing again, checks that each write
    // narrows it back and still stores the new value.
    QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    UserDefaults::setValue(UserDefaults::openAIAPIKey, QStringLiteral("sk-second"));
    EXPECT_EQ(mode(path), ownerOnly);
    EXPECT_EQ(UserDefaults::string(UserDefaults::openAIAPIKey), QStringLiteral("sk-second"));
}

TEST_F(UserDefaultsTest, BooleansReadBackAndAbsentIsFalse)
{
    // Removed first, so the false read next comes from an absent key and not from a stored false.
    UserDefaults::remove(UserDefaults::hasLaunchedBefore);
    EXPECT_FALSE(UserDefaults::boolean(UserDefaults::hasLaunchedBefore));
    UserDefaults::setValue(UserDefaults::hasLaunchedBefore, true);
    EXPECT_TRUE(QSettings(QStringLiteral("Lumetrove"), QStringLiteral("Lumetrove"))
                    .value(UserDefaults::hasLaunchedBefore)
                    .toBool());
    EXPECT_TRUE(UserDefaults::boolean(UserDefaults::hasLaunchedBefore));
    UserDefaults::remove(UserDefaults::hasLaunchedBefore);
}

TEST_F(UserDefaultsTest, AFifoInTheFilesPlaceIsSetAsideAndToldAndTheDefaultsHold)
{
    const QString path = UserDefaults::fileName();
    // The FIFO must sit at the very path QSettings opens, or the read below would never meet it.
    ASSERT_EQ(path, QSettings(QStringLiteral("Lumetrove"), QStringLiteral("Lumetrove")).fileName());
    QFile::remove(path);
    // Opening a FIFO for reading waits until a writer comes, so a plain read of the settings would
    // hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QStringList told;
    showUserMessagesWith([&told](const QString& message) {
        told << message;
        return true;
    });

    // The read runs on its own thread with a 20 second bound, so a read that blocks on the FIFO
    // fails the test instead of hanging it.
    auto read = std::async(std::launch::async, [] { return UserDefaults::string(UserDefaults::openAIAPIKey); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A reader waits for a writer: one comes, and the FIFO goes, so that the test ends.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        QFile::remove(path);
        ::close(writer);
        ADD_FAILURE() << "reading the settings waited on the FIFO";
    }
    // No key is read: the FIFO held none, and the settings start anew.
    EXPECT_EQ(read.get(), std::nullopt);
    showUserMessagesWith(nullptr);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(path)) << told[0].toStdString();

    // Set aside beside it, and the settings are written anew.
    const QStringList aside = QFileInfo(path).dir().entryList(
        {QFileInfo(path).fileName() + QStringLiteral(".not-a-file-*")}, QDir::System | QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(told[0].contains(aside[0])) << told[0].toStdString();
    // After the FIFO is set aside, a write makes a regular file at the path again.
    EXPECT_TRUE(UserDefaults::setValue(UserDefaults::openAIAPIKey, QStringLiteral("sk-after")));
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(UserDefaults::string(UserDefaults::openAIAPIKey), QStringLiteral("sk-after"));
    QFile::remove(QFileInfo(path).dir().filePath(aside[0]));
}

} // namespace
} // namespace lumetrove
