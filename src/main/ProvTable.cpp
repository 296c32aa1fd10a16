/*
 * Fills and updates a two-level provisioning tree. ShowTargets builds one top row per job module,
 * then rows for plan modules that were not found, each with a child row per planned value.
 * ShowItem and ShowJob then copy a job's current values and states into those rows. FiJobModules
 * divides the two groups, so job updates touch only the first rows and the rest keep their
 * not-found result. Result cells get text, a tooltip and a background colour by state, and a
 * module row sums up its children through a fixed severity order.
 */
#include "main/ProvTable.h"

#include "i18n/LanguageRes.h"

#include <QFileInfo>
#include <QHeaderView>

namespace {
const QColor OK_BACK(200, 240, 200);
const QColor DIFFERS_BACK(255, 240, 160);
const QColor FAIL_BACK(255, 170, 170);
const QColor NO_REPLY_BACK(255, 200, 140);
const QColor NOT_SENT_BACK(215, 215, 215);

// Equal and Verified share the success colour, and NoReply and Timeout the missing-reply colour;
// an unlisted value yields an invalid colour, which SetResult turns into no background.
QColor StateColour(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
    case TProvState::Verified:
        return OK_BACK;
    case TProvState::Differs:
        return DIFFERS_BACK;
    case TProvState::Fail:
        return FAIL_BACK;
    case TProvState::NoReply:
    case TProvState::Timeout:
        return NO_REPLY_BACK;
    case TProvState::NotSent:
        return NOT_SENT_BACK;
    }
    return QColor();
}

// An empty tip makes the tooltip repeat the cell text, so a long result can still be read when the
// column is narrow.
void SetResult(QTreeWidgetItem* ARow, const QString& AsText, const QColor& AColour,
               const QString& AsTip = {}) {
    ARow->setText(TProvTable::colResult, AsText);
    ARow->setToolTip(TProvTable::colResult, AsTip.isEmpty() ? AsText : AsTip);
    ARow->setBackground(TProvTable::colResult, AColour.isValid() ? QBrush(AColour) : QBrush());
}

// The worst state of a module's commands, the way the operator reads a module: a refusal
// first, then a missing reply, then what was not sent.
TProvState Worst(const TrProvModule& AMod, int& AiDiffer) {
    // Equal is absent from the list, so it is returned only when no item has a listed state, as
    // for a module with no items. For items Differs, NoReply and Verified the result is NoReply,
    // because NoReply comes before Differs in the list.
    static const TProvState order[] = {TProvState::Fail,    TProvState::Timeout, TProvState::NoReply,
                                       TProvState::NotSent, TProvState::Differs, TProvState::Verified};
    // AiDiffer counts the Differs items whatever the worst state turns out to be; the module's
    // count text uses it.
    AiDiffer = 0;
    for (const TrProvItem& item : AMod.Items)
        AiDiffer += item.State == TProvState::Differs ? 1 : 0;
    for (TProvState s : order)
        for (const TrProvItem& item : AMod.Items)
            if (item.State == s)
                return s;
    return TProvState::Equal;
}
} // namespace

TProvTable::TProvTable(QWidget* AParent) : QTreeWidget(AParent) {
    setObjectName(QStringLiteral("cxTreeProvision"));
    setColumnCount(colCount);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header()->setStretchLastSection(true);
    Recaption();
}

void TProvTable::Recaption() {
    setHeaderLabels({GetResString(resCptLvDevMAC), GetResString(resCptLvDevIP), GetResString(resCptLvDevName),
                     GetResString(resCptProvCommand), GetResString(resCptProvCurrent),
                     GetResString(resCptProvTarget), GetResString(resCptProvResult),
                     GetResString(resCptProvRollback)});
}

QString TProvTable::StateText(TProvState AState) {
    switch (AState) {
    case TProvState::Equal:
        return GetResString(resProvEqual);
    case TProvState::Differs:
        return GetResString(resProvDiffers);
    case TProvState::NoReply:
        return GetResString(resProvNoReply);
    case TProvState::Verified:
        return GetResString(resProvVerified);
    case TProvState::Fail:
        return GetResString(resProvFail);
    case TProvState::Timeout:
        return GetResString(resProvTimeout);
    case TProvState::NotSent:
        return GetResString(resProvNotSent);
    }
    return QString();
}

void TProvTable::AddTarget(const QString& AsMac, const QString& AsIp, const QString& AsName,
                           const QList<TrPlanValue>& AValues) {
    auto* mod = new QTreeWidgetItem(this);
    mod->setText(colMac, AsMac);
    mod->setText(colIp, AsIp);
    mod->setText(colName, AsName);
    for (const TrPlanValue& v : AValues) {
        auto* row = new QTreeWidgetItem(mod);
        row->setText(colCommand, v.sWord);
        row->setText(colTarget, v.sValue);
        row->setToolTip(colTarget, v.sValue);
    }
    mod->setExpanded(true);
}

void TProvTable::ShowTargets(const QList<TrProvTarget>& ATargets, const QList<TrProvMissing>& AMissing) {
    clear();
    // Recorded before the missing modules are appended, so later job updates know that top rows
    // from this index on are not job modules.
    FiJobModules = int(ATargets.size());
    for (const TrProvTarget& t : ATargets)
        AddTarget(t.Dev->DsMac(), t.Dev->DsIp(), t.Dev->DsName(), t.Values);
    for (const TrProvMissing& m : AMissing) {
        AddTarget(m.sMac, QString(), QString(), m.Values);
        SetResult(topLevelItem(topLevelItemCount() - 1), GetResString(resProvNotFound), NOT_SENT_BACK);
    }
    FitColumns();
}

void TProvTable::FitColumns() {
    // Values can be long: wide enough to read, not so wide that the result leaves the view.
    constexpr int MAX_VALUE_WIDTH = 200;
    // The rollback column is left out; as the last section it stretches over the remaining width.
    for (int c : {colMac, colIp, colName, colCommand, colCurrent, colTarget, colResult}) {
        resizeColumnToContents(c);
        if (columnWidth(c) > MAX_VALUE_WIDTH)
            setColumnWidth(c, MAX_VALUE_WIDTH);
    }
}

void TProvTable::ShowItem(const TProvisionJob& AJob, int AiModule, int AiItem) {
    // Rows past the job's modules, and indexes the job does not have, are skipped silently, so an
    // update for a not-found row or a shorter job does nothing.
    QTreeWidgetItem* mod = AiModule < FiJobModules ? topLevelItem(AiModule) : nullptr;
    QTreeWidgetItem* row = mod ? mod->child(AiItem) : nullptr;
    if (!row || AiModule >= AJob.Modules().size() || AiItem >= AJob.Modules()[AiModule].Items.size())
        return;
    const TrProvItem& item = AJob.Modules()[AiModule].Items[AiItem];
    row->setText(colCurrent, item.sCurrent);
    row->setToolTip(colCurrent, item.sCurrent);
    // A command that is still open shows the waiting text with no background, whatever state it
    // has stored.
    if (AJob.IsOpen(AiModule, AiItem)) {
        SetResult(row, GetResString(resProvWaiting), QColor());
    } else {
        QString text = StateText(item.State);
        // The device's reply is appended only to states other than the success ones, so a failure
        // reads as the fail text, a colon and the trimmed reply.
        if (!item.sReply.isEmpty() && item.State != TProvState::Verified && item.State != TProvState::Equal)
            text += QStringLiteral(": ") + item.sReply.trimmed();
        SetResult(row, text, StateColour(item.State));
    }
    ShowModule(AJob, AiModule);
}

void TProvTable::ShowModule(const TProvisionJob& AJob, int AiModule) {
    QTreeWidgetItem* mod = topLevelItem(AiModule);
    const TrProvModule& m = AJob.Modules()[AiModule];
    // The module counts as waiting while any of its commands is still open.
    bool open = false;
    for (int i = 0; i < m.Items.size(); ++i)
        open = open || AJob.IsOpen(AiModule, i);
    // With neither a snapshot path nor an error, the rollback cell keeps whatever it showed
    // before.
    if (!m.sSnapshot.isEmpty()) {
        mod->setText(colRollback, QFileInfo(m.sSnapshot).fileName());
        mod->setToolTip(colRollback, m.sSnapshot);
    } else if (!m.sSnapshotError.isEmpty()) {
        mod->setText(colRollback, m.sSnapshotError);
        mod->setToolTip(colRollback, m.sSnapshotError);
    }
    if (open) {
        SetResult(mod, GetResString(resProvWaiting), QColor());
        return;
    }
    int differ = 0;
    const TProvState worst = Worst(m, differ);
    // With two differing items the differ-count text is filled with 2 in place of the plain state
    // text.
    QString text =
        worst == TProvState::Differs ? GetResString(resProvDiffCount).arg(differ) : StateText(worst);
    // A refusal names what the module said.
    for (const TrProvItem& item : m.Items)
        if (item.State == worst && worst == TProvState::Fail && !item.sReply.isEmpty()) {
            // Only the first failing item with a reply is named, as its command word followed by
            // the trimmed reply.
            text += QStringLiteral(": %1 %2").arg(item.sWord, item.sReply.trimmed());
            break;
        }
    SetResult(mod, text, StateColour(worst));
}

void TProvTable::ShowJob(const TProvisionJob& AJob) {
    for (int m = 0; m < AJob.Modules().size() && m < FiJobModules; ++m)
        for (int i = 0; i < AJob.Modules()[m].Items.size(); ++i)
            ShowItem(AJob, m, i);
    // Rows after the job's modules are the not-found ones; their result is set again so it follows
    // the current language.
    for (int m = FiJobModules; m < topLevelItemCount(); ++m)
        SetResult(topLevelItem(m), GetResString(resProvNotFound), NOT_SENT_BACK);
    FitColumns();
}
