#pragma once

// A transport without a medium, for tests of the transport base and of the workflows, and a
// mini-language for order lists.

#include "transport/Trx.h"

#include <QStringList>
#include <QTimer>

#include <functional>

// Records every text it is asked to send, the statuses of the watched list at that moment,
// and whether an event loop ran after the send (the pause).
class TFakeTrx : public TTrx {
public:
    struct TSent {
        TDevicePtr dev;
        QString text;
        QList<TOrderStatus> statuses;
    };
    QList<TSent> sent;
    QList<bool> paused;
    TOrders* watched = nullptr;
    std::function<void(int)> onSend;

    using TTrx::TTrx;
    TDevicePtr GetCurrentDev() override { return FDevices.GetItem(0); }
    void SetCurrentDev(const TDevicePtr&) override {}
    TDevices* GetDevices() override { return &FDevices; }
    QString GetDevsCaption() override { return QString(); }
    void SetTrxParam(const void*) override {}
    bool GetIsActive() override { return true; }
    bool SetIsActive(bool AbActive) override { return AbActive; }
    void Search() override {}
    TRichEditCtrl* CreatLogCtrl(ILogView*) override { return nullptr; }

    TDevicePtr AddDev(const QString& AsIp, bool AbChecked) {
        TrBinding b;
        b.sPeerIP = AsIp;
        b.iPeerPort = 48899;
        TDevicePtr d =
            FDevices.AddEx(AsIp, QStringLiteral("02AA0000%1").arg(FDevices.Count(), 4, 10, QLatin1Char('0')),
                           QStringLiteral("M"), QStringLiteral("V1"), b);
        d->setDbChecked(AbChecked);
        return d;
    }

protected:
    void DoSendStr(const TDevicePtr& ADev, const QString& AsStr) override {
        TSent s{ADev, AsStr, {}};
        if (watched)
            for (const TOrderPtr& o : *watched)
                s.statuses << o->OrderStatus();
        sent << s;
        paused << false;
        const int i = int(sent.size()) - 1;
        QTimer::singleShot(0, this, [this, i] { paused[i] = true; });
        if (onSend)
            onSend(i);
    }
};

// "Q+:A" visible query, "Q-:A" hidden query, "S:A=1" set, "M:A" manager order.
inline void Build(TOrders& AOrders, const QStringList& ASpecs) {
    for (const QString& spec : ASpecs) {
        const QString body = spec.mid(spec.indexOf(':') + 1);
        if (spec.startsWith(QLatin1String("Q"))) {
            AOrders.AddQuery(body)->setBExpand(spec.startsWith(QLatin1String("Q+")));
        } else if (spec.startsWith(QLatin1String("S"))) {
            const qsizetype eq = body.indexOf('=');
            AOrders.AddSave(body.left(eq), body.mid(eq + 1));
        } else {
            std::dynamic_pointer_cast<TManagerOrder>(AOrders.AddEx(TManagerOrder::Class()))
                ->setSCmdWord(body);
        }
    }
}

// "AT+A\rAT+B=1\r" -> "A;B=1".
inline QString Words(const QString& AsText) {
    QStringList w;
    for (const QString& part : AsText.split(QLatin1Char('\r'), Qt::SkipEmptyParts))
        w << (part.startsWith(QLatin1String("AT+")) ? part.mid(3) : part);
    return w.join(QLatin1Char(';'));
}

inline QString StatusLetters(const TOrders& AOrders) {
    QString s;
    for (const TOrderPtr& o : AOrders)
        s += QLatin1Char("UFSW"[o->OrderStatus()]);
    return s;
}
