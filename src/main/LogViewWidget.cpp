#include "main/LogViewWidget.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

TcxRichEdit::TcxRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

int TcxRichEdit::lineCount() const { return FbEmpty ? 0 : document()->blockCount(); }

void TcxRichEdit::clearLines() {
    clear();
    FbEmpty = true;
}

void TcxRichEdit::beginBatch() {
    if (FiBatchDepth++ == 0)
        setUpdatesEnabled(false);
}

void TcxRichEdit::endBatch() {
    if (FiBatchDepth > 0 && --FiBatchDepth == 0)
        setUpdatesEnabled(true);
}

void TcxRichEdit::appendLine(const TLogLine& ALine) {
    QTextCharFormat fmt;
    fmt.setForeground(ALine.iColor >= 0 ? QBrush(QColor(QRgb(ALine.iColor))) : palette().brush(QPalette::Text));
    fmt.setFontPointSize(ALine.iPointSize > 0 ? ALine.iPointSize : font().pointSizeF());
    fmt.setFontWeight(ALine.bBold ? QFont::Bold : QFont::Normal);
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (!FbEmpty)
        c.insertBlock(QTextBlockFormat(), fmt);
    c.insertText(ALine.sText, fmt);
    FbEmpty = false;
}

void TcxRichEdit::requestScrollToEnd() {
    if (FbScrollQueued)
        return;
    FbScrollQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FbScrollQueued = false;
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
}
