#pragma once

#include "fwup/PollWorker.h"

#include "fwup/Observers.h"
#include "fwup/TftpPacket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QIODevice;

// Read-only TFTP server (RFC 1350 with the blksize, tsize and timeout options of RFC 2347,
// 2348 and 2349, and the windowsize of RFC 7440). One worker thread serves every listening address and every
// transfer; each transfer has a port of its own (its transfer identifier). The hooks run on that thread.
class TTftpServer {
public:
    struct TListenAddr {
        QString IP;
        quint16 Port = 69;
    };

    // Every datagram that reaches a listening port, before it is handled.
    std::function<void(const QByteArray& AData, const TIdSocketHandle& ABinding)> OnUDPRead;
    // A read request: grant it by setting GrantAccess and handing over a stream, which is
    // served from its current position to its end and freed when the transfer ends.
    std::function<void(const QString& FileName, const TPeerInfo& PeerInfo, bool& GrantAccess,
                       std::unique_ptr<QIODevice>& AStream)>
        OnReadFile;
    // A granted transfer ended: every byte acknowledged, or the transfer was given up. A
    // transfer replaced by a newer grant to the same peer address ends without this call.
    std::function<void(bool Success, const TPeerInfo& PeerInfo)> OnTransferComplete;
    std::function<void(const QString& AsStatus)> OnStatus;
    // Bytes acknowledged so far; called about every percent and at the end.
    std::function<void(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal)> OnProgress;

    TTftpServer();
    ~TTftpServer();
    TTftpServer(const TTftpServer&) = delete;
    TTftpServer& operator=(const TTftpServer&) = delete;

    // Changing the addresses takes effect at the next Start.
    void SetBindings(const QList<TListenAddr>& AAddrs);
    QList<TListenAddr> Bindings() const;

    // Binds every address and starts the worker. On failure nothing stays open; AiErrno and
    // AsError describe the first address that could not be bound.
    bool Start(QString* AsError = nullptr, int* AiErrno = nullptr);
    // Closes everything; transfers still running end as failed.
    void Stop();
    bool IsActive() const { return FWorker.IsActive(); }

    // Retransmission. Unless the client asks for a timeout, the wait adapts to the measured
    // round trip between the minimum and the default. A transfer is given up when one packet
    // stays unacknowledged for (retries + 1) times the default or negotiated timeout.
    void SetDefaultTimeoutMs(int AiMs) { FiDefaultTimeoutMs = AiMs; }
    void SetMinTimeoutMs(int AiMs) { FiMinTimeoutMs = AiMs; }
    void SetMaxRetries(int AiRetries) { FiMaxRetries = AiRetries; }
    int ActiveTransfers() const { return FiTransfers.load(); }
    // Ends the transfers to that address, with an error to the client and without a
    // completion, and returns the bytes they had acknowledged (-1: none ran). Waits for the
    // worker's next turn; not to be called from the hooks.
    qint64 Cancel(const QString& AsPeerIp);
    // One transfer per peer address: a new grant for an address ends its older transfer
    // without a completion. For bootloaders that ask again from a new port while the first
    // transfer runs; several clients behind one address then replace each other.
    void SetOneTransferPerAddress(bool AbOn) { FbOnePerAddress = AbOn; }
    // The largest window granted to a client that asks for one; clients that do not ask run
    // lock-step. Applies to transfers granted afterwards.
    void SetWindowCap(int AiBlocks) { FiWindowCap = qBound(1, AiBlocks, int(Tftp::MAX_WINDOWSIZE)); }

private:
    struct TTransfer;
    void Run();
    void HandleRequest(int AiListen, const QByteArray& AData, const void* APeer);
    void HandleTransferPacket(TTransfer& T);
    void SendWindow(TTransfer& T, bool AbFresh);
    bool ReadBlock(TTransfer& T, quint64 AiBlock);
    bool Acknowledged(TTransfer& T, quint16 AiNum); // true: it moved the transfer on
    void Finish(TTransfer& T, bool AbSuccess, const QString& AsStatus);
    void Abandon(TTransfer& T, const QString& AsStatus); // ends it without a completion
    void Status(const QString& AsText);
    void EndCancelled();

    mutable std::mutex FLock;
    QList<TListenAddr> FAddrs;
    QList<int> FListenFds;
    QList<std::shared_ptr<TTransfer>> FTransfers; // worker thread only
    TPollWorker FWorker;
    std::atomic<int> FiTransfers{0};
    int FiDefaultTimeoutMs = 1000;
    int FiMinTimeoutMs = 50;
    int FiMaxRetries = 5;
    std::atomic<bool> FbOnePerAddress{false};
    std::atomic<int> FiWindowCap{Tftp::DEFAULT_WINDOW_CAP};
    std::mutex FCancelLock;
    std::condition_variable FCancelDone;
    QList<QPair<quint64, QString>> FCancels; // ticket, peer address
    QHash<quint64, qint64> FCancelled;       // ticket: bytes acknowledged
    quint64 FiCancelTicket = 0;
};
