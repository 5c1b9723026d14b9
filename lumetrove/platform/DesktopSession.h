#pragma once

#include <QByteArray>
#include <QString>

namespace lumetrove {

// Which road a capture takes. An X11 session lets every client read the screen, so the screen is read
// directly. A Wayland session lets no program read other programs' pixels, whether Qt speaks Wayland or runs
// through XWayland: there the desktop portal takes the screenshot.

/// Whether these environment values describe a Wayland session: WAYLAND_DISPLAY is set, or
/// XDG_SESSION_TYPE is "wayland".
bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType);

/// The same for this process's environment.
bool isWaylandSession();

/// Whether captures go through the desktop portal: a Wayland session, with Qt on a platform that shows
/// windows on it (its wayland plugin, or xcb through XWayland). Off-screen platforms never do.
bool capturesThroughPortal(bool waylandSession, const QString& platformName);

/// The same for this process. Main thread (needs the application object).
bool capturesThroughPortal();

/// Sends what the program has asked of the display server so far, without waiting for the server to answer
/// (X11); where Qt offers no such send, waits until the server has taken it (`QGuiApplication::sync`). Main
/// thread.
void sendDisplayRequests();

} // namespace lumetrove
