/*
 * Keeps the fixed list of named repair rules with their reasons, and a process-wide array of
 * atomic off-switches indexed by each rule's position in that list. The switches are built once,
 * on first use, with the rules named in a comma-separated environment variable turned off; unknown
 * names there are reported on standard error. Queries and setters find a name by linear search; a
 * name not in the list reads as enabled, and setting it does nothing. The list and the switches
 * are both allocated once and never freed.
 */
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace lumetrove {

namespace {

// A rule's position in this list is also its slot in Switches, so the list can hold at most
// mostRules entries; switches() aborts when it holds more.
const std::vector<RecognitionRule>& rules()
{
    // Never destroyed: a recognition may still be reading while the program ends.
    static const auto* list = new std::vector<RecognitionRule>{
        {"low-columns", "a column of small letters alone is read as capitals: it joins the column beside it"},
        {"glyph-read-twice", "one glyph read as both a letter and a figure, or in both cases, is read once"},
        {"figure-read-twice", "one figure read as two overlapping glyphs in a number is read once"},
        {"bars-of-one-figure", "the 1 of a monospaced hexadecimal number read as two bars is read once"},
        {"threes-and-fives", "small 3 and 5, which the engine confuses with confidence, are read by their shape"},
        {"dotted-zeros", "the small dotted zero of a monospaced font is read by its shape, not as a 6 or 8"},
        {"slashes-of-paths", "the slash of a path read as f, j, i or l is read by its height and slant"},
        {"points-between-glyphs", "a point between two glyphs that the engine passed over is read"},
        {"glyphs-alike", "a glyph drawn as the glyphs of its block read as a figure, or a letter, is read as them"},
        {"spaces-in-words", "a word is set apart where a letter meets a figure, or figures, across a space's blank"},
        {"numbers-without-space", "the groups of a monospaced number the engine set apart are joined again"},
        {"figures-among-figures",
         "O, l, I, G, S, and the @ or Q a slashed zero reads as, among the figures of a number are the figures they "
         "look like"},
        {"hyphens-beside-stems",
         "a hyphen touching the stem beside it in small text is set apart from it, not read as t"},
        {"own-layout", "a block read as next to nothing is read with the engine's own layout analysis"},
        {"dictionary-spelling", "of readings alike but for a letter or two, the one the dictionary knows is kept"},
        {"r-and-n", "a reading that sees r and n apart goes before one that joins them into m"},
        {"number-and-letters-apart", "a reading that sets a number apart from the word of letters beside it wins"},
        {"point-seen", "a reading that sees a point inside a word goes before one that dropped it"},
        {"small-text-as-it-stands",
         "small text read as it stands, where no two readings agree, wins by confidence only a word another reads but "
         "for a glyph"},
        {"words-read-elsewhere", "a word only another reading of the block holds, with good confidence, is added"},
        {"hexadecimal-read-alone", "a small or doubtful hexadecimal number or colour is read again on its own"},
        {"lone-zeros", "a lone O beside a number on its line is the figure 0"},
        {"shapes-not-words",
         "a letter or two at a line's end, or a line of shapes, where the plain reading reads nothing is a shape"},
        {"marks-not-letters", "a lone v, o or x that is a tick, an arrowhead or a box taller than its line, or a glyph "
                              "alone on its line at the corner of a fill, is no letter"},
        {"rows-of-shapes", "shapes alike, spaced evenly and wide apart on a line, that the engine doubts are no word"},
        {"buttons-around-glyphs",
         "buttons read by the glyphs drawn on them (a cross on a disc) are weighed as a row of shapes by their discs"},
        {"plain-floor", "a word the engine reads surely in the image as it stands is not lost by the preparation"},
    };
    return *list;
}

// The size of the fixed switch array: atomics cannot be moved, so the array cannot grow, and the
// rule count is checked against this once.
constexpr size_t mostRules = 64;

struct Switches {
    // Value-initialised to false, so every rule starts on; atomics let one thread set a switch
    // while others read it.
    std::array<std::atomic<bool>, mostRules> off{};
};

// Strips only spaces and tabs from both ends: " r-and-n\t" gives "r-and-n", so "a, b" in the
// environment names both rules.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Exact match on the name; the result is the rule's position in rules(), and therefore its
// switch's index.
std::optional<size_t> indexOf(std::string_view name)
{
    const std::vector<RecognitionRule>& list = rules();
    const auto found =
        std::find_if(list.begin(), list.end(), [name](const RecognitionRule& rule) { return rule.name == name; });
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(found - list.begin());
}

/// The switches, those the environment turns off turned off as they are first asked for. A name the list does not
/// hold is reported once on standard error: a misspelt rule would otherwise be measured as though it were off.
Switches& switches()
{
    static auto* made = [] {
        // Checked before any index is used, since an index of mostRules or more would fall outside
        // `off`.
        if (rules().size() > mostRules) {
            std::fprintf(stderr, "More text recognition rules than switches\n");
            std::abort();
        }
        auto* made = new Switches;
        const char* off = std::getenv("LUMETROVE_RECOGNITION_RULES_OFF");
        std::string_view names = off ? off : "";
        while (!names.empty()) {
            // With no comma, substr(0, npos) takes the rest and `names` becomes empty, which ends
            // the loop; "a,,b" and a trailing comma yield empty names, which are skipped.
            const size_t comma = names.find(',');
            const std::string_view name = trimmed(names.substr(0, comma));
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
            if (name.empty()) {
                continue;
            }
            if (const auto index = indexOf(name)) {
                made->off[*index] = true;
            } else {
                // The string_view is not null-terminated, so its length bounds the print.
                std::fprintf(stderr, "No text recognition rule is named %.*s\n", static_cast<int>(name.size()),
                             name.data());
            }
        }
        return made;
    }();
    return *made;
}

} // namespace

const std::vector<RecognitionRule>& recognitionRules()
{
    return rules();
}

bool recognitionRuleEnabled(std::string_view name)
{
    const auto index = indexOf(name);
    // An unknown name counts as enabled, so the rule it was meant for still runs; relaxed loads
    // suffice because each switch is read on its own, ordered against no other data.
    return !index || !switches().off[*index].load(std::memory_order_relaxed);
}

void setRecognitionRuleEnabled(std::string_view name, bool enabled)
{
    if (const auto index = indexOf(name)) {
        // Unlike a name in the environment, an unknown name here is ignored without a report.
        switches().off[*index].store(!enabled, std::memory_order_relaxed);
    }
}

} // namespace lumetrove
