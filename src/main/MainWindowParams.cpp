// The parameter grid's workflows: the query of a device, the commands of an expanded
// category, the replies, the set on every committed edit and the grid's mouse handling.
#include "main/MainWindow.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/ExportPane.h"
#include "main/GridBuilder.h"
#include "main/GridOps.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "settings/IniOpt.h"
#include "transport/Trx.h"
#include "workflow/Outcome.h"
#include "workflow/QueryJob.h"
#include "workflow/ReplyWatch.h"
#include "workflow/SetJob.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// Cells that carry an export mark keep it when another cell is clicked.
constexpr int IMG_EXPORT_OFF = 4;
constexpr int IMG_EXPORT_ON = 5;
constexpr int IMG_LAST_CLICKED = 6;

TGridValueStyle StyleOf(TOrderStatus AStatus) {
    switch (AStatus) {
    case osFailure:
        return cxStyleQueryResultFailure;
    case osSuccess:
        return cxStyleQueryResultSuccess;
    case osWaitResult:
        return cxStyleWaitQueryResult;
    case osUnExecuted:
        break;
    }
    return cxStyleUnExecuted;
}

bool IsBelow(const TGridRow* ARow, const TGridRow* AAncestor) {
    for (const TGridRow* p = ARow ? ARow->Parent() : nullptr; p; p = p->Parent())
        if (p == AAncestor)
            return true;
    return false;
}
} // namespace

TTrx* TfrmMain::CurrentTrx() const {
    return qobject_cast<TTrx*>(FTrxObject.data());
}

void TfrmMain::BuildGridByDev(const TDevicePtr& ADev) {
    ::BuildGridByDev(cxVerticalGridParams, FISend, DmDatabase, ADev, FCaptionTranslator);
    FGridDev = ADev;
    if (ADev)
        RefreshDevsRow();
}

void TfrmMain::RefreshDevsRow() {
    if (!FISend)
        return;
    cxGroupBoxPerform->setVisible(::RefreshDevsRow(cxVerticalGridParams, FISend) > 0);
}

TGridRow* TfrmMain::GridRowByName(const QString& AsName) const {
    return cxVerticalGridParams->RowByName(AsName);
}

void TfrmMain::ForgetGridRows() {
    FExpandCagtRow = nullptr;
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    FPrevHitEdt = {};
}

void TfrmMain::StopGridJobs() {
    if (FGridJobStop)
        *FGridJobStop = true;
    FGridJobStop.reset();
}

void TfrmMain::QueryDev(const TDevicePtr& ADev) {
    TTrx* trx = CurrentTrx();
    if (!ADev || !trx)
        return;
    // A click ahead replaces the query still pausing between its batches: its module's
    // remaining queries are not sent, and its replies no longer reach the grid.
    StopGridJobs();
    cxVerticalGridParams->setEnabled(false);
    // Anything may happen during the batch pauses, closing the window included.
    const auto reenable = qScopeGuard([self = QPointer<TfrmMain>(this)] {
        if (self)
            self->cxVerticalGridParams->setEnabled(true);
    });
    TQueryJob job(trx, DmDatabase);
    FGridJobStop = job.StopFlag();
    job.Prepare({ADev});
    BuildGridByDev(ADev);
    // Only the rows the operator can see are asked; the others wait for their category.
    QHash<QString, std::shared_ptr<TQueryOrder>> byWord;
    for (const TOrderPtr& o : ADev->Orders())
        if (const auto q = OrderCast<TQueryOrder>(o)) {
            q->setBExpand(false);
            if (!byWord.contains(q->sCmdWord()))
                byWord.insert(q->sCmdWord(), q);
        }
    for (TGridRow* row : cxVerticalGridParams->Rows()) {
        if (!row->IsCommand())
            continue;
        const auto order = byWord.value(GetsCmdWordByGridRow(row));
        if (!order)
            continue;
        const bool visible = GetCmdRowVisiable(row);
        order->setBExpand(visible);
        if (visible)
            cxVerticalGridParams->SetValueStyle(row, cxStyleWaitQueryResult);
    }
    if (cxVerticalGridParams->RowCount() > 0)
        job.Send(quint16(IniOpt.ATMaxSendOrdersCount), IniOpt.ATSendOrdersDelayMs);
}

void TfrmMain::QueryCatgRowCmds(TGridRow* ACatgRow) {
    if (ACatgRow && !ACatgRow->IsCommand())
        QueryRowsOf({ACatgRow});
}

void TfrmMain::QueryRowsOf(const QList<TGridRow*>& ACatgRows) {
    TTrx* trx = CurrentTrx();
    const TDevicePtr dev = GridDev();
    if (!trx || !dev || ACatgRows.isEmpty())
        return;
    // Each command once, in grid order, however many of the opened categories hold it.
    std::vector<TOrderPtr> orders;
    for (TGridRow* row : cxVerticalGridParams->Rows()) {
        if (!row->IsCommand() || !GetCmdRowVisiable(row))
            continue;
        if (std::none_of(ACatgRows.begin(), ACatgRows.end(), [row](TGridRow* c) { return IsBelow(row, c); }))
            continue;
        // The row's own order: the grid's module and its current list.
        const std::shared_ptr<TQueryOrder> order = row->Order();
        if (!order || !order->Collection())
            continue;
        order->setBExpand(true);
        cxVerticalGridParams->SetValueStyle(row, cxStyleWaitQueryResult);
        cxVerticalGridParams->ClearGoldenMarks(row);
        orders.push_back(order);
    }
    if (orders.empty())
        return;
    // Paced like a query, so that replies cut in pieces are never interleaved; a query of
    // another module ends these sends too.
    if (!FGridJobStop)
        FGridJobStop = std::make_shared<bool>(false);
    trx->SendOrderSeqToDev(dev, std::move(orders), quint16(IniOpt.ATMaxSendOrdersCount),
                           IniOpt.ATSendOrdersDelayMs, FGridJobStop);
}

void TfrmMain::QueueCatgQuery(const QString& AsRowName) {
    // Qt's expand handling (a whole subtree for "*") is still walking its indexes: the
    // query, whose sends may pause and rebuild the grid, runs after it has returned. A
    // rebuild meanwhile empties the queue: the names would find another module's rows.
    if (FQueuedCatgRows.isEmpty())
        QTimer::singleShot(0, this, [this] { RunQueuedCatgQueries(); });
    if (!FQueuedCatgRows.contains(AsRowName))
        FQueuedCatgRows << AsRowName;
}

void TfrmMain::RunQueuedCatgQueries() {
    QList<TGridRow*> rows;
    for (const QString& name : std::exchange(FQueuedCatgRows, {}))
        if (TGridRow* row = cxVerticalGridParams->RowByName(name); row && row->bExpanded())
            rows << row;
    QueryRowsOf(rows);
}

TGridRow* TfrmMain::ReplyRow(const TDevicePtr& ADev, const TOrder* AOrder, const QString& AsCmdWord) {
    if (ReplyWatch()->TakeLate(AOrder))
        LogLateReply(FMainLog, ModuleName(ADev), AsCmdWord);
    // Only the grid's module: another module's reply never lands in a row under this
    // module's name.
    if (ADev != GridDev())
        return nullptr;
    return cxVerticalGridParams->RowByName(TQueryOrder::GetCmdRowName(AsCmdWord));
}

void TfrmMain::DoRcvQuery(const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
    if (!ADev || !AOrder)
        return;
    LogQueryOutcome(FMainLog, *ADev, *AOrder);
    // Only the orders the rows were built from: a reply to an older query of this module
    // never lands in a row either.
    TGridRow* row = ReplyRow(ADev, AOrder.get(), AOrder->sCmdWord());
    // Any new reading of the command ends a comparison's mark, also one of another job.
    if (row)
        cxVerticalGridParams->ClearGoldenMarks(row);
    if (!row || row->Order() != AOrder)
        return;
    TcxVerticalGrid* grid = cxVerticalGridParams;
    if (grid->isEnabled() && grid->isVisible() && row->CellCount() > 0)
        FocusRowSoon(row->sName());
    grid->SetValueStyle(row, StyleOf(AOrder->OrderStatus()));
    const int n = std::min(AOrder->Params().Count(), row->CellCount());
    for (int i = 0; i < n; ++i)
        grid->SetCellValue(row, i, AOrder->Params().GetItem(i)->sParamQueried());
    grid->viewport()->update();
}

void TfrmMain::FocusRowSoon(const QString& AsRowName) {
    // Replies come in bursts of hundreds: scrolling once per burst keeps the window
    // responsive, and the row shown is still the last one answered.
    const bool pending = !FsFocusRow.isEmpty();
    FsFocusRow = AsRowName;
    if (pending)
        return;
    QTimer::singleShot(0, this, [this] {
        TGridRow* row = cxVerticalGridParams->RowByName(FsFocusRow);
        FsFocusRow.clear();
        if (row && cxVerticalGridParams->isEnabled()) {
            cxVerticalGridParams->FocusCell(row, 0);
            cxVerticalGridParams->ScrollToRow(row);
        }
    });
}

void TfrmMain::DoRcvSave(const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
    if (!ADev || !AOrder)
        return;
    LogSaveOutcome(FMainLog, ModuleName(ADev), *AOrder);
    TGridRow* row = ReplyRow(ADev, AOrder.get(), AOrder->sCmdWord());
    TcxVerticalGrid* grid = cxVerticalGridParams;
    const std::shared_ptr<TQueryOrder> read = row ? row->Order() : nullptr;
    if (!read || !read->Collection())
        return;
    const bool known = read->OrderStatus() == osSuccess;
    if (AOrder->OrderStatus() == osFailure) {
        // The module keeps what it had: so does the row, with the module's answer at hand.
        const QString note = GetResString(resSetRefusedBy).arg(AOrder->sNewRcv().trimmed());
        for (int i = 0; i < row->CellCount(); ++i) {
            const TOdrParam* p = i < read->Params().Count() ? read->Params().GetItem(i) : nullptr;
            grid->SetCellValue(row, i, known && p ? QVariant(p->sParamQueried()) : QVariant());
            grid->SetCellNote(row, i, note);
        }
        grid->SetValueStyle(row, cxStyleSetRefused);
    } else if (AOrder->OrderStatus() == osSuccess) {
        for (int i = 0; i < row->CellCount(); ++i)
            grid->SetCellNote(row, i, QString());
        if (grid->ValueStyle(row) == cxStyleSetRefused || grid->ValueStyle(row) == cxStyleNoReply)
            grid->SetValueStyle(row, StyleOf(read->OrderStatus()));
    }
    grid->viewport()->update();
}

void TfrmMain::cxVerticalGridParamsEditValueChanged(TGridRow* ARow, int AiCell, const QVariant& APrevious) {
    TcxVerticalGrid* grid = cxVerticalGridParams;
    grid->CommitEditor();
    if (!ARow || !ARow->IsCommand() || !ARow->HasCell(AiCell))
        return;
    TOdrParam* p = ARow->Cell(AiCell).Param;
    if (!p)
        return;
    TTrx* trx = CurrentTrx();
    const QList<TDevicePtr> targets = trx ? SelectedDevices(trx->GetDevices()) : QList<TDevicePtr>();
    // A set carries every value of the command: the others must be this module's own, so
    // nothing goes out before its reply; and an edit that goes nowhere must not look applied.
    const std::shared_ptr<TQueryOrder> order = ARow->Order();
    const bool read = order && order->Collection() && order->OrderStatus() == osSuccess;
    if (!read || targets.isEmpty()) {
        grid->SetCellValue(ARow, AiCell, APrevious);
        if (FMainLog)
            FMainLog->AddHint(QStringLiteral("%1[%2]: %3")
                                  .arg(ARow->Cell(AiCell).sCaption, p->sParamOwnCmd(),
                                       GetResString(read ? resEditNoModule : resEditNotRead)));
        return;
    }
    const QVariant value = grid->CellValue(ARow, AiCell);
    p->setSParamChanged(value.isNull() ? p->sParamQueried() : value.toString());
    LogCellEdit(FMainLog, ARow->Cell(AiCell).sCaption, p->sParamOwnCmd(), p->sParamQueried(),
                p->sParamChanged());
    // The grid's module gets what the grid shows; every other ticked module its own other
    // fields, or nothing while they are unknown (the shown module's address must not become
    // another module's).
    const QString word = p->sParamOwnCmd();
    const TDevicePtr shown = GridDev();
    QList<QPair<TDevicePtr, QString>> sends;
    for (const TDevicePtr& dev : targets) {
        const QString text = dev == shown ? GetsParamsByGridRow(grid, ARow)
                                          : EditedValueText(*dev, word, AiCell, p->sParamChanged());
        if (!text.isNull())
            sends.append({dev, text});
        else if (FMainLog)
            FMainLog->AddWarn(
                QStringLiteral("%1[%2]-%3: %4")
                    .arg(ARow->Cell(AiCell).sCaption, word, dev->DsMac(), GetResString(resEditNotRead)));
    }
    // A module the edit did not go to keeps its value, and so does its row.
    if (!targets.contains(shown))
        grid->SetCellValue(ARow, AiCell, APrevious);
    TSetJob(trx).Send(sends, word, true);
}

void TfrmMain::cxVerticalGridParamsMouseDown(const QPoint& APos) {
    const TGridHit hit = cxVerticalGridParams->HitTest(APos);
    FExpandCagtRow = hit.Kind == ghExpandButton ? hit.Row : nullptr;
}

void TfrmMain::cxVerticalGridParamsMouseUp(const QPoint& APos) {
    TcxVerticalGrid* grid = cxVerticalGridParams;
    if (FExpandCagtRow) {
        QPointer<TfrmMain> self(this);
        const quint64 rows = FiGridRowsGeneration;
        QueryCatgRowCmds(FExpandCagtRow);
        // A serial send pauses: the grid may have been rebuilt meanwhile.
        if (!self || rows != FiGridRowsGeneration)
            return;
    }
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    if (FPrevHitEdt.Row) {
        const int image = grid->CellImage(FPrevHitEdt.Row, FPrevHitEdt.iCell);
        if (image != IMG_EXPORT_OFF && image != IMG_EXPORT_ON)
            grid->SetCellImage(FPrevHitEdt.Row, FPrevHitEdt.iCell, -1);
        FPrevHitEdt = {};
    }
    const TGridHit hit = grid->HitTest(APos);
    if (!hit.Row)
        return;
    if (!hit.Row->IsCommand()) {
        FPrevHitCagtRow = hit.Row;
        return;
    }
    FPrevHitCmdRow = hit.Row;
    if (!ActionExport->isChecked()) {
        if (hit.Kind == ghCell && hit.Row->HasCell(hit.iCell)) {
            FPrevHitEdt = {hit.Row, hit.iCell};
            grid->SetCellImage(hit.Row, hit.iCell, IMG_LAST_CLICKED);
        }
        return;
    }
    if (hit.Row->CellCount() == 0)
        return;
    const int image = grid->CellImage(hit.Row, 0);
    if (image != IMG_EXPORT_OFF && image != IMG_EXPORT_ON)
        return;
    grid->SetCellImage(hit.Row, 0, image == IMG_EXPORT_OFF ? IMG_EXPORT_ON : IMG_EXPORT_OFF);
    cxGroupBoxExport->SetExportText(ExportTextByGridRowSelect());
}
