#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionBlocks.h"
#include "lumetrove/recognition/TextRecognitionRules.h"
#include "tests/lumetrove/RecognitionHelpers.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace lumetrove {
namespace {

/// `lines` drawn in `family` at `pixelSize`, one line every 6/5 of it, in `ink` on `ground`.
QImage drawnLines(const QStringList& lines, const QString& family, int pixelSize, QColor ground, QColor ink)
{
    const int pitch = pixelSize * 6 / 5;
    QImage image(QSize(pixelSize * 36, 20 + pitch * static_cast<int>(lines.size())), QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(8, 10 + pixelSize + pitch * i), lines[i]);
    }
    painter.end();
    return image;
}

TEST(TextRecognitionColumnsTest, ReadsTheSmallLettersOfAColumnStandingApartInTheirCase)
{
    // The permissions of a terminal listing stand a space apart from the rest of their lines, in a column of
    // small letters only: read on their own, as high as capitals, they come out "-rwXr-Xr-X" or "PWXP-XP-X".
    const QStringList lines{QStringLiteral("-rwxr-xr-x 1 root root   14280 2023-01-11 15:30 convert"),
                            QStringLiteral("-rw-r--r-- 1 root root    3472 2022-05-26 05:43 notes.txt"),
                            QStringLiteral("drwxr-xr-x 2 root root    4096 2024-11-21 20:01 share"),
                            QStringLiteral("-rwxr-xr-x 1 root root 2057824 2026-08-09 03:55 xvfb-run"),
                            QStringLiteral("-rw-r--r-- 1 root root     531 2021-08-18 11:00 todo.md"),
                            QStringLiteral("-rwxr-xr-x 1 root root   31040 2024-11-21 20:01 addpart")};
    for (const int pixelSize : {14, 20}) {
        SCOPED_TRACE(pixelSize);
        const auto read = sharedTextRecognizer()
                              ->recognize(drawnLines(lines, QStringLiteral("DejaVu Sans Mono"), pixelSize, Qt::black,
                                                     QColor(0xe0, 0xe0, 0xe0)))
                              .lines;
        ASSERT_EQ(read.size(), lines.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].text.section(QLatin1Char(' '), 0, 0).toStdString(),
                      lines[static_cast<int>(i)].left(10).toStdString());
        }
    }
}

TEST(TextRecognitionColumnsTest, ReadsATableHeaderInTheOrderOfItsCells)
{
    // Two cells of the header may be joined on their row around the cells between them before the header is.
    const QStringList lines{QStringLiteral("Item        Qty    Price     Total"),
                            QStringLiteral("Relay-676      83    198.72   16493.76"),
                            QStringLiteral("Bolt-384       13     95.94    1247.22"),
                            QStringLiteral("Panel-48      150     77.02   11553.00"),
                            QStringLiteral("Relay-81       23    569.38   13095.74"),
                            QStringLiteral("Relay-70       62    119.89    7433.18"),
                            QStringLiteral("Bolt-980      212    742.15  157335.80")};
    const auto read = sharedTextRecognizer()
                          ->recognize(drawnLines(lines, QStringLiteral("DejaVu Sans Mono"), 16,
                                                 QColor(0x00, 0x2b, 0x36), QColor(0x93, 0xa1, 0xa1)))
                          .lines;
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front().text.toStdString(), "Item Qty Price Total");
}

/// A lone 0 before a command's name, a count of nothing in a column of figures: a round O to the engine.
QStringList processList()
{
    QStringList lines;
    for (const char* command : {"kthreadd", "pool_workqueue", "kworker/R-rcu_gp", "rcu_preempt", "migration",
                                "ksoftirqd", "rcu_exp_gp_kthread_worker"}) {
        lines << QStringLiteral("2 root    0.0  0.0    0 ") + QString::fromLatin1(command);
    }
    return lines;
}

TEST(TextRecognitionColumnsTest, ReadsALoneZeroAmongNumbersAsAFigure)
{
    const QStringList lines = processList();
    for (const auto& [family, pixelSize] : {std::pair{"DejaVu Sans", 22}, std::pair{"DejaVu Serif", 17}}) {
        SCOPED_TRACE(family);
        const QString read =
            sharedTextRecognizer()
                ->recognize(drawnLines(lines, QString::fromLatin1(family), pixelSize, Qt::white, Qt::black))
                .joinedLines();
        EXPECT_EQ(read.count(QStringLiteral(" 0 ")), lines.size()) << read.toStdString();
    }
}

TEST(TextRecognitionColumnsTest, ARuleSwitchedOffIsLeftOutHereAndInHelpersStartedWithItOffInTheirEnvironment)
{
    const QImage image = drawnLines(processList(), QStringLiteral("DejaVu Sans"), 22, Qt::white, Qt::black);
    const auto zeros = [](const RecognizedText& read) { return read.joinedLines().count(QStringLiteral(" 0 ")); };
    // The lone zeros are read as figures by the two rules each: as zeros beside numbers, and as glyphs drawn as the
    // zeros of the numbers.
    setRecognitionRuleEnabled("lone-zeros", false);
    setRecognitionRuleEnabled("glyphs-alike", false);
    EXPECT_LT(zeros(makeTesseractTextRecognizer()->recognize(image)), 7);
    setRecognitionRuleEnabled("lone-zeros", true);
    setRecognitionRuleEnabled("glyphs-alike", true);
    EXPECT_EQ(zeros(makeTesseractTextRecognizer()->recognize(image)), 7);

    qputenv("LUMETROVE_RECOGNITION_RULES_OFF", " no-such-rule, lone-zeros,glyphs-alike");
    const int helperZeros = zeros(makeHelperProcessTextRecognizer(testing::builtRecognitionHelper())->recognize(image));
    qunsetenv("LUMETROVE_RECOGNITION_RULES_OFF");
    EXPECT_LT(helperZeros, 7);
    EXPECT_TRUE(recognitionRuleEnabled("lone-zeros")) << "the environment is read once, as the process starts";

    std::set<std::string_view> names;
    for (const RecognitionRule& rule : recognitionRules()) {
        EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
        EXPECT_FALSE(rule.reason.empty()) << rule.name;
    }
}

TEST(TextRecognitionColumnsTest, TheImageIsCutForItsPlainReadingBetweenBlocksAndAcrossNoText)
{
    // Three paragraphs one above the other, a line of text between the last two that no block holds (the cut may
    // miss text: the plain reading is there to read it), and a divider down the whole image beside them.
    QImage gray(QSize(2000, 1100), QImage::Format_Grayscale8);
    gray.fill(235);
    QPainter painter(&gray);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    std::vector<recognition::TextBlock> blocks;
    for (const int top : {40, 420, 820}) {
        for (int line = 0; line < 6; ++line) {
            painter.drawText(QPoint(40, top + 16 + 22 * line),
                             QStringLiteral("Paragraph text that runs on along a line of the column"));
        }
        blocks.push_back(recognition::TextBlock{QRect(36, top, 560, 6 * 22 + 4), 22});
    }
    const QRect missed(40, 680, 500, 24);
    painter.drawText(QPoint(40, 696), QStringLiteral("A caption the cut passed over lies here"));
    painter.drawLine(QPoint(1400, 0), QPoint(1400, 1099));
    painter.end();
    const QRect area = gray.rect();

    const std::vector<QRect> pieces = recognition::piecesBetweenBlocks(gray, area, blocks, 3, 1);
    ASSERT_EQ(pieces.size(), 3u);
    qint64 covered = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        covered += qint64(pieces[i].width()) * pieces[i].height();
        for (size_t j = i + 1; j < pieces.size(); ++j) {
            EXPECT_FALSE(pieces[i].intersects(pieces[j]));
        }
    }
    EXPECT_EQ(covered, qint64(area.width()) * area.height()); // together, the whole image
    for (const QRect& must : {blocks[0].area, blocks[1].area, blocks[2].area, missed}) {
        EXPECT_EQ(std::count_if(pieces.begin(), pieces.end(), [&](const QRect& piece) { return piece.contains(must); }),
                  1);
    }
    // A single block is not cut, nor an image too small for pieces a quarter of a full-HD screen each.
    const std::vector<QRect> whole = recognition::piecesBetweenBlocks(gray, area, {blocks[0]}, 3, 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole.front(), area);
    const QRect small(0, 0, 1280, 800);
    EXPECT_EQ(recognition::piecesBetweenBlocks(gray, small, {blocks[0], blocks[1]}, 3, 1), std::vector<QRect>{small});
}

TEST(TextRecognitionColumnsTest, ReadsTheLineBelowAFramedListWhoseLettersTouchTheFrame)
{
    // A dark list drawn without padding: its letters touch its frame, whose edge their smoothed pixels break. The
    // frame, left in, held the list and the light line below it together as one block, read against the list.
    const QStringList rows{
        QStringLiteral("a91f03cd  4e 0b 7c 22 d8 61 f0 3a"), QStringLiteral("5c27be80  19 e4 a3 06 5d c2 8b 77"),
        QStringLiteral("e03d94b1  b5 2a 60 cf 13 9e 44 d1"), QStringLiteral("7b8862fa  08 f3 5e a1 c7 32 6d 90"),
        QStringLiteral("0d4fa57e  e9 71 2c b8 04 af 36 5b"), QStringLiteral("c61b09d3  3f 8a d5 67 e0 1c 92 4e"),
        QStringLiteral("92ef4c06  56 bd 03 7a 98 e1 2f c4"), QStringLiteral("38a7d1e5  a0 14 f6 89 3b 57 ce 62")};
    for (const int pixelSize : {11, 12}) {
        SCOPED_TRACE(pixelSize);
        const int pitch = pixelSize * 3 / 2;
        QImage image(QSize(pixelSize * 22, pitch * static_cast<int>(rows.size()) + 8 + 2 * pixelSize),
                     QImage::Format_RGB32);
        image.fill(QColor(0xef, 0xef, 0xef));
        QPainter painter(&image);
        const QRect list(0, 0, image.width(), pitch * static_cast<int>(rows.size()) + 8);
        painter.fillRect(list, QColor(0x1e, 0x1e, 0x1e));
        painter.setPen(QColor(0x56, 0x56, 0x56));
        painter.drawRect(list.adjusted(0, 0, -1, -1));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(pixelSize);
        painter.setFont(font);
        painter.setPen(QColor(0x9c, 0xdc, 0xfe));
        for (int i = 0; i < rows.size(); ++i) {
            painter.drawText(QPoint(1, 4 + pixelSize + pitch * i), rows[i]);
        }
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.drawText(QPoint(2, list.bottom() + 4 + pixelSize), QStringLiteral("Done - 12 files, 2 chosen"));
        painter.end();
        const QString read = sharedTextRecognizer()->recognize(image).joinedLines();
        EXPECT_TRUE(read.contains(QStringLiteral("12 files, 2 chosen"))) << read.toStdString();
    }
}

TEST(TextRecognitionColumnsTest, ReadsAListCardsTitlePictureAndCaptionBesideASidebar)
{
    // A card of a list: a bold title, a framed picture of text beside a caption whose lines stand at other
    // heights, and the counts of a sidebar to its left. No row is blank across the card, and the picture's
    // frame, shorter than a window's edge, stays: the card was taken for one line as high as itself.
    for (const auto& [countsAt, pictureHeight] : {std::pair{12, 68}, std::pair{30, 60}}) {
        SCOPED_TRACE(pictureHeight);
        QImage image(QSize(290, 125), QImage::Format_RGB32);
        image.fill(QColor(0xf6, 0xf6, 0xf6));
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.fillRect(QRect(0, 2, 28, 24), QColor(0x30, 0x8c, 0xe0));
        for (int i = 0; i < 4; ++i) {
            painter.setPen(i == 0 ? QColor(Qt::white) : QColor(0x90, 0x90, 0x90));
            painter.drawText(QPoint(countsAt, 19 + 28 * i), QString::number(i < 2 ? 1 : 0));
        }
        painter.fillRect(QRect(48, 0, 242, 125), Qt::white);
        painter.fillRect(QRect(70, 10, 215, 112), QColor(0xdd, 0xe7, 0xf7));
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x10, 0x10, 0x10));
        painter.drawText(QPoint(78, 34), QStringLiteral("Screen Shot 2026-12-1..."));
        const QRect picture(78, 47, 100, pictureHeight);
        painter.fillRect(picture, Qt::white);
        painter.setPen(QColor(0xcc, 0xcc, 0xcc));
        painter.drawRect(picture.adjusted(0, 0, -1, -1));
        font.setPixelSize(10);
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.setClipRect(picture.adjusted(1, 1, -1, -1));
        painter.drawText(picture.topLeft() + QPoint(9, 24), QStringLiteral("Quarterly budget"));
        painter.drawText(picture.topLeft() + QPoint(9, 45), QStringLiteral("Download the invoice"));
        painter.setClipping(false);
        font.setPixelSize(13);
        painter.setFont(font);
        const QStringList caption{QStringLiteral("05:00:24"), QStringLiteral("Quarterly"),
                                  QStringLiteral("budget review"), QStringLiteral("Download the...")};
        for (int i = 0; i < caption.size(); ++i) {
            painter.setPen(i == 0 ? QColor(0x70, 0x70, 0x70) : QColor(0x30, 0x30, 0x30));
            painter.drawText(QPoint(picture.right() + 12, 59 + 14 * i), caption[i]);
        }
        painter.end();
        const QString read = sharedTextRecognizer()->recognize(image).joinedLines();
        for (const char* phrase : {"Screen Shot 2026-12-1", "Quarterly budget", "Download the inv", "05:00:24",
                                   "budget review", "Download the."}) {
            EXPECT_TRUE(read.contains(QLatin1String(phrase))) << phrase << " in " << read.toStdString();
        }
    }
}

} // namespace
} // namespace lumetrove
