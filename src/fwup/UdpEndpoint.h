#pragma once

#include "fwup/PollWorker.h"

#include "fwup/Observers.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// One UDP port of the upgrade server: a socket per local IPv4 address (the bindings, all with
// broadcast permission) and, when asked, one more on 0.0.0.0 that receives broadcasts, which
// Linux does not hand to sockets bound to an address. A broadcast is mapped to the binding
// of the interface it arrived on. Datagrams are delivered on the endpoint's own thread.
class TUdpEndpoint {
public:
    std::function<void(const QByteArray& AData, const TIdSocketHandle& ABinding)> OnRead;

    explicit TUdpEndpoint(quint16 AiPort, bool AbReceiveBroadcast);
    ~TUdpEndpoint();
    TUdpEndpoint(const TUdpEndpoint&) = delete;
    TUdpEndpoint& operator=(const TUdpEndpoint&) = delete;

    quint16 Port() const { return FiPort; }
    void SetBindings(const QStringList& AIps); // takes effect at the next Open
    QStringList Bindings() const;
    int BindingCount() const;

    bool Open(QString* AsError = nullptr, int* AiErrno = nullptr);
    void Close();
    bool IsActive() const { return FWorker.IsActive(); }

    // Sends one datagram from binding AiIndex; false when it is not open or the send fails.
    bool SendTo(int AiIndex, const QString& AIP, quint16 APort, const QByteArray& ABuffer,
                QString* AsError = nullptr);

private:
    void Run();

    quint16 FiPort;
    bool FbReceiveBroadcast;
    mutable std::mutex FLock;
    QStringList FIps;
    QList<int> FFds;              // one per binding, same order as FIps
    int FiAnyFd = -1;             // 0.0.0.0, broadcasts only
    QHash<int, int> FIfToBinding; // interface index -> first binding on it
    TPollWorker FWorker;
};
