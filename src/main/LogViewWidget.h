#pragma once

#include "log/LogView.h"

#include <QPlainTextEdit>

// The log pane: a read-only text view that takes coloured lines from TRichEditCtrl.
class TcxRichEdit : public QPlainTextEdit, public ILogView {
    Q_OBJECT
public:
    explicit TcxRichEdit(QWidget* parent = nullptr);

    QObject* logObject() override { return this; }
    int lineCount() const override;
    void clearLines() override;
    void beginBatch() override;
    void endBatch() override;
    void appendLine(const TLogLine& ALine) override;
    void requestScrollToEnd() override;

private:
    int FiBatchDepth = 0;
    bool FbEmpty = true;
    bool FbScrollQueued = false;
};
