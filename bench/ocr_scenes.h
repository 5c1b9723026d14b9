#pragma once

// Everyday scenes drawn for the recogniser, each with the words it shows: invoices and tables with grid lines and
// right-aligned figures, dashboards with large bold figures, chat bubbles in saturated colours, toasts with rounded
// corners and shadows beside checkboxes and menus with arrows, landing pages with bold headings on gradients,
// photo-like noisy backgrounds with see-through panels and shadowed text, and numbers in groups beside codes that
// mix figures and letters. Light and dark themes, in the DejaVu, Liberation, Noto and URW families and a few more.
//
// The scenes come in two halves drawn from different seeds, font families, sizes and layout variants: the
// recogniser is tuned on the first only, and the second tells whether what was tuned holds on screens it has not
// seen.

#include "bench/ScreenCorpus.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstring>
#include <random>

namespace lumetrove::bench {

enum class SceneHalf { tuning, validation };

/// The share of the recognised words that the image shows (each shown word matches one recognised word once);
/// 1 when nothing was recognised. Shapes read as letters count against it.
inline double wordPrecision(const QStringList& shown, const QString& recognised)
{
    const QStringList read = wordsOf(recognised);
    if (read.isEmpty()) {
        return 1.0;
    }
    QHash<QString, int> left;
    for (const QString& word : shown) {
        ++left[word];
    }
    int matched = 0;
    for (const QString& word : read) {
        if (left.value(word) > 0) {
            --left[word];
            ++matched;
        }
    }
    return double(matched) / double(read.size());
}

/// How one scene is drawn: its family, base text size (device-independent pixels), theme and layout variant.
struct SceneStyle {
    QString family;
    int size = 14;
    bool dark = false;
    int layout = 0;
    /// How much larger headings and large figures are than the base size.
    qreal large = 3;
};

/// Draws one scene of `size` device-independent pixels and records the words it shows.
class ScenePainter {
public:
    ScenePainter(CorpusScreen& scene, QSize size, qreal ratio, unsigned seed, const SceneStyle& style)
        : scene_(scene), style_(style), random_(seed)
    {
        scene_.image = QImage(size * ratio, QImage::Format_RGB32);
        scene_.image.setDevicePixelRatio(ratio);
        scene_.image.fill(style.dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(0xfa, 0xfa, 0xfb));
        painter_.begin(&scene_.image);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }
    ~ScenePainter() { painter_.end(); }

    QPainter& painter() { return painter_; }
    const SceneStyle& style() const { return style_; }
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    template <class T> const T& pick(const QList<T>& items) { return items[number(0, int(items.size()) - 1)]; }
    QString word() { return pick(vocabulary()); }
    QString title(int words)
    {
        QStringList picked;
        for (int i = 0; i < words; ++i) {
            picked.append(word());
        }
        QString text = picked.join(QLatin1Char(' '));
        text[0] = text[0].toUpper();
        return text;
    }
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i) {
            text += QChar(u'0' + number(0, 9));
        }
        return text;
    }
    QString money() { return QLocale(QLocale::English).toString(number(1, 48000)) + QStringLiteral(".") + digits(2); }

    QFont font(qreal scale = 1, bool bold = false) const
    {
        QFont made(style_.family);
        made.setPixelSize(qRound(style_.size * scale));
        made.setBold(bold);
        return made;
    }
    QColor ink() const { return style_.dark ? QColor(0xe8, 0xe8, 0xea) : QColor(0x1d, 0x1d, 0x1f); }
    QColor muted() const { return style_.dark ? QColor(0x9a, 0x9a, 0xa0) : QColor(0x6e, 0x6e, 0x73); }
    QColor panel() const { return style_.dark ? QColor(0x2c, 0x2c, 0x2e) : Qt::white; }
    QColor rule() const { return style_.dark ? QColor(0x48, 0x48, 0x4a) : QColor(0xd2, 0xd2, 0xd7); }

    /// Draws `text` with its baseline's left end at `at`; returns its width.
    qreal text(QPointF at, const QString& text, const QFont& font, const QColor& color)
    {
        return drawShownText(painter_, scene_.words, at, text, font, color);
    }
    /// Draws `text` with its baseline's right end at `at`.
    void rightText(QPointF at, const QString& shown, const QFont& font, const QColor& color)
    {
        text(at - QPointF(QFontMetricsF(font).horizontalAdvance(shown), 0), shown, font, color);
    }
    /// Draws `text` with a soft shadow below it to the right.
    qreal shadowedText(QPointF at, const QString& shown, const QFont& font, const QColor& color)
    {
        painter_.setFont(font);
        painter_.setPen(QColor(0, 0, 0, 140));
        painter_.drawText(at + QPointF(2, 2), shown);
        return text(at, shown, font, color);
    }
    void rounded(const QRectF& area, qreal radius, const QBrush& brush)
    {
        QPainterPath path;
        path.addRoundedRect(area, radius, radius);
        painter_.fillPath(path, brush);
    }
    /// A rounded card with a blurred-looking shadow of a few translucent layers.
    void shadowedCard(const QRectF& area, qreal radius, const QColor& color)
    {
        for (int layer = 4; layer >= 1; --layer) {
            rounded(area.translated(0, layer).adjusted(-layer, -layer, layer, layer), radius + layer,
                    QColor(0, 0, 0, 18));
        }
        rounded(area, radius, color);
    }
    void line(QPointF from, QPointF to, const QColor& color, qreal width = 1)
    {
        painter_.setPen(QPen(color, width));
        painter_.drawLine(from, to);
    }
    /// A photo-like picture: soft patches of colour under per-pixel noise.
    void photo(const QRectF& area)
    {
        const qreal ratio = scene_.image.devicePixelRatio();
        QImage picture((area.size() * ratio).toSize(), QImage::Format_RGB32);
        {
            QPainter paint(&picture);
            QLinearGradient sky(0, 0, picture.width(), picture.height());
            sky.setColorAt(0, QColor::fromHsv(number(0, 359), 120, 200));
            sky.setColorAt(1, QColor::fromHsv(number(0, 359), 150, 90));
            paint.fillRect(picture.rect(), sky);
            paint.setRenderHint(QPainter::Antialiasing);
            paint.setPen(Qt::NoPen);
            for (int patch = 0; patch < 24; ++patch) {
                paint.setBrush(QColor::fromHsv(number(0, 359), number(40, 200), number(40, 250), 110));
                paint.drawEllipse(QPointF(number(0, picture.width()), number(0, picture.height())),
                                  number(20, picture.width() / 3), number(20, picture.height() / 3));
            }
        }
        std::normal_distribution<float> noise(0, 14);
        for (int y = 0; y < picture.height(); ++y) {
            auto* pixels = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const auto noisy = [&](int v) { return std::clamp(int(v + noise(random_)), 0, 255); };
                pixels[x] = qRgb(noisy(qRed(pixels[x])), noisy(qGreen(pixels[x])), noisy(qBlue(pixels[x])));
            }
        }
        picture.setDevicePixelRatio(ratio);
        painter_.drawImage(area.topLeft(), picture);
    }
    /// A checkbox at `at` (its top-left), ticked or not; its label is drawn by the caller.
    void checkbox(QPointF at, qreal side, bool ticked, const QColor& accent)
    {
        const QRectF box(at, QSizeF(side, side));
        if (ticked) {
            rounded(box, 3, accent);
            QPainterPath tick;
            tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.3);
            painter_.setPen(QPen(Qt::white, std::max(1.5, side / 8)));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawPath(tick);
        } else {
            painter_.setPen(QPen(muted(), 1.2));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawRoundedRect(box, 3, 3);
        }
    }
    /// A drop-down menu button: its label, then a ▾ arrow, which is no word.
    void menuButton(const QRectF& area, const QString& label)
    {
        rounded(area, 6, style_.dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe9, 0xe9, 0xee));
        const QFont labelFont = font();
        const qreal baseline = area.center().y() + QFontMetricsF(labelFont).capHeight() / 2;
        const qreal width = text(QPointF(area.left() + 10, baseline), label, labelFont, ink());
        painter_.setPen(ink());
        painter_.drawText(QPointF(area.left() + 10 + width + 6, baseline), QStringLiteral("\u25BE"));
    }

private:
    CorpusScreen& scene_;
    SceneStyle style_;
    std::mt19937 random_;
    QPainter painter_;
};

// ---- the scenes ----

inline void drawInvoice(ScenePainter& p)
{
    const int layout = p.style().layout;
    const qreal x = layout % 2 == 0 ? 60 : 200;
    const qreal width = 880;
    p.text(QPointF(x, 70), QStringLiteral("Invoice INV-%1-%2").arg(p.number(2019, 2027)).arg(p.digits(4)),
           p.font(1.8, true), p.ink());
    p.text(QPointF(x, 100), QStringLiteral("Issued %1 March %2").arg(p.number(1, 28)).arg(p.number(2020, 2027)),
           p.font(), p.muted());
    const QStringList headers{QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Unit price"),
                              QStringLiteral("Amount")};
    // Column right edges: the figures are aligned to them.
    const std::vector<qreal> rights =
        layout < 2 ? std::vector<qreal>{420, 540, 720, width} : std::vector<qreal>{380, 480, 660, width};
    const qreal rowHeight = p.style().size * 2.2;
    qreal top = 140;
    const int rows = 5 + layout;
    p.painter().fillRect(QRectF(x, top, width, rowHeight),
                         p.style().dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf0, 0xf0, 0xf4));
    for (int row = 0; row <= rows; ++row) {
        const qreal baseline = top + row * rowHeight + rowHeight * 0.65;
        for (int column = 0; column < 4; ++column) {
            QString cell;
            if (row == 0) {
                cell = headers[column];
            } else {
                cell = column == 0 ? p.title(2)
                       : column == 1
                           ? QString::number(p.number(1, 40))
                           : (layout % 2 == 0 ? QStringLiteral("$") + p.money() : p.money() + QStringLiteral(" EUR"));
            }
            if (column == 0) {
                p.text(QPointF(x + 10, baseline), cell, p.font(1, row == 0), p.ink());
            } else {
                p.rightText(QPointF(x + rights[column] - 10, baseline), cell, p.font(1, row == 0), p.ink());
            }
        }
        p.line(QPointF(x, top + (row + 1) * rowHeight), QPointF(x + width, top + (row + 1) * rowHeight), p.rule());
    }
    for (const qreal right : {qreal(0), rights[0], rights[1], rights[2], width}) {
        p.line(QPointF(x + right, top), QPointF(x + right, top + (rows + 1) * rowHeight), p.rule());
    }
    top += (rows + 1) * rowHeight + 50;
    p.rightText(QPointF(x + width - 10, top), QStringLiteral("Total $") + p.money(), p.font(1.4, true), p.ink());
    p.text(QPointF(x, top + 50),
           QStringLiteral("IBAN DE%1 %2 %3 %4 %5 %6")
               .arg(p.digits(2), p.digits(4), p.digits(4), p.digits(4), p.digits(4), p.digits(2)),
           p.font(), p.ink());
    p.text(QPointF(x, top + 50 + rowHeight), QStringLiteral("Reference %1 %2").arg(p.digits(3), p.digits(3)), p.font(),
           p.muted());
}

inline void drawDashboard(ScenePainter& p)
{
    const int layout = p.style().layout;
    QLinearGradient header(0, 0, 1280, 0);
    header.setColorAt(0, QColor::fromHsv(210 + 40 * layout, 200, 200));
    header.setColorAt(1, QColor::fromHsv(260 + 30 * layout, 180, 160));
    p.painter().fillRect(QRectF(0, 0, 1280, 90), header);
    p.text(QPointF(40, 56), p.title(2), p.font(1.7, true), Qt::white);
    const QStringList labels{QStringLiteral("Revenue"), QStringLiteral("Active users"), QStringLiteral("Orders"),
                             QStringLiteral("Refunds"), QStringLiteral("Conversion"),   QStringLiteral("Sessions")};
    const int columns = layout < 2 ? 3 : 2;
    const qreal cardWidth = (1200.0 - 30 * (columns - 1)) / columns;
    for (int card = 0; card < 6; ++card) {
        const QRectF area(40 + (card % columns) * (cardWidth + 30), 130 + (card / columns) * 200, cardWidth, 170);
        p.shadowedCard(area, 12, p.panel());
        p.text(area.topLeft() + QPointF(24, 40), labels[card], p.font(), p.muted());
        const QString figure = card == 0
                                   ? QStringLiteral("$") + QLocale(QLocale::English).toString(p.number(1000, 99999))
                               : card == 4 ? QStringLiteral("%1.%2%").arg(p.number(1, 9)).arg(p.number(0, 9))
                                           : QLocale(QLocale::English).toString(p.number(100, 9999));
        p.text(area.topLeft() + QPointF(24, 40 + p.style().size * p.style().large), figure,
               p.font(p.style().large, true), p.ink());
        const bool up = p.number(0, 1) == 1;
        p.text(area.topLeft() + QPointF(24, 150),
               QStringLiteral("%1%2.%3% vs last week")
                   .arg(up ? QStringLiteral("+") : QStringLiteral("-"))
                   .arg(p.number(1, 30))
                   .arg(p.number(0, 9)),
               p.font(0.9), up ? QColor(0x1e, 0x9e, 0x4a) : QColor(0xd0, 0x30, 0x30));
    }
}

inline void drawChat(ScenePainter& p)
{
    const int layout = p.style().layout;
    const QList<QColor> saturated{QColor(0x0a, 0x84, 0xff), QColor(0x34, 0xa8, 0x53), QColor(0x8e, 0x44, 0xef),
                                  QColor(0xff, 0x6b, 0x00), QColor(0xe0, 0x1e, 0x5a)};
    const QColor own = saturated[(layout + p.number(0, 4)) % saturated.size()];
    p.text(QPointF(40, 50), p.title(2), p.font(1.3, true), p.ink());
    qreal top = 80;
    for (int message = 0; message < 8 && top < 740; ++message) {
        const bool mine = (message + layout) % 3 != 0;
        const QString said =
            p.title(p.number(2, 6)) +
            (p.number(0, 2) == 0 ? QStringLiteral(" at %1:%2").arg(p.number(1, 12)).arg(p.number(10, 59)) : QString());
        const QFont font = p.font();
        const qreal width = QFontMetricsF(font).horizontalAdvance(said) + 36;
        const qreal height = p.style().size * 2.4;
        const QRectF bubble(mine ? 1240 - width : 90, top, width, height);
        if (!mine) {
            p.rounded(QRectF(40, top + height - 36, 36, 36), 18, p.pick(saturated));
        }
        p.rounded(bubble, layout < 2 ? height / 2 : 8,
                  mine ? own : (p.style().dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xe9, 0xe9, 0xeb)));
        p.text(QPointF(bubble.left() + 18, bubble.center().y() + QFontMetricsF(font).capHeight() / 2), said, font,
               mine ? Qt::white : p.ink());
        top += height + 22;
    }
}

inline void drawToasts(ScenePainter& p)
{
    const int layout = p.style().layout;
    const QColor accent = QColor::fromHsv(200 + 50 * layout, 200, 220);
    p.text(QPointF(60, 60), QStringLiteral("Settings"), p.font(1.6, true), p.ink());
    const QStringList options{QStringLiteral("Send me a weekly summary"), QStringLiteral("Show previews"),
                              QStringLiteral("Play a sound"), QStringLiteral("Start at login"),
                              QStringLiteral("Share usage data")};
    for (int option = 0; option < options.size(); ++option) {
        const qreal top = 100 + option * p.style().size * 2.4;
        p.checkbox(QPointF(60, top), p.style().size * 1.2, (option + layout) % 2 == 0, accent);
        p.text(QPointF(60 + p.style().size * 2, top + p.style().size), options[option], p.font(), p.ink());
    }
    const QStringList menus{QStringLiteral("Dark"), QStringLiteral("English"), QStringLiteral("Weekly")};
    for (int menu = 0; menu < menus.size(); ++menu) {
        const qreal top = 400 + menu * p.style().size * 3;
        p.text(QPointF(60, top + p.style().size * 1.3),
               QStringList{QStringLiteral("Theme"), QStringLiteral("Language"), QStringLiteral("Digest")}[menu],
               p.font(), p.muted());
        p.menuButton(QRectF(260, top, 180, p.style().size * 2.2), menus[menu]);
    }
    // Toasts in a corner: dark ones on a light theme, light ones on a dark theme, rounded, with a shadow.
    for (int toast = 0; toast < 3; ++toast) {
        const QRectF area(layout % 2 == 0 ? 760 : 700, 120 + toast * 150, 460, 110);
        const QColor ground = p.style().dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x2c, 0x2c, 0x2e);
        const QColor ink = p.style().dark ? QColor(0x1d, 0x1d, 0x1f) : Qt::white;
        for (int layer = 8; layer >= 2; layer -= 2) {
            p.rounded(area.translated(0, layer).adjusted(-layer, -layer / 2.0, layer, layer), 14 + layer,
                      QColor(0, 0, 0, 22));
        }
        p.rounded(area, 14, ground);
        p.text(area.topLeft() + QPointF(24, 42), p.title(3), p.font(1.05, true), ink);
        p.text(area.topLeft() + QPointF(24, 80),
               QStringLiteral("%1 %2 %3").arg(p.word(), p.word()).arg(p.number(2019, 2030)), p.font(0.95),
               ink == Qt::white ? QColor(0xc8, 0xc8, 0xcc) : QColor(0x55, 0x55, 0x5a));
        p.painter().setPen(QPen(ink, 1.6));
        const QPointF close = area.topRight() + QPointF(-26, 24);
        p.painter().drawLine(close + QPointF(-5, -5), close + QPointF(5, 5));
        p.painter().drawLine(close + QPointF(-5, 5), close + QPointF(5, -5));
    }
}

inline void drawLanding(ScenePainter& p)
{
    const int layout = p.style().layout;
    QLinearGradient ground(0, 0, 1280, 800);
    ground.setColorAt(0, p.style().dark ? QColor::fromHsv(230 + 20 * layout, 120, 60)
                                        : QColor::fromHsv(40 + 60 * layout, 50, 250));
    ground.setColorAt(1, p.style().dark ? QColor::fromHsv(300, 110, 40) : QColor::fromHsv(190 + 20 * layout, 70, 235));
    p.painter().fillRect(QRectF(0, 0, 1280, 800), ground);
    const QStringList verbs{QStringLiteral("Ship"), QStringLiteral("Build"), QStringLiteral("Plan"),
                            QStringLiteral("Write"), QStringLiteral("Track")};
    const QString heading = p.pick(verbs) + QStringLiteral(" faster with ") + p.word();
    p.text(QPointF(layout % 2 == 0 ? 80 : 160, 200), heading, p.font(p.style().large * 1.2, true), p.ink());
    p.text(QPointF(layout % 2 == 0 ? 80 : 160, 260), p.title(8), p.font(1.2), p.muted());
    const QList<QColor> buttons{QColor(0x0a, 0x84, 0xff), QColor(0x11, 0x11, 0x11)};
    for (int button = 0; button < 2; ++button) {
        const QRectF area((layout % 2 == 0 ? 80 : 160) + button * 240, 320, 210, p.style().size * 3);
        p.rounded(area, layout < 2 ? 8 : area.height() / 2, buttons[button]);
        p.text(QPointF(area.left() + 24, area.center().y() + QFontMetricsF(p.font(1, true)).capHeight() / 2),
               button == 0 ? QStringLiteral("Get started") : QStringLiteral("Book a demo"), p.font(1, true), Qt::white);
    }
    for (int column = 0; column < 3; ++column) {
        const QPointF at(80 + column * 400, 520);
        p.text(at, p.title(2), p.font(1.2, true), p.ink());
        p.text(at + QPointF(0, p.style().size * 2), p.title(5), p.font(), p.muted());
        p.text(at + QPointF(0, p.style().size * 3.6), p.title(4), p.font(), p.muted());
    }
}

inline void drawPhotoPanels(ScenePainter& p)
{
    const int layout = p.style().layout;
    p.photo(QRectF(0, 0, 1280, 800));
    // See-through panels over the photo.
    const QColor glass = p.style().dark ? QColor(20, 20, 24, 150) : QColor(255, 255, 255, 170);
    const QColor ink = p.style().dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1a, 0x1a, 0x1a);
    const QRectF calendar(layout % 2 == 0 ? 60 : 700, 80, 500, 300);
    p.rounded(calendar, 18, glass);
    const QStringList days{QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                           QStringLiteral("Thursday"), QStringLiteral("Friday")};
    p.text(calendar.topLeft() + QPointF(28, 56), QStringLiteral("Calendar"), p.font(1.5, true), ink);
    for (int entry = 0; entry < 4; ++entry) {
        p.text(
            calendar.topLeft() + QPointF(28, 110 + entry * p.style().size * 2.4),
            QStringLiteral("%1 %2:%3 %4").arg(p.pick(days)).arg(p.number(8, 18)).arg(p.number(10, 59)).arg(p.title(2)),
            p.font(), ink);
    }
    const QRectF weather(layout % 2 == 0 ? 700 : 60, 460, 480, 240);
    p.rounded(weather, 18, glass);
    p.text(weather.topLeft() + QPointF(28, 60), QStringLiteral("%1 degrees").arg(p.number(4, 31)),
           p.font(p.style().large * 0.8, true), ink);
    p.text(weather.topLeft() + QPointF(28, 120), p.title(3), p.font(), ink);
    // Text straight on the photo, with a shadow.
    p.shadowedText(QPointF(layout % 2 == 0 ? 700 : 80, 300), p.title(3), p.font(2.2, true), Qt::white);
    p.shadowedText(QPointF(layout % 2 == 0 ? 700 : 80, 360), p.title(4), p.font(1.2), Qt::white);
}

inline void drawCodes(ScenePainter& p)
{
    const int layout = p.style().layout;
    const QList<QString> letters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("Q")};
    const QStringList lines{
        QStringLiteral("Card %1 %2 %3 %4").arg(p.digits(4), p.digits(4), p.digits(4), p.digits(4)),
        QStringLiteral("IBAN GB%1 NWBK %2 %3 %4").arg(p.digits(2), p.digits(4), p.digits(4), p.digits(2)),
        QStringLiteral("Phone +44 %1 %2 %3").arg(p.digits(2), p.digits(4), p.digits(4)),
        QStringLiteral("Tracking number 1Z %1 AA%2 %3 %4 %5")
            .arg(p.digits(3), p.digits(1), p.digits(4), p.digits(4), p.digits(2)),
        QStringLiteral("Meet in room %1%2 at %3:00").arg(p.number(1, 9)).arg(p.pick(letters)).arg(p.number(9, 17)),
        QStringLiteral("Q%1 report for gate %2%3").arg(p.number(1, 4)).arg(p.pick(letters)).arg(p.number(10, 99)),
        QStringLiteral("Seat %1%2 and order %3%4%5")
            .arg(p.number(10, 40))
            .arg(p.pick(letters))
            .arg(p.pick(letters))
            .arg(p.number(1, 9))
            .arg(p.digits(3)),
        QStringLiteral("Call %1 %2 %3 before %4 May").arg(p.digits(3), p.digits(3), p.digits(4)).arg(p.number(1, 31)),
    };
    const qreal x = layout % 2 == 0 ? 60 : 360;
    for (int line = 0; line < lines.size(); ++line) {
        const qreal top = 60 + line * p.style().size * (layout < 2 ? 2.6 : 3.2);
        if (line % 3 == 2) {
            p.rounded(QRectF(x - 14, top - p.style().size * 1.4, 760, p.style().size * 2.1), 6,
                      p.style().dark ? QColor(0x2a, 0x3a, 0x55) : QColor(0xe3, 0xee, 0xff));
        }
        p.text(QPointF(x, top), lines[line], p.font(), p.ink());
    }
    // A receipt of codes set larger, right-aligned.
    for (int row = 0; row < 4; ++row) {
        const qreal top = 560 + row * p.style().size * 2;
        p.text(QPointF(x, top), p.title(1), p.font(1.2), p.muted());
        p.rightText(QPointF(x + 700, top),
                    QStringLiteral("%1%2 %3").arg(p.number(1, 99)).arg(p.pick(letters)).arg(p.digits(4)),
                    p.font(1.2, true), p.ink());
    }
}

/// A terminal and an editor in a monospaced family: paths, listings with sizes and times, hexadecimal hashes and
/// colours, version numbers and timings, as a developer's screen shows them.
inline void drawTerminal(ScenePainter& p)
{
    const int layout = p.style().layout;
    const QList<QString> months{QStringLiteral("Jan"), QStringLiteral("Mar"), QStringLiteral("Jun"),
                                QStringLiteral("Sep"), QStringLiteral("Nov")};
    const QList<QString> folders{QStringLiteral("usr"), QStringLiteral("share"), QStringLiteral("local"),
                                 QStringLiteral("src"), QStringLiteral("build"), QStringLiteral("fonts"),
                                 QStringLiteral("lib"), QStringLiteral("etc"),   QStringLiteral("var")};
    const auto hex = [&p](int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            text += QStringLiteral("0123456789abcdef")[p.number(0, 15)];
        }
        return text;
    };
    const auto path = [&] { return QStringLiteral("/%1/%2/%3").arg(p.pick(folders), p.pick(folders), p.word()); };
    const auto time = [&p] {
        return QStringLiteral("%1:%2").arg(p.number(0, 23), 2, 10, QLatin1Char('0')).arg(p.digits(2));
    };
    QStringList lines{
        QStringLiteral("%1@%2:~$ ls -la %3").arg(p.word(), p.word(), path()),
    };
    for (int row = 0; row < 5; ++row) {
        lines << QStringLiteral("-rw-r--r-- 1 %1 staff %2 %3 %4 %5 %6.txt")
                     .arg(p.word())
                     .arg(p.number(100, 99999))
                     .arg(p.pick(months))
                     .arg(p.number(1, 28))
                     .arg(time(), p.word());
    }
    lines << QStringLiteral("commit %1").arg(hex(12))
          << QStringLiteral("Date: %1 %2 %3:%4 2026").arg(p.pick(months)).arg(p.number(1, 28)).arg(time(), p.digits(2))
          << QStringLiteral("color: #%1; margin: %2px %3px;").arg(hex(6)).arg(p.number(0, 40)).arg(p.number(0, 40))
          << QStringLiteral("background: #%1; opacity: 0.%2;").arg(hex(6), p.digits(2))
          << QStringLiteral("version %1.%2.%3 in %4")
                 .arg(p.number(0, 20))
                 .arg(p.number(0, 99))
                 .arg(p.number(0, 9))
                 .arg(path())
          << QStringLiteral("took %1.%2 s at %3.%4%5")
                 .arg(p.number(0, 9))
                 .arg(p.digits(3))
                 .arg(p.number(0, 99))
                 .arg(p.digits(1), QStringLiteral("%"));
    const qreal x = layout % 2 == 0 ? 40 : 220;
    const qreal step = p.style().size * (layout < 2 ? 1.6 : 1.9);
    if (layout % 2 == 1) {
        p.rounded(QRectF(x - 16, 30, 1000, step * lines.size() + 40), 8, p.panel());
    }
    for (int line = 0; line < lines.size(); ++line) {
        p.text(QPointF(x, 60 + line * step), lines[line], p.font(), line == 0 ? p.muted() : p.ink());
    }
}

/// A window's title bar across the top `height` pixels: its title, centred or at the left, and the window manager's
/// buttons on the title's line, which are no words. The halves draw them in looks of their own: the tuning half a
/// flat bar with round buttons (coloured or grey, some with a small glyph); the validation half a gradient bar with
/// square buttons, outlined or bare, whose minimise, maximise and close glyphs are drawn as lines, at the left in
/// one layout and at the right in the other.
inline void drawTitleBar(ScenePainter& p, qreal height, bool tuning)
{
    const bool dark = p.style().dark;
    const QRectF bar(0, 0, 1280, height);
    const QColor glyph = dark ? QColor(0xd8, 0xd8, 0xdc) : QColor(0x3a, 0x3a, 0x3e);
    if (tuning) {
        p.painter().fillRect(bar, dark ? QColor(0x2b, 0x2b, 0x2e) : QColor(0xe6, 0xe6, 0xea));
    } else {
        QLinearGradient ground(0, 0, p.number(0, 1) == 0 ? 0 : 1280, height);
        const int hue = p.number(0, 359);
        ground.setColorAt(0, dark ? QColor::fromHsv(hue, 40, 70) : QColor::fromHsv(hue, 25, 245));
        ground.setColorAt(1, dark ? QColor::fromHsv(hue, 60, 40) : QColor::fromHsv(hue, 45, 215));
        p.painter().fillRect(bar, ground);
    }
    p.line(QPointF(0, height - 0.5), QPointF(1280, height - 0.5), p.rule());
    // Three buttons, evenly spaced, at the left or the right.
    const qreal side = tuning ? p.number(11, 14) : p.number(14, 20);
    const qreal step = side + (tuning ? p.number(6, 10) : p.number(8, 28));
    const bool left = tuning ? p.number(0, 2) == 0 : p.style().layout % 2 == 0;
    const qreal first = left ? 14 : 1280 - 14 - side - 2 * step;
    const int look = p.number(0, 2);
    const qreal middle = height / 2;
    const QFont titleFont = p.font(std::clamp(14.0 / p.style().size, 0.8, 1.3), p.number(0, 1) == 1);
    const QString title = p.title(p.number(1, 3));
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    const bool centred = p.number(0, 1) == 1;
    const qreal titleLeft = centred ? (1280 - titleWidth) / 2 : (left ? first + 2 * step + side + 24 : 20);
    p.text(QPointF(titleLeft, middle + QFontMetricsF(titleFont).capHeight() / 2), title, titleFont, p.ink());
    const QList<QColor> lights{QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
    for (int button = 0; button < 3; ++button) {
        // Close stands outermost.
        const int role = left ? button : 2 - button;
        const QRectF box(first + button * step, middle - side / 2, side, side);
        const QPointF c = box.center();
        const qreal r = side * (tuning ? 0.25 : 0.28);
        p.painter().setBrush(Qt::NoBrush);
        if (tuning) {
            p.painter().setPen(Qt::NoPen);
            p.painter().setBrush(look == 1 ? (dark ? QColor(0x6a, 0x6a, 0x70) : QColor(0xa8, 0xa8, 0xae))
                                           : lights[role]);
            p.painter().drawEllipse(box);
            p.painter().setBrush(Qt::NoBrush);
            if (look != 2) {
                continue;
            }
            p.painter().setPen(QPen(QColor(0, 0, 0, 150), 1.2));
        } else {
            if (look == 0) {
                p.painter().setPen(QPen(glyph, 1));
                p.painter().drawRect(box);
            } else if (look == 1 && role == 0) {
                p.painter().fillRect(box, QColor(0xe8, 0x11, 0x23));
            }
            p.painter().setPen(QPen(look == 1 && role == 0 ? QColor(Qt::white) : glyph, 1.3));
        }
        if (role == 0) {
            p.painter().drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            p.painter().drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        } else if (role == 1) {
            p.painter().drawRect(QRectF(c - QPointF(r, r), c + QPointF(r, r)));
        } else {
            p.painter().drawLine(c + QPointF(-r, tuning ? 0 : r), c + QPointF(r, tuning ? 0 : r));
        }
    }
}

/// The scenes of one half at `ratio`: each class in each theme, in the half's own families, sizes, layouts
/// and seeds. Either half can be drawn `rounds` times over, each round from seeds of its own: the tuning half so
/// that a change is tuned on more than four screens of a class, the validation half so that a change is judged
/// on more screens that nobody has looked at.
inline std::vector<CorpusScreen> renderScenes(SceneHalf half, qreal ratio, int rounds = 1)
{
    struct Kind {
        const char* name;
        void (*draw)(ScenePainter&);
    };
    const std::vector<Kind> kinds{{"invoice", drawInvoice}, {"dashboard", drawDashboard}, {"chat", drawChat},
                                  {"toast", drawToasts},    {"landing", drawLanding},     {"photo", drawPhotoPanels},
                                  {"codes", drawCodes},     {"terminal", drawTerminal},   {"small", drawTerminal}};
    const bool tuning = half == SceneHalf::tuning;
    const QStringList families = tuning ? QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                                      QStringLiteral("Noto Sans"),   QStringLiteral("Nimbus Sans"),
                                                      QStringLiteral("Open Sans"),   QStringLiteral("Cantarell"),
                                                      QStringLiteral("FreeSerif")}
                                        : QStringList{QStringLiteral("Noto Sans Display"),
                                                      QStringLiteral("Liberation Sans Narrow"),
                                                      QStringLiteral("URW Gothic"),
                                                      QStringLiteral("DejaVu Serif"),
                                                      QStringLiteral("Liberation Serif"),
                                                      QStringLiteral("Nimbus Sans Narrow"),
                                                      QStringLiteral("Lato"),
                                                      QStringLiteral("Roboto"),
                                                      QStringLiteral("Carlito")};
    // Terminals in monospaced families of the half's own; the tuning half in many, as each family misleads the
    // engine in its own way, and a change that pays on three of them may pay on those three only.
    const QStringList monospaced =
        tuning ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("FreeMono"),
                             QStringLiteral("Inconsolata"),      QStringLiteral("Hack"),
                             QStringLiteral("Fira Code"),        QStringLiteral("JetBrains Mono"),
                             QStringLiteral("Go Mono"),          QStringLiteral("Anonymous Pro"),
                             QStringLiteral("mononoki"),         QStringLiteral("League Mono")}
               : QStringList{QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"),
                             QStringLiteral("Noto Sans Mono")};
    // A family that is not installed would be drawn in another without a word, and the figures would be of fonts
    // nobody chose.
    for (const QString& family : families + monospaced) {
        if (!QFontDatabase::hasFamily(family)) {
            qFatal("The scenes need the font family %s: run scripts/install-deps", qPrintable(family));
        }
    }
    const std::vector<int> sizes = tuning ? std::vector<int>{13, 15, 18} : std::vector<int>{12, 14, 16, 17};
    // The same screens set small, as status bars, side panes and dense tables show text: in a monospaced family,
    // then a proportional one.
    const std::vector<int> smallSizes = tuning ? std::vector<int>{9, 11} : std::vector<int>{9, 10};
    const std::vector<qreal> large = tuning ? std::vector<qreal>{2.6, 3.2} : std::vector<qreal>{2.9, 3.6};
    std::vector<CorpusScreen> scenes;
    for (int round = 0; round < std::max(1, rounds); ++round) {
        // Later rounds start from seeds far from the other half's and from each other's, and pick families and
        // sizes from another place in their lists.
        unsigned seed = tuning ? 1000 + 10'000 * round : (round == 0 ? 5000 : 500'000 + 10'000 * round);
        int pickIndex = round;
        for (const Kind& kind : kinds) {
            for (const bool dark : {false, true}) {
                for (int variant = 0; variant < 2; ++variant) {
                    SceneStyle style;
                    const bool small = std::strcmp(kind.name, "small") == 0;
                    style.family = std::strcmp(kind.name, "terminal") == 0 || (small && variant == 0)
                                       ? monospaced[pickIndex % monospaced.size()]
                                       : families[pickIndex % families.size()];
                    style.size = small ? smallSizes[static_cast<size_t>(dark)] : sizes[pickIndex % sizes.size()];
                    style.large = large[pickIndex % large.size()];
                    style.dark = dark;
                    style.layout = (tuning ? 0 : 2) + variant;
                    ++pickIndex;
                    CorpusScreen& scene = scenes.emplace_back();
                    scene.kind = QString::fromLatin1(kind.name);
                    scene.name = QStringLiteral("%1-%2-%3-%4-%5")
                                     .arg(tuning ? QStringLiteral("tune") : QStringLiteral("check"), scene.kind,
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QString(style.family).remove(QLatin1Char(' ')))
                                     .arg(style.size);
                    if (round > 0) {
                        scene.name += QStringLiteral("-round%1").arg(round + 1);
                    }
                    // Half the screens are a window captured with its title bar, drawn after the scene so that
                    // the scene is drawn as it is without one.
                    const qreal bar = (variant + int(dark)) % 2 == 1 ? (tuning ? 30 : 34) + 2 * (pickIndex % 2) : 0;
                    ScenePainter painter(scene, QSize(1280, 800 + int(bar)), ratio, seed++, style);
                    painter.painter().translate(0, bar);
                    kind.draw(painter);
                    if (bar > 0) {
                        painter.painter().resetTransform();
                        drawTitleBar(painter, bar, tuning);
                    }
                }
            }
        }
    }
    return scenes;
}

} // namespace lumetrove::bench
