#include "lumetrove/platform/DesktopOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <utility>

namespace lumetrove {

namespace {

DesktopOpener& openerOverride()
{
    static DesktopOpener opener;
    return opener;
}

/// Runs xdg-open on the URL and answers with its exit status. Qt would start it detached and call it done
/// whatever it finds; run here, its "no method available" is heard. Its messages still reach the terminal.
void runXdgOpen(const QString& program, const QUrl& url, OpenedHandler done)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto pending = std::make_shared<OpenedHandler>(std::move(done));
    // A process that fails to start reports only that; one that ran reports its end. Either answers once.
    const auto answer = [process, pending](bool opened) {
        process->deleteLater();
        if (OpenedHandler handler = std::exchange(*pending, {})) {
            handler(opened);
        }
    };
    QObject::connect(process, &QProcess::finished, process, [answer](int exitCode, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && exitCode == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            answer(false);
        }
    });
    process->start(program, {url.toString(QUrl::FullyEncoded)});
}

} // namespace

void openWithDesktop(const QUrl& url, OpenedHandler done)
{
    if (openerOverride()) {
        openerOverride()(url, std::move(done));
        return;
    }
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty() && url.isValid()) {
        runXdgOpen(xdgOpen, url, std::move(done));
        return;
    }
    done(QDesktopServices::openUrl(url));
}

void setDesktopOpener(DesktopOpener opener)
{
    openerOverride() = std::move(opener);
}

} // namespace lumetrove
