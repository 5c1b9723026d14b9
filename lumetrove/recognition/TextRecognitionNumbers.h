#pragma once

// Hexadecimal numbers the engine may have misread, read once more each on its own.

#include "lumetrove/recognition/TextRecognitionEngine.h"
#include "lumetrove/recognition/TextRecognitionPreparation.h"

#include <QString>
#include <optional>
#include <vector>

namespace tesseract {
class ETEXT_DESC;
}

namespace lumetrove::recognition {

/// `read`, a number's digits read alone, set against `digits`, the line's reading of it: the figures the two
/// differ on are the reading alone's, the rest the line's (a letter it read in the line, or a figure where it now
/// reads a letter, it read no worse than alone). Where the reading alone lost one glyph or gained one (small glyphs
/// enlarged run together or fall apart: the 6 of a small serif "A6" lost beside the A), the glyph lost is the line's
/// and one gained is left out, each where the rest of the two readings agree best. Nothing where two places fit as
/// well and give other figures, or where the readings differ by more than a glyph.
std::optional<QString> alignedFigures(const QString& read, const QString& digits);

/// Rereads the hexadecimal numbers of `lines`, each on its own, of hexadecimal glyphs only: small ones whatever the
/// engine's confidence, larger ones where it is unsure of them. In them it takes one figure for another, a dotted 0
/// for a 6, a 3 for a 5, and is sure of it; read alone and enlarged, it mostly reads them as drawn. Where two readings
/// alone disagree, a third settles it. A colour whose figures the line read as the letters they look like
/// ("#AGB1F3") is read as figures where it is no dictionary word.
void rereadDoubtfulNumbers(const BorrowedEngine& engine, tesseract::ETEXT_DESC& monitor, const BlockImage& block,
                           int resolution, BlockQueue& queue, std::vector<ReadLine>& lines);

} // namespace lumetrove::recognition
