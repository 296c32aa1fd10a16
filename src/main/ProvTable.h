#pragma once

#include "workflow/ProvisionJob.h"

#include <QTreeWidget>

// A planned module nobody answered for, with the values it would have got.
struct TrProvMissing {
    QString sMac;
    QList<TrPlanValue> Values;
};

// The provisioning table: a row per module (MAC, address, name, its result and rollback
// file) with a row per planned command below it (current value, target, result). The
// modules of a job come first, in the job's order; the plan's missing modules after them.
class TProvTable : public QTreeWidget {
    Q_OBJECT
public:
    enum TColumn {
        colMac,
        colIp,
        colName,
        colCommand,
        colCurrent,
        colTarget,
        colResult,
        colRollback,
        colCount
    };

    explicit TProvTable(QWidget* AParent = nullptr);
    void Recaption();

    // The rows before anything has been read: targets with empty current values.
    void ShowTargets(const QList<TrProvTarget>& ATargets, const QList<TrProvMissing>& AMissing);
    // One command of a job's module, and the module's row, as the job has them now.
    void ShowItem(const TProvisionJob& AJob, int AiModule, int AiItem);
    // Every row of the job (and the missing modules' results, in the current language).
    void ShowJob(const TProvisionJob& AJob);
    void FitColumns();

    // The interface text of a command's state.
    static QString StateText(TProvState AState);

private:
    void ShowModule(const TProvisionJob& AJob, int AiModule);
    void AddTarget(const QString& AsMac, const QString& AsIp, const QString& AsName,
                   const QList<TrPlanValue>& AValues);
    int FiJobModules = 0;
};
