#pragma once

// Mending the engine's reading of single glyphs by the shape of their ink in the image it read.

#include "lumetrove/recognition/TextRecognitionWords.h"

#include <QImage>
#include <utility>
#include <vector>

namespace lumetrove::recognition {

/// The runs of columns of the word `symbols` in `gray` (dark text on white, the symbols' boxes in its pixels) that
/// hold ink, each from its first column to its last, left to right: a glyph's ink runs unbroken across it, and a
/// blank column lies between most glyphs side by side. None where the word shows no ink.
std::vector<std::pair<int, int>> inkRunsOf(const std::vector<Symbol>& symbols, const QImage& gray);

/// `symbols`, one word as the engine read it in `gray` (dark text on white, the symbols' boxes in its pixels), with
/// the slashes of a path read as slashes where the engine read a letter. Without a glyph before it to weigh it by,
/// at the start of a line or after a space, the engine takes the slash of small text for the f or j it is most like
/// ("fusr/share" for "/usr/share", "~jwork" for "~/work"), however clearly it reads the later slashes; between
/// the letters of small text, for whatever narrow glyph rises above them ("/usrfshare", "/optilocal"). The glyph
/// tells: it reaches above the x-height, and below the baseline, which an f, an i or an l never does, less far than
/// a j; its ink runs unbroken from top to bottom, while a gap sets the dot of a j apart. Only words that hold a
/// slash elsewhere are weighed, and only their first glyph (after a tilde, the second) or a glyph after a letter or
/// figure, against the small letter after it: an f right after a slash is a letter of its name ("/usr/friend"),
/// and a glyph before a letter of any other height cannot be measured.
void readSlashesOfPaths(std::vector<Symbol>& symbols, const QImage& gray);

/// `symbols`, one word as the engine read it in `gray` (dark text on white, the symbols' boxes in its pixels), with
/// the points between its glyphs that the engine passed over read as points. Between two glyphs of small text, the
/// point before a file's extension ("report.pdf") weighs next to nothing in the engine's reading of the word, and
/// it reads the glyphs either side as one word ("reportpdf"). The ink tells: a point is a blob of its own, about as
/// wide as high, a fraction of the x-height each way, standing on the baseline; the foot of a stem or a serif is
/// joined to its glyph, a speck is smaller. Only points between two letters or figures are read, where the engine
/// read nothing over them: one at the word's end may be a speck, and ink inside the boxes of both glyphs beside it is
/// a part of one of them (the foot of a serif s beside a t).
void readPointsBetweenGlyphs(std::vector<Symbol>& symbols, const QImage& gray);

/// `symbols`, one word as the engine read it in `gray` (dark text on white, the symbols' boxes in its pixels, `scale`
/// of them to a pixel of the image), with each figure 3 and 5 of small text read as its shape shows. In figures a few
/// pixels high the engine takes one for the other ("1,553" for "1,353"), and more often still where it reads the
/// number alone and larger, as the enlargement blurs the few pixels that set them apart; it is sure of either. The
/// glyph tells: in the upper half of a 5 its stroke runs down the left side to the bowl, while the arc of a 3 comes
/// down on the right. The ink between a fifth and two fifths of the figure's height lies mostly in its left third or
/// mostly in its right one. Only figures that the engine's image shows ten rows high or more are weighed, and only
/// those at most nine pixels high in the image: larger ones it reads as drawn. A box far wider than the word's other
/// wide glyphs, or whose ink is wider than high, takes in the glyph beside it, and is not weighed; nor is one whose ink
/// falls apart at a blank column or runs on across its side, as where the engine, reading the figure right, boxes half
/// of it and the tip of the next.
void readThreesAndFivesByTheirShape(std::vector<Symbol>& symbols, const QImage& gray, double scale);

/// `symbols`, one word as in `readThreesAndFivesByTheirShape`, with each small figure 0 that the engine read as an 8 or
/// a 6 read as a 0. A 0 with a dot or a bar inside, as of a monospaced font, is at a few pixels high a ring with a
/// blot at its middle, which the engine takes for the bar that joins the bowls of an 8, or for the bowl of a 6, with
/// every reading alike. The outline tells: the bowls of an 8 meet at a waist narrower than either, while a 0 is as
/// wide at half its height as at its bowls, or wider; the upper bowl of a 6 turns back short of its right side,
/// while a 0 keeps to it from top to foot. Only figures as small as `readThreesAndFivesByTheirShape` weighs are, of
/// boxes no wider than a single figure.
void readDottedZerosByTheirShape(std::vector<Symbol>& symbols, const QImage& gray, double scale);

/// The glyphs of `words`, the words of one block as the engine read them in `gray` (dark text on white, the symbols'
/// boxes in its pixels, `scale` of them to a pixel of the image), each letter or figure read as the glyphs drawn alike
/// elsewhere in the block are read where they stand in words of letters only or of figures only: a figure where it
/// was read as a letter, a letter where it was read as a figure. Weighing a glyph alone, the engine takes the l of a
/// monospaced "ls" for a 1, its zero before a unit for an O ("Opx") and the a or d among a colour's figures for a
/// figure, while it reads the same glyphs in the words around right; a monospaced font draws each glyph alike
/// wherever it stands. Drawn alike are glyphs of boxes of the same size, whose ink differs by a twentieth of the ink
/// of both or less. A glyph is read anew where two such glyphs or more are read as one letter or figure of the other
/// kind, twice as many as are read as the glyph itself, and none as a third glyph: glyphs alike read as three glyphs
/// are too coarse to tell glyphs apart by, as glyphs fewer than seven pixels of the image high are.
void readGlyphsAsTheirLikes(const std::vector<std::vector<Symbol>*>& words, const QImage& gray, double scale);

} // namespace lumetrove::recognition
