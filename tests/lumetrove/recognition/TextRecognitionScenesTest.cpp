#include "lumetrove/platform/TextRecognizer.h"
#include "tests/lumetrove/recognition/DrawnScreens.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace lumetrove {
namespace {

// Everyday screens the engine misreads in ways no one font shows: each scene is drawn in two families of other
// metrics, a humanist sans and a grotesque one (metric-compatible with the sans of office documents).
const std::array<const char*, 2> families{"DejaVu Sans", "Nimbus Sans"};

using testing::fontOf;

/// `lines` in `font`, `ink` on `ground`, one every 1.6 of the font's size.
QImage linesOn(const QStringList& lines, const QFont& font, QColor ink = QColor(0x1d, 0x1d, 0x1f),
               QColor ground = Qt::white)
{
    return testing::drawnLines(lines, font, ink, ground, font.pixelSize() * 32, font.pixelSize() * 8 / 5,
                               QPoint(14, 12));
}

QString read(const QImage& image)
{
    return sharedTextRecognizer()->recognize(image).joinedLines();
}

/// `text` with every figure a #: how its groups of figures stand.
std::string groupsOf(QString text)
{
    static const QRegularExpression figure(QStringLiteral("[0-9]"));
    return text.replace(figure, QStringLiteral("#")).toStdString();
}

TEST(TextRecognitionScenesTest, KeepsTheGroupsOfAccountCardPhoneAndTrackingNumbersAsDrawn)
{
    // Figures are as wide as each other in proportional fonts too, and their groups stand a space apart.
    const QStringList lines{QStringLiteral("IBAN DE89 2113 3147 1185 80"), QStringLiteral("Card 4111 1111 1111 1111"),
                            QStringLiteral("Phone +44 20 7946 0958"),
                            QStringLiteral("Tracking number 1Z 999 AA1 0123 4567 84")};
    for (const char* family : families) {
        for (const int size : {16, 13}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(size));
            EXPECT_EQ(groupsOf(read(linesOn(lines, fontOf(family, size)))), groupsOf(lines.join(QLatin1Char('\n'))));
        }
    }
}

TEST(TextRecognitionScenesTest, ReadsABoldHeadingOnAGradientAndWhiteTextInSaturatedBubbles)
{
    for (const char* family : families) {
        SCOPED_TRACE(family);
        QImage image(QSize(980, 330), QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, image.width(), 0);
        gradient.setColorAt(0, QColor(0xe0, 0xf2, 0xfe));
        gradient.setColorAt(1, QColor(0xfc, 0xe7, 0xf3));
        painter.fillRect(image.rect(), gradient);
        painter.setFont(fontOf(family, 52, true));
        painter.setPen(QColor(0x0f, 0x17, 0x2a));
        painter.drawText(QPoint(40, 90), QStringLiteral("Ship faster with Lumetrove"));
        painter.setFont(fontOf(family, 15));
        const QStringList bubbles{QStringLiteral("Are we still on for lunch today?"),
                                  QStringLiteral("Sure, see you at noon"), QStringLiteral("Great, booking a table")};
        for (int i = 0; i < bubbles.size(); ++i) {
            const QRect bubble(40 + 180 * i, 150 + 55 * i, 330, 40);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1d, 0x4e, 0xd8 + 0 * i));
            painter.drawRoundedRect(bubble, 18, 18);
            painter.setPen(Qt::white);
            painter.drawText(bubble.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, bubbles[i]);
        }
        painter.end();
        EXPECT_EQ(read(image).toStdString(),
                  ("Ship faster with Lumetrove\n" + bubbles.join(QLatin1Char('\n'))).toStdString());
    }
}

/// A checkbox of `box` with rounded corners: filled with `fill` and a white tick of `tickWidth` where ticked, else an
/// outline of `outline`.
void drawCheckbox(QPainter& painter, const QRectF& box, bool ticked, QColor fill, QColor outline, qreal tickWidth)
{
    const qreal side = box.width();
    if (ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(QPen(Qt::white, tickWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF{box.topLeft() + QPointF(side * 0.22, side * 0.52),
                                       box.topLeft() + QPointF(side * 0.42, side * 0.72),
                                       box.topLeft() + QPointF(side * 0.78, side * 0.3)});
    } else {
        painter.setPen(QPen(outline, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 3, 3);
    }
}

TEST(TextRecognitionScenesTest, ReadsNoShapeOfAToastACheckboxOrAMenuAsALetter)
{
    for (const char* family : families) {
        SCOPED_TRACE(family);
        QImage image(QSize(760, 300), QImage::Format_RGB32);
        image.fill(QColor(0xf3, 0xf4, 0xf6));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect toast(40, 30, 420, 56);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(toast.translated(0, 4).adjusted(-3, -1, 3, 5), 14, 14);
        painter.setBrush(QColor(0x1f, 0x29, 0x37));
        painter.drawRoundedRect(toast, 12, 12);
        painter.setFont(fontOf(family, 15));
        painter.setPen(Qt::white);
        painter.drawText(toast.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Invoice saved to Downloads"));
        painter.setPen(QColor(0x11, 0x18, 0x27));
        const QStringList options{QStringLiteral("Remember me"), QStringLiteral("Send me the newsletter")};
        for (int i = 0; i < options.size(); ++i) {
            const QRect box(40, 130 + 40 * i, 18, 18);
            painter.setPen(QPen(QColor(0x25, 0x63, 0xeb), 2));
            painter.setBrush(i == 0 ? QColor(0x25, 0x63, 0xeb) : QColor(Qt::white));
            painter.drawRoundedRect(box, 3, 3);
            if (i == 0) {
                painter.setPen(QPen(Qt::white, 2.2));
                painter.drawPolyline(QPolygonF{QPointF(44, 139), QPointF(48, 143), QPointF(54, 135)});
            }
            painter.setPen(QColor(0x11, 0x18, 0x27));
            painter.drawText(QPoint(70, 145 + 40 * i), options[i]);
        }
        painter.drawText(QPoint(40, 250), QStringLiteral("Theme"));
        painter.drawText(QPoint(120, 250), QStringLiteral("Dark \u25BE"));
        painter.end();
        EXPECT_EQ(read(image).toStdString(),
                  "Invoice saved to Downloads\nRemember me\nSend me the newsletter\nTheme Dark");
    }
}

TEST(TextRecognitionScenesTest, ReadsEveryBubbleOfAStackOfUnlikeLengthsOnADarkPage)
{
    // A long bubble above a short one: the page around the short one is as much of their block as the bubbles' fill.
    const QStringList bubbles{QStringLiteral("Moved the standup to half past ten tomorrow"),
                              QStringLiteral("Sounds good")};
    for (const char* family : families) {
        SCOPED_TRACE(family);
        QImage image(QSize(800, 160), QImage::Format_RGB32);
        image.fill(QColor(0x1c, 0x1c, 0x1e));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = fontOf(family, 15);
        painter.setFont(font);
        for (int i = 0; i < bubbles.size(); ++i) {
            const int width = QFontMetrics(font).horizontalAdvance(bubbles[i]) + 36;
            const QRect bubble(760 - width, 30 + 58 * i, width, 36);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x8b, 0x45, 0xe6));
            painter.drawRoundedRect(bubble, 18, 18);
            painter.setPen(Qt::white);
            painter.drawText(bubble, Qt::AlignCenter, bubbles[i]);
        }
        painter.end();
        EXPECT_EQ(read(image).toStdString(), bubbles.join(QLatin1Char('\n')).toStdString());
    }
}

TEST(TextRecognitionScenesTest, ReadsNoTickBoxOrArrowOfASettingsPaneAsALetter)
{
    // Large checkboxes, a tick in a filled one and an empty rounded square, and drop-down menus whose arrow stands
    // in a filled field: the engine reads the tick and the arrow as a "v" and the empty box as an "O", surely enough.
    for (const char* family : families) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(family) + (dark ? ", dark" : ", light"));
            constexpr int size = 18;
            const QColor ink = dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1d, 0x1d, 0x1f);
            QImage image(QSize(640, 420), QImage::Format_RGB32);
            image.fill(dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(0xfa, 0xfa, 0xfb));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(fontOf(family, size));
            const QStringList labels{QStringLiteral("Show previews"), QStringLiteral("Play a sound"),
                                     QStringLiteral("Start at login")};
            for (int i = 0; i < labels.size(); ++i) {
                const qreal side = size * 1.2, top = 40 + i * size * 2.4;
                drawCheckbox(painter, QRectF(40, top, side, side), i != 1, QColor(0x5b, 0x3f, 0xd6),
                             QColor(0x8e, 0x8e, 0x93), std::max(1.5, side / 8));
                painter.setPen(ink);
                painter.drawText(QPointF(40 + side * 1.6, top + size), labels[i]);
            }
            const QStringList menus{QStringLiteral("English"), QStringLiteral("Weekly")};
            for (int i = 0; i < menus.size(); ++i) {
                const QRectF field(180, 240 + i * size * 3, 180, size * 2.2);
                painter.setPen(Qt::NoPen);
                painter.setBrush(dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe9, 0xe9, 0xee));
                painter.drawRoundedRect(field, 6, 6);
                painter.setPen(ink);
                const qreal baseline = field.center().y() + QFontMetricsF(painter.font()).capHeight() / 2;
                painter.drawText(QPointF(40, baseline), i == 0 ? QStringLiteral("Language") : QStringLiteral("Digest"));
                painter.drawText(QPointF(field.left() + 10, baseline), menus[i] + QStringLiteral(" \u25BE"));
            }
            painter.end();
            const QStringList words =
                read(image).split(QRegularExpression(QStringLiteral("[^A-Za-z]+")), Qt::SkipEmptyParts);
            for (const char* mark : {"v", "V", "o", "O", "x"}) {
                EXPECT_FALSE(words.contains(QLatin1String(mark))) << words.join(QLatin1Char(' ')).toStdString();
            }
            const QString drawn = (labels + menus).join(QLatin1Char(' ')) + QStringLiteral(" Language Digest");
            for (const QString& word : drawn.split(QLatin1Char(' '))) {
                EXPECT_TRUE(words.contains(word)) << word.toStdString();
            }
        }
    }
}

TEST(TextRecognitionScenesTest, ReadsNoCrossClosingAToastOnTheLineOfALabelLevelWithIt)
{
    // Checkboxes with their labels on the left; toasts stacked on the right, the cross that closes the first level
    // with the second label. The engine reads the cross surely as an "x", and the crosses stand in a column as the
    // labels do, so that each joins the label on its row.
    for (const char* family : {"Nimbus Sans", "Noto Sans"}) {
        SCOPED_TRACE(family);
        constexpr int size = 15;
        QImage image(QSize(1280, 560), QImage::Format_RGB32);
        image.fill(QColor(0xfa, 0xfa, 0xfa));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QStringList titles{QStringLiteral("Backup finished"), QStringLiteral("Update ready"),
                                 QStringLiteral("New message")};
        for (int i = 0; i < titles.size(); ++i) {
            const QRectF toast(760, 120 + 150 * i, 460, 110);
            painter.setPen(Qt::NoPen);
            for (int layer = 8; layer >= 2; layer -= 2) {
                painter.setBrush(QColor(0, 0, 0, 22));
                painter.drawRoundedRect(toast.translated(0, layer).adjusted(-layer, -layer / 2.0, layer, layer),
                                        14 + layer, 14 + layer);
            }
            painter.setBrush(QColor(0x2c, 0x2c, 0x2e));
            painter.drawRoundedRect(toast, 14, 14);
            painter.setFont(fontOf(family, size, true));
            painter.setPen(Qt::white);
            painter.drawText(toast.topLeft() + QPointF(24, 42), titles[i]);
            painter.setPen(QPen(Qt::white, 1.6));
            const QPointF cross = toast.topRight() + QPointF(-26, 24);
            painter.drawLine(cross + QPointF(-5, -5), cross + QPointF(5, 5));
            painter.drawLine(cross + QPointF(-5, 5), cross + QPointF(5, -5));
        }
        painter.setFont(fontOf(family, size));
        const QStringList labels{QStringLiteral("Send me a weekly summary"), QStringLiteral("Show previews"),
                                 QStringLiteral("Play a sound"), QStringLiteral("Start at login")};
        for (int i = 0; i < labels.size(); ++i) {
            const qreal top = 100 + i * size * 2.4, side = size * 1.2;
            drawCheckbox(painter, QRectF(60, top, side, side), i % 2 == 0, QColor(0x2d, 0x9c, 0xdb),
                         QColor(0x6e, 0x6e, 0x73), 2);
            painter.setPen(QColor(0x1d, 0x1d, 0x1f));
            painter.drawText(QPointF(60 + size * 2, top + size), labels[i]);
        }
        painter.end();
        const QStringList words =
            read(image).toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts);
        EXPECT_FALSE(words.contains(QStringLiteral("x"))) << words.join(QLatin1Char(' ')).toStdString();
        for (const QString& word : (labels + titles).join(QLatin1Char(' ')).toLower().split(QLatin1Char(' '))) {
            EXPECT_TRUE(words.contains(word)) << word.toStdString();
        }
    }
}

TEST(TextRecognitionScenesTest, ReadsNoButtonOfAWindowsTitleBarAsALetter)
{
    // A small window: its title centred on a title bar, the window menu's icon at its left and minimise, maximise and
    // close at its right, light glyphs in outlined squares, above a few lines of text.
    const QStringList lines{QStringLiteral("Invoice 2026-117"), QStringLiteral("Meeting in room 4B at Q4 review"),
                            QStringLiteral("Ship faster with Lumetrove")};
    for (const char* family : families) {
        SCOPED_TRACE(family);
        QImage image(QSize(520, 150), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QLinearGradient bar(0, 0, 0, 22);
        bar.setColorAt(0, QColor(0xa8, 0xc4, 0xe8));
        bar.setColorAt(1, QColor(0x6f, 0x94, 0xc8));
        painter.fillRect(QRect(0, 0, 520, 22), bar);
        const QColor dark(0x20, 0x2a, 0x3a), light(0xf4, 0xf6, 0xfa);
        painter.setFont(fontOf(family, 11, true));
        painter.setPen(dark);
        painter.drawText(QRect(0, 0, 520, 22), Qt::AlignCenter, QStringLiteral("Notes"));
        painter.drawRect(QRect(5, 5, 14, 11));
        painter.fillRect(QRect(6, 6, 13, 3), dark);
        for (int i = 0; i < 3; ++i) {
            const QRect button(460 + 18 * i, 4, 13, 13);
            painter.setPen(QColor(0x4a, 0x6a, 0x90));
            painter.drawRect(button);
            const QRect glyph = button.adjusted(4, 4, -3, -3);
            if (i == 0) {
                painter.fillRect(QRect(glyph.left(), glyph.bottom() - 1, glyph.width(), 2), light);
            } else if (i == 1) {
                painter.fillRect(QRect(glyph.left(), glyph.top(), glyph.width(), 2), light);
                painter.setPen(light);
                painter.drawRect(glyph.adjusted(0, 0, -1, -1));
            } else {
                painter.setPen(QPen(light, 2));
                painter.drawLine(glyph.topLeft(), glyph.bottomRight());
                painter.drawLine(glyph.bottomLeft(), glyph.topRight());
            }
        }
        painter.setFont(fontOf(family, 18));
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i) {
            painter.drawText(QPoint(8, 48 + 28 * i), lines[i]);
        }
        painter.end();
        EXPECT_EQ(read(image).toStdString(), ("Notes\n" + lines.join(QLatin1Char('\n'))).toStdString());
    }
}

TEST(TextRecognitionScenesTest, ReadsAWindowsTitleWithoutTheButtonsOnItsLineAndKeepsWordsOfRepeatedLetters)
{
    // A captured window: its title centred on a bar with the window's three buttons on the title's line, light with
    // coloured discs holding small close, maximise and minimise glyphs at its start, or dark with outlined squares
    // holding them at its end. Below, words whose letters repeat, alike and evenly spaced, as the buttons do.
    const QStringList body{QStringLiteral("Type OOO then xxx or 000 here"), QStringLiteral("VOLUME III OF THE SERIES")};
    for (const char* family : families) {
        for (const bool round : {true, false}) {
            SCOPED_TRACE(std::string(family) + (round ? " round" : " square"));
            QImage image(QSize(640, 140), QImage::Format_RGB32);
            image.fill(round ? QColor(0xfa, 0xfa, 0xfb) : QColor(0x1c, 0x1c, 0x1e));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor ink = round ? QColor(0x1d, 0x1d, 0x1f) : QColor(0xe8, 0xe8, 0xea);
            painter.fillRect(QRect(0, 0, 640, 32), round ? QColor(0xe6, 0xe6, 0xea) : QColor(0x2b, 0x2b, 0x2e));
            const QList<QColor> lights{QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
            for (int i = 0; i < 3; ++i) {
                const QRectF button = round ? QRectF(14 + 20 * i, 10, 12, 12) : QRectF(560 + 26 * i, 8, 16, 16);
                const QPointF c = button.center();
                if (round) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(lights[i]);
                    painter.drawEllipse(button);
                    painter.setPen(QPen(QColor(0, 0, 0, 150), 1.2));
                } else {
                    painter.setPen(QPen(ink, 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(button);
                    painter.setPen(QPen(ink, 1.3));
                }
                painter.setBrush(Qt::NoBrush);
                // Close, maximise, minimise.
                const qreal r = round ? 3 : 4;
                if (i == (round ? 0 : 2)) {
                    painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
                    painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
                } else if (i == 1) {
                    painter.drawRect(QRectF(c - QPointF(r, r), c + QPointF(r, r)));
                } else {
                    painter.drawLine(c + QPointF(-r, round ? 0 : r), c + QPointF(r, round ? 0 : r));
                }
            }
            painter.setFont(fontOf(family, 14, true));
            painter.setPen(ink);
            painter.drawText(QRectF(0, 0, 640, 32), Qt::AlignCenter, QStringLiteral("Scene"));
            painter.setFont(fontOf(family, 16));
            for (int i = 0; i < body.size(); ++i) {
                painter.drawText(QPointF(20, 80 + 30 * i), body[i]);
            }
            painter.end();
            // Every word shown, and no other: the window's words may be read in either order.
            const auto sorted = [](const QString& text) {
                QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
                words.sort();
                return words.join(QLatin1Char(' ')).toStdString();
            };
            EXPECT_EQ(sorted(read(image)), sorted(QStringLiteral("Scene ") + body.join(QLatin1Char(' '))));
        }
    }
}

TEST(TextRecognitionScenesTest, PutsNoPointInsideAWordWhereAGlyphsFootStandsApart)
{
    // At 14 px the foot of the serif s of "August" stands apart from the s under the box of the t as well.
    const QStringList lines{QStringLiteral("Read the Guide"), QStringLiteral("Subscribe to our newsletter"),
                            QStringLiteral("Published 14 August 2025")};
    for (const char* family : {"Nimbus Roman", "Nimbus Sans", "DejaVu Serif"}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(read(linesOn(lines, fontOf(family, 14))).toStdString(), lines.join(QLatin1Char('\n')).toStdString());
    }
}

TEST(TextRecognitionScenesTest, KeepsAFigureBeforeOrAfterALetterInAToast)
{
    // The engine's box of the 4 of "Q4" spans the Q too, and at a few pixels the blank of "4B" is as wide as a space.
    const QStringList texts{QStringLiteral("Meeting moved to room 4B"), QStringLiteral("Q4 report is ready"),
                            QStringLiteral("Invoice for March 2026 sent")};
    for (const char* family : families) {
        for (const int size : {13, 14}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(size));
            EXPECT_EQ(read(testing::toasts(texts, fontOf(family, size))).toStdString(),
                      texts.join(QLatin1Char('\n')).toStdString());
        }
    }
}

/// Draws `lines` on `image` in white with a dark shadow down to the right, as captions on a picture: the first at
/// (24, 50), one every `spacing` pixels, line `i` in `font(i)`.
void drawShadowedCaptions(QImage& image, const QStringList& lines, int spacing, const std::function<QFont(int)>& font)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < lines.size(); ++i) {
        painter.setFont(font(i));
        const QPoint at(24, 50 + spacing * i);
        painter.setPen(QColor(0, 0, 0, 140));
        painter.drawText(at + QPoint(2, 2), lines[i]);
        painter.setPen(Qt::white);
        painter.drawText(at, lines[i]);
    }
}

TEST(TextRecognitionScenesTest, ReadsWhiteCaptionsWithAShadowOnAGrainyPictureThatLightensAcrossThem)
{
    // A photo under its captions: grain in every pixel, and a ground that lightens from left to right across each
    // line, from far below the white of the letters to much nearer it; each caption casts a dark shadow down
    // to the right, so its letters touch something darker than the ground along one side.
    const QStringList lines{QStringLiteral("Release result string target"),
                            QStringLiteral("Cover action cloud normal")};
    for (const char* family : families) {
        SCOPED_TRACE(family);
        QImage image(QSize(560, 150), QImage::Format_RGB32);
        std::mt19937 random(7);
        std::normal_distribution<float> grain(0, 14);
        for (int y = 0; y < image.height(); ++y) {
            auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int level = 100 + 70 * x / image.width();
                const auto noisy = [&](int base) { return std::clamp(int(base + grain(random)), 0, 255); };
                pixels[x] = qRgb(noisy(level), noisy(level - 10), noisy(level - 25));
            }
        }
        drawShadowedCaptions(image, lines, 60, [family](int i) { return fontOf(family, i == 0 ? 15 : 18); });
        EXPECT_EQ(read(image).toStdString(), lines.join(QLatin1Char('\n')).toStdString());
    }
}

TEST(TextRecognitionScenesTest, ReadsBoldCaptionsStraightOnAPhotoToTheirFirstAndLastLetters)
{
    // Bold white captions with a shadow straight on a photo, at twice the pixels: soft patches of colour under grain
    // in every pixel, a few pixels from the first and last strokes of each word.
    const QStringList captions{QStringLiteral("Process email update"), QStringLiteral("Margin amount monitor circle")};
    for (const unsigned seed : {9U, 11U}) {
        for (const char* family : families) {
            SCOPED_TRACE(std::string(family) + ", photo " + std::to_string(seed));
            constexpr int ratio = 2;
            QImage image(QSize(720, 170) * ratio, QImage::Format_RGB32);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> hue(0, 359), saturation(40, 200), value(40, 250);
            {
                QPainter paint(&image);
                QLinearGradient sky(0, 0, image.width(), image.height());
                sky.setColorAt(0, QColor::fromHsv(hue(random), 120, 200));
                sky.setColorAt(1, QColor::fromHsv(hue(random), 150, 90));
                paint.fillRect(image.rect(), sky);
                paint.setRenderHint(QPainter::Antialiasing);
                paint.setPen(Qt::NoPen);
                for (int patch = 0; patch < 8; ++patch) {
                    paint.setBrush(QColor::fromHsv(hue(random), saturation(random), value(random), 110));
                    std::uniform_int_distribution<int> x(0, image.width()), y(0, image.height()),
                        across(20, image.width() / 3), down(20, image.height() / 3);
                    paint.drawEllipse(QPointF(x(random), y(random)), across(random), down(random));
                }
            }
            std::normal_distribution<float> grain(0, 14);
            for (int y = 0; y < image.height(); ++y) {
                auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const auto noisy = [&](int level) { return std::clamp(int(level + grain(random)), 0, 255); };
                    pixels[x] = qRgb(noisy(qRed(pixels[x])), noisy(qGreen(pixels[x])), noisy(qBlue(pixels[x])));
                }
            }
            image.setDevicePixelRatio(ratio);
            drawShadowedCaptions(image, captions, 70,
                                 [family](int i) { return fontOf(family, i == 0 ? 32 : 34, true); });
            EXPECT_EQ(read(image).toStdString(), captions.join(QLatin1Char('\n')).toStdString());
        }
    }
}

TEST(TextRecognitionScenesTest, ReadsTheLettersBesideTheHyphensOfSmallListingsAsTheyAre)
{
    // At 9 to 11 px a hyphen touches the stem of the r beside it, and the two are one piece: a t or an f. Each reading
    // of the block must see them apart, or its t, read surely, outvotes the others' r.
    const QStringList lines{QStringLiteral("-rw-r--r-- 1 design staff 61095 Mar 18 07:27 screen.txt"),
                            QStringLiteral("-rw-r--r-- 1 create staff 57058 Jun 17 03:21 minute.txt")};
    static const QRegularExpression apart(QStringLiteral("[^A-Za-z0-9]+"));
    struct Listing {
        const char* family;
        int size;
        bool dark;
    };
    for (const Listing& listing :
         {Listing{"Nimbus Sans", 11, false}, Listing{"Noto Sans", 9, true}, Listing{"Cantarell", 9, false}}) {
        SCOPED_TRACE(std::string(listing.family) + " " + std::to_string(listing.size));
        const QFont font = fontOf(listing.family, listing.size);
        const QString text =
            read(listing.dark ? linesOn(lines, font, QColor(0xd4, 0xd4, 0xd4), QColor(0x1e, 0x1e, 0x1e))
                              : linesOn(lines, font));
        const QStringList words = text.split(apart, Qt::SkipEmptyParts);
        EXPECT_EQ(words.count(QStringLiteral("r")), 4) << text.toStdString();
        EXPECT_EQ(words.count(QStringLiteral("t")) + words.count(QStringLiteral("f")), 0) << text.toStdString();
    }
}

} // namespace
} // namespace lumetrove
