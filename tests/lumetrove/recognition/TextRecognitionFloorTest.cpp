#include "lumetrove/recognition/TextRecognitionFloor.h"

#include "lumetrove/recognition/TextRecognitionLines.h"

#include <gtest/gtest.h>

namespace lumetrove::recognition {
namespace {

/// A line of `words`, each given as its text, left edge, width and confidence, on the row from y 100 to 120.
RecognizedLine lineOf(std::initializer_list<std::tuple<const char*, double, double, float>> words, double top = 100)
{
    RecognizedLine line;
    for (const auto& [text, left, width, confidence] : words) {
        const QRectF box(left, top, width, 20);
        line.words.push_back(RecognizedWord{QString::fromUtf8(text), box, confidence});
        line.boundingBox = line.boundingBox.isNull() ? box : line.boundingBox.united(box);
    }
    spellFromWords(line);
    return line;
}

std::string textOf(const std::vector<RecognizedLine>& lines)
{
    RecognizedText text;
    text.lines = lines;
    return text.joinedLines().toStdString();
}

TEST(TextRecognitionFloorTest, KeepsWhatThePlainReadingIsSureOfAndNothingItHalfGuesses)
{
    const float sure = plainFloorConfidence, unsure = plainFloorConfidence - 1;
    struct Case {
        const char* name;
        std::vector<RecognizedLine> read, plain;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"a lost first letter",
         {lineOf({{"aster", 112, 90, 95}, {"with", 215, 70, 96}})},
         {lineOf({{"faster", 100, 102, sure}, {"with", 215, 70, 96}})},
         "faster with"},
        {"a doubtful first letter",
         {lineOf({{"aster", 112, 90, 95}, {"with", 215, 70, 96}})},
         {lineOf({{"faster", 100, 102, unsure}, {"with", 215, 70, 96}})},
         "aster with"},
        // The prepared reading's repairs read a glyph by its likes: one glyph of a short word it doubts stands.
        {"a doubted word but for one glyph",
         {lineOf({{"ls", 100, 16, 81}, {"-la", 126, 25, 90}})},
         {lineOf({{"1s", 100, 16, sure}, {"-la", 126, 25, 92}})},
         "ls -la"},
        {"a lost figure",
         {lineOf({{"room", 100, 60, 96}, {"B", 180, 14, 90}})},
         {lineOf({{"room", 100, 60, 96}, {"4B", 168, 26, sure}})},
         "room 4B"},
        {"a lost last figure",
         {lineOf({{"by", 100, 30, 96}, {"202", 140, 42, 93}})},
         {lineOf({{"by", 100, 30, 96}, {"2026", 140, 56, sure}})},
         "by 2026"},
        // The plain reading sets them apart, unsure of the one and sure of the other: that does for a doubted word.
        {"doubted groups run together",
         {lineOf({{"44C1355", 100, 184, 79}})},
         {lineOf({{"44C", 100, 80, unsure}, {"1355", 192, 92, sure}})},
         "44C 1355"},
        {"sure groups run together",
         {lineOf({{"44C1355", 100, 184, 95}})},
         {lineOf({{"44C", 100, 80, unsure}, {"1355", 192, 92, sure}})},
         "44C1355"},
        {"groups the plain reading runs together",
         {lineOf({{"DE89", 100, 50, 95}, {"2113", 160, 50, 95}})},
         {lineOf({{"DE892113", 100, 110, sure}})},
         "DE89 2113"},
        // Words a space apart that the plain reading runs together, its box over the one only, whether the
        // preparation is sure of them or not; a word further off that ends with the lost glyph is another word.
        {"words run together",
         {lineOf({{"Play", 100, 40, 96}, {"a", 150, 10, 95}, {"sound", 168, 50, 97}})},
         {lineOf({{"Play", 100, 40, 93}, {"asound", 168, 50, sure}})},
         "Play a sound"},
        {"doubted words run together",
         {lineOf({{"Play", 100, 40, 70}, {"a", 150, 10, 60}, {"sound", 168, 50, 70}})},
         {lineOf({{"Play", 100, 40, 93}, {"asound", 168, 50, sure}})},
         "Play a sound"},
        {"a lost first letter, a word ending with it far off",
         {lineOf({{"self", 100, 40, 96}, {"aster", 190, 90, 95}})},
         {lineOf({{"self", 100, 40, 96}, {"faster", 178, 102, sure}})},
         "self faster"},
        // Numbers the preparation runs together across a narrow space; not where the plain reading doubts them, sees
        // no more than a glyph's blank between them, or sets them apart at a mark (a monospaced font's wide point).
        {"numbers run together",
         {lineOf({{"Tracking", 40, 67, 96}, {"259916", 120, 70, 96}})},
         {lineOf({{"Tracking", 40, 67, 96}, {"2599", 120, 44, sure}, {"16", 171, 19, sure}})},
         "Tracking 2599 16"},
        {"numbers run together, doubted apart",
         {lineOf({{"259916", 120, 70, 96}})},
         {lineOf({{"2599", 120, 44, sure}, {"16", 171, 19, unsure}})},
         "259916"},
        {"a number the plain reading sets apart at a glyph's blank",
         {lineOf({{"259916", 120, 68, 96}})},
         {lineOf({{"2599", 120, 44, sure}, {"16", 167, 21, sure}})},
         "259916"},
        {"a name set apart at its point",
         {lineOf({{"golden.txt", 120, 90, 96}})},
         {lineOf({{"golden.", 120, 56, sure}, {"txt", 184, 26, sure}})},
         "golden.txt"},
        // A sure word boxed over a doubted word and the line below it reads the line below.
        {"a sure word boxed over two lines",
         {lineOf({{"index", 100, 30, 78}, {"master", 135, 40, 78}})},
         {{RecognizedLine{QStringLiteral("DOWNLOAD"),
                          QRectF(100, 112, 48, 30),
                          {{QStringLiteral("DOWNLOAD"), QRectF(100, 112, 48, 30), sure}}}}},
         "index master"},
        {"another word, not more of it",
         {lineOf({{"Dark", 100, 50, 95}})},
         {lineOf({{"Darky", 100, 62, sure}})},
         "Dark"},
        {"a word lost in its line",
         {lineOf({{"Open", 100, 50, 95}})},
         {lineOf({{"Open", 100, 50, 95}, {"Settings", 170, 80, sure}})},
         "Open Settings"},
        {"a line lost",
         {lineOf({{"Open", 100, 50, 95}})},
         {lineOf({{"Close", 100, 50, sure}, {"all", 160, 30, sure}}, 300)},
         "Open\nClose all"},
        {"a mark taken for a letter",
         {lineOf({{"/usr/share", 100, 90, 95}})},
         {lineOf({{"fusr/share", 100, 90, sure}})},
         "/usr/share"},
        {"a lone glyph", {lineOf({{"Saved", 100, 60, 95}})}, {lineOf({{"a", 600, 12, 96}}, 300)}, "Saved"},
        {"a doubted blot over two lines",
         {{RecognizedLine{
             QStringLiteral("aa"), QRectF(50, 50, 400, 300), {{QStringLiteral("aa"), QRectF(50, 50, 400, 300), 33}}}}},
         {lineOf({{"Calendar", 100, 90, sure}}), lineOf({{"Monday", 100, 70, sure}, {"9:55", 180, 40, sure}}, 140)},
         "Calendar\nMonday 9:55"},
        // Two bubbles one above the other read as one line of marks: a mark narrower than the words it stands over,
        // over most of one and under half of the other.
        {"a doubted mark over two lines",
         {{RecognizedLine{
             QStringLiteral("-"), QRectF(294, 100, 52, 126), {{QStringLiteral("-"), QRectF(294, 100, 52, 126), 0}}}}},
         {lineOf({{"Script", 202, 68, sure}, {"python", 279, 82, sure}}),
          lineOf({{"Ground", 202, 89, sure}, {"shadow", 301, 93, sure}}, 200)},
         "Script python\nGround shadow"},
        {"a sure word over two lines",
         {{RecognizedLine{QStringLiteral("HEADING"),
                          QRectF(50, 50, 400, 300),
                          {{QStringLiteral("HEADING"), QRectF(50, 50, 400, 300), 92}}}}},
         {lineOf({{"Calendar", 100, 90, sure}}), lineOf({{"Monday", 100, 70, sure}}, 140)},
         "HEADING"},
        {"a doubted word over one line, reaching beyond what the plain reading is sure of",
         {lineOf({{"Calendr2026", 100, 200, 60}})},
         {lineOf({{"Calendar", 100, 90, sure}}), lineOf({{"Monday", 100, 70, unsure}}, 140)},
         "Calendr2026"},
        {"doubted letters made of a line the plain reading is sure of",
         {lineOf({{"fetal", 100, 55, 0}, {"neh", 160, 50, 12}, {"male)", 215, 40, 46}})},
         {lineOf({{"Energy", 100, 60, sure}, {"holder", 166, 56, sure}, {"event", 228, 30, sure}})},
         "Energy holder event"},
        {"a doubted word run out of two",
         {lineOf({{"Argumenttimer", 100, 150, 57}})},
         {lineOf({{"Argument", 100, 70, sure}, {"timer", 176, 74, sure}})},
         "Argument timer"},
        {"a sure reading of its own",
         {lineOf({{"Calendar", 100, 90, 92}})},
         {lineOf({{"Calender", 100, 90, 96}})},
         "Calendar"},
        {"a doubted reading of the same word, a glyph changed",
         {lineOf({{"3353", 100, 90, 60}})},
         {lineOf({{"3553", 100, 90, sure}})},
         "3353"},
        {"a doubted reading of the same word, a glyph lost",
         {lineOf({{"ply", 100, 40, 60}})},
         {lineOf({{"play", 100, 40, sure}})},
         "play"},
        {"a doubted word the plain reading doubts too",
         {lineOf({{"Calendr", 100, 90, 60}})},
         {lineOf({{"Calendar", 100, 90, unsure}})},
         "Calendr"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<RecognizedLine> lines = test.read;
        keepThePlainReading(lines, test.plain);
        EXPECT_EQ(textOf(lines), test.expected);
    }
}

TEST(TextRecognitionFloorTest, PutsBackNoShapeThatWasDroppedFromWhereThePlainReadingReadsALetter)
{
    // A menu's arrow, read as a mark after the preparation and as a letter, surely, as the image stands. A letter the
    // plain reading reads where no shape was dropped comes back, and so do two letters where one was: they may be a
    // word the shape's test took for a shape.
    for (const auto& [arrow, plainly, read] :
         {std::tuple{"\u00a5", "v", "Language English"}, std::tuple{"", "v", "Language English v"},
          std::tuple{"\u00a5", "is", "Language English is"}}) {
        SCOPED_TRACE(read);
        const std::vector<RecognizedLine> plain{
            lineOf({{"Language", 100, 80, 96}, {"English", 310, 58, 93}, {plainly, 375, 9, 88}})};
        std::vector<RecognizedLine> lines{
            *arrow ? lineOf({{"Language", 100, 80, 96}, {"English", 310, 58, 93}, {arrow, 375, 9, 88}})
                   : lineOf({{"Language", 100, 80, 96}, {"English", 310, 58, 93}})};
        keepThePlainReading(lines, plain, dropShapesThePlainReadingPassesOver(lines, plain));
        EXPECT_EQ(textOf(lines), read);
    }
}

TEST(TextRecognitionFloorTest, DropsEveryShapeOfALineOfShapesThatThePlainReadingPassesOver)
{
    // The two rounded corners of a toast's top, read as letters on one line above its text, each far from the other.
    // A word beside them stays.
    const std::vector<RecognizedLine> plain{lineOf({{"Closed", 120, 60, 96}, {"broken", 190, 64, 96}}, 130)};
    std::vector<RecognizedLine> corners{lineOf({{"a", 100, 14, 70}, {"a", 545, 14, 68}}, 96),
                                        lineOf({{"Closed", 120, 60, 96}, {"broken", 190, 64, 96}}, 130)};
    dropShapesThePlainReadingPassesOver(corners, plain);
    EXPECT_EQ(textOf(corners), "Closed broken");
    std::vector<RecognizedLine> word{lineOf({{"a", 100, 14, 70}, {"Save", 545, 44, 90}}, 96)};
    dropShapesThePlainReadingPassesOver(word, plain);
    EXPECT_EQ(textOf(word), "Save");
    // An empty checkbox before its label, read as two doubted letters, goes, though the plain reading guesses a word
    // down the column of boxes over it; two letters the engine is sure of stand.
    for (const auto& [confidence, read] : {std::pair{55.0F, "Share"}, std::pair{90.0F, "CJ Share"}}) {
        std::vector<RecognizedLine> checkbox{lineOf({{"CJ", 60, 24, confidence}, {"Share", 100, 46, 97}}, 160)};
        std::vector<RecognizedLine> column = plain;
        column.push_back(lineOf({{"Share", 100, 46, 97}}, 160));
        column.push_back(lineOf({{"UsvUB0", 58, 26, 15}}, 160));
        column.back().words.back().boundingBox.setHeight(200);
        dropShapesThePlainReadingPassesOver(checkbox, column);
        EXPECT_EQ(textOf(checkbox), read);
    }
    // A title bar's buttons: read as marks and a letter or two, or as one doubted word whose glyphs stand as far apart
    // as buttons do. A doubted word whose letters stand as a word's do stays.
    std::vector<RecognizedLine> buttons{lineOf({{"-", 560, 10, 90}, {"O", 580, 12, 84}, {"xX", 600, 16, 31}}, 40),
                                        lineOf({{"ele", 560, 140, 35}}, 70), lineOf({{"ele", 560, 50, 35}}, 96)};
    dropShapesThePlainReadingPassesOver(buttons, plain);
    EXPECT_EQ(textOf(buttons), "ele");
    // A word the plain reading guesses over them does not keep them; one it reads with some confidence does.
    for (const float confidence : {49.0F, 50.0F}) {
        std::vector<RecognizedLine> guessed = plain, read{lineOf({{"O", 560, 16, 68}, {"x", 600, 16, 81}}, 40)};
        guessed.push_back(lineOf({{"eee", 556, 64, confidence}}, 40));
        dropShapesThePlainReadingPassesOver(read, guessed);
        EXPECT_EQ(textOf(read), confidence < 50 ? "" : "O x");
    }
}

} // namespace
} // namespace lumetrove::recognition
