// upgrade: the headless firmware upgrade program beside this one, once per target.
#include "CliCommands.h"

#include "util/ProFun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

TCliExit RunUpgrade(TCliSession& ASession, const QCommandLineParser& AParser) {
    if (ASession.IsSerial())
        return Fail(exUsage, QStringLiteral("upgrade works over the LAN only, not with --serial"));
    const QString file = AParser.value(QStringLiteral("file"));
    if (file.isEmpty())
        return Fail(exUsage, QStringLiteral("upgrade needs --file FILE"));
    if (!QFileInfo(file).isFile())
        return Fail(exUsage, QStringLiteral("--file: no such file \"%1\"").arg(file));
    const QString localIp = AParser.value(QStringLiteral("local-ip"));
    if (!localIp.isEmpty() && !IsIpStr(localIp))
        return Fail(exUsage, QStringLiteral("--local-ip %1 is no IPv4 address").arg(localIp));
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/atconfig-fwup");
    if (!QFileInfo(program).isExecutable())
        return Fail(exUsage, QStringLiteral("the upgrade program %1 is missing").arg(program));
    if (const TCliExit e = ASession.ResolveTargets())
        return e;
    // The upgrade server binds its own sockets; the search sockets are not needed any more.
    ASession.Trx()->SetIsActive(false);
    TCliExit result = exOk;
    TProgress progress(QStringLiteral("upgrade"), int(ASession.Targets().size()));
    for (const TDevicePtr& dev : ASession.Targets()) {
        QStringList args{QStringLiteral("--mac"), dev->DsMac(), QStringLiteral("--ip"), dev->DsIp(),
                         QStringLiteral("--local-ip"), localIp.isEmpty() ? dev->BindIP() : localIp,
                         QStringLiteral("--file"), file};
        if (AParser.isSet(QStringLiteral("no-check-mac")))
            args << QStringLiteral("--no-check-mac");
        if (!ASession.Opts().bLog)
            args << QStringLiteral("--quiet-log");
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, args);
        if (!p.waitForStarted(5000))
            return Fail(exUsage, QStringLiteral("cannot start %1: %2").arg(program, p.errorString()));
        // Its own steps have their own time limits; the loop keeps this process responsive.
        WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 24 * 3600 * 1000);
        const int rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
        const TCliExit r = rc == 0 ? exOk : rc == 2 ? exUsage : rc == 3 ? exNoReply : exFailure;
        Out(QStringList{dev->DsMac(), dev->DsIp(), r == exOk ? QStringLiteral("ok") : QStringLiteral("fail")}.join(QLatin1Char('\t')));
        result = WorstExit(result, r);
        progress.Step();
    }
    return result;
}
