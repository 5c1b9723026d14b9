#pragma once

#include "lumetrove/platform/DesktopOpener.h"

#include <QUrl>

class QDBusConnection;

namespace lumetrove {

/// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the
/// session bus). When there is no session bus or no file manager answers, the file's folder is opened
/// instead (`openWithDesktop`). `done` learns whether either worked. Main thread; never waits for the answer.
void revealFileInFolder(const QUrl& fileUrl, OpenedHandler done);

/// The bus on which the file manager is asked; the session bus unless set (tests).
void setFileManagerBus(const QDBusConnection& bus);

} // namespace lumetrove
