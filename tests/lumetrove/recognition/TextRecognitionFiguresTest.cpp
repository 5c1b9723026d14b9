#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionGlyphs.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QtMath>
#include <gtest/gtest.h>

namespace lumetrove {
namespace {

/// The figures of `text` alone, in their order.
std::string figuresOf(const QString& text)
{
    std::string figures;
    for (const QChar c : text) {
        if (c.isDigit()) {
            figures += static_cast<char>(c.unicode());
        }
    }
    return figures;
}

/// The figures of each word of `text` that holds some, in their order.
std::vector<std::string> numbersOf(const QString& text)
{
    std::vector<std::string> numbers;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (const std::string figures = figuresOf(word); !figures.empty()) {
            numbers.push_back(figures);
        }
    }
    return numbers;
}

/// What the recogniser reads in `lines` of `family`, `size` px high and bold or not, dark on light or light on dark
/// (`dark`), drawn `spacing` px apart.
QString readOf(const QStringList& lines, const char* family, int size, bool bold, bool dark, int spacing)
{
    QImage image(QSize(420, 20 + spacing * static_cast<int>(lines.size())), QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xfa, 0xfa, 0xfa));
    QPainter painter(&image);
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(size);
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x20, 0x20, 0x20));
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(12, 18 + spacing * i), lines[i]);
    }
    painter.end();
    return sharedTextRecognizer()->recognize(image).joinedLines();
}

TEST(TextRecognitionFiguresTest, LeavesTheSmallThreeWhoseBoxTheEngineCutsAsItReadsIt)
{
    // At 9 and 10 px the engine reads the 3 of "34441" right but boxes only its right half and the tip of the 4:
    // weighed by that box the figure looks like a 5.
    const QStringList lines{QStringLiteral("size 34441 used 35.1% free 3,441 of 435")};
    for (const int size : {9, 10}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (dark ? " px light on dark" : " px dark on light"));
            const QString read = readOf(lines, "Noto Sans", size, false, dark, 16);
            EXPECT_EQ(numbersOf(read), numbersOf(lines.front())) << read.toStdString();
        }
    }
}

/// What the small-figure rules read of `drawn`, a line of text in `family` `size` px high, as a block shows it enlarged
/// `scale` times, the engine having read `engineRead` with a box for each glyph where the font draws it, but for the
/// glyph at `widened`, whose box also takes in the glyph after it.
std::string readByShape(const QString& drawn, const QString& engineRead, const char* family, int size, double scale,
                        qsizetype widened)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(size);
    const QFontMetricsF metrics(font);
    QImage line(QSize(12 + size * static_cast<int>(drawn.size()), 2 * size), QImage::Format_Grayscale8);
    line.fill(255);
    QPainter painter(&line);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    // Half a pixel off the grid, where a line of text draws many of its glyphs.
    const QPointF origin(4.5, 1.4 * size);
    painter.drawText(origin, drawn);
    painter.end();
    std::vector<QRectF> glyphs;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        glyphs.push_back(metrics.boundingRect(drawn[i]).translated(
            origin.x() + metrics.horizontalAdvance(drawn.left(i)), origin.y()));
    }
    std::vector<recognition::Symbol> symbols;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const QRectF glyph = i == widened ? glyphs[i].united(glyphs[i + 1]) : glyphs[i];
        const QRect box = QRectF(glyph.topLeft() * scale, glyph.size() * scale).toAlignedRect();
        symbols.push_back({engineRead.mid(i, 1), box.left(), box.top(), box.right(), box.bottom()});
    }
    const QImage block = line.scaled(line.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    recognition::readThreesAndFivesByTheirShape(symbols, block, scale);
    std::string read;
    for (const recognition::Symbol& symbol : symbols) {
        read += symbol.text.toStdString();
    }
    return read;
}

TEST(TextRecognitionFiguresTest, LeavesTheSmallFigureWhoseBoxTakesInTheGlyphBeside)
{
    // A few pixels high, the engine's box of a figure may take in the glyph beside it too: the ink of both, wider
    // than the figure is high, says nothing of its shape (the 2 and the 5 of "25" weighed as one look like a 3), and
    // the engine's reading stays. Boxed alone, the same figures are read by their shape.
    struct Case {
        const char* family;
        int size;
        const char* drawn;
        const char* engineRead;
    };
    for (const Case& test : {Case{"FreeSerif", 9, "25", "55"}, Case{"Open Sans", 10, "54", "54"}}) {
        SCOPED_TRACE(std::string(test.family) + " " + test.drawn);
        EXPECT_EQ(readByShape(QString::fromLatin1(test.drawn), QString::fromLatin1(test.engineRead), test.family,
                              test.size, 4, 0),
                  test.engineRead);
    }
    EXPECT_EQ(readByShape(QStringLiteral("3553"), QStringLiteral("5335"), "Open Sans", 10, 4, -1), "3553");
}

TEST(TextRecognitionFiguresTest, KeepsTheNumbersOfAMonospacedLineApart)
{
    // Read as it stands, a line of 10 px numbers in a monospaced font comes back as one run of figures, however wide
    // the two spaces between them.
    const QStringList lines{QStringLiteral("13  537  667211  386  86  812"),
                            QStringLiteral("4052  77  918  2604  33  705"),
                            QStringLiteral("61  4488  290  7153  96  304")};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "light on dark" : "dark on light");
        const QString read = readOf(lines, "DejaVu Sans Mono", 10, false, dark, 20);
        EXPECT_EQ(numbersOf(read), numbersOf(lines.join(QLatin1Char(' ')))) << read.toStdString();
    }
}

TEST(TextRecognitionFiguresTest, KeepsThePointOfASmallNumberReadAgainAlone)
{
    // The engine doubts a small "7.5%" in its line; read alone and enlarged, it passes over the point as a speck, and
    // both enlargements agree on "75".
    const QStringList lines{QStringLiteral("+7.5% vs last week"), QStringLiteral("-2.8% vs last week"),
                            QStringLiteral("+1.5% vs last month"), QStringLiteral("4.6% of orders")};
    for (const auto& [family, size] : {std::pair{"DejaVu Sans", 12}, std::pair{"Liberation Sans", 16}}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(readOf(lines, family, size, false, false, 24).toStdString(),
                  lines.join(QLatin1Char('\n')).toStdString());
    }
}

/// What `readGlyphsAsTheirLikes` reads of `drawn`, words of a monospaced `family` drawn one glyph a cell, the engine
/// having read `engineRead` with a box round each glyph's ink.
std::string readAsTheirLikes(const QString& drawn, const QString& engineRead, const char* family)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(20);
    const int advance = qCeil(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
    QImage line(QSize(8 + advance * static_cast<int>(drawn.size()), 40), QImage::Format_Grayscale8);
    line.fill(255);
    QPainter painter(&line);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        painter.drawText(QPointF(4 + advance * i, 28), drawn.mid(i, 1));
    }
    painter.end();
    std::vector<std::vector<recognition::Symbol>> words(1);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        if (drawn[i] == QLatin1Char(' ')) {
            words.emplace_back();
            continue;
        }
        QRect ink;
        for (int y = 0; y < line.height(); ++y) {
            for (int x = 4 + advance * static_cast<int>(i); x < 4 + advance * static_cast<int>(i + 1); ++x) {
                ink = line.constScanLine(y)[x] < 200 ? ink.united(QRect(x, y, 1, 1)) : ink;
            }
        }
        words.back().push_back({engineRead.mid(i, 1), ink.left(), ink.top(), ink.right(), ink.bottom()});
    }
    std::vector<std::vector<recognition::Symbol>*> read;
    for (std::vector<recognition::Symbol>& word : words) {
        read.push_back(&word);
    }
    recognition::readGlyphsAsTheirLikes(read, line, 1);
    std::string text;
    for (const std::vector<recognition::Symbol>& word : words) {
        text += text.empty() ? "" : " ";
        for (const recognition::Symbol& symbol : word) {
            text += symbol.text.toStdString();
        }
    }
    return text;
}

TEST(TextRecognitionFiguresTest, ReadsAGlyphDrawnAsTheLettersOrFiguresOfItsBlockAsThem)
{
    // The l of "ls" is drawn as the l's of the words of letters, the zero of "0px" as those of the numbers: the engine
    // took them for a 1 and an O. The 1 of "1s" is drawn as the numbers' 1's, and stays.
    const QString drawn = QStringLiteral("-la local 100 11 ls 1s 0px");
    for (const char* family : {"DejaVu Sans Mono", "FreeMono"}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(readAsTheirLikes(drawn, QStringLiteral("-la local 100 11 1s 1s Opx"), family), drawn.toStdString());
    }
}

} // namespace
} // namespace lumetrove
