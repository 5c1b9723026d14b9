#include "lumetrove/recognition/TextRecognitionFloor.h"

#include "lumetrove/recognition/TextRecognitionLines.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace lumetrove::recognition {

namespace {

/// The engine's confidence below which it guesses more than it reads: a glyph of an icon, a row of shapes.
constexpr float doubtedConfidence = 50;

double areaOf(const QRectF& box)
{
    return std::max(0.0, box.width()) * std::max(0.0, box.height());
}

/// Whether `a` and `b` share more than a fifth of the smaller's area: the engine's boxes are rough.
bool overlap(const QRectF& a, const QRectF& b)
{
    return areaOf(a.intersected(b)) > 0.2 * std::min(areaOf(a), areaOf(b));
}

/// Whether `word` of the plain reading stands level with `part`, a word of a prepared line, and overlaps it: they share
/// half the taller's height. A plain word boxed over two lines (a word and a piece of the line below it) reads another
/// place than the line's word it touches.
bool levelWith(const QRectF& word, const QRectF& part)
{
    const double shared = std::min(word.bottom(), part.bottom()) - std::max(word.top(), part.top());
    return overlap(word, part) && 2 * shared >= std::max(word.height(), part.height());
}

/// The letters and figures of `text`, small.
QString glyphsOf(const QString& text)
{
    QString glyphs;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            glyphs += c.toLower();
        }
    }
    return glyphs;
}

/// Whether `line` stands level with `word` and near enough to take it: it shares half the word's height, and the
/// word stands no further from its ends than a few of its heights.
bool takes(const RecognizedLine& line, const QRectF& word)
{
    const QRectF& box = line.boundingBox;
    const double shared = std::min(box.bottom(), word.bottom()) - std::max(box.top(), word.top());
    const double apart = std::max(word.left() - box.right(), box.left() - word.right());
    return shared >= 0.5 * word.height() && shared >= 0.5 * std::min(box.height(), 2 * word.height()) &&
           apart <= 6 * word.height();
}

void addWord(std::vector<RecognizedLine>& lines, const RecognizedWord& word)
{
    auto line = std::find_if(lines.begin(), lines.end(),
                             [&](const RecognizedLine& line) { return takes(line, word.boundingBox); });
    if (line == lines.end()) {
        RecognizedLine added;
        added.boundingBox = word.boundingBox;
        // In reading order: before the first line below it that it overlaps side to side.
        line = lines.insert(std::find_if(lines.begin(), lines.end(),
                                         [&](const RecognizedLine& other) {
                                             return other.boundingBox.top() >= word.boundingBox.bottom() &&
                                                    other.boundingBox.left() < word.boundingBox.right() &&
                                                    other.boundingBox.right() > word.boundingBox.left();
                                         }),
                            std::move(added));
    }
    std::vector<RecognizedWord>& words = line->words;
    words.insert(std::find_if(words.begin(), words.end(),
                              [&](const RecognizedWord& read) {
                                  return read.boundingBox.center().x() > word.boundingBox.center().x();
                              }),
                 word);
    line->boundingBox = line->boundingBox.united(word.boundingBox);
    spellFromWords(*line);
}

/// Whether `word` of the plain reading is the words `parts` of `line` (one after another) run together with the word
/// beside them: they spell its start or its end, and that word, standing a space apart (more than a fifth of their
/// height, no more than their height), spells the rest at its near end. The plain reading runs words a narrow space
/// apart together ("asound" for "a sound"), and its box may then take in the one word only: the preparation, which
/// reads them larger, lost nothing.
bool runTogetherWithNeighbour(const RecognizedLine& line, const std::vector<size_t>& parts, const RecognizedWord& word)
{
    QString spelt;
    for (const size_t part : parts) {
        spelt += glyphsOf(line.words[part].text);
    }
    const QString whole = glyphsOf(word.text);
    if (spelt.isEmpty() || spelt.size() >= whole.size()) {
        return false;
    }
    const QRectF& first = line.words[parts.front()].boundingBox;
    const QRectF& last = line.words[parts.back()].boundingBox;
    const auto aSpaceApart = [&](double apart) { return apart > 0.2 * first.height() && apart <= first.height(); };
    if (whole.endsWith(spelt) && parts.front() > 0) {
        const RecognizedWord& before = line.words[parts.front() - 1];
        if (glyphsOf(before.text).endsWith(whole.left(whole.size() - spelt.size())) &&
            aSpaceApart(first.left() - before.boundingBox.right())) {
            return true;
        }
    }
    if (whole.startsWith(spelt) && parts.back() + 1 < line.words.size()) {
        const RecognizedWord& after = line.words[parts.back() + 1];
        if (glyphsOf(after.text).startsWith(whole.mid(spelt.size())) &&
            aSpaceApart(after.boundingBox.left() - last.right())) {
            return true;
        }
    }
    return false;
}

/// Where the words of `lines` that overlap `word` spell, together, part of it only and it more: the word lost a
/// letter or figure at its start or end. Replaces them with it and answers true.
bool replacePartsOf(std::vector<RecognizedLine>& lines, const RecognizedWord& word)
{
    const QString whole = glyphsOf(word.text);
    for (RecognizedLine& line : lines) {
        std::vector<size_t> parts;
        QString spelt;
        for (size_t i = 0; i < line.words.size(); ++i) {
            if (levelWith(word.boundingBox, line.words[i].boundingBox)) {
                parts.push_back(i);
                spelt += glyphsOf(line.words[i].text);
            }
        }
        if (parts.empty()) {
            continue;
        }
        // The parts stand one after another: no word of another place lies between them.
        if (parts.back() - parts.front() + 1 != parts.size() || spelt.isEmpty() || spelt.size() >= whole.size()) {
            return false;
        }
        // Lost at the start, by a glyph the cut or the ground's change ate; at the end, only figures: after a word the
        // plain reading takes an arrow or an icon glued to it for a letter ("Darky" for "Dark ▾").
        // A mark the line's reading starts with is no glyph it lost: the plain reading took it for a letter
        // ("fusr/share" for "/usr/share").
        const QChar first = line.words[parts.front()].text.front();
        if (whole.endsWith(spelt) && !whole.startsWith(spelt) && !first.isLetterOrNumber()) {
            return false;
        }
        const QString after = whole.mid(spelt.size());
        if ((!whole.endsWith(spelt) &&
             !(whole.startsWith(spelt) &&
               std::all_of(after.begin(), after.end(), [](QChar c) { return c.isDigit(); }))) ||
            runTogetherWithNeighbour(line, parts, word)) {
            return false;
        }
        RecognizedWord replaced = word;
        for (const size_t part : parts) {
            replaced.boundingBox = replaced.boundingBox.united(line.words[part].boundingBox);
        }
        line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(parts.front()),
                         line.words.begin() + static_cast<std::ptrdiff_t>(parts.back()) + 1);
        line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(parts.front()), replaced);
        line.boundingBox = line.boundingBox.united(replaced.boundingBox);
        spellFromWords(line);
        return true;
    }
    return false;
}

/// Where the words of a line of `lines` that overlap `word` are all doubted (below `plainFloorConfidence`), spell
/// something else than it (other than its glyphs with a third of them changed, or one), and the sure words of the plain
/// reading on its row, `sure`, cover most of each: the prepared reading made letters of what the engine, reading the
/// image as it stands, reads surely as other words ("fetal neh male)" over a bubble's line, a word run out of four).
/// Replaces them with `word` and answers true; the plain reading's other words there are then no longer overlapped, and
/// are added.
bool replaceDoubtedWords(std::vector<RecognizedLine>& lines, const RecognizedWord& word,
                         const std::vector<QRectF>& sure)
{
    for (RecognizedLine& line : lines) {
        std::vector<size_t> parts;
        for (size_t i = 0; i < line.words.size(); ++i) {
            if (levelWith(word.boundingBox, line.words[i].boundingBox)) {
                parts.push_back(i);
            }
        }
        if (parts.empty()) {
            continue;
        }
        const auto covered = [&](const RecognizedWord& part) {
            const QRectF& box = part.boundingBox;
            double width = 0;
            for (const QRectF& other : sure) {
                if (overlap(box, other)) {
                    width += std::max(0.0, std::min(box.right(), other.right()) - std::max(box.left(), other.left()));
                }
            }
            return 3 * width >= 2 * box.width();
        };
        // Parts that spell as many glyphs as the word, most of them its own, are a reading of it that the prepared
        // reading's repairs may have set right (a small 3 read by its shape where the engine, sure, reads a 5; the
        // l of a monospaced "ls" read as the l's drawn alike around it, where the engine reads a 1): they stay.
        QString spelt;
        for (const size_t part : parts) {
            spelt += glyphsOf(line.words[part].text);
        }
        const QString whole = glyphsOf(word.text);
        qsizetype changed = 0;
        for (qsizetype i = 0; spelt.size() == whole.size() && i < whole.size(); ++i) {
            changed += spelt[i] != whole[i] ? 1 : 0;
        }
        if (parts.back() - parts.front() + 1 != parts.size() ||
            (spelt.size() == whole.size() && changed <= std::max<qsizetype>(1, whole.size() / 3)) ||
            runTogetherWithNeighbour(line, parts, word) || !std::all_of(parts.begin(), parts.end(), [&](size_t part) {
                return line.words[part].confidence < plainFloorConfidence && covered(line.words[part]);
            })) {
            return false;
        }
        line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(parts.front()),
                         line.words.begin() + static_cast<std::ptrdiff_t>(parts.back()) + 1);
        line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(parts.front()), word);
        line.boundingBox = QRectF();
        for (const RecognizedWord& kept : line.words) {
            line.boundingBox = line.boundingBox.isNull() ? kept.boundingBox : line.boundingBox.united(kept.boundingBox);
        }
        spellFromWords(line);
        return true;
    }
    return false;
}

/// Where a word of `lines` spells, glyph for glyph, the words of `plainLine` from `first` on run together, two or more
/// that the plain reading is sure of (`sure`) and sets a space apart (a blank of three tenths of the taller's height or
/// more, as wide as a space and its side bearings), all level with it: the prepared reading, larger, ran them into one
/// across a narrow space ("259916" for "2599 16"). Where the word is doubted itself, one part the plain reading is sure
/// of is enough: the blank is the image's, however unsure the plain reading is of the glyphs beside it ("44C" at 54
/// beside "1355" at 96, where the prepared reading doubts "44C1355"). Sets the word apart where they are, each part in
/// its box, and answers true.
bool setApartWordsRunTogether(std::vector<RecognizedLine>& lines, const RecognizedLine& plainLine, size_t first,
                              const std::function<bool(const RecognizedWord&)>& sure)
{
    const std::vector<RecognizedWord>& plain = plainLine.words;
    for (RecognizedLine& line : lines) {
        for (size_t at = 0; at < line.words.size(); ++at) {
            const RecognizedWord& word = line.words[at];
            if (!levelWith(plain[first].boundingBox, word.boundingBox)) {
                continue;
            }
            const QString whole = glyphsOf(word.text);
            const bool doubted = word.confidence < plainFloorConfidence;
            QString spelt;
            size_t last = first;
            for (; last < plain.size() && spelt.size() < whole.size(); ++last) {
                const RecognizedWord& part = plain[last];
                const QRectF& before = plain[last == first ? first : last - 1].boundingBox;
                const double blank = part.boundingBox.left() - before.right();
                const bool counted = sure(part) || (doubted && !glyphsOf(part.text).isEmpty());
                if (!counted || !levelWith(part.boundingBox, word.boundingBox) ||
                    (last > first && blank < 0.3 * std::max(before.height(), part.boundingBox.height()))) {
                    return false;
                }
                spelt += glyphsOf(part.text);
            }
            if (last - first < 2 || spelt != whole ||
                std::none_of(plain.begin() + static_cast<std::ptrdiff_t>(first),
                             plain.begin() + static_cast<std::ptrdiff_t>(last), sure)) {
                return false;
            }
            // The word's own glyphs, cut where the plain reading's words end, each cut between two glyphs: where a
            // mark stands there, the plain reading set apart what a monospaced font spaces wide around a narrow
            // point or colon ("golden. txt").
            std::vector<RecognizedWord> parts;
            qsizetype from = 0;
            for (size_t i = first; i < last; ++i) {
                qsizetype glyphs = glyphsOf(plain[i].text).size();
                qsizetype to = from;
                while (to < word.text.size() && glyphs > 0) {
                    glyphs -= word.text[to].isLetterOrNumber() ? 1 : 0;
                    ++to;
                }
                if (i + 1 == last) {
                    to = word.text.size();
                } else if (to >= word.text.size() || !word.text[to].isLetterOrNumber()) {
                    return false;
                }
                parts.push_back(RecognizedWord{word.text.mid(from, to - from), plain[i].boundingBox, word.confidence});
                from = to;
            }
            line.words.erase(line.words.begin() + static_cast<std::ptrdiff_t>(at));
            line.words.insert(line.words.begin() + static_cast<std::ptrdiff_t>(at), parts.begin(), parts.end());
            for (const RecognizedWord& part : parts) {
                line.boundingBox = line.boundingBox.united(part.boundingBox);
            }
            spellFromWords(line);
            return true;
        }
    }
    return false;
}

bool overlapsAnyWord(const std::vector<RecognizedLine>& lines, const QRectF& box)
{
    return std::any_of(lines.begin(), lines.end(), [&](const RecognizedLine& line) {
        return std::any_of(line.words.begin(), line.words.end(),
                           [&](const RecognizedWord& read) { return overlap(read.boundingBox, box); });
    });
}

/// Whether `word` holds no letter or figure: marks only.
bool marksOnly(const RecognizedWord& word)
{
    return glyphsOf(word.text).isEmpty();
}

/// Whether `word` is short enough to be a shape read as text: marks only, or one or two letters.
bool shapeLike(const RecognizedWord& word)
{
    const QString glyphs = glyphsOf(word.text);
    return glyphs.size() <= 2 && std::none_of(glyphs.begin(), glyphs.end(), [](QChar c) { return c.isDigit(); });
}

/// Whether the engine doubts `word` and its glyphs stand further apart than a word's letters do, each taking more than
/// twice the word's height: small shapes in a row, such as a window's title bar buttons ("ele" for minimise, maximise
/// and close), read as the letters they are nearest to.
bool doubtedSpreadGlyphs(const RecognizedWord& word)
{
    const auto glyphs = glyphsOf(word.text).size();
    return glyphs > 1 && word.confidence < plainFloorConfidence &&
           word.boundingBox.width() > 2 * word.boundingBox.height() * static_cast<double>(glyphs);
}

/// Whether every word of `words` may be a shape: marks only, a letter or two, or doubted glyphs spread apart as shapes
/// stand. A row of icons is read as a line of such words ("- O xX" for minimise, maximise and close).
bool lineOfShapes(const std::vector<RecognizedWord>& words)
{
    return !words.empty() && std::all_of(words.begin(), words.end(), [](const RecognizedWord& word) {
        return shapeLike(word) || doubtedSpreadGlyphs(word);
    });
}

/// Whether the word `at` of `words`, at an end of its line, may be a shape beside it: marks only; one letter at its
/// start, or two that the engine doubts, standing further from the word after it than a space, more than half that
/// word's height (a tick in its box before a checkbox's label; an empty box read as "CJ"); or one or two letters alone
/// on their line.
bool shapeAtAnEnd(const std::vector<RecognizedWord>& words, size_t at)
{
    const RecognizedWord& word = words[at];
    if (words.size() == 1) {
        return shapeLike(word);
    }
    if (marksOnly(word)) {
        return true;
    }
    const auto glyphs = glyphsOf(word.text).size();
    if (at != 0 || !shapeLike(word) || (glyphs != 1 && word.confidence >= plainFloorConfidence)) {
        return false;
    }
    return words[1].boundingBox.left() - word.boundingBox.right() > 0.5 * words[1].boundingBox.height();
}

/// Drops the words of `lines` that the engine doubts (below `plainFloorConfidence`) and whose box stands over words
/// that the plain reading is sure of on two of its lines, one above the other: no word stands on two lines. Over a
/// noisy picture the prepared reading can take a whole panel of text for one blot ("aa" over a calendar), and two
/// chat bubbles one above the other for one line of a few marks, which would otherwise hide every word the plain
/// reading has there.
void dropBlotsOverLines(std::vector<RecognizedLine>& lines, const std::vector<RecognizedLine>& plain,
                        const std::function<bool(const RecognizedWord&)>& sure)
{
    const auto spansTwoLines = [&](const QRectF& box) {
        std::vector<QRectF> held; // the plain lines with a sure word inside `box`
        for (const RecognizedLine& line : plain) {
            if (std::any_of(line.words.begin(), line.words.end(), [&](const RecognizedWord& word) {
                    // Over more than half of it; or over all its height but for a tenth, and half its width or the
                    // blot's, whichever is narrower: a blot of a glyph or two, narrower than the word, stands over
                    // it as surely as one as wide. A doubted word whose box the engine drew too high reaches only
                    // partly into the lines above and below it.
                    const QRectF common = word.boundingBox.intersected(box);
                    return sure(word) && (areaOf(common) > 0.5 * areaOf(word.boundingBox) ||
                                          (common.height() >= 0.9 * word.boundingBox.height() &&
                                           common.width() > 0.5 * std::min(word.boundingBox.width(), box.width())));
                })) {
                held.push_back(line.boundingBox);
            }
        }
        for (size_t i = 0; i < held.size(); ++i) {
            for (size_t j = i + 1; j < held.size(); ++j) {
                if (held[i].bottom() <= held[j].top() || held[j].bottom() <= held[i].top()) {
                    return true;
                }
            }
        }
        return false;
    };
    for (RecognizedLine& line : lines) {
        const auto blot = [&](const RecognizedWord& word) {
            return word.confidence < plainFloorConfidence && spansTwoLines(word.boundingBox);
        };
        if (std::none_of(line.words.begin(), line.words.end(), blot)) {
            continue;
        }
        line.words.erase(std::remove_if(line.words.begin(), line.words.end(), blot), line.words.end());
        line.boundingBox = QRectF();
        for (const RecognizedWord& word : line.words) {
            line.boundingBox = line.boundingBox.isNull() ? word.boundingBox : line.boundingBox.united(word.boundingBox);
        }
        spellFromWords(line);
    }
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const RecognizedLine& line) { return line.words.empty(); }),
        lines.end());
}

} // namespace

std::vector<QRectF> dropShapesThePlainReadingPassesOver(std::vector<RecognizedLine>& lines,
                                                        const std::vector<RecognizedLine>& plain)
{
    std::vector<QRectF> dropped;
    if (!recognitionRuleEnabled("shapes-not-words")) {
        return dropped;
    }
    const auto readPlainly = [&](const QRectF& box, double reach, float least = 0) {
        const QRectF around = box.adjusted(-reach, -reach, reach, reach);
        return std::any_of(plain.begin(), plain.end(), [&](const RecognizedLine& line) {
            return std::any_of(line.words.begin(), line.words.end(), [&](const RecognizedWord& word) {
                return !shapeLike(word) && word.confidence >= least &&
                       (reach > 0 ? around.intersects(word.boundingBox) : overlap(word.boundingBox, box));
            });
        });
    };
    const auto readAtAll = [&](const QRectF& box) {
        return std::any_of(plain.begin(), plain.end(), [&](const RecognizedLine& line) {
            return std::any_of(line.words.begin(), line.words.end(),
                               [&](const RecognizedWord& word) { return overlap(word.boundingBox, box); });
        });
    };
    for (RecognizedLine& line : lines) {
        std::vector<RecognizedWord>& words = line.words;
        // A line of shapes only, none of which the plain reading reads, goes whole: it stands apart from words as a
        // single shape does. A word the plain reading guesses over them is no reading of them: a title bar's round
        // buttons read as "eee".
        if (lineOfShapes(words) &&
            std::none_of(
                words.begin(), words.end(),
                [&](const RecognizedWord& word) { return readPlainly(word.boundingBox, 0, doubtedConfidence); }) &&
            readPlainly(line.boundingBox, std::numeric_limits<double>::max() / 4)) {
            for (const RecognizedWord& word : words) {
                dropped.push_back(word.boundingBox);
            }
            words.clear();
            continue;
        }
        bool changed = false;
        for (size_t i = words.size(); i-- > 0;) {
            const RecognizedWord& word = words[i];
            // A line of its own, it is weighed against the whole plain reading: a shape stands apart from words. So
            // is a word at an end of its line with no other word within a few of its heights, where the engine doubts
            // it (the two rounded corners of a toast's top read as one line) or, as the image stands, reads nothing
            // at all in its place (the cross that closes a toast, read surely as an "x" on the line of a label
            // level with it across the screen).
            const double near = 3 * word.boundingBox.height();
            const bool alone =
                words.size() == 1 || ((i == 0 || i + 1 == words.size()) &&
                                      (word.confidence < plainFloorConfidence || !readAtAll(word.boundingBox)) &&
                                      std::none_of(words.begin(), words.end(), [&](const RecognizedWord& other) {
                                          return &other != &word &&
                                                 other.boundingBox.left() - word.boundingBox.right() <= near &&
                                                 word.boundingBox.left() - other.boundingBox.right() <= near;
                                      }));
            const double reach = alone ? std::numeric_limits<double>::max() / 4 : near;
            const bool shape = alone ? shapeLike(word) : (i == 0 || i + 1 == words.size()) && shapeAtAnEnd(words, i);
            if (shape && !readPlainly(word.boundingBox, 0, doubtedConfidence) && readPlainly(word.boundingBox, reach)) {
                dropped.push_back(word.boundingBox);
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
        if (changed) {
            line.boundingBox = QRectF();
            for (const RecognizedWord& word : words) {
                line.boundingBox =
                    line.boundingBox.isNull() ? word.boundingBox : line.boundingBox.united(word.boundingBox);
            }
            spellFromWords(line);
        }
    }
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const RecognizedLine& line) { return line.words.empty(); }),
        lines.end());
    return dropped;
}

void keepThePlainReading(std::vector<RecognizedLine>& lines, const std::vector<RecognizedLine>& plain,
                         const std::vector<QRectF>& shapes)
{
    if (!recognitionRuleEnabled("plain-floor")) {
        return;
    }
    const std::function<bool(const RecognizedWord&)> sure = [](const RecognizedWord& word) {
        return word.confidence >= plainFloorConfidence && !glyphsOf(word.text).isEmpty() && !word.boundingBox.isEmpty();
    };
    dropBlotsOverLines(lines, plain, sure);
    for (const RecognizedLine& line : plain) {
        const auto sureWords = std::count_if(line.words.begin(), line.words.end(), sure);
        std::vector<QRectF> sureBoxes;
        for (const RecognizedWord& word : line.words) {
            if (sure(word)) {
                sureBoxes.push_back(word.boundingBox);
            }
        }
        for (size_t at = 0; at < line.words.size(); ++at) {
            const RecognizedWord& word = line.words[at];
            // A word it doubts may still begin words run together that a sure word after it ends.
            if (setApartWordsRunTogether(lines, line, at, sure) || !sure(word)) {
                continue;
            }
            if (!overlapsAnyWord(lines, word.boundingBox)) {
                // A letter that the plain reading reads where a shape was just dropped is that shape: it was judged
                // one because the plain reading reads nothing more than that there. Two letters may be a word the
                // shape's test took for one ("is" at a line's start).
                const bool shape = glyphsOf(word.text).size() == 1 && shapeLike(word) &&
                                   std::any_of(shapes.begin(), shapes.end(),
                                               [&](const QRectF& box) { return overlap(box, word.boundingBox); });
                if (!shape && (glyphsOf(word.text).size() > 1 || sureWords > 1)) {
                    addWord(lines, word);
                }
                continue;
            }
            if (!replacePartsOf(lines, word)) {
                replaceDoubtedWords(lines, word, sureBoxes);
            }
        }
    }
}

} // namespace lumetrove::recognition
