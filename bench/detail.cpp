// The detail pane: selecting a screenshot until it is on screen (full HD and 4K screens with a photograph, a
// gradient and dense text) — its preview kept from an earlier view, or the image itself; and until the image
// itself is, after that preview or on a first view without one — beside decoding the same file with Qt's reader
// on the calling thread; and the live
// text of a full-HD screen, beside recognising it directly on the calling thread. The program's decoding of such a
// file alone is printed beside Qt's reader too.
#include "lumetrove/detail/LiveTextImageView.h"
#include "lumetrove/detail/ScreenshotDetailView.h"
#include "lumetrove/library/Screenshot.h"
#include "lumetrove/library/ScreenshotPreviews.h"
#include "lumetrove/platform/ImageUtilities.h"
#include "lumetrove/platform/TextRecognizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <tuple>
#include <vector>

namespace {

/// A screen as people capture it, at any size: a photograph for a wallpaper (smooth colour fields with the
/// grain of a camera, which PNG compresses worst), a gradient panel, a document window of dense text and a dark
/// terminal. Its PNG is about as large and as slow to decode as a real screenshot's.
QImage screenImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int width = size.width();
    const int height = size.height();
    std::mt19937 random(5);
    constexpr int cells = 64;
    std::vector<float> field(cells * cells * 3);
    for (float& value : field) {
        value = std::uniform_real_distribution<float>(0, 255)(random);
    }
    const auto at = [&](int x, int y, int channel) {
        return field[(std::min(y, cells - 1) * cells + std::min(x, cells - 1)) * 3 + channel];
    };
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float fy = float(y) * (cells - 1) / float(height);
        const int iy = int(fy);
        const float ay = fy - float(iy);
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) * (cells - 1) / float(width);
            const int ix = int(fx);
            const float ax = fx - float(ix);
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                const float value = (at(ix, iy, c) * (1 - ax) + at(ix + 1, iy, c) * ax) * (1 - ay) +
                                    (at(ix, iy + 1, c) * (1 - ax) + at(ix + 1, iy + 1, c) * ax) * ay;
                channel[c] = std::clamp(int(value) + int(random() % 13) - 6, 0, 255);
            }
            line[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(QRect(width / 10, height / 10, width / 3, height / 3), gradient);
    const int lineHeight = height / 60;
    QFont font("DejaVu Sans");
    font.setPixelSize(height / 80);
    painter.setFont(font);
    painter.fillRect(QRect(width / 2, height / 12, width * 4 / 9, height * 5 / 6), Qt::white);
    painter.setPen(Qt::black);
    for (int line = 1; line * lineHeight < height * 5 / 6 - lineHeight; ++line) {
        painter.drawText(QPoint(width / 2 + 20, height / 12 + line * lineHeight),
                         QStringLiteral("Quarterly budget review %1: the invoice archive and the ledger entries were "
                                        "approved by the team")
                             .arg(line));
    }
    painter.fillRect(QRect(width / 10, height / 2, width / 3, height * 2 / 5), QColor(30, 30, 30));
    font.setFamily("DejaVu Sans Mono");
    painter.setFont(font);
    painter.setPen(QColor(200, 200, 200));
    for (int line = 1; line * lineHeight < height * 2 / 5 - lineHeight; ++line) {
        painter.drawText(
            QPoint(width / 10 + 10, height / 2 + line * lineHeight),
            QStringLiteral("$ make -j8 target_%1 && ./run --flag=value 0x%2").arg(line).arg(line * 7919, 0, 16));
    }
    return image;
}

struct Files {
    QTemporaryDir directory;
    QString fullHD, fourK;
    Files()
    {
        fullHD = directory.filePath("fullhd.png");
        fourK = directory.filePath("4k.png");
        screenImage({1920, 1080}).save(fullHD);
        screenImage({3840, 2160}).save(fourK);
    }
};

Files& files()
{
    static Files instance;
    return instance;
}

lumetrove::ScreenshotPtr screenshotOf(qint64 id, const QString& path)
{
    lumetrove::ScreenshotRow row;
    row.id = id;
    row.name = QString("shot");
    row.path = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    row.text = QString();
    return std::make_shared<lumetrove::Screenshot>(row);
}

/// Runs the event loop until `done`, asleep between events as the program's own loop is: a loop that spins
/// takes a processor from the threads it waits for, and on a busy machine lengthens what it measures.
void waitFor(const std::function<bool()>& done)
{
    QTimer deadline; // wakes the loop when nothing else does
    deadline.setSingleShot(true);
    deadline.start(60000);
    while (!done() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_DecodeOnCallingThread(benchmark::State& state, const QString* path)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(QImage(*path));
    }
}

/// The program's own decoding of a screenshot for the pane, on the calling thread (and the one it takes beside).
void BM_DecodeForPane(benchmark::State& state, const QString* path)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(lumetrove::decodeScreenshotImage(*path));
    }
}

/// What a selection is timed until.
enum class Shown {
    /// Something of the screenshot is on screen: the preview kept from an earlier view, or the image.
    first,
    /// The image itself is on screen, a preview kept from an earlier view before it.
    image,
    /// The first view, with no preview yet: the image itself is on screen.
    firstView,
};

bool hasPreview(const QString& path)
{
    const std::optional<QByteArray> state = lumetrove::screenshotFileState(path);
    return state && lumetrove::readScreenshotPreview(path, *state);
}

/// Time from the selection until the pane has put the screenshot on screen; the main thread stays free.
/// `goal` is what the pane's selection is to take at most, in milliseconds (the median, until it is shown).
void BM_SelectScreenshot(benchmark::State& state, const QString* path, Shown until, double goal)
{
    lumetrove::ScreenshotDetailView pane({});
    pane.resize(900, 1000);
    pane.show();
    const lumetrove::ScreenshotPtr other = screenshotOf(1, files().fullHD);
    const lumetrove::ScreenshotPtr shown = screenshotOf(2, *path);
    bool previewShown = false;
    QObject::connect(&pane, &lumetrove::ScreenshotDetailView::previewShown, [&] { previewShown = true; });
    // Both are viewed once, as a user has seen the screenshots of a library before: that leaves their previews.
    for (const lumetrove::ScreenshotPtr& record : {other, shown}) {
        pane.setScreenshot(record);
        waitFor([&] { return pane.isImageCurrent() && hasPreview(record->imageUrl()->toLocalFile()); });
    }
    for (auto _ : state) {
        state.PauseTiming();
        pane.setScreenshot(other);
        waitFor([&] { return pane.isImageCurrent(); });
        if (until == Shown::firstView) {
            lumetrove::removeScreenshotPreview(*path);
        }
        previewShown = false;
        state.ResumeTiming();
        pane.setScreenshot(shown);
        waitFor([&] { return pane.isImageCurrent() || (until == Shown::first && previewShown); });
        pane.repaint();
    }
    if (until == Shown::first) {
        state.counters["goal_ms"] = goal;
    }
}

/// The text of a full-HD screen through the recogniser, on the calling thread.
void BM_RecognizeDirectly(benchmark::State& state)
{
    const QImage image = screenImage({1920, 1080});
    const auto recognizer = lumetrove::sharedTextRecognizer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer->recognize(image));
    }
}

/// The live text of a full-HD screen in the image view, from showing the image until its words are there.
void BM_LiveText(benchmark::State& state)
{
    lumetrove::LiveTextImageView view;
    const QImage image = screenImage({1920, 1080});
    for (auto _ : state) {
        QImage copy = image.copy();
        view.setImage(copy);
        waitFor([&] { return view.hasLiveText(); });
        if (view.words().empty()) {
            state.SkipWithError("no words were recognised");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The previews the pane keeps go to a library of the benchmark's own, never the user's.
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        qputenv(variable, QFile::encodeName(home.filePath(QString::fromLatin1(variable))));
    }
    QApplication application(argc, argv);
    // The live text is recognised in this process: its time is the pane's, not a helper's start.
    lumetrove::setSharedTextRecognizer(lumetrove::makeTesseractTextRecognizer());
    benchmark::RegisterBenchmark("SelectFullHD/baseline", BM_DecodeOnCallingThread, &files().fullHD)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("DecodeFullHD/baseline", BM_DecodeOnCallingThread, &files().fullHD)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("DecodeFullHD/program", BM_DecodeForPane, &files().fullHD)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Decode4K/baseline", BM_DecodeOnCallingThread, &files().fourK)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Decode4K/program", BM_DecodeForPane, &files().fourK)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Select4K/baseline", BM_DecodeOnCallingThread, &files().fourK)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto& [name, path, goal] :
         {std::tuple{"FullHD", &files().fullHD, 60.0}, std::tuple{"4K", &files().fourK, 100.0}}) {
        for (const auto& [variant, until] : {std::pair{"pane", Shown::first}, std::pair{"paneImage", Shown::image},
                                             std::pair{"paneFirstView", Shown::firstView}}) {
            benchmark::RegisterBenchmark(QStringLiteral("Select%1/%2").arg(name, variant).toStdString().c_str(),
                                         BM_SelectScreenshot, path, until, goal)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("LiveTextFullHD/baseline", BM_RecognizeDirectly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("LiveTextFullHD/view", BM_LiveText)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
