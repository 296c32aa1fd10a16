/*
 * Implements the log view as a scroll area that lays out and paints its lines itself. appendLine
 * stores records and charges them to a character budget, dropping the oldest lines and moving the
 * selection and scroll value up with them. A single-shot 25 ms timer then updates the bars and
 * repaints, so a burst of appends paints once. Line heights are cached in FHeights at the current
 * wrap width, and syncWrapWidth clears them when the width changes; lineHeight, updateScrollBars
 * and paintEvent all call it first. The vertical bar's value is a line index, and the selection is
 * an anchor and a cursor Pos that posAt resolves from mouse points.
 */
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
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace {
// Pixels of blank space left of the text and above and below the lines.
constexpr int MARGIN = 4;
// Delay of the single-shot repaint timer; appends within it share one repaint.
constexpr int REPAINT_MS = 25;
} // namespace

TcxRichEdit::TcxRichEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // One step of the vertical bar is one line, since its value is a line index.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

const TcxRichEdit::Metrics& TcxRichEdit::metricsFor(const TLogLine& l) const {
    // A point size of 0 or less means the widget's own font size.
    const int size = l.iPointSize > 0 ? l.iPointSize : font().pointSize();
    // Packs size and weight in one key: size 10 gives 20, or 21 when bold.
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
        // Measured once per key, then reused for every line of that size and weight.
        it = FMetrics.insert(key, m);
    }
    return it.value();
}

int TcxRichEdit::wrapWidth() const {
    // Never under 40 pixels, so a very narrow pane still lays text out in lines of positive width.
    return qMax(40, viewport()->width() - 2 * MARGIN);
}

bool TcxRichEdit::wraps(const TLogLine& ALine) const {
    if (ALine.bNoWrap)
        return false;
    const QString shown = shownText(ALine.sText);
    const int w = wrapWidth();
    const QFontMetrics fm(metricsFor(ALine).font);
    // Most lines are short: those are not measured.
    return shown.size() * fm.maxWidth() > w && fm.horizontalAdvance(shown) > w;
}

void TcxRichEdit::layoutWrapped(const TLogLine& ALine, QTextLayout& ALayout) const {
    const Metrics& m = metricsFor(ALine);
    ALayout.setText(shownText(ALine.sText));
    ALayout.setFont(m.font);
    QTextOption opt;
    // Breaks at word boundaries, or inside a word that alone is wider than the pane.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ALayout.setTextOption(opt);
    ALayout.beginLayout();
    // Each row sits one line spacing below the previous, the same unit lineHeight multiplies by
    // the row count.
    for (int y = 0;; y += m.height) {
        QTextLine l = ALayout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(wrapWidth());
        l.setPosition(QPointF(0, y));
    }
    ALayout.endLayout();
}

void TcxRichEdit::syncWrapWidth() const {
    const int w = wrapWidth();
    if (w == FiWrapWidth)
        return;
    // Zero marks every height as unmeasured; lineHeight measures them again on demand.
    std::fill(FHeights.begin(), FHeights.end(), 0);
    FiWrapWidth = w;
    // Lines that were wider than the old width may wrap now: widths are learnt again.
    FiMaxWidth = 0;
}

int TcxRichEdit::lineHeight(int AiIndex) const {
    syncWrapWidth();
    // FHeights stays in step with FLines: appendLine and dropOldest push and pop both together.
    int& h = FHeights[size_t(AiIndex)];
    if (h == 0) {
        const TLogLine& l = line(AiIndex);
        h = metricsFor(l).height;
        if (wraps(l)) {
            QTextLayout lay;
            layoutWrapped(l, lay);
            // At least one row even if the layout made none; a height of 16 with three rows gives
            // 48.
            h *= qMax(1, lay.lineCount());
        }
    }
    return h;
}

int TcxRichEdit::firstLineTop() const {
    // Only the last line can be taller than the view at the bottom (the bar's maximum keeps
    // it in view): then its end is shown.
    const int first = firstVisibleLine();
    // Lines are lifted only when the first visible line is also the last line and the bar is at
    // its maximum.
    if (first != lineCount() - 1 || first != verticalScrollBar()->maximum())
        return MARGIN;
    const int room = viewport()->height() - 2 * MARGIN;
    const int h = lineHeight(first);
    // With 300 pixels of room and a 420-pixel line the top is 4 + 300 - 420 = -116, so the line's
    // last 300 pixels show.
    return h > room ? MARGIN + room - h : MARGIN;
}

void TcxRichEdit::setCharBudget(qsizetype AiChars) {
    // At least one character; trimming happens at once, and the newest line is always kept.
    FiCharBudget = qMax<qsizetype>(1, AiChars);
    while (FiChars > FiCharBudget && FLines.size() > 1)
        dropOldest();
    updateScrollBars();
    viewport()->update();
}

QString TcxRichEdit::shownText(const QString& AsText) {
    if (AsText.size() <= SHOWN_CHARS)
        return AsText;
    // 3000 characters show as the first 2048 followed by " …[+952]".
    return AsText.left(SHOWN_CHARS) + QStringLiteral(" \u2026[+%1]").arg(AsText.size() - SHOWN_CHARS);
}

void TcxRichEdit::clearLines() {
    // Swapping with empty deques empties the lines and their heights together.
    std::deque<TLogLine>().swap(FLines);
    std::deque<int>().swap(FHeights);
    FiChars = 0;
    FiMaxWidth = 0;
    // Pos() has line -1, which hasSelection treats as no selection.
    FAnchor = FCursor = Pos();
    updateScrollBars();
    viewport()->update();
}

void TcxRichEdit::beginBatch() {
    ++FiBatchDepth;
}

void TcxRichEdit::endBatch() {
    // An endBatch at depth 0 is ignored; only the outermost end repaints, and only if a line
    // arrived meanwhile.
    if (FiBatchDepth > 0 && --FiBatchDepth == 0 && FbDirty) {
        FbDirty = false;
        ScheduleRepaint();
    }
}

// Keeps the selection and the scroll position on the same lines.
void TcxRichEdit::dropOldest() {
    // Gives back what appendLine charged for this line.
    FiChars -= FLines.front().sText.size() + LINE_COST;
    FLines.pop_front();
    FHeights.pop_front();
    for (Pos* p : {&FAnchor, &FCursor}) {
        // Both ends move up one line; if either was on the dropped line, the whole selection is
        // cleared.
        if (p->line >= 0 && --p->line < 0)
            FAnchor = FCursor = Pos();
    }
    QScrollBar* v = verticalScrollBar();
    // The bar's value is a line index, so lowering it by one keeps the same lines in view.
    if (v->value() > 0)
        v->setValue(v->value() - 1);
}

void TcxRichEdit::appendLine(const TLogLine& ALine) {
    FLines.push_back(ALine);
    FHeights.push_back(0);
    // A single line larger than the whole budget is kept cut.
    if (FLines.back().sText.size() + LINE_COST > FiCharBudget)
        FLines.back().sText.truncate(qMax<qsizetype>(0, FiCharBudget - LINE_COST));
    // After the cut, with a budget of 100 a 200-character line keeps 68 characters and costs
    // exactly 100.
    FiChars += FLines.back().sText.size() + LINE_COST;
    // The loop stops at one line, so the new line survives even when it alone fills the budget.
    while (FiChars > FiCharBudget && FLines.size() > 1)
        dropOldest();
    if (FiBatchDepth > 0) {
        // Inside a batch the repaint waits for endBatch.
        FbDirty = true;
        return;
    }
    ScheduleRepaint();
}

void TcxRichEdit::requestScrollToEnd() {
    // The scroll is done in the timer, after updateScrollBars has set the new maximum.
    FbScrollQueued = true;
    ScheduleRepaint();
}

void TcxRichEdit::ScheduleRepaint() {
    // Created on first use, with the widget as its parent.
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
    // A running timer is not restarted, so a steady stream still repaints every 25 ms instead of
    // being put off.
    if (!FRepaintTimer->isActive())
        FRepaintTimer->start();
}

// The vertical bar counts lines: its maximum is the first line that still fills the view
// down to the last line, or the last line itself when it alone is taller. Only the lines
// that fit are measured.
void TcxRichEdit::updateScrollBars() {
    syncWrapWidth();
    // With heights 20, 20 and 40 in 70 pixels of room, the last two fit (60) and the first would
    // make 80, so first is 1: range 0 to 1, page step 2.
    const int h = viewport()->height() - 2 * MARGIN;
    int first = int(FLines.size());
    int used = 0;
    while (first > 0) {
        const int lh = lineHeight(first - 1);
        if (used + lh > h)
            break;
        used += lh;
        --first;
    }
    // Capped at the last line, so a last line taller than the view still has a bar position of its
    // own.
    first = qMin(first, qMax(0, lineCount() - 1));
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, qMax(0, first));
    // The page step is the number of lines that fit at the bottom.
    v->setPageStep(qMax(1, int(FLines.size()) - first));
    QScrollBar* hb = horizontalScrollBar();
    // Uses the widest line painted so far, so the range grows as wider lines are shown.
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
    // Anchor and cursor are put in order, since a drag can run upward.
    const Pos selFrom = FAnchor < FCursor ? FAnchor : FCursor;
    const Pos selTo = FAnchor < FCursor ? FCursor : FAnchor;
    const bool sel = hasSelection();
    const QColor text = palette().color(QPalette::Text);
    const QColor highlight = palette().color(QPalette::Highlight);
    syncWrapWidth();
    int y = firstLineTop();
    int widest = FiMaxWidth;
    // Stops at the bottom edge, so only visible lines are measured and painted.
    for (int i = firstVisibleLine(); i < lineCount() && y < bottom; ++i) {
        const TLogLine& l = line(i);
        const Metrics& m = metricsFor(l);
        p.setFont(m.font);
        p.setPen(l.iColor >= 0 ? QColor(QRgb(l.iColor)) : text);
        const bool selected = sel && i >= selFrom.line && i <= selTo.line;
        // Known heights tell which lines wrap: only those are laid out.
        if (lineHeight(i) > m.height) {
            QTextLayout lay;
            layoutWrapped(l, lay);
            QList<QTextLayout::FormatRange> ranges;
            if (selected) {
                const int shown = int(lay.text().size());
                // Columns past the painted text, as on a cut line, are clamped to its end.
                const int c0 = i == selFrom.line ? qMin(selFrom.col, shown) : 0;
                const int c1 = i == selTo.line ? qMin(selTo.col, shown) : shown;
                QTextLayout::FormatRange r;
                r.start = c0;
                r.length = c1 - c0;
                r.format.setBackground(highlight);
                ranges << r;
            }
            lay.draw(&p, QPointF(dx, y), ranges);
            y += lineHeight(i);
            continue;
        }
        const QFontMetrics fm(m.font);
        const QString shown = shownText(l.sText);
        // A column past the painted part (a cut line) ends at the marker's end.
        const auto xOf = [&](int col) {
            return col > SHOWN_CHARS ? fm.horizontalAdvance(shown) : fm.horizontalAdvance(shown.left(col));
        };
        if (selected) {
            const int x0 = i == selFrom.line ? xOf(selFrom.col) : 0;
            // A selection that continues on later lines extends 6 pixels past the text, so the
            // line break and empty lines show as selected.
            const int x1 = i == selTo.line ? xOf(selTo.col) : fm.horizontalAdvance(shown) + 6;
            // At least one pixel wide so an empty selected stretch stays visible.
            p.fillRect(QRect(dx + x0, y, qMax(1, x1 - x0), m.height), highlight);
        }
        p.drawText(dx, y + m.ascent, shown);
        widest = qMax(widest, fm.horizontalAdvance(shown));
        y += m.height;
    }
    // Widths are learnt as lines are shown, not measured for every appended line.
    if (widest != FiMaxWidth) {
        FiMaxWidth = widest;
        // Queued, so the bar ranges change after this paint has finished rather than during it.
        QMetaObject::invokeMethod(
            this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
    }
}

TcxRichEdit::Pos TcxRichEdit::posAt(const QPoint& pt) const {
    Pos pos;
    if (FLines.empty())
        return pos;
    int y = firstLineTop();
    int i = firstVisibleLine();
    for (; i < lineCount(); ++i) {
        const int h = lineHeight(i);
        if (pt.y() < y + h)
            break;
        y += h;
    }
    // A point below the last line maps to the last line, and y goes back to that line's top.
    if (i >= lineCount()) {
        i = lineCount() - 1;
        y -= lineHeight(i);
    }
    pos.line = i;
    // Above the top margin the position is the line before the first visible one, so a drag upward
    // can select it.
    if (pt.y() < MARGIN)
        pos.line = qMax(0, firstVisibleLine() - 1);
    const QString& t = line(pos.line).sText;
    const int x = pt.x() + horizontalScrollBar()->value() - MARGIN;
    const int shown = int(qMin<qsizetype>(t.size(), SHOWN_CHARS));
    // Wrapped layout is used only when the line under the point wraps and the margin case did not
    // move the position to another line.
    if (pos.line == i && lineHeight(i) > metricsFor(line(i)).height) {
        QTextLayout lay;
        layoutWrapped(line(i), lay);
        // The wrapped line under the point, then the column in it.
        const int row = qBound(0, (pt.y() - y) / metricsFor(line(i)).height, lay.lineCount() - 1);
        const int col = lay.lineAt(row).xToCursor(x);
        // A point at or past the end of a cut line's painted text gives the end of its full text.
        pos.col = col >= shown && t.size() > shown ? int(t.size()) : qMin(col, shown);
        return pos;
    }
    const QFontMetrics fm(metricsFor(line(pos.line)).font);
    // Prefix widths grow with the column: a binary search measures log2(length) prefixes.
    // The column is the first one whose character's middle lies right of x.
    const auto pastX = [&](int col) {
        // With characters 10 pixels wide and x at 23, column 2's middle at 25 is the first right
        // of x, so the column is 2.
        return fm.horizontalAdvance(t.left(col + 1)) - fm.horizontalAdvance(t.at(col)) / 2 > x;
    };
    int lo = 0, hi = shown;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (pastX(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    // Right of the last painted character of a cut line: the whole line.
    pos.col = lo == shown && t.size() > shown ? int(t.size()) : lo;
    return pos;
}

void TcxRichEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const Pos p = posAt(e->position().toPoint());
    // Shift extends from the existing anchor; without an anchor a new selection starts.
    if (!(e->modifiers() & Qt::ShiftModifier) || FAnchor.line < 0)
        FAnchor = p;
    FCursor = p;
    viewport()->update();
}

void TcxRichEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || FAnchor.line < 0)
        return;
    const QPoint pt = e->position().toPoint();
    // Dragging above or below the view scrolls one line per move event.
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
    // Selects the whole line, its full text even when it is painted cut.
    FAnchor = {p.line, 0};
    FCursor = {p.line, int(line(p.line).sText.size())};
    viewport()->update();
}

void TcxRichEdit::keyPressEvent(QKeyEvent* e) {
    if (e == QKeySequence::Copy) {
        copy();
    } else if (e == QKeySequence::SelectAll) {
        selectAll();
    } else if (e->key() == Qt::Key_Home && (e->modifiers() & Qt::ControlModifier)) {
        // Ctrl+Home goes to the first line, Ctrl+End to the bottom position.
        verticalScrollBar()->setValue(0);
    } else if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        // Other keys, such as the scrolling keys, go to the base class.
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void TcxRichEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copyAct = menu.addAction(tr("Copy"), this, [this] { copy(); });
    // Copy is listed but disabled without a selection.
    copyAct->setEnabled(hasSelection());
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.addSeparator();
    menu.addAction(tr("Save log..."), this, [this] { saveLogAs(); })->setEnabled(!FLines.empty());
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
    // A cancelled dialog gives an empty path: nothing is written or signalled.
    if (path.isEmpty())
        return;
    // The outcome is reported only through the two signals.
    QString why;
    if (saveLog(path, &why))
        emit logSaved(path);
    else
        emit logSaveFailed(path, why);
}

void TcxRichEdit::selectAll() {
    if (FLines.empty())
        return;
    FAnchor = {0, 0};
    // The end column is the full length of the last line.
    FCursor = {lineCount() - 1, int(FLines.back().sText.size())};
    viewport()->update();
}

QString TcxRichEdit::selectedText() const {
    if (!hasSelection())
        return QString();
    const Pos a = FAnchor < FCursor ? FAnchor : FCursor;
    const Pos b = FAnchor < FCursor ? FCursor : FAnchor;
    QStringList out;
    for (int i = a.line; i <= b.line && i < lineCount(); ++i) {
        const QString& t = line(i).sText;
        const int c0 = i == a.line ? a.col : 0;
        const int c1 = i == b.line ? b.col : int(t.size());
        // Columns index the stored text, so a cut line gives its full text, not the painted part.
        out << t.mid(c0, c1 - c0);
    }
    // Lines are joined with \n and no trailing newline.
    return out.join(QLatin1Char('\n'));
}

QString TcxRichEdit::toPlainText() const {
    QStringList out;
    out.reserve(qsizetype(FLines.size()));
    for (const TLogLine& l : FLines)
        out << l.sText;
    return out.join(QLatin1Char('\n'));
}

void TcxRichEdit::copy() const {
    const QString s = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!s.isEmpty())
        QApplication::clipboard()->setText(s);
}
