#include "lumetrove/recognition/TextRecognitionShapes.h"

#include "lumetrove/recognition/TextRecognitionLines.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace lumetrove::recognition {
namespace {

TEST(TextRecognitionShapesTest, DropsAGlyphReadAtTheCornerOfAFillAndKeepsOneOnItsGround)
{
    // A light page with a dark toast on it, a glyph on the page, and a glyph beside a table's rule.
    QImage drawn(QSize(320, 200), QImage::Format_RGB32);
    drawn.fill(QColor(0xf3, 0xf4, 0xf6));
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x29, 0x37));
    painter.drawRoundedRect(QRect(100, 60, 180, 100), 12, 12);
    painter.setPen(QColor(0x1d, 0x1d, 0x1f));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(QPoint(20, 40), QStringLiteral("4"));
    painter.drawText(QPoint(20, 120), QStringLiteral("L"));
    painter.fillRect(QRect(33, 100, 1, 60), QColor(0x80, 0x80, 0x80));
    painter.end();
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
        RecognizedLine line;
        line.words.push_back(RecognizedWord{QString::fromLatin1(test.text), test.box, 94});
        line.boundingBox = test.box;
        spellFromWords(line);
        std::vector<RecognizedLine> lines{line};
        dropMarksReadAsLetters(lines, gray, QPoint(0, 0));
        EXPECT_EQ(lines.size(), test.kept ? 1U : 0U);
    }
}

} // namespace
} // namespace lumetrove::recognition
