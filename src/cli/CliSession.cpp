/*
 * Implements the command-line session: it loads the settings, opens the catalogue read-only and
 * owns one transport, serial or UDP, where the UDP one may reach simulated demo modules instead of
 * real ones. OpenLogFile, LoadSettings and OpenCatalogue each return an exit status for the caller
 * to stop on. ResolveTargets opens the transport when needed, searches and fills the list that
 * commands read back through Targets, Label and Identity. The global DmDatabase points at this
 * session's catalogue while the session lives, and Close deactivates everything once before the
 * destructor frees the transports.
 */
#include "CliSession.h"

#include "catalogue/DmDatabase.h"
#include "fwup/FwUpSvr.h"
#include "log/RichEditCtrl.h"
#include "settings/IniSearch.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"
#include "util/ProFun.h"
#include "workflow/DemoFleet.h"
#include "workflow/SerialRequests.h"
#include "workflow/Targets.h"

#include <QFileInfo>

TCliSession::TCliSession(const TCliOptions& AOpts)
    : FOpts(AOpts), FView(AOpts.bLog && AOpts.sLogFile == QLatin1String("-")) {
    FMainLog = new TRichEditCtrl(&FView, QString());
    FMainLog->MsgFontSize = 12;
}

// Members are otherwise destroyed in reverse declaration order, FDemo before the transports; the
// explicit resets destroy the UDP and serial transports first, then the demo fleet.
TCliSession::~TCliSession() {
    Close();
    // The transports' handlers point back here: they go first.
    FUdp.reset();
    FUart.reset();
    FDemo.reset();
    // Cleared only while it still points at this session's catalogue, so a pointer set by other
    // code is left alone.
    if (DmDatabase == FDb.get())
        DmDatabase = nullptr;
}

TCliExit TCliSession::OpenLogFile() {
    // With "-", the traffic log goes to standard error through FView, so there is no file to open.
    if (!FOpts.bLog || FOpts.sLogFile == QLatin1String("-"))
        return exOk;
    QString why;
    if (!FLogFile.Open(FOpts.sLogFile, &why))
        return Fail(exEnvironment, QStringLiteral("--log: cannot write \"%1\": %2").arg(FOpts.sLogFile, why));
    FView.SetFile(&FLogFile);
    return exOk;
}

TCliExit TCliSession::LoadSettings() {
    QString path = GetCfgIniPath();
    // Only a --config path is checked for existence; the default path goes to LoadAllSettings as
    // it is.
    if (!FOpts.sConfig.isEmpty()) {
        path = FOpts.sConfig;
        if (!QFileInfo(path).isFile())
            return Fail(exEnvironment, QStringLiteral("--config: no such file \"%1\"").arg(path));
    }
    LoadAllSettings(path);
    return exOk;
}

TCliExit TCliSession::OpenCatalogue() {
    const QString file = FOpts.sCatalogue.isEmpty() ? FindCatalogueFile() : FOpts.sCatalogue;
    if (file.isEmpty())
        return Fail(exEnvironment,
                    QStringLiteral("no catalogue: neither %1 nor %2 exists; start the window once or give "
                                   "--catalogue FILE")
                        .arg(GetDataDbPath(), GetAppDir() + QLatin1String(DATA_DB_NAME)));
    if (!QFileInfo(file).isFile())
        return Fail(exEnvironment, QStringLiteral("catalogue: no such file \"%1\"").arg(file));
    try {
        // Read-only: scripts never create tables or options in the window's catalogue.
        FDb = std::make_unique<TDmDatabase>(file);
        // Read once here, so that a file without the catalogue tables fails before any send.
        TOrders probe;
        FDb->DefQueryOrders(probe);
    } catch (const TDbError& e) {
        // On a database error, the partly opened catalogue is dropped and the global pointer stays
        // unset, so Catalogue() returns null.
        FDb.reset();
        return Fail(exEnvironment, QStringLiteral("catalogue: %1").arg(e.sMessage()));
    }
    DmDatabase = FDb.get();
    return exOk;
}

ISend* TCliSession::Trx() const {
    // The serial transport wins when present; both accessors return null before OpenTransport,
    // which lets ResolveTargets open it lazily.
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
    // Serial: the port is opened at once, and failure is exEnvironment. The UDP branch only sets
    // parameters, or starts the demo fleet.
    if (FOpts.bSerial) {
        FUart = std::make_unique<TUartTrx>();
        FUart->CreatLogCtrl(&FView);
        FUart->SetTrxParam(&FOpts.com);
        if (!FUart->SetIsActive(true))
            return Fail(exEnvironment, QStringLiteral("cannot open serial port %1").arg(FOpts.com.sComName));
        if (FOpts.bEnterConfig)
            EnterConfigState(FUart.get());
        return exOk;
    }
    FUdp = std::make_unique<TUdpTrx>();
    FUdp->CreatLogCtrl(&FView);
    const QString word = FOpts.sWord.isEmpty() ? IniSearch.SearchWord : FOpts.sWord;
    if (IsDemo())
        return OpenDemo(word);
    TrUdpTrxParam p;
    p._sSearchWord = word;
    // A positive --port wins over [Search] Port, and the same port is used both to send the search
    // and to bind; SearchPortRefusal returns a non-empty reason for a port it refuses.
    const int port = FOpts.iPort > 0 ? FOpts.iPort : IniSearch.SearchPort;
    if (!SearchPortRefusal(port).isEmpty())
        return Fail(exUsage, QStringLiteral("[Search] Port of Cfg.ini: %1").arg(SearchPortRefusal(port)));
    p._iSearchPort = p._iBindPort = quint16(port);
    p._ExtraTargets = SplitSearchTargets(IniSearch.ExtraTargets) + FOpts.Targets;
    FUdp->SetTrxParam(&p);
    return exOk;
}

TCliExit TCliSession::OpenDemo(const QString& AsWord) {
    FDemo = std::make_unique<TDemoFleet>();
    const QString catalogue = FOpts.sCatalogue.isEmpty() ? FindCatalogueFile() : FOpts.sCatalogue;
    QString why;
    if (!FDemo->Start(FOpts.iDemo, catalogue, AsWord,
                      TDemoFleet::DemoDir() + QStringLiteral("cli-state.json"), &why))
        return Fail(exEnvironment, QStringLiteral("--demo: %1").arg(why));
    const TDemoLayout& l = FDemo->Layout();
    Err(QStringLiteral("demo: %1 modules simulated on this PC (%2 to %3); firmware image for upgrades: %4")
            .arg(l.Ips.size())
            .arg(l.Ips.first(), l.Ips.last(), l.sFirmware));
    const TrUdpTrxParam p = FDemo->UdpParam(AsWord);
    FUdp->SetTrxParam(&p);
    return exOk;
}

std::shared_ptr<TFwUpSvr> TCliSession::MakeFwUpSvr() const {
    return FDemo ? FDemo->MakeFwUpSvr() : std::make_shared<TFwUpSvr>();
}

namespace {
void SearchNotStarted(quint16 AiPort) {
    Err(QStringLiteral("the search could not start: no local IPv4 address, or port %1 cannot be bound")
            .arg(AiPort));
}
} // namespace

bool TCliSession::Search(int AiWaitMs) {
    if (SearchAndListen(FUdp.get(), AiWaitMs))
        return true;
    if (FUdp)
        SearchNotStarted(FUdp->iSearchPort());
    return false;
}

QList<TDevicePtr> TCliSession::Found() const {
    return FUdp ? FoundDevices(FUdp->Devices()) : QList<TDevicePtr>();
}

TCliExit TCliSession::ResolveTargets() {
    // Targets are cleared on every call, before the transport is opened.
    FTargets.clear();
    if (!Trx())
        if (const TCliExit e = OpenTransport())
            return e;
    // Serial has exactly one target, the port's current device, and no search.
    if (FUart) {
        FTargets << FUart->GetCurrentDev();
        return exOk;
    }
    // The global ResolveTargets, not this member, runs the search with the --all, --ip and --mac
    // options and the search wait.
    const TTargets found =
        ::ResolveTargets(FUdp.get(), TTargetSpec{FOpts.bAll, FOpts.ips, FOpts.macs}, FOpts.iSearchWaitMs);
    if (!found.bSearchStarted) {
        SearchNotStarted(FUdp->iSearchPort());
        return exEnvironment;
    }
    FTargets = found.Devs;
    if (FOpts.bAll && FTargets.isEmpty())
        return Fail(exNoReply, QStringLiteral("no module answered the search"));
    for (const TMissingTarget& m : found.Missing)
        Err(QStringLiteral("no module answered the search with %1 %2")
                .arg(m.bByMac ? QStringLiteral("MAC") : QStringLiteral("IP"), m.sKey));
    // Named modules that did not answer are listed and give exNoReply, while Targets keeps those
    // that did: with --ip A --ip B and only A answering, Targets holds A and the result is
    // exNoReply.
    return found.Missing.isEmpty() ? exOk : exNoReply;
}

QString TCliSession::Label(const TDevicePtr& ADev) const {
    if (FUart)
        return FOpts.com.sComName;
    return ADev ? ADev->DsMac() : QString();
}

QJsonObject TCliSession::Identity(const TDevicePtr& ADev) const {
    if (FUart)
        return QJsonObject{{QStringLiteral("port"), FOpts.com.sComName}};
    return QJsonObject{{QStringLiteral("ip"), ADev ? ADev->DsIp() : QString()},
                       {QStringLiteral("mac"), ADev ? ADev->DsMac() : QString()}};
}

bool TCliSession::LinkPrivilegeMissing() const {
    return FUdp && FUdp->LinkPrivilegeMissing();
}

void TCliSession::Close() {
    // FbClosed makes Close run once, so the destructor's call after an explicit Close does
    // nothing. The configuration state is left only while the port is still active.
    if (FbClosed)
        return;
    FbClosed = true;
    if (FUart) {
        if (FOpts.bExitConfig && FUart->GetIsActive())
            LeaveConfigState(FUart.get());
        FUart->SetIsActive(false);
    }
    if (FUdp)
        FUdp->SetIsActive(false);
    if (FDemo)
        FDemo->Stop();
    if (FLogFile.IsOpen()) {
        // The file is detached from FView before it closes, so later log lines are not written to
        // it.
        FView.SetFile(nullptr);
        QString why;
        if (!FLogFile.Close(&why))
            Err(QStringLiteral("--log: \"%1\" is incomplete: %2").arg(FOpts.sLogFile, why));
    }
}
