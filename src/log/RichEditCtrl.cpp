/*
 * Formats log entries into TLogLine rows and hands them to an ILogView from any thread. AddLine
 * builds an optional header and one row per message line under a mutex, then queues them within a
 * character budget. It then either flushes at once on the owning thread or posts a single queued
 * flush. flush drains the queue into the view inside one batch, clearing the view when it grows
 * past MAX_LINES.
 */
#include "log/RichEditCtrl.h"

#include "util/ProFun.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

// The three receive types share one tag; their colour tells them apart.
QString LineTypeTag(TeLineType t) {
    switch (t) {
    case ltTx:
        return QStringLiteral("Tx ->");
    case ltRxOk:
    case ltRxErr:
    case ltRxOther:
        return QStringLiteral("Rx <-");
    case ltHint:
        return QStringLiteral("Hint");
    case ltWarn:
        return QStringLiteral("Warn");
    case ltOk:
        return QStringLiteral("Success");
    case ltCustom:
        return QStringLiteral("Custom");
    }
    return QString();
}

QString HexAscTag(THexAscType t) {
    switch (t) {
    case haHex:
        return QStringLiteral("[Hex]");
    case haAsc:
        return QStringLiteral("[Asc]");
    case haUnknow:
        break;
    }
    return QString();
}

// A line with control characters (a datagram beginning with NUL) is shown escaped; tabs alone
// are left as they are.
static QString visibleLine(const QString& AsText) {
    // Counts C0 controls other than tab, DEL and the C1 range, and the Unicode line and paragraph
    // separators. Any one of them sends the whole line through EscapeControls.
    const bool hasControls = std::any_of(AsText.begin(), AsText.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t') || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029;
    });
    return hasControls ? EscapeControls(AsText) : AsText;
}

bool IsTransferLineType(TeLineType t) {
    // Relies on the enum order, in which the four transfer types ltTx to ltRxOther come first.
    return t <= ltRxOther;
}

namespace {
int lineColor(TeLineType t) {
    switch (t) {
    case ltTx:
        return 0x0000FF;
    case ltRxOk:
    case ltOk:
        return 0x008000;
    case ltRxErr:
    case ltWarn:
        return 0xFF0000;
    default:
        return -1; // window text
    }
}
// Only the ordinary traffic lines Tx and RxOk are normal weight. Errors, hints and status lines
// are bold.
bool lineBold(TeLineType t) {
    return t != ltTx && t != ltRxOk;
}
} // namespace

// The view's logObject becomes the parent, so this object is deleted with it. FView watches the
// same object so that flush can tell when it is gone.
TRichEditCtrl::TRichEditCtrl(ILogView* AOwner, const QString& aWhois)
    : QObject(AOwner ? AOwner->logObject() : nullptr), Whois(aWhois), FEdt(AOwner),
      FView(AOwner ? AOwner->logObject() : nullptr) {}

TRichEditCtrl::~TRichEditCtrl() = default;

// With the default filter, a Tx entry from whois "udp" gets ">[Tx ->][udp][09:15:02:123]". When
// every enabled tag comes out empty only ">" is left, which returns empty so no header row is
// added.
QString TRichEditCtrl::BuildHeader(TeLineType aLineType, const QString& asWhois, THexAscType aHat) const {
    // htNull in the filter suppresses the header whatever else is set.
    if (HeadFilter & HeadBit(htNull))
        return QString();
    QString h = QStringLiteral(">");
    if (HeadFilter & HeadBit(htLineType))
        h += '[' + LineTypeTag(aLineType) + ']';
    if (!asWhois.isEmpty() && (HeadFilter & HeadBit(htWhois)))
        h += '[' + asWhois + ']';
    const QDateTime now = QDateTime::currentDateTime();
    if (HeadFilter & HeadBit(htDate))
        h += now.toString(QStringLiteral("'['yyyy-MM-dd']'"));
    if (HeadFilter & HeadBit(htTime))
        h += now.toString(QStringLiteral("'['HH:mm:ss:zzz']'"));
    if (HeadFilter & HeadBit(htHexAscType))
        h += HexAscTag(aHat);
    return h == QLatin1String(">") ? QString() : h;
}

void TRichEditCtrl::AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois,
                            THexAscType aHat, const QString& asMd) {
    QMutexLocker lock(&FLock);
    try {
        Entry e;
        const QString header = BuildHeader(aLineType, asWhois, aHat);
        if (!header.isEmpty())
            e.lines.append(TLogLine{header, -1, HeadFontSize, false});
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        // asMd is prefixed before splitting, and \r\n, \r and \n each end a row. A message of
        // three lines becomes three rows with the same colour and weight.
        const QStringList parts = (asMd + asMsg).split(breaks);
        for (const QString& part : parts) {
            e.lines.append(TLogLine{visibleLine(part), lineColor(aLineType), MsgFontSize, lineBold(aLineType),
                                    aHat == haHex});
            e.chars += e.lines.last().sText.size();
        }
        FiPendingChars += e.chars;
        FPending.append(std::move(e));
        // Drops whole entries from the oldest while over budget, but always keeps the newest, so
        // one entry larger than the budget still gets through.
        while (FiPendingChars > PENDING_CHAR_BUDGET && FPending.size() > 1) {
            FiPendingChars -= FPending.first().chars;
            FPending.removeFirst();
        }
    } catch (...) {
        return; // a lost entry must never reach the caller
    }
    // Without a view nothing is flushed, and pending entries are bounded only by the budget.
    if (!FEdt)
        return;
    if (QThread::currentThread() == thread()) {
        // The lock must be released first, because flush takes the same non-recursive mutex and
        // would deadlock.
        lock.unlock();
        flush();
    } else if (!FbFlushQueued) {
        FbFlushQueued = true;
        // With this as the context object, Qt drops the call if this object is destroyed before
        // the event runs.
        QMetaObject::invokeMethod(
            this, [this] { flush(); }, Qt::QueuedConnection);
    }
}

void TRichEditCtrl::flush() {
    QMutexLocker lock(&FLock);
    FbFlushQueued = false;
    // FView turns null once the view's object is destroyed. Entries are then thrown away instead
    // of being sent to a view that no longer exists.
    if (!FView) {
        FPending.clear();
        return;
    }
    if (FPending.isEmpty())
        return;
    const QList<Entry> entries = std::move(FPending);
    FPending.clear();
    FiPendingChars = 0;
    // The view is only touched here, on its own thread, and still under the lock so that
    // a concurrent writer's entries wait for ours.
    FEdt->beginBatch();
    try {
        for (const Entry& e : entries) {
            // Checked once per entry, so an entry is never split across a clear.
            if (FEdt->lineCount() > MAX_LINES)
                FEdt->clearLines();
            for (const TLogLine& l : e.lines)
                FEdt->appendLine(l);
        }
        if (FbIsScrollCaret)
            FEdt->requestScrollToEnd();
    } catch (...) {
    }
    // Runs after any exception too, so every beginBatch is matched by an endBatch.
    FEdt->endBatch();
}

void TRichEditCtrl::AddTx(const QString& sStr, THexAscType aHat, const QString& asMd) {
    // asMd is joined here and AddLine's own prefix is left empty, which keeps the same order:
    // asMd, then the text.
    AddLine(asMd + sStr, ltTx, Whois, aHat);
}

void TRichEditCtrl::AddRxOk(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(asMd + sStr, ltRxOk, Whois, aHat);
}

void TRichEditCtrl::AddWarn(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(asMd + sStr, ltWarn, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddHint(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(asMd + sStr, ltHint, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddOk(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(asMd + sStr, ltOk, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

// Status types get haUnknow, which yields no [Hex] or [Asc] tag and lets their rows wrap.
void DoLogTo(TRichEditCtrl* ALog, const QString& AsMsg, TeLineType ALineType, const QString& AsWhois,
             THexAscType AHat) {
    if (!ALog)
        return;
    ALog->AddLine(AsMsg, ALineType, AsWhois, IsTransferLineType(ALineType) ? AHat : haUnknow);
}
