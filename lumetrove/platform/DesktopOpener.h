#pragma once

#include <QUrl>
#include <functional>

namespace lumetrove {

/// Told once, on the main thread, whether the desktop could open what it was asked to.
using OpenedHandler = std::function<void(bool opened)>;
/// Asks the desktop to open a URL and tells the handler how it went.
using DesktopOpener = std::function<void(const QUrl& url, OpenedHandler done)>;

/// Opens the URL with the desktop's program for it (the browser for a web page, the file manager for a
/// folder) and tells `done` whether that program could open it. Where xdg-open is installed it is run and its
/// exit status is the answer: a missing browser or file manager shows only there, once xdg-open has looked.
/// Elsewhere Qt is asked, which tells only whether it found a program to start. Main thread; never waits, and
/// may answer before it returns.
void openWithDesktop(const QUrl& url, OpenedHandler done);

/// Puts another opener in the desktop's place (tests); an empty one gives the desktop's back.
void setDesktopOpener(DesktopOpener opener);

} // namespace lumetrove
