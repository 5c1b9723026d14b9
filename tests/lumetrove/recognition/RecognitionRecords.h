#pragma once

// What the engine read in small drawn images, kept in files (records/*.json, beside a PNG where a rule looks at the
// pixels): the rules that mend its readings are tested on those, without the engine, on both sides of their
// thresholds. A record is the engine's own output, written by `recordReadings`, never typed in.

#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionLines.h"
#include "lumetrove/recognition/TextRecognitionWords.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lumetrove::testing {

/// A word as the engine read it: its text, box (in the drawn image's pixels), confidence, and its symbols with
/// their boxes in the pixels of the image the engine read (that of its reading).
struct RecordedWord {
    QString text;
    QRectF box;
    float confidence = 0;
    std::vector<recognition::Symbol> symbols;
};

struct RecordedLine {
    QRectF box;
    double baseline = 0;
    std::vector<RecordedWord> words;
};

/// One reading of a block: of the block prepared, as it stands, or rescaled. `image`, where the record keeps it, is
/// the grey image the engine read, in which the symbols' boxes lie.
struct RecordedReading {
    std::vector<RecordedLine> lines;
    double scale = 1;
    QImage image;
};

/// The readings of one block the image was cut into.
struct RecordedBlock {
    RecordedReading prepared, asItStands, rescaled;
};

struct Record {
    std::vector<RecordedBlock> blocks;
    /// The engine's reading of the whole image as it stands (its own layout, its own inversion).
    std::vector<RecordedLine> plain;
    /// What the recogniser read with the rules that weigh its reading against the plain one switched off.
    std::vector<RecordedLine> withoutFloor;
    /// The words of the readings that the engine's dictionary knows.
    QStringList known;
};

/// The record `name` (records/`name`.json); fails the calling test where it cannot be read.
Record loadRecord(const QString& name);

/// Reads `image` as the recogniser's stages do, with the engine, and writes what it read as the record `name`,
/// keeping the images of the prepared and the rescaled blocks where `withPixels`. Run by hand (see
/// TextRecognitionRecordsTest.cpp).
void recordReadings(const QString& name, const QImage& image, bool withPixels);

/// A reading as the rules after the engine take it: each line read from its block, every word's text as read.
std::vector<recognition::ReadLine> readLinesOf(const std::vector<RecordedLine>& lines, bool alone = false);
std::vector<RecognizedLine> recognizedLinesOf(const std::vector<RecordedLine>& lines);

/// Whether the record's dictionary knows `word`.
inline bool knows(const Record& record, const QString& word)
{
    return record.known.contains(word);
}

} // namespace lumetrove::testing
