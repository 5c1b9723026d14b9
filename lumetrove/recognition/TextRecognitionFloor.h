#pragma once

// The engine's own reading of the whole image, as it reads an image handed to it alone, as a floor under the
// prepared readings: what it reads with good confidence the result does not lose.

#include "lumetrove/platform/TextRecognizer.h"

#include <vector>

namespace lumetrove::recognition {

/// The engine's confidence in a word of its plain reading from which that word is kept where the prepared
/// readings lost it. Its clear words it reads at 90 and more; below 80 come the words it half guesses (a glyph of
/// an icon read as a letter, a line cut by an edge) and the words it reads wrong with some confidence.
constexpr float plainFloorConfidence = 85;

/// `lines`, the prepared readings' lines in reading order, with the words of `plain`, the engine's reading of the
/// same image as it stands, that they lost: a word of the plain reading that it is sure of (`plainFloorConfidence`)
/// is added where no word of `lines` overlaps it, and replaces the words of `lines` in its box where they spell
/// part of it only, glyphs lost at its start or figures lost at its end ("aster" for "faster", "B" for "4B", "202"
/// for "2026"), or where they are all doubted and the plain reading's sure words cover most of each (letters the
/// preparation made of a line over a picture or a bubble); a word of `lines` that spells sure words of the plain
/// reading run together, which it sets a space apart, is set apart as they are. A word of one glyph is added only where
/// its line of the plain reading holds another sure word beside it: alone, it is as likely a shape (the corner of a
/// toast, a tick) as a letter. A letter alone is not added over `shapes`, the places where shapes were dropped from
/// `lines` (see `dropShapesThePlainReadingPassesOver`).
void keepThePlainReading(std::vector<RecognizedLine>& lines, const std::vector<RecognizedLine>& plain,
                         const std::vector<QRectF>& shapes = {});

/// `lines` without the words at their ends that may be shapes (marks only; a letter at a line's start, or two doubted
/// ones, standing further than a space from the word after it; a letter or two alone on their line, or as alone:
/// further than three of their heights from the rest of it, doubted, or where the plain reading reads nothing at all)
/// where `plain`, the engine's reading of the image as it stands, reads words within three of their heights (a word
/// alone: anywhere) but none in their place but at a guess (below half confidence): the preparation turns the corners
/// of a toast, the box or tick of a checkbox or a menu's arrow into ink the engine takes for a letter or a mark ("a",
/// "v", "¥", "CJ"), which, as they stand, it passes over as it reads the words beside them. A line of such shapes only
/// (marks, a letter or two, doubted glyphs spread apart as a title bar's buttons stand) of which the plain reading
/// reads none but at a guess, while it reads words elsewhere, goes whole. Answers the boxes of the words dropped.
std::vector<QRectF> dropShapesThePlainReadingPassesOver(std::vector<RecognizedLine>& lines,
                                                        const std::vector<RecognizedLine>& plain);

} // namespace lumetrove::recognition
