/*
 * Keeps a list of shared device records and, beside it, a count of devices per peer address and
 * port, so that devices behind one address can be found and flagged. Each device created through
 * Add points back at the list. A binding change on such a device moves its count from the old peer
 * key to the new one through PeerMoved. Clear detaches every device before dropping both the list
 * and the counts.
 */
#include "model/Device.h"

#include "i18n/LanguageRes.h"
#include "util/ProFun.h"

void TDevice::SetDBinding(const TrBinding& Value) {
    // The count is moved before the fields change, because the old key is built from the stored
    // peer IP and port.
    if (FCollection)
        FCollection->PeerMoved(TDevices::PeerKey(FBindPeerIP, FBindPeerPort),
                               TDevices::PeerKey(Value.sPeerIP, Value.iPeerPort));
    FBindIP = Value.sLocalIP;
    FBindPeerIP = Value.sPeerIP;
    FBindPort = Value.iLocalPort;
    FBindPeerPort = Value.iPeerPort;
    FBindIndex = Value.iIndex;
}

TrBinding TDevice::Binding() const {
    TrBinding b;
    b.sLocalIP = FBindIP;
    b.iLocalPort = FBindPort;
    b.sPeerIP = FBindPeerIP;
    b.iPeerPort = FBindPeerPort;
    b.iIndex = FBindIndex;
    return b;
}

QString TDevice::GetDevRowName(const QString& AsMac) {
    Q_UNUSED(AsMac);
    return QStringLiteral("cxGrid_Dev_Dev");
}

QString TDevice::GetDevRowCaption(const QString& AsMac) {
    // An empty MAC leaves out the bracketed part, giving the resource text followed by " : ".
    const QString macPart = AsMac.isEmpty() ? QString() : QStringLiteral("[ ") + AsMac + QStringLiteral(" ]");
    return GetResString(resParamsQueryFromDevice) + macPart + QStringLiteral(" : ");
}

TDevices::~TDevices() {
    Clear();
}

TDevicePtr TDevices::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[size_t(Index)];
}

TDevicePtr TDevices::Add() {
    auto dev = std::make_shared<TDevice>();
    dev->FCollection = this;
    FItems.push_back(dev);
    return dev;
}

TDevicePtr TDevices::AddEx(const QString& AsIp, const QString& AsMac, const QString& AsName,
                           const QString& AsVer, const TrBinding& ABinding) {
    // A device whose address or MAC fails the format check is not added at all.
    if (!IsIpStr(AsIp) || !IsMacStr(AsMac, QString()))
        return nullptr;
    TDevicePtr dev = Add();
    dev->setDsIp(AsIp);
    dev->setDsMac(AsMac);
    dev->setDsName(AsName);
    dev->setDsVer(AsVer);
    // Set last, after Add has linked the device to this list, so that the new peer gets counted.
    dev->SetDBinding(ABinding);
    return dev;
}

int TDevices::SelectedCount() const {
    int n = 0;
    for (const TDevicePtr& dev : FItems)
        if (dev->DbChecked())
            ++n;
    return n;
}

TDevicePtr TDevices::GetSelectedItem(int Index) const {
    if (Index < 0)
        return nullptr;
    // Index counts down over checked devices only, so Index 1 returns the second checked device in
    // list order.
    for (const TDevicePtr& dev : FItems)
        if (dev->DbChecked() && Index-- == 0)
            return dev;
    return nullptr;
}

TDevicePtr TDevices::GetDevByPeer(const TrBinding& ABinding) const {
    return GetDevByPeer(ABinding.sPeerIP, ABinding.iPeerPort);
}

TDevicePtr TDevices::GetDevByPeer(const QString& AsPeerIP, quint16 AiPeerPort) const {
    for (const TDevicePtr& dev : FItems)
        if (dev->BindPeerIP() == AsPeerIP && dev->BindPeerPort() == AiPeerPort)
            return dev;
    return nullptr;
}

TDevicePtr TDevices::GetDevByMac(const QString& AsMac) const {
    for (const TDevicePtr& dev : FItems)
        if (dev->DsMac() == AsMac)
            return dev;
    return nullptr;
}

QString TDevices::PeerKey(const QString& AsPeerIP, quint16 AiPeerPort) {
    // A peer IP with port 4000 gives the IP, a colon and 4000. An empty IP gives an empty key,
    // which PeerMoved ignores, so devices without a peer IP are never counted.
    return AsPeerIP.isEmpty() ? QString() : AsPeerIP + QLatin1Char(':') + QString::number(AiPeerPort);
}

int TDevices::PeerCount(const QString& AsPeerIP, quint16 AiPeerPort) const {
    return AsPeerIP.isEmpty() ? 0 : FPeerCounts.value(PeerKey(AsPeerIP, AiPeerPort));
}

bool TDevices::SharesAddress(const TDevice& ADev) const {
    return Contains(&ADev) && PeerCount(ADev.BindPeerIP(), ADev.BindPeerPort()) > 1;
}

QList<TDevicePtr> TDevices::DevsAtPeer(const QString& AsPeerIP, quint16 AiPeerPort) const {
    QList<TDevicePtr> out;
    // A zero count skips the scan of the whole list.
    if (PeerCount(AsPeerIP, AiPeerPort) == 0)
        return out;
    for (const TDevicePtr& dev : FItems)
        if (dev->BindPeerIP() == AsPeerIP && dev->BindPeerPort() == AiPeerPort)
            out << dev;
    return out;
}

TDevicePtr TDevices::GetDevByPeerMac(const TrBinding& ABinding, const QString& AsMac) const {
    // MACs are compared here without regard to case, unlike GetDevByMac, which needs an exact
    // match.
    for (const TDevicePtr& dev : FItems)
        if (dev->BindPeerIP() == ABinding.sPeerIP && dev->BindPeerPort() == ABinding.iPeerPort &&
            dev->DsMac().compare(AsMac, Qt::CaseInsensitive) == 0)
            return dev;
    return nullptr;
}

void TDevices::PeerMoved(const QString& AsFrom, const QString& AsTo) {
    // A count that reaches zero or below removes its key, so the map holds only peers that still
    // have devices.
    if (!AsFrom.isEmpty() && --FPeerCounts[AsFrom] <= 0)
        FPeerCounts.remove(AsFrom);
    if (!AsTo.isEmpty())
        ++FPeerCounts[AsTo];
}

void TDevices::Clear() {
    for (const TDevicePtr& dev : FItems)
        dev->FCollection = nullptr;
    FItems.clear();
    FPeerCounts.clear();
}

QString TDevices::GetDevsRowCaption(const TDevices& ADevs) {
    const int n = ADevs.SelectedCount();
    QString macPart;
    // One selected device shows its MAC; two or more show the first and last selected, so three
    // give " [ first .. third ]".
    if (n == 1)
        macPart = QStringLiteral(" [ ") + ADevs.GetSelectedItem(0)->DsMac() + QStringLiteral(" ]");
    else if (n >= 2)
        macPart = QStringLiteral(" [ ") + ADevs.GetSelectedItem(0)->DsMac() + QStringLiteral(" .. ") +
                  ADevs.GetSelectedItem(n - 1)->DsMac() + QStringLiteral(" ]");
    return GetResString(resDevsSelectedNum) + QStringLiteral(" : ") + QString::number(n) + QLatin1Char(' ') +
           macPart + QLatin1Char(',') + GetResString(resSelectedEffect);
}

QString TDevices::GetDevsRowName(const TDevices* ADevs) {
    Q_UNUSED(ADevs);
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}
