#include "lumetrove/recognition/TextRecognitionShapes.h"

#include "lumetrove/recognition/TextRecognitionLevels.h"
#include "lumetrove/recognition/TextRecognitionLines.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace lumetrove::recognition {

namespace {

/// The engine's mean confidence in words below which their ink, a row of shapes, is taken for no word: it reads
/// the letters of a word, however spaced, surely, and shapes at a guess.
constexpr double doubtedShapes = 85;

/// The ink of one run of columns of a word's box: its columns and the rows its ink reaches.
struct Blob {
    int left = 0, right = 0, top = 0, bottom = 0;
    int inked = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

/// The runs of inked columns of `area` in `gray`, ink being the pixels that stand out from its border's level by
/// `inkContrast`: a faint button (a yellow disc on a grey bar) is ink as much as the dark glyph inside another. Rows
/// inked nearly across the area (a rule under a bar) are no ink of its glyphs.
std::vector<Blob> blobsOf(const QImage& gray, const QRect& area)
{
    const int ground = marginLevel(gray, area);
    std::vector<Blob> blobs;
    const int width = area.width();
    std::vector<quint8> ink(static_cast<size_t>(width) * area.height());
    for (int y = 0; y < area.height(); ++y) {
        const uchar* row = gray.constScanLine(area.top() + y);
        int inked = 0;
        for (int x = 0; x < width; ++x) {
            const bool dark = std::abs(row[area.left() + x] - ground) > inkContrast;
            ink[static_cast<size_t>(y) * width + x] = dark;
            inked += dark;
        }
        if (10 * inked > 9 * width) {
            std::fill_n(ink.begin() + static_cast<std::ptrdiff_t>(y) * width, width, quint8(0));
        }
    }
    std::optional<Blob> open;
    for (int x = 0; x <= width; ++x) {
        int top = -1, bottom = -1, inked = 0;
        for (int y = 0; x < width && y < area.height(); ++y) {
            if (ink[static_cast<size_t>(y) * width + x]) {
                top = top < 0 ? y : top;
                bottom = y;
                ++inked;
            }
        }
        if (inked > 0) {
            if (!open) {
                open = Blob{x, x, top, bottom, 0};
            }
            open->right = x;
            open->top = std::min(open->top, top);
            open->bottom = std::max(open->bottom, bottom);
            open->inked += inked;
        } else if (open) {
            blobs.push_back(*open);
            open.reset();
        }
    }
    return blobs;
}

/// Whether `blobs`, left to right, are a row of shapes: three or more, each at least four fifths as wide as high,
/// alike in width, spaced evenly and further apart than two fifths of their width. The glyphs of a word stand a
/// fraction of their width apart, or are narrow (an I, a 1, a J of small monospaced text, which stand further).
bool rowOfShapes(const std::vector<Blob>& blobs)
{
    if (blobs.size() < 3) {
        return false;
    }
    double widths = 0;
    int narrowest = std::numeric_limits<int>::max(), widest = 0;
    int nearest = std::numeric_limits<int>::max(), furthest = 0;
    for (size_t i = 0; i < blobs.size(); ++i) {
        const Blob& blob = blobs[i];
        if (5 * blob.width() < 4 * blob.height()) {
            return false;
        }
        widths += blob.width();
        narrowest = std::min(narrowest, blob.width());
        widest = std::max(widest, blob.width());
        if (i > 0) {
            const int gap = blob.left - blobs[i - 1].right - 1;
            nearest = std::min(nearest, gap);
            furthest = std::max(furthest, gap);
        }
    }
    const double width = widths / static_cast<double>(blobs.size());
    return 10 * widest <= 13 * narrowest && nearest >= 0.4 * width && nearest > 0 && 10 * furthest <= 16 * nearest;
}

/// The blobs of `box` of `gray` and a pixel around it, in the image's columns.
std::vector<Blob> inkIn(const QImage& gray, const QRect& box)
{
    const QRect area = box.adjusted(-1, -1, 1, 1).intersected(gray.rect());
    std::vector<Blob> blobs;
    if (area.width() >= 3 && area.height() >= 3) {
        blobs = blobsOf(gray, area);
    }
    for (Blob& blob : blobs) {
        blob.left += area.left();
        blob.right += area.left();
    }
    return blobs;
}

} // namespace

void dropRowsOfShapes(std::vector<RecognizedLine>& lines, const QImage& gray, QPoint origin)
{
    if (!recognitionRuleEnabled("rows-of-shapes")) {
        return;
    }
    // Every word with its ink in the image's columns. The buttons may have been read on lines of their own, the
    // floor's words on others: words are weighed with those level with them, whatever line holds them.
    struct Placed {
        RecognizedWord* word;
        std::vector<Blob> ink;
        bool shape = false;
    };
    std::vector<Placed> placed;
    for (RecognizedLine& line : lines) {
        for (RecognizedWord& word : line.words) {
            placed.push_back(Placed{&word, inkIn(gray, word.boundingBox.toAlignedRect().translated(origin))});
        }
    }
    const auto level = [](const QRectF& a, const QRectF& b) {
        const double shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        return shared >= 0.5 * std::min(a.height(), b.height());
    };
    bool dropped = false;
    for (const Placed& start : placed) {
        // The words level with this one, left to right.
        std::vector<Placed*> row;
        for (Placed& other : placed) {
            if (level(start.word->boundingBox, other.word->boundingBox)) {
                row.push_back(&other);
            }
        }
        std::sort(row.begin(), row.end(), [](const Placed* a, const Placed* b) {
            return a->word->boundingBox.left() < b->word->boundingBox.left();
        });
        const size_t first = static_cast<size_t>(
            std::find_if(row.begin(), row.end(), [&](const Placed* at) { return at == &start; }) - row.begin());
        // Words one after another from this one whose ink together is a row of shapes, which the engine doubts: the
        // buttons read as one word or as a word each.
        std::vector<Blob> blobs;
        double confidence = 0;
        for (size_t last = first; last < row.size(); ++last) {
            for (const Blob& blob : row[last]->ink) {
                if (blobs.empty() || blob.left > blobs.back().right) {
                    blobs.push_back(blob);
                }
            }
            confidence += row[last]->word->confidence;
            const bool doubted = confidence < doubtedShapes * static_cast<double>(last - first + 1);
            // The words' ink weighed with the ink around them, short of the words beside them: `reach` each way from
            // their boxes, and to the left and right up to `step` further.
            const auto rowAround = [&](int reach, int step) {
                QRect around;
                for (size_t i = first; i <= last; ++i) {
                    around |= row[i]->word->boundingBox.toAlignedRect().translated(origin);
                }
                int left = std::min(around.left() - reach, blobs.front().left - step),
                    right = std::max(around.right() + reach, blobs.back().right + step);
                if (first > 0) {
                    left = std::max(left, qRound(row[first - 1]->word->boundingBox.right()) + origin.x() + 2);
                }
                if (last + 1 < row.size()) {
                    right = std::min(right, qRound(row[last + 1]->word->boundingBox.left()) + origin.x() - 2);
                }
                around.setLeft(std::min(around.left(), left));
                around.setRight(std::max(around.right(), right));
                around.adjust(0, -reach, 0, reach);
                std::vector<Blob> beside = inkIn(gray, around);
                // A blob the edge cuts is no shape whole.
                std::erase_if(beside, [&](const Blob& blob) {
                    return blob.left <= around.left() - 1 || blob.right >= around.right() + 1;
                });
                return rowOfShapes(beside);
            };
            bool shapes = rowOfShapes(blobs);
            if (!shapes && doubted && blobs.size() == 2) {
                // Two shapes read: the engine may have passed over the third beside them. Their row is weighed with
                // the ink either side of them, up to a step and a half of theirs.
                shapes = rowAround(0, (blobs[1].left - blobs[0].left) * 3 / 2);
            }
            if (!shapes && doubted && blobs.size() >= 2 && recognitionRuleEnabled("buttons-around-glyphs")) {
                // The engine may have read the glyph on a button (the cross on a red disc) where it read the next
                // button whole: the buttons are the ink around the glyphs, half their height each way.
                int tallest = 0;
                for (size_t i = first; i <= last; ++i) {
                    tallest = std::max(tallest, qRound(row[i]->word->boundingBox.height()));
                }
                shapes = rowAround(tallest / 2, 0);
            }
            if (!shapes && blobs.size() >= 3) {
                break; // letters, or shapes unlike one another: words further on do not make them a row
            }
            if (!doubted) {
                continue;
            }
            if (shapes) {
                for (size_t i = first; i <= last; ++i) {
                    row[i]->shape = true;
                }
                dropped = true;
            }
        }
    }
    if (!dropped) {
        return;
    }
    for (RecognizedLine& line : lines) {
        const size_t before = line.words.size();
        line.words.erase(std::remove_if(line.words.begin(), line.words.end(),
                                        [&](const RecognizedWord& word) {
                                            return std::any_of(placed.begin(), placed.end(), [&](const Placed& at) {
                                                return at.word == &word && at.shape;
                                            });
                                        }),
                         line.words.end());
        if (line.words.size() != before) {
            fitToWords(line);
        }
    }
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const RecognizedLine& line) { return line.words.empty(); }),
        lines.end());
}

namespace {

/// Whether the ink of `box` in `gray` is an arrowhead pointing down or a tick, not the glyph read there.
bool markByItsInk(const QImage& gray, const QRect& box)
{
    const QRect area = box.intersected(gray.rect());
    if (area.width() < 5 || area.height() < 5) {
        return false; // too few pixels to tell a shape from a glyph
    }
    const int ground = marginLevel(gray, area.adjusted(-1, -1, 1, 1).intersected(gray.rect()));
    // Ink is what stands out from the ground by half the contrast of the box's strongest: the faint edge of the field
    // that holds an arrow, or a glyph's blurred rim, is not.
    int strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            strongest = std::max(strongest, std::abs(line[x] - ground));
        }
    }
    const int contrast = std::max(inkContrast, strongest / 2);
    // Each row's inked runs: their count, and the columns from the first inked to the last.
    struct Row {
        int runs = 0, first = -1, last = -1;
    };
    std::vector<Row> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = gray.constScanLine(y);
        Row row;
        bool inRun = false;
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool ink = std::abs(line[x] - ground) > contrast;
            if (ink) {
                row.first = row.first < 0 ? x : row.first;
                row.last = x;
                row.runs += inRun ? 0 : 1;
            }
            inRun = ink;
        }
        if (row.runs > 0 || !rows.empty()) {
            rows.push_back(row);
        }
    }
    while (!rows.empty() && rows.back().runs == 0) {
        rows.pop_back();
    }
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    for (const Row& row : rows) {
        left = std::min(left, row.first);
        right = std::max(right, row.last);
    }
    const int width = right - left + 1;
    // An arrowhead: one run in every row, the widest at the top, narrowing to a point.
    bool arrowhead = true;
    for (size_t i = 0; i < rows.size() && arrowhead; ++i) {
        const int span = rows[i].last - rows[i].first + 1;
        arrowhead = rows[i].runs == 1 && (i == 0 || span <= rows[i - 1].last - rows[i - 1].first + 1);
    }
    const Row& top = rows.front();
    const Row& bottom = rows.back();
    if (arrowhead && 5 * (top.last - top.first + 1) >= 4 * width && 2 * (bottom.last - bottom.first + 1) <= width) {
        return true;
    }
    // A tick: its top row inked only at one side, the long stroke's end; the short stroke starts lower down.
    const bool oneSide = top.runs == 1 && 3 * (top.last - top.first + 1) <= width &&
                         (3 * (top.first - left) >= 2 * width || 3 * (right - top.last) >= 2 * width);
    return oneSide && 3 * (bottom.last - bottom.first + 1) <= 2 * width;
}

/// Whether a fill runs on past `box` of `gray` on two sides that meet: beyond each, a line of one level unlike the
/// level beyond the side across from it. The engine reads the rounded corner of a dark toast, cut from the fill it
/// belongs to, as a glyph ("4"); a glyph's ink ends inside its box, and the ground beyond it is alike all round.
bool atTheCornerOfAFill(const QImage& gray, const QRect& box)
{
    const int reach = std::max(2, box.height() / 8);
    const QRect outside = box.adjusted(-reach, -reach, reach, reach);
    if (!gray.rect().contains(outside)) {
        return false;
    }
    // The median level of the line beyond one side, and whether four fifths of it lie within the ink's contrast of it.
    struct Beyond {
        int level = 0;
        bool even = false;
    };
    const auto beyond = [&](bool column, int at, int from, int to) {
        std::vector<int> levels;
        for (int i = from; i <= to; ++i) {
            levels.push_back(column ? gray.constScanLine(i)[at] : gray.constScanLine(at)[i]);
        }
        std::vector<int> sorted = levels;
        const int level = medianOf(sorted);
        const auto near = std::count_if(levels.begin(), levels.end(),
                                        [level](int other) { return std::abs(other - level) <= inkContrast; });
        return Beyond{level, 5 * near >= 4 * static_cast<qsizetype>(levels.size())};
    };
    const Beyond left = beyond(true, outside.left(), box.top(), box.bottom());
    const Beyond right = beyond(true, outside.right(), box.top(), box.bottom());
    const Beyond top = beyond(false, outside.top(), box.left(), box.right());
    const Beyond bottom = beyond(false, outside.bottom(), box.left(), box.right());
    const auto runsOn = [](const Beyond& side, const Beyond& across) {
        return side.even && std::abs(side.level - across.level) > inkContrast;
    };
    const bool across = runsOn(left, right) || runsOn(right, left);
    const bool down = runsOn(top, bottom) || runsOn(bottom, top);
    return across && down;
}

} // namespace

void dropMarksReadAsLetters(std::vector<RecognizedLine>& lines, const QImage& gray, QPoint origin)
{
    if (!recognitionRuleEnabled("marks-not-letters")) {
        return;
    }
    const auto markLike = [](const QString& text) {
        return text.size() == 1 && QStringView(u"vVoOxX").contains(text.front());
    };
    bool dropped = false;
    for (RecognizedLine& line : lines) {
        const size_t before = line.words.size();
        std::vector<bool> mark(line.words.size(), false);
        for (size_t i = 0; i < line.words.size(); ++i) {
            const RecognizedWord& word = line.words[i];
            if (line.words.size() == 1 && word.text.size() == 1 &&
                atTheCornerOfAFill(gray, word.boundingBox.toAlignedRect().translated(origin))) {
                mark[i] = true;
                continue;
            }
            if (!markLike(word.text)) {
                continue;
            }
            std::vector<double> heights;
            for (size_t j = 0; j < line.words.size(); ++j) {
                if (j != i && !markLike(line.words[j].text)) {
                    heights.push_back(line.words[j].boundingBox.height());
                }
            }
            std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                             heights.end());
            const double typical = heights.empty() ? 0 : heights[heights.size() / 2];
            mark[i] = (typical > 0 && word.boundingBox.height() > 1.5 * typical) ||
                      markByItsInk(gray, word.boundingBox.toAlignedRect().translated(origin));
        }
        size_t at = 0;
        std::erase_if(line.words, [&](const RecognizedWord&) { return mark[at++]; });
        if (line.words.size() != before) {
            fitToWords(line);
            dropped = true;
        }
    }
    if (dropped) {
        lines.erase(
            std::remove_if(lines.begin(), lines.end(), [](const RecognizedLine& line) { return line.words.empty(); }),
            lines.end());
    }
}

} // namespace lumetrove::recognition
