/*
 * Tests the assistant's text and folder actions: building a web-search URL from recognised text,
 * copying that text to the clipboard, opening the screenshots folder, and reporting each outcome
 * as a desktop notification. The fixture swaps the desktop opener for a recorder whose answer
 * desktopOpens_ sets, points notifications at a connection that reaches no bus so they all land in
 * the fallback list, and resets both hooks in TearDown. The last test starts a private dbus-daemon
 * and serves NotificationServer on it to check delivery over D-Bus and the switch to the fallback
 * once the service is gone.
 */
#include "lumetrove/app/AssistantActions.h"

#include "lumetrove/platform/DesktopOpener.h"
#include "tests/lumetrove/Sandbox.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QVariantMap>
#include <gmock/gmock.h>

namespace lumetrove {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

/// A notification server on a private bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Each Notify call appends its summary and body in arrival order.
    QList<std::pair<QString, QString>> shown;

public slots:
    // Only body text is advertised as a capability.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        shown.append({summary, body});
        // The reply id is the running count, so the first notification gets 1.
        return static_cast<uint>(shown.size());
    }
};

class AssistantActionsTest : public testing::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The browser and the file manager: each URL the desktop is asked to open is written down.
        setDesktopOpener([this](const QUrl& url, OpenedHandler done) {
            opened_.append(url);
            done(desktopOpens_);
        });
        // No notification service: every notification goes to the fallback.
        setNotificationBus(QDBusConnection(QStringLiteral("lumetrove-test-no-bus")));
        setNotificationFallback([this](const QString& title, const QString& body) { fallback_.append({title, body}); });
    }

    void TearDown() override
    {
        setDesktopOpener({});
        setNotificationFallback({});
        // Restored because the D-Bus test swaps in a live client connection.
        setNotificationBus(QDBusConnection(QStringLiteral("lumetrove-test-no-bus")));
        SandboxTest::TearDown();
    }

    QList<QUrl> opened_;
    bool desktopOpens_ = true;
    QList<std::pair<QString, QString>> fallback_;
};

TEST(WebSearchURLTest, TheTextIsOneQueryValue)
{
    const struct {
        QString text;
        const char* query;
    } cases[] = {
        {"C++ & Rust", "C%2B%2B%20%26%20Rust"},
        {"first line\nsecond line", "first%20line%20second%20line"},
        {"a=b?c#d/e", "a%3Db%3Fc%23d%2Fe"},
        {"carriage\rreturn", "carriage%0Dreturn"},
        {QStringLiteral("café 100%"), "caf%C3%A9%20100%25"},
        {"plain-text_1.0~", "plain-text_1.0~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QUrl> url = webSearchURL(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toEncoded().toStdString(), std::string(webSearchPrefix) + c.query);
        EXPECT_EQ(url->path(), QStringLiteral("/search"));
        // Read back as a query, the value is the whole text with its line feeds as blanks.
        EXPECT_EQ(QUrlQuery(*url).queryItemValue("q", QUrl::FullyDecoded), QString(c.text).replace('\n', ' '));
    }
}

TEST_F(AssistantActionsTest, WebSearchOpensTheSearchOrSaysThereIsNoText)
{
    searchRecognizedText(QStringLiteral("C++ & Rust"));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_[0], *webSearchURL(QStringLiteral("C++ & Rust")));
    EXPECT_TRUE(fallback_.isEmpty()) << "a search that opens shows no notification";

    ::testing::internal::CaptureStdout();
    // An empty text opens nothing, so opened_ keeps its single entry; the failure reaches the
    // fallback and an error line is printed because no bus is reached.
    searchRecognizedText(QString());
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened_.size(), 1);
    EXPECT_THAT(fallback_, ElementsAre(Pair("Web search failed", "No text to search found")));
    EXPECT_THAT(output, HasSubstr("Error showing notification: "));
}

TEST_F(AssistantActionsTest, CopyPutsTheTextUnchangedOnTheClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("earlier"));

    // Nothing to copy still reports a failure notification, which is the first entry checked
    // below.
    copyRecognizedText(QString());
    EXPECT_EQ(clipboard->text(), QStringLiteral("earlier")) << "nothing to copy leaves the clipboard alone";

    // Blanks at both ends and the line break are copied as they are.
    copyRecognizedText(QStringLiteral("  two\nlines  "));
    EXPECT_EQ(clipboard->text(), QStringLiteral("  two\nlines  "));

    EXPECT_THAT(fallback_, ElementsAre(Pair("Copy text failed", "No text found"),
                                       Pair("Text Copied", "Text copied to clipboard")));
}

TEST_F(AssistantActionsTest, OpenFolderShowsTheScreenshotsDirectory)
{
    openScreenshotsFolder();
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(libraryDirectory() + QStringLiteral("/Screenshots")));
}

TEST_F(AssistantActionsTest, ASearchOrAFolderThatTheDesktopCannotOpenIsTold)
{
    // The opener reports failure, yet both actions still ask it, so opened_ reaches 2 and each
    // failure gets its own message.
    desktopOpens_ = false;
    searchRecognizedText(QStringLiteral("C++ & Rust"));
    openScreenshotsFolder();
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_THAT(fallback_, ElementsAre(Pair("Web search failed", "No browser could open the search"),
                                       Pair("Open Folder failed", "No file manager could open the folder")));
}

TEST_F(AssistantActionsTest, NotificationsGoToTheDesktopsNotificationService)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QProcess bus;
    // --print-address=1 writes the new bus's address to standard output, read below as the first
    // line.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(testing::processEventsUntil([&] { return bus.canReadLine(); }));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    NotificationServer server;
    {
        // Server and client use separate named connections, so the notification travels through
        // the daemon.
        QDBusConnection serverSide = QDBusConnection::connectToBus(address, QStringLiteral("lumetrove-test-server"));
        ASSERT_TRUE(serverSide.isConnected());
        ASSERT_TRUE(serverSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(serverSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                              QDBusConnection::ExportAllSlots));
        QDBusConnection clientSide = QDBusConnection::connectToBus(address, QStringLiteral("lumetrove-test-client"));
        ASSERT_TRUE(clientSide.isConnected());
        setNotificationBus(clientSide);

        ::testing::internal::CaptureStdout();
        copyRecognizedText(QStringLiteral("words"));
        EXPECT_TRUE(testing::processEventsUntil([&] { return !server.shown.isEmpty(); }));
        // Events run until the 200 limit ends, so an extra notification would reach shown before
        // the check.
        testing::processEventsUntil([] { return false; }, 200);
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Notification permission granted.\n"));
        EXPECT_THAT(server.shown, ElementsAre(Pair("Text Copied", "Text copied to clipboard")));
        EXPECT_TRUE(fallback_.isEmpty());

        // The service going away is only reported, and the fallback shows the notification.
        serverSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        ::testing::internal::CaptureStdout();
        searchRecognizedText(QString());
        EXPECT_TRUE(testing::processEventsUntil([&] { return !fallback_.isEmpty(); }));
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Error showing notification: "));
        EXPECT_THAT(fallback_, ElementsAre(Pair("Web search failed", "No text to search found")));
        // Switched back to the disconnected bus before the client connection is dropped below.
        setNotificationBus(QDBusConnection(QStringLiteral("lumetrove-test-no-bus")));
    }
    // The named connections are dropped after the scope, once no QDBusConnection object still
    // refers to them.
    QDBusConnection::disconnectFromBus(QStringLiteral("lumetrove-test-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("lumetrove-test-server"));
    bus.terminate();
    bus.waitForFinished();
}

} // namespace
} // namespace lumetrove

#include "AssistantActionsTest.moc"
