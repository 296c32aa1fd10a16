#pragma once

#include <QString>

class QObject;

// One line of the log view. A colour of -1 means the view's default text colour,
// otherwise 0xRRGGBB. A view wraps a line longer than its width, unless bNoWrap (a hex dump
// reads better as one line).
struct TLogLine {
    QString sText;
    int iColor = -1;
    int iPointSize = 12;
    bool bBold = false;
    bool bNoWrap = false;
};

// The rich-text view that log writers append to. Only ever called on the thread that
// owns logObject() (the user-interface thread for the real widget).
class ILogView {
public:
    virtual ~ILogView() = default;
    virtual QObject* logObject() = 0;
    virtual int lineCount() const = 0;
    virtual void clearLines() = 0;
    virtual void beginBatch() = 0;
    virtual void endBatch() = 0;
    virtual void appendLine(const TLogLine& ALine) = 0;
    // Queued: takes effect once the owning thread processes its events.
    virtual void requestScrollToEnd() = 0;
};
