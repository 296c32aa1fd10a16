// upgrade: the window's upgrade procedure, without its dialog, for every target side by side.
#include "CliCommands.h"

#include "fwup/FwUpSvr.h"
#include "fwup/PrivBind.h"
#include "util/ProFun.h"
#include "workflow/UpgradeBatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace {

// The word of scripts and JSON, never translated.
QString ResultWord(TUpgradeResult AResult) {
    // TagMismatch and TransferFailed share "fail"; ServerDown is returned after the switch.
    switch (AResult) {
    case TUpgradeResult::Ok:
        return QStringLiteral("ok");
    case TUpgradeResult::TagMismatch:
    case TUpgradeResult::TransferFailed:
        return QStringLiteral("fail");
    case TUpgradeResult::Timeout:
        return QStringLiteral("timeout");
    case TUpgradeResult::NotStarted:
        return QStringLiteral("not-started");
    case TUpgradeResult::ServerDown:
        break;
    }
    return QStringLiteral("server-down");
}

TCliExit ExitOfUpgrade(TUpgradeResult AResult) {
    // NotStarted counts as exUsage and ServerDown as exEnvironment, and both outrank any failure
    // or timeout in WorstExit.
    switch (AResult) {
    case TUpgradeResult::Ok:
        return exOk;
    case TUpgradeResult::TagMismatch:
    case TUpgradeResult::TransferFailed:
        return exFailure;
    case TUpgradeResult::NotStarted:
        return exUsage;
    case TUpgradeResult::ServerDown:
        return exEnvironment;
    case TUpgradeResult::Timeout:
        break;
    }
    return exNoReply;
}

// --no-search: the modules named by --ip and --mac, paired in order.
TCliExit DirectTargets(const TCliOptions& AOpts, const QString& AsLocalIp, QList<TUpgradeTarget>& ATargets) {
    // Pairs ips[i] with macs[i] into devices built without a search; --all, no --ip or unequal
    // counts is a usage error. Each pair's local address is --local-ip or else LocalIpFor the
    // module's IP, and an empty one stops the command.
    if (AOpts.bAll || AOpts.ips.isEmpty() || AOpts.ips.size() != AOpts.macs.size())
        return Fail(exUsage, QStringLiteral("--no-search needs as many --ip as --mac, and no --all"));
    for (int i = 0; i < AOpts.ips.size(); ++i) {
        auto dev = std::make_shared<TDevice>();
        dev->setDsIp(AOpts.ips[i]);
        dev->setDsMac(AOpts.macs[i]);
        const QString local = AsLocalIp.isEmpty() ? LocalIpFor(AOpts.ips[i]) : AsLocalIp;
        if (local.isEmpty())
            return Fail(
                exUsage,
                QStringLiteral("no local address on the subnet of %1: give --local-ip").arg(AOpts.ips[i]));
        ATargets.append({dev, local});
    }
    return exOk;
}

} // namespace

// Checks all input before touching the network, then gets the targets, deactivates the search
// transport, runs one upgrade batch over all targets and reports each module as it finishes.
TCliExit RunUpgrade(TCliSession& ASession, const QCommandLineParser& AParser) {
    if (ASession.IsSerial())
        return Fail(exUsage, QStringLiteral("upgrade works over the LAN only, not with --serial"));
    const QString file = AParser.value(QStringLiteral("file"));
    if (file.isEmpty())
        return Fail(exUsage, QStringLiteral("upgrade needs --file FILE"));
    const QFileInfo fi(file);
    if (!fi.isFile())
        return Fail(exUsage, QStringLiteral("--file: no such file \"%1\"").arg(file));
    // The image must hold at least its 4-byte tag, so a 3-byte file is refused.
    if (fi.size() < 4)
        return Fail(exUsage, QStringLiteral("--file: \"%1\" is shorter than its 4-byte tag").arg(file));
    QString localIp = AParser.value(QStringLiteral("local-ip"));
    // The demo modules are reached on loopback, so that is the default local address in demo mode.
    if (localIp.isEmpty() && ASession.IsDemo())
        localIp = QStringLiteral("127.0.0.1");
    if (!localIp.isEmpty() && !IsIpStr(localIp))
        return Fail(exUsage, QStringLiteral("--local-ip %1 is no IPv4 address").arg(localIp));
    // ParseMs reads the count: an invalid value gives a negative number, and zero is refused too.
    const int parallel = ParseMs(AParser.value(QStringLiteral("parallel")));
    if (parallel < 1)
        return Fail(exUsage, QStringLiteral("--parallel needs a whole number from 1"));
    const bool noCheckMac = AParser.isSet(QStringLiteral("no-check-mac"));

    QList<TUpgradeTarget> targets;
    // The demo modules come with the transport, which a search would open.
    if (ASession.IsDemo() && !ASession.Trx())
        if (const TCliExit e = ASession.OpenTransport())
            return e;
    if (AParser.isSet(QStringLiteral("no-search"))) {
        if (const TCliExit e = DirectTargets(ASession.Opts(), localIp, targets))
            return e;
    } else {
        if (const TCliExit e = ASession.ResolveTargets())
            return e;
        for (const TDevicePtr& dev : ASession.Targets())
            targets.append({dev, localIp.isEmpty() ? dev->BindIP() : localIp});
    }
    // The search's socket is not needed any more; the upgrade server has sockets of its own.
    if (ASession.Trx())
        ASession.Trx()->SetIsActive(false);
    for (const TUpgradeTarget& t : std::as_const(targets)) {
        // Outside demo mode, each local address that is not one of the host's addresses earns a
        // warning.
        if (!ASession.IsDemo() && LocalAddressIndex(t.sLocalIp) < 0)
            Err(QStringLiteral("warning: %1 is not a local address; the mode switch for %2 goes out on every "
                               "address")
                    .arg(t.sLocalIp, t.Dev->DsMac()));
    }
    // The warning appears only when parallel upgrades were asked for and there is more than one
    // module.
    if (noCheckMac && targets.size() > 1 && parallel > 1)
        Err(QStringLiteral("--no-check-mac: the modules go one at a time"));

    auto svr = ASession.MakeFwUpSvr();
    svr->CreatLogCtrl(ASession.LogView());
    const bool json = ASession.Opts().bJson;
    const bool steps = ASession.Opts().bLog;
    const bool tty = isatty(STDERR_FILENO);
    TCliExit result = exOk;
    bool serverDown = false;
    QJsonArray arr;
    {
        // The batch lives in this block, so it and the connections whose context it is are gone
        // before the results are printed and the server stops. The handlers capture targets,
        // result and arr by reference, and those outlive the block.
        TUpgradeBatch batch(svr, file, noCheckMac, parallel);
        QObject::connect(&batch, &TUpgradeBatch::StepChanged, &batch,
                         [&](int AiIndex, const QString& AsCaption, bool AbError) {
                             // The countdowns change every second: only with --log.
                             if (steps || AbError)
                                 Err(QStringLiteral("%1: step %2%3")
                                         .arg(targets[AiIndex].Dev->DsMac(), AsCaption,
                                              AbError ? QStringLiteral(" [error]") : QString()));
                         });
        QObject::connect(
            &batch, &TUpgradeBatch::Progress, &batch,
            [&](int AiIndex, qint64 AiDone, qint64 AiTotal, qint64 AiRate) {
                // Byte progress is printed only with --log or on a terminal. For 512 of 2048 bytes
                // at 4096 B/s, the line reads "MAC: 512 / 2048 bytes (25%), 4 KB/s"; with an
                // unknown total, only " bytes" follows the count.
                if (!steps && !tty)
                    return;
                const QString of =
                    AiTotal > 0 ? QStringLiteral(" / %1 bytes (%2%)").arg(AiTotal).arg(AiDone * 100 / AiTotal)
                                : QStringLiteral(" bytes");
                Err(QStringLiteral("%1: %2%3, %4 KB/s")
                        .arg(targets[AiIndex].Dev->DsMac())
                        .arg(AiDone)
                        .arg(of)
                        .arg(AiRate / 1024));
            });
        QObject::connect(&batch, &TUpgradeBatch::DeviceFinished, &batch,
                         [&](int AiIndex, const TUpgradeOutcome& AOut) {
                             // Each finished module is folded into the exit status and into
                             // serverDown; JSON collects an object with its seconds, while TSV
                             // adds the step only to a result other than Ok.
                             const TDevicePtr& dev = targets[AiIndex].Dev;
                             result = WorstExit(result, ExitOfUpgrade(AOut.Result));
                             serverDown = serverDown || AOut.Result == TUpgradeResult::ServerDown;
                             if (json) {
                                 arr.append(QJsonObject{{QStringLiteral("mac"), dev->DsMac()},
                                                        {QStringLiteral("ip"), dev->DsIp()},
                                                        {QStringLiteral("result"), ResultWord(AOut.Result)},
                                                        {QStringLiteral("step"), AOut.sStep},
                                                        {QStringLiteral("seconds"), batch.Seconds(AiIndex)}});
                                 return;
                             }
                             QStringList line{dev->DsMac(), dev->DsIp(), ResultWord(AOut.Result)};
                             if (AOut.Result != TUpgradeResult::Ok && !AOut.sStep.isEmpty())
                                 line << AOut.sStep;
                             Out(TsvLine(line));
                         });
        batch.Start(targets);
        // WaitUntil returns when the batch stops running, or after 24 hours (86,400,000 ms).
        WaitUntil([&] { return !batch.IsRunning(); }, 24 * 3600 * 1000);
    }
    if (json)
        Out(JsonText(arr));
    // The hint depends on the case: the demo server on loopback, a user who is not root and needs
    // the helper group, or root.
    if (serverDown && ASession.IsDemo())
        Err(QStringLiteral(
            "the upgrade server for the demo modules could not start on 127.0.0.1 (see the log)"));
    else if (serverDown && ::geteuid() != 0)
        Err(QStringLiteral(
                "the upgrade server could not start (ports 9, 67 and 69; see the log): a normal user "
                "needs membership of the group \"%1\", whose members may run %2")
                .arg(PrivHelperGroup(), PrivHelperPath()));
    else if (serverDown)
        Err(QStringLiteral("the upgrade server could not start (ports 9, 67 and 69; see the log)"));
    // Stopping the server first and then running the deferred deletes lets the procedures release
    // their hold on it; a use_count above 1 after that means something still holds it.
    svr->StopServer();
    // The procedures go later, from the event loop, and hold the server; its log writer lives
    // on the session's view, so the server must end before the session.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (svr.use_count() != 1)
        Err(QStringLiteral("internal: the upgrade server is still held"));
    svr.reset();
    return result;
}
