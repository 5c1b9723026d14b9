/*
 * Tells a Wayland session from its environment values and decides whether captures go through the
 * desktop portal; each test is a pure function over its inputs with a wrapper that reads this
 * process's state.
 */
#include "lumetrove/platform/DesktopSession.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace lumetrove {

bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType)
{
    return !waylandDisplay.isEmpty() || sessionType == "wayland";
}

bool isWaylandSession()
{
    return isWaylandSession(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}

bool capturesThroughPortal(bool waylandSession, const QString& platformName)
{
    // A prefix match takes any Wayland plugin name, such as "wayland-egl"; "offscreen" never
    // matches.
    return waylandSession &&
           (platformName.startsWith(QLatin1String("wayland")) || platformName == QLatin1String("xcb"));
}

bool capturesThroughPortal()
{
    return capturesThroughPortal(isWaylandSession(), QGuiApplication::platformName());
}

void sendDisplayRequests()
{
    // Platforms other than xcb may answer for the X11 interface without a connection.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without a connection, as other platforms may give, it falls back to a sync that waits for
    // the server.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        xcb_flush(connection);
        return;
    }
    QGuiApplication::sync();
}

} // namespace lumetrove
