/*
 * A test double for the upgrade server's subject: each call a procedure makes is appended to a
 * public list or counter that the test reads afterwards, and the notify methods do nothing.
 * Observers are kept without duplicates. Unregistering the last one stops the fake server unless
 * stopWhenUnused is cleared, and StartServer takes its outcome from startOk.
 */
#pragma once

#include "fwup/Observers.h"

#include <QIODevice>
#include <QList>
#include <QPair>
#include <QStringList>

// Stands in for the upgrade server: records what a procedure asks of it, sends nothing.
class TFakeFwUpSubject : public ISubject_FwUp {
public:
    QList<PIObserver_FwUp> observers;
    QStringList modeSwitches; // "MAC DEVIP INDEX"
    QList<QPair<QByteArray, int>> replies;
    QStringList givenUp; // "PEERIP TEXT"
    QStringList cancelled;
    qint64 cancelledAt = -1; // what CancelTransfer answers
    bool active = true;
    bool startOk = true;
    int starts = 0;
    bool stopWhenUnused = true; // as the window's server, which ends with its last user

    // The contains check keeps one entry per observer however often it registers.
    void RegisterObserver(const PIObserver_FwUp& o) override {
        if (!observers.contains(o))
            observers << o;
    }
    void UnregisterObserver(const PIObserver_FwUp& o) override {
        observers.removeAll(o);
        // Stops only when the list has just become empty, after which GetbServerActive answers
        // false until StartServer succeeds.
        if (observers.isEmpty() && stopWhenUnused)
            StopServer();
    }
    bool ObserverDevIpExists(const QString& ip) override {
        for (auto& o : observers)
            if (o->GetDevIp() == ip)
                return true;
        return false;
    }
    void NotifyBootpPkt(const TBootpPacket&, const TIdSocketHandle&) override {}
    void NotifyReadFile(const TPeerInfo&, bool&, std::unique_ptr<QIODevice>&) override {}
    void NotifyTftpTransferComplete(bool, const TPeerInfo&) override {}
    // Every call is recorded, including those answered with the default -1.
    qint64 CancelTransfer(const QString& ip) override {
        cancelled << ip;
        return cancelledAt;
    }
    void ReportGivenUp(const QString& ip, const QString& text) override {
        givenUp << ip + QLatin1Char(' ') + text;
    }
    void TurnToUpMode(const QString& mac, const QString& ip, int idx) override {
        modeSwitches << QStringLiteral("%1 %2 %3").arg(mac, ip).arg(idx);
    }
    void RespondBootp(const quint8* buf, int len, int idx) override {
        // Copies len bytes out of buf, so the caller's buffer need not outlive the call.
        replies.append({QByteArray(reinterpret_cast<const char*>(buf), len), idx});
    }
    bool GetbServerActive() override { return active; }
    void StopServer() override { active = false; }
    bool StartServer() override {
        // Counts every attempt, including the failed ones; active then mirrors startOk.
        ++starts;
        active = startOk;
        return startOk;
    }
    TRichEditCtrl* CreatLogCtrl(ILogView*) override { return nullptr; }
};
