#include "lumetrove/recognition/TextRecognitionAgreement.h"

#include "lumetrove/recognition/TextRecognitionRules.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <iterator>
#include <optional>

namespace lumetrove::recognition {

namespace {

/// What a reading is worth: the letters and figures of its words, each counted by the word's confidence.
/// Symbols read in a blot of ink come with a low confidence and count for little.
double worthOf(const std::vector<ReadLine>& lines)
{
    double worth = 0;
    for (const ReadLine& line : lines) {
        for (const RecognizedWord& word : line.line.words) {
            const auto letters =
                std::count_if(word.text.begin(), word.text.end(), [](QChar c) { return c.isLetterOrNumber(); });
            worth += static_cast<double>(letters) * word.confidence / 100;
        }
    }
    return worth;
}

/// How another reading reads the place of one word: its words there (one, or several where it sets apart what
/// the word holds, "event. txt" for "event.txt"), joined by spaces; compared without the spaces beside a point or
/// a mark. A space between two letters or figures is a break between words, as a mark is: a reading that sets
/// "stream" and "enough" apart there, where it took the underscore of "stream_enough" for a blank, does not agree
/// with one that runs them together into "streamenough".
struct WordReading {
    QString text;
    float confidence = 0;
    bool unsure = false; // read in a reading whose confidence settles no word
    QString key() const
    {
        QString key;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool between =
                i > 0 && i + 1 < text.size() && text[i - 1].isLetterOrNumber() && text[i + 1].isLetterOrNumber();
            if (text[i] != QLatin1Char(' ') || between) {
                key += text[i];
            }
        }
        return key;
    }
};

/// How `reading` reads the place of `word`: the words lying mostly in its box, when together they span about
/// the box, neither much less (part of the word) nor much more (the word run together with the next).
std::optional<WordReading> readingOfPlace(const RecognizedWord& word, const std::vector<ReadLine>& reading)
{
    const QRectF& box = word.boundingBox;
    WordReading read;
    QRectF span;
    for (const ReadLine& line : reading) {
        for (const RecognizedWord& other : line.line.words) {
            const QRectF common = box.intersected(other.boundingBox);
            if (common.width() * common.height() < 0.5 * other.boundingBox.width() * other.boundingBox.height()) {
                continue;
            }
            read.confidence = span.isNull() ? other.confidence : std::min(read.confidence, other.confidence);
            read.text += read.text.isEmpty() ? other.text : QLatin1Char(' ') + other.text;
            span = span.isNull() ? other.boundingBox : span.united(other.boundingBox);
        }
    }
    if (span.isNull() || span.width() > 1.3 * box.width() || box.width() > 1.3 * span.width()) {
        return std::nullopt;
    }
    return read;
}

/// Whether `candidate` runs together words that `chosen` sets apart by a space, and is otherwise alike ("11:27AM"
/// beside "11:27 AM"): the engine drops such spaces more often than it makes them up.
bool runsTogetherWhatItSetsApart(const WordReading& candidate, const WordReading& chosen)
{
    const QString key = candidate.key(), apart = chosen.key();
    return key != apart && QString(apart).remove(QLatin1Char(' ')) == key;
}

/// Whether `candidate` sets apart a number and a word of letters that `chosen` runs together, and is otherwise alike
/// ("9:33 PM" beside "9:33PM", "Apr 5," beside "Apr5,"): a reading that sees a blank there has seen the space the
/// engine drops in small text, where its boxes are too rough to measure it. A number and the letters of its own word
/// ("16GB", "v12") stand too close for any reading to set them apart, and a word of letters or figures both
/// ("a5cc 99") is no such pair.
bool setsApartANumberAndTheLettersOf(const WordReading& candidate, const WordReading& chosen)
{
    if (!recognitionRuleEnabled("number-and-letters-apart")) {
        return false;
    }
    if (!runsTogetherWhatItSetsApart(chosen, candidate)) {
        return false;
    }
    const auto number = [](const QString& part) {
        return std::any_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }) &&
               std::all_of(part.begin(), part.end(),
                           [](QChar c) { return c.isDigit() || QStringView(u".,:;/-").contains(c); });
    };
    const auto letters = [](const QString& part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) { return c.isLetter(); });
    };
    const QStringList parts = candidate.text.split(QLatin1Char(' '));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!(number(parts[i - 1]) && letters(parts[i])) && !(letters(parts[i - 1]) && number(parts[i]))) {
            return false;
        }
    }
    return true;
}

/// Whether `candidate` reads an r and an n where `chosen` reads an m, and is otherwise alike ("modern" beside
/// "modem", "return" beside "retum"): the engine joins the strokes of an r and an n that stand close into an m,
/// the more readily where that makes a word it knows, but does not part the strokes of an m. One reading that
/// sees the two letters apart has seen the blank between them.
bool partsTheRAndNOf(const WordReading& candidate, const WordReading& chosen)
{
    if (!recognitionRuleEnabled("r-and-n")) {
        return false;
    }
    const QString key = candidate.key();
    return key.contains(QLatin1String("rn")) && key != chosen.key() &&
           QString(key).replace(QLatin1String("rn"), QLatin1String("m")) == chosen.key();
}

/// Whether `candidate` reads a point between two letters or figures where `chosen` reads none, and is otherwise
/// alike ("notes.txt" beside "notestxt"): in small serif text the point touches the foot of the r or t before it,
/// and a reading that sees it apart has seen it; the engine drops such points, but does not make them up inside a
/// word.
bool seesThePointOf(const WordReading& candidate, const WordReading& chosen)
{
    if (!recognitionRuleEnabled("point-seen")) {
        return false;
    }
    const QString key = candidate.key(), without = chosen.key();
    for (qsizetype i = 1; i + 1 < key.size(); ++i) {
        if (key[i] == QLatin1Char('.') && key[i - 1].isLetterOrNumber() && key[i + 1].isLetterOrNumber() &&
            QString(key).remove(i, 1) == without) {
            return true;
        }
    }
    return false;
}

/// Adds to `agreed` each word that one of `others` reads where `agreed` reads nothing, when the engine is fairly
/// sure of it: the reading agreed on is the one worth most, but another may read a word that it drops (the last
/// label of a row of buttons, read in the prepared block and lost in the block as it stands). The word joins the
/// line it stands level with, in its place from the left, or else a line of its own in its place from the top.
void addWordsReadOnlyElsewhere(std::vector<ReadLine>& agreed, const std::vector<std::vector<ReadLine>>& others)
{
    if (!recognitionRuleEnabled("words-read-elsewhere")) {
        return;
    }
    constexpr float fairlySure = 60;
    const auto area = [](const QRectF& box) { return box.width() * box.height(); };
    const auto covered = [&](const RecognizedWord& word) {
        for (const ReadLine& line : agreed) {
            for (const RecognizedWord& read : line.line.words) {
                const QRectF common = read.boundingBox.intersected(word.boundingBox);
                if (area(common) > 0.2 * std::min(area(read.boundingBox), area(word.boundingBox))) {
                    return true;
                }
            }
        }
        return false;
    };
    const auto levelWith = [](const QRectF& line, const QRectF& word) {
        return std::min(line.bottom(), word.bottom()) - std::max(line.top(), word.top()) >= 0.5 * word.height();
    };
    for (const std::vector<ReadLine>& reading : others) {
        for (const ReadLine& other : reading) {
            for (const RecognizedWord& word : other.line.words) {
                if (word.confidence < fairlySure ||
                    std::none_of(word.text.begin(), word.text.end(), [](QChar c) { return c.isLetterOrNumber(); }) ||
                    word.boundingBox.isEmpty() || covered(word)) {
                    continue;
                }
                auto line = std::find_if(agreed.begin(), agreed.end(), [&](const ReadLine& read) {
                    return levelWith(read.line.boundingBox, word.boundingBox);
                });
                if (line == agreed.end()) {
                    ReadLine added = other;
                    added.line.words.clear();
                    added.line.boundingBox = word.boundingBox;
                    added.alone = false;
                    line = agreed.insert(std::find_if(agreed.begin(), agreed.end(),
                                                      [&](const ReadLine& read) {
                                                          return read.line.boundingBox.top() > word.boundingBox.top();
                                                      }),
                                         std::move(added));
                }
                std::vector<RecognizedWord>& words = line->line.words;
                words.insert(std::find_if(words.begin(), words.end(),
                                          [&](const RecognizedWord& read) {
                                              return read.boundingBox.left() > word.boundingBox.left();
                                          }),
                             word);
                line->line.boundingBox = line->line.boundingBox.united(word.boundingBox);
                spellFromWords(line->line);
            }
        }
    }
    if (agreed.size() > 1) {
        for (ReadLine& line : agreed) {
            line.alone = false;
        }
    }
}

/// The letters of `text` without the marks around them ("out." for "out"); empty unless it is a word of letters
/// only, two or more.
QString lettersOf(const QString& text)
{
    const auto letter = [](QChar c) { return c.isLetter(); };
    const auto first = std::find_if(text.begin(), text.end(), letter);
    const auto last = std::find_if(text.rbegin(), text.rend(), letter).base();
    if (first >= last || last - first < 2 || !std::all_of(first, last, letter)) {
        return {};
    }
    return QString(first, last - first);
}

/// Whether two words of letters are spelt alike but for a letter or two: as long, and apart in a third of their
/// letters at most ("port" beside "porl"), or alike but for an m read as an r and an n ("attempt", "atternpt").
bool alikeButForALetterOrTwo(const QString& word, const QString& other)
{
    const QString a = word.toLower(), b = other.toLower();
    const auto joined = [](QString text) { return text.replace(QLatin1String("rn"), QLatin1String("m")); };
    if (a.size() != b.size()) {
        return joined(a) == b || joined(b) == a;
    }
    qsizetype apart = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        apart += a[i] != b[i] ? 1 : 0;
    }
    return apart > 0 && apart <= std::max<qsizetype>(1, a.size() / 3);
}

/// Whether `candidate` sets apart into words the dictionary (`isWord`) knows what `chosen` runs together into one it
/// does not know, and is otherwise alike ("Al Assistant" beside "AlAssistant"): where the engine sees no blank
/// between two words of a label, it spells them as one.
bool partsIntoKnownWords(const WordReading& candidate, const WordReading& chosen,
                         const std::function<bool(const QString&)>& isWord)
{
    const QStringList parts = candidate.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString together = lettersOf(chosen.text);
    if (parts.size() < 2 || together.isEmpty() || isWord(together)) {
        return false;
    }
    QString joined;
    for (const QString& part : parts) {
        const QString word = lettersOf(part);
        if (word.isEmpty() || !isWord(word)) {
            return false;
        }
        joined += word;
    }
    return joined.compare(together, Qt::CaseInsensitive) == 0;
}

/// Whether `candidate` spells as the dictionary (`isWord`) knows what `chosen` misspells: a word it knows where
/// `chosen` is one it does not know, alike but for a letter or two, or words it knows where `chosen` runs them
/// together.
bool spellsAsTheDictionaryWhat(const WordReading& candidate, const WordReading& chosen,
                               const std::function<bool(const QString&)>& isWord)
{
    if (!recognitionRuleEnabled("dictionary-spelling")) {
        return false;
    }
    if (!isWord) {
        return false;
    }
    const QString word = lettersOf(candidate.text), other = lettersOf(chosen.text);
    return (!word.isEmpty() && !other.isEmpty() && alikeButForALetterOrTwo(word, other) && isWord(word) &&
            !isWord(other)) ||
           partsIntoKnownWords(candidate, chosen, isWord);
}

/// Whether `a` and `b` are alike but for a glyph at most: one read for another, or one more.
bool alikeButForAGlyph(const QString& a, const QString& b)
{
    const QString& shorter = a.size() <= b.size() ? a : b;
    const QString& longer = a.size() <= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1) {
        return false;
    }
    qsizetype first = 0;
    while (first < shorter.size() && shorter[first] == longer[first]) {
        ++first;
    }
    if (first == shorter.size()) {
        return true;
    }
    const qsizetype skip = shorter.size() == longer.size() ? 1 : 0;
    return QStringView(shorter).mid(first + skip) == QStringView(longer).mid(first + 1);
}

/// The reading of one word that `candidates` (the reading agreed on first, then how the others read its place) agree
/// on: the one most of them read, or the surest where as many read each; but a spelling the dictionary (`isWord`)
/// knows goes before a misspelling of it, an r and an n seen apart before an m, a number and a word set apart before
/// the two run together (see `agreedReading`).
WordReading agreedOn(const std::vector<WordReading>& candidates, const std::function<bool(const QString&)>& isWord)
{
    // An unsure reading whose letters and figures are another's but for a glyph has seen the word, and its glyph may
    // be one the enlargement blurred (the marks beside small text are the least sure of all); one that reads something
    // else has made it up, and settles no tie.
    const auto lettersAndFigures = [](const QString& text) {
        QString kept;
        std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](QChar c) { return c.isLetterOrNumber(); });
        return kept;
    };
    const auto seen = [&](const WordReading& candidate) {
        return !candidate.unsure || std::any_of(candidates.begin(), candidates.end(), [&](const WordReading& other) {
            return !other.unsure && alikeButForAGlyph(lettersAndFigures(candidate.text), lettersAndFigures(other.text));
        });
    };
    const auto winsTie = [&](const WordReading& candidate, const WordReading& chosen) {
        if (seen(candidate) != seen(chosen)) {
            return seen(candidate);
        }
        return candidate.confidence > chosen.confidence;
    };
    const auto votes = [&](const WordReading& candidate) {
        return std::count_if(candidates.begin(), candidates.end(),
                             [&](const WordReading& other) { return other.key() == candidate.key(); });
    };
    WordReading chosen = candidates.front();
    for (const WordReading& candidate : candidates) {
        const auto ours = votes(candidate), theirs = votes(chosen);
        // The dictionary settles a misspelling first: enlarged bitmap text parts the strokes of an m too.
        if (spellsAsTheDictionaryWhat(candidate, chosen, isWord) ||
            (!spellsAsTheDictionaryWhat(chosen, candidate, isWord) &&
             (partsTheRAndNOf(candidate, chosen) || setsApartANumberAndTheLettersOf(candidate, chosen) ||
              seesThePointOf(candidate, chosen) ||
              (!partsTheRAndNOf(chosen, candidate) && !runsTogetherWhatItSetsApart(candidate, chosen) &&
               !seesThePointOf(chosen, candidate) &&
               (ours > theirs || (ours == theirs && winsTie(candidate, chosen))))))) {
            chosen = candidate;
        }
    }
    return chosen;
}

} // namespace

std::optional<size_t> unsureReading(double scale, bool aliased)
{
    constexpr double smallTextScale = 2.4; // lines of ten pixels or less, enlarged to 24
    if (scale < smallTextScale || aliased || !recognitionRuleEnabled("small-text-as-it-stands")) {
        return std::nullopt;
    }
    return 1;
}

QStringList wordsOf(const std::vector<ReadLine>& lines)
{
    QStringList words;
    for (const ReadLine& line : lines) {
        for (const RecognizedWord& word : line.line.words) {
            words.append(word.text);
        }
    }
    return words;
}

std::vector<ReadLine> agreedReading(std::vector<std::vector<ReadLine>> readings,
                                    const std::function<bool(const QString&)>& isWord, std::optional<size_t> unsure)
{
    const auto best = std::max_element(readings.begin(), readings.end(),
                                       [](const auto& a, const auto& b) { return worthOf(a) < worthOf(b); });
    const auto bestIndex = static_cast<size_t>(best - readings.begin());
    std::vector<ReadLine> agreed = std::move(*best);
    readings.erase(best);
    // The index among the readings left of the unsure one, if it is not the one agreed on.
    std::optional<size_t> unsureOther;
    if (unsure && *unsure != bestIndex) {
        unsureOther = *unsure > bestIndex ? *unsure - 1 : *unsure;
    }
    for (ReadLine& line : agreed) {
        std::vector<RecognizedWord>& words = line.line.words;
        for (size_t i = 0; i < words.size(); ++i) {
            RecognizedWord& word = words[i];
            std::vector<WordReading> candidates{{word.text, word.confidence, unsure == bestIndex}};
            for (size_t k = 0; k < readings.size(); ++k) {
                const std::vector<ReadLine>& other = readings[k];
                std::optional<WordReading> read = readingOfPlace(word, other);
                // The engine's boxes are rough: a box may reach over the next words, which this reading holds
                // too ("11:38" over "11:38 AM", "element" over "element winter timer"). Those words are not read
                // twice.
                QStringList parts = read ? read->text.split(QLatin1Char(' ')) : QStringList();
                const auto same = [](const QString& part, const RecognizedWord& other) {
                    return part.compare(other.text, Qt::CaseInsensitive) == 0;
                };
                const auto spare = [&parts](size_t neighbours) {
                    return parts.size() > 1 ? std::min(static_cast<size_t>(parts.size()) - 1, neighbours) : 0;
                };
                for (size_t before = spare(i); before > 0; --before) {
                    const auto first = parts.cbegin(), last = first + static_cast<qsizetype>(before);
                    if (std::equal(first, last, words.cbegin() + static_cast<std::ptrdiff_t>(i - before), same)) {
                        parts.erase(first, last);
                        break;
                    }
                }
                for (size_t after = spare(words.size() - 1 - i); after > 0; --after) {
                    const auto first = parts.cend() - static_cast<qsizetype>(after);
                    if (std::equal(first, parts.cend(), words.cbegin() + static_cast<std::ptrdiff_t>(i + 1), same)) {
                        parts.erase(first, parts.cend());
                        break;
                    }
                }
                if (read) {
                    read->text = parts.join(QLatin1Char(' '));
                }
                // Nor is a neighbour read into this word's place run together with it ("ofthe" for "the" after
                // "of"): the engine, unsure of the block, spells the two out of its dictionary where it sees one.
                const auto keyOf = [](const QString& text) { return QString(text).remove(QLatin1Char(' ')).toLower(); };
                const QString own = keyOf(word.text);
                if (read && ((i > 0 && read->key().toLower() == keyOf(words[i - 1].text) + own) ||
                             (i + 1 < words.size() && read->key().toLower() == own + keyOf(words[i + 1].text)))) {
                    read.reset();
                }
                if (read) {
                    read->unsure = unsureOther == k;
                    candidates.push_back(*read);
                }
            }
            const WordReading chosen = agreedOn(candidates, isWord);
            // Where the reading agreed on spells the word as this one does, this one's spelling stays.
            if (chosen.key() != candidates.front().key()) {
                word.text = chosen.text;
            }
            word.confidence = chosen.confidence;
        }
        spellFromWords(line.line);
    }
    addWordsReadOnlyElsewhere(agreed, readings);
    return agreed;
}

} // namespace lumetrove::recognition
