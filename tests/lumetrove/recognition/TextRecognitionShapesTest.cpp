/*
 * Tests two filters of recognised lines against images drawn with QPainter and converted to 8-bit
 * grey. Each case builds RecognizedLine values by hand, with words and boxes as the engine would
 * report them, and passes them to the filter with a zero offset. The test then checks which lines
 * survive, or what their text reads. dropMarksReadAsLetters is checked by how many lines it keeps.
 * dropRowsOfShapes is checked by the text of the one line left.
 */
#include "lumetrove/recognition/TextRecognitionShapes.h"

#include "lumetrove/recognition/TextRecognitionLines.h"

#include <QPainter>
#include <array>
#include <gtest/gtest.h>

namespace lumetrove::recognition {
namespace {

// Three one-glyph lines over one image. The first box covers the toast's rounded corner and must
// be dropped. The other two cover a drawn glyph and must be kept.
TEST(TextRecognitionShapesTest, DropsAGlyphReadAtTheCornerOfAFillAndKeepsOneOnItsGround)
{
    // A light page with a dark toast on it, a glyph on the page, and a glyph beside a table's rule.
    QImage drawn(QSize(320, 200), QImage::Format_RGB32);
    drawn.fill(QColor(0xf3, 0xf4, 0xf6));
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x29, 0x37));
    // The corner has a 12 px radius. The 18 by 18 box at (98, 58) holds that curve plus 2 px of
    // the page above and to its left.
    painter.drawRoundedRect(QRect(100, 60, 180, 100), 12, 12);
    painter.setPen(QColor(0x1d, 0x1d, 0x1f));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(QPoint(20, 40), QStringLiteral("4"));
    painter.drawText(QPoint(20, 120), QStringLiteral("L"));
    // The one-pixel rule lies at x = 33, just past the right edge of the L's box (20 + 12 = 32).
    // Its ink is beside the glyph, not inside the box.
    painter.fillRect(QRect(33, 100, 1, 60), QColor(0x80, 0x80, 0x80));
    painter.end();
    // The filters are given this grey image, not the RGB drawing.
    const QImage gray = drawn.convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* name;
        QRectF box;
        const char* text;
        bool kept;
    };
    const std::vector<Case> cases{
        {"the toast's corner", QRectF(98, 58, 18, 18), "4", false},
        {"a glyph on the page", QRectF(19, 26, 13, 15), "4", true},
        {"a glyph beside a rule", QRectF(20, 106, 12, 15), "L", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh line, so no case sees another's words.
        RecognizedLine line;
        line.words.push_back(RecognizedWord{QString::fromLatin1(test.text), test.box, 94});
        line.boundingBox = test.box;
        // Called only after the word and the line's box are in place.
        spellFromWords(line);
        std::vector<RecognizedLine> lines{line};
        // The boxes are in the drawn image's own pixels, so the offset is zero.
        dropMarksReadAsLetters(lines, gray, QPoint(0, 0));
        // A kept case leaves its one line; a dropped case leaves an empty vector.
        EXPECT_EQ(lines.size(), test.kept ? 1U : 0U);
    }
}

TEST(TextRecognitionShapesTest, DropsTitleBarButtonsReadByTheGlyphsOnThemAndKeepsLettersAsSpaced)
{
    // A dark title bar: a cross, a square and a bar on three coloured discs, then the title; below, the same
    // letters typed as words on the bar.
    QImage drawn(QSize(320, 110), QImage::Format_RGB32);
    drawn.fill(QColor(0x2b, 0x2b, 0x2d));
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::array<QColor, 3> discs{QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
    for (int i = 0; i < 3; ++i) {
        // The discs start at x = 28, 70 and 112, each 22 px wide. Inset by 6, each glyph fits a 10
        // by 10 square.
        const QRectF disc(28 + 42 * i, 21, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(discs[static_cast<size_t>(i)]);
        painter.drawEllipse(disc);
        painter.setPen(QPen(QColor(0x40, 0x10, 0x10), 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF glyph = disc.adjusted(6, 6, -6, -6);
        if (i == 0) {
            painter.drawLine(glyph.topLeft(), glyph.bottomRight());
            painter.drawLine(glyph.topRight(), glyph.bottomLeft());
        } else if (i == 1) {
            painter.drawRect(glyph);
        } else {
            painter.drawLine(QPointF(glyph.left(), glyph.center().y()), QPointF(glyph.right(), glyph.center().y()));
        }
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(QColor(0xe8, 0xe8, 0xe8));
    painter.drawText(QPoint(184, 40), QStringLiteral("Limit"));
    painter.drawText(QPoint(30, 95), QStringLiteral("x"));
    painter.drawText(QPoint(72, 95), QStringLiteral("o"));
    painter.drawText(QPoint(112, 95), QStringLiteral("O"));
    painter.end();
    const QImage gray = drawn.convertToFormat(QImage::Format_Grayscale8);
    // fitToWords runs after the words are moved in, so the line is fitted to exactly these words.
    const auto lineOf = [](std::vector<RecognizedWord> words) {
        RecognizedLine line;
        line.words = std::move(words);
        fitToWords(line);
        return line;
    };
    // As the engine reads them: the glyphs on the first two discs, the third disc whole.
    std::vector<RecognizedLine> buttons{lineOf({{QStringLiteral("x"), QRectF(32, 25, 14, 14), 85},
                                                {QStringLiteral("o"), QRectF(74, 25, 14, 14), 51},
                                                {QStringLiteral("O"), QRectF(109, 18, 28, 28), 40},
                                                {QStringLiteral("Limit"), QRectF(185, 21, 66, 22), 97}})};
    // Only the title should remain here, as its one word "Limit".
    dropRowsOfShapes(buttons, gray, QPoint(0, 0));
    ASSERT_EQ(buttons.size(), 1U);
    EXPECT_EQ(buttons.front().text, QStringLiteral("Limit"));
    // The same letters drawn as text on the bar, with no disc behind them, must all stay. Their
    // line reads with single blanks between words.
    std::vector<RecognizedLine> letters{lineOf({{QStringLiteral("x"), QRectF(30, 79, 13, 17), 60},
                                                {QStringLiteral("o"), QRectF(72, 79, 13, 17), 60},
                                                {QStringLiteral("O"), QRectF(112, 74, 17, 22), 60}})};
    dropRowsOfShapes(letters, gray, QPoint(0, 0));
    ASSERT_EQ(letters.size(), 1U);
    EXPECT_EQ(letters.front().text, QStringLiteral("x o O"));
}

} // namespace
} // namespace lumetrove::recognition
