// upgrade: the window's upgrade procedure, without its dialog, for each target in turn.
#include "CliCommands.h"

#include "fwup/FwUpSvr.h"
#include "util/ProFun.h"
#include "workflow/UpgradeJob.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Upgrades one module; the procedure's own waits (30 s for the module, the TFTP timeouts)
// bound the time.
TCliExit UpgradeOne(const std::shared_ptr<TFwUpSvr>& ASvr, const TDevicePtr& ADev, const QString& AsFile,
                    const QString& AsLocalIp, bool AbNoCheckMac, bool AbSteps) {
    // A local address not found among the local ones only warns, and the upgrade still runs.
    if (LocalAddressIndex(AsLocalIp) < 0)
        Err(QStringLiteral("warning: %1 is not a local address; sending on every address").arg(AsLocalIp));
    // Error captions are always printed. Other step captions are printed only when AbSteps, which
    // comes from --log.
    const TUpgradeOutcome out = UpgradeDevice(
        ASvr, ADev, AsFile, AsLocalIp, AbNoCheckMac,
        [&ADev, AbSteps](const QString& AsCaption, bool AbError) {
            // The countdowns change every second: only with --log.
            if (AbSteps || AbError)
                Err(QStringLiteral("%1: step %2%3")
                        .arg(ADev->DsMac(), AsCaption, AbError ? QStringLiteral(" [error]") : QString()));
        });
    // Ok gives exOk. A server that did not start and a timed-out step give exNoReply. A procedure
    // that did not start gives exUsage. A tag mismatch or failed transfer falls through to
    // exFailure with the failing step.
    switch (out.Result) {
    case TUpgradeResult::Ok:
        return exOk;
    case TUpgradeResult::ServerDown:
        return Fail(exNoReply,
                    QStringLiteral("the upgrade server could not start (ports 67, 69 and 9; see the log)"));
    case TUpgradeResult::NotStarted:
        return Fail(exUsage, QStringLiteral("%1: the upgrade could not start").arg(ADev->DsMac()));
    case TUpgradeResult::Timeout:
        Err(QStringLiteral("%1: upgrade failed: %2").arg(ADev->DsMac(), out.sStep));
        return exNoReply;
    case TUpgradeResult::TagMismatch:
    case TUpgradeResult::TransferFailed:
        break;
    }
    Err(QStringLiteral("%1: upgrade failed: %2").arg(ADev->DsMac(), out.sStep));
    return exFailure;
}

} // namespace

TCliExit RunUpgrade(TCliSession& ASession, const QCommandLineParser& AParser) {
    // All argument checks come before any network traffic.
    if (ASession.IsSerial())
        return Fail(exUsage, QStringLiteral("upgrade works over the LAN only, not with --serial"));
    const QString file = AParser.value(QStringLiteral("file"));
    if (file.isEmpty())
        return Fail(exUsage, QStringLiteral("upgrade needs --file FILE"));
    const QFileInfo fi(file);
    if (!fi.isFile())
        return Fail(exUsage, QStringLiteral("--file: no such file \"%1\"").arg(file));
    // The file must at least hold its 4-byte tag.
    if (fi.size() < 4)
        return Fail(exUsage, QStringLiteral("--file: \"%1\" is shorter than its 4-byte tag").arg(file));
    const QString localIp = AParser.value(QStringLiteral("local-ip"));
    // An empty --local-ip is allowed; each target's BindIP is used instead.
    if (!localIp.isEmpty() && !IsIpStr(localIp))
        return Fail(exUsage, QStringLiteral("--local-ip %1 is no IPv4 address").arg(localIp));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    // The upgrade server has sockets of its own.
    ASession.Trx()->SetIsActive(false);

    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(ASession.LogView());
    // Progress is shown only on a terminal. The leading "\r" rewrites the same line.
    if (isatty(STDERR_FILENO)) {
        svr->SetProgressHook([](const TPeerInfo& APeer, qint64 AiDone, qint64 AiTotal) {
            const QString line =
                AiTotal > 0 ? QStringLiteral("\r%1: %2 / %3 bytes").arg(APeer.PeerIP).arg(AiDone).arg(AiTotal)
                            : QStringLiteral("\r%1: %2 bytes").arg(APeer.PeerIP).arg(AiDone);
            // The hook posts the write to the application object as a queued call, so it runs from
            // the event loop.
            QMetaObject::invokeMethod(
                qApp,
                [line] {
                    std::fputs(line.toLocal8Bit().constData(), stderr);
                    std::fflush(stderr);
                },
                Qt::QueuedConnection);
        });
    }
    TCliExit result = exOk;
    // Targets are upgraded one at a time with the same server.
    for (const TDevicePtr& dev : ASession.Targets()) {
        const TCliExit r = UpgradeOne(svr, dev, file, localIp.isEmpty() ? dev->BindIP() : localIp,
                                      AParser.isSet(QStringLiteral("no-check-mac")), ASession.Opts().bLog);
        Out(QStringList{dev->DsMac(), dev->DsIp(), r == exOk ? QStringLiteral("ok") : QStringLiteral("fail")}
                .join(QLatin1Char('\t')));
        // The worst status so far is kept, so one timeout outweighs later successes.
        result = WorstExit(result, r);
        // The procedure object goes later, from the event loop, and holds the server.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A usage error stops the run. So does a missing reply with the server no longer active,
        // since every later module would meet the same dead server. A plain timeout with the
        // server up moves on to the next module.
        if (r == exUsage || (r == exNoReply && !svr->GetbServerActive()))
            break;
    }
    // The server is stopped, then pending deletions are flushed so nothing else still holds it.
    svr->StopServer();
    // Its log writer lives on the session's view: the server must end before the session.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The check only reports a leftover holder; the pointer is reset either way.
    if (svr.use_count() != 1)
        Err(QStringLiteral("internal: the upgrade server is still held"));
    svr.reset();
    return result;
}
