#pragma once

// Rows of small shapes that the engine reads as a word: a window's title bar buttons beside its title.

#include "lumetrove/platform/TextRecognizer.h"

#include <QImage>
#include <QPoint>
#include <vector>

namespace lumetrove::recognition {

/// `lines` without the words, one or a few level with one another, whose ink in `gray` (the image read; a word's box
/// at `origin` plus the box) is a row of shapes that the engine doubts (a mean confidence below 85): three or more
/// blobs, each at least four fifths as wide as high, alike in width, spaced evenly and further apart than two fifths
/// of their width, as a window's close, maximise and minimise buttons stand on its title's line ("ecco", "o o x").
/// Where the words hold two such blobs only, the ink beside them, up to a step and a half of theirs and short of the
/// words beside them, is weighed with them: the engine may pass over the third button. Where the words' own ink is no
/// such row, the ink around them, half their height each way, is weighed: the engine reads the glyph drawn on a button
/// (the cross on a red disc) where it reads the button beside it whole, and the discs are the row. The letters of a
/// word stand a fraction of their width apart, or are narrow stems where they stand further (an I or a J of a
/// monospaced font); the same letter three times over ("OOO", "xxx", "000") is a word's letters.
void dropRowsOfShapes(std::vector<RecognizedLine>& lines, const QImage& gray, QPoint origin);

/// `lines` without the words of one glyph, a v, o or x as shapes are read, that are a mark and no letter: taller than
/// half as much again as every other word of their line (the box of a checkbox beside its label; a letter is as tall
/// as the capitals beside it at most), or whose ink in `gray` (at `origin` plus the box) is an arrowhead, every row
/// one run of ink narrowing downwards (a menu's ▾, where a v's arms stand apart at the top), or a tick, its top
/// row inked on one side only (a v's arms reach the top both). A word of one glyph alone on its line goes too where a
/// fill runs on past its box on two sides that meet: the engine reads the rounded corner of a dark toast, cut apart
/// from the rest of it, as a glyph ("4"), while a glyph's ink ends inside its box and the ground beyond it is alike
/// all round (a rule beside it runs past one side only).
void dropMarksReadAsLetters(std::vector<RecognizedLine>& lines, const QImage& gray, QPoint origin);

} // namespace lumetrove::recognition
