// assign: modules given addresses of their own, over the assignment job.
#include "CliCommands.h"

#include "transport/UdpTrx.h"
#include "util/ProFun.h"
#include "workflow/AssignJob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

struct TAssignArgs {
    QString sMac, sIp, sShared, sFirst, sMask, sGateway;
    int iSearchWaitMs = 1500;
    int iVerifyWaitMs = 6000;
    bool bDryRun = false;
};

// Fills AOut from the parser and checks that exactly one form was chosen: --mac with --ip, or
// --shared with --first. Returns exOk or the usage failure of the first check that fails.
TCliExit ReadArgs(const QCommandLineParser& AParser, TAssignArgs& AOut) {
    const auto value = [&AParser](const char* AsName) {
        return AParser.value(QString::fromLatin1(AsName)).trimmed();
    };
    AOut.sMac = value("mac");
    AOut.sIp = value("ip");
    AOut.sShared = value("shared");
    AOut.sFirst = value("first");
    AOut.sMask = value("mask");
    AOut.sGateway = value("gateway");
    AOut.bDryRun = AParser.isSet(QStringLiteral("dry-run"));
    // ParseMs returns -1 for anything that is not a whole number of at least 0, so one check
    // covers both options.
    AOut.iSearchWaitMs = ParseMs(value("search-wait"));
    AOut.iVerifyWaitMs = ParseMs(value("verify-wait"));
    if (AOut.iSearchWaitMs < 0 || AOut.iVerifyWaitMs < 0)
        return Fail(exUsage,
                    QStringLiteral("--search-wait and --verify-wait need a whole number of milliseconds"));
    const bool one = !AOut.sMac.isEmpty() || !AOut.sIp.isEmpty();
    const bool shared = !AOut.sShared.isEmpty() || !AOut.sFirst.isEmpty();
    // Equal flags mean either neither form or parts of both were given: --mac with --first, for
    // example, sets both flags and is refused.
    if (one == shared)
        return Fail(exUsage, QStringLiteral("name either --mac MAC --ip IP or --shared ADDR --first IP"));
    if (one && (AOut.sMac.isEmpty() || AOut.sIp.isEmpty()))
        return Fail(exUsage, QStringLiteral("--mac and --ip go together"));
    if (shared && (AOut.sShared.isEmpty() || AOut.sFirst.isEmpty()))
        return Fail(exUsage, QStringLiteral("--shared and --first go together"));
    // Validated before the assignment below, because NormalizeMac returns an empty text for a bad
    // MAC and the original spelling is needed for the message.
    if (one && NormalizeMac(AOut.sMac).isEmpty())
        return Fail(exUsage, QStringLiteral("--mac %1 is not 12 hexadecimal digits").arg(AOut.sMac));
    AOut.sMac = NormalizeMac(AOut.sMac);
    // Empty values are skipped, so --gateway stays optional and the unused form's addresses are
    // not checked. --mask is not in this list.
    for (const auto& [name, ip] : {std::pair{"ip", AOut.sIp}, std::pair{"shared", AOut.sShared},
                                   std::pair{"first", AOut.sFirst}, std::pair{"gateway", AOut.sGateway}})
        if (!ip.isEmpty() && !IsIpStr(ip))
            return Fail(exUsage, QStringLiteral("--%1 %2 is no IPv4 address").arg(QLatin1String(name), ip));
    return exOk;
}

// The order of these values is the column order of the tab-separated output: MAC, old address, new
// address, result, detail.
QStringList Fields(const TAssignItem& AItem, const QString& AsResult, const QString& AsDetail) {
    return {AItem.sMac, AItem.sOldIp, AItem.sNewIp, AsResult, AsDetail};
}

QJsonObject Json(const TAssignItem& AItem, const QString& AsResult, const QString& AsDetail) {
    QJsonObject o{{QStringLiteral("mac"), AItem.sMac},
                  {QStringLiteral("ip"), AItem.sOldIp},
                  {QStringLiteral("new_ip"), AItem.sNewIp},
                  {QStringLiteral("result"), AsResult}};
    // The "detail" key is left out when there is nothing to say, so JSON readers see it only when
    // it carries text.
    if (!AsDetail.isEmpty())
        o.insert(QStringLiteral("detail"), AsDetail);
    return o;
}

// Only a verified item counts as success and only a refusal as a module failure; every other
// result maps to the no-reply status.
TCliExit ExitOfAssign(TAssignResult AResult) {
    switch (AResult) {
    case TAssignResult::Verified:
        return exOk;
    case TAssignResult::Refused:
        return exFailure;
    default:
        return exNoReply;
    }
}

} // namespace

TCliExit RunAssign(TCliSession& ASession, const QCommandLineParser& AParser) {
    TAssignArgs args;
    if (const TCliExit e = ReadArgs(AParser, args))
        return e;
    TAddrCommand cmd;
    QString why;
    // The address command is read from the catalogue before anything is sent, so a catalogue
    // without it ends the run before any search.
    if (!ReadAddrCommand(ASession.Catalogue(), cmd, why))
        return Fail(exEnvironment, QStringLiteral("cannot assign addresses: %1").arg(why));
    QList<TDevicePtr> devs;
    if (!args.sShared.isEmpty()) {
        // The whole wait: every module at the address must be heard, not just the first.
        if (const TCliExit e = ASession.OpenTransport())
            return e;
        if (!ASession.Search(args.iSearchWaitMs))
            return exEnvironment;
        // By the sender's address: a module that reports ADDR but answers from elsewhere
        // already has an address of its own.
        for (const TDevicePtr& d : ASession.Found())
            if (d->BindPeerIP() == args.sShared)
                devs << d;
        if (devs.isEmpty())
            return Fail(exNoReply, QStringLiteral("no module answers from %1").arg(args.sShared));
    } else {
        // The single MAC becomes the target list and the search ends once it is found.
        ASession.SetMacTargets({args.sMac}, args.iSearchWaitMs);
        if (const TCliExit e = ASession.ResolveTargets())
            return e;
        devs = ASession.Targets();
        // A MAC that several modules report cannot pick one of them, so this form is refused and
        // the shared form is suggested.
        if (devs.size() > 1)
            return Fail(exUsage,
                        QStringLiteral("%1 modules report the MAC %2: give them addresses with --shared")
                            .arg(devs.size())
                            .arg(args.sMac));
    }
    QList<TAssignItem> plan;
    // sMac is empty exactly in the shared form, since ReadArgs accepts only one form. That form
    // counts addresses up from --first; the other plans the one MAC and address pair.
    const bool planned = args.sMac.isEmpty() ? PlanFromFirst(devs, args.sFirst, plan, why)
                                             : PlanFromTable(devs, {{args.sMac, args.sIp}}, plan, why);
    // The plan is checked against every module the transport knows, not only the ones being
    // readdressed, together with the mask and gateway. Any refusal is a usage error carrying
    // CheckPlan's reason.
    if (!planned || !CheckPlan(plan, ASession.Udp()->Devices(), args.sMask, args.sGateway, why))
        return Fail(exUsage, why);
    const bool json = ASession.Opts().bJson;
    QJsonArray arr;
    // A dry run prints each planned item with the result "planned" and returns 0 before any job is
    // built, so nothing but the search is sent.
    if (args.bDryRun) {
        for (const TAssignItem& it : plan) {
            if (json)
                arr.append(Json(it, QStringLiteral("planned"), QString()));
            else
                Out(TsvLine(Fields(it, QStringLiteral("planned"), QString())));
        }
        if (json)
            Out(JsonText(arr));
        return exOk;
    }
    TAssignJob job(ASession.Udp(), ASession.Catalogue(), cmd);
    job.SetPlan(plan, args.sMask, args.sGateway);
    TProgress progress(QStringLiteral("assign"), int(plan.size()));
    // Progress advances only for items that reach stDone, not for every intermediate step the job
    // reports.
    QObject::connect(&job, &TAssignJob::itemDone, &job, [&](int, TAssignJob::TStep AStep) {
        if (AStep == TAssignJob::stDone)
            progress.Step();
    });
    job.Run(ASession.Opts().iTimeoutMs, args.iVerifyWaitMs);
    TCliExit result = exOk;
    for (int i = 0; i < job.Count(); ++i) {
        const QString word = AssignResultWord(job.Result(i));
        if (json)
            arr.append(Json(job.Item(i), word, job.Detail(i)));
        else
            Out(TsvLine(Fields(job.Item(i), word, job.Detail(i))));
        // The exit status is the worst over all items, so one refusal among verified modules still
        // gives the failure status.
        result = WorstExit(result, ExitOfAssign(job.Result(i)));
    }
    if (json)
        Out(JsonText(arr));
    return result;
}
