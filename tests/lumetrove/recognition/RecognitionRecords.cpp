/*
 * Records the text-recognition engine's readings of an image and loads them back, so recognition
 * tests can run the later stages without the engine. recordReadings first runs the recogniser's
 * own stages: grey and colour copies with a margin, cut into leaves and merged into paragraphs. It
 * reads each block as prepared and, where possible, as it stands and rescaled. It adds a plain
 * whole-image reading and the recogniser's reading with two rules off, collects dictionary words
 * seen, and writes all of it as JSON. loadRecord reads that file through the From functions, each
 * mirroring a Json one, and readLinesOf turns recorded lines into the recogniser's line types.
 */
#include "tests/lumetrove/recognition/RecognitionRecords.h"

#include "lumetrove/recognition/TextRecognitionBlocks.h"
#include "lumetrove/recognition/TextRecognitionEngine.h"
#include "lumetrove/recognition/TextRecognitionLevels.h"
#include "lumetrove/recognition/TextRecognitionPreparation.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace lumetrove::testing {

namespace {

using namespace recognition;

QDir recordsFolder()
{
    // Records and any block images saved beside them both live in this folder, fixed at build time
    // by a macro.
    return QDir(QStringLiteral(LUMETROVE_RECOGNITION_RECORDS));
}

// As the recogniser reads: the image in a margin of its edge's ground, the block as it stands and rescaled at the
// resolution a file without one is taken for.
constexpr int edgeMargin = 6;
constexpr int plainResolution = 70;

QJsonArray boxJson(const QRectF& box)
{
    // Rounding to hundredths keeps the JSON short; 12.3456 becomes 12.35, so a loaded box may
    // differ from the engine's by up to 0.005.
    const auto rounded = [](double value) { return std::round(value * 100) / 100; };
    return {rounded(box.x()), rounded(box.y()), rounded(box.width()), rounded(box.height())};
}

QRectF boxFrom(const QJsonValue& value)
{
    const QJsonArray box = value.toArray();
    // Missing entries read as 0, so a malformed box loads as an empty rectangle rather than
    // failing.
    return QRectF(box.at(0).toDouble(), box.at(1).toDouble(), box.at(2).toDouble(), box.at(3).toDouble());
}

QJsonArray linesJson(const std::vector<RecordedLine>& lines)
{
    QJsonArray array;
    for (const RecordedLine& line : lines) {
        QJsonArray words;
        for (const RecordedWord& word : line.words) {
            QJsonArray symbols;
            for (const Symbol& symbol : word.symbols) {
                // Each symbol is a five-element array, its text and then left, top, right, bottom,
                // the order linesFrom reads back.
                symbols.append(QJsonArray{symbol.text, symbol.left, symbol.top, symbol.right, symbol.bottom});
            }
            // Confidence and baseline are rounded to hundredths, like the boxes.
            words.append(QJsonObject{{QStringLiteral("text"), word.text},
                                     {QStringLiteral("box"), boxJson(word.box)},
                                     {QStringLiteral("confidence"), std::round(word.confidence * 100) / 100},
                                     {QStringLiteral("symbols"), symbols}});
        }
        array.append(QJsonObject{{QStringLiteral("box"), boxJson(line.box)},
                                 {QStringLiteral("baseline"), std::round(line.baseline * 100) / 100},
                                 {QStringLiteral("words"), words}});
    }
    return array;
}

std::vector<RecordedLine> linesFrom(const QJsonValue& value)
{
    std::vector<RecordedLine> lines;
    for (const QJsonValue& lineValue : value.toArray()) {
        const QJsonObject object = lineValue.toObject();
        RecordedLine& line = lines.emplace_back();
        line.box = boxFrom(object[QStringLiteral("box")]);
        line.baseline = object[QStringLiteral("baseline")].toDouble();
        for (const QJsonValue& wordValue : object[QStringLiteral("words")].toArray()) {
            const QJsonObject read = wordValue.toObject();
            RecordedWord& word = line.words.emplace_back();
            word.text = read[QStringLiteral("text")].toString();
            word.box = boxFrom(read[QStringLiteral("box")]);
            // Confidence is held as float, so a loaded value may differ slightly from the rounded
            // one in the file.
            word.confidence = static_cast<float>(read[QStringLiteral("confidence")].toDouble());
            for (const QJsonValue& symbolValue : read[QStringLiteral("symbols")].toArray()) {
                const QJsonArray symbol = symbolValue.toArray();
                word.symbols.push_back(Symbol{symbol.at(0).toString(), symbol.at(1).toInt(), symbol.at(2).toInt(),
                                              symbol.at(3).toInt(), symbol.at(4).toInt()});
            }
        }
    }
    return lines;
}

/// What the engine reads in `image` (grey or RGB888) read at `resolution` in `mode`: its lines, words and symbols as
/// it gives them, the words' boxes taken back by `scale` and moved by `origin`.
std::vector<RecordedLine> engineReading(const BorrowedEngine& engine, const QImage& image, int resolution,
                                        tesseract::PageSegMode mode, double scale, QPointF origin)
{
    // Mode, image and resolution are set anew before each Recognize because one engine serves
    // every reading of a record and would keep the previous settings.
    engine->SetPageSegMode(mode);
    // Bytes per pixel come from the depth: 1 for 8-bit grey, 3 for RGB888; passing bytesPerLine
    // lets padded rows be read correctly.
    engine->SetImage(image.constBits(), image.width(), image.height(), image.depth() / 8,
                     static_cast<int>(image.bytesPerLine()));
    engine->SetSourceResolution(resolution);
    std::vector<RecordedLine> lines;
    // A failed recognition gives an empty reading rather than a test failure.
    if (engine->Recognize(nullptr) != 0) {
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    if (!iterator) {
        return lines;
    }
    const auto boxAt = [&](tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        // Engine boxes are in the block image's pixels; dividing by scale and adding origin maps
        // them to the source image, so with scale 2 and origin (10, 20) a corner at (40, 60)
        // becomes (30, 50).
        return iterator->BoundingBox(level, &left, &top, &right, &bottom)
                   ? QRectF(QPointF(left, top) / scale + origin, QPointF(right, bottom) / scale + origin)
                   : QRectF();
    };
    bool lineStarted = false;
    do {
        // lineStarted is cleared at each new text line, so the first word with text opens a
        // RecordedLine; a line whose words all come back empty adds none.
        lineStarted = lineStarted && !iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        const QString text = takeText(iterator->GetUTF8Text(tesseract::RIL_WORD));
        if (text.isEmpty()) {
            continue;
        }
        if (!lineStarted) {
            RecordedLine& line = lines.emplace_back();
            line.box = boxAt(tesseract::RIL_TEXTLINE);
            int left = 0, top = 0, right = 0, bottom = 0;
            // The baseline is the mean height of the engine's baseline ends, mapped like the
            // boxes; without one, the line box's bottom is used.
            line.baseline = iterator->Baseline(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)
                                ? (top + bottom) / 2.0 / scale + origin.y()
                                : line.box.bottom();
            lineStarted = true;
        }
        RecordedWord word{text, boxAt(tesseract::RIL_WORD), iterator->Confidence(tesseract::RIL_WORD), {}};
        // A copy of the iterator walks this word's symbols without moving the word iterator; it
        // stops where Next reaches the start of the following word.
        tesseract::ResultIterator symbol(*iterator);
        do {
            // Symbols without text or box are dropped; unlike word boxes, symbol boxes stay in the
            // block image's pixels, neither rescaled nor moved.
            Symbol read{takeText(symbol.GetUTF8Text(tesseract::RIL_SYMBOL))};
            if (!read.text.isEmpty() &&
                symbol.BoundingBox(tesseract::RIL_SYMBOL, &read.left, &read.top, &read.right, &read.bottom)) {
                word.symbols.push_back(read);
            }
        } while (symbol.Next(tesseract::RIL_SYMBOL) && !symbol.IsAtBeginningOf(tesseract::RIL_WORD));
        lines.back().words.push_back(std::move(word));
    } while (iterator->Next(tesseract::RIL_WORD));
    return lines;
}

QJsonObject readingJson(const RecordedReading& reading, const QString& image)
{
    // The scale is stored so the loaded reading keeps it; an image name is added only when the
    // image was saved.
    QJsonObject object{{QStringLiteral("scale"), reading.scale}, {QStringLiteral("lines"), linesJson(reading.lines)}};
    if (!image.isEmpty()) {
        object[QStringLiteral("image")] = image;
    }
    return object;
}

RecordedReading readingFrom(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    RecordedReading reading{
        linesFrom(object[QStringLiteral("lines")]), object[QStringLiteral("scale")].toDouble(1), {}};
    if (const QString image = object[QStringLiteral("image")].toString(); !image.isEmpty()) {
        reading.image = QImage(recordsFolder().filePath(image));
        // A named image that fails to load counts as a test failure, not a silently null image.
        EXPECT_FALSE(reading.image.isNull()) << image.toStdString();
    }
    return reading;
}

/// The letters of `text` without the marks around them, where it is a word of letters only, two or more.
QString lettersOf(const QString& text)
{
    // Non-letters are trimmed from both ends, then the rest must be all letters and at least two
    // long: "(hello)," gives "hello", while "a." and "don't" give an empty string.
    qsizetype first = 0, last = text.size();
    while (first < last && !text[first].isLetter()) {
        ++first;
    }
    while (last > first && !text[last - 1].isLetter()) {
        --last;
    }
    const QString letters = text.mid(first, last - first);
    const bool word =
        letters.size() >= 2 && std::all_of(letters.begin(), letters.end(), [](QChar c) { return c.isLetter(); });
    return word ? letters : QString();
}

} // namespace

Record loadRecord(const QString& name)
{
    Record record;
    QFile file(recordsFolder().filePath(name + QStringLiteral(".json")));
    // A missing record fails the test but still returns an empty record, so the caller can go on.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "No record " << file.fileName().toStdString();
        return record;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& value : object[QStringLiteral("blocks")].toArray()) {
        const QJsonObject block = value.toObject();
        // A block recorded without a plain block lacks asItStands and rescaled, and those load as
        // empty readings of scale 1.
        record.blocks.push_back(RecordedBlock{readingFrom(block[QStringLiteral("prepared")]),
                                              readingFrom(block[QStringLiteral("asItStands")]),
                                              readingFrom(block[QStringLiteral("rescaled")])});
    }
    record.plain = linesFrom(object[QStringLiteral("plain")]);
    record.withoutFloor = linesFrom(object[QStringLiteral("withoutFloor")]);
    for (const QJsonValue& word : object[QStringLiteral("known")].toArray()) {
        record.known.append(word.toString());
    }
    return record;
}

void recordReadings(const QString& name, const QImage& image, bool withPixels)
{
    // The stages of the recogniser, each reading of every block made whether or not the recogniser would want it.
    const qreal pixelRatio = std::max<qreal>(1, image.devicePixelRatio());
    // The pixel ratio is at least 1 and rounded to a whole unit; a ratio of 2 gives unit 2 and a
    // margin of 12.
    const int unit = std::max(1, qRound(pixelRatio));
    const int margin = edgeMargin * unit;
    const QImage gray = withMargin(opaqueGray(image), margin);
    // A colour copy is made only for images without alpha; for the others a null image goes to
    // cutIntoLeaves.
    const QImage colour =
        image.hasAlphaChannel() ? QImage() : withMargin(image.convertToFormat(QImage::Format_RGB32), margin);
    // The part of the margined image that shows the original, inside the margin on every side.
    const QRect shown = gray.rect().adjusted(margin, margin, -margin, -margin);
    const std::vector<TextBlock> blocks = mergeIntoParagraphs(gray, cutIntoLeaves(gray, colour, unit));
    const BorrowedEngine engine;
    QJsonArray blocksJson;
    QStringList words;
    const auto collect = [&words](const std::vector<RecordedLine>& lines) {
        for (const RecordedLine& line : lines) {
            for (const RecordedWord& word : line.words) {
                words.append(word.text);
            }
        }
    };
    for (const TextBlock& area : blocks) {
        const std::optional<BlockImage> prepared = prepareBlock(gray, area, unit, shown);
        if (!prepared) {
            continue;
        }
        const auto read = [&](const BlockImage& block, int resolution) {
            // Blocks marked single-line are read as one line, the rest as a block.
            const tesseract::PageSegMode mode =
                block.singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK;
            // The origin is moved back by the margin, so boxes come out in the coordinates of the
            // image without its margin.
            RecordedReading reading{engineReading(engine, block.gray, resolution, mode, block.scale,
                                                  block.origin - QPointF(margin, margin)),
                                    block.scale, block.gray};
            collect(reading.lines);
            return reading;
        };
        // The image a reading read, kept beside the record where `withPixels`: the file's name, or none.
        const auto kept = [&](const RecordedReading& reading, const QString& suffix) {
            if (!withPixels) {
                return QString();
            }
            // The name joins the record's name, the block's index (blocksJson.size() before this
            // block is appended) and the suffix, such as "shot-0.png" and "shot-0-rescaled.png".
            const QString file = QStringLiteral("%1-%2%3.png").arg(name).arg(blocksJson.size()).arg(suffix);
            EXPECT_TRUE(reading.image.save(recordsFolder().filePath(file)));
            return file;
        };
        // The prepared block is read at 96 dpi times pixel ratio times block scale; ratio 2 and
        // scale 1.5 give 288.
        const RecordedReading first = read(*prepared, qRound(96 * pixelRatio * prepared->scale));
        QJsonObject block{{QStringLiteral("prepared"), readingJson(first, kept(first, {}))}};
        // Readings as it stands and rescaled exist only where plainBlock gives a block; the image
        // as it stands is never saved.
        if (const std::optional<BlockImage> plain = plainBlock(gray, area, *prepared)) {
            block[QStringLiteral("asItStands")] = readingJson(read(*plain, plainResolution), {});
            const RecordedReading rescaled = read(rescaledBlock(*plain, area), plainResolution);
            block[QStringLiteral("rescaled")] = readingJson(rescaled, kept(rescaled, QStringLiteral("-rescaled")));
        }
        blocksJson.append(block);
    }
    // The whole image as the engine reads it handed to it alone.
    engine->SetVariable("tessedit_do_invert", "1");
    const std::vector<RecordedLine> plain =
        engineReading(engine, image.convertToFormat(QImage::Format_RGB888),
                      std::max(qRound(image.dotsPerMeterX() * 0.0254), plainResolution), tesseract::PSM_AUTO, 1, {});
    engine->SetVariable("tessedit_do_invert", "0");
    collect(plain);
    // The recogniser's reading before the plain reading has its say.
    const bool floor = recognitionRuleEnabled("plain-floor"), shapes = recognitionRuleEnabled("shapes-not-words");
    setRecognitionRuleEnabled("plain-floor", false);
    setRecognitionRuleEnabled("shapes-not-words", false);
    std::vector<RecordedLine> withoutFloor;
    for (const RecognizedLine& line : makeTesseractTextRecognizer()->recognize(image).lines) {
        RecordedLine& recorded = withoutFloor.emplace_back();
        recorded.box = line.boundingBox;
        // The recogniser's lines carry no baseline here, so the bottom of the line box stands in
        // for it.
        recorded.baseline = line.boundingBox.bottom();
        for (const RecognizedWord& word : line.words) {
            recorded.words.push_back(RecordedWord{word.text, word.boundingBox, word.confidence, {}});
        }
    }
    setRecognitionRuleEnabled("plain-floor", floor);
    setRecognitionRuleEnabled("shapes-not-words", shapes);
    collect(withoutFloor);
    QJsonArray known;
    // Words from all three readings are split on spaces, and each letters-only word the engine's
    // dictionary accepts is kept once, in the order first seen.
    for (const QString& text : words) {
        for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString letters = lettersOf(part);
            if (!letters.isEmpty() && !known.contains(letters) &&
                engine->IsValidWord(letters.toUtf8().constData()) != 0) {
                known.append(letters);
            }
        }
    }
    QFile file(recordsFolder().filePath(name + QStringLiteral(".json")));
    // Truncating overwrites any earlier record of the same name.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("blocks"), blocksJson},
                                         {QStringLiteral("plain"), linesJson(plain)},
                                         {QStringLiteral("withoutFloor"), linesJson(withoutFloor)},
                                         {QStringLiteral("known"), known}})
                   .toJson(QJsonDocument::Compact));
}

std::vector<ReadLine> readLinesOf(const std::vector<RecordedLine>& lines, bool alone)
{
    std::vector<ReadLine> read;
    for (const RecordedLine& recorded : lines) {
        ReadLine& line = read.emplace_back();
        line.line.boundingBox = recorded.box;
        line.baseline = recorded.baseline;
        // A line is marked alone only when the caller asks for it and the reading has exactly one
        // line.
        line.alone = alone && lines.size() == 1;
        for (const RecordedWord& word : recorded.words) {
            line.line.words.push_back(RecognizedWord{word.text, word.box, word.confidence});
        }
        // spellFromWords runs only after all of a line's words are added, so it sees the whole
        // line.
        spellFromWords(line.line);
    }
    return read;
}

std::vector<RecognizedLine> recognizedLinesOf(const std::vector<RecordedLine>& lines)
{
    std::vector<RecognizedLine> recognized;
    for (ReadLine& line : readLinesOf(lines)) {
        recognized.push_back(std::move(line.line));
    }
    return recognized;
}

} // namespace lumetrove::testing
