#include "lumetrove/library/TextRecognitionBacklog.h"

#include "lumetrove/library/DataDirectories.h"
#include "lumetrove/library/FileOperations.h"
#include "lumetrove/library/ScreenshotsDB.h"
#include "lumetrove/library/ScreenshotsListManager.h"
#include "lumetrove/platform/ImageUtilities.h"
#include "lumetrove/platform/Log.h"
#include "lumetrove/platform/TextRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <utility>

namespace lumetrove {

TextRecognitionBacklog::TextRecognitionBacklog(ScreenshotsListManager& manager, std::shared_ptr<ScreenshotsDB> store,
                                               std::shared_ptr<TextRecognizer> recognizer, QObject* parent)
    : QObject(parent), manager_(manager), store_(std::move(store)),
      recognizer_(recognizer ? std::move(recognizer) : sharedTextRecognizer())
{
    worker_.setMaxThreadCount(1);
}

TextRecognitionBacklog::~TextRecognitionBacklog()
{
    // The rest waits for the next run: the recognition under way gives up at once (a helper's process is ended),
    // so that closing the window or quitting never waits for a large image to be read. Its row keeps no text,
    // and the next run reads it again.
    *stopping_ = true;
    worker_.waitForDone();
}

namespace {

QImage readUpright(const QString& url)
{
    return readUprightImageFile(QUrl(url).toLocalFile());
}

/// The ids of the thumbnail files there are, in one look at their directory.
QSet<qint64> screenshotsWithThumbnails()
{
    QSet<qint64> ids;
    const std::optional<QString> directory = thumbnailsDirectory();
    if (!directory) {
        return ids;
    }
    const QString prefix = QStringLiteral("thumbnail-");
    for (const QString& name : QDir(*directory).entryList({prefix + QStringLiteral("*.png")}, QDir::Files)) {
        bool number = false;
        const qint64 id = name.mid(prefix.size(), name.size() - prefix.size() - 4).toLongLong(&number);
        if (number) {
            ids.insert(id);
        }
    }
    return ids;
}

} // namespace

void TextRecognitionBacklog::start()
{
    // The worker ends before this object does (the destructor waits for it), so it may post to it; what it
    // posts is dropped when the object is gone by then.
    const QPointer<TextRecognitionBacklog> self(this);
    worker_.start([this, self, stopping = stopping_, store = store_, recognizer = recognizer_] {
        const auto deliver = [&](auto work) { QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection); };
        const std::vector<std::pair<qint64, QString>> awaiting =
            store->screenshotsAwaitingText().value_or(std::vector<std::pair<qint64, QString>>());
        // Thumbnails first, which are quick to draw: the list shows every screenshot with its picture long
        // before all texts are read. Every screenshot without one gets it, not only those awaiting their text:
        // thumbnails went with the library they were listed in, were never written, or were taken by a repair.
        // Newest first, as the list shows them, and the views are told as they come: in a large library the
        // rows on screen would otherwise stay blank until the last thumbnail of all was drawn.
        const QSet<qint64> thumbnailed = screenshotsWithThumbnails();
        constexpr qint64 tellViewsEveryMs = 250;
        bool drawn = false;
        QElapsedTimer sinceTold;
        sinceTold.start();
        const auto tellViews = [&] {
            if (std::exchange(drawn, false)) {
                sinceTold.restart();
                deliver([self] {
                    if (self) {
                        self->manager_.thumbnailsRedrawn();
                    }
                });
            }
        };
        const std::vector<std::pair<qint64, QString>> images =
            store->screenshotImages().value_or(std::vector<std::pair<qint64, QString>>());
        for (auto image = images.rbegin(); image != images.rend(); ++image) {
            if (*stopping) {
                return;
            }
            const auto& [id, path] = *image;
            const std::optional<QString> thumbnail = thumbnailFilePath(id);
            if (thumbnail && !thumbnailed.contains(id) && !entryExists(*thumbnail)) {
                const QImage picture = readUpright(path);
                if (!picture.isNull() && !writeNewFile(*thumbnail, pngData(renderThumbnail(picture)))) {
                    drawn = true;
                }
            }
            if (sinceTold.elapsed() >= tellViewsEveryMs) {
                tellViews();
            }
        }
        tellViews();
        for (const auto& [id, path] : awaiting) {
            if (*stopping) {
                return;
            }
            const QImage image = readUpright(path);
            QString text;
            if (!image.isNull()) {
                try {
                    text = recognizer->recognizeUnlessCancelled(image, [&stopping] { return stopping->load(); })
                               .joinedLines();
                } catch (const TextRecognitionCancelled&) {
                    return;
                } catch (const std::exception& error) {
                    printLine(QStringLiteral("Error recognizing text: ") + QString::fromUtf8(error.what()));
                }
            }
            deliver([self, id, text] {
                if (self) {
                    self->manager_.setRecognizedText(id, text);
                }
            });
        }
        deliver([self] {
            if (self) {
                emit self->finished();
            }
        });
    });
}

} // namespace lumetrove
