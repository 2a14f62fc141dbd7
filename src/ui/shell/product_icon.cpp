/*
 * Paints the program picture with QPainter on a 48-unit grid that is scaled to the requested size.
 * The rounded card and its three strokes are drawn first, then the envelope and its white flap, so
 * the envelope covers the card's lower left. ProductIcon gathers six such pixmaps, from 16 to 128
 * pixels, into one QIcon.
 */
#include "ui/shell/product_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrivane::ui {

QPixmap ProductPicture(int size, qreal devicePixelRatio)
{
    // The backing store is size times the ratio in device pixels, so 32 at ratio 2 gives 64x64.
    // setDevicePixelRatio keeps the painter working in logical units, so the scale below still
    // maps 48 units onto size.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 48-unit grid, as the SVG's viewBox.
    painter.scale(size / 48.0, size / 48.0);

    const QColor cardFill(0xff, 0xf1, 0xc1);
    const QColor cardInk(0x9a, 0x6b, 0x12);
    const QColor envelopeFill(0x2f, 0x7e, 0xd8);
    const QColor envelopeInk(0x1b, 0x4f, 0x93);

    // The record card, behind and to the upper right.
    painter.setPen(QPen(cardInk, 2.5));
    painter.setBrush(cardFill);
    painter.drawRoundedRect(QRectF(17, 5, 28, 32), 3, 3);
    painter.setPen(QPen(cardInk, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(24, 13), QPointF(38, 13));
    painter.drawLine(QPointF(24, 20), QPointF(38, 20));
    painter.drawLine(QPointF(35, 27), QPointF(38, 27));

    // The envelope in front, to the lower left.
    painter.setPen(QPen(envelopeInk, 2.5));
    painter.setBrush(envelopeFill);
    painter.drawRoundedRect(QRectF(3, 21, 30, 22), 2.5, 2.5);
    QPainterPath flap;
    flap.moveTo(4.5, 23);
    flap.lineTo(18, 33);
    flap.lineTo(31.5, 23);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    return pixmap;
}

QIcon ProductIcon()
{
    QIcon icon;
    // Each size is painted at ratio 1, so every pixmap holds exactly that many pixels.
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(ProductPicture(size));
    return icon;
}

} // namespace ostrivane::ui
