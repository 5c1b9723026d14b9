#pragma once

// Where the text of a screen lies: the image cut into blocks of text, in reading order.

#include <QImage>
#include <QRect>
#include <vector>

namespace lumetrove::recognition {

/// A block of text lines and the height of its smallest line, which decides how much it is scaled up.
struct TextBlock {
    QRect area;
    int lineHeight = 0;
};

/// The leaves of a recursive XY cut of `gray` (of `colour` too, when it is not null: an RGB32 image of the
/// same size), in reading order: single lines, words standing apart, the labels of controls. `unit` is the
/// image's device pixels per point.
std::vector<QRect> cutIntoLeaves(const QImage& gray, const QImage& colour, int unit);

/// Joins the leaves that the cut separated back into paragraphs and columns.
std::vector<TextBlock> mergeIntoParagraphs(const QImage& gray, const std::vector<QRect>& leaves);

/// The engine's time on `block`: it grows with the block's lines and their length, both counted in line heights, so
/// with its area over the square of its line height.
double readingWork(const TextBlock& block);

/// `area` of `gray` cut into at most `pieces` rectangles of about as much reading work each (`readingWork` of the
/// blocks they hold), for the engine to read each on its own as it would read the whole: every cut runs along a row
/// or a column that crosses none of `blocks` and next to no ink, in a blank lane wider than a word's space, so no line
/// of text, found or missed, is cut, and no piece is smaller than a quarter of a full-HD screen. `unit` is the image's
/// device pixels per point. The longest pieces come first.
std::vector<QRect> piecesBetweenBlocks(const QImage& gray, const QRect& area, const std::vector<TextBlock>& blocks,
                                       int pieces, int unit);

} // namespace lumetrove::recognition
