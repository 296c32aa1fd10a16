#pragma once

#include "log/LogView.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>

#include <deque>

class QTextLayout;
class QTimer;

// The log pane: a read-only view of coloured lines from TRichEditCtrl. Lines are kept as
// plain records and only the visible ones are laid out and painted, so appending stays cheap.
// A line wider than the pane wraps (unless it asks not to: hex dumps); its height is learnt
// when it is first shown or scrolled past and kept until the width changes. The vertical bar
// counts records. A character budget bounds memory: the oldest lines go first. Lines longer
// than SHOWN_CHARS are painted cut with a marker but kept whole for copying. Text can be
// selected with the mouse and copied (Ctrl+C, context menu).
class TcxRichEdit : public QAbstractScrollArea, public ILogView {
    Q_OBJECT
public:
    // Each line costs its length plus LINE_COST characters of the budget.
    static constexpr qsizetype DEFAULT_CHAR_BUDGET = 8 * 1024 * 1024;
    static constexpr qsizetype LINE_COST = 32;
    static constexpr int SHOWN_CHARS = 2048;

    explicit TcxRichEdit(QWidget* parent = nullptr);

    void setCharBudget(qsizetype AiChars);
    qsizetype charBudget() const { return FiCharBudget; }
    // Characters held, counted as the budget counts them.
    qsizetype charCount() const { return FiChars; }
    // The text painted for a line: cut with a marker when it is long.
    static QString shownText(const QString& AsText);

    QObject* logObject() override { return this; }
    int lineCount() const override { return int(FLines.size()); }
    void clearLines() override;
    void beginBatch() override;
    void endBatch() override;
    void appendLine(const TLogLine& ALine) override;
    void requestScrollToEnd() override;

    const TLogLine& line(int AiIndex) const { return FLines.at(size_t(AiIndex)); }
    // All lines, or the selected text when there is a selection.
    QString selectedText() const;
    QString toPlainText() const;
    void selectAll();
    void copy() const;
    // Index of the first line shown.
    int firstVisibleLine() const;
    // Height in pixels of a line at the current width: more than one text line when it wraps.
    int lineHeight(int AiIndex) const;
    // Every line as plain UTF-8 text, headers included; false with the reason.
    bool saveLog(const QString& AsPath, QString* AsWhy) const;

signals:
    // The outcome of the context menu's "Save log...", for the owner's log.
    void logSaved(const QString& AsPath);
    void logSaveFailed(const QString& AsPath, const QString& AsWhy);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct Pos {
        int line = -1;
        int col = 0;
        bool operator<(const Pos& o) const { return line < o.line || (line == o.line && col < o.col); }
    };
    struct Metrics {
        QFont font;
        int height = 0;
        int ascent = 0;
    };
    const Metrics& metricsFor(const TLogLine& l) const;
    int wrapWidth() const;
    // Heights and the widest line are forgotten when the width changes.
    void syncWrapWidth() const;
    // The painted text is wider than the pane and may wrap.
    bool wraps(const TLogLine& ALine) const;
    // The painted text laid out in lines of the pane's width.
    void layoutWrapped(const TLogLine& ALine, QTextLayout& ALayout) const;
    // Where the first visible line starts: below the margin, or higher when the view is at the
    // bottom and the last lines do not fit (their ends are what matters).
    int firstLineTop() const;
    void updateScrollBars();
    void saveLogAs();
    Pos posAt(const QPoint& p) const;
    void dropOldest();
    bool hasSelection() const {
        return FAnchor.line >= 0 && FCursor.line >= 0 &&
               (FAnchor.line != FCursor.line || FAnchor.col != FCursor.col);
    }

    std::deque<TLogLine> FLines;
    mutable std::deque<int> FHeights; // per line, 0 until measured at FiWrapWidth
    mutable int FiWrapWidth = 0;
    qsizetype FiChars = 0;
    qsizetype FiCharBudget = DEFAULT_CHAR_BUDGET;
    mutable QHash<int, Metrics> FMetrics; // by point size * 2 + bold
    mutable int FiMaxWidth = 0;
    int FiBatchDepth = 0;
    bool FbDirty = false;
    bool FbScrollQueued = false;
    // Lines arriving in a burst (a search answered by a thousand modules) are painted once per
    // tick, not once per datagram.
    QTimer* FRepaintTimer = nullptr;
    void ScheduleRepaint();
    Pos FAnchor, FCursor;
};
