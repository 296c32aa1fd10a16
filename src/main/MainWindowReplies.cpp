// Replies that do not come in time or come late, refused sets shown in the grid, and a
// serial port that is lost under the window's feet.
#include "main/MainWindow.h"

#include "log/RichEditCtrl.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"
#include "transport/UartTrx.h"
#include "util/ProFun.h"
#include "workflow/Outcome.h"
#include "workflow/ReplyWatch.h"
#include "workflow/SetJob.h"

#include <QAction>

TReplyWatch* TfrmMain::ReplyWatch() {
    if (!FReplyWatch) {
        FReplyWatch = new TReplyWatch(this);
        connect(FReplyWatch, &TReplyWatch::noReply, this, &TfrmMain::DoNoReply);
        connect(FReplyWatch, &TReplyWatch::noReplyText, this, &TfrmMain::DoNoReplyText);
        connect(FReplyWatch, &TReplyWatch::lateText, this, &TfrmMain::DoLateText);
    }
    FReplyWatch->setTimeoutMs(IniOpt.ATReplyTimeoutMs);
    return FReplyWatch;
}

QString TfrmMain::ModuleName(const TDevicePtr& ADev) const {
    if (ADev && !ADev->DsMac().isEmpty())
        return ADev->DsMac();
    if (const auto* uart = qobject_cast<TUartTrx*>(CurrentTrx()))
        return uart->Comm()->CommName();
    return QString();
}

void TfrmMain::DoNoReply(const TDevicePtr& ADev, const QList<TOrderPtr>& AOrders) {
    QStringList words;
    for (const TOrderPtr& o : AOrders)
        words << OrderCmdWord(*o);
    LogNoReply(FMainLog, ModuleName(ADev), words, ReplyWatch()->TimeoutMs());
    // Only rows of the grid's module, and only while the transport still has it (a search
    // that dropped it leaves its rows as they were).
    if (!ADev || ADev != GridDev() || !FISend || !FISend->GetDevices()->Contains(ADev.get()))
        return;
    for (const TOrderPtr& o : AOrders) {
        TGridRow* row = GridRowByName(TQueryOrder::GetCmdRowName(OrderCmdWord(*o)));
        if (!row || !row->Order() || !row->Order()->Collection())
            continue;
        if (OrderCast<TQueryOrder>(o) && row->Order() != o)
            continue;
        cxVerticalGridParams->SetValueStyle(row, cxStyleNoReply);
    }
}

void TfrmMain::DoNoReplyText(const TDevicePtr& ADev, const QStringList& ATexts) {
    QStringList texts;
    for (const QString& t : ATexts)
        texts << EscapeControls(t.trimmed());
    LogNoReply(FMainLog, ModuleName(ADev), texts, ReplyWatch()->TimeoutMs());
}

void TfrmMain::DoLateText(const TDevicePtr& ADev) {
    LogLateReply(FMainLog, ModuleName(ADev), QString());
}

void TfrmMain::WatchRawSend(const QString& AsText) {
    TTrx* trx = CurrentTrx();
    if (!trx)
        return;
    for (const TDevicePtr& dev : SelectedDevices(trx->GetDevices()))
        ReplyWatch()->WatchText(dev, AsText);
}

void TfrmMain::DoPortLost(const QString& AsPort, const QString& AsReason) {
    Q_UNUSED(AsPort);
    Q_UNUSED(AsReason); // the port has logged both
    // The query's remaining batches would each fail on the closed port.
    StopGridJobs();
    ActionUartOpenUpdate();
    ActionUartQueryUpdate();
    if (!FISend)
        return;
    const TDevicePtr dev = FISend->GetCurrentDev();
    if (!dev)
        return;
    // Sent before the loss: their replies cannot come any more.
    const QList<TOrderPtr> pending = ReplyWatch()->TakePending(dev);
    if (!pending.isEmpty())
        DoNoReply(dev, pending);
    QStringList unsent;
    const bool shown = dev == GridDev();
    for (const TOrderPtr& o : dev->Orders()) {
        const auto q = OrderCast<TQueryOrder>(o);
        if (!q || !q->bExpand() || q->OrderStatus() != osUnExecuted)
            continue;
        unsent << q->sCmdWord();
        if (!shown)
            continue;
        TGridRow* row = GridRowByName(TQueryOrder::GetCmdRowName(q->sCmdWord()));
        if (row && row->Order() == q)
            cxVerticalGridParams->SetValueStyle(row, cxStyleNotSent);
    }
    LogNotSent(FMainLog, ModuleName(dev), unsent);
}
