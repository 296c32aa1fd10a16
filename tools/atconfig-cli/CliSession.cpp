/*
 * Holds the state of one command-line run: the options, a console log view, the catalogue database
 * and either a serial or a UDP transport. A command calls LoadSettings and OpenCatalogue, then
 * ResolveTargets, which opens the transport if none is open, searches the LAN and fills FTargets.
 * SelectTargets then copies that choice into the transport's device list. The transports' receive
 * handlers feed Tap, which collects text per device in FRx and restarts FLastRx, so callers can
 * measure how long the line has been quiet. The global DmDatabase points at FDb only while the
 * catalogue is open. Close and the destructor tear everything down in a fixed order.
 */
#include "CliSession.h"

#include "catalogue/DmDatabase.h"
#include "log/RichEditCtrl.h"
#include "settings/IniSearch.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"
#include "util/ProFun.h"

#include <QFileInfo>
#include <QSet>

// FLastRx starts here, so quiet time is measured from construction until the first received text
// restarts it.
TCliSession::TCliSession(const TCliOptions& AOpts) : FOpts(AOpts), FView(AOpts.bLog) {
    FMainLog = new TRichEditCtrl(&FView, QString());
    FMainLog->MsgFontSize = 12;
    FLastRx.start();
}

TCliSession::~TCliSession() {
    // Close runs while the transports still exist, so the serial exit string can still be sent.
    Close();
    // The transports' handlers point back here: they go first.
    FUdp.reset();
    FUart.reset();
    // The global is cleared only if it still points at this session's catalogue, so a database set
    // by someone else is left alone.
    if (DmDatabase == FDb.get())
        DmDatabase = nullptr;
}

TCliExit TCliSession::LoadSettings() {
    QString path = GetCfgIniPath();
    // --config replaces the default path. A name that is not an existing file ends with exUsage
    // before any settings are loaded.
    if (!FOpts.sConfig.isEmpty()) {
        path = FOpts.sConfig;
        if (!QFileInfo(path).isFile())
            return Fail(exUsage, QStringLiteral("--config: no such file \"%1\"").arg(path));
    }
    LoadAllSettings(path);
    return exOk;
}

TCliExit TCliSession::OpenCatalogue() {
    // An empty --catalogue uses the default-constructed database. A given name must be an existing
    // file.
    if (!FOpts.sCatalogue.isEmpty() && !QFileInfo(FOpts.sCatalogue).isFile())
        return Fail(exUsage, QStringLiteral("--catalogue: no such file \"%1\"").arg(FOpts.sCatalogue));
    try {
        FDb = FOpts.sCatalogue.isEmpty() ? std::make_unique<TDmDatabase>()
                                         : std::make_unique<TDmDatabase>(FOpts.sCatalogue);
        // Read once here, so that a file without the catalogue tables fails before any send.
        TOrders probe;
        FDb->DefQueryOrders(probe);
    } catch (const TDbError& e) {
        // On failure no half-open database is kept, and the global is never set.
        FDb.reset();
        return Fail(exUsage, QStringLiteral("catalogue: %1").arg(e.sMessage()));
    }
    DmDatabase = FDb.get();
    return exOk;
}

ISend* TCliSession::Trx() const {
    // Serial takes precedence when both transports exist. The result is null before OpenTransport.
    if (FUart)
        return FUart.get();
    return FUdp.get();
}

TTrx* TCliSession::Transport() const {
    if (FUart)
        return FUart.get();
    return FUdp.get();
}

TCliExit TCliSession::OpenTransport() {
    if (FOpts.bSerial) {
        FUart = std::make_unique<TUartTrx>();
        FUart->CreatLogCtrl(&FView);
        // The new handler wraps the transport's existing one. The text is tapped for the current
        // device first, then the old handler still runs, so the transport's own processing is
        // unchanged.
        auto previous = FUart->Comm()->OnMyRcvData;
        FUart->Comm()->OnMyRcvData = [this, previous](QObject* Sender, const QByteArray& ABuffer) {
            Tap(FUart->GetCurrentDev().get(), QString::fromLocal8Bit(ABuffer));
            if (previous)
                previous(Sender, ABuffer);
        };
        FUart->SetTrxParam(&FOpts.com);
        if (!FUart->SetIsActive(true))
            return Fail(exNoReply, QStringLiteral("cannot open serial port %1").arg(FOpts.com.sComName));
        // With bEnterConfig, two strings are sent 300 ms apart right after the port opens.
        if (FOpts.bEnterConfig) {
            FUart->SendStrToDev(nullptr, QStringLiteral("+++"));
            Delay(300);
            FUart->SendStrToDev(nullptr, QStringLiteral("a"));
        }
        return exOk;
    }
    FUdp = std::make_unique<TUdpTrx>();
    FUdp->CreatLogCtrl(&FView);
    auto previous = FUdp->UdpSvr()->OnUDPRead;
    // Only datagrams from a peer already known to the device list are tapped. Every datagram is
    // still passed to the previous handler.
    FUdp->UdpSvr()->OnUDPRead = [this, previous](const QByteArray& AData, const TrBinding& ABinding) {
        if (const TDevicePtr dev = FUdp->Devices().GetDevByPeer(ABinding))
            Tap(dev.get(), UdpBytesToStr(AData));
        if (previous)
            previous(AData, ABinding);
    };
    TrUdpTrxParam p;
    // Options override the ini values. A port of 0 or below falls back to IniSearch.SearchPort,
    // and the same port is used for search and bind.
    p._sSearchWord = FOpts.sWord.isEmpty() ? IniSearch.SearchWord : FOpts.sWord;
    const int port = FOpts.iPort > 0 ? FOpts.iPort : IniSearch.SearchPort;
    p._iSearchPort = p._iBindPort = quint16(port);
    FUdp->SetTrxParam(&p);
    return exOk;
}

void TCliSession::Search(int AiWaitMs, const std::function<bool()>& AStop) {
    // With a serial transport there is no search, and the call returns at once.
    if (!FUdp)
        return;
    FUdp->Search();
    // If the search socket did not come up, the error is reported and no wait is made.
    if (!FUdp->GetIsActive()) {
        Err(QStringLiteral("the search could not start: no local IPv4 address, or port %1 cannot be bound")
                .arg(FUdp->iSearchPort()));
        return;
    }
    // With a stop predicate, the wait ends early once it returns true. Otherwise the full time
    // passes.
    if (AStop)
        WaitUntil(AStop, AiWaitMs);
    else
        Delay(AiWaitMs);
}

QList<TDevicePtr> TCliSession::Found() const {
    QList<TDevicePtr> out;
    if (!FUdp)
        return out;
    // Devices are deduplicated by uppercased MAC, keeping the first entry. For example, "aa11…"
    // and "AA11…" give one module.
    QSet<QString> macs;
    for (const TDevicePtr& d : FUdp->Devices()) {
        const QString mac = d->DsMac().toUpper();
        if (macs.contains(mac))
            continue;
        macs.insert(mac);
        out << d;
    }
    return out;
}

TCliExit TCliSession::ResolveTargets() {
    FTargets.clear();
    // The transport is opened lazily, and its failure status is returned unchanged.
    if (!Trx())
        if (const TCliExit e = OpenTransport())
            return e;
    // Over serial the single target is the port's current device, and no search is made.
    if (FUart) {
        FTargets << FUart->GetCurrentDev();
        return exOk;
    }
    const auto byIp = [this](const QString& AsIp) -> TDevicePtr {
        for (const TDevicePtr& d : Found())
            if (d->DsIp() == AsIp || d->BindPeerIP() == AsIp)
                return d;
        return nullptr;
    };
    // Only the device's MAC is uppercased; the option value is compared as given.
    const auto byMac = [this](const QString& AsMac) -> TDevicePtr {
        for (const TDevicePtr& d : Found())
            if (d->DsMac().toUpper() == AsMac)
                return d;
        return nullptr;
    };
    std::function<bool()> stop;
    // The stop predicate ends the search once every requested IP and MAC has answered. With bAll
    // there is none, so the full wait always passes.
    if (!FOpts.bAll) {
        stop = [&] {
            for (const QString& ip : FOpts.ips)
                if (!byIp(ip))
                    return false;
            for (const QString& mac : FOpts.macs)
                if (!byMac(mac))
                    return false;
            return true;
        };
    }
    Search(FOpts.iSearchWaitMs, stop);
    if (FOpts.bAll) {
        FTargets = Found();
        if (FTargets.isEmpty())
            return Fail(exNoReply, QStringLiteral("no module answered the search"));
        return exOk;
    }
    TCliExit result = exOk;
    // A missing module is reported and sets exNoReply, but the loop goes on, so every missing one
    // is listed. A module named both by IP and by MAC is added once.
    const auto add = [&](const TDevicePtr& ADev, const QString& AsWhat) {
        if (!ADev) {
            Err(QStringLiteral("no module answered the search with %1").arg(AsWhat));
            result = exNoReply;
        } else if (!FTargets.contains(ADev)) {
            FTargets << ADev;
        }
    };
    for (const QString& ip : FOpts.ips)
        add(byIp(ip), QStringLiteral("IP %1").arg(ip));
    for (const QString& mac : FOpts.macs)
        add(byMac(mac), QStringLiteral("MAC %1").arg(mac));
    return result;
}

void TCliSession::SelectTargets() {
    // Requires an open transport. Every listed device is checked exactly when it is a target, and
    // all others are unchecked.
    if (TDevices* devs = Trx()->GetDevices())
        for (const TDevicePtr& d : *devs)
            d->setDbChecked(FTargets.contains(d));
}

QString TCliSession::Label(const TDevicePtr& ADev) const {
    // Over serial the label is the port name. On the LAN it is the MAC, or empty for a null
    // device.
    if (FUart)
        return FOpts.com.sComName;
    return ADev ? ADev->DsMac() : QString();
}

void TCliSession::ClearReceived() {
    FRx.clear();
    FLastRx.restart();
}

void TCliSession::Tap(TDevice* ADev, const QString& AsText) {
    // Text without a device is dropped and does not count as traffic for FLastRx.
    if (!ADev)
        return;
    FRx[ADev] += AsText;
    FLastRx.restart();
}

void TCliSession::Close() {
    // The guard makes a second call, such as the destructor's after an explicit Close, do nothing.
    if (FbClosed)
        return;
    FbClosed = true;
    if (FUart) {
        // The exit string is sent only if the port is still open.
        if (FOpts.bExitConfig && FUart->GetIsActive())
            FUart->SendStrToDev(nullptr, QStringLiteral("AT+ENTM\r"));
        FUart->SetIsActive(false);
    }
    if (FUdp)
        FUdp->SetIsActive(false);
}
