#pragma once

#include "model/Order.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class TDevices;

// The socket binding a datagram arrived on, as a device remembers it: later commands leave
// through the same local socket to the same peer.
struct TrBinding {
    QString sLocalIP;
    quint16 iLocalPort = 0;
    QString sPeerIP;
    quint16 iPeerPort = 0;
    int iIndex = -1; // position among the UDP server's bindings
};

// A module reachable through a transport. Devices are shared: a reachability probe on a
// worker thread keeps its device alive after the registry dropped it. Collection() tells
// whether it is still registered.
class TDevice : public std::enable_shared_from_this<TDevice> {
public:
    TDevice() = default;
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    bool DbChecked() const { return FDbChecked; }
    void setDbChecked(bool v) { FDbChecked = v; }
    TOrders& Orders() { return FOrders; }
    const TOrders& Orders() const { return FOrders; }
    QString DsIp() const { return FDsIp; }
    void setDsIp(const QString& v) { FDsIp = v; }
    QString DsName() const { return FDsName; }
    void setDsName(const QString& v) { FDsName = v; }
    QString DsMac() const { return FDsMac; }
    void setDsMac(const QString& v) { FDsMac = v; }
    QString DsVer() const { return FDsVer; }
    void setDsVer(const QString& v) { FDsVer = v; }
    QString BindIP() const { return FBindIP; }
    QString BindPeerIP() const { return FBindPeerIP; }
    quint16 BindPort() const { return FBindPort; }
    quint16 BindPeerPort() const { return FBindPeerPort; }
    qint32 BindIndex() const { return FBindIndex; }
    // Written by the probe thread while the UI thread reads it.
    bool PingReply() const { return FPingReply.load(); }
    void setPingReply(bool v) { FPingReply.store(v); }

    // This program has switched the module's command echo on (the reply matcher needs it).
    bool bEchoSent() const { return FbEchoSent; }
    void setBEchoSent(bool v) { FbEchoSent = v; }

    void SetDBinding(const TrBinding& Value);
    TrBinding Binding() const;

    // The registry holding this device; nullptr once it has been cleared or freed.
    TDevices* Collection() const { return FCollection; }

    // Grid row of the queried device: one such row at a time, whatever the MAC.
    static QString GetDevRowName(const QString& AsMac);
    static QString GetDevRowCaption(const QString& AsMac);

private:
    friend class TDevices;
    bool FDbChecked = false;
    TOrders FOrders{TOrder::Class()};
    QString FDsIp;
    QString FDsName;
    QString FDsMac;
    QString FDsVer;
    QString FBindIP;
    QString FBindPeerIP;
    quint16 FBindPort = 0;
    quint16 FBindPeerPort = 0;
    qint32 FBindIndex = 0;
    std::atomic<bool> FPingReply{true};
    bool FbEchoSent = false;
    TDevices* FCollection = nullptr;
};

using TDevicePtr = std::shared_ptr<TDevice>;

// The registry of a transport's modules, in registration order.
class TDevices {
public:
    TDevices() = default;
    ~TDevices();
    TDevices(const TDevices&) = delete;
    TDevices& operator=(const TDevices&) = delete;

    int Count() const { return int(FItems.size()); }
    // nullptr outside 0 .. Count() - 1.
    TDevicePtr GetItem(int Index) const;
    bool Contains(const TDevice* ADev) const { return ADev && ADev->FCollection == this; }

    // Appends an empty device (the serial transport's single one).
    TDevicePtr Add();
    // Appends a device reported by a search reply; nullptr, adding nothing, when the IP is
    // no dotted IPv4 address or the MAC not 12 hexadecimal digits. No duplicate check.
    TDevicePtr AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName, const QString& AsVer,
                     const TrBinding& ABinding);

    int SelectedCount() const;
    // Selected device number Index in registration order; nullptr when there is none.
    TDevicePtr GetSelectedItem(int Index) const;
    // First device whose peer address and peer port both equal the binding's.
    TDevicePtr GetDevByPeer(const TrBinding& ABinding) const;
    TDevicePtr GetDevByPeer(const QString& AsPeerIP, quint16 AiPeerPort) const;
    TDevicePtr GetDevByMac(const QString& AsMac) const;

    // Registered devices whose replies come from this sender address and port.
    int PeerCount(const QString& AsPeerIP, quint16 AiPeerPort) const;
    // Another registered module answers from ADev's sender address and port too: a datagram
    // sent there reaches whichever of them the neighbour cache picked.
    bool SharesAddress(const TDevice& ADev) const;
    // The registered devices at a sender address and port, in registration order.
    QList<TDevicePtr> DevsAtPeer(const QString& AsPeerIP, quint16 AiPeerPort) const;
    // "address:port", the key of a sender; empty for a device without one.
    static QString PeerKey(const QString& AsPeerIP, quint16 AiPeerPort);
    // The device of this sender address and port that reported AsMac (either case).
    TDevicePtr GetDevByPeerMac(const TrBinding& ABinding, const QString& AsMac) const;

    // Removes every device; devices still held elsewhere stay valid but unregistered.
    void Clear();

    // Caption and name of the grid row that describes the selection of ADevs.
    static QString GetDevsRowCaption(const TDevices& ADevs);
    static QString GetDevsRowName(const TDevices* ADevs = nullptr);

    std::vector<TDevicePtr>::const_iterator begin() const { return FItems.begin(); }
    std::vector<TDevicePtr>::const_iterator end() const { return FItems.end(); }

private:
    friend class TDevice;
    void PeerMoved(const QString& AsFrom, const QString& AsTo);

    std::vector<TDevicePtr> FItems;
    QHash<QString, int> FPeerCounts; // by PeerKey
};
