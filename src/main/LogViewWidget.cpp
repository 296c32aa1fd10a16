#include "main/LogViewWidget.h"

#include "log/LogText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace {
constexpr int MARGIN = 4;
constexpr int REPAINT_MS = 25;
} // namespace

TcxRichEdit::TcxRichEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

const TcxRichEdit::Metrics& TcxRichEdit::metricsFor(const TLogLine& l) const {
    const int size = l.iPointSize > 0 ? l.iPointSize : font().pointSize();
    const int key = size * 2 + (l.bBold ? 1 : 0);
    auto it = FMetrics.find(key);
    if (it == FMetrics.end()) {
        Metrics m;
        m.font = font();
        m.font.setPointSize(size);
        m.font.setBold(l.bBold);
        const QFontMetrics fm(m.font);
        m.height = fm.lineSpacing();
        m.ascent = fm.ascent();
        it = FMetrics.insert(key, m);
    }
    return it.value();
}

void TcxRichEdit::clearLines() {
    FLines.clear();
    FLines.squeeze();
    FiMaxWidth = 0;
    FAnchor = FCursor = Pos();
    updateScrollBars();
    viewport()->update();
}

void TcxRichEdit::beginBatch() {
    ++FiBatchDepth;
}

void TcxRichEdit::endBatch() {
    if (FiBatchDepth > 0 && --FiBatchDepth == 0 && FbDirty) {
        FbDirty = false;
        ScheduleRepaint();
    }
}

void TcxRichEdit::appendLine(const TLogLine& ALine) {
    FLines.append(ALine);
    if (FiBatchDepth > 0) {
        FbDirty = true;
        return;
    }
    ScheduleRepaint();
}

void TcxRichEdit::requestScrollToEnd() {
    FbScrollQueued = true;
    ScheduleRepaint();
}

void TcxRichEdit::ScheduleRepaint() {
    if (!FRepaintTimer) {
        FRepaintTimer = new QTimer(this);
        FRepaintTimer->setSingleShot(true);
        FRepaintTimer->setInterval(REPAINT_MS);
        connect(FRepaintTimer, &QTimer::timeout, this, [this] {
            updateScrollBars();
            if (FbScrollQueued) {
                FbScrollQueued = false;
                verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            }
            viewport()->update();
        });
    }
    if (!FRepaintTimer->isActive())
        FRepaintTimer->start();
}

// The vertical bar counts lines: its maximum is the first line that still fills the view
// down to the last line.
void TcxRichEdit::updateScrollBars() {
    const int h = viewport()->height() - 2 * MARGIN;
    int first = int(FLines.size());
    int used = 0;
    while (first > 0) {
        const int lh = metricsFor(FLines.at(first - 1)).height;
        if (used + lh > h)
            break;
        used += lh;
        --first;
    }
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, qMax(0, first));
    v->setPageStep(qMax(1, int(FLines.size()) - first));
    QScrollBar* hb = horizontalScrollBar();
    hb->setRange(0, qMax(0, FiMaxWidth + 2 * MARGIN - viewport()->width()));
    hb->setPageStep(viewport()->width());
}

int TcxRichEdit::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

void TcxRichEdit::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void TcxRichEdit::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int bottom = viewport()->height();
    const int dx = -horizontalScrollBar()->value() + MARGIN;
    const Pos selFrom = FAnchor < FCursor ? FAnchor : FCursor;
    const Pos selTo = FAnchor < FCursor ? FCursor : FAnchor;
    const bool sel = hasSelection();
    const QColor text = palette().color(QPalette::Text);
    int y = MARGIN;
    int widest = FiMaxWidth;
    for (int i = firstVisibleLine(); i < FLines.size() && y < bottom; ++i) {
        const TLogLine& l = FLines.at(i);
        const Metrics& m = metricsFor(l);
        p.setFont(m.font);
        const QFontMetrics fm(m.font);
        if (sel && i >= selFrom.line && i <= selTo.line) {
            const int c0 = i == selFrom.line ? selFrom.col : 0;
            const int c1 = i == selTo.line ? selTo.col : int(l.sText.size());
            const int x0 = fm.horizontalAdvance(l.sText.left(c0));
            const int x1 =
                i == selTo.line ? fm.horizontalAdvance(l.sText.left(c1)) : fm.horizontalAdvance(l.sText) + 6;
            p.fillRect(QRect(dx + x0, y, qMax(1, x1 - x0), m.height), palette().color(QPalette::Highlight));
        }
        p.setPen(l.iColor >= 0 ? QColor(QRgb(l.iColor)) : text);
        p.drawText(dx, y + m.ascent, l.sText);
        widest = qMax(widest, fm.horizontalAdvance(l.sText));
        y += m.height;
    }
    // Widths are learnt as lines are shown, not measured for every appended line.
    if (widest != FiMaxWidth) {
        FiMaxWidth = widest;
        QMetaObject::invokeMethod(
            this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
    }
}

TcxRichEdit::Pos TcxRichEdit::posAt(const QPoint& pt) const {
    Pos pos;
    if (FLines.isEmpty())
        return pos;
    int y = MARGIN;
    int i = firstVisibleLine();
    for (; i < FLines.size(); ++i) {
        const int h = metricsFor(FLines.at(i)).height;
        if (pt.y() < y + h)
            break;
        y += h;
    }
    pos.line = qMin(i, int(FLines.size()) - 1);
    if (pt.y() < MARGIN)
        pos.line = qMax(0, firstVisibleLine() - 1);
    const TLogLine& l = FLines.at(pos.line);
    const QFontMetrics fm(metricsFor(l).font);
    const int x = pt.x() + horizontalScrollBar()->value() - MARGIN;
    int col = 0;
    while (col < l.sText.size() &&
           fm.horizontalAdvance(l.sText.left(col + 1)) - fm.horizontalAdvance(l.sText.at(col)) / 2 <= x)
        ++col;
    pos.col = col;
    return pos;
}

void TcxRichEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const Pos p = posAt(e->position().toPoint());
    if (!(e->modifiers() & Qt::ShiftModifier) || FAnchor.line < 0)
        FAnchor = p;
    FCursor = p;
    viewport()->update();
}

void TcxRichEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || FAnchor.line < 0)
        return;
    const QPoint pt = e->position().toPoint();
    if (pt.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pt.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    FCursor = posAt(pt);
    viewport()->update();
}

void TcxRichEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    const Pos p = posAt(e->position().toPoint());
    if (p.line < 0)
        return;
    FAnchor = {p.line, 0};
    FCursor = {p.line, int(FLines.at(p.line).sText.size())};
    viewport()->update();
}

void TcxRichEdit::keyPressEvent(QKeyEvent* e) {
    if (e == QKeySequence::Copy) {
        copy();
    } else if (e == QKeySequence::SelectAll) {
        selectAll();
    } else if (e->key() == Qt::Key_Home && (e->modifiers() & Qt::ControlModifier)) {
        verticalScrollBar()->setValue(0);
    } else if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void TcxRichEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copyAct = menu.addAction(tr("Copy"), this, [this] { copy(); });
    copyAct->setEnabled(hasSelection());
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.addSeparator();
    menu.addAction(tr("Save log..."), this, [this] { saveLogAs(); })->setEnabled(!FLines.isEmpty());
    menu.exec(e->globalPos());
}

bool TcxRichEdit::saveLog(const QString& AsPath, QString* AsWhy) const {
    return SaveLogText(
        AsPath, lineCount(), [this](int i) -> const TLogLine& { return line(i); }, AsWhy);
}

void TcxRichEdit::saveLogAs() {
    const QString suggested = QDir::current().filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("'log_'yyyyMMdd_HHmmss'.txt'")));
    const QString path = QFileDialog::getSaveFileName(this, tr("Save log"), suggested,
                                                      tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString why;
    if (saveLog(path, &why))
        emit logSaved(path);
    else
        emit logSaveFailed(path, why);
}

void TcxRichEdit::selectAll() {
    if (FLines.isEmpty())
        return;
    FAnchor = {0, 0};
    FCursor = {int(FLines.size()) - 1, int(FLines.last().sText.size())};
    viewport()->update();
}

QString TcxRichEdit::selectedText() const {
    if (!hasSelection())
        return QString();
    const Pos a = FAnchor < FCursor ? FAnchor : FCursor;
    const Pos b = FAnchor < FCursor ? FCursor : FAnchor;
    QStringList out;
    for (int i = a.line; i <= b.line && i < FLines.size(); ++i) {
        const QString& t = FLines.at(i).sText;
        const int c0 = i == a.line ? a.col : 0;
        const int c1 = i == b.line ? b.col : int(t.size());
        out << t.mid(c0, c1 - c0);
    }
    return out.join(QLatin1Char('\n'));
}

QString TcxRichEdit::toPlainText() const {
    QStringList out;
    out.reserve(FLines.size());
    for (const TLogLine& l : FLines)
        out << l.sText;
    return out.join(QLatin1Char('\n'));
}

void TcxRichEdit::copy() const {
    const QString s = selectedText();
    if (!s.isEmpty())
        QApplication::clipboard()->setText(s);
}
