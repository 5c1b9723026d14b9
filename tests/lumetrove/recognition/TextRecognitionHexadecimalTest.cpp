#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionNumbers.h"
#include "lumetrove/recognition/TextRecognitionWords.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

namespace lumetrove {
namespace {

/// `line` in `font`, dark on light, on an image as wide as 40 of its pixel sizes.
QImage lineImage(const QString& line, const QFont& font)
{
    const int size = font.pixelSize();
    QImage image(QSize(40 * size + 40, 3 * size), QImage::Format_RGB32);
    image.fill(QColor(0xfa, 0xfa, 0xfa));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(QPoint(10, 2 * size), line);
    return image;
}

TEST(TextRecognitionHexadecimalTest, ReadsTheFiguresOfColoursThatTheLineReadsAsTheCapitalsTheyLookLike)
{
    // Bold at 8 px the engine reads the 6 of "#A6B1F3" as a G; at 22 px monospaced the 0 of "#CCAB0D" as an O,
    // beside no figure that would show the colour for a number.
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(8);
    sans.setBold(true);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(22);
    for (const auto& [line, font] : {std::pair{QStringLiteral("2db5691f #A6B1F3 #D77C0C 1224901f 0x5312"), sans},
                                     std::pair{QStringLiteral("9001f7ca 0x47FD #6CB8B2 #CCAB0D"), mono}}) {
        const QString read = sharedTextRecognizer()->recognize(lineImage(line, font)).joinedLines();
        EXPECT_EQ(read.toStdString(), line.toStdString());
    }
}

TEST(TextRecognitionHexadecimalTest, ReadsTheOnesAndZerosOfAColourOfSmallLettersTakenForLetters)
{
    using recognition::colourOfFigureLetters;
    using recognition::withFiguresAmongFigures;
    // The slashed zero of a monospaced font read as an @ after "#" or between figures; the @ of a mention or an
    // address of hexadecimal letters stays.
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("#83d8@9;")), QStringLiteral("#83d809;"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("5e2a1@7c9")), QStringLiteral("5e2a107c9"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@coffee12")), QStringLiteral("@coffee12"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("face@bead")), QStringLiteral("face@bead"));
    // The serif 1 of a monospaced font read as an l, before the mark that ends the declaration.
    EXPECT_EQ(colourOfFigureLetters(QStringLiteral("#bfdcal;")), QStringLiteral("#bfdca1;"));
    EXPECT_EQ(colourOfFigureLetters(QStringLiteral("#c0ffoe")), QStringLiteral("#c0ff0e"));
    // Capitals and small letters are not mixed in a colour; a word of five glyphs is none.
    EXPECT_EQ(colourOfFigureLetters(QStringLiteral("#Bfdcal")), std::nullopt);
    EXPECT_EQ(colourOfFigureLetters(QStringLiteral("#decal;")), std::nullopt);
}

TEST(TextRecognitionHexadecimalTest, ReadsTheRoundGlyphsASlashedOrDottedZeroIsTakenForInANumberAsZeros)
{
    using recognition::withFiguresAmongFigures;
    // As the engine read them: Inconsolata at 13 and 36 px, DejaVu Sans Mono at 10 px, Liberation Mono at 14 px.
    // The zero of "0x" as an @ or a Q before figures, or read twice, as a Q and an @.
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@x3644")), QStringLiteral("0x3644"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@x1844")), QStringLiteral("0x1844"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("Qx93BA")), QStringLiteral("0x93BA"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("Q@x@757")), QStringLiteral("0x0757"));
    // A zero among the digits as a Q, or first or last of a hash as an @ or a Q (Inconsolata at 12 px).
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("OxCBQ6")), QStringLiteral("0xCB06"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@8b0c776")), QStringLiteral("08b0c776"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("Qba1d528")), QStringLiteral("0ba1d528"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("08d14fb@")), QStringLiteral("08d14fb0"));
    // A zero of a time, a number or a measure as an @ (Inconsolata at 12 and 14 px); a mention, the "at" of a time or a
    // price, an address and a name stay as they are.
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@4:29")), QStringLiteral("04:29"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@@:4@")), QStringLiteral("00:40"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("6948@")), QStringLiteral("69480"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("3@px;")), QStringLiteral("30px;"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@10")), QStringLiteral("@10"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@10:30")), QStringLiteral("@10:30"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@2x")), QStringLiteral("@2x"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("123@qq.com")), QStringLiteral("123@qq.com"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("user4@host")), QStringLiteral("user4@host"));
    // A size, a mention, a word of hexadecimal letters and one with a Q stay as they are.
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("6x1080")), QStringLiteral("6x1080"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@deadbeef")), QStringLiteral("@deadbeef"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@xface")), QStringLiteral("@xface"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("@cafe1234")), QStringLiteral("@cafe1234"));
    EXPECT_EQ(withFiguresAmongFigures(QStringLiteral("Qbaffle")), QStringLiteral("Qbaffle"));
}

TEST(TextRecognitionHexadecimalTest, SetsAReadingAloneThatLostOrGainedAGlyphAgainstTheLinesReading)
{
    using recognition::alignedFigures;
    // Figures of the reading alone, letters of the line's.
    EXPECT_EQ(alignedFigures(QStringLiteral("C43E"), QStringLiteral("C45F")), QStringLiteral("C43F"));
    // The 4 lost: it is the line's; the 3 read alone for the line's 5 counts.
    EXPECT_EQ(alignedFigures(QStringLiteral("CF3"), QStringLiteral("C4F5")), QStringLiteral("C4F3"));
    // A glyph gained ("6") is left out, and a letter read for a figure ("b" for "5") is the line's figure.
    EXPECT_EQ(alignedFigures(QStringLiteral("bd270316a"), QStringLiteral("5d27051a")), QStringLiteral("5d27031a"));
    // The 2 or the 5 lost: either place fits as well and gives other figures.
    EXPECT_EQ(alignedFigures(QStringLiteral("7B3"), QStringLiteral("7B25")), std::nullopt);
    EXPECT_EQ(alignedFigures(QStringLiteral("7B"), QStringLiteral("7B25")), std::nullopt);
}

} // namespace
} // namespace lumetrove
