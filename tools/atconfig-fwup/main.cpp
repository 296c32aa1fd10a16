// Headless firmware upgrade of one module: the same procedure as the upgrade dialog, with the
// steps and the transfer progress printed. Exit status 0 only when the transfer succeeded.

#include "fwup/DevFwUp.h"
#include "fwup/FwUpSvr.h"
#include "log/LogView.h"
#include "settings/IniFwUp.h"
#include "util/ProFun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include <cstdio>

namespace {

// The values match the exit statuses listed in the help text.
enum TExit { exOk = 0, exFailed = 1, exUsage = 2, exServer = 3 };

// Server log lines go to standard error.
class TConsoleLogView : public ILogView {
public:
    explicit TConsoleLogView(bool AbEnabled) : FbEnabled(AbEnabled) {}
    QObject* logObject() override { return &FObj; }
    int lineCount() const override { return FiLines; }
    void clearLines() override { FiLines = 0; }
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine& ALine) override {
        // Lines are counted even when printing is off, so lineCount reflects every entry.
        ++FiLines;
        if (FbEnabled)
            std::fprintf(stderr, "%s\n", qPrintable(ALine.sText));
    }
    void requestScrollToEnd() override {}

private:
    QObject FObj;
    int FiLines = 0;
    bool FbEnabled;
};

// The local address on the module's subnet, or empty.
QString LocalIpFor(const QString& AsDevIp) {
    // An unparsable device address is never in a subnet, so the result is empty.
    const QHostAddress dev(AsDevIp);
    for (const QNetworkInterface& ifc : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& e : ifc.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback() &&
                dev.isInSubnet(e.ip(), e.prefixLength()))
                return e.ip().toString();
        }
    }
    return QString();
}

void Out(const QString& AsText) {
    std::printf("%s\n", qPrintable(AsText));
    // Flushing keeps step and progress lines timely when stdout is a pipe.
    std::fflush(stdout);
}

// Returns the code so main can write "return Fail(...)".
int Fail(TExit ACode, const QString& AsText) {
    std::fprintf(stderr, "atconfig-fwup: %s\n", qPrintable(AsText));
    return ACode;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("atconfig-fwup"));
    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral(
        "Upgrades the firmware of one module on the LAN: mode switch to UDP port 9, BOOTP reply, TFTP "
        "transfer of the file from its fifth byte.\nExit status: 0 success, 1 a step failed, 2 bad "
        "arguments, 3 the server could not start."));
    cl.addHelpOption();
    cl.addOptions({
        {QStringLiteral("mac"), QStringLiteral("Module MAC address, 12 hex digits (blanks allowed)."),
         QStringLiteral("MAC")},
        {QStringLiteral("ip"), QStringLiteral("Module IP address."), QStringLiteral("IP")},
        {QStringLiteral("local-ip"),
         QStringLiteral("Local IP address the module reaches (default: the one on the module's subnet)."),
         QStringLiteral("IP")},
        {QStringLiteral("file"), QStringLiteral("Firmware file (4-byte tag, then the image)."),
         QStringLiteral("FILE")},
        {QStringLiteral("no-check-mac"), QStringLiteral("Accept a BOOTP request from any MAC address.")},
        {QStringLiteral("quiet-log"),
         QStringLiteral("Do not print the server's datagram log on standard error.")},
    });
    cl.process(app);

    // Blanks are removed and the hex uppercased, so "00 1a 2b 3c 4d 5e" becomes "001A2B3C4D5E".
    const QString mac = DelStr(cl.value(QStringLiteral("mac")), QStringLiteral(" ")).toUpper();
    const QString devIp = cl.value(QStringLiteral("ip"));
    const QString file = cl.value(QStringLiteral("file"));
    if (!IsMacStr(mac))
        return Fail(
            exUsage,
            QStringLiteral("--mac must be 12 hex digits, got \"%1\"").arg(cl.value(QStringLiteral("mac"))));
    if (!IsIpStr(devIp))
        return Fail(exUsage, QStringLiteral("--ip must be a dotted IPv4 address, got \"%1\"").arg(devIp));
    QString loIp = cl.value(QStringLiteral("local-ip"));
    if (loIp.isEmpty())
        loIp = LocalIpFor(devIp);
    // An empty address here means no subnet match was found, so the message asks for --local-ip
    // instead of reporting a bad format.
    if (!IsIpStr(loIp))
        return Fail(exUsage,
                    loIp.isEmpty()
                        ? QStringLiteral("no local address on the module's subnet: give --local-ip")
                        : QStringLiteral("--local-ip must be a dotted IPv4 address, got \"%1\"").arg(loIp));
    const QFileInfo fi(file);
    if (!fi.isFile())
        return Fail(exUsage, QStringLiteral("--file: no such file \"%1\"").arg(file));
    if (fi.size() < 4)
        return Fail(exUsage, QStringLiteral("--file: \"%1\" is shorter than its 4-byte tag").arg(file));
    QStringList locals;
    GetLocalIpList(locals);
    // The position in the local list is passed to ParamInit. A value of -1 means the address is
    // not local, and only a warning follows.
    const int index = int(locals.indexOf(loIp));
    if (index < 0)
        std::fprintf(stderr, "atconfig-fwup: warning: %s is not a local address; sending on every address\n",
                     qPrintable(loIp));

    TConsoleLogView view(!cl.isSet(QStringLiteral("quiet-log")));
    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(&view);
    // The percentage is computed only when total is known, avoiding a division by zero. For
    // example, 512 of 2048 bytes prints 25%. The line is queued to the application object, so Out
    // runs from the event loop.
    svr->SetProgressHook([](const TPeerInfo& p, qint64 done, qint64 total) {
        const QString line = total > 0 ? QStringLiteral("Transfer to %1: %2 / %3 bytes (%4%)")
                                             .arg(p.PeerIP)
                                             .arg(done)
                                             .arg(total)
                                             .arg(done * 100 / total)
                                       : QStringLiteral("Transfer to %1: %2 bytes").arg(p.PeerIP).arg(done);
        QMetaObject::invokeMethod(
            qApp, [line] { Out(line); }, Qt::QueuedConnection);
    });

    // The global flag is set before the procedure is created and initialised.
    IniFwUp.FwUpChkMac = cl.isSet(QStringLiteral("no-check-mac"));
    std::shared_ptr<TDevFwUp> proc = TDevFwUp::Create(svr);
    proc->ParamInit(file, mac, devIp, loIp, index);

    // This stays exFailed if the loop ends without a ProcedureEnded signal.
    int exitCode = exFailed;
    QObject::connect(
        proc.get(), &TDevFwUp::StepCaptionChanged, &app, [](int, const QString& caption, bool error) {
            Out(QStringLiteral("Step %1%2").arg(caption, error ? QStringLiteral(" [error]") : QString()));
        });
    QObject::connect(proc.get(), &TDevFwUp::ProcedureEnded, &app,
                     [&exitCode](bool ok, int step, const QString& caption) {
                         if (ok) {
                             Out(QStringLiteral("Upgrade succeeded"));
                             exitCode = exOk;
                         } else {
                             // Steps are shown one-based.
                             Out(QStringLiteral("Upgrade failed at step %1: %2").arg(step + 1).arg(caption));
                             exitCode = exFailed;
                         }
                         // Let the last log lines and the module's final acknowledgement through.
                         QTimer::singleShot(200, qApp, &QCoreApplication::quit);
                     });

    // A zero-delay timer starts the procedure only once app.exec() is running the event loop.
    QTimer::singleShot(0, &app, [&] {
        Out(QStringLiteral("Upgrading %1 (MAC %2) from %3 with %4").arg(devIp, mac, loIp, file));
        // A true result means the procedure started, and the ProcedureEnded handler will end the
        // loop.
        if (proc->cxButtonStartUpClick())
            return;
        QCoreApplication::sendPostedEvents(); // the step captions first
        // When the start is refused, the server's state tells a server that could not bind apart
        // from a procedure that would not start.
        if (!svr->GetbServerActive())
            exitCode =
                Fail(exServer, QStringLiteral("the upgrade server could not start (see the log above)"));
        else
            exitCode = Fail(
                exUsage,
                QStringLiteral("the upgrade could not start: is another upgrade of %1 running?").arg(devIp));
        // The short delay lets the queued output through before quitting.
        QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    });
    app.exec();
    // The procedure is unregistered before the server stops, once the loop has ended.
    svr->UnregisterObserver(proc);
    svr->StopServer();
    return exitCode;
}
