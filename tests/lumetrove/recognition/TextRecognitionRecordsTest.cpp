/*
 * Checks the recognition rules against recorded engine readings instead of reading images live.
 * scenes() draws the images, and the disabled test writes one record per scene under its name. The
 * enabled tests load those records by the same names, rebuild the readings from them, and run the
 * agreement, single-word mending and line-assembly steps over them. Each case states the text
 * expected with its rule on. Where the rule acts, the case also checks that switching the rule off
 * gives different text, which shows the result comes from that rule and not another. A Change
 * edits a loaded record in memory so that a case can test the other side of a rule's threshold
 * without re-recording.
 */
#include "lumetrove/recognition/TextRecognitionAgreement.h"
#include "lumetrove/recognition/TextRecognitionFloor.h"
#include "lumetrove/recognition/TextRecognitionGlyphs.h"
#include "lumetrove/recognition/TextRecognitionRules.h"
#include "tests/lumetrove/recognition/DrawnScreens.h"
#include "tests/lumetrove/recognition/RecognitionRecords.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace lumetrove {
namespace {

using namespace recognition;
using testing::drawnLines;
using testing::fontOf;
using testing::Record;
using testing::RecordedLine;
using testing::toasts;

// Ink and ground colours shared by the scenes and smallListing. Some scenes fill with Qt::white
// instead of lightGround. That changes the pixels, and with them the readings recorded from the
// scene.
const QColor darkInk(0x20, 0x20, 0x20), lightGround(0xfa, 0xfa, 0xfa), lightInk(0xe6, 0xe6, 0xe6),
    darkGround(0x1e, 0x1f, 0x22);

// The name is both the trace label and the key of the record that the cases below load, so a scene
// and its cases must keep the same name. draw builds the image only when recording. withPixels is
// passed on to recordReadings; six scenes set it.
struct Scene {
    const char* name;
    std::function<QImage()> draw;
    bool withPixels = false;
};

/// A directory listed in a terminal set in `font`, small and proportional: dark on light, or light on dark if `dark`.
QImage smallListing(const QFont& font, bool dark = false)
{
    // Lines are pixelSize + 4 apart on an image 300 px wide. With `dark` it draws lightInk on
    // darkGround, otherwise darkInk on plain white.
    return drawnLines({QStringLiteral("-rw-r--r-- 1 corner staff 58903 Nov 3 00:51 config.txt"),
                       QStringLiteral("-rw-r--r-- 1 monitor staff 76838 Mar 11 14:90 patch.txt"),
                       QStringLiteral("color: #4f88e5; margin: 1px 2px;")},
                      font, dark ? lightInk : darkInk, dark ? darkGround : Qt::white, 300, font.pixelSize() + 4);
}

/// The images the records were read from.
std::vector<Scene> scenes()
{
    // Every case below names one of these scenes. Changing a scene's drawing leaves the stored
    // record as it was until the disabled test is run again.
    return {
        {"faint-small-words",
         [] {
             // Faint grey small text on a dark ground; the r-and-n case reads "modern" from it,
             // which reads as "modem" with that rule off.
             return drawnLines({QStringLiteral("select signal listen manual modern")}, fontOf("DejaVu Sans", 11),
                               QColor(0x85, 0x85, 0x85), QColor(0x25, 0x25, 0x26), 400, 20);
         }},
        {"bitmap-message",
         [] {
             // Antialiasing is switched off on this font so the glyphs are drawn with hard pixel
             // edges, like bitmap text.
             QFont bitmap = fontOf("DejaVu Sans", 13);
             bitmap.setStyleStrategy(QFont::NoAntialias);
             // The dictionary-spelling cases read "attempt" in the first line, which reads as
             // "atternpt" without the dictionary.
             return drawnLines({QStringLiteral("The attempt to mount the remote folder timed out."),
                                QStringLiteral("Contact your administrator or try it at another time.")},
                               bitmap, darkInk, lightGround, 420, 19);
         }},
        {"tiny-times",
         [] {
             // Light-on-dark text at 8 px. The number-and-letters-apart and spaces-in-words cases
             // use it to split times from AM and PM, and "6:45AM" in the second line.
             return drawnLines({QStringLiteral("09:35:52  6:41 PM  11:32 PM  9:33 PM  12:22 PM  7:14 AM"),
                                QStringLiteral("10:17 PM  3:53 PM  12:55 AM  6:45 AM  12:08 AM"),
                                QStringLiteral("16GB  v12  2x  MP3  32GB  8MB  512KB")},
                               fontOf("DejaVu Sans", 8), lightInk, darkGround, 420, 16);
         }},
        {"dates-and-times",
         [] {
             // The same kind of content as tiny-times at 14 px, dark on light; "Jul5," and "Jul
             // 5," come from this record.
             return drawnLines({QStringLiteral("Apr 5, 2023  Jul 5, 2006  Apr 1, 2011"),
                                QStringLiteral("6:45 AM  3:44 PM  9:35 PM  10:09 AM"),
                                QStringLiteral("16GB  v12  4K  2x  MP3  H264")},
                               fontOf("DejaVu Sans", 14), darkInk, lightGround, 460, 22);
         }},
        {"toasts-dejavu-sans-14",
         [] {
             // The same three messages appear in two fonts, so the records differ only in how each
             // font was read.
             return toasts({QStringLiteral("Meeting moved to room 4B"), QStringLiteral("Q4 report is ready"),
                            QStringLiteral("Invoice for March 2026 sent")},
                           fontOf("DejaVu Sans", 14));
         }},
        {"toasts-nimbus-sans-13",
         [] {
             return toasts({QStringLiteral("Meeting moved to room 4B"), QStringLiteral("Q4 report is ready"),
                            QStringLiteral("Invoice for March 2026 sent")},
                           fontOf("Nimbus Sans", 13));
         }},
        {"dates-nimbus-roman-14",
         [] {
             // Its block 2 holds "August", where the foot of the serif s must not be taken for a
             // point.
             return drawnLines({QStringLiteral("Read the Guide"), QStringLiteral("Subscribe to our newsletter"),
                                QStringLiteral("Published 14 August 2025")},
                               fontOf("Nimbus Roman", 14), darkInk, Qt::white, 340, 22);
         },
         true},
        {"file-names-serif-8",
         [] {
             // File names whose points the engine passes over ("layertoml"). These feed the
             // point-seen and points-between-glyphs cases.
             return drawnLines({QStringLiteral("~/paper/water.tex  ~/config/layer.toml  ~/backup/folder.tar"),
                                QStringLiteral("~/site/poster.tga  ~/notes/winter.tsv  ~/fonts/liner.ttf")},
                               fontOf("DejaVu Serif", 8), darkInk, lightGround, 320, 14);
         },
         true},
        {"monospaced-numbers",
         [] {
             // Numbers of different lengths with double spaces between them; the engine runs some
             // together ("13537667211").
             return drawnLines(
                 {QStringLiteral("13  537  667211  386  86  812"), QStringLiteral("4052  77  918  2604  33  705")},
                 fontOf("DejaVu Sans Mono", 10), darkInk, lightGround, 260, 20);
         }},
        {"large-monospaced-hexadecimal",
         [] {
             // A single line at 48 px on a 1320 px wide image. It holds hexadecimal words next to
             // plain words and numbers that must stay apart ("bad cafe", "12 abc").
             return drawnLines({QStringLiteral("e12ff30f  043f3ab0  0x9F89  bad cafe  12 abc")},
                               fontOf("DejaVu Sans Mono", 48, true), darkInk, lightGround, 1320, 80);
         }},
        {"hexadecimal-zeros",
         [] {
             // Hexadecimal zeros sit beside real capital O's ("Office", "Offline"), which must
             // stay letters.
             return drawnLines({QStringLiteral("0x6DA3  #57AB0A  0xC7C6  Office"),
                                QStringLiteral("cf1cb447  a7d1e20c  72bd7e1d  Offline")},
                               fontOf("DejaVu Sans", 14), darkInk, Qt::white, 480, 26);
         }},
        {"process-list",
         [] {
             // Four rows that differ only in their command, so each row ends in the same lone 0
             // before its command.
             QStringList lines;
             for (const char* command : {"kthreadd", "rcu_gp", "ksoftirqd", "kworker"}) {
                 // The lone 0 before the command is what the lone-zeros rule later checks.
                 lines << QStringLiteral("2 root    0.0  0.0    0 ") + QString::fromLatin1(command);
             }
             return drawnLines(lines, fontOf("DejaVu Sans", 22), Qt::white, Qt::black, 640, 34);
         }},
        {"toast-checkbox-menu",
         [] {
             // A toast with rounded corners, a ticked checkbox and a menu with an arrow. These
             // shapes are what dropShapesThePlainReadingPassesOver must remove.
             QImage image(QSize(520, 200), QImage::Format_RGB32);
             image.fill(QColor(0xf3, 0xf4, 0xf6));
             QPainter painter(&image);
             painter.setRenderHint(QPainter::Antialiasing);
             // The toast's text is centred vertically inside the rounded rectangle, 20 px in from
             // its left edge.
             const QRect toast(20, 16, 420, 56);
             painter.setPen(Qt::NoPen);
             painter.setBrush(QColor(0x1f, 0x29, 0x37));
             painter.drawRoundedRect(toast, 12, 12);
             painter.setFont(fontOf("Nimbus Sans", 15));
             painter.setPen(Qt::white);
             painter.drawText(toast.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              QStringLiteral("Invoice saved to Downloads"));
             // A filled blue square with a white tick polyline drawn over it.
             painter.setPen(QPen(QColor(0x25, 0x63, 0xeb), 2));
             painter.setBrush(QColor(0x25, 0x63, 0xeb));
             painter.drawRoundedRect(QRect(20, 100, 18, 18), 3, 3);
             painter.setPen(QPen(Qt::white, 2.2));
             painter.drawPolyline(QPolygonF{QPointF(24, 109), QPointF(28, 113), QPointF(34, 105)});
             painter.setPen(QColor(0x11, 0x18, 0x27));
             painter.drawText(QPoint(50, 115), QStringLiteral("Remember me"));
             painter.drawText(QPoint(20, 170), QStringLiteral("Theme"));
             // The down-pointing triangle after "Dark" is the menu arrow; the expected text ends
             // at "Dark".
             painter.drawText(QPoint(100, 170), QStringLiteral("Dark \u25BE"));
             return image;
         }},
        {"threes-and-fives-serif-8",
         [] {
             // Only threes, fives and zeros at 8 px serif, so that each 3 or 5 can be taken for
             // the other.
             return drawnLines({QStringLiteral("35,153.53  5,303.35  53.35  3,535.30")}, fontOf("DejaVu Serif", 8),
                               darkInk, lightGround, 220, 16);
         },
         true},
        {"bold-figures-serif-8",
         [] {
             // Bold serif figures, light on dark; the figure-read-twice cases use this record.
             return drawnLines({QStringLiteral("752658  562823  26315  309061  53964  646")},
                               fontOf("DejaVu Serif", 8, true), lightInk, darkGround, 260, 14);
         },
         true},
        {"dotted-zeros-mono-8",
         [] {
             // Monospaced zeros at 8 px that the engine reads as 6s and 8s; real 6s and 8s stand
             // beside them.
             return drawnLines(
                 {QStringLiteral("2005  01/07/2028  6608  8806  40.68"), QStringLiteral("0.80  60  1900  08  30.06")},
                 fontOf("DejaVu Sans Mono", 8), darkInk, lightGround, 220, 16);
         },
         true},
        {"colours-freemono-15",
         [] {
             return drawnLines({QStringLiteral("background: #6f9941;  border: #9f9009;")}, fontOf("FreeMono", 15),
                               darkInk, lightGround, 420, 24);
         }},
        {"colours-inconsolata-15",
         [] {
             return drawnLines({QStringLiteral("outline: #1a0bd6;  color: #83d809;")}, fontOf("Inconsolata", 15),
                               darkInk, lightGround, 420, 24);
         }},
        {"paths-sans-8",
         [] {
             return drawnLines({QStringLiteral("/usr/share/fonts  /opt/data"),
                                QStringLiteral("fonts/serif/bold  /etc/hosts"),
                                QStringLiteral("java/util/list  /opt/local")},
                               fontOf("DejaVu Sans", 8), darkInk, lightGround, 220, 16);
         },
         true},
        {"capitals-and-figures",
         [] {
             // Capitals next to figures ("K01", "02E"); a narrow gap between them must not become
             // a space.
             return drawnLines({QStringLiteral("gate K01  room 02E  WZ1  ME9  A3399"),
                                QStringLiteral("6:45 AM  Jul 5, 2026  v17  9:33 PM")},
                               fontOf("DejaVu Sans", 14), lightInk, darkGround, 460, 22);
         }},
        {"listing-liberation-sans-10", [] { return smallListing(fontOf("Liberation Sans", 10)); }},
        {"listing-dark-nimbus-sans-10", [] { return smallListing(fontOf("Nimbus Sans", 10), true); }},
        {"outlined-buttons",
         [] {
             // Outlined pill-shaped buttons. The expected reading, "Apply )( Revert to Saved",
             // shows the ends of the outlines read as brackets.
             QImage image(420, 50, QImage::Format_RGB32);
             image.fill(lightGround);
             QPainter painter(&image);
             painter.setRenderHint(QPainter::Antialiasing);
             const QFont font = fontOf("DejaVu Sans", 13);
             painter.setFont(font);
             painter.setPen(darkInk);
             // The half-pixel offsets of x and y place the 1 px outline on pixel centres, so it is
             // drawn sharp.
             qreal x = 6.5;
             for (const QString& label :
                  {QStringLiteral("Apply"), QStringLiteral("Revert to Saved"), QStringLiteral("Close")}) {
                 // Each button is its label's advance plus 18 px wide and 23 px high. With a
                 // radius of 11.5, half the height, its ends are fully rounded.
                 const QRectF button(x, 10.5, QFontMetricsF(font).horizontalAdvance(label) + 18, 23);
                 painter.drawRoundedRect(button, 11.5, 11.5);
                 painter.drawText(button, Qt::AlignCenter, label);
                 // The next button starts 3 px after this one, so neighbouring outlines nearly
                 // touch.
                 x = button.right() + 3;
             }
             return image;
         }},
    };
}

// Writes the records anew from the scenes, with the engine: run by hand after a change of the engine or of the stages
// before the rules, then look over what changed in the records and in these tests:
//   ./build/test/tests/lumetrove/lumetrove_tests --gtest_also_run_disabled_tests
//       --gtest_filter='TextRecognitionRecordsTest.DISABLED_RecordsWhatTheEngineReads'
TEST(TextRecognitionRecordsTest, DISABLED_RecordsWhatTheEngineReads)
{
    // Each scene is drawn and read again, and its record is overwritten under the scene's name.
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        testing::recordReadings(QString::fromLatin1(scene.name), scene.draw(), scene.withPixels);
    }
}

// Joins line texts with newlines, in the same form as the expected strings in the cases.
QString textOf(const std::vector<RecognizedLine>& lines)
{
    QStringList text;
    for (const RecognizedLine& line : lines) {
        text.append(line.text);
    }
    return text.join(QLatin1Char('\n'));
}

// Keeps only the recognized line of each read line. The block each line came from is dropped here.
QString textOf(const std::vector<ReadLine>& lines)
{
    std::vector<RecognizedLine> recognized;
    for (const ReadLine& line : lines) {
        recognized.push_back(line.line);
    }
    return textOf(recognized);
}

// Joins symbol texts with nothing between them, so any space comes from the symbols themselves.
QString textOf(const std::vector<Symbol>& symbols)
{
    QString text;
    for (const Symbol& symbol : symbols) {
        text += symbol.text;
    }
    return text;
}

/// Runs `read` with `rule` switched off, where one is named.
template <typename Read> QString withRuleOff(const char* rule, Read&& read)
{
    // Assumes every rule starts out enabled: the rule is turned back on afterwards whatever its
    // state was before.
    setRecognitionRuleEnabled(rule, false);
    const QString text = read();
    setRecognitionRuleEnabled(rule, true);
    return text;
}

/// A change of a record: the other side of a rule's threshold.
using Change = std::function<void(Record&)>;

/// Sets the confidence of the word `text` in every reading of every block of `record`.
Change confidenceOf(const char* text, float confidence)
{
    // Matches the word's whole text exactly, in all three readings of every block. A word that
    // appears in several places gets the new confidence in each of them.
    return [text, confidence](Record& record) {
        for (testing::RecordedBlock& block : record.blocks) {
            for (testing::RecordedReading* reading : {&block.prepared, &block.asItStands, &block.rescaled}) {
                for (RecordedLine& line : reading->lines) {
                    for (testing::RecordedWord& word : line.words) {
                        if (word.text == QLatin1String(text)) {
                            word.confidence = confidence;
                        }
                    }
                }
            }
        }
    };
}

// Each case rebuilds a block's three readings from a record, lets agreedReading choose among them
// word by word, and compares the result with and without the named rule.
TEST(TextRecognitionRecordsTest, TheReadingsOfABlockAgreeOnEachWordAsTheRulesWeighThem)
{
    struct Case {
        const char* record;
        size_t block;
        // The rule that withRuleOff turns off; it also labels the trace.
        const char* rule;
        // Empty when the record is used as it was stored.
        Change change;
        const char* agreed;      // the readings agreed on
        // nullptr where the rule makes no difference to this case, so the rule-off check is
        // skipped.
        const char* withoutRule; // with the rule off, where it acts
    };
    const std::vector<Case> cases{
        {"faint-small-words",
         0,
         "r-and-n",
         {},
         "select signal listen manual modern",
         "select signal listen manual modem"},
        {"bitmap-message",
         0,
         "dictionary-spelling",
         {},
         "The attempt to mount the remote folder timed out.\nContact your administrator or try it at another time.",
         "The atternpt to mount the remote folder timed out.\nContact your administrator or try it at another time."},
        // Where the dictionary knows neither spelling, the reading that sees an r and an n apart wins.
        {"bitmap-message", 0, "dictionary-spelling",
         [](Record& record) { record.known.removeAll(QStringLiteral("attempt")); },
         "The atternpt to mount the remote folder timed out.\nContact your administrator or try it at another time.",
         nullptr},
        {"tiny-times",
         0,
         "number-and-letters-apart",
         {},
         "09:35:52 6:41 PM 11:32 PM 9:33 PM 12:22 PM 7:14 AM",
         "09:35:52 6:41 PM 11:32 PM 9:33PM 12:22 PM 7:14 AM"},
        {"dates-and-times",
         0,
         "number-and-letters-apart",
         {},
         "Apr 5, 2023 Jul 5, 2006 Apr 1, 2011\n6:45 AM 3:44 PM 9:35 PM 10:09 AM",
         "Apr 5, 2023 Jul5, 2006 Apr 1, 2011\n6:45 AM 3:44 PM 9:35 PM 10:09 AM"},
        {"file-names-serif-8",
         0,
         "point-seen",
         {},
         "~/paper/water.tex ~/config/layer.toml ~/backup/foldertar\n~/site/poster.tga ~/notes/winter.tsy "
         "~/fonts/liner.ttf",
         "~/paper/water.tex ~/config/layer.toml ~/backup/foldertar\n~/site/poster.tga ~/notes/wintertsy "
         "~/fonts/liner.ttf"},
        {"outlined-buttons",
         0,
         "words-read-elsewhere",
         {},
         "Apply )( Revert to Saved Close",
         "Apply )( Revert to Saved"},
        // A word read elsewhere that the engine is not fairly sure of is not added.
        {"outlined-buttons", 0, "words-read-elsewhere", confidenceOf("Close", 59.5), "Apply )( Revert to Saved",
         nullptr},
        // Small text as it stands is read at its own few pixels: a field no two readings agree on is not read as it
        // alone reads it surest ("-twet--~", "-tw--£—1"), but as the surest of the other readings reads it.
        {"listing-liberation-sans-10",
         0,
         "small-text-as-it-stands",
         {},
         "-tw-t--t-- 1 corner staff 58903 Nov 3 00:51 config. txt\n-fw-t-1— 1 monitor staff 76838 Mar 11 14:90 "
         "patch.txt\ncolor: #4f88e5; margin: 1px 2px;",
         "-tw-t--t-- 1 corner staff 58903 Nov 3 00:51 config. txt\n-twet--~ 1 monitor staff 76838 Mar 11 14:90 "
         "patch.txt\ncolor: #4f88e5; margin: 1px 2px;"},
        {"listing-dark-nimbus-sans-10",
         0,
         "small-text-as-it-stands",
         {},
         "-lw-t--t-- 1 corner staff 58903 Nov 3 00:51 config.txt\n-lw-t--r-- 1 monitor staff 76838 Mar 11 14:90 "
         "patch.txt\ncolor: #4f88e5; margin: 1px 2px;",
         "-tw--£—1 1 corner staff 58903 Nov 3 00:51 config.txt\n-tw-t-£—1 1 monitor staff 76838 Mar 11 14:90 "
         "patch.txt\ncolor: #4f88e5; margin: 1px 2px;"},
    };
    // All cases run in one test, and each is labelled in the trace with its record, its rule and
    // whether it was changed.
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.record) + ", " + test.rule + (test.change ? ", changed" : ""));
        Record record = testing::loadRecord(QString::fromLatin1(test.record));
        // The change is applied before the block is chosen, so it can edit words or the record's
        // known words.
        if (test.change) {
            test.change(record);
        }
        // An index beyond the record's blocks ends the whole test here, not only this case.
        ASSERT_LT(test.block, record.blocks.size());
        const testing::RecordedBlock& block = record.blocks[test.block];
        const auto agree = [&] {
            // The readings are passed in a fixed order: prepared, as it stands, rescaled. The
            // agree lambda builds them again on each call, because agreedReading takes them by
            // move.
            std::vector<std::vector<ReadLine>> readings{testing::readLinesOf(block.prepared.lines, true),
                                                        testing::readLinesOf(block.asItStands.lines, true),
                                                        testing::readLinesOf(block.rescaled.lines, true)};
            // The dictionary here answers from the record's own known words, so removing "attempt"
            // from the record changes what the dictionary-spelling rule sees.
            return textOf(agreedReading(
                std::move(readings), [&record](const QString& word) { return testing::knows(record, word); },
                unsureReading(block.prepared.scale, false)));
        };
        EXPECT_EQ(agree().toStdString(), test.agreed);
        if (test.withoutRule) {
            // agree runs a second time, now with the rule disabled, and that result must match
            // withoutRule exactly.
            EXPECT_EQ(withRuleOff(test.rule, agree).toStdString(), test.withoutRule);
        }
    }
}

// Each case finds one word in one recorded reading, runs a single mending rule on it and compares
// the text. Where the rule changes the word, it also checks that the rule switched off does not
// give the same result.
TEST(TextRecognitionRecordsTest, TheRulesOfSingleWordsMendWhatTheEngineMisreadAndLeaveWhatItReadWell)
{
    enum class Reading { prepared, asItStands, rescaled };
    using Rule = std::function<QString(const testing::RecordedReading&, const RecordedLine&, size_t)>;
    // Wraps a mending function that works on symbols alone; it mends a copy of the word's symbols
    // and returns their joined text.
    const auto onSymbols = [](void (*mend)(std::vector<Symbol>&)) -> Rule {
        return [mend](const testing::RecordedReading&, const RecordedLine& line, size_t at) {
            std::vector<Symbol> symbols = line.words[at].symbols;
            mend(symbols);
            return textOf(symbols);
        };
    };
    // Splits the word's symbols wherever partsAtSpaces finds a space and joins the parts with
    // single spaces, e.g. "12:22PM" becomes "12:22 PM".
    const Rule parts = [](const testing::RecordedReading&, const RecordedLine& line, size_t at) {
        QStringList texts;
        for (const WordPart& part : partsAtSpaces(line.words[at].symbols)) {
            texts.append(part.text);
        }
        return texts.join(QLatin1Char(' '));
    };
    // Reads the word after `at`, so the word matched must not be last on its line. "043" followed
    // by "f3ab0" gives "043f3ab0" when goesOnWithoutSpace is true, and "043 f3ab0" otherwise.
    const Rule withTheNext = [](const testing::RecordedReading&, const RecordedLine& line, size_t at) {
        const QString between =
            goesOnWithoutSpace(line.words[at].symbols, line.words[at + 1].symbols) ? QString() : QStringLiteral(" ");
        return line.words[at].text + between + line.words[at + 1].text;
    };
    // Works on the word's text alone, without its symbols or the image.
    const Rule figures = [](const testing::RecordedReading&, const RecordedLine& line, size_t at) {
        return withFiguresAmongFigures(line.words[at].text);
    };
    // Gives the rule the reading's image so it can look at the ink under the symbol boxes.
    const Rule onInk = [](const testing::RecordedReading& reading, const RecordedLine& line, size_t at) {
        std::vector<Symbol> symbols = line.words[at].symbols;
        readEachFigureOnce(symbols, reading.image);
        return textOf(symbols);
    };
    const Rule points = [](const testing::RecordedReading& reading, const RecordedLine& line, size_t at) {
        std::vector<Symbol> symbols = line.words[at].symbols;
        readPointsBetweenGlyphs(symbols, reading.image);
        return textOf(symbols);
    };
    using Shapes = void (*)(std::vector<Symbol>&, const QImage&, double);
    // Like onInk, but the reading's scale is passed as well.
    const auto byShape = [](Shapes mend) -> Rule {
        return [mend](const testing::RecordedReading& reading, const RecordedLine& line, size_t at) {
            std::vector<Symbol> symbols = line.words[at].symbols;
            mend(symbols, reading.image, reading.scale);
            return textOf(symbols);
        };
    };
    const Rule slashes = [](const testing::RecordedReading& reading, const RecordedLine& line, size_t at) {
        std::vector<Symbol> symbols = line.words[at].symbols;
        readSlashesOfPaths(symbols, reading.image);
        return textOf(symbols);
    };
    struct Case {
        const char* record;
        size_t block;
        Reading reading;
        // Only the part before the first space is matched; any text after it is the next word, for
        // withTheNext.
        const char* word; // as the engine read it (and the word after it)
        const char* rule;
        Rule mend;
        // The text the rule should give. When it equals word, the rule is expected to leave the
        // word alone.
        const char* read;
    };
    const std::vector<Case> cases{
        {"large-monospaced-hexadecimal", 0, Reading::asItStands, "e1l2ff30f", "glyph-read-twice",
         onSymbols(readEachGlyphOnce), "e12ff30f"},
        {"toast-checkbox-menu", 1, Reading::prepared, "Vv", "glyph-read-twice", onSymbols(readEachGlyphOnce), "v"},
        // A rough box of both glyphs of a short word, read over the box of its first.
        {"toasts-nimbus-sans-13", 0, Reading::prepared, "Q4", "glyph-read-twice", onSymbols(readEachGlyphOnce), "Q4"},
        {"large-monospaced-hexadecimal", 0, Reading::asItStands, "e1l2ff30f", "figure-read-twice", onInk, "e12ff30f"},
        {"toasts-nimbus-sans-13", 0, Reading::prepared, "Q4", "figure-read-twice", onInk, "Q4"},
        // The 5 of small bold serif figures read as a 3 and a narrow 5 over its right half; the hairlines of the 3,
        // 9 and 6 beside it fade, and their ink falls apart into pieces narrower than a figure.
        {"bold-figures-serif-8", 0, Reading::rescaled, "355964", "figure-read-twice", onInk, "55964"},
        {"bold-figures-serif-8", 0, Reading::prepared, "3628235", "figure-read-twice", onInk, "362823"},
        {"large-monospaced-hexadecimal", 0, Reading::asItStands, "e1l2ff30f", "bars-of-one-figure",
         onSymbols(mergeBarsOfOneFigure), "e12ff30f"},
        {"hexadecimal-zeros", 1, Reading::prepared, "Offline", "bars-of-one-figure", onSymbols(mergeBarsOfOneFigure),
         "Offline"},
        {"tiny-times", 0, Reading::asItStands, "12:22PM", "spaces-in-words", parts, "12:22 PM"},
        {"dates-and-times", 0, Reading::prepared, "Jul5,", "spaces-in-words", parts, "Jul 5,"},
        {"monospaced-numbers", 0, Reading::asItStands, "13537667211", "spaces-in-words", parts, "13 537 667211"},
        // A blank of three pixels beside a figure ten high, with no other blank in the word to measure it by.
        {"toasts-dejavu-sans-14", 0, Reading::asItStands, "4B", "spaces-in-words", parts, "4B"},
        {"dates-and-times", 1, Reading::prepared, "16GB", "spaces-in-words", parts, "16GB"},
        // A blank of three and a half tenths of the figure's height is a space, of three tenths the bearings of a
        // capital and a figure of one word.
        {"tiny-times", 1, Reading::prepared, "6:45AM", "spaces-in-words", parts, "6:45 AM"},
        {"capitals-and-figures", 0, Reading::asItStands, "KO1", "spaces-in-words", parts, "KO1"},
        {"large-monospaced-hexadecimal", 1, Reading::prepared, "043 f3ab0", "numbers-without-space", withTheNext,
         "043f3ab0"},
        {"large-monospaced-hexadecimal", 3, Reading::prepared, "bad cafe", "numbers-without-space", withTheNext,
         "bad cafe"},
        {"large-monospaced-hexadecimal", 4, Reading::prepared, "12 abc", "numbers-without-space", withTheNext,
         "12 abc"},
        {"hexadecimal-zeros", 0, Reading::prepared, "Ox6DA3", "figures-among-figures", figures, "0x6DA3"},
        {"hexadecimal-zeros", 0, Reading::prepared, "#57ABOA", "figures-among-figures", figures, "#57AB0A"},
        {"hexadecimal-zeros", 1, Reading::prepared, "cflcb447", "figures-among-figures", figures, "cf1cb447"},
        {"hexadecimal-zeros", 0, Reading::prepared, "Office", "figures-among-figures", figures, "Office"},
        // The f of a monospaced colour read as a pound sign, its slashed zero as an @, before the mark that ends it.
        {"colours-freemono-15", 0, Reading::prepared, "#6\u00a39941;", "figures-among-figures", figures, "#6f9941;"},
        {"colours-freemono-15", 1, Reading::prepared, "#9\u00a39009;", "figures-among-figures", figures, "#9f9009;"},
        {"colours-inconsolata-15", 0, Reading::prepared, "#la@bd6;", "figures-among-figures", figures, "#1a0bd6;"},
        {"file-names-serif-8", 0, Reading::prepared, "~/config/layertoml", "points-between-glyphs", points,
         "~/config/layer.toml"},
        // Figures five pixels high, the 3 and the 5 taken for one another; those read right stay.
        {"threes-and-fives-serif-8", 0, Reading::prepared, "35,153.55", "threes-and-fives",
         byShape(readThreesAndFivesByTheirShape), "35,153.53"},
        {"threes-and-fives-serif-8", 0, Reading::prepared, "5,505.35", "threes-and-fives",
         byShape(readThreesAndFivesByTheirShape), "5,303.35"},
        {"threes-and-fives-serif-8", 0, Reading::prepared, "3,555.50", "threes-and-fives",
         byShape(readThreesAndFivesByTheirShape), "3,535.30"},
        // The dotted zeros of 8 px monospaced figures, read as 6s and 8s; the 8 of "0.80" stays.
        {"dotted-zeros-mono-8", 1, Reading::prepared, "6.88", "dotted-zeros", byShape(readDottedZerosByTheirShape),
         "0.80"},
        {"dotted-zeros-mono-8", 4, Reading::prepared, "1968", "dotted-zeros", byShape(readDottedZerosByTheirShape),
         "1900"},
        {"dotted-zeros-mono-8", 0, Reading::prepared, "2685", "dotted-zeros", byShape(readDottedZerosByTheirShape),
         "2005"},
        {"paths-sans-8", 0, Reading::prepared, "fusr/share/fonts", "slashes-of-paths", slashes, "/usr/share/fonts"},
        // The f and the j that begin a path, before a small letter, are letters.
        {"paths-sans-8", 0, Reading::prepared, "fonts/seriffbold", "slashes-of-paths", slashes, "fonts/seriffbold"},
        {"paths-sans-8", 1, Reading::prepared, "java/utilfist", "slashes-of-paths", slashes, "java/utilfist"},
        // The foot of a serif s, inside the boxes of both the s and the t.
        {"dates-nimbus-roman-14", 2, Reading::prepared, "August", "points-between-glyphs", points, "August"},
    };
    // Each case loads its record again, so the cases do not share state.
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.record) + ", " + test.word + ", " + test.rule);
        const Record record = testing::loadRecord(QString::fromLatin1(test.record));
        ASSERT_LT(test.block, record.blocks.size());
        const testing::RecordedBlock& block = record.blocks[test.block];
        // The enum value picks which of the block's three readings the word is looked up in.
        const testing::RecordedReading& reading = test.reading == Reading::prepared     ? block.prepared
                                                  : test.reading == Reading::asItStands ? block.asItStands
                                                                                        : block.rescaled;
        bool found = false;
        for (const RecordedLine& line : reading.lines) {
            // Only the first matching word is mended. Once found is set, the inner loop stops at
            // once on every later line.
            for (size_t at = 0; at < line.words.size() && !found; ++at) {
                // For example, "043 f3ab0" is matched against the word "043".
                if (line.words[at].text == QString::fromUtf8(test.word).section(QLatin1Char(' '), 0, 0)) {
                    found = true;
                    EXPECT_EQ(test.mend(reading, line, at).toStdString(), test.read);
                    // When the rule should leave the word unchanged, turning it off would not
                    // change the text either, so the rule-off check is skipped.
                    if (std::string_view(test.read) != test.word) { // the rule's mending, not another's
                        EXPECT_NE(withRuleOff(test.rule, [&] { return test.mend(reading, line, at); }).toStdString(),
                                  test.read);
                    }
                }
            }
        }
        // Fails the case if the recorded reading has no word with this text, for instance after
        // re-recording.
        EXPECT_TRUE(found);
    }
}

// Checks the steps that compare the prepared lines with the plain reading and with lines from
// other blocks.
TEST(TextRecognitionRecordsTest, TheLinesReadAreSetAgainstThePlainReadingAndTheirNeighbours)
{
    // The shapes of a toast's corners, a tick and a menu's arrow, which the plain reading passes over, are dropped;
    // a word of a letter and a figure at a line's start is no shape.
    for (const auto& [name, read] :
         {std::pair{"toast-checkbox-menu", "Invoice saved to Downloads\nRemember me\nTheme Dark"},
          std::pair{"toasts-nimbus-sans-13",
                    "Meeting moved to room 4B\nQ4 report is ready\nInvoice for March 2026 sent"}}) {
        SCOPED_TRACE(name);
        const Record record = testing::loadRecord(QString::fromLatin1(name));
        // withoutFloor and plain are two stored line readings of the same image, compared by the
        // two steps below.
        std::vector<RecognizedLine> lines = testing::recognizedLinesOf(record.withoutFloor);
        dropShapesThePlainReadingPassesOver(lines, testing::recognizedLinesOf(record.plain));
        EXPECT_EQ(textOf(lines).toStdString(), read);
    }
    // A word the preparation lost comes back from the plain reading where the engine is sure of it there.
    for (const auto& [confidence, read] : {std::pair{97.0f, "Invoice for March 2026 sent"},
                                           std::pair{plainFloorConfidence - 1, "Invoice for 2026 sent"}}) {
        SCOPED_TRACE(confidence);
        Record record = testing::loadRecord(QStringLiteral("toasts-nimbus-sans-13"));
        // "March" is removed from the prepared lines so that it can only come back from the plain
        // reading.
        const auto march = [](const testing::RecordedWord& word) { return word.text == QLatin1String("March"); };
        for (RecordedLine& line : record.withoutFloor) {
            line.words.erase(std::remove_if(line.words.begin(), line.words.end(), march), line.words.end());
        }
        for (RecordedLine& line : record.plain) {
            for (testing::RecordedWord& word : line.words) {
                // Only the plain reading's "March" gets the test confidence; all other words keep
                // their recorded confidence.
                word.confidence = march(word) ? confidence : word.confidence;
            }
        }
        // Returns the first line starting with "Invoice", or an empty string if there is none.
        const auto invoice = [&] {
            std::vector<RecognizedLine> lines = testing::recognizedLinesOf(record.withoutFloor);
            keepThePlainReading(lines, testing::recognizedLinesOf(record.plain));
            for (const RecognizedLine& line : lines) {
                if (line.text.startsWith(QLatin1String("Invoice"))) {
                    return line.text;
                }
            }
            return QString();
        };
        EXPECT_EQ(invoice().toStdString(), read);
        // With plain-floor off, "March" stays lost at both confidences, 97 included.
        EXPECT_EQ(withRuleOff("plain-floor", invoice).toStdString(), "Invoice for 2026 sent");
    }
    // A lone O beside the figures of its row, which another block holds, is a 0; alone it stays a letter.
    const Record list = testing::loadRecord(QStringLiteral("process-list"));
    // The rows of the process list are held by different blocks. Each line is tagged with its
    // block so that assembleLines can set neighbouring blocks side by side.
    std::vector<ReadLine> rows;
    for (size_t block = 0; block < list.blocks.size(); ++block) {
        const testing::RecordedReading& reading =
            block + 1 == list.blocks.size() ? list.blocks[block].rescaled : list.blocks[block].prepared;
        for (ReadLine& line : testing::readLinesOf(reading.lines, true)) {
            line.block = block;
            rows.push_back(std::move(line));
        }
    }
    // assembleLines takes its lines by value, so each call gets its own copy of rows.
    const auto assembled = [](std::vector<ReadLine> read) { return textOf(assembleLines(std::move(read))); };
    EXPECT_EQ(assembled(rows).toStdString(), "2 root 0.0 0.0 0 kthreadd\n2 root 0.0 0.0 0 rcu_gp\n"
                                             "2 root 0.0 0.0 0 ksoftirqd\n2 root 0.0 0.0 0 kworker");
    // With lone-zeros off, the lone glyph keeps the O the engine read.
    EXPECT_EQ(
        withRuleOff("lone-zeros", [&] { return assembled(rows); }).toStdString(),
        "2 root 0.0 0.0 O kthreadd\n2 root 0.0 0.0 O rcu_gp\n2 root 0.0 0.0 O ksoftirqd\n2 root 0.0 0.0 O kworker");
    // Without the other blocks' figures beside it, the last block alone keeps its O's as letters.
    EXPECT_EQ(assembled(testing::readLinesOf(list.blocks.back().rescaled.lines, true)).toStdString(),
              "O kthreadd\nO rcu_gp\nO ksoftirqd\nO kworker");
}

} // namespace
} // namespace lumetrove
