#include "lumetrove/platform/DesktopImage.h"

#include "lumetrove/platform/DesktopSession.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace lumetrove {

std::vector<ScreenLayout> screenLayouts()
{
    // On the xcb platform in a Wayland session the X server is XWayland, which gives each output its logical
    // size and no scale.
    const bool scalesKnown = QGuiApplication::platformName() != QLatin1String("xcb") || !isWaylandSession();
    std::vector<ScreenLayout> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(ScreenLayout{screen->geometry(), scalesKnown ? screen->devicePixelRatio() : 0});
    }
    return screens;
}

DesktopImage::DesktopImage(QImage image, std::vector<ScreenLayout> screens)
    : image_(std::move(image)), screens_(std::move(screens))
{
    for (const ScreenLayout& screen : screens_) {
        layout_ = layout_.united(screen.geometry);
    }
    if (!layout_.isEmpty() && !image_.isNull()) {
        scale_ = qreal(image_.width()) / layout_.width();
    }
}

QRect DesktopImage::pixelRect(const QRectF& logical) const
{
    const QPointF origin = (logical.topLeft() - QPointF(layout_.topLeft())) * scale_;
    const QPointF end = (logical.bottomRight() - QPointF(layout_.topLeft())) * scale_;
    const QPoint first(int(std::lround(origin.x())), int(std::lround(origin.y())));
    const QPoint last(int(std::lround(end.x())), int(std::lround(end.y())));
    return QRect(first, QSize(last.x() - first.x(), last.y() - first.y()));
}

QImage DesktopImage::part(const QRect& logical) const
{
    if (scale_ <= 0) {
        return {};
    }
    return image_.copy(pixelRect(QRectF(logical)));
}

QImage DesktopImage::grab(const QRectF& area) const
{
    if (scale_ <= 0 || area.isEmpty()) {
        return {};
    }
    qreal ratio = 0;
    for (const ScreenLayout& screen : screens_) {
        if (QRectF(screen.geometry).intersects(area)) {
            ratio = std::max(ratio, screen.devicePixelRatio > 0 ? screen.devicePixelRatio : scale_);
        }
    }
    if (ratio <= 0) {
        return {};
    }
    ratio = std::min(ratio, scale_);
    // Screens are opaque; what the image leaves transparent (outside every screen) becomes black.
    const QRect wanted = pixelRect(area);
    QImage pixels(wanted.size(), QImage::Format_RGB32);
    pixels.fill(Qt::black);
    const QRect available = wanted.intersected(image_.rect());
    if (!available.isEmpty()) {
        QPainter painter(&pixels);
        painter.drawImage(available.topLeft() - wanted.topLeft(), image_, available);
    }
    const QSize size(int(std::lround(area.width() * ratio)), int(std::lround(area.height() * ratio)));
    if (size != pixels.size()) {
        // A screen of a lower scale is enlarged in the image: back to its own pixels.
        pixels = pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    pixels.setDevicePixelRatio(ratio);
    return pixels;
}

bool holdsBlankBlock(const QImage& screen, QSize size)
{
    if (screen.isNull() || size.isEmpty()) {
        return false;
    }
    const QImage pixels = screen.convertToFormat(QImage::Format_RGB32);
    // Every second pixel in each direction: a line of text or an edge is wider than one pixel at any scale
    // worth telling apart, and a block missed by it only costs another picture.
    constexpr int step = 2;
    const int columns = (pixels.width() + step - 1) / step;
    const int rows = (pixels.height() + step - 1) / step;
    // A compositor's gaps and borders make a window's tile a little larger than the window, never smaller.
    const int wantedColumns = std::max(1, size.width() * 98 / 100 / step);
    const int wantedRows = std::max(1, size.height() * 98 / 100 / step);
    if (wantedColumns > columns || wantedRows > rows) {
        return false;
    }
    const auto sample = [&](int column, int row) {
        return reinterpret_cast<const QRgb*>(pixels.constScanLine(row * step))[column * step] & RGB_MASK;
    };
    // The colours that could fill such a block, from a sparse count.
    constexpr int sparse = 8;
    std::unordered_map<QRgb, qint64> counts;
    qint64 counted = 0;
    for (int row = 0; row < rows; row += sparse) {
        for (int column = 0; column < columns; column += sparse) {
            ++counts[sample(column, row)];
            ++counted;
        }
    }
    const qint64 area = qint64(wantedColumns) * wantedRows;
    const qint64 screenArea = qint64(columns) * rows;
    // The pointer may be drawn into the picture, over the block: a few of its pixels may be of another colour.
    const qint64 allowedOthers = area / 200;
    const QRgb black = qRgb(0, 0, 0) & RGB_MASK;
    const QRgb white = qRgb(255, 255, 255) & RGB_MASK;
    std::vector<qint64> sums(std::size_t(columns + 1) * std::size_t(rows + 1));
    const auto at = [&](int column, int row) -> qint64& {
        return sums[std::size_t(row) * std::size_t(columns + 1) + std::size_t(column)];
    };
    for (const auto& [colour, count] : counts) {
        if (count * screenArea * 10 < area * counted * 9) {
            continue; // too rare to fill a block
        }
        // How many pixels of the colour lie above and left of each point.
        for (int row = 0; row < rows; ++row) {
            qint64 line = 0;
            for (int column = 0; column < columns; ++column) {
                line += sample(column, row) == colour ? 1 : 0;
                at(column + 1, row + 1) = at(column + 1, row) + line;
            }
        }
        const qint64 total = at(columns, rows);
        // The whole screen in one colour other than black or white is the desktop's own background.
        if (total + allowedOthers >= screenArea && colour != black && colour != white) {
            continue;
        }
        // Places a block could take, close enough together that no block larger than wanted falls between.
        const int across = std::max(1, wantedColumns / 100);
        const int down = std::max(1, wantedRows / 100);
        for (int top = 0; top + wantedRows <= rows; top += down) {
            for (int left = 0; left + wantedColumns <= columns; left += across) {
                const int right = left + wantedColumns;
                const int bottom = top + wantedRows;
                const qint64 inside = at(right, bottom) - at(left, bottom) - at(right, top) + at(left, top);
                if (inside + allowedOthers >= area) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace lumetrove
