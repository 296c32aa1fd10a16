#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A user-space relay between UDP clients and a server that delays, drops and reorders
// datagrams, seeded so that a failing run can be repeated. The kernels here have no netem.
// A client talks to ListenIp:ListenPort; each server port that answers (a TFTP transfer
// port) gets a relay port of the same number on ListenIp where it is free, so the client
// sees the server's transfer identifier change as it would without the relay.
class TUdpRelay {
public:
    struct TImpair {
        int DelayUs = 0;    // added to every datagram
        double Loss = 0;    // share of datagrams dropped
        double Reorder = 0; // share held back so that the next ones overtake them
        int Spare = 0;      // first datagrams of the direction passed without loss or reordering
    };
    struct TConfig {
        QString ListenIp;
        quint16 ListenPort = 0;
        QString ServerIp;
        quint16 ServerPort = 0;
        TImpair ToServer;
        TImpair ToClient;
        quint32 Seed = 1;
    };
    explicit TUdpRelay(const TConfig& AConfig);
    ~TUdpRelay();
    TUdpRelay(const TUdpRelay&) = delete;
    TUdpRelay& operator=(const TUdpRelay&) = delete;

    bool Start(QString* AsError);
    void Stop();

private:
    void Run(int AiListenFd);

    TConfig FConfig;
    std::thread FThread;
    std::atomic<bool> FbStop{false};
};
