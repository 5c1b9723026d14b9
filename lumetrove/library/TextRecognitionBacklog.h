#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace lumetrove {

class ScreenshotsDB;
class ScreenshotsListManager;
class TextRecognizer;

/// Gives the library's screenshots whose text never came the text they lack: rows that opening the library gave
/// back (images it found without a row) and captures whose run ended before their text was recognised
/// (`ScreenshotsDB::screenshotsAwaitingText`); and every screenshot without a thumbnail its thumbnail, drawn
/// from its image. Off the main thread, one image at a time; the missing thumbnails are drawn first, newest
/// first as the list shows them, and the list manager tells its views as they come, a few times a second
/// (`ScreenshotsListManager::thumbnailsRedrawn`); then the texts, oldest first, each to the list manager, which
/// stores it and shows it.
/// Main thread.
class TextRecognitionBacklog : public QObject {
    Q_OBJECT

public:
    /// `recognizer` null means the shared recogniser.
    TextRecognitionBacklog(ScreenshotsListManager& manager, std::shared_ptr<ScreenshotsDB> store,
                           std::shared_ptr<TextRecognizer> recognizer = nullptr, QObject* parent = nullptr);
    ~TextRecognitionBacklog() override;

    /// Works off the screenshots that await their text now. Returns at once.
    void start();

signals:
    /// Every screenshot that awaited its text when `start` was called has it (or was found without image).
    void finished();

private:
    ScreenshotsListManager& manager_;
    std::shared_ptr<ScreenshotsDB> store_;
    std::shared_ptr<TextRecognizer> recognizer_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool worker_;
};

} // namespace lumetrove
