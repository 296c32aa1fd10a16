#pragma once

// One run of a command against modules: the settings, the catalogue, the one transport
// (UDP or serial) with its console log, the search that resolves the targets, and the raw
// text received from each target.

#include "CliOptions.h"
#include "transport/SendIntf.h"

#include <QJsonObject>
#include <QList>

#include <memory>

class TDemoFleet;
class TDmDatabase;
class TFwUpSvr;
class TRichEditCtrl;
class TTrx;
class TUdpTrx;
class TUartTrx;

class TCliSession {
public:
    explicit TCliSession(const TCliOptions& AOpts);
    ~TCliSession();
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    const TCliOptions& Opts() const { return FOpts; }
    // --commands in the catalogue's spelling.
    void SetCommands(const QStringList& ACommands) { FOpts.commands = ACommands; }
    // The modules a plan names, for ResolveTargets.
    void SetMacTargets(const QStringList& AMacs, int AiSearchWaitMs) {
        FOpts.macs = AMacs;
        FOpts.iSearchWaitMs = AiSearchWaitMs;
    }
    TUdpTrx* Udp() const { return FUdp.get(); }

    // Opens the file of --log FILE; exEnvironment when it cannot be written.
    TCliExit OpenLogFile();
    // Cfg.ini (never written back). Fails only for a named file that does not exist.
    TCliExit LoadSettings();
    // The catalogue of --catalogue or the window's, opened read-only; exEnvironment when
    // there is none or it cannot be read.
    TCliExit OpenCatalogue();
    TDmDatabase* Catalogue() const { return FDb.get(); }

    // The UDP transport with the search settings, or the serial transport with the port
    // open (and the configuration state entered with --enter-config).
    TCliExit OpenTransport();
    ISend* Trx() const;
    // The same transport with the batch senders of the base class.
    TTrx* Transport() const;
    bool IsSerial() const { return FOpts.bSerial; }

    // Broadcasts the search and listens AiWaitMs; false (with the reason on standard error)
    // when the search could not start.
    bool Search(int AiWaitMs);
    // Each module once (by MAC), in the order its reply arrived.
    QList<TDevicePtr> Found() const;
    // Opens the transport (when not yet open), searches (UDP) and picks the devices named
    // by the target options; exNoReply when one is missing or none answered. Commands check
    // their own input first, so nothing goes on the wire for a usage error.
    TCliExit ResolveTargets();
    const QList<TDevicePtr>& Targets() const { return FTargets; }

    // How a device is named in the output: its MAC, or the serial port.
    QString Label(const TDevicePtr& ADev) const;
    // The same in JSON: "ip" and "mac", or "port".
    QJsonObject Identity(const TDevicePtr& ADev) const;

    // The upgrade server: on the host's addresses, or for the demo modules on loopback.
    std::shared_ptr<TFwUpSvr> MakeFwUpSvr() const;
    bool IsDemo() const { return FOpts.iDemo > 0; }

    // The traffic log's view (standard error), for other servers to log to.
    ILogView* LogView() { return &FView; }

    // The window's outcome lines ("Query success-MAC-[CMD]" and the others) in the log.
    TRichEditCtrl* MainLog() const { return FMainLog; }

    // A datagram for a module that shares its address was not sent: neither root nor the
    // privileged helper.
    bool LinkPrivilegeMissing() const;

    // Leaves the configuration state (--exit-config) and closes the transport.
    void Close();

private:
    // The demo modules and a transport that reaches them only.
    TCliExit OpenDemo(const QString& AsWord);

    TCliOptions FOpts;
    TConsoleLogView FView;
    TLogTextFile FLogFile;
    std::unique_ptr<TDmDatabase> FDb;
    std::unique_ptr<TUdpTrx> FUdp;
    std::unique_ptr<TUartTrx> FUart;
    std::unique_ptr<TDemoFleet> FDemo;
    TRichEditCtrl* FMainLog = nullptr;
    QList<TDevicePtr> FTargets;
    bool FbClosed = false;
};
