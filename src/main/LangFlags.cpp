/*
 * Paints small flag pictures for a language menu from a fixed set of locale ids. LangFlagImage
 * accepts only names that LangFlagName builds from an id in kFlagIds, parses the id back out of
 * the name, and has DrawFlag paint that id's design into a 16 x 11 field. The designs use filled
 * rectangles, equal stripes, circles and five-pointed stars. One id gets an opaque 16 x 11 image
 * without antialiasing; each other id gets a transparent 16 x 16 image with the field placed
 * between clear bands above and below.
 */
#include "main/LangFlags.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Flags stand on a 16 x 16 square with a transparent band above and below, as small menu
// glyphs usually do; the field itself is 16 x 11.
const QRectF FIELD(0, 2.5, 16, 11);

void Stripes(QPainter& p, const QRectF& ARect, const QList<QColor>& AColours, bool AbVertical) {
    const int n = int(AColours.size());
    for (int i = 0; i < n; ++i) {
        const QRectF r = AbVertical ? QRectF(ARect.left() + ARect.width() * i / n, ARect.top(),
                                             ARect.width() / n, ARect.height())
                                    : QRectF(ARect.left(), ARect.top() + ARect.height() * i / n,
                                             ARect.width(), ARect.height() / n);
        p.fillRect(r, AColours[i]);
    }
}

// Ten points alternate between the full radius and 0.4 of it, 36 degrees apart, starting at -90
// degrees, so the polygon is a five-pointed star with a tip pointing up.
QPolygonF Star(QPointF ACentre, double ARadius) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? ARadius * 0.4 : ARadius;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(ACentre.x() + r * std::cos(a), ACentre.y() + r * std::sin(a));
    }
    return star;
}

void DrawFlag(QPainter& p, int AiId, const QRectF& F) {
    const QColor red(0xD8, 0x1E, 0x28), blue(0x1F, 0x3C, 0x8C), white(Qt::white), yellow(0xFF, 0xD2, 0x00);
    // No outline: shapes are filled by the brush or by fillRect, until a case sets its own pen.
    p.setPen(Qt::NoPen);
    switch (AiId) {
    case 1028: { // red field, blue canton with a white sun
        p.fillRect(F, red);
        const QRectF canton(F.left(), F.top(), F.width() / 2, F.height() / 2);
        p.fillRect(canton, blue);
        p.setBrush(white);
        p.drawEllipse(canton.center(), 1.8, 1.8);
        break;
    }
    case 1031:
        Stripes(p, F, {Qt::black, red, yellow}, false);
        break;
    case 1033: { // thirteen stripes, blue canton with dots for stars
        // Each stripe is half a unit taller than 11/13, so neighbours overlap and no gap is left
        // between fractional edges; the last stripe runs past the field's bottom.
        for (int i = 0; i < 13; ++i)
            p.fillRect(QRectF(F.left(), F.top() + F.height() * i / 13, F.width(), F.height() / 13 + 0.5),
                       i % 2 ? white : red);
        const QRectF canton(F.left(), F.top(), F.width() * 0.45, F.height() * 7 / 13);
        p.fillRect(canton, blue);
        p.setBrush(white);
        // Dots every 2.2 units, starting 1.2 in from the canton's corner, for as long as their
        // corner lies inside the canton.
        for (double x = canton.left() + 1.2; x < canton.right(); x += 2.2)
            for (double y = canton.top() + 1.2; y < canton.bottom(); y += 2.2)
                p.drawRect(QRectF(x, y, 0.8, 0.8));
        break;
    }
    case 1036:
        Stripes(p, F, {blue, white, red}, true);
        break;
    case 1049:
        Stripes(p, F, {white, blue, red}, false);
        break;
    case 2052: { // red field, a large star and four small ones
        p.fillRect(F, red);
        p.setBrush(yellow);
        p.drawPolygon(Star(QPointF(F.left() + 3.5, F.top() + 3.5), 2.6));
        // The small stars' centres are offsets from the field's top-left corner.
        for (const QPointF& c : {QPointF(7, 1.3), QPointF(8.2, 2.8), QPointF(8.2, 4.8), QPointF(7, 6.2)})
            p.drawPolygon(Star(F.topLeft() + c, 0.9));
        break;
    }
    case 2070: { // green and red with a yellow ring on the border
        p.fillRect(QRectF(F.left(), F.top(), F.width() * 0.4, F.height()), QColor(0x00, 0x66, 0x00));
        p.fillRect(QRectF(F.left() + F.width() * 0.4, F.top(), F.width() * 0.6, F.height()), red);
        p.setBrush(Qt::NoBrush);
        // The ring is an outline only: no brush and a yellow pen 1.2 wide.
        p.setPen(QPen(yellow, 1.2));
        p.drawEllipse(QPointF(F.left() + F.width() * 0.4, F.center().y()), 2.5, 2.5);
        break;
    }
    case 3082: // red, yellow twice as high, red
        p.fillRect(F, red);
        // The middle band starts at a quarter of the height and is half of it, so each red band is
        // a quarter: on 11 units, yellow runs from 2.75 to 8.25.
        p.fillRect(QRectF(F.left(), F.top() + F.height() / 4, F.width(), F.height() / 2), yellow);
        break;
    }
}

// The ids that have a picture; LangFlagNames and the check in LangFlagImage come from this list,
// so a new case in DrawFlag also needs an entry here.
const int kFlagIds[] = {1028, 1031, 1033, 1036, 1049, 2052, 2070, 3082};
} // namespace

QString LangFlagName(int AiLocaleId) {
    // 2052 gives "_2052".
    return QStringLiteral("_%1").arg(AiLocaleId);
}

QStringList LangFlagNames() {
    QStringList names;
    for (int id : kFlagIds)
        names << LangFlagName(id);
    return names;
}

QImage LangFlagImage(const QString& AsName) {
    // Any other name, including a well-formed one for an id not in kFlagIds, gives a null QImage.
    if (!LangFlagNames().contains(AsName))
        return QImage();
    // Drops the leading underscore; the name was already matched against the list, so the
    // remaining digits are one of its ids.
    const int id = AsName.mid(1).toInt();
    if (id == 1033) {
        // Opaque and not filled first, so DrawFlag must paint the whole 16 x 11 rectangle; this
        // image is drawn without antialiasing.
        QImage img(16, 11, QImage::Format_RGB888);
        QPainter p(&img);
        DrawFlag(p, id, QRectF(0, 0, 16, 11));
        return img;
    }
    QImage img(16, 16, QImage::Format_ARGB32);
    // The transparent fill keeps the bands above and below the field clear.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFlag(p, id, FIELD);
    return img;
}
