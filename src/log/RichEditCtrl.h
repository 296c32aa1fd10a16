#pragma once

#include "log/LogView.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

enum TeLineType { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum THexAscType { haHex, haAsc, haUnknow };
enum TeHeadType { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

// Set of TeHeadType, bit n standing for ordinal n.
using TsetHeadType = quint8;
constexpr TsetHeadType HeadBit(TeHeadType t) {
    return TsetHeadType(1u << t);
}
constexpr TsetHeadType DEFAULT_HEAD_FILTER = HeadBit(htLineType) | HeadBit(htWhois) | HeadBit(htTime); // 0x2A
constexpr TsetHeadType LOG_HEAD_FILTER_HEX = DEFAULT_HEAD_FILTER | HeadBit(htHexAscType);              // 0x2E

QString LineTypeTag(TeLineType t);
QString HexAscTag(THexAscType t);
bool IsTransferLineType(TeLineType t);

// Writes coloured, time-stamped entries (an optional header line and a message line) into
// a log view. Callable from any thread: entries are queued per instance and written on the
// view's thread, so one instance's entries keep their call order and stay whole.
class TRichEditCtrl : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_LINES = 16777215;
    // Characters waiting for the view's thread; beyond it the oldest waiting entries are
    // dropped, so a flood from a receive thread cannot outgrow memory while that thread is busy.
    static constexpr qsizetype PENDING_CHAR_BUDGET = 4 * 1024 * 1024;

    TRichEditCtrl(ILogView* AOwner, const QString& aWhois);
    ~TRichEditCtrl() override;

    TsetHeadType HeadFilter = DEFAULT_HEAD_FILTER;
    int HeadFontSize = 8;
    int MsgFontSize = 24;
    QString Whois;
    THexAscType DataHexAscType = haHex;

    void AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois, THexAscType aHat,
                 const QString& asMd = QString());
    void AddTx(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddRxOk(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddWarn(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddHint(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddOk(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());

    // The header text (">" and tags) an entry would get now; empty when none is written.
    QString BuildHeader(TeLineType aLineType, const QString& asWhois, THexAscType aHat) const;

private:
    struct Entry {
        QList<TLogLine> lines;
        qsizetype chars = 0;
    };
    void flush();

    ILogView* FEdt;
    QPointer<QObject> FView; // the writer may outlive its view when an owner keeps it
    QMutex FLock;
    bool FbIsScrollCaret = true;
    QList<Entry> FPending;
    qsizetype FiPendingChars = 0;
    bool FbFlushQueued = false;
};

// The UDP and upgrade servers log through this: status types never carry a data tag.
void DoLogTo(TRichEditCtrl* ALog, const QString& AsMsg, TeLineType ALineType, const QString& AsWhois,
             THexAscType AHat);
