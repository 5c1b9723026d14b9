// Capture latency on an X display (its own Xvfb when none is set, with openbox and split into two monitors):
// trigger -> every overlay shown, with the main window closed and open, beside showing one plain full-screen
// window per screen; mouse release -> the PNG file written, and -> the row in the library list (the pause
// for the overlays to go, saving, the thumbnail and the insert; the text follows while the row is listed),
// beside grabbing, encoding and writing the same area on the spot. The memory of the built program at rest in the
// tray after 500 captures made as a user makes them, beside its memory at rest after a fresh start.

#include "bench/CaptureBench.h"
#include "lumetrove/platform/Memory.h"
#include "lumetrove/platform/ScreenGrab.h"
#include "lumetrove/platform/TextRecognizer.h"
#include "tests/lumetrove/RecognitionHelpers.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using capturebench::processEventsUntil;

/// A window of text for the captures to read.
QLabel* textWindow()
{
    QStringList lines;
    for (int line = 0; line < 6; ++line) {
        lines.append(QStringLiteral("Invoice %1 for the quarterly budget review").arg(line));
    }
    auto* window = new QLabel(lines.join(QLatin1Char('\n')));
    window->setStyleSheet(QStringLiteral("QLabel { background: white; color: black; font: 14px 'DejaVu Sans'; }"));
    window->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window->setMargin(20);
    window->setGeometry(0, 0, 640, 240);
    window->show();
    return window;
}

void Overlays_baseline(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QList<QPointer<QWidget>> windows;
        for (QScreen* screen : QGuiApplication::screens()) {
            auto* window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                    Qt::X11BypassWindowManagerHint);
            window->setGeometry(screen->geometry());
            window->show();
            windows.append(window);
        }
        processEventsUntil([&] { return capturebench::allExposed(windows); });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        for (const QPointer<QWidget>& window : windows) {
            delete window;
        }
        processEventsUntil([] { return false; }, 50);
    }
}

const QRect selection(40, 40, 520, 170);

void ReleaseToRow_baseline(benchmark::State& state)
{
    const std::unique_ptr<QLabel> window(textWindow());
    processEventsUntil([&] { return window->windowHandle()->isExposed(); });
    processEventsUntil([] { return false; }, 200);
    capturebench::measureGrabAndWrite(state, [] { return lumetrove::grabScreenArea(QRectF(selection)); });
}

void ReleaseToRow_capture(benchmark::State& state, bool untilPngWritten)
{
    const std::unique_ptr<QLabel> window(textWindow());
    processEventsUntil([&] { return window->windowHandle()->isExposed(); });
    capturebench::measureReleaseToRow(state, {selection, {}, !untilPngWritten, untilPngWritten});
}

/// Resident and proportional set sizes of a process, in MiB.
struct Memory {
    double rss = 0;
    double pss = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory memory;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const double mib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').constFirst().toDouble() / 1024.0;
            if (line.startsWith("Rss:")) {
                memory.rss = mib;
            } else if (line.startsWith("Pss:")) {
                memory.pss = mib;
            }
        }
    }
    return memory;
}

/// The text-recognition helpers this process has running, and their memory together.
std::pair<int, Memory> helpers()
{
    int count = 0;
    Memory total;
    for (const qint64 pid : lumetrove::testing::runningRecognitionHelpers()) {
        ++count;
        const Memory memory = memoryOf(pid);
        total.rss += memory.rss;
        total.pss += memory.pss;
    }
    return {count, total};
}

/// Memory of the program at rest (the main window closed), after 500 captures of a window of text whose text is
/// recognised in helper processes, and after 20 s at rest that follow: the process and its helpers. The time is
/// that of the captures; the figures are counters, the baseline's being those before the captures.
void MemoryAfterCaptures(benchmark::State& state, bool afterCaptures)
{
    const std::unique_ptr<QLabel> window(textWindow());
    processEventsUntil([&] { return window->windowHandle()->isExposed(); });
    lumetrove::ScreenshotsListManager library(lumetrove::ScreenshotsDB::shared());
    processEventsUntil([&] { return library.listLoaded(); });
    lumetrove::ScreenshotCapture capture(
        lumetrove::makeHelperProcessTextRecognizer(lumetrove::testing::builtRecognitionHelper()), nullptr);
    lumetrove::ScreenCaptureOverlays::installIn(capture);
    constexpr int captures = 500;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; afterCaptures && i < captures; ++i) {
            const qsizetype before = library.screenshots().size();
            capturebench::startCaptureInto(capture, library);
            const auto* overlays = dynamic_cast<const lumetrove::ScreenCaptureOverlays*>(capture.overlays());
            if (!processEventsUntil([&] { return capturebench::allExposed(overlays->windows()); })) {
                state.SkipWithError("the overlays did not come up");
                return;
            }
            capture.didSelectArea(QRectF(selection), std::nullopt);
            if (!processEventsUntil([&] { return library.screenshots().size() > before; })) {
                state.SkipWithError("the row was never listed");
                return;
            }
        }
        if (afterCaptures) {
            // Every text recognised and stored.
            const lumetrove::ScreenshotPtr last = library.screenshots().front();
            processEventsUntil([&] { return !last->text().value_or(QString()).isEmpty(); }, 600000);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    const auto record = [&](const std::string& prefix) {
        const Memory self = memoryOf(QCoreApplication::applicationPid());
        const auto [count, helperMemory] = helpers();
        state.counters[prefix + "rss_MiB"] = self.rss;
        state.counters[prefix + "pss_MiB"] = self.pss;
        state.counters[prefix + "helpers"] = count;
        state.counters[prefix + "helpers_rss_MiB"] = helperMemory.rss;
    };
    record(afterCaptures ? "done_" : "idle_");
    if (afterCaptures) {
        processEventsUntil([] { return false; }, 20000);
        record("rested_");
    }
}

#ifdef LUMETROVE_PROGRAM
/// Runs xdotool on the benchmark's display; its standard output.
QByteArray xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

/// The built program, run as a user runs it: in a library of its own, driven from outside with the keyboard and
/// the pointer, and watched from outside (its windows on the X server, its memory in /proc).
class ProgramRun {
public:
    explicit ProgramRun(const QTemporaryDir& sandbox) : sandbox_(sandbox)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] :
             {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            environment.insert(QString::fromLatin1(name), sandbox.filePath(QString::fromLatin1(folder)));
        }
        // No session bus: nothing is told to a desktop that is not there.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + sandbox.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program_.setProcessEnvironment(environment);
        program_.setStandardOutputFile(QProcess::nullDevice());
        program_.setStandardErrorFile(QProcess::nullDevice());
    }
    ~ProgramRun()
    {
        program_.kill();
        program_.waitForFinished();
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    /// Makes the sandbox of a library of its own, with a key, so that nothing asks for one.
    static bool prepare(const QTemporaryDir& sandbox)
    {
        for (const char* name : {"home", "data", "config/Lumetrove", "cache", "runtime"}) {
            if (!QDir().mkpath(sandbox.filePath(QString::fromLatin1(name)))) {
                return false;
            }
        }
        QFile::setPermissions(sandbox.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings settings(sandbox.filePath(QStringLiteral("config/Lumetrove/Lumetrove.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("OpenAIAPIKey"), QStringLiteral("sk-benchmark"));
        settings.setValue(QStringLiteral("hasLaunchedBefore"), true);
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    /// Starts the program and waits for its main window.
    bool start()
    {
        program_.start(QStringLiteral(LUMETROVE_PROGRAM), {});
        return program_.waitForStarted() && mainWindowShown();
    }

    /// Shows the main window again, as launching the program again does.
    bool showWindow()
    {
        QProcess again;
        again.setProcessEnvironment(program_.processEnvironment());
        again.start(QStringLiteral(LUMETROVE_PROGRAM), {});
        again.waitForFinished(20000);
        return mainWindowShown();
    }

    /// Closes the main window with Ctrl+W: the program rests in the tray, its icon the one window it shows.
    bool closeWindow()
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window_),
                 QStringLiteral("key"), QStringLiteral("ctrl+w")});
        return processEventsUntil([&] {
            const QList<quint64> windows = visibleWindows();
            return std::all_of(windows.begin(), windows.end(), [](quint64 id) {
                const QSize size = geometry(id).size();
                return size.width() <= trayIconMaxSide && size.height() <= trayIconMaxSide;
            });
        });
    }

    /// One capture as a user makes it: Ctrl+N in the main window, a drag over the overlay, the window back.
    bool capture(const QRect& area)
    {
        const QDir screenshots(sandbox_.filePath(QStringLiteral("data/Lumetrove/Screenshots")));
        const qsizetype before = screenshots.entryList({QStringLiteral("*.png")}, QDir::Files).size();
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window_),
                 QStringLiteral("key"), QStringLiteral("ctrl+n")});
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (!processEventsUntil([&] {
                const QList<quint64> windows = visibleWindows();
                return !windows.contains(window_) &&
                       std::any_of(windows.begin(), windows.end(), [&](quint64 id) { return geometry(id) == screen; });
            })) {
            return false;
        }
        xdotool({QStringLiteral("mousemove"), QString::number(area.left()), QString::number(area.top()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QString::number(area.center().x()), QString::number(area.center().y()), QStringLiteral("mousemove"),
                 QString::number(area.right()), QString::number(area.bottom()), QStringLiteral("mouseup"),
                 QStringLiteral("1")});
        return processEventsUntil(
                   [&] { return screenshots.entryList({QStringLiteral("*.png")}, QDir::Files).size() > before; }) &&
               mainWindowShown();
    }

    /// Resident memory, MiB.
    double residentMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(program_.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
            }
        }
        return -1;
    }

private:
    /// The program's top-level windows on the screen. xdotool's search takes a window that meets any one of its
    /// conditions unless told "--all": the process alone would not do, and every window on the screen with a
    /// class (this benchmark's own among them) would count as the program's.
    QList<quint64> visibleWindows() const
    {
        QList<quint64> windows;
        for (const QByteArray& id :
             xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(program_.processId()), QStringLiteral("--class"),
                      QStringLiteral(".")})
                 .split('\n')) {
            if (!id.trimmed().isEmpty()) {
                windows.append(id.trimmed().toULongLong());
            }
        }
        return windows;
    }

    static QRect geometry(quint64 window)
    {
        QMap<QByteArray, int> values;
        for (const QByteArray& line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)})
                 .split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            if (pair.size() == 2) {
                values.insert(pair[0], pair[1].toInt());
            }
        }
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    /// Waits for the main window ("Screenshots") on the screen and notes it.
    bool mainWindowShown()
    {
        return processEventsUntil(
            [&] {
                const QByteArray found =
                    xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(program_.processId()), QStringLiteral("--name"),
                             QStringLiteral("^Screenshots$")})
                        .trimmed();
                window_ = found.split('\n').constFirst().toULongLong();
                return window_ != 0;
            },
            60000);
    }

    /// The tray's icons are this small at most; the program's windows are larger.
    static constexpr int trayIconMaxSide = 64;

    const QTemporaryDir& sandbox_;
    QProcess program_;
    quint64 window_ = 0;
};

/// The built program's resident memory at rest with its window closed: after a fresh start in an empty library;
/// after 500 captures made as a user makes them (Ctrl+N in the main window, a drag over the overlay) and 20 s
/// at rest, with the troughs at rest after each hundred; and after a fresh start in the library those captures
/// made. The time is that of the captures.
void ProgramMemoryAfterCaptures(benchmark::State& state)
{
    constexpr int captures = 500;
    constexpr int troughEvery = 100;
    constexpr int restMs = 20000;
    const std::unique_ptr<QLabel> window(textWindow());
    processEventsUntil([&] { return window->windowHandle()->isExposed(); });
    QTemporaryDir sandbox;
    if (!ProgramRun::prepare(sandbox)) {
        state.SkipWithError("no sandbox for the program");
        return;
    }
    const auto restedAfterStart = [&](const char* counter) {
        ProgramRun run(sandbox);
        if (!run.start() || !run.closeWindow()) {
            return false;
        }
        QThread::msleep(restMs);
        state.counters[counter] = run.residentMiB();
        return true;
    };
    if (!restedAfterStart("fresh_empty_rss_MiB")) {
        state.SkipWithError("the program did not come up or close its window");
        return;
    }
    for (auto _ : state) {
        ProgramRun run(sandbox);
        if (!run.start()) {
            state.SkipWithError("the program did not come up");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= captures; ++i) {
            if (!run.capture(selection)) {
                state.SkipWithError("a capture did not end with its screenshot and the window back");
                return;
            }
            if (i % troughEvery == 0 && i < captures) {
                // A short rest in the tray, then the window again.
                if (!run.closeWindow()) {
                    state.SkipWithError("the window did not close");
                    return;
                }
                QThread::msleep(3000);
                state.counters["trough_" + std::to_string(i) + "_rss_MiB"] = run.residentMiB();
                if (!run.showWindow()) {
                    state.SkipWithError("the window did not come back");
                    return;
                }
            }
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!run.closeWindow()) {
            state.SkipWithError("the window did not close");
            return;
        }
        QThread::msleep(restMs);
        state.counters["after_captures_rss_MiB"] = run.residentMiB();
    }
    if (!restedAfterStart("fresh_same_library_rss_MiB")) {
        state.SkipWithError("the program did not come up again");
    }
}
#endif

pid_t spawn(std::vector<const char*> arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        arguments.push_back(nullptr);
        execvp(arguments[0], const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    return child;
}

/// Starts openbox on the private display, waits until it owns the screen, splits the display into two monitors
/// of 800 x 1000, and starts a system tray (trayer), in which the program rests with its window closed, as on a
/// desktop; without one it would keep its window, minimised. The processes of the window manager (none when it
/// did not come up) and of the tray.
std::vector<pid_t> startDesktop()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto managed = [&] {
        const auto atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 5, "WM_S0"), nullptr);
        const xcb_atom_t name = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const auto owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return owned;
    };
    pid_t windowManager = spawn({"openbox"});
    for (int attempt = 0; attempt < 500 && !managed(); ++attempt) {
        usleep(20000);
    }
    if (!managed()) {
        std::fputs("bench_capture: openbox did not take the display; measuring without a window manager\n", stderr);
        kill(windowManager, SIGTERM);
        waitpid(windowManager, nullptr, 0);
        windowManager = 0;
    }
    for (const std::vector<const char*>& monitor :
         {std::vector<const char*>{"xrandr", "--setmonitor", "bench-left", "800/211x1000/264+0+0", "screen"},
          std::vector<const char*>{"xrandr", "--setmonitor", "bench-right", "800/211x1000/264+800+0", "none"}}) {
        const pid_t xrandr = spawn(monitor);
        waitpid(xrandr, nullptr, 0);
    }
    // Kept open: a server whose last client leaves resets and forgets the monitors.
    static_cast<void>(connection);
    std::vector<pid_t> desktop{spawn({"trayer"})};
    if (windowManager > 0) {
        desktop.push_back(windowManager);
    }
    return desktop;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts: its memory after the captures is measured here.
    lumetrove::returnLargeBlocksWhenFreed();
    lumetrove::useFewHeaps();
    // Without a display of its own the benchmark runs on a private Xvfb, ended when it is done.
    pid_t server = 0;
    std::vector<pid_t> desktop;
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        // Xvfb picks a free display itself and writes its number once it accepts clients.
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return 1;
        }
        server = fork();
        if (server == 0) {
            close(pipeFds[0]);
            const QByteArray fd = QByteArray::number(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   nullptr);
            _exit(127);
        }
        close(pipeFds[1]);
        QByteArray number;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(pipeFds[0]);
        if (number.isEmpty()) {
            std::fputs("bench_capture: Xvfb did not come up\n", stderr);
            return 1;
        }
        qputenv("DISPLAY", ":" + number);
        // A window manager frames the main window and a tray holds the program's icon, as on a desktop, and the
        // display is two monitors side by side.
        desktop = startDesktop();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    capturebench::registerCaptureBenchmarks("capture", Overlays_baseline, 10, ReleaseToRow_baseline,
                                            ReleaseToRow_capture);
    for (const bool afterCaptures : {false, true}) {
        benchmark::RegisterBenchmark(
            afterCaptures ? "memory_after_500_captures_and_20s_rest/capture"
                          : "memory_after_500_captures_and_20s_rest/baseline",
            [afterCaptures](benchmark::State& state) { MemoryAfterCaptures(state, afterCaptures); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
#ifdef LUMETROVE_PROGRAM
    benchmark::RegisterBenchmark("program_memory_after_500_captures_and_20s_rest", ProgramMemoryAfterCaptures)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
#endif
    const int status = capturebench::runBenchmarks(argc, argv);
    for (const pid_t pid : desktop) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}
