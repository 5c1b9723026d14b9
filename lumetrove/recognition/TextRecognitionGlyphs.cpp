#include "lumetrove/recognition/TextRecognitionGlyphs.h"

#include "lumetrove/recognition/TextRecognitionLevels.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <QRect>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>

namespace lumetrove::recognition {

namespace {

constexpr int inkLevel = 200; // darker than this is ink on the block's white, the faint edges of strokes too

/// The rows of `area` of `gray` that hold ink: the first and the last, and whether blank rows lie between them.
struct InkRows {
    int first = -1, last = -1;
    bool gap = false;
};

InkRows inkRowsOf(const QImage& gray, const QRect& area)
{
    InkRows rows;
    bool blankSince = false;
    const QRect inImage = area.intersected(gray.rect());
    for (int y = inImage.top(); y <= inImage.bottom(); ++y) {
        const uchar* row = gray.constScanLine(y);
        const bool ink =
            std::any_of(row + inImage.left(), row + inImage.right() + 1, [](uchar level) { return level < inkLevel; });
        if (!ink) {
            blankSince = rows.first >= 0;
            continue;
        }
        rows.gap = rows.gap || blankSince;
        blankSince = false;
        rows.first = rows.first < 0 ? y : rows.first;
        rows.last = y;
    }
    return rows;
}

QRect boxOf(const Symbol& symbol)
{
    return QRect(QPoint(symbol.left, symbol.top), QPoint(symbol.right, symbol.bottom));
}

/// The x-height band of the ink of `area` of `gray`: the rows that hold half as much ink as the fullest row or
/// more. Ascenders, descenders and points hold far less.
std::pair<int, int> xHeightBandOf(const QImage& gray, const QRect& area)
{
    const QRect inImage = area.intersected(gray.rect());
    std::vector<int> counts;
    for (int y = inImage.top(); y <= inImage.bottom(); ++y) {
        const uchar* row = gray.constScanLine(y);
        counts.push_back(static_cast<int>(std::count_if(row + inImage.left(), row + inImage.right() + 1,
                                                        [](uchar level) { return level < inkLevel; })));
    }
    const int fullest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    int top = -1, bottom = -1;
    for (size_t i = 0; i < counts.size() && fullest > 0; ++i) {
        if (2 * counts[i] >= fullest) {
            top = top < 0 ? inImage.top() + static_cast<int>(i) : top;
            bottom = inImage.top() + static_cast<int>(i);
        }
    }
    return {top, bottom};
}

/// Whether the glyph read as `symbols[at]`, a letter, is a slash, measured against the x-height band of the
/// rest of the word.
bool isSlash(const std::vector<Symbol>& symbols, size_t at, const QImage& gray)
{
    QRect word;
    for (size_t i = at + 1; i < symbols.size(); ++i) {
        word = word.united(boxOf(symbols[i]));
    }
    const QRect glyph = boxOf(symbols[at]);
    // The engine's boxes of glyphs are rough: the ink may reach beyond them. The slash leans, so its lower end
    // lies in the left half of its box, and its upper end beside the next glyph's.
    const int reach = std::max(1, glyph.height() / 3);
    const int top = std::min(glyph.top(), word.top()) - reach, bottom = std::max(glyph.bottom(), word.bottom()) + reach;
    // A letter of x-height before it neither rises nor descends: the slash's lower end may reach into its box.
    const bool lowBefore = at > 0 && symbols[at - 1].text.size() == 1 &&
                           QStringView(u"acemnorsuvwxz").contains(symbols[at - 1].text.front());
    const int left = at == 0     ? glyph.left() - reach
                     : lowBefore ? std::max(glyph.left() - reach, symbols[at - 1].left)
                                 : symbols[at - 1].right + 1;
    const InkRows own = inkRowsOf(gray, QRect(QPoint(left, top), QPoint(glyph.left() + glyph.width() / 2, bottom)));
    const auto [xTop, baseline] =
        xHeightBandOf(gray, QRect(QPoint(symbols[at + 1].left, top), QPoint(word.right(), bottom)));
    if (own.first < 0 || own.gap || xTop < 0 || baseline <= xTop) {
        return false;
    }
    const double xHeight = baseline - xTop + 1;
    const double rise = (xTop - own.first) / xHeight;
    const double descent = (own.last - baseline) / xHeight;
    // A slash descends a fifth of the x-height or so, a j half of it; ink further down is the next line's.
    constexpr double least = 0.1, deepestSlash = 0.4;
    return rise >= least && descent >= least && descent < deepestSlash;
}

/// Levels between the ink and the ground below which a glyph shows no ink to weigh.
constexpr int faintestInk = 40;

/// The ink of `area` of `gray` (dark on a light ground) as its darkness between the lightest and the darkest level
/// of the area, 0 to 1.
class Darkness {
public:
    Darkness(const QImage& gray, const QRect& area) : gray_(gray)
    {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* row = gray.constScanLine(y);
            const auto [low, high] = std::minmax_element(row + area.left(), row + area.right() + 1);
            darkest_ = std::min<int>(darkest_, *low);
            lightest_ = std::max<int>(lightest_, *high);
        }
    }
    int range() const { return lightest_ - darkest_; }
    int lightest() const { return lightest_; }
    double operator()(int x, int y) const { return double(lightest_ - gray_.constScanLine(y)[x]) / range(); }

private:
    const QImage& gray_;
    int lightest_ = 0, darkest_ = 255;
};

/// The box of the ink of `area`: of its pixels darker than a third of the way from the lightest level to the darkest.
QRect inkBox(const Darkness& darkness, const QRect& area)
{
    constexpr double inkLevel = 0.35;
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink = darkness(x, y) > inkLevel ? ink.united(QRect(x, y, 1, 1)) : ink;
        }
    }
    return ink;
}

/// The ink of one glyph: its darkness over the area it was sought in, and the box of its ink there.
struct GlyphInk {
    Darkness darkness;
    QRect box;
};

/// The ink of the glyph in `box` of `gray`, sought from a quarter of the box's height above it to as far below, as the
/// engine's boxes are rough. Nothing where the ink is fainter than a glyph's, fewer than `fewestRows` rows high or
/// fewer than three columns wide.
std::optional<GlyphInk> glyphInk(const QImage& gray, const QRect& box, int fewestRows)
{
    const int reach = box.height() / 4;
    const QRect area = box.adjusted(0, -reach, 0, reach).intersected(gray.rect());
    if (area.isEmpty()) {
        return std::nullopt;
    }
    GlyphInk glyph{Darkness(gray, area), {}};
    if (glyph.darkness.range() < faintestInk) {
        return std::nullopt;
    }
    glyph.box = inkBox(glyph.darkness, area);
    if (glyph.box.height() < fewestRows || glyph.box.width() < 3) {
        return std::nullopt;
    }
    return glyph;
}

/// How much darker the left third of `glyph` is than its right third, from a fifth of its height to two fifths, each
/// as its mean darkness (see `Darkness`).
double upperInkLeftOverRight(const GlyphInk& glyph)
{
    const Darkness& darkness = glyph.darkness;
    const QRect& ink = glyph.box;
    const auto meanDarkness = [&](int left, int right) {
        double sum = 0;
        int pixels = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            const double height = (y - ink.top() + 0.5) / ink.height();
            for (int x = left; x <= right && height >= 0.2 && height < 0.4; ++x, ++pixels) {
                sum += darkness(x, y);
            }
        }
        return pixels > 0 ? sum / pixels : 0;
    };
    const int third = ink.width() / 3;
    return meanDarkness(ink.left(), ink.left() + third - 1) - meanDarkness(ink.right() - third + 1, ink.right());
}

/// A blob of ink: its box, and its darkest pixel and level.
struct Blob {
    QRect box;
    QPoint darkestAt;
    int darkest = 255;
};

/// The blob of `gray` that holds `seed`, of pixels of `area` joined side by side or corner to corner, as dark as
/// `level` or darker, each marked in `seen` (a flag for each pixel of `area`, row by row); nothing where it reaches
/// the area's edge.
std::optional<Blob> blobAt(const QImage& gray, QPoint seed, int level, const QRect& area, std::vector<bool>& seen)
{
    const auto index = [&area](QPoint at) {
        return static_cast<size_t>(at.y() - area.top()) * static_cast<size_t>(area.width()) +
               static_cast<size_t>(at.x() - area.left());
    };
    const auto levelAt = [&gray](QPoint at) { return int(gray.constScanLine(at.y())[at.x()]); };
    Blob blob{QRect(seed, seed), seed, levelAt(seed)};
    seen[index(seed)] = true;
    std::vector<QPoint> open{seed};
    while (!open.empty()) {
        const QPoint at = open.back();
        open.pop_back();
        if (levelAt(at) < blob.darkest) {
            blob.darkest = levelAt(at);
            blob.darkestAt = at;
        }
        for (const QPoint step : {QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1), QPoint(-1, 0), QPoint(1, 0),
                                  QPoint(-1, 1), QPoint(0, 1), QPoint(1, 1)}) {
            const QPoint next = at + step;
            if (area.contains(next) && !seen[index(next)] && levelAt(next) <= level) {
                seen[index(next)] = true;
                blob.box = blob.box.united(QRect(next, next));
                open.push_back(next);
            }
        }
    }
    const QRect& box = blob.box;
    const bool cut = box.left() == area.left() || box.right() == area.right() || box.top() == area.top() ||
                     box.bottom() == area.bottom();
    return cut ? std::nullopt : std::optional<Blob>(blob);
}

/// The blobs of ink of `area` of `gray` as dark as `level` or darker (see `blobAt`), but those the area's edge cuts.
std::vector<Blob> blobsOf(const QImage& gray, const QRect& area, int level)
{
    std::vector<bool> seen(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()));
    std::vector<Blob> blobs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const size_t at = static_cast<size_t>(y - area.top()) * static_cast<size_t>(area.width()) +
                              static_cast<size_t>(x - area.left());
            if (!seen[at] && row[x] <= level) {
                if (const std::optional<Blob> blob = blobAt(gray, QPoint(x, y), level, area, seen)) {
                    blobs.push_back(*blob);
                }
            }
        }
    }
    return blobs;
}

/// The points that stand in `word`, the box of a word in `gray`: blobs of their own, as wide as high or nearly,
/// from a sixth of the x-height each way to half of it high and two thirds of it wide, their foot on the baseline,
/// dark as strokes at their core. Set apart from the glyphs beside them down to the levels halfway from their core
/// to the ground: blurred, a point runs into its neighbours at fainter levels, while the foot of a stem, a serif or
/// the end of a stroke is as dark as the glyph it belongs to all the way. A speck is smaller. None where the word's
/// x-height cannot be measured.
std::vector<QRect> pointsOf(const QImage& gray, const QRect& word)
{
    const auto [xTop, baseline] = xHeightBandOf(gray, word);
    const int xHeight = baseline - xTop + 1;
    if (xTop < 0 || xHeight < 6) {
        return {};
    }
    // A point lies in the rows about the baseline: the glyphs that reach beyond them are cut, and left out.
    const QRect area = QRect(QPoint(word.left() - xHeight / 2, baseline - 3 * xHeight / 4),
                             QPoint(word.right() + xHeight / 2, baseline + xHeight / 3))
                           .intersected(gray.rect());
    const Darkness darkness(gray, area);
    if (area.isEmpty() || darkness.range() < faintestInk) {
        return {};
    }
    const auto isPoint = [&](const QRect& blob) {
        const bool size = 6 * blob.width() >= xHeight && 6 * blob.height() >= xHeight &&
                          3 * blob.width() <= 2 * xHeight && 2 * blob.height() <= xHeight;
        const bool square = blob.width() <= 2 * blob.height() && blob.height() <= 2 * blob.width();
        return size && square && std::abs(blob.bottom() - baseline) <= std::max(1, xHeight / 6);
    };
    // Of the range between the ground and the darkest ink: the faint edges of strokes, a stroke's core.
    constexpr double edge = 0.3, core = 0.4;
    const int range = darkness.range(), lightest = darkness.lightest();
    const int ink = qRound(lightest - edge * range);
    // Over a point stands the blank between two glyphs, up to half the x-height at least: ink there is the glyph
    // whose piece it is (the foot of a bowl or a stem that a faint hairline sets apart). The arm of an r or a 7
    // reaching over a point is higher.
    const auto underAGlyph = [&](const QRect& blob) {
        for (int y = std::max(area.top(), baseline - xHeight / 2); y < blob.top(); ++y) {
            const uchar* row = gray.constScanLine(y);
            for (int x = blob.left(); x <= blob.right(); ++x) {
                if (row[x] <= ink) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<QRect> points;
    for (const Blob& blob : blobsOf(gray, area, ink)) {
        if (lightest - blob.darkest < core * range || !isPoint(blob.box) || underAGlyph(blob.box)) {
            continue;
        }
        const int halfway = std::max(ink, (lightest + blob.darkest) / 2);
        std::vector<bool> seen(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()));
        const std::optional<Blob> apart = blobAt(gray, blob.darkestAt, halfway, area, seen);
        if (apart && isPoint(apart->box)) {
            points.push_back(apart->box);
        }
    }
    return points;
}

/// The ink of the small figure read as `symbol` in `gray` (`glyphInk`), `scale` of its pixels to a pixel of the image:
/// nothing where the figure is larger than nine pixels of the image (the engine reads those as drawn), shows fewer
/// than ten rows (too few to tell its strokes apart), or its box is far wider than `wideGlyph`, the width of the word's
/// wide glyphs (`wideGlyphWidth`): that box takes in the glyph beside it, as the x of a "0x".
std::optional<GlyphInk> smallFigureInk(const Symbol& symbol, const QImage& gray, double scale, int wideGlyph)
{
    constexpr double smallFigure = 9;
    constexpr int fewestRows = 10;
    constexpr double widest = 1.4;
    const QRect box = boxOf(symbol);
    if (box.height() > smallFigure * scale || box.width() > widest * wideGlyph) {
        return std::nullopt;
    }
    return glyphInk(gray, box, fewestRows);
}

/// The outline of a figure of two bowls, of its ink's height: `waist`, how much narrower its ink is at half its height
/// (the narrowest row of its middle fifth) than at its bowls (the widest row between a sixth and a third of its height
/// or as far from its foot); `upperRightOpening`, how far the right edge of its upper part (the innermost from a sixth
/// to two fifths of its height) stays from its right side.
struct FigureOutline {
    double waist = 0, upperRightOpening = 0;
};

/// Where the ink of row `y` of `glyph` first and last is a third dark or more, to a fraction of a pixel (between the
/// pixel at the edge and the one outside, blank beyond the ink's box). Nothing where the row holds no such ink.
std::optional<std::pair<double, double>> edgesOfRow(const GlyphInk& glyph, int y)
{
    constexpr double edgeLevel = 0.3;
    const QRect& ink = glyph.box;
    const auto darkness = [&](int x) { return x < ink.left() || x > ink.right() ? 0.0 : glyph.darkness(x, y); };
    int left = ink.left(), right = ink.right();
    while (left <= right && darkness(left) < edgeLevel) {
        ++left;
    }
    while (right >= left && darkness(right) < edgeLevel) {
        --right;
    }
    if (left > right) {
        return std::nullopt;
    }
    const auto beyond = [&](int edge, int outside) {
        const double inside = darkness(edge), outer = darkness(outside);
        return inside > outer ? (inside - edgeLevel) / (inside - outer) : 0.0;
    };
    return std::pair{left - beyond(left, left - 1), right + beyond(right, right + 1)};
}

std::optional<FigureOutline> outlineOf(const GlyphInk& glyph)
{
    const int height = glyph.box.height();
    std::vector<std::optional<std::pair<double, double>>> edges;
    double rightSide = glyph.box.left();
    for (int y = glyph.box.top(); y <= glyph.box.bottom(); ++y) {
        edges.push_back(edgesOfRow(glyph, y));
        rightSide = edges.back() ? std::max(rightSide, edges.back()->second) : rightSide;
    }
    // The rows from `from` to `to` of the height; of each the width, or with `rightEdge` the right edge.
    const auto band = [&](double from, double to, bool rightEdge) {
        std::vector<double> measures;
        for (int row = static_cast<int>(from * height); row <= static_cast<int>(to * height) && row < height; ++row) {
            if (edges[row]) {
                measures.push_back(rightEdge ? edges[row]->second : edges[row]->second - edges[row]->first);
            }
        }
        return measures;
    };
    const std::vector<double> middle = band(0.4, 0.6, false), upper = band(0.15, 0.35, false),
                              lower = band(0.65, 0.85, false), upperRight = band(0.15, 0.4, true);
    if (middle.empty() || upper.empty() || lower.empty() || upperRight.empty()) {
        return std::nullopt;
    }
    const double bowls =
        std::max(*std::max_element(upper.begin(), upper.end()), *std::max_element(lower.begin(), lower.end()));
    FigureOutline outline;
    outline.waist = (*std::min_element(middle.begin(), middle.end()) - bowls) / height;
    outline.upperRightOpening = (*std::min_element(upperRight.begin(), upperRight.end()) - rightSide) / height;
    return outline;
}

/// The width of the wide glyphs of `symbols`, one word: the three quarters mark of its letters' and figures' widths,
/// as a 1 is narrow. Nothing where it has none.
std::optional<int> wideGlyphWidth(const std::vector<Symbol>& symbols)
{
    std::vector<int> widths;
    for (const Symbol& symbol : symbols) {
        if (symbol.text.size() == 1 && symbol.text.front().isLetterOrNumber()) {
            widths.push_back(symbol.right - symbol.left + 1);
        }
    }
    if (widths.empty()) {
        return std::nullopt;
    }
    const size_t wide = widths.size() * 3 / 4;
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(wide), widths.end());
    return widths[wide];
}

/// Whether `box` of `gray` cuts across a glyph's ink: in a row of it, the column at its left or right side and the
/// one just outside are both darker than halfway from the ground to the darkest ink about it.
bool cutsAcrossInk(const QRect& box, const QImage& gray)
{
    const QRect area = box.adjusted(-1, 0, 1, 0).intersected(gray.rect());
    if (area.width() < box.width() + 2) {
        return false;
    }
    const Darkness darkness(gray, area);
    constexpr double halfway = 0.5;
    if (darkness.range() < faintestInk) {
        return false;
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const bool left = darkness(box.left(), y) > halfway && darkness(box.left() - 1, y) > halfway;
        const bool right = darkness(box.right(), y) > halfway && darkness(box.right() + 1, y) > halfway;
        if (left || right) {
            return true;
        }
    }
    return false;
}

/// The ink of `symbol`, a glyph of the word `symbols`, where it is one small figure whole (see `smallFigureInk`).
/// The engine's box of a figure may take in the glyph beside it as well: their ink together is wider than the word's
/// other wide glyphs, or wider than it is high, and says nothing of the figure's shape. The box itself is left out of
/// the width it is held to, as in a word of few glyphs it would pass by its own measure; a glyph alone is held to
/// its own.
std::optional<GlyphInk> oneSmallFigureInk(const std::vector<Symbol>& symbols, const Symbol& symbol, const QImage& gray,
                                          double scale)
{
    std::vector<Symbol> others;
    std::copy_if(symbols.begin(), symbols.end(), std::back_inserter(others),
                 [&symbol](const Symbol& other) { return &other != &symbol; });
    const int wideGlyph = wideGlyphWidth(others).value_or(symbol.right - symbol.left + 1);
    std::optional<GlyphInk> glyph = smallFigureInk(symbol, gray, scale, wideGlyph);
    // A figure is narrower than it is high, and blurred still no wider.
    return glyph && glyph->box.width() <= glyph->box.height() ? glyph : std::nullopt;
}

} // namespace

void readThreesAndFivesByTheirShape(std::vector<Symbol>& symbols, const QImage& gray, double scale)
{
    if (!recognitionRuleEnabled("threes-and-fives")) {
        return;
    }
    constexpr double leaning = 0.1; // of the darkness: the strokes of either figure lie on both sides of the middle
    for (Symbol& symbol : symbols) {
        if (symbol.text != QLatin1String("3") && symbol.text != QLatin1String("5")) {
            continue;
        }
        // The engine's box may hold a piece of the figure and of the glyph beside it: its ink then falls apart at a
        // blank column, or runs on across its side, and its thirds say nothing of the figure's shape.
        if (inkRunsOf({symbol}, gray).size() != 1 || cutsAcrossInk(boxOf(symbol), gray)) {
            continue;
        }
        const std::optional<GlyphInk> glyph = oneSmallFigureInk(symbols, symbol, gray, scale);
        const double leftOverRight = glyph ? upperInkLeftOverRight(*glyph) : 0;
        if (leftOverRight < -leaning) {
            symbol.text = QStringLiteral("3");
        } else if (leftOverRight > leaning) {
            symbol.text = QStringLiteral("5");
        }
    }
}

void readDottedZerosByTheirShape(std::vector<Symbol>& symbols, const QImage& gray, double scale)
{
    if (!recognitionRuleEnabled("dotted-zeros")) {
        return;
    }
    // Of the ink's height: the waist of an 8 is narrower than its bowls by a tenth or more, a 0 is as wide there;
    // the upper bowl of a 6 stops short of its right side by a quarter or more, a 0 reaches it.
    constexpr double narrowestWaist = -0.02, widestOpening = -0.13;
    // Of the ink's height: a wider glyph is no single figure of the size.
    constexpr double widestFigure = 0.85;
    const std::optional<int> wideGlyph = wideGlyphWidth(symbols);
    if (!wideGlyph) {
        return;
    }
    for (Symbol& symbol : symbols) {
        const bool eight = symbol.text == QLatin1String("8");
        if (!eight && symbol.text != QLatin1String("6")) {
            continue;
        }
        const std::optional<GlyphInk> glyph = smallFigureInk(symbol, gray, scale, *wideGlyph);
        if (!glyph || glyph->box.width() >= widestFigure * glyph->box.height()) {
            continue;
        }
        const std::optional<FigureOutline> outline = outlineOf(*glyph);
        if (outline && outline->waist >= narrowestWaist && (eight || outline->upperRightOpening >= widestOpening)) {
            symbol.text = QStringLiteral("0");
        }
    }
}

std::vector<std::pair<int, int>> inkRunsOf(const std::vector<Symbol>& symbols, const QImage& gray)
{
    QRect word;
    for (const Symbol& read : symbols) {
        word = word.united(boxOf(read));
    }
    const QRect area = word.intersected(gray.rect());
    if (area.isEmpty()) {
        return {};
    }
    const Darkness darkness(gray, area);
    if (darkness.range() < faintestInk) {
        return {};
    }
    // Halfway from the ground to the darkest ink: the blurred blank between two glyphs stays lighter.
    constexpr double halfway = 0.5;
    std::vector<std::pair<int, int>> runs;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false;
        for (int y = area.top(); y <= area.bottom() && !ink; ++y) {
            ink = darkness(x, y) > halfway;
        }
        if (ink && !runs.empty() && runs.back().second == x - 1) {
            runs.back().second = x;
        } else if (ink) {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

void readSlashesOfPaths(std::vector<Symbol>& symbols, const QImage& gray)
{
    if (!recognitionRuleEnabled("slashes-of-paths")) {
        return;
    }
    const auto holdsSlash = [&symbols](size_t except) {
        for (size_t i = 0; i < symbols.size(); ++i) {
            if (i != except && symbols[i].text == QLatin1String("/")) {
                return true;
            }
        }
        return false;
    };
    const auto smallLetter = [](const Symbol& symbol) {
        return symbol.text.size() == 1 && QStringView(u"acemnorsuvwxz").contains(symbol.text.front());
    };
    const size_t first = !symbols.empty() && symbols.front().text == QLatin1String("~") ? 1 : 0;
    for (size_t at = first; at + 2 < symbols.size(); ++at) {
        const QString& read = symbols[at].text;
        // At the word's start the slash reads as an f or a j; among letters, as any narrow glyph that rises
        // above them.
        const bool amongLetters =
            at > first && symbols[at - 1].text.size() == 1 && symbols[at - 1].text.front().isLetterOrNumber();
        const bool candidate = at == first
                                   ? read == QLatin1String("f") || read == QLatin1String("j")
                                   : amongLetters && read.size() == 1 && QStringView(u"fjilI").contains(read.front());
        if (candidate && smallLetter(symbols[at + 1]) && holdsSlash(at) && isSlash(symbols, at, gray)) {
            symbols[at].text = QStringLiteral("/");
        }
    }
}

void readPointsBetweenGlyphs(std::vector<Symbol>& symbols, const QImage& gray)
{
    if (!recognitionRuleEnabled("points-between-glyphs")) {
        return;
    }
    const auto glyph = [](const Symbol& symbol) {
        return symbol.text.size() == 1 && symbol.text.front().isLetterOrNumber();
    };
    if (symbols.size() < 3) {
        return;
    }
    // The engine's box of a glyph it doubts may take in the lines above and below: the word is where its glyphs of
    // a usual height stand.
    std::vector<int> heights;
    for (const Symbol& symbol : symbols) {
        heights.push_back(symbol.bottom - symbol.top + 1);
    }
    const int usual = medianOf(heights);
    QRect word;
    for (const Symbol& symbol : symbols) {
        word = 2 * (symbol.bottom - symbol.top + 1) <= 3 * usual ? word.united(boxOf(symbol)) : word;
    }
    for (const QRect& point : pointsOf(gray, word)) {
        const int middle = point.center().x();
        const auto after = std::find_if(symbols.begin(), symbols.end(), [middle](const Symbol& symbol) {
            return symbol.left + symbol.right > 2 * middle;
        });
        // The engine read it where a symbol over it is no glyph, or no higher than a point: a point taken for a
        // letter ("reportrpdf" for "report.pdf") is no point passed over.
        const bool read = std::any_of(symbols.begin(), symbols.end(), [&point, &glyph](const Symbol& symbol) {
            const bool over = symbol.left <= point.right() && symbol.right >= point.left();
            return over && (!glyph(symbol) || 2 * (symbol.bottom - symbol.top + 1) <= 3 * point.height());
        });
        if (after == symbols.begin() || after == symbols.end() || read || !glyph(*after) || !glyph(*(after - 1))) {
            continue;
        }
        const Symbol& before = *(after - 1);
        // It stands beside the glyphs, its foot on their baseline.
        const bool beside = point.left() > before.left && point.right() < after->right;
        const bool besideTheirFoot = point.top() >= std::min(before.top, after->top) &&
                                     point.bottom() <= std::max(before.bottom, after->bottom) + point.height();
        // Ink where the box of the glyph after it already begins the engine read as the start of that glyph: the
        // foot of a serif, the tail of a serif 3 or 5, the hook of a t reaching under the letter beside it ("Augus.t",
        // "1.3:40", "att.ach"). A point passed over the engine boxes with the glyph before it, or with neither.
        const bool inTheNext = point.left() >= after->left;
        if (beside && besideTheirFoot && !inTheNext) {
            symbols.insert(after,
                           Symbol{QStringLiteral("."), point.left(), point.top(), point.right(), point.bottom()});
        }
    }
}

namespace {

/// The ink of one glyph as its darkness over the box of its ink, row by row, for setting glyphs one over another.
struct GlyphPrint {
    int width = 0, height = 0;
    std::vector<float> darkness;
    double total = 0;
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0F : darkness[static_cast<size_t>(y * width + x)];
    }
};

/// The ink of `symbol` in `gray` inside its box, as far as it reaches: nothing where it is fainter than a glyph's or
/// fewer than `fewestRows` rows high.
std::optional<GlyphPrint> printOf(const Symbol& symbol, const QImage& gray, int fewestRows)
{
    const QRect area = boxOf(symbol).intersected(gray.rect());
    if (area.height() < fewestRows || area.width() < 2) {
        return std::nullopt;
    }
    const Darkness darkness(gray, area);
    if (darkness.range() < faintestInk) {
        return std::nullopt;
    }
    const QRect box = inkBox(darkness, area);
    if (box.height() < fewestRows) {
        return std::nullopt;
    }
    GlyphPrint print{box.width(), box.height(), {}, 0};
    print.darkness.reserve(static_cast<size_t>(box.width()) * static_cast<size_t>(box.height()));
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const auto dark = static_cast<float>(std::clamp(darkness(x, y), 0.0, 1.0));
            print.darkness.push_back(dark);
            print.total += dark;
        }
    }
    return print;
}

/// How unlike the glyphs `a` and `b` are: the ink one holds and the other does not, of the ink of both, 0 for glyphs
/// drawn alike, their boxes set one over the other as well as a pixel's shift either way sets them; anything over
/// `most` may be answered as anything over it. Glyphs of boxes of other sizes, by more than a pixel or a twelfth of
/// their height, are unlike (1).
double unlikeness(const GlyphPrint& a, const GlyphPrint& b, double most)
{
    const int slack = std::max(1, std::max(a.height, b.height) / 12);
    if (std::abs(a.width - b.width) > slack || std::abs(a.height - b.height) > slack || a.total + b.total <= 0) {
        return 1;
    }
    // The ink one holds and the other does not is no less than the difference of their ink.
    const double limit = most * (a.total + b.total);
    if (std::abs(a.total - b.total) > limit) {
        return 1;
    }
    double least = 1;
    const int width = std::max(a.width, b.width) + 1, height = std::max(a.height, b.height) + 1;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            double apart = 0;
            for (int y = -1; y < height && apart <= limit; ++y) {
                for (int x = -1; x < width; ++x) {
                    apart += std::abs(a.at(x, y) - b.at(x + dx, y + dy));
                }
            }
            least = std::min(least, apart / (a.total + b.total));
        }
    }
    return least;
}

} // namespace

void readGlyphsAsTheirLikes(const std::vector<std::vector<Symbol>*>& words, const QImage& gray, double scale)
{
    if (!recognitionRuleEnabled("glyphs-alike")) {
        return;
    }
    // Pixels of the image: in smaller glyphs, unlike glyphs differ by as little as their shading does.
    constexpr double fewestRows = 7;
    // Of the ink of both: the same glyph drawn twice at the same size differs by little more than its edges' shading.
    constexpr double alike = 0.05;
    struct Seen {
        Symbol* symbol;
        QChar glyph;
        GlyphPrint print;
        bool votes; // a glyph of a word of letters only or of figures only
    };
    std::vector<Seen> glyphs;
    std::map<std::pair<int, int>, std::vector<size_t>> bySize;
    for (std::vector<Symbol>* symbols : words) {
        const auto holds = [symbols](auto kind) {
            return std::any_of(symbols->begin(), symbols->end(),
                               [&](const Symbol& symbol) { return symbol.text.size() == 1 && kind(symbol.text[0]); });
        };
        const bool oneKind = holds([](QChar c) { return c.isLetter(); }) != holds([](QChar c) { return c.isDigit(); });
        for (Symbol& symbol : *symbols) {
            if (symbol.text.size() != 1 || !symbol.text.front().isLetterOrNumber()) {
                continue;
            }
            if (std::optional<GlyphPrint> print =
                    printOf(symbol, gray, static_cast<int>(std::ceil(fewestRows * scale)))) {
                bySize[{print->height, print->width}].push_back(glyphs.size());
                glyphs.push_back({&symbol, symbol.text.front(), std::move(*print), oneKind});
            }
        }
    }
    // Each glyph is weighed against the readings of the others before any is read anew.
    std::vector<QChar> readAs(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphPrint& print = glyphs[i].print;
        const int slack = std::max(1, print.height / 12);
        std::map<QChar, int> votes;
        for (int height = print.height - slack; height <= print.height + slack; ++height) {
            for (int width = print.width - slack; width <= print.width + slack; ++width) {
                const auto size = bySize.find({height, width});
                if (size == bySize.end()) {
                    continue;
                }
                for (const size_t other : size->second) {
                    if (glyphs[other].votes && unlikeness(print, glyphs[other].print, alike) <= alike) {
                        ++votes[glyphs[other].glyph];
                    }
                }
            }
        }
        const QChar own = glyphs[i].glyph;
        const auto most = std::max_element(votes.begin(), votes.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // Glyphs alike read as more than two glyphs are shapes too coarse to tell glyphs apart by.
        const size_t readings = votes.size() + (votes.count(own) == 0 ? 1 : 0);
        if (most != votes.end() && most->first.isDigit() != own.isDigit() && most->second >= 2 &&
            most->second >= 2 * votes[own] && readings <= 2) {
            readAs[i] = most->first;
        }
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (!readAs[i].isNull()) {
            glyphs[i].symbol->text = QString(readAs[i]);
        }
    }
}

} // namespace lumetrove::recognition
