#include "main/StepBar.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int PAD = 6;
const QString SEPARATOR = QStringLiteral(">");
} // namespace

TStepBar::TStepBar(int AiCount, QWidget* AParent) : QWidget(AParent), FItems(AiCount) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TStepBar::setItem(int AiIndex, const QString& AsCaption, bool AbError) {
    setItem(AiIndex, AsCaption, AbError ? Failed : Waiting);
}

void TStepBar::setItem(int AiIndex, const QString& AsCaption, TState AState) {
    if (AiIndex < 0 || AiIndex >= FItems.size())
        return;
    FItems[AiIndex] = {AsCaption, AState == Failed, AState};
    update();
}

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
    return QSize(400, fontMetrics().height() + 2 * PAD);
}

QSize TStepBar::minimumSizeHint() const {
    return QSize(100, fontMetrics().height() + 2 * PAD);
}

QPixmap TStepBar::ErrorMark(int AiSize) {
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
    // Long captions (a countdown beside two results) get a smaller font rather than a cut.
    QFont f = font();
    for (int pt = int(f.pointSizeF()); pt > 6; --pt) {
        const QFontMetrics m(f);
        QFont bold = f;
        bold.setBold(true);
        const QFontMetrics mb(bold);
        int need = PAD;
        for (int i = 0; i < FItems.size(); ++i)
            need += (FItems[i].State == Active ? mb : m).horizontalAdvance(FItems[i].sCaption) + PAD +
                    (i > 0 ? m.horizontalAdvance(SEPARATOR) + PAD : 0) +
                    (FItems[i].bError ? m.height() + 2 : 0);
        if (need <= area.width())
            break;
        f.setPointSize(pt - 1);
    }
    p.setFont(f);
    const QFontMetrics fm(f);
    const int icon = fm.height();
    int x = PAD;
    p.setPen(palette().windowText().color());
    for (int i = 0; i < FItems.size(); ++i) {
        if (i > 0) {
            p.setPen(palette().mid().color());
            p.drawText(QRect(x, 0, fm.horizontalAdvance(SEPARATOR), area.height()), Qt::AlignVCenter,
                       SEPARATOR);
            x += fm.horizontalAdvance(SEPARATOR) + PAD;
        }
        const TItem& it = FItems[i];
        if (it.bError) {
            p.drawPixmap(x, (area.height() - icon) / 2, ErrorMark(icon));
            x += icon + 2;
        }
        QFont itemFont = f;
        itemFont.setBold(it.State == Active);
        p.setFont(itemFont);
        p.setPen(CaptionColor(it.State));
        const int w = QFontMetrics(itemFont).horizontalAdvance(it.sCaption);
        p.drawText(QRect(x, 0, w, area.height()), Qt::AlignVCenter, it.sCaption);
        p.setFont(f);
        x += w + PAD;
    }
}
