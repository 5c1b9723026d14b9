#include "lumetrove/platform/DesktopOpener.h"

#include "tests/lumetrove/Sandbox.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumetrove {
namespace {

/// Stands in for the browser that Qt would start.
class Browser : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl&) {}
};

/// A PATH of one folder, which holds an xdg-open that writes down the URL it was given and ends with the
/// status the test chose, or no xdg-open at all.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin_.isValid());
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", bin_.path().toUtf8());
    }

    void TearDown() override { qputenv("PATH", savedPath_); }

    void installXdgOpen(int exitStatus)
    {
        QFile script(bin_.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(bin_.filePath(QStringLiteral("opened")))
                         .arg(exitStatus)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    /// What the opener answered for `url`; none when it did not answer.
    std::optional<bool> open(const QUrl& url)
    {
        std::optional<bool> answer;
        int answers = 0;
        openWithDesktop(url, [&](bool opened) {
            answer = opened;
            ++answers;
        });
        testing::processEventsUntil([&] { return answer.has_value(); });
        testing::processEventsUntil([] { return false; }, 100);
        EXPECT_LE(answers, 1);
        return answer;
    }

    QString urlGiven()
    {
        QFile file(bin_.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir bin_;
    QByteArray savedPath_;
};

TEST_F(DesktopOpenerTest, XdgOpensExitStatusTellsWhetherThePageOpened)
{
    const QUrl url(QStringLiteral("https://example.org/search?q=C%2B%2B%20%26%20Rust"));
    for (const int status : {0, 3, 4}) {
        SCOPED_TRACE(status);
        installXdgOpen(status);
        EXPECT_EQ(open(url), status == 0);
        EXPECT_EQ(urlGiven(), url.toString(QUrl::FullyEncoded));
    }
}

TEST_F(DesktopOpenerTest, WithoutXdgOpenQtsAnswerIsTold)
{
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    EXPECT_EQ(open(QUrl(QStringLiteral("https://example.org/"))), true);
    // A handler Qt cannot call is a browser that cannot open the page.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openNothing");
    EXPECT_EQ(open(QUrl(QStringLiteral("https://example.org/"))), false);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace
} // namespace lumetrove

#include "DesktopOpenerTest.moc"
