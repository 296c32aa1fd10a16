/*
 * Lays out and paints a horizontal step bar whose height follows its width. Place decides the font
 * and each item's row and left edge. sizeHint, heightForWidth, rowCount, captionsWhole and
 * paintEvent all go through Place, so they agree on one placement for a given width. setItem
 * changes one item and asks the layout for a new height only when the number of rows changes.
 */
#include "main/StepBar.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int PAD = 6;
constexpr int MIN_POINT_SIZE = 8;
const QString SEPARATOR = QStringLiteral(">");
} // namespace

// Items start as Waiting with empty captions. The height-for-width policy lets layouts ask
// heightForWidth for the height at a given width.
TStepBar::TStepBar(int AiCount, QWidget* AParent) : QWidget(AParent), FItems(AiCount) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void TStepBar::setItem(int AiIndex, const QString& AsCaption, bool AbError) {
    setItem(AiIndex, AsCaption, AbError ? Failed : Waiting);
}

void TStepBar::setItem(int AiIndex, const QString& AsCaption, TState AState) {
    if (AiIndex < 0 || AiIndex >= FItems.size())
        return;
    const int rows = rowCount();
    // The error flag follows the state: only Failed shows the mark.
    FItems[AiIndex] = {AsCaption, AState == Failed, AState};
    // A caption that moves an item to another row changes the bar's height.
    if (rowCount() != rows)
        updateGeometry();
    update();
}

// Failed, and any value outside the enum, falls through to red.
QColor TStepBar::CaptionColor(TState AState) const {
    switch (AState) {
    case Waiting:
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    case Active:
        return QColor(20, 70, 170);
    case Done:
        return QColor(20, 120, 40);
    case Failed:
        break;
    }
    return QColor(180, 20, 20);
}

QSize TStepBar::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

QSize TStepBar::minimumSizeHint() const {
    return QSize(100, fontMetrics().height() + 2 * PAD);
}

int TStepBar::heightForWidth(int AiWidth) const {
    const TPlacement pl = Place(AiWidth);
    // Each row is a font height plus PAD, with one more PAD below. At a font height of 16 and two
    // rows this gives 2 * 22 + 6 = 50.
    return pl.rows * (QFontMetrics(pl.font).height() + PAD) + PAD;
}

bool TStepBar::captionsWhole() const {
    const TPlacement pl = Place(width());
    const int rowH = QFontMetrics(pl.font).height() + PAD;
    // A bar shorter than its rows need clips the lowest row.
    if (height() < pl.rows * rowH + PAD)
        return false;
    for (int i = 0; i < FItems.size(); ++i) {
        // An item may run up to the next item's left edge on the same row, or up to the widget's
        // right edge when it is the last item on its row.
        const int next =
            i + 1 < FItems.size() && pl.at[i + 1].y() == pl.at[i].y() ? pl.at[i + 1].x() : width();
        const QFontMetrics m(pl.font);
        const int start = pl.at[i].x() + (i > 0 ? m.horizontalAdvance(SEPARATOR) + PAD : 0) +
                          (FItems[i].bError ? m.height() + 2 : 0);
        QFont f = pl.font;
        f.setBold(FItems[i].State == Active);
        if (start + QFontMetrics(f).horizontalAdvance(FItems[i].sCaption) > next)
            return false;
    }
    return true;
}

TStepBar::TPlacement TStepBar::Place(int AiWidth) const {
    TPlacement pl;
    // An item's width is made of the separator plus a PAD for every item but the first, the error
    // mark plus 2 when flagged, the caption (bold when Active), and a trailing PAD.
    const auto widthOf = [this](const QFont& AFont, int AiItem) {
        QFont bold = AFont;
        bold.setBold(FItems[AiItem].State == Active);
        const QFontMetrics m(AFont);
        return (AiItem > 0 ? m.horizontalAdvance(SEPARATOR) + PAD : 0) +
               (FItems[AiItem].bError ? m.height() + 2 : 0) +
               QFontMetrics(bold).horizontalAdvance(FItems[AiItem].sCaption) + PAD;
    };
    // One row, in a smaller font if need be, down to a readable size.
    QFont f = font();
    // Tries the widget's point size, truncated to whole points, then one point smaller each time
    // down to 8. It takes the first size at which every item fits on row 0.
    for (int pt = int(f.pointSizeF()); pt >= MIN_POINT_SIZE; --pt) {
        f.setPointSize(pt);
        int x = PAD;
        pl.at.clear();
        for (int i = 0; i < FItems.size(); ++i) {
            pl.at << QPoint(x, 0);
            x += widthOf(f, i);
        }
        if (x <= AiWidth) {
            pl.font = f;
            return pl;
        }
    }
    // Otherwise in the widget's font, an item that does not fit starting a new row.
    pl.font = font();
    pl.at.clear();
    int x = PAD, row = 0;
    for (int i = 0; i < FItems.size(); ++i) {
        const int w = widthOf(pl.font, i);
        // An item starts a new row only when something already sits on the current row, so an item
        // wider than the whole width still gets a row of its own.
        if (x > PAD && x + w > AiWidth) {
            x = PAD;
            ++row;
        }
        pl.at << QPoint(x, row);
        x += w;
    }
    pl.rows = row + 1;
    return pl;
}

QPixmap TStepBar::ErrorMark(int AiSize) {
    // Drawn at twice the pixel size with a device pixel ratio of 2, so it paints as AiSize logical
    // pixels with finer edges.
    const qreal dpr = 2.0;
    QPixmap pm(int(AiSize * dpr), int(AiSize * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, AiSize - 1.0, AiSize - 1.0);
    p.setPen(QPen(QColor(150, 20, 20), 1.0));
    p.setBrush(QColor(215, 40, 40));
    p.drawEllipse(r);
    // The ends of the cross sit 30% in from each side of the disc.
    const qreal m = AiSize * 0.3;
    p.setPen(QPen(Qt::white, qMax(1.5, AiSize / 7.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(m, m), QPointF(AiSize - m, AiSize - m));
    p.drawLine(QPointF(AiSize - m, m), QPointF(m, AiSize - m));
    return pm;
}

void TStepBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    p.fillRect(area, palette().window());
    p.setPen(palette().mid().color());
    p.drawRect(area.adjusted(0, 0, -1, -1));
    const TPlacement pl = Place(area.width());
    const QFontMetrics fm(pl.font);
    // Since heightForWidth gives rows * rowH + PAD, the centring below puts the first row PAD from
    // the top when the bar has exactly that height.
    const int rowH = fm.height() + PAD;
    // Rows centred in the bar's height.
    const int top = (area.height() - pl.rows * rowH + PAD) / 2;
    const int icon = fm.height();
    for (int i = 0; i < FItems.size(); ++i) {
        int x = pl.at[i].x();
        const QRect row(0, top + pl.at[i].y() * rowH, area.width(), fm.height());
        if (i > 0) {
            p.setFont(pl.font);
            p.setPen(palette().mid().color());
            p.drawText(QRect(x, row.y(), fm.horizontalAdvance(SEPARATOR), row.height()), Qt::AlignVCenter,
                       SEPARATOR);
            x += fm.horizontalAdvance(SEPARATOR) + PAD;
        }
        const TItem& it = FItems[i];
        if (it.bError) {
            p.drawPixmap(x, row.y() + (row.height() - icon) / 2, ErrorMark(icon));
            x += icon + 2;
        }
        QFont itemFont = pl.font;
        itemFont.setBold(it.State == Active);
        p.setFont(itemFont);
        p.setPen(CaptionColor(it.State));
        // Wider than a whole row: cut with an ellipsis.
        const QFontMetrics im(itemFont);
        // The space left is measured to the widget's right edge, not to the next item, so only a
        // caption that reaches past the bar is cut.
        const QString text = im.elidedText(it.sCaption, Qt::ElideRight, area.width() - x - PAD);
        p.drawText(QRect(x, row.y(), im.horizontalAdvance(text), row.height()), Qt::AlignVCenter, text);
    }
}
