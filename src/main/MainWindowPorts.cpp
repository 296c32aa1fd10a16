// Export and import of parameter sets: the two modes, the export marks on the grid, saving
// the export text and sending the import text.
#include "main/MainWindow.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/DevListPane.h"
#include "main/ExportPane.h"
#include "main/GridOps.h"
#include "main/ImportPane.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "model/Order.h"
#include "settings/IniOpt.h"
#include "transport/Trx.h"
#include "workflow/ImportJob.h"
#include "workflow/SetJob.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QPointer>
#include <QSplitter>

namespace {
constexpr int IMG_EXPORT_ON = 5;
} // namespace

void TfrmMain::ActionExportExecute() {
    // Leaving export mode, or import mode for export: the grid is shown again.
    if (!ActionExport->isChecked() || !cxGroupBoxImport->isHidden()) {
        QPointer<TfrmMain> self(this);
        ShowHighlightedModule();
        if (!self)
            return;
    }
    // The action has already toggled itself; the group unchecked import mode.
    GridRowSelectStatus(ActionExport->isChecked() ? 4 : -1);
    cxGroupBoxExport->SetExportText(ExportTextByGridRowSelect());
    cxGroupBoxExport->SetDefaultFileName(QDateTime::currentDateTime());
    ActionExportUpdate();
}

void TfrmMain::ActionImportExecute() {
    cxSplitterCentre->setStretchFactor(cxSplitterCentre->indexOf(cxGroupBoxImport), 1);
    GridRowSelectStatus(-1);
    ActionExportUpdate();
    if (!ActionImport->isChecked())
        ShowHighlightedModule();
}

void TfrmMain::ShowHighlightedModule() {
    const TDevicePtr dev = cxGroupBoxDevs->HighlightedDev();
    if (!FbUdpMode || !dev || dev == GridDev())
        return;
    // Another module is highlighted than the grid was built for: its own values, or none.
    if (dev->PingReply()) {
        QueryDev(dev);
        return;
    }
    if (GridDev()) {
        StopGridJobs();
        cxVerticalGridParams->ClearRows();
        cxGroupBoxPerform->setVisible(false);
        ActionExportUpdate();
    }
}

void TfrmMain::ActionExportUpdate() {
    cxGroupBoxExport->setVisible(ActionExport->isChecked());
    cxGroupBoxImport->setVisible(ActionImport->isChecked());
    cxGroupBoxParams->setVisible(!ActionImport->isChecked());
    ActionExport->setEnabled(cxVerticalGridParams->RowCount() > 1);
}

void TfrmMain::GridRowSelectStatus(int AiStatus) {
    cxGroupBoxParams->setTitle(GetResString(AiStatus == -1 ? resParamArea : resParamArea2));
    TcxVerticalGrid* grid = cxVerticalGridParams;
    grid->BeginUpdate();
    for (TGridRow* row : grid->Rows()) {
        if (!row->IsCommand() || row->CellCount() == 0)
            continue;
        try {
            grid->SetCellImage(row, 0, AiStatus);
        } catch (const std::exception& e) {
            if (FMainLog)
                FMainLog->AddWarn(QString::fromLocal8Bit(e.what()));
        }
    }
    grid->EndUpdate();
}

QString TfrmMain::ExportTextByGridRowSelect() const {
    QString out;
    const TcxVerticalGrid* grid = cxVerticalGridParams;
    for (TGridRow* row : grid->Rows()) {
        if (!row->IsCommand() || row->CellCount() == 0 || grid->CellImage(row, 0) != IMG_EXPORT_ON)
            continue;
        // A row the module has not answered holds no values of its own to export.
        if (!row->Order() || row->Order()->OrderStatus() != osSuccess)
            continue;
        out += TSaveOrder::EncodeToSend(GetsCmdWordByGridRow(row), GetsParamsByGridRow(grid, row));
    }
    return out;
}

void TfrmMain::ActionSaveFileExecute() {
    cxGroupBoxExport->ActionSaveFileExecute();
}

void TfrmMain::ActionLoadFileExecute() {
    const QStringList lines = cxGroupBoxImport->ImportLines();
    TTrx* trx = CurrentTrx();
    if (lines.isEmpty() || !trx)
        return;
    ImportReported(trx, SelectedDevices(trx->GetDevices()), lines, IniOpt.ATMaxSendBufLen,
                   IniOpt.ATSendOrdersDelayMs, FMainLog);
}
