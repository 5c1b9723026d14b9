#include "lumetrove/recognition/TextRecognitionBlocks.h"

#include "lumetrove/recognition/TextRecognitionLevels.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <random>

namespace lumetrove::recognition {
namespace {

/// A picture as a camera takes it: soft patches of colour under grain of every pixel, from `seed`.
QImage grainyPicture(QSize size, unsigned seed)
{
    QImage picture(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    {
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, size.width(), size.height());
        sky.setColorAt(0, QColor::fromHsv(210, 120, 200));
        sky.setColorAt(1, QColor::fromHsv(20, 150, 90));
        painter.fillRect(picture.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int patch = 0; patch < 12; ++patch) {
            painter.setBrush(
                QColor::fromHsv(int(random() % 360), 40 + int(random() % 160), 40 + int(random() % 210), 110));
            painter.drawEllipse(QPointF(random() % size.width(), random() % size.height()), 20 + random() % 200,
                                20 + random() % 120);
        }
    }
    std::normal_distribution<float> grain(0, 14);
    for (int y = 0; y < picture.height(); ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const auto noisy = [&](int level) { return std::clamp(int(level + grain(random)), 0, 255); };
            pixels[x] = qRgb(noisy(qRed(pixels[x])), noisy(qGreen(pixels[x])), noisy(qBlue(pixels[x])));
        }
    }
    return picture;
}

/// The leaves that the cut finds in `image`, read as the recogniser reads it: in a margin of its edge's ground,
/// its boxes in the image's own pixels.
std::vector<QRect> leavesOf(const QImage& image)
{
    constexpr int margin = 6;
    const QImage gray = withMargin(opaqueGray(image), margin);
    const QImage colour = withMargin(image.convertToFormat(QImage::Format_RGB32), margin);
    std::vector<QRect> leaves = cutIntoLeaves(gray, colour, 1);
    for (QRect& leaf : leaves) {
        leaf.translate(-margin, -margin);
    }
    return leaves;
}

/// How much of `line`'s width `leaves` cover; each leaf that covers some must lie in the line alone (lower than twice
/// its height) and within `within`.
int widthCovered(const std::vector<QRect>& leaves, const QRect& line, const QRect& within)
{
    int covered = 0;
    for (const QRect& leaf : leaves) {
        const QRect shared = leaf.intersected(line);
        if (shared.isEmpty()) {
            continue;
        }
        covered += shared.width();
        EXPECT_LT(leaf.height(), 2 * line.height());
        EXPECT_TRUE(within.contains(leaf));
    }
    return covered;
}

TEST(TextRecognitionBlocksTest, CutsTheLinesOfASeeThroughPanelOverAGrainyPictureApart)
{
    // Over a photo, every pixel differs from its neighbours by as much as a faint letter's edge: counted as text,
    // that grain left no row blank, and the whole screen was one block, read as one blot ("aa", "=").
    for (const char* family : {"DejaVu Sans", "Nimbus Sans"}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(family) + (dark ? " dark" : " light"));
            QImage image = grainyPicture(QSize(900, 520), dark ? 7 : 3);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF panel(420, 60, 420, 260);
            QPainterPath rounded;
            rounded.addRoundedRect(panel, 18, 18);
            painter.fillPath(rounded, dark ? QColor(20, 20, 24, 150) : QColor(255, 255, 255, 170));
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(14);
            painter.setFont(font);
            painter.setPen(dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1a, 0x1a, 0x1a));
            std::vector<QRect> lines;
            const QStringList texts{QStringLiteral("Tuesday 15:39 Version margin"),
                                    QStringLiteral("Wednesday 8:37 Online credit"),
                                    QStringLiteral("Friday 15:53 Partner honest")};
            for (int i = 0; i < texts.size(); ++i) {
                const QPoint at(448, 120 + 36 * i);
                painter.drawText(at, texts[i]);
                lines.push_back(painter.fontMetrics().tightBoundingRect(texts[i]).translated(at));
            }
            painter.end();
            const std::vector<QRect> leaves = leavesOf(image);
            for (size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(texts[static_cast<int>(i)].toStdString());
                // The line lies in leaves of its own: none reaches the line above or below it, nor out of the panel.
                EXPECT_GE(widthCovered(leaves, lines[i], panel.toRect()), lines[i].width() * 9 / 10);
            }
        }
    }
}

TEST(TextRecognitionBlocksTest, CutsNoBlockOutOfTheGrainAlongTheEdgesOfAPicture)
{
    // The picture's edge against the margin the image is read in is a straight edge that the grain breaks into
    // pieces: each was taken for text, and a strip along the edge was read as marks and letters.
    for (const unsigned seed : {3u, 11u}) {
        SCOPED_TRACE(seed);
        const QImage image = grainyPicture(QSize(700, 400), seed);
        for (const QRect& leaf : leavesOf(image)) {
            EXPECT_TRUE(image.rect().adjusted(3, 3, -3, -3).contains(leaf))
                << leaf.x() << "," << leaf.y() << " " << leaf.width() << "x" << leaf.height();
        }
    }
}

TEST(TextRecognitionBlocksTest, KeepsTheLettersOfShadowedWhiteCaptionsOnAGrainyPicture)
{
    // White captions with a dark shadow, each under a bold heading: the letters of a line stand so close that their
    // edges outnumbered the grain's steps around them, the grain was measured above the letters' own steps, and the
    // line fell into pieces that left letters out.
    for (const char* family : {"DejaVu Sans", "Nimbus Sans"}) {
        for (const unsigned seed : {1u, 4u}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(seed));
            QImage image = grainyPicture(QSize(900, 520), seed);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QFont heading(QString::fromLatin1(family));
            heading.setPixelSize(40);
            heading.setBold(true);
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(22);
            const QStringList texts{QStringLiteral("Harbour lantern window signal"),
                                    QStringLiteral("Silver morning river garden"),
                                    QStringLiteral("Archive channel token counter")};
            std::vector<QRect> lines;
            const auto shadowed = [&](QPoint at, const QFont& shown, const QString& text) {
                painter.setFont(shown);
                painter.setPen(QColor(0, 0, 0, 140));
                painter.drawText(at + QPoint(2, 2), text);
                painter.setPen(Qt::white);
                painter.drawText(at, text);
            };
            for (int i = 0; i < texts.size(); ++i) {
                const QPoint at(40 + 420 * (i % 2), 180 + 150 * (i / 2));
                shadowed(at + QPoint(0, -60), heading, QStringLiteral("Memory table"));
                shadowed(at, font, texts[i]);
                lines.push_back(painter.fontMetrics().tightBoundingRect(texts[i]).translated(at));
            }
            painter.end();
            const std::vector<QRect> leaves = leavesOf(image);
            for (size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(texts[static_cast<int>(i)].toStdString());
                EXPECT_GE(8 * widthCovered(leaves, lines[i], image.rect()), 7 * lines[i].width());
            }
        }
    }
}

} // namespace
} // namespace lumetrove::recognition
