#include "lumetrove/recognition/TextRecognitionBlocks.h"

#include "lumetrove/recognition/TextRecognitionLevels.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace lumetrove::recognition {

namespace {

constexpr int contrastStep = 40;      // grey-level difference between neighbours that counts as a transition
constexpr int structuralRun = 64;     // a straight run of transitions at least this long (1x pixels) is an edge
constexpr int columnGapWidth = 8;     // blank columns (1x pixels) that separate blocks: wider than a word space
constexpr int smallestLineHeight = 5; // rows (1x pixels) of the lowest text beside which a rule is told apart
constexpr int grainPatch = 16;        // side (1x pixels) of the patches whose grain is measured apart
constexpr int grainMultiple = 5; // a step of grain stays below this many times the grain (see `keepStepsAboveGrain`)
constexpr int grainReach = 3;    // patches on each side among which a patch's grain is compared

/// Transition maps of a grey image: `across` marks a contrast step from the left neighbour (text and
/// vertical edges), `down` one from the neighbour above (text and horizontal edges). Straight runs longer
/// than `run` (vertical runs in `across`, horizontal runs in `down`) are cleared: they are edges, not text.
struct Transitions {
    int width = 0;
    int height = 0;
    std::vector<quint8> across;
    std::vector<quint8> down;
    const QImage& levels;            // the grey image the maps were made from
    std::vector<quint8> stipple;     // its pixels that lie in a stipple (see `stippleOf`); empty when none do
    std::vector<bool> grainyPatches; // the patches (see `keepStepsAboveGrain`) where grain raised the threshold
    int patchSide = 1;
    int patchColumns = 0;

    /// Whether (x, y) lies where grain raised the threshold: there an edge is broken by the grain's dips.
    bool grainy(int x, int y) const
    {
        return grainyPatches[static_cast<size_t>(y / patchSide) * static_cast<size_t>(patchColumns) +
                             static_cast<size_t>(x / patchSide)];
    }

    /// From `gray`, or from `colour` (of the same size, RGB32) when it is not null: white on orange or green
    /// differs little in grey but much in colour, and its letters would fall apart into specks.
    Transitions(const QImage& gray, const QImage& colour, int run, int unit)
        : width(gray.width()), height(gray.height()), levels(gray)
    {
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        across.assign(size, 0);
        down.assign(size, 0);
        const auto step = [](QRgb a, QRgb b) {
            return std::max(std::max(std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b))),
                            std::abs(qBlue(a) - qBlue(b)));
        };
        // Row by row through pointers, the row's length held apart from the maps it writes, so that the loops
        // run on vectors: every pixel of the screen is visited here, and the cut waits for it.
        const int columns = width;
        for (int y = 0; y < height; ++y) {
            quint8* acrossRow = across.data() + index(0, y);
            quint8* downRow = down.data() + index(0, y);
            if (!colour.isNull()) {
                const auto* row = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
                const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(colour.constScanLine(y - 1)) : row;
                for (int x = 1; x < columns; ++x) {
                    acrossRow[x] = static_cast<quint8>(step(row[x], row[x - 1]));
                }
                for (int x = 0; x < columns; ++x) {
                    downRow[x] = static_cast<quint8>(step(row[x], above[x]));
                }
                continue;
            }
            const uchar* row = gray.constScanLine(y);
            const uchar* above = y > 0 ? gray.constScanLine(y - 1) : row;
            for (int x = 1; x < columns; ++x) {
                acrossRow[x] = static_cast<quint8>(std::abs(row[x] - row[x - 1]));
            }
            for (int x = 0; x < columns; ++x) {
                downRow[x] = static_cast<quint8>(std::abs(row[x] - above[x]));
            }
        }
        // A stipple is no text (see `stippleOf`), nor are the steps between it and what lies beside it; nor is it
        // grain, whose steps are as random as its own are regular.
        stipple = stippleOf(gray);
        keepStepsAboveGrain(unit);
        if (!stipple.empty()) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const size_t i = index(x, y);
                    across[i] = across[i] != 0 && stipple[i] == 0 && (x == 0 || stipple[i - 1] == 0);
                    down[i] = down[i] != 0 && stipple[i] == 0 && (y == 0 || stipple[index(x, y - 1)] == 0);
                }
            }
        }
        clearFramesFromEdgeToEdge(run, unit);
        // Grain breaks a straight edge over a picture (a panel's, the image's own against its margin) with dips
        // a pixel or two long: there a run goes on across them.
        const int hole = 2 * unit;
        clearLongColumnRuns(run, hole);
        for (int y = 0; y < height; ++y) {
            clearLongRuns(
                width, run, [&](int x) -> quint8& { return down[index(x, y)]; }, [&](int x) { return grainy(x, y); },
                hole);
        }
    }

    /// Turns the steps of `across` and `down`, each the difference between neighbours, into transitions: those
    /// above `contrastStep`, and above the grain of the patch of the image they lie in. A photograph's grain
    /// differs between neighbours by as much as a faint letter's edge does: counted, it leaves no row nor column
    /// blank across the picture, and a whole screen over a photo is cut into no blocks, read as one blot. Between
    /// neighbours of a smooth ground, or of text on one, most steps are nil; in a patch of grain nearly all are
    /// not, and the step that a quarter of them stay below tells the grain's strength, which the letters standing
    /// in the patch, however dense, hardly raise (as they would its middle step): a step of grain seldom reaches
    /// `grainMultiple` times it.
    void keepStepsAboveGrain(int unit)
    {
        const int side = grainPatch * unit;
        const int patchesAcross = (width + side - 1) / side;
        const int patchesDown = (height + side - 1) / side;
        const auto patchAt = [patchesAcross](int px, int py) {
            return static_cast<size_t>(py) * static_cast<size_t>(patchesAcross) + static_cast<size_t>(px);
        };
        std::vector<int> grain(static_cast<size_t>(patchesAcross) * static_cast<size_t>(patchesDown), 0);
        std::array<int, 256> histogram{};
        for (int py = 0; py < patchesDown; ++py) {
            for (int px = 0; px < patchesAcross; ++px) {
                histogram.fill(0);
                const int right = std::min(width, (px + 1) * side);
                const int bottom = std::min(height, (py + 1) * side);
                int count = 0;
                for (int y = py * side; y < bottom; ++y) {
                    const quint8* row = across.data() + index(0, y);
                    const quint8* stippled = stipple.empty() ? nullptr : stipple.data() + index(0, y);
                    for (int x = px * side; x < right; ++x) {
                        if (stippled == nullptr || (stippled[x] == 0 && (x == 0 || stippled[x - 1] == 0))) {
                            ++histogram[row[x]];
                            ++count;
                        }
                    }
                }
                int seen = 0, level = 0;
                while (count > 0 && level < 255 && 4 * (seen += histogram[static_cast<size_t>(level)]) < count) {
                    ++level;
                }
                grain[patchAt(px, py)] = level;
            }
        }
        // Letters stand so close in a line of small text that their edges outnumber the steps of the ground
        // between them, and raise its quarter step to the letters' own: over a picture, the line's patches would
        // keep none of its steps. A grain is the picture's, alike over a wide stretch of it, while a line is a
        // few patches high: no patch is taken for grainier than the middle of the grainy patches around it.
        const auto isGrainy = [](int level) { return level * grainMultiple > contrastStep; };
        std::vector<int> ground(grain);
        std::vector<int> around;
        for (int py = 0; py < patchesDown; ++py) {
            for (int px = 0; px < patchesAcross; ++px) {
                if (!isGrainy(grain[patchAt(px, py)])) {
                    continue;
                }
                around.clear();
                for (int qy = std::max(0, py - grainReach); qy <= std::min(patchesDown - 1, py + grainReach); ++qy) {
                    for (int qx = std::max(0, px - grainReach); qx <= std::min(patchesAcross - 1, px + grainReach);
                         ++qx) {
                        if (isGrainy(grain[patchAt(qx, qy)])) {
                            around.push_back(grain[patchAt(qx, qy)]);
                        }
                    }
                }
                ground[patchAt(px, py)] = std::min(grain[patchAt(px, py)], medianOf(around));
            }
        }
        // A patch's limit is set by the most grain around it: a picture's grain reaches into the patches its edge
        // cuts, where a smooth ground may hold most of the steps.
        std::vector<int> limit(grain.size(), contrastStep);
        patchSide = side;
        grainyPatches.assign(grain.size(), false);
        patchColumns = patchesAcross;
        for (int py = 0; py < patchesDown; ++py) {
            for (int px = 0; px < patchesAcross; ++px) {
                int most = 0;
                for (int qy = std::max(0, py - 1); qy <= std::min(patchesDown - 1, py + 1); ++qy) {
                    for (int qx = std::max(0, px - 1); qx <= std::min(patchesAcross - 1, px + 1); ++qx) {
                        most = std::max(most, ground[patchAt(qx, qy)]);
                    }
                }
                limit[patchAt(px, py)] = std::max(contrastStep, most * grainMultiple);
                grainyPatches[patchAt(px, py)] = limit[patchAt(px, py)] > contrastStep;
            }
        }
        for (int y = 0; y < height; ++y) {
            quint8* acrossRow = across.data() + index(0, y);
            quint8* downRow = down.data() + index(0, y);
            const int* limits = limit.data() + patchAt(0, y / side);
            for (int x = 0; x < width; ++x) {
                const int most = limits[x / side];
                acrossRow[x] = acrossRow[x] > most;
                downRow[x] = downRow[x] > most;
            }
        }
    }

    /// Clears the vertical runs of `across` at least `run` long, as `clearLongRuns` does for each column, but
    /// row by row for all columns at once: a column of a large screen spans megabytes.
    void clearLongColumnRuns(int run, int hole)
    {
        const int columns = width;
        std::vector<int> first(static_cast<size_t>(columns), -1); // the first row of each column's current run
        std::vector<int> last(static_cast<size_t>(columns), -1);  // and its last step so far
        for (int y = 0; y <= height; ++y) {
            const quint8* row = y < height ? across.data() + index(0, y) : nullptr;
            for (int x = 0; x < columns; ++x) {
                int& begun = first[static_cast<size_t>(x)];
                int& lastStep = last[static_cast<size_t>(x)];
                if (row != nullptr && row[x] != 0) {
                    begun = begun < 0 ? y : begun;
                    lastStep = y;
                    continue;
                }
                if (begun < 0 || (row != nullptr && y - lastStep <= hole && grainy(x, y))) {
                    continue;
                }
                for (int j = begun; lastStep + 1 - begun >= run && j <= lastStep; ++j) {
                    across[index(x, j)] = 0;
                }
                begun = -1;
            }
        }
    }

    /// Clears the steps of thin vertical lines that run from the first row holding anything to the last: a
    /// window's frame that a capture lower than an edge's `run` cuts at both ends. Left in, it holds all the
    /// capture's lines and controls together in one block. A line is thin where its two edges stand at most
    /// two points (`unit` pixels each) apart; the stem of a letter that a tight capture of a word spans is
    /// shorter than half of `run` or thicker.
    void clearFramesFromEdgeToEdge(int run, int unit)
    {
        int top = height, bottom = -1;
        for (int y = 0; y < height; ++y) {
            const auto holds = [&](const std::vector<quint8>& map) {
                return std::any_of(map.begin() + static_cast<std::ptrdiff_t>(index(0, y)),
                                   map.begin() + static_cast<std::ptrdiff_t>(index(0, y + 1)),
                                   [](quint8 step) { return step != 0; });
            };
            if (holds(across) || holds(down)) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        // A line from edge to edge starts with a step down at its first row and ends with one in the row after
        // its last. Lines as long as `run` go with the other edges.
        if (2 * (bottom - top) < run || bottom - top >= run) {
            return;
        }
        const auto spans = [&](int x) {
            for (int y = top; y < bottom; ++y) {
                if (across[index(x, y)] == 0) {
                    return false;
                }
            }
            return true;
        };
        std::vector<bool> frame(static_cast<size_t>(width), false);
        std::vector<bool> spanning(static_cast<size_t>(width), false);
        for (int x = 0; x < width; ++x) {
            spanning[static_cast<size_t>(x)] = spans(x);
        }
        for (int x = 0; x < width; ++x) {
            for (int k = 1; k <= 2 * unit && spanning[static_cast<size_t>(x)] && x + k < width; ++k) {
                if (spanning[static_cast<size_t>(x + k)]) {
                    frame[static_cast<size_t>(x)] = frame[static_cast<size_t>(x + k)] = true;
                }
            }
        }
        for (int x = 0; x < width; ++x) {
            for (int y = top; frame[static_cast<size_t>(x)] && y < bottom; ++y) {
                across[index(x, y)] = 0;
            }
        }
    }

    size_t index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + x; }

    /// Clears the runs of `at(i)` for i in [0, length) at least `run` long; where `bridged(i)`, a dip no longer
    /// than `hole` does not end a run.
    template <typename At, typename Bridged>
    static void clearLongRuns(int length, int run, At at, Bridged bridged, int hole)
    {
        int first = -1, last = -1;
        for (int i = 0; i <= length; ++i) {
            if (i < length && at(i)) {
                first = first < 0 ? i : first;
                last = i;
                continue;
            }
            if (first < 0 || (i < length && i - last <= hole && bridged(i))) {
                continue;
            }
            for (int j = first; last + 1 - first >= run && j <= last; ++j) {
                at(j) = 0;
            }
            first = -1;
        }
    }
};

/// The median height of the runs of rows holding text among `rows[begin, end)`: the height of a line there.
int typicalLineHeight(const std::vector<int>& rows, size_t begin, size_t end)
{
    std::vector<int> runs;
    int run = 0;
    for (size_t i = begin; i <= end; ++i) {
        if (i < end && rows[i] != 0) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (runs.empty()) {
        return 0;
    }
    return medianOf(runs);
}

/// The height of the letters in `area` of `map`, whose rows all hold text: the upper quartile of the heights of
/// the outlines that its steps draw (each a group of steps touching each other), most of which are letters' own;
/// the rest, the counters of an "e" or an "o", are lower, and a frame or a picture's edge is one among many.
/// Lines of columns beside each other that stand at other heights (a picture's lines beside its caption's, a
/// sidebar's beside a list's) leave no row blank, and the whole of `area` would be taken for one line.
int letterHeight(const Transitions& map, const QRect& area)
{
    const int width = area.width();
    std::vector<quint8> seen(static_cast<size_t>(width) * static_cast<size_t>(area.height()), 0);
    // Marks the step at (x, y) seen; false where `area` holds none there, or it was seen before.
    const auto take = [&](int x, int y) {
        if (!area.contains(x, y)) {
            return false;
        }
        quint8& mark = seen[static_cast<size_t>(y - area.top()) * static_cast<size_t>(width) +
                            static_cast<size_t>(x - area.left())];
        const size_t i = map.index(x, y);
        if (mark != 0 || (map.across[i] == 0 && map.down[i] == 0)) {
            return false;
        }
        mark = 1;
        return true;
    };
    std::vector<int> heights;
    std::vector<QPoint> pending;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!take(x, y)) {
                continue;
            }
            int top = y, bottom = y;
            pending.emplace_back(x, y);
            while (!pending.empty()) {
                const QPoint point = pending.back();
                pending.pop_back();
                top = std::min(top, point.y());
                bottom = std::max(bottom, point.y());
                for (const QPoint step : {QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1), QPoint(-1, 0), QPoint(1, 0),
                                          QPoint(-1, 1), QPoint(0, 1), QPoint(1, 1)}) {
                    if (take(point.x() + step.x(), point.y() + step.y())) {
                        pending.push_back(point + step);
                    }
                }
            }
            heights.push_back(bottom - top + 1);
        }
    }
    if (heights.empty()) {
        return 0;
    }
    const auto quartile = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() * 3 / 4);
    std::nth_element(heights.begin(), quartile, heights.end());
    return *quartile;
}

/// The first gap of blank `columns` (indices from `row`'s left edge, within [begin, end)) at least `width`
/// wide beside which a ground unlike the gap's own begins or ends: the edge of a control. The ground beside a
/// gap is that of all that stands between it and the next such gap (or the row's end): a control's fill, or
/// the page between words. A strip beside the gap would not do: in large bold text the stroke next to the
/// gap is most of it. {start, 0} when there is none.
std::pair<int, int> controlGap(const Transitions& map, const QRect& row, const std::vector<int>& columns, size_t begin,
                               size_t end, int width)
{
    std::vector<std::pair<int, int>> gaps; // first and last column of each, in the image
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
        if (i < end && columns[i] == 0) {
            continue;
        }
        if (static_cast<int>(i - start) >= width && start > begin && i < end) {
            gaps.emplace_back(row.left() + static_cast<int>(start - begin),
                              row.left() + static_cast<int>(i - begin) - 1);
        }
        start = i + 1;
    }
    const auto area = [&](int left, int right) { return QRect(QPoint(left, row.top()), QPoint(right, row.bottom())); };
    // A control's fill is about as wide as its ink is high, or wider: a narrower piece unlike the gap is a
    // letter standing apart in large text (the stem of an "l", a bold "0"), whose strokes cover most of it.
    const auto ownFill = [&](const QRect& piece, int gap) {
        if (showsGround(map.levels, piece, gap)) {
            return false;
        }
        int top = piece.bottom() + 1, bottom = piece.top() - 1;
        for (int y = piece.top(); y <= piece.bottom(); ++y) {
            const uchar* line = map.levels.constScanLine(y);
            for (int x = piece.left(); x <= piece.right(); ++x) {
                if (std::abs(line[x] - gap) > inkContrast) {
                    top = std::min(top, y);
                    bottom = y;
                    break;
                }
            }
        }
        return 5 * piece.width() >= 4 * (bottom - top + 1);
    };
    for (size_t k = 0; k < gaps.size(); ++k) {
        const auto [gapLeft, gapRight] = gaps[k];
        const int gap = backgroundLevel(map.levels, area(gapLeft, gapRight));
        const QRect before = area(k > 0 ? gaps[k - 1].second + 1 : row.left(), gapLeft - 1);
        const QRect after = area(gapRight + 1, k + 1 < gaps.size() ? gaps[k + 1].first - 1 : row.right());
        if (ownFill(before, gap) || ownFill(after, gap)) {
            return {gapLeft - row.left() + static_cast<int>(begin), gapRight - gapLeft + 1};
        }
    }
    return {0, 0};
}

/// `leaf` widened over the columns beside it where its ink goes on without a step between pixels above each
/// other: the steep slant of a faint "A" or "V" at the end of a block. The columns a block spans are found by
/// such steps, so the slant was left out, and the letter, reaching the edge of its crop, was cleared with
/// the block's surroundings ("Imost"). The ink goes on while the column beside the leaf differs from its
/// outer neighbour somewhere in the leaf's rows; the ground around a control does not, and it stops there.
QRect withSlantedEdges(const Transitions& map, const QRect& leaf)
{
    const auto stepInColumn = [&](int x) {
        if (x < 1 || x >= map.width) {
            return false;
        }
        for (int y = leaf.top(); y <= leaf.bottom(); ++y) {
            if (map.across[map.index(x, y)] != 0) {
                return true;
            }
        }
        return false;
    };
    // A step at x lies between columns x - 1 and x: on the left the column beside the leaf holds ink when it
    // differs from the one further out; on the right, likewise, the step beyond it counts.
    int left = leaf.left(), right = leaf.right();
    while (leaf.left() - left < leaf.height() && stepInColumn(left - 1)) {
        --left;
    }
    while (right - leaf.right() < leaf.height() && stepInColumn(right + 2)) {
        ++right;
    }
    return QRect(QPoint(left, leaf.top()), QPoint(right, leaf.bottom()));
}

/// The span [first, last) of a profile from its first entry holding ink to its last.
std::pair<size_t, size_t> inkSpan(const std::vector<int>& ink)
{
    size_t first = 0, last = ink.size();
    while (first < last && ink[first] == 0) {
        ++first;
    }
    while (last > first && ink[last - 1] == 0) {
        --last;
    }
    return {first, last};
}

/// The start and length of the widest run of blank entries of `ink` within [begin, end).
std::pair<int, int> widestGap(const std::vector<int>& ink, size_t begin, size_t end)
{
    size_t bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
    for (size_t i = begin; i < end; ++i) {
        if (ink[i] != 0) {
            runLength = 0;
            continue;
        }
        runStart = runLength == 0 ? i : runStart;
        if (++runLength > bestLength) {
            bestLength = runLength;
            bestStart = runStart;
        }
    }
    return {static_cast<int>(bestStart), static_cast<int>(bestLength)};
}

/// The start and length of the widest run of blank rows within [begin, end) that stands between lines: not
/// one that parts a line from a sliver of itself just beside it, the dot of an "i" or an accent above it, the
/// tail of a "g" below it. A sliver lower than a third of the run of ink rows on the gap's other side, nearer
/// to it than half that run's height, is part of its line, and so is one lower than half that run, nearer to
/// it than a quarter of its own height (the dot of an "i" in large bold serif text): cut off, the line's
/// letters lose it ("1s" read for "is"), and the letter it belongs to reaches the edge of its block and is
/// cleared with the block's surroundings ("bud et" for "budget"). Only a sliver whose rows cross at most half as
/// many edges (`edges`, per row) as its line's do is one.
std::pair<int, int> widestGapBetweenLines(const std::vector<int>& ink, const std::vector<int>& edges, size_t begin,
                                          size_t end)
{
    // The runs of ink rows, each [first, last), in order.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = begin; i < end; ++i) {
        if (ink[i] == 0) {
            continue;
        }
        if (runs.empty() || runs.back().second != i) {
            runs.emplace_back(i, i + 1);
        } else {
            runs.back().second = i + 1;
        }
    }
    // The most edges a row of the run [first, last) crosses.
    const auto peak = [&edges](std::pair<size_t, size_t> run) {
        return *std::max_element(edges.begin() + static_cast<std::ptrdiff_t>(run.first),
                                 edges.begin() + static_cast<std::ptrdiff_t>(run.second));
    };
    size_t bestStart = 0, bestLength = 0;
    for (size_t k = 1; k < runs.size(); ++k) {
        const size_t above = runs[k - 1].second - runs[k - 1].first;
        const size_t below = runs[k].second - runs[k].first;
        const size_t gap = runs[k].first - runs[k - 1].second;
        const bool sliverAbove = above < below;
        const size_t sliver = std::min(above, below), line = std::max(above, below);
        // No line of text stands as close to another as the dot of an "i" stands to its stem. A row through
        // dots or accents crosses few edges where a row through their line crosses many; a line of its own
        // below a list or a toolbar (whose rows the columns beside each other run together into one tall
        // run, no line's height) crosses as many as the rows above it.
        const int sliverPeak = peak(runs[sliverAbove ? k - 1 : k]);
        const int linePeak = peak(runs[sliverAbove ? k : k - 1]);
        const bool sparse = 2 * sliverPeak <= linePeak;
        if (sparse && ((3 * sliver < line && 2 * gap < line) || (2 * sliver < line && 4 * gap < sliver))) {
            continue;
        }
        if (gap > bestLength) {
            bestLength = gap;
            bestStart = runs[k - 1].second;
        }
    }
    return {static_cast<int>(bestStart), static_cast<int>(bestLength)};
}

/// The steps of `map` on both sides of each thin line unlike the ground of `leaf` down nearly all of it, at
/// leaf.left() + i; a stipple counts as ground.
std::vector<bool> ruleStepsOf(const Transitions& map, const QRect& leaf, int unit)
{
    const int ground = backgroundLevel(map.levels, leaf);
    const auto unlike = [&](int x, int y) {
        return x >= 0 && x < map.width && std::abs(map.levels.constScanLine(y)[x] - ground) > inkContrast &&
               (map.stipple.empty() || map.stipple[map.index(x, y)] == 0);
    };
    // Whether the column `x` is unlike the ground in nine rows of ten or more; a stipple counts as ground.
    const auto spans = [&](int x) {
        int misses = 0;
        for (int y = leaf.top(); y <= leaf.bottom(); ++y) {
            if (!unlike(x, y) && 10 * ++misses > leaf.height()) {
                return false;
            }
        }
        return true;
    };
    // Whether the ground comes back within two points on either side of the column `x`, in most rows.
    const auto thin = [&](int x) {
        const auto groundAt = [&](int column) {
            int count = 0;
            for (int y = leaf.top(); y <= leaf.bottom(); ++y) {
                count += unlike(column, y) ? 1 : 0;
            }
            return 2 * count <= leaf.height();
        };
        bool left = false, right = false;
        for (int k = 1; k <= 2 * unit; ++k) {
            left = left || groundAt(x - k);
            right = right || groundAt(x + k);
        }
        return left && right;
    };
    std::vector<bool> rule(static_cast<size_t>(leaf.width()) + 1, false);
    for (int x = leaf.left(); x <= leaf.right(); ++x) {
        if (spans(x) && thin(x)) {
            rule[static_cast<size_t>(x - leaf.left())] = rule[static_cast<size_t>(x - leaf.left()) + 1] = true;
        }
    }
    return rule;
}

/// Takes out of `map` the rules across `leaf`, a leaf of the cut: thin lines unlike its ground down nearly all
/// of it, beyond the text beside them by a line's height or more. A scroll bar's border that the capture's
/// edge cuts short is shorter than a window's edge is: it holds the line beside it in a block as high as
/// itself, which is then neither scaled for the line's size nor parted from the lines above and below it. A
/// letter's stem is thicker, or stands within the extent of the letters beside it; a letter that touches the
/// rule does not hide it. Returns whether it took any steps out.
bool clearRulesAcross(Transitions& map, const QRect& leaf, int unit)
{
    // The text beside a rule is a line at least `smallestLineHeight` high, and the rule reaches as far again.
    if (leaf.height() < 2 * smallestLineHeight * unit) {
        return false;
    }
    const std::vector<bool> rule = ruleStepsOf(map, leaf, unit);
    if (std::none_of(rule.begin(), rule.end(), [](bool step) { return step; })) {
        return false;
    }
    std::vector<int> without(static_cast<size_t>(leaf.height()), 0); // the leaf's rows without the rules
    bool taken = false;
    for (int y = leaf.top(); y <= leaf.bottom(); ++y) {
        for (int x = leaf.left(); x <= leaf.right() + 1 && x < map.width; ++x) {
            const bool step = map.across[map.index(x, y)] != 0;
            if (rule[static_cast<size_t>(x - leaf.left())]) {
                taken = taken || step;
            } else if (x <= leaf.right()) {
                without[static_cast<size_t>(y - leaf.top())] += step ? 1 : 0;
            }
        }
    }
    const auto [first, last] = inkSpan(without);
    const int line = typicalLineHeight(without, 0, without.size());
    if (!taken || line < smallestLineHeight * unit || leaf.height() - static_cast<int>(last - first) < line) {
        return false;
    }
    for (int y = leaf.top(); y <= leaf.bottom(); ++y) {
        for (int x = leaf.left(); x <= leaf.right() + 1 && x < map.width; ++x) {
            if (rule[static_cast<size_t>(x - leaf.left())]) {
                map.across[map.index(x, y)] = 0;
            }
        }
    }
    return true;
}

/// The lines that stand in `area` of `map`, each as its first and last row: the runs of rows holding ink, a
/// sliver beside a line (the dot of an "i", the tail of a "g") taken into it as `widestGapBetweenLines` does.
std::vector<std::pair<int, int>> linesIn(const Transitions& map, const QRect& area)
{
    std::vector<std::pair<int, int>> lines;
    int gapBefore = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x) {
            ink = map.across[map.index(x, y)] != 0;
        }
        if (!ink) {
            ++gapBefore;
            continue;
        }
        if (!lines.empty() && gapBefore == 0) {
            lines.back().second = y;
        } else {
            lines.emplace_back(y, y);
        }
        gapBefore = 0;
    }
    for (size_t k = 1; k < lines.size();) {
        const int above = lines[k - 1].second - lines[k - 1].first + 1;
        const int below = lines[k].second - lines[k].first + 1;
        const int gap = lines[k].first - lines[k - 1].second - 1;
        const int sliver = std::min(above, below), line = std::max(above, below);
        if (3 * sliver < line && 2 * gap < line) {
            lines[k - 1].second = lines[k].second;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
    return lines;
}

/// Whether the blank columns [x, x + length) of `area` only end a line that reaches further than the lines
/// above and below it, rather than standing between columns: on one side of them stands a single line, on
/// the other two lines or more, one of which it stands level with, no further from it than the words of a line
/// stand apart (see `joinWordsOfRows`). Cut there, the end of the line would be a block of its own, read after
/// all the other lines.
bool endsOneLine(const Transitions& map, const QRect& area, int x, int length)
{
    const auto left = linesIn(map, QRect(area.topLeft(), QPoint(x - 1, area.bottom())));
    const auto right = linesIn(map, QRect(QPoint(x + length, area.top()), area.bottomRight()));
    if (left.size() == right.size() || std::min(left.size(), right.size()) != 1) {
        return false;
    }
    const auto& others = left.size() == 1 ? right : left;
    const auto [first, last] = left.size() == 1 ? left.front() : right.front();
    const int height = last - first + 1;
    if (2 * length > 3 * height) {
        return false;
    }
    return std::any_of(others.begin(), others.end(), [&](const std::pair<int, int>& other) {
        const int otherHeight = other.second - other.first + 1;
        const int overlap = std::min(last, other.second) - std::max(first, other.first) + 1;
        return 5 * overlap >= 3 * std::min(height, otherHeight) &&
               5 * std::min(height, otherHeight) >= 3 * std::max(height, otherHeight);
    });
}

/// Recursive XY cut of `area`: trims blank margins, then splits at the widest interior gap of blank rows,
/// or of blank columns at least `columnGapWidth` points wide (`unit` pixels each), and appends the leaves in
/// reading order (top to bottom, then left to right). A leaf that rules hold together is cut once more
/// without them (see `clearRulesAcross`).
void cutIntoBlocks(Transitions& map, QRect area, int unit, std::vector<QRect>& blocks, int depth = 0)
{
    std::vector<int> rows(static_cast<size_t>(area.height()), 0);
    std::vector<int> edges(static_cast<size_t>(area.height()), 0); // runs of steps across each row
    std::vector<int> columns(static_cast<size_t>(area.width()), 0);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const quint8* across = map.across.data() + map.index(area.left(), y);
        const quint8* down = map.down.data() + map.index(area.left(), y);
        int steps = 0, runs = 0;
        for (int x = 0; x < area.width(); ++x) {
            steps += across[x];
            runs += across[x] != 0 && (x == 0 || across[x - 1] == 0) ? 1 : 0;
            columns[static_cast<size_t>(x)] += down[x];
        }
        rows[static_cast<size_t>(y - area.top())] = steps;
        edges[static_cast<size_t>(y - area.top())] = runs;
    }
    const auto [top, bottom] = inkSpan(rows);
    const auto [left, right] = inkSpan(columns);
    if (top == bottom || left == right) {
        return; // no text here
    }
    const QRect trimmed(area.left() + static_cast<int>(left), area.top() + static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top));
    const auto [rowGap, rowGapLength] = widestGapBetweenLines(rows, edges, top, bottom);
    const int columnGap = columnGapWidth * unit;
    const auto [columnGapStart, columnGapLength] = widestGap(columns, left, right);
    // A gap between words grows with the text: blocks stand apart by more than three quarters of a line's
    // height, a word space by less.
    int cutStart = columnGapStart, cutLength = columnGapLength;
    // Where no row is blank, the letters tell the line's height (see `letterHeight`); they are measured only
    // where that could decide the cut, as a whole screen's outlines take a while to trace.
    int lineHeight = typicalLineHeight(rows, top, bottom);
    if (lineHeight >= static_cast<int>(bottom - top) && columnGapLength >= columnGap &&
        columnGapLength < lineHeight * 3 / 4) {
        lineHeight = letterHeight(map, trimmed); // never above the run: its outlines lie within it
    }
    bool cutColumns = columnGapLength >= std::max(columnGap, lineHeight * 3 / 4);
    if (!cutColumns && rowGapLength == 0) {
        // In a single row, a narrower gap still ends a control: badges or buttons standing close, each with
        // a ground of its own that its label is read against.
        const auto [start, length] = controlGap(map, trimmed, columns, left, right, columnGap);
        cutColumns = length > 0;
        cutStart = start;
        cutLength = length;
    }
    if (cutColumns && rowGapLength > 0 && endsOneLine(map, trimmed, area.left() + cutStart, cutLength)) {
        cutColumns = false;
    }
    // Cutting stops at a depth that no real screen reaches, as a guard against pathological images.
    if (depth > 64 || (rowGapLength == 0 && !cutColumns)) {
        if (depth <= 64 && clearRulesAcross(map, trimmed, unit)) {
            cutIntoBlocks(map, trimmed, unit, blocks, depth + 1);
            return;
        }
        blocks.push_back(withSlantedEdges(map, trimmed));
        return;
    }
    if (cutColumns && cutLength >= rowGapLength) {
        const int columnGapLength = cutLength;
        const int x = area.left() + cutStart;
        cutIntoBlocks(map, QRect(QPoint(trimmed.left(), trimmed.top()), QPoint(x - 1, trimmed.bottom())), unit, blocks,
                      depth + 1);
        cutIntoBlocks(map, QRect(QPoint(x + columnGapLength, trimmed.top()), trimmed.bottomRight()), unit, blocks,
                      depth + 1);
    } else {
        const int y = area.top() + rowGap;
        cutIntoBlocks(map, QRect(trimmed.topLeft(), QPoint(trimmed.right(), y - 1)), unit, blocks, depth + 1);
        cutIntoBlocks(map, QRect(QPoint(trimmed.left(), y + rowGapLength), trimmed.bottomRight()), unit, blocks,
                      depth + 1);
    }
}

} // namespace

std::vector<QRect> cutIntoLeaves(const QImage& gray, const QImage& colour, int unit)
{
    std::vector<QRect> leaves;
    Transitions map(gray, colour, structuralRun * unit, unit);
    cutIntoBlocks(map, gray.rect(), unit, leaves);
    return leaves;
}

namespace {

/// Joins the words of a line that the cut set apart back into the line: a leaf joins the one before it where
/// it stands on its row, no further from it than one and a half times its height, on a like ground. Where
/// words stand two spaces apart, or a short word stands between wider gaps, the cut sets them apart; a short
/// word read on its own ("so", "an", "a"), without the line around it, the engine misreads or drops.
/// Controls standing close each stand on a ground of their own, and columns stand further apart. A word about
/// as high as its row or lower (of letters without ascenders, or a large bold figure) may be mostly ink: the
/// level around it is its ground. A control beside a label stands well higher than the label.
std::vector<QRect> joinWordsOfRows(const QImage& gray, const std::vector<QRect>& leaves)
{
    std::vector<QRect> rows;
    int lastGround = -1;
    const auto groundOf = [&gray](const QRect& leaf) {
        return textGround(gray, leaf, leaf.adjusted(-3, -3, 3, 3).intersected(gray.rect()), leaf.height());
    };
    const auto coversOthers = [&](const QRect& area, size_t first, size_t last) {
        for (size_t other = 0; other < leaves.size(); ++other) {
            if ((other < first || other > last) && area.intersects(leaves[other])) {
                return true;
            }
        }
        return false;
    };
    size_t rowStart = 0;
    for (size_t index = 0; index < leaves.size(); ++index) {
        const QRect& leaf = leaves[index];
        const int ground = groundOf(leaf);
        if (!rows.empty()) {
            const QRect& row = rows.back();
            const int lower = std::min(row.height(), leaf.height());
            const int overlap = std::min(row.bottom(), leaf.bottom()) - std::max(row.top(), leaf.top()) + 1;
            const int gap = leaf.left() - row.right() - 1;
            const QRect joined = row.united(leaf);
            // Controls standing close each stand on a ground of their own, unlike that of the gap between them.
            const QRect between(QPoint(row.right() + 1, joined.top()), QPoint(leaf.left() - 1, joined.bottom()));
            // So may the row begun by such a word ("0" of "0.74" in large bold figures, cut off by the gap
            // beside its dot): its ground is the level around it when that is the ground of the word after it.
            const int rowGround =
                std::abs(ground - lastGround) > inkContrast && 8 * row.height() <= 9 * leaf.height() &&
                        std::abs(marginLevel(gray, row.adjusted(-2, -2, 2, 2).intersected(gray.rect())) - ground) <=
                            inkContrast
                    ? ground
                    : lastGround;
            const bool likeGround = (gap == 0 || std::abs(backgroundLevel(gray, between) - rowGround) <= inkContrast) &&
                                    (std::abs(ground - rowGround) <= inkContrast ||
                                     (8 * leaf.height() <= 9 * row.height() &&
                                      std::abs(marginLevel(gray, leaf.adjusted(-2, -2, 2, 2).intersected(gray.rect())) -
                                               rowGround) <= inkContrast));
            if (2 * overlap >= lower && gap >= 0 && 2 * gap <= 3 * std::max(row.height(), leaf.height()) &&
                likeGround && joined.height() <= row.height() + lower / 2 && !coversOthers(joined, rowStart, index)) {
                rows.back() = joined;
                lastGround = rowGround;
                continue;
            }
        }
        rows.push_back(leaf);
        rowStart = index;
        lastGround = ground;
    }
    return rows;
}

/// Whether the ink of `beside` on the first line of `low` (of lines `lowHeight` high) rises above that line,
/// on `ground`: capitals or ascenders beside small letters. Figures beside words with descenders ("2020-02-17"
/// beside "May 22,") stand as high as the words' capitals, and lower only at the foot.
bool risesAbove(const QImage& gray, const QRect& low, int lowHeight, const QRect& beside, int ground)
{
    const auto ink = [&](int y) {
        const uchar* row = gray.constScanLine(y);
        return std::any_of(row + beside.left(), row + beside.right() + 1,
                           [ground](uchar level) { return std::abs(level - ground) > inkContrast; });
    };
    int top = low.top() + lowHeight / 2;
    if (top > beside.bottom() || !ink(top)) {
        return false;
    }
    while (top > std::max(beside.top(), low.top() - lowHeight) && ink(top - 1)) {
        --top;
    }
    return 6 * (low.top() - top) >= lowHeight;
}

/// The block beside `blocks[index]` that a column of small letters only belongs with, or `blocks.size()`: a
/// block that spans its rows a space apart on the same ground, the blank between them too (no wider: the
/// engine takes the spaces of a line with wide gaps in it for none; and badges or buttons side by side each
/// stand on a ground of their own), whose lines stand higher by no more than capitals or ascenders stand above
/// the x-height, and do so on its first line (the lowest such). `grounds` holds the ground of each block.
size_t columnBeside(const QImage& gray, const std::vector<TextBlock>& blocks, const std::vector<int>& grounds,
                    size_t index)
{
    const TextBlock& block = blocks[index];
    const int slack = block.lineHeight / 2;
    size_t found = blocks.size();
    for (size_t other = 0; other < blocks.size(); ++other) {
        const TextBlock& beside = blocks[other];
        const int height = beside.lineHeight;
        const bool right = beside.area.left() > block.area.right();
        const QRect between(QPoint(right ? block.area.right() + 1 : beside.area.right() + 1, block.area.top()),
                            QPoint(right ? beside.area.left() - 1 : block.area.left() - 1, block.area.bottom()));
        if (other == index || height <= block.lineHeight || 3 * block.lineHeight < 2 * height || between.width() <= 0 ||
            4 * between.width() > 5 * height || beside.area.top() > block.area.top() + slack ||
            beside.area.bottom() < block.area.bottom() - slack ||
            (found != blocks.size() && height >= blocks[found].lineHeight) ||
            std::abs(grounds[other] - grounds[index]) > inkContrast ||
            std::abs(backgroundLevel(gray, between) - grounds[index]) > inkContrast ||
            !risesAbove(gray, block.area, block.lineHeight, beside.area, grounds[index])) {
            continue;
        }
        found = other;
    }
    return found;
}

/// Joins a column of small letters only (a terminal's "-rwxr-xr-x") with the column beside it on its rows. On
/// its own such a column is as high as its letters' x-height: nothing in its lines tells the engine that they
/// are no capitals, and it reads many as capitals ("-rwXr-Xr-X"). The blocks the two columns take in join
/// them; where the join would cut into another block, the column stays as it is.
void joinLowColumns(const QImage& gray, std::vector<TextBlock>& blocks)
{
    if (!recognitionRuleEnabled("low-columns")) {
        return;
    }
    std::vector<int> grounds;
    for (const TextBlock& block : blocks) {
        grounds.push_back(
            textGround(gray, block.area, block.area.adjusted(-3, -3, 3, 3).intersected(gray.rect()), block.lineHeight));
    }
    for (size_t index = 0; index < blocks.size(); ++index) {
        const size_t other = columnBeside(gray, blocks, grounds, index);
        if (other == blocks.size()) {
            continue;
        }
        const QRect joined = blocks[index].area.united(blocks[other].area);
        const int height = blocks[other].lineHeight;
        std::vector<size_t> takenIn;
        bool cuts = false;
        for (size_t inner = 0; inner < blocks.size() && !cuts; ++inner) {
            if (blocks[inner].area.intersects(joined)) {
                cuts = !joined.contains(blocks[inner].area) || 3 * blocks[inner].lineHeight < 2 * height ||
                       std::abs(grounds[inner] - grounds[index]) > inkContrast;
                takenIn.push_back(inner);
            }
        }
        if (cuts) {
            continue;
        }
        blocks[index] = TextBlock{joined, height};
        for (auto taken = takenIn.rbegin(); taken != takenIn.rend(); ++taken) {
            if (*taken != index) {
                blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(*taken));
                grounds.erase(grounds.begin() + static_cast<std::ptrdiff_t>(*taken));
                index -= *taken < index ? 1 : 0;
            }
        }
    }
}

/// Joins the lines that the cut separated back into paragraphs and columns: a leaf joins the block before
/// it when it lies just below it, overlaps it horizontally and has a background of the same kind.
} // namespace

std::vector<TextBlock> mergeIntoParagraphs(const QImage& gray, const std::vector<QRect>& cut)
{
    const std::vector<QRect> leaves = joinWordsOfRows(gray, cut);
    std::vector<TextBlock> blocks;
    bool lastDark = false;
    int lastLineHeight = 0;
    size_t blockStart = 0; // the block's first leaf; its leaves are consecutive
    // A paragraph takes in no leaf of another: the first word of a line whose other words stand apart
    // (wide gaps in large text) would otherwise pull the line above over them, and they would be read twice.
    const auto coversOthers = [&](const QRect& area, size_t first, size_t last) {
        for (size_t other = 0; other < leaves.size(); ++other) {
            if ((other < first || other > last) && area.intersects(leaves[other])) {
                return true;
            }
        }
        return false;
    };
    int lastGround = 0;
    const auto groundOf = [&gray](const QRect& area, int lineHeight) {
        return textGround(gray, area, area.adjusted(-3, -3, 3, 3).intersected(gray.rect()), lineHeight);
    };
    for (size_t index = 0; index < leaves.size(); ++index) {
        const QRect& leaf = leaves[index];
        const int ground = groundOf(leaf, leaf.height());
        const bool dark = ground < 128;
        if (!blocks.empty()) {
            TextBlock& block = blocks.back();
            const int gap = leaf.top() - block.area.bottom();
            const bool overlaps = leaf.left() < block.area.right() && leaf.right() > block.area.left();
            // Lines of a paragraph are of one size: a heading, or a line of larger text, is a block of its own,
            // scaled for its own size.
            const bool likeSize =
                5 * std::min(leaf.height(), block.lineHeight) >= 3 * std::max(leaf.height(), block.lineHeight);
            const QRect joined = block.area.united(leaf);
            // And they stand on one ground: the block's own is found over all it spans, where bubbles of
            // unlike lengths leave as much page as they hold fill, and the page taken for their ground would
            // leave each bubble's fill to be read as ink.
            if (dark == lastDark && overlaps && likeSize && gap >= 0 && gap < std::max(leaf.height(), lastLineHeight) &&
                !coversOthers(joined, blockStart, index) &&
                (std::abs(ground - lastGround) > inkContrast ||
                 std::abs(groundOf(joined, std::min(block.lineHeight, leaf.height())) - ground) <= inkContrast)) {
                block.area = joined;
                block.lineHeight = std::min(block.lineHeight, leaf.height());
                lastLineHeight = leaf.height();
                continue;
            }
        }
        blocks.push_back(TextBlock{leaf, leaf.height()});
        blockStart = index;
        lastDark = dark;
        lastGround = ground;
        lastLineHeight = leaf.height();
    }
    joinLowColumns(gray, blocks);
    return blocks;
}

double readingWork(const TextBlock& block)
{
    const double lineHeight = std::max(1, block.lineHeight);
    return double(block.area.width()) * double(block.area.height()) / (lineHeight * lineHeight);
}

namespace {

/// A cut of a piece: along the row (or column) `at`, splitting its reading work into `before` and `after`.
struct PieceCut {
    Qt::Orientation along = Qt::Horizontal;
    int at = 0;
    double before = 0;
    double after = 0;
};

/// Whether the row `y` of `gray` (with `horizontal`; else its column `y`) is next to blank from `from` to `to`: a
/// line of text, or a photo, changes contrast many times along it, a window's dividers only a few.
bool quietAcross(const QImage& gray, bool horizontal, int y, int from, int to)
{
    constexpr int contrast = 32;
    const int allowed = 8 + (to - from) / 200;
    int transitions = 0;
    int last = -1;
    for (int x = from; x < to && transitions <= allowed; ++x) {
        const int value = horizontal ? gray.constScanLine(y)[x] : gray.constScanLine(x)[y];
        transitions += last >= 0 && std::abs(value - last) > contrast;
        last = value;
    }
    return transitions <= allowed;
}

/// The cut of `piece` between `blocks`, down the middle of a blank lane `corridor` pixels wide or more, that shares
/// their work most evenly and leaves pieces of `smallestPiece` pixels or more, if any.
std::optional<PieceCut> evenestCut(const QImage& gray, const QRect& piece, const std::vector<TextBlock>& blocks,
                                   int corridor, qint64 smallestPiece)
{
    std::optional<PieceCut> best;
    for (const bool horizontal : {true, false}) {
        const int begin = horizontal ? piece.top() : piece.left();
        const int end = horizontal ? piece.bottom() + 1 : piece.right() + 1;
        std::vector<bool> covered(size_t(end - begin), false);
        std::vector<const TextBlock*> inside;
        for (const TextBlock& block : blocks) {
            if (!piece.contains(block.area.center())) {
                continue;
            }
            inside.push_back(&block);
            const int from = std::max(begin, horizontal ? block.area.top() : block.area.left());
            const int to = std::min(end, horizontal ? block.area.bottom() + 1 : block.area.right() + 1);
            for (int at = from; at < to; ++at) {
                covered[size_t(at - begin)] = true;
            }
        }
        // Each run of free, quiet rows is cut in its middle, as far from ink as it goes.
        int runStart = -1;
        for (int at = begin; at <= end; ++at) {
            const bool free = at < end && !covered[size_t(at - begin)] &&
                              quietAcross(gray, horizontal, at, horizontal ? piece.left() : piece.top(),
                                          horizontal ? piece.right() + 1 : piece.bottom() + 1);
            if (free && runStart < 0) {
                runStart = at;
            }
            if (free || runStart < 0) {
                continue;
            }
            const int middle = (runStart + at) / 2;
            const int width = at - runStart;
            runStart = -1;
            // Across a line of text a column may meet a stroke or two only, or slip between two glyphs: a cut runs
            // down a lane wider than a word's space, which no line crosses.
            if (middle <= begin || middle >= end - 1 || width < corridor) {
                continue; // a margin, or a space between words
            }
            PieceCut cut{horizontal ? Qt::Horizontal : Qt::Vertical, middle, 0, 0};
            for (const TextBlock* block : inside) {
                const int centre = horizontal ? block->area.center().y() : block->area.center().x();
                (centre < middle ? cut.before : cut.after) += readingWork(*block);
            }
            const qint64 across = horizontal ? piece.width() : piece.height();
            if (qint64(middle - begin) * across < smallestPiece || qint64(end - middle) * across < smallestPiece) {
                continue;
            }
            if (cut.before > 0 && cut.after > 0 &&
                (!best || std::max(cut.before, cut.after) < std::max(best->before, best->after))) {
                best = cut;
            }
        }
    }
    return best;
}

} // namespace

std::vector<QRect> piecesBetweenBlocks(const QImage& gray, const QRect& area, const std::vector<TextBlock>& blocks,
                                       int pieces, int unit)
{
    // The engine lays out a part of a page, and sets its ink apart from its ground, otherwise than the whole page:
    // cut small, a screen loses words its reading whole holds (white text on coloured bubbles), and a small screen
    // it reads soon enough whole. A piece is a quarter of a full-HD screen or more.
    constexpr qint64 smallestPiece = qint64(1920) * 1080 / 4;
    struct Piece {
        QRect area;
        double work = 0;
        bool whole = false; // no cut found
    };
    std::vector<Piece> made{{area, 0, false}};
    for (const TextBlock& block : blocks) {
        made.front().work += area.contains(block.area.center()) ? readingWork(block) : 0;
    }
    while (int(made.size()) < pieces) {
        const auto largest = std::max_element(made.begin(), made.end(), [](const Piece& a, const Piece& b) {
            return (a.whole ? -1 : a.work) < (b.whole ? -1 : b.work);
        });
        if (largest->whole) {
            break;
        }
        const std::optional<PieceCut> cut =
            evenestCut(gray, largest->area, blocks, 12 * unit, smallestPiece * unit * unit);
        if (!cut) {
            largest->whole = true;
            continue;
        }
        QRect first = largest->area;
        QRect second = largest->area;
        if (cut->along == Qt::Horizontal) {
            first.setBottom(cut->at - 1);
            second.setTop(cut->at);
        } else {
            first.setRight(cut->at - 1);
            second.setLeft(cut->at);
        }
        *largest = Piece{first, cut->before, false};
        made.push_back(Piece{second, cut->after, false});
    }
    std::stable_sort(made.begin(), made.end(), [](const Piece& a, const Piece& b) { return a.work > b.work; });
    std::vector<QRect> areas;
    for (const Piece& piece : made) {
        areas.push_back(piece.area);
    }
    return areas;
}

} // namespace lumetrove::recognition
