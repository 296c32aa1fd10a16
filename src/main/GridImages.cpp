/*
 * Draws the grid's row and cell pictures with QPainter into transparent, antialiased square
 * pixmaps of GRID_IMAGE_SIZE pixels. GridImage builds all IMAGE_COUNT pictures on its first call
 * with a valid index and keeps them in a function-local cache. It returns the cached pixmap by
 * value. An index out of range returns a null pixmap, which the painting code treats as no image.
 */
#include "main/GridImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVector>

namespace {
// Must cover every GRID_IMAGE_* index; GridImageCount reports this number.
constexpr int IMAGE_COUNT = 7;

void DrawDevice(QPainter& p) {
    // A module: a box with a network port and two status lights.
    p.setPen(QPen(QColor(40, 60, 90), 1.5));
    p.setBrush(QColor(170, 195, 225));
    p.drawRoundedRect(QRectF(2.5, 6.5, 19, 12), 2, 2);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(5.5, 10.5, 6, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 190, 60));
    p.drawEllipse(QPointF(15.5, 12.5), 1.6, 1.6);
    p.setBrush(QColor(240, 170, 30));
    p.drawEllipse(QPointF(19, 12.5), 1.6, 1.6);
}

// Draws a rounded box in AFrame and AFill, with a green tick inside when AbTick is set. The
// export-off and export-on pictures differ only in these arguments.
void DrawCheck(QPainter& p, const QColor& AFrame, const QColor& AFill, bool AbTick) {
    p.setPen(QPen(AFrame, 1.5));
    p.setBrush(AFill);
    p.drawRoundedRect(QRectF(4.5, 4.5, 15, 15), 2, 2);
    if (!AbTick)
        return;
    p.setPen(QPen(QColor(20, 120, 30), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 16), QPointF(17, 8)}));
}

void DrawSelection(QPainter& p) {
    // Two stacked modules with a tick: the devices chosen for a set.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(QRectF(6.5, 3.5, 14, 9));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(QRectF(3.5, 7.5, 14, 9));
    p.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(13, 20.5), QPointF(21, 10)}));
}

void DrawPointer(QPainter& p) {
    // An arrow pointing right at the cell's text.
    QPainterPath path;
    path.moveTo(4, 8);
    path.lineTo(12, 8);
    path.lineTo(12, 4);
    path.lineTo(20, 12);
    path.lineTo(12, 20);
    path.lineTo(12, 16);
    path.lineTo(4, 16);
    path.closeSubpath();
    p.setPen(QPen(QColor(20, 70, 150), 1));
    p.setBrush(QColor(70, 140, 230));
    p.drawPath(path);
}

// A filled circle of radius 4 at the centre of the 24 px square.
void DrawDot(QPainter& p, const QColor& AColor) {
    p.setPen(Qt::NoPen);
    p.setBrush(AColor);
    p.drawEllipse(QPointF(12, 12), 4, 4);
}

// Indexes without their own picture, 2 and 3 of the seven, fall to the default branch. Index 2
// gets a green dot and any other a red one.
QPixmap Make(int AiIndex) {
    // The drawing functions use fixed coordinates within a 24 px square and do not scale with
    // GRID_IMAGE_SIZE.
    QPixmap pm(GRID_IMAGE_SIZE, GRID_IMAGE_SIZE);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (AiIndex) {
    case GRID_IMAGE_DEVICE:
        DrawDevice(p);
        break;
    case GRID_IMAGE_SELECTION:
        DrawSelection(p);
        break;
    case GRID_IMAGE_EXPORT_OFF:
        DrawCheck(p, QColor(130, 130, 130), Qt::white, false);
        break;
    case GRID_IMAGE_EXPORT_ON:
        DrawCheck(p, QColor(20, 120, 30), QColor(225, 245, 225), true);
        break;
    case GRID_IMAGE_LAST_CLICKED:
        DrawPointer(p);
        break;
    default: // unused places of the list: plain marks
        DrawDot(p, AiIndex == 2 ? QColor(60, 160, 60) : QColor(200, 60, 60));
        break;
    }
    return pm;
}
} // namespace

int GridImageCount() {
    return IMAGE_COUNT;
}

QPixmap GridImage(int AiIndex) {
    // The range is checked first, so a -1 "no image" index never builds the cache.
    if (AiIndex < 0 || AiIndex >= IMAGE_COUNT)
        return QPixmap();
    // Made on first use: a pixmap needs the GUI application.
    static QVector<QPixmap> cache = [] {
        QVector<QPixmap> all;
        for (int i = 0; i < IMAGE_COUNT; ++i)
            all << Make(i);
        return all;
    }();
    return cache.at(AiIndex);
}
