#pragma once

// Screens drawn for the recognition tests, alike for those that run the engine and those that read its records.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace lumetrove::testing {

inline QFont fontOf(const char* family, int pixelSize, bool bold = false)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

/// `lines` in `font`, `ink` on `ground`, `pitch` px apart on an image `width` px wide, with `margin` of ground to the
/// left of the lines and above and below them.
inline QImage drawnLines(const QStringList& lines, const QFont& font, QColor ink, QColor ground, int width, int pitch,
                         QPoint margin = QPoint(12, 8))
{
    QImage image(QSize(width, 2 * margin.y() + pitch * static_cast<int>(lines.size())), QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(margin.x(), margin.y() + font.pixelSize() + pitch * i), lines[i]);
    }
    return image;
}

/// Toasts, white `font` on dark grey rounded boxes on a light page, one above the other.
inline QImage toasts(const QStringList& texts, const QFont& font)
{
    QImage image(QSize(480, 20 + 64 * static_cast<int>(texts.size())), QImage::Format_RGB32);
    image.fill(QColor(0xf3, 0xf4, 0xf6));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    for (int i = 0; i < texts.size(); ++i) {
        const QRect toast(20, 16 + 64 * i, 420, 48);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x29, 0x37));
        painter.drawRoundedRect(toast, 12, 12);
        painter.setPen(Qt::white);
        painter.drawText(toast.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, texts[i]);
    }
    return image;
}

} // namespace lumetrove::testing
