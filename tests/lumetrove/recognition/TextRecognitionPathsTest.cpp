#include "lumetrove/recognition/TextRecognitionAgreement.h"
#include "lumetrove/platform/TextRecognizer.h"

#include <QFont>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace lumetrove {
namespace {

/// `lines` in `family` at `pixelSize` px, `ink` on `ground`, `pitch` px apart.
QImage linesOf(const QStringList& lines, const char* family, int pixelSize, QColor ink, QColor ground, int pitch)
{
    QImage image(QSize(420, 30 + pitch * static_cast<int>(lines.size())), QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(12, 18 + pitch * i + pixelSize / 3), lines[i]);
    }
    return image;
}

/// `lines` in `family` at `pixelSize` px, dark on light or light on dark, 16 px apart.
QImage smallLines(const QStringList& lines, const char* family, int pixelSize, bool dark)
{
    QImage image(QSize(420, 20 + 16 * static_cast<int>(lines.size())), QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xfa, 0xfa, 0xfa));
    QPainter painter(&image);
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x20, 0x20, 0x20));
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(12, 18 + 16 * i), lines[i]);
    }
    return image;
}

/// The first glyph of each word of `text`, words set apart by blanks.
QString firstGlyphs(const QString& text)
{
    QString firsts;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        firsts += word.front();
    }
    return firsts;
}

TEST(TextRecognitionPathsTest, ReadsTheSlashThatBeginsAPathAndKeepsTheFAndJThatBeginOne)
{
    // Small paths at the start of a line or after a space: the engine reads their first slash as an f. Paths
    // that begin with an f or a j keep it.
    const QStringList lines{QStringLiteral("/usr/share/fonts  /opt/data"),
                            QStringLiteral("fonts/serif/bold  /etc/hosts"),
                            QStringLiteral("java/util/list  /opt/local")};
    const std::tuple<const char*, int, bool> cases[] = {
        {"DejaVu Sans", 8, false}, {"DejaVu Sans", 8, true}, {"DejaVu Sans Mono", 8, false}};
    for (const auto& [family, pixelSize, dark] : cases) {
        SCOPED_TRACE(std::string(family) + (dark ? " light on dark" : " dark on light"));
        const QString read =
            sharedTextRecognizer()->recognize(smallLines(lines, family, pixelSize, dark)).joinedLines();
        EXPECT_EQ(firstGlyphs(read).toStdString(), "//f/j/") << read.toStdString();
    }
}

TEST(TextRecognitionPathsTest, ReadsTheSlashesAmongTheLettersOfSmallSerifPaths)
{
    // Between the letters of small serif text the engine reads a slash as an f ("/varfcache"); an f that is a
    // letter of a name keeps it.
    const QStringList lines{QStringLiteral("/srv/export/logs  /var/cache/fonts"),
                            QStringLiteral("/etc/network/routes  /mnt/media/photos"),
                            QStringLiteral("/opt/profile/shelf  /srv/civil/wifi")};
    for (const auto& [dark, path] : {std::pair{false, "/var/cache/fonts"}, std::pair{true, "/etc/network/routes"}}) {
        SCOPED_TRACE(dark ? "light on dark" : "dark on light");
        const QString read =
            sharedTextRecognizer()->recognize(smallLines(lines, "DejaVu Serif", 8, dark)).joinedLines();
        EXPECT_TRUE(read.contains(QLatin1String(path))) << read.toStdString();
        EXPECT_TRUE(read.contains(QLatin1String("/opt/profile/shelf"))) << read.toStdString();
    }
}

/// A reading of one block of one line that reads `text` from x = 10 to 110 with `confidence`.
std::vector<recognition::ReadLine> oneWord(const char* text, float confidence)
{
    std::vector<recognition::ReadLine> reading(1);
    const QRectF box(QPointF(10, 10), QPointF(110, 22));
    reading.front().line.words.push_back(RecognizedWord{QString::fromUtf8(text), box, confidence});
    reading.front().line.boundingBox = box;
    recognition::spellFromWords(reading.front().line);
    return reading;
}

TEST(TextRecognitionPathsTest, TheReadingsOfABlockKeepAPointThatOneOfThemSeesInsideAWord)
{
    // In small serif text the point of "letter.txt" touches the foot of the r; the readings that miss it are the
    // surer ones (the engine's own readings of such a line: TextRecognitionRecordsTest).
    const auto agreed = [](std::vector<std::pair<const char*, float>> words) {
        std::vector<std::vector<recognition::ReadLine>> readings;
        for (const auto& [text, confidence] : words) {
            readings.push_back(oneWord(text, confidence));
        }
        return recognition::agreedReading(std::move(readings)).front().line.text.toStdString();
    };
    EXPECT_EQ(agreed({{"3.14", 70}, {"314", 90}}), "3.14");
    // A point at a word's end may be a speck beside it: the surer reading stays.
    EXPECT_EQ(agreed({{"done.", 60}, {"done", 90}}), "done");
}

TEST(TextRecognitionPathsTest, ReadsThePointBeforeTheExtensionOfASmallFileName)
{
    // Between two letters of small text the engine passes over the point of a file name and reads the name and its
    // extension as one word.
    const QStringList lines{QStringLiteral("~/paper/water.tex  ~/config/layer.toml  ~/backup/folder.tar"),
                            QStringLiteral("~/site/poster.tga  ~/notes/winter.tsv  ~/fonts/liner.ttf"),
                            QStringLiteral("~/mail/tower.tmp  ~/work/answer.txz  ~/home/corner.toc")};
    for (const char* family : {"DejaVu Serif", "DejaVu Sans"}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(family) + (dark ? " light on dark" : " dark on light"));
            const QString read = sharedTextRecognizer()->recognize(smallLines(lines, family, 8, dark)).joinedLines();
            // The names may be misread elsewhere ("winter.tsy"), not run into their extensions.
            const qsizetype points = read.count(QRegularExpression(QStringLiteral("[a-z]\\.[a-z]")));
            EXPECT_EQ(points, 9) << read.toStdString();
        }
    }
}

TEST(TextRecognitionPathsTest, ReadsNoPointInThePiecesOfSerifGlyphsThatStandApart)
{
    // The tail of a small serif 2, 3 or 5 stands apart from its glyph like a point on the baseline ("18:1.2"), inside
    // the box the engine gives that glyph. No point was passed over there; the one point is the amount's.
    const QStringList figures{QStringLiteral("Sent at 13:40 and 7:45"), QStringLiteral("Total 19,832.90 due"),
                              QStringLiteral("at 18:12 width: 4px;")};
    for (const char* family : {"Nimbus Roman", "C059"}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(family) + (dark ? " light on dark" : " dark on light"));
            const QString read = sharedTextRecognizer()->recognize(smallLines(figures, family, 8, dark)).joinedLines();
            EXPECT_EQ(read.count(QLatin1Char('.')), 1) << read.toStdString();
        }
    }
    // So does the foot of a bowl or a stem of a serif of thin hairlines, under its glyph ("Me.mory", "re.port").
    const QStringList lines{QStringLiteral("Green Result almost email"), QStringLiteral("Memory become Meet report"),
                            QStringLiteral("before Seat order Item Total")};
    for (const auto& [ink, ground] : {std::pair{QColor(0x20, 0x20, 0x20), QColor(0xfa, 0xfa, 0xfa)},
                                      std::pair{QColor(0x30, 0xc0, 0x60), QColor(0x2c, 0x2c, 0x2e)}}) {
        SCOPED_TRACE(ground.name().toStdString());
        const QStringList read = sharedTextRecognizer()
                                     ->recognize(linesOf(lines, "Noto Serif Display", 18, ink, ground, 30))
                                     .joinedLines()
                                     .split(QRegularExpression(QStringLiteral("\\s+")));
        for (const char* word : {"almost", "Memory", "become", "Meet", "report", "Item"}) {
            EXPECT_TRUE(read.contains(QLatin1String(word)))
                << word << ": " << read.join(QLatin1Char(' ')).toStdString();
        }
    }
}

} // namespace
} // namespace lumetrove
