#include "lumetrove/platform/TextRecognizer.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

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

TEST(TextRecognitionColumnsTest, ReadsALoneZeroAmongNumbersAsAFigure)
{
    // A lone 0 before a command's name, a count of nothing in a column of figures, is a round O to the engine.
    QStringList lines;
    for (const char* command : {"kthreadd", "pool_workqueue", "kworker/R-rcu_gp", "rcu_preempt", "migration",
                                "ksoftirqd", "rcu_exp_gp_kthread_worker"}) {
        lines << QStringLiteral("2 root    0.0  0.0    0 ") + QString::fromLatin1(command);
    }
    for (const auto& [family, pixelSize] : {std::pair{"DejaVu Sans", 22}, std::pair{"DejaVu Serif", 17}}) {
        SCOPED_TRACE(family);
        const QString read =
            sharedTextRecognizer()
                ->recognize(drawnLines(lines, QString::fromLatin1(family), pixelSize, Qt::white, Qt::black))
                .joinedLines();
        EXPECT_EQ(read.count(QStringLiteral(" 0 ")), lines.size()) << read.toStdString();
    }
}

} // namespace
} // namespace lumetrove
