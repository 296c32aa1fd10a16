#include "workflow/ProvisionJob.h"

#include "model/ParamFile.h"
#include "transport/Trx.h"
#include "workflow/QueryJob.h"
#include "workflow/SetJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>
#include <vector>

QString ProvStateWord(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
        return QStringLiteral("equal");
    case TProvState::Differs:
        return QStringLiteral("differs");
    case TProvState::NoReply:
        return QStringLiteral("no-reply");
    case TProvState::Verified:
        return QStringLiteral("verified");
    case TProvState::Fail:
        return QStringLiteral("fail");
    case TProvState::Timeout:
        return QStringLiteral("timeout");
    case TProvState::NotSent:
        return QStringLiteral("unsent");
    }
    return QString();
}

TOutcome ProvOutcome(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
    case TProvState::Verified:
        return TOutcome::Ok;
    case TProvState::Differs:
    case TProvState::Fail:
        return TOutcome::Fail;
    case TProvState::NoReply:
    case TProvState::Timeout:
        return TOutcome::Timeout;
    case TProvState::NotSent:
        return TOutcome::NotSent;
    }
    return TOutcome::NotSent;
}

QList<TrProvTarget> MatchPlan(const QList<TDevicePtr>& AFound, const QList<TrPlanRow>& ARows,
                              const QList<TrPlanValue>& AGolden, QStringList& AMissing,
                              QList<TDevicePtr>& AUnplanned) {
    QList<TrProvTarget> out;
    QList<TDevicePtr> planned;
    for (const TrPlanRow& row : ARows) {
        bool found = false;
        for (const TDevicePtr& d : AFound)
            if (d->DsMac().toUpper() == row.sMac) {
                out.append(TrProvTarget{d, PlanTargets(AGolden, row.Values)});
                planned << d;
                found = true;
            }
        if (!found)
            AMissing << row.sMac;
    }
    for (const TDevicePtr& d : AFound)
        if (!planned.contains(d))
            AUnplanned << d;
    return out;
}

TProvisionJob::TProvisionJob(TTrx* ATrx, TDmDatabase* ADb, const TPacing& APacing)
    : FTrx(ATrx), FDb(ADb), FPacing(APacing) {}

bool TProvisionJob::Query(const QList<QPair<TDevicePtr, QStringList>>& AAsk) {
    if (!FTrx)
        return false;
    QList<TDevicePtr> devs;
    QStringList words;
    for (const auto& [dev, asked] : AAsk) {
        devs << dev;
        for (const QString& w : asked)
            if (!words.contains(w))
                words << w;
    }
    // No word at all would make the query job ask every command.
    if (devs.isEmpty() || words.isEmpty())
        return true;
    TQueryJob job(FTrx, FDb);
    job.Prepare(devs, words);
    // Each module is asked its own planned commands only.
    for (const auto& [dev, asked] : AAsk)
        for (const TOrderPtr& o : dev->Orders())
            if (auto q = OrderCast<TQueryOrder>(o))
                q->setBExpand(asked.contains(q->sCmdWord()));
    job.Send(FPacing.iMaxSendCount, FPacing.iDelayMs);
    job.Wait(FPacing.iTimeoutMs);
    return bool(FTrx);
}

void TProvisionJob::Compare(const QList<TrProvTarget>& ATargets) {
    FModules.clear();
    QList<QPair<TDevicePtr, QStringList>> ask;
    for (const TrProvTarget& t : ATargets) {
        TrProvModule m;
        m.Dev = t.Dev;
        QStringList words;
        for (const TrPlanValue& v : t.Values) {
            TrProvItem item;
            item.sWord = v.sWord;
            item.sTarget = v.sValue;
            m.Items << item;
            words << v.sWord;
        }
        FModules << m;
        ask.append({t.Dev, words});
    }
    Query(ask);
    for (TrProvModule& m : FModules)
        for (TrProvItem& item : m.Items) {
            const auto q = m.Dev->Orders().FindQueryCmd(item.sWord);
            if (!q || q->OrderStatus() != osSuccess) {
                item.State = TProvState::NoReply;
                if (q && q->OrderStatus() == osFailure)
                    item.sReply = q->sNewRcv();
                continue;
            }
            item.sCurrent = q->Params().GetParamsValue(PARAM_VALUE_QUERIED);
            item.State = item.sCurrent == item.sTarget ? TProvState::Equal : TProvState::Differs;
        }
}

bool TProvisionJob::WriteSnapshot(TrProvModule& AMod, const QString& AsDir, const QDateTime& AWhen) {
    QStringList lines;
    for (const TrProvItem& item : AMod.Items)
        if (item.State != TProvState::NoReply)
            lines << ExportLine(item.sWord, item.sCurrent);
    // Modules sharing a MAC, or a second run within the second, get files of their own.
    const QString base =
        AMod.Dev->DsMac().toUpper() + QLatin1Char('_') + AWhen.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString file = QDir(AsDir).filePath(base + QStringLiteral(".txt"));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = QDir(AsDir).filePath(base + QStringLiteral("_%1.txt").arg(n));
    QString why;
    if (!SaveExportFile(file, lines, &why)) {
        AMod.sSnapshotError = why;
        return false;
    }
    AMod.sSnapshot = file;
    return true;
}

void TProvisionJob::Apply(const QString& AsSnapshotDir, const QDateTime& AWhen) {
    // One set job per command word, each carrying every module's own value.
    QStringList words;
    QHash<QString, QList<QPair<TDevicePtr, QString>>> byWord;
    for (TrProvModule& m : FModules) {
        bool differs = false;
        for (const TrProvItem& item : m.Items)
            differs = differs || item.State == TProvState::Differs;
        if (!differs)
            continue;
        // No set without a way back.
        if (!WriteSnapshot(m, AsSnapshotDir, AWhen)) {
            for (TrProvItem& item : m.Items)
                if (item.State == TProvState::Differs)
                    item.State = TProvState::NotSent;
            continue;
        }
        for (const TrProvItem& item : m.Items)
            if (item.State == TProvState::Differs) {
                if (!words.contains(item.sWord))
                    words << item.sWord;
                byWord[item.sWord].append({m.Dev, item.sTarget});
            }
    }
    std::vector<std::unique_ptr<TSetJob>> jobs;
    for (const QString& w : words) {
        if (!FTrx)
            break;
        jobs.push_back(std::make_unique<TSetJob>(FTrx));
        jobs.back()->Send(byWord.value(w), w, true);
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto& job : jobs)
        job->Wait(int(qMax<qint64>(0, FPacing.iTimeoutMs - clock.elapsed())));
    QHash<QPair<TDevice*, QString>, TSetJob::TResult> results;
    for (const auto& job : jobs)
        for (const TSetJob::TResult& r : job->Results()) {
            results.insert({r.Dev.get(), r.Order->sCmdWord()}, r);
            if (r.Outcome != TOutcome::NotSent)
                ++FiSetsSent;
        }
    QList<QPair<TDevicePtr, QStringList>> readBack;
    for (TrProvModule& m : FModules) {
        QStringList accepted;
        for (TrProvItem& item : m.Items) {
            if (item.State != TProvState::Differs)
                continue;
            const auto it = results.constFind({m.Dev.get(), item.sWord});
            const TOutcome o = it == results.constEnd() ? TOutcome::NotSent : it->Outcome;
            if (it != results.constEnd() && (o == TOutcome::Ok || o == TOutcome::Fail))
                item.sReply = it->sReply;
            if (o == TOutcome::Ok) {
                accepted << item.sWord;
                item.State = TProvState::Timeout; // until read back
            } else {
                item.State = o == TOutcome::Fail      ? TProvState::Fail
                             : o == TOutcome::Timeout ? TProvState::Timeout
                                                      : TProvState::NotSent;
            }
        }
        if (!accepted.isEmpty())
            readBack.append({m.Dev, accepted});
    }
    Query(readBack);
    for (const auto& [dev, accepted] : readBack)
        for (TrProvModule& m : FModules) {
            if (m.Dev != dev)
                continue;
            for (TrProvItem& item : m.Items) {
                if (!accepted.contains(item.sWord))
                    continue;
                const auto q = dev->Orders().FindQueryCmd(item.sWord);
                if (!q || q->OrderStatus() != osSuccess)
                    continue; // stays Timeout
                item.sReadBack = q->Params().GetParamsValue(PARAM_VALUE_QUERIED);
                item.State = item.sReadBack == item.sTarget ? TProvState::Verified : TProvState::Fail;
                if (item.State == TProvState::Fail)
                    item.sReply = QStringLiteral("read back: ") + item.sReadBack;
            }
        }
}

TOutcome TProvisionJob::Outcome() const {
    TOutcome worst = TOutcome::Ok;
    for (const TrProvModule& m : FModules)
        for (const TrProvItem& item : m.Items)
            worst = WorseOutcome(worst, ProvOutcome(item.State));
    return worst;
}
