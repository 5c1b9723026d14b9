#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionAgreement.h"
#include "lumetrove/recognition/TextRecognitionBlocks.h"
#include "lumetrove/recognition/TextRecognitionEngine.h"
#include "lumetrove/recognition/TextRecognitionFloor.h"
#include "lumetrove/recognition/TextRecognitionGlyphs.h"
#include "lumetrove/recognition/TextRecognitionLevels.h"
#include "lumetrove/recognition/TextRecognitionLines.h"
#include "lumetrove/recognition/TextRecognitionNumbers.h"
#include "lumetrove/recognition/TextRecognitionPreparation.h"
#include "lumetrove/recognition/TextRecognitionRules.h"
#include "lumetrove/recognition/TextRecognitionShapes.h"
#include "lumetrove/recognition/TextRecognitionTimes.h"
#include "lumetrove/recognition/TextRecognitionWords.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace lumetrove {

namespace {

using namespace recognition;

// Screen text is small, often light on dark, and lies in columns (a document beside an editor beside a
// panel). The engine reads dark text on a light ground with an x-height of ten pixels or more best, so:
//  - the image is read in a margin of its edge's ground, so that a letter the edge cuts is read;
//  - the page is cut into blocks of text (recursive XY cut, TextRecognitionBlocks). What separates blocks is
//    measured in contrast transitions between neighbouring pixels, with long straight runs (window edges,
//    dividers, rules) taken out, so that window borders and coloured panels do not hold blocks together;
//    the words of a line that the cut set apart are joined back, and lines into paragraphs;
//  - every block is turned dark-on-light by the ground of its text, its small text scaled up and its huge
//    text down (TextRecognitionPreparation), so a dark editor beside a light window is read as well as the
//    window;
//  - the blocks are read in parallel, each thread with its own engine; a block whose reading is in doubt is
//    read once more as it stands, and where the two differ once more rescaled, each word read as most of
//    the readings read it; a small hexadecimal number, or one the engine doubts, is read once more on its
//    own;
//  - the lines read are joined into the lines on screen, in reading order (TextRecognitionLines);
//  - meanwhile the engine reads the whole image as it stands, as it would read it handed to it alone: shapes it
//    passes over beside words are no letters, and what it reads surely the result keeps (TextRecognitionFloor);
//  - shapes alike and spaced evenly that the engine doubts, a title bar's buttons, are no word
//    (TextRecognitionShapes).
// Every repair of the engine's reading is a rule with a name and a switch (TextRecognitionRules).

// The resolution the engine takes an image for when it is told none, as a file without one.
constexpr int plainResolution = 70;
constexpr int edgeMargin = 6; // 1x pixels of the edge's ground around the image while it is read

QRectF boxOf(const tesseract::ResultIterator& iterator, tesseract::PageIteratorLevel level, const BlockImage& block)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!iterator.BoundingBox(level, &left, &top, &right, &bottom)) {
        return {};
    }
    return QRectF(QPointF(left, top) / block.scale + block.origin, QPointF(right, bottom) / block.scale + block.origin);
}

/// The symbols of the word at `word` in `block`, each glyph read once (`readEachGlyphOnce`, `readEachFigureOnce`), the
/// small figures 3 and 5 and the small dotted 0 read by their shape (`readThreesAndFivesByTheirShape`,
/// `readDottedZerosByTheirShape`), the slashes of a path read as such (`readSlashesOfPaths`) and the points between
/// glyphs it passed over read
/// (`readPointsBetweenGlyphs`); none where the engine gave no box of one.
std::optional<std::vector<Symbol>> symbolsOf(const tesseract::ResultIterator& word, const BlockImage& block)
{
    std::vector<Symbol> symbols;
    tesseract::ResultIterator symbol(word);
    do {
        Symbol read{takeText(symbol.GetUTF8Text(tesseract::RIL_SYMBOL))};
        if (read.text.isEmpty() ||
            !symbol.BoundingBox(tesseract::RIL_SYMBOL, &read.left, &read.top, &read.right, &read.bottom)) {
            return std::nullopt;
        }
        symbols.push_back(read);
    } while (symbol.Next(tesseract::RIL_SYMBOL) && !symbol.IsAtBeginningOf(tesseract::RIL_WORD));
    readEachGlyphOnce(symbols);
    readEachFigureOnce(symbols, block.gray);
    mergeBarsOfOneFigure(symbols);
    readThreesAndFivesByTheirShape(symbols, block.gray, block.scale);
    readDottedZerosByTheirShape(symbols, block.gray, block.scale);
    readSlashesOfPaths(symbols, block.gray);
    readPointsBetweenGlyphs(symbols, block.gray);
    return symbols;
}

/// The text of `symbols`, the word at `word` each glyph read once (`symbolsOf`), set apart where the engine ran
/// two words into one (`partsAtSpaces`).
std::vector<WordPart> wordParts(const tesseract::ResultIterator& word,
                                const std::optional<std::vector<Symbol>>& symbols)
{
    if (!symbols) {
        return {WordPart{takeText(word.GetUTF8Text(tesseract::RIL_WORD)), std::nullopt}};
    }
    return partsAtSpaces(*symbols);
}

/// A line begun at the iterator's line in `block`, the queue's block `index`: its box and baseline, no words yet.
ReadLine startedLine(const tesseract::ResultIterator& iterator, const BlockImage& block, size_t index)
{
    ReadLine started;
    started.line.boundingBox = boxOf(iterator, tesseract::RIL_TEXTLINE, block);
    started.block = index;
    int left = 0, top = 0, right = 0, bottom = 0;
    started.baseline = iterator.Baseline(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)
                           ? (top + bottom) / 2.0 / block.scale + block.origin.y()
                           : started.line.boundingBox.bottom();
    return started;
}

/// The lines the engine reads in `block`, the queue's block `index`, the image read at `resolution` dots
/// per inch, as a single line or a single block as `block` says, or with the engine's own analysis of the
/// layout where `ownLayout`; none when the reading fails.
std::vector<ReadLine> readBlock(const BorrowedEngine& engine, tesseract::ETEXT_DESC& monitor, const BlockImage& block,
                                size_t index, int resolution, bool ownLayout = false)
{
    std::vector<ReadLine> lines;
    engine->SetPageSegMode(ownLayout          ? tesseract::PSM_AUTO
                           : block.singleLine ? tesseract::PSM_SINGLE_LINE
                                              : tesseract::PSM_SINGLE_BLOCK);
    engine->SetImage(block.gray.constBits(), block.gray.width(), block.gray.height(), 1,
                     static_cast<int>(block.gray.bytesPerLine()));
    engine->SetSourceResolution(resolution);
    if (engine->Recognize(&monitor) != 0) {
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    if (!iterator) {
        return lines;
    }
    // The symbols of every word first: a glyph is read as the likes of it elsewhere in the block.
    std::vector<std::optional<std::vector<Symbol>>> read;
    do {
        read.push_back(symbolsOf(*iterator, block));
    } while (iterator->Next(tesseract::RIL_WORD));
    std::vector<std::vector<Symbol>*> wholeWords;
    for (std::optional<std::vector<Symbol>>& symbols : read) {
        if (symbols) {
            wholeWords.push_back(&*symbols);
        }
    }
    readGlyphsAsTheirLikes(wholeWords, block.gray, block.scale);
    iterator->Begin();
    size_t wordIndex = 0;
    bool lineStarted = false;
    // The symbols of the line's last word, where it was read whole: the next may go on with it (`goesOnWithoutSpace`).
    std::optional<std::vector<Symbol>> last;
    do {
        if (iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lineStarted = false;
            last.reset();
        }
        std::optional<std::vector<Symbol>> symbols = std::move(read[wordIndex++]);
        std::vector<WordPart> parts = wordParts(*iterator, symbols);
        if (parts.size() == 1 && parts.front().text.isEmpty()) {
            continue;
        }
        if (!lineStarted) {
            lines.push_back(startedLine(*iterator, block, index));
            lineStarted = true;
        }
        RecognizedLine& line = lines.back().line;
        const QRectF box = boxOf(*iterator, tesseract::RIL_WORD, block);
        const float confidence = iterator->Confidence(tesseract::RIL_WORD);
        if (lineStarted && last && symbols && parts.size() == 1 && goesOnWithoutSpace(*last, *symbols)) {
            RecognizedWord& before = line.words.back();
            // The number whole may show what its parts did not: the 1 of a hash read as an l.
            before.text = withFiguresAmongFigures(before.text + parts.front().text);
            before.boundingBox = before.boundingBox.united(box);
            before.confidence = std::min(before.confidence, confidence);
            spellFromWords(line);
            last->insert(last->end(), symbols->begin(), symbols->end());
            continue;
        }
        last = parts.size() == 1 ? std::move(symbols) : std::nullopt;
        for (WordPart& part : parts) {
            const QString word = withFiguresAmongFigures(std::move(part.text));
            QRectF partBox = box;
            if (parts.size() > 1 && part.span) {
                partBox.setLeft(part.span->first / block.scale + block.origin.x());
                partBox.setRight(part.span->second / block.scale + block.origin.x());
            }
            line.words.push_back(RecognizedWord{word, partBox, confidence});
            line.text += line.text.isEmpty() ? word : QLatin1Char(' ') + word;
        }
    } while (iterator->Next(tesseract::RIL_WORD));
    if (lines.size() == 1) {
        lines.back().alone = true;
    }
    return lines;
}

/// Whether `lines`, read in `block`, hold no word or fewer than half of what a block of its size holds (a word of
/// five letters, half a line high each, and a space).
bool tooFewWords(const std::vector<ReadLine>& lines, const TextBlock& block)
{
    size_t words = 0;
    for (const ReadLine& line : lines) {
        words += line.line.words.size();
    }
    const double lineHeight = std::max(1, block.lineHeight);
    const double rows = std::max(1.0, std::round(block.area.height() / (1.5 * lineHeight)));
    const double wordsInARow = block.area.width() / (3.5 * lineHeight);
    return words == 0 || static_cast<double>(words) < 0.5 * std::floor(rows * wordsInARow);
}

/// Whether the reading of `block` may have lost text: it holds a word the engine doubts or one of figures and
/// letters, no word at all (a block is text the cut found; a short label may be lost in the outline of its
/// button), or fewer words than half of what a block of its size holds (a word of five letters, half a line
/// high each, and a space).
bool inDoubt(const std::vector<ReadLine>& lines, const TextBlock& block)
{
    constexpr float doubtfulConfidence = 90;
    for (const ReadLine& line : lines) {
        for (const RecognizedWord& word : line.line.words) {
            if (word.confidence < doubtfulConfidence || mixesFiguresAndLetters(word.text)) {
                return true;
            }
        }
    }
    return tooFewWords(lines, block);
}

/// The reading `kind` of the block `area`, the queue's block `index`, from `plain`, the block nearly as it stands
/// (see `OtherReading`).
std::vector<ReadLine> readOther(const BorrowedEngine& engine, tesseract::ETEXT_DESC& monitor, const BlockImage& plain,
                                const TextBlock& area, size_t index, OtherReading kind)
{
    static constexpr const char* stages[] = {"as-it-stands", "rescaled", "own-layout"};
    const TimedStage timed(stages[static_cast<size_t>(kind)], long(index));
    switch (kind) {
    case OtherReading::asItStands:
        return readBlock(engine, monitor, plain, index, plainResolution);
    case OtherReading::rescaled:
        return readBlock(engine, monitor, rescaledBlock(plain, area), index, plainResolution);
    case OtherReading::ownLayout:
        return readBlock(engine, monitor, plain, index, plainResolution, true);
    }
    return {};
}

/// Makes `errand`, an other reading of a block under way, for the block's own thread (see `OtherReadings`). It
/// gives up as soon as the block's thread no longer wants it.
void readOtherForBlock(const BorrowedEngine& engine, const QImage& gray, BlockQueue& queue, const Errand& errand)
{
    struct Wanted {
        BlockQueue* queue;
        const Errand* errand;
    } wanted{&queue, &errand};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel_this = &wanted;
    monitor.cancel = [](void* wanted, int) {
        const auto* asked = static_cast<Wanted*>(wanted);
        return asked->queue->otherReadingUnwanted(asked->errand->index, asked->errand->kind);
    };
    std::vector<ReadLine> lines;
    try {
        const TextBlock& area = queue.blocks[errand.index];
        if (const auto plain = plainBlock(gray, area, errand.prepared); plain && !queue.wantsToGiveUp()) {
            lines = readOther(engine, monitor, *plain, area, errand.index, errand.kind);
        }
    } catch (...) {
        queue.keepOtherReading(errand.index, errand.kind, {}); // the block's thread may be waiting for it
        throw;
    }
    queue.keepOtherReading(errand.index, errand.kind, std::move(lines));
}

/// Rereads the doubtful numbers of `lines`, read in `block` (see `rereadDoubtfulNumbers`), each line on its own:
/// threads with no block left reread some of the lines.
void rereadDoubtfulNumbersOfLines(const BorrowedEngine& engine, tesseract::ETEXT_DESC& monitor, const BlockImage& block,
                                  int resolution, BlockQueue& queue, std::vector<ReadLine>& lines)
{
    SharedWork work;
    work.parts = lines.size();
    work.part = [&](size_t part, const BorrowedEngine& reader, tesseract::ETEXT_DESC& watch) {
        const TimedStage timed("number-line", long(part));
        std::vector<ReadLine> line;
        line.push_back(std::move(lines[part]));
        rereadDoubtfulNumbers(reader, watch, block, resolution, queue, line);
        lines[part] = std::move(line.front());
    };
    queue.share(work, engine, monitor);
}

/// Reads the block `index` of `queue` (see `readBlocks`).
void readOneBlock(const BorrowedEngine& engine, tesseract::ETEXT_DESC& monitor, const QImage& gray, BlockQueue& queue,
                  size_t index, qreal pixelRatio)
{
    // Whatever ends the block's reading, the threads waiting for it to be prepared go on.
    struct Finish {
        BlockQueue& queue;
        size_t index;
        ~Finish()
        {
            queue.finished(index);
            queue.over(index);
        }
    } finish{queue, index};
    const int unit = std::max(1, qRound(pixelRatio));
    const auto isWord = [&engine](const QString& word) { return engine->IsValidWord(word.toUtf8().constData()) != 0; };
    const TextBlock& area = queue.blocks[index];
    std::optional<BlockImage> block;
    {
        const TimedStage timed("prepare", long(index));
        block = prepareBlock(gray, area, unit, queue.shown);
    }
    queue.prepared(index, block);
    if (!block) {
        return;
    }
    const int resolution = qRound(96 * pixelRatio * block->scale);
    std::vector<ReadLine> lines;
    {
        const TimedStage timed("read", long(index));
        lines = readBlock(engine, monitor, *block, index, resolution);
    }
    if (block->aliased || inDoubt(lines, area)) {
        if (const auto plain = plainBlock(gray, area, *block); plain && !queue.wantsToGiveUp()) {
            const auto other = [&](OtherReading kind) {
                return queue.otherReading(index, kind,
                                          [&] { return readOther(engine, monitor, *plain, area, index, kind); });
            };
            std::vector<ReadLine> asItStands = other(OtherReading::asItStands);
            const bool disagree = wordsOf(asItStands) != wordsOf(lines);
            std::vector<std::vector<ReadLine>> readings;
            readings.push_back(std::move(lines));
            readings.push_back(std::move(asItStands));
            if (disagree && !queue.wantsToGiveUp()) {
                readings.push_back(other(OtherReading::rescaled));
            }
            // A reading that the end of the time cut short lacks words it would have read: it has no say.
            if (queue.outOfTime && readings.size() > 1) {
                readings.pop_back();
            }
            lines = agreedReading(std::move(readings), isWord, unsureReading(block->scale, block->aliased));
            // Where even the block as it stands reads next to nothing, the cut took what the engine lays
            // out as several lines for one (the frame of a picture of a dialog holds its lines together,
            // and the block, as high as the frame, was read as one line scaled down): the engine's own
            // analysis of the layout reads it as it would read the image alone. Its reading counts only
            // where it reads more than twice the words: elsewhere the readings before it are the surer.
            if (recognitionRuleEnabled("own-layout") && tooFewWords(lines, area) && !queue.wantsToGiveUp()) {
                std::vector<ReadLine> ownLayout = other(OtherReading::ownLayout);
                if (!queue.outOfTime && wordsOf(ownLayout).size() > 2 * wordsOf(lines).size()) {
                    std::vector<std::vector<ReadLine>> withOwnLayout;
                    withOwnLayout.push_back(std::move(lines));
                    withOwnLayout.push_back(std::move(ownLayout));
                    lines = agreedReading(std::move(withOwnLayout), isWord);
                }
            }
        }
    }
    queue.finished(index);
    const TimedStage timed("numbers", long(index));
    rereadDoubtfulNumbersOfLines(engine, monitor, *block, resolution, queue, lines);
    queue.keepLines(index, std::move(lines));
}

/// Reads blocks of `queue` with an engine of the pool until none is left, the longest first: a thread that
/// meets short blocks takes more of them, so the threads finish together. A block whose prepared reading is in doubt,
/// or whose text is drawn without smoothing (enlarged, it is misread with confidence), is read once more as it stands,
/// as the engine would read it on its own; where the two readings differ, a third, of the block as it stands rescaled,
/// settles each word they differ on (see `agreedReading`): the preparation may only add to what the engine reads. Where
/// they still read next to nothing, the block as it stands is read once more with the engine's own analysis of its
/// layout. Hexadecimal numbers it may have misread are read once more each on its own (see `rereadDoubtfulNumbers`).
/// Once no block is left to take, the thread makes those other readings of the blocks still read before their threads
/// ask for them (see `OtherReadings`), and rereads the doubtful numbers of their lines that their threads have not come
/// to.
void readBlocks(const QImage& gray, BlockQueue& queue, qreal pixelRatio)
{
    limitOpenMPInThisThread();
    struct Counted {
        TimeBudget& budget;
        const size_t entered = budget.enter();
        ~Counted() { budget.leave(entered); }
    } counted{queue.budget};
    // A thread the pool starts after the process began to end must not make an engine: the engine's shared
    // dictionaries are being destroyed with the other globals, and the exit no longer waits for it.
    if (queue.wantsToGiveUp()) {
        return;
    }
    const BorrowedEngine engine;
    tesseract::ETEXT_DESC monitor;
    monitor.cancel_this = &queue;
    monitor.cancel = [](void* queue, int) { return static_cast<BlockQueue*>(queue)->wantsToGiveUp(); };
    for (size_t taken = queue.next++; taken < queue.order.size() && !queue.wantsToGiveUp(); taken = queue.next++) {
        readOneBlock(engine, monitor, gray, queue, queue.order[taken], pixelRatio);
    }
    while (const std::optional<Errand> errand = queue.takeErrand()) {
        if (!errand->work) {
            readOtherForBlock(engine, gray, queue, *errand);
            continue;
        }
        try {
            errand->work->part(errand->part, engine, monitor);
        } catch (...) {
            queue.partDone(*errand->work); // its block's thread waits for it
            throw;
        }
        queue.partDone(*errand->work);
    }
}

/// The order in which `blocks` are best read: the longest reads (`readingWork`) first.
std::vector<size_t> longestReadsFirst(const std::vector<TextBlock>& blocks)
{
    std::vector<double> work;
    for (const TextBlock& block : blocks) {
        work.push_back(readingWork(block));
    }
    std::vector<size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&work](size_t a, size_t b) { return work[a] > work[b]; });
    return order;
}

/// How long, once the time is spent, the readings are waited for: those in a step of the engine that can stop
/// end within a word's reading; the others are left.
constexpr std::chrono::milliseconds lastReadingsWait{1000};

/// Reads the blocks of `queue` on the threads of the reading pool, and `plain` as it stands (unless it is null);
/// rethrows the first failure of a thread. Once the queue's time budget is spent, the readings give up and their
/// threads are waited for a little while: a thread still held then is left to end on its own, with the queue and
/// the image, which it shares.
void readInParallel(const QImage& gray, const std::shared_ptr<BlockQueue>& queue, qreal pixelRatio,
                    const PlainImage& plain)
{
    using Clock = std::chrono::steady_clock;
    queue->order = longestReadsFirst(queue->blocks);
    queue->others = std::vector<OtherReadings>(queue->blocks.size());
    // A block alone may keep a thread of its own for each of its readings.
    const int threads = std::max(1, std::min(readingThreads().maxThreadCount() - heldReadingThreads.load(),
                                             static_cast<int>(queue->blocks.size() * (1 + otherReadingKinds))));
    // The plain reading of the whole image is the longest single reading, longer than the blocks' on all the other
    // threads: it is read in pieces cut between the blocks, on half the threads, which finish with the blocks'.
    std::vector<QRect> pieces;
    if (!plain.rgb.isNull()) {
        const TimedStage timed("pieces");
        pieces = piecesBetweenBlocks(gray, queue->shown, queue->blocks, std::max(1, threads / 2),
                                     std::max(1, qRound(pixelRatio)));
        for (QRect& piece : pieces) {
            piece.translate(-queue->shown.topLeft());
        }
    }
    queue->threadsReading = threads + static_cast<int>(pieces.size());
    queue->outOfTime = queue->budget.spent(); // the preparation alone may have taken it all
    const auto ended = [queue] {
        const std::lock_guard lock(queue->mutex);
        --queue->threadsReading;
        if (queue->abandoned) {
            --heldReadingThreads;
            readingThreads().setMaxThreadCount(readingThreads().maxThreadCount() - 1);
        }
        queue->changed.notify_all();
    };
    // The pieces of the plain reading go first, as they are the longest; they count against the same time budget
    // and are given up, or left behind, as the blocks' readings are.
    for (const QRect& piece : pieces) {
        readingThreads().start([plain, piece, queue, ended] {
            {
                struct Counted {
                    TimeBudget& budget;
                    const size_t entered = budget.enter();
                    ~Counted() { budget.leave(entered); }
                } counted{queue->budget};
                std::vector<RecognizedLine> read;
                const TimedStage timed("plain-piece", long(piece.width()) * piece.height());
                if (!processIsEnding()) {
                    try {
                        read = readAsItStands(plain, piece, [&queue] { return queue->wantsToGiveUp(); });
                    } catch (...) {
                        read.clear(); // the floor is a help, never a reason to fail the recognition
                    }
                }
                const std::lock_guard lock(queue->mutex);
                if (!queue->abandoned && !queue->outOfTime) {
                    if (!queue->asItStands) {
                        queue->asItStands.emplace();
                    }
                    std::move(read.begin(), read.end(), std::back_inserter(*queue->asItStands));
                }
            }
            ended();
        });
    }
    for (int thread = 0; thread < threads; ++thread) {
        readingThreads().start([gray, queue, pixelRatio, ended] {
            try {
                readBlocks(gray, *queue, pixelRatio);
            } catch (...) {
                const std::lock_guard lock(queue->mutex);
                queue->failure = queue->failure ? queue->failure : std::current_exception();
            }
            ended();
        });
    }
    std::unique_lock lock(queue->mutex);
    std::optional<Clock::time_point> leftAt;
    while (queue->threadsReading > 0) {
        if (!leftAt) {
            lock.unlock();
            if (queue->outOfTime || queue->budget.spent()) {
                queue->outOfTime = true;
                leftAt = Clock::now() + lastReadingsWait;
            }
            lock.lock();
            queue->changed.notify_all();
        } else if (leftAt && Clock::now() >= *leftAt) {
            queue->abandoned = true;
            heldReadingThreads += queue->threadsReading;
            readingThreads().setMaxThreadCount(readingThreads().maxThreadCount() + queue->threadsReading);
            break;
        }
        queue->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (queue->failure) {
        std::rethrow_exception(queue->failure);
    }
}

/// `image` in 8-bit RGB, its transparent pixels on white. Composed by hand, not painted: a reading may still run
/// as the process ends, once the application object that painting needs is gone.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_RGB888);
    }
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage rgb(image.size(), QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const int white = 255 - qAlpha(in[x]);
            out[3 * x] = static_cast<uchar>(qRed(in[x]) + white);
            out[3 * x + 1] = static_cast<uchar>(qGreen(in[x]) + white);
            out[3 * x + 2] = static_cast<uchar>(qBlue(in[x]) + white);
        }
    }
    return rgb;
}

} // namespace

std::vector<RecognizedLine> recognition::readAsItStands(const PlainImage& image, const QRect& piece,
                                                        const std::function<bool()>& abandoned)
{
    limitOpenMPInThisThread();
    if (abandoned()) {
        return {};
    }
    const BorrowedEngine engine;
    // The engine the pool keeps reads every block dark on light, without a second, inverted reading.
    struct AsItsDefaults {
        const BorrowedEngine& engine;
        explicit AsItsDefaults(const BorrowedEngine& engine) : engine(engine)
        {
            engine->SetVariable("tessedit_do_invert", "1");
        }
        ~AsItsDefaults() { engine->SetVariable("tessedit_do_invert", "0"); }
    } defaults(engine);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel_this = const_cast<std::function<bool()>*>(&abandoned);
    monitor.cancel = [](void* abandoned, int) { return (*static_cast<std::function<bool()>*>(abandoned))(); };
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    // The piece is handed to the engine as an image of its own, its rows where they lie in the whole image's: an
    // engine given the whole image and a rectangle of it lays the rectangle out but, where the rectangle is as wide
    // as the image, reads its lines from the whole image at heights counted from the image's bottom, not the
    // rectangle's, so that a piece above the image's bottom reads the lines of another place under its own boxes.
    const QRect within = piece.intersected(image.rgb.rect());
    if (within.isEmpty()) {
        return {};
    }
    const QImage& rgb = image.rgb;
    engine->SetImage(rgb.constScanLine(within.top()) + 3 * within.left(), within.width(), within.height(), 3,
                     static_cast<int>(rgb.bytesPerLine()));
    engine->SetSourceResolution(image.dotsPerInch);
    std::vector<RecognizedLine> lines;
    if (engine->Recognize(&monitor) != 0 || abandoned()) {
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    if (!iterator) {
        return lines;
    }
    const auto boxAt = [&](tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        return iterator->BoundingBox(level, &left, &top, &right, &bottom)
                   ? QRectF(QPointF(left, top), QPointF(right, bottom)).translated(within.topLeft())
                   : QRectF();
    };
    do {
        const QString text = takeText(iterator->GetUTF8Text(tesseract::RIL_WORD));
        if (text.isEmpty()) {
            continue;
        }
        if (lines.empty() || iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lines.push_back(RecognizedLine{{}, boxAt(tesseract::RIL_TEXTLINE), {}});
        }
        lines.back().words.push_back(
            RecognizedWord{text, boxAt(tesseract::RIL_WORD), iterator->Confidence(tesseract::RIL_WORD)});
        spellFromWords(lines.back());
    } while (iterator->Next(tesseract::RIL_WORD));
    return lines;
}

namespace {

/// `box`, found in the image framed by a margin of `margin` pixels, in the image's own pixels.
QRectF withoutMargin(const QRectF& box, int margin, const QSize& size)
{
    return box.translated(-margin, -margin).intersected(QRectF(QPointF(0, 0), QSizeF(size)));
}

/// The most pixels an image is read in: those of a 4K screen (3840 × 2160), the largest that is common at twice
/// its device pixels. Interface text, 9 device-independent pixels high or more, is then 18 pixels or more, twice
/// what the engine needs, and larger images (a 5K screen, a camera's photo) are scaled down to this: text of a
/// 5K screen at twice its pixels keeps 13 pixels or more, above the 10 the preparation scales small text up to,
/// and a photo's lettering is large. Each step of the preparation, and the noise a photo is cut into, grows
/// with the pixels: a 12-megapixel photo read as it is takes the engine minutes.
constexpr qint64 largestPixels = qint64(3840) * 2160;

/// `image`, scaled down to `largestPixels` where it has more, its device pixel ratio scaled alike, and the scale.
std::pair<QImage, qreal> boundedImage(const QImage& image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels <= largestPixels) {
        return {image, 1.0};
    }
    const qreal scale = std::sqrt(double(largestPixels) / double(pixels));
    QImage scaled = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(image.devicePixelRatio() * scale);
    return {scaled, qreal(scaled.width()) / image.width()};
}

class TesseractTextRecognizer final : public TextRecognizer {
public:
    explicit TesseractTextRecognizer(std::chrono::milliseconds timeBudget) : timeBudget_(timeBudget)
    {
        readingThreads(); // made where the recogniser is, so that the process's end waits for its readings
    }

    RecognizedText recognize(const QImage& image) const override { return recognizeUnlessCancelled(image, {}); }

    RecognizedText recognizeUnlessCancelled(const QImage& original,
                                            const std::function<bool()>& cancelled) const override
    {
        if (original.isNull()) {
            throw TextRecognitionError("The image to recognise is empty");
        }
        const std::chrono::nanoseconds started = threadProcessorTime();
        beginTimedRecognition();
        struct Reported {
            ~Reported() { reportTimedRecognition(); }
        } reported;
        std::optional<TimedStage> stage;
        stage.emplace("bound");
        const std::pair<QImage, qreal> bounded = boundedImage(original);
        stage.reset();
        const QImage& image = bounded.first;
        const qreal imageScale = bounded.second;
        // The steps before the reading take a tenth of a second or more on a large screen: each may give up.
        const auto giveUpIfCancelled = [&cancelled] {
            if (cancelled && cancelled()) {
                throw TextRecognitionCancelled();
            }
        };
        // Read in the image's own pixels: a ratio-2 image painted at its device-independent size would be
        // read at half size, its boxes halved. The image is read in a margin of its edge's ground, so that a
        // letter that the edge of a capture cuts is read as the letters beside it are.
        const qreal pixelRatio = std::max<qreal>(1, image.devicePixelRatio());
        const int unit = std::max(1, qRound(pixelRatio));
        const int margin = edgeMargin * unit;
        stage.emplace("gray");
        const QImage gray = withMargin(opaqueGray(image), margin);
        giveUpIfCancelled();
        const QImage colour =
            image.hasAlphaChannel() ? QImage() : withMargin(image.convertToFormat(QImage::Format_RGB32), margin);
        stage.emplace("cut");
        const std::vector<QRect> leaves = cutIntoLeaves(gray, colour, unit);
        stage.reset();
        giveUpIfCancelled();

        // Shared with the reading threads, which may outlive the recognition (see `readInParallel`).
        const auto queue = std::make_shared<BlockQueue>();
        queue->cancelled = &cancelled;
        stage.emplace("merge");
        queue->blocks = mergeIntoParagraphs(gray, leaves);
        stage.reset();
        giveUpIfCancelled();
        queue->budget.setLimit(timeBudget_);
        queue->budget.charge(threadProcessorTime() - started);
        queue->lines.resize(queue->blocks.size());
        queue->shown = gray.rect().adjusted(margin, margin, -margin, -margin);
        struct Answered {
            BlockQueue& queue;
            // A thread left reading must not ask the caller's wish, which ends with this call.
            ~Answered()
            {
                const std::lock_guard lock(queue.mutex);
                queue.abandoned = queue.abandoned || queue.threadsReading > 0;
            }
        } answered{*queue};
        // The engine's reading of the image as it stands runs beside the prepared readings, on a thread of their
        // pool: the result is settled from it too.
        PlainImage plain;
        stage.emplace("parallel");
        if (recognitionRuleEnabled("plain-floor") || recognitionRuleEnabled("shapes-not-words")) {
            plain.rgb = onWhite(image);
            const int dotsPerInch = qRound(image.dotsPerMeterX() * 0.0254);
            plain.dotsPerInch = std::max(dotsPerInch, plainResolution);
        }
        readInParallel(gray, queue, pixelRatio, plain);
        stage.emplace("assemble");
        if (queue->givenUp) {
            throw TextRecognitionCancelled();
        }
        std::vector<ReadLine> lines;
        {
            const std::lock_guard lock(queue->mutex);
            for (std::vector<ReadLine>& part : queue->lines) {
                std::move(part.begin(), part.end(), std::back_inserter(lines));
            }
        }
        RecognizedText text;
        text.lines = assembleLines(std::move(lines));
        for (RecognizedLine& line : text.lines) {
            line.boundingBox = withoutMargin(line.boundingBox, margin, image.size());
            for (RecognizedWord& word : line.words) {
                word.boundingBox = withoutMargin(word.boundingBox, margin, image.size());
            }
        }
        // Both readings' boxes are in the pixels of the image read, which may be the original scaled down.
        std::optional<std::vector<RecognizedLine>> asItStands;
        {
            const std::lock_guard lock(queue->mutex);
            asItStands = std::move(queue->asItStands);
        }
        stage.emplace("floor");
        if (asItStands) {
            const std::vector<QRectF> shapes = dropShapesThePlainReadingPassesOver(text.lines, *asItStands);
            keepThePlainReading(text.lines, *asItStands, shapes);
        }
        dropRowsOfShapes(text.lines, gray, QPoint(margin, margin));
        dropMarksReadAsLetters(text.lines, gray, QPoint(margin, margin));
        if (imageScale != 1) {
            const auto inOriginal = [&](const QRectF& box) {
                return QRectF(box.topLeft() / imageScale, box.size() / imageScale)
                    .intersected(QRectF(QPointF(0, 0), QSizeF(original.size())));
            };
            for (RecognizedLine& line : text.lines) {
                line.boundingBox = inOriginal(line.boundingBox);
                for (RecognizedWord& word : line.words) {
                    word.boundingBox = inOriginal(word.boundingBox);
                }
            }
        }
        return text;
    }

private:
    const std::chrono::milliseconds timeBudget_;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer(std::chrono::milliseconds timeBudget)
{
    return std::make_shared<TesseractTextRecognizer>(timeBudget);
}

} // namespace lumetrove
