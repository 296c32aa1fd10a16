// The main window's side of provisioning: the dialog, and the grid compared with a file.
#include "main/MainWindow.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/FileChooser.h"
#include "main/FrmProvision.h"
#include "main/GridCompare.h"
#include "main/ParamGrid.h"
#include "main/ProvFiles.h"

#include <QFileInfo>
#include <QPushButton>

TFrmProvision* TfrmMain::ActionProvisionExecute() {
    if (!FFrmProvision) {
        const QPointer<TfrmMain> self(this);
        TProvisionHost host;
        host.Transport = [self]() -> TTrx* { return self ? self->CurrentTrx() : nullptr; };
        host.Log = [self]() -> TRichEditCtrl* { return self ? self->MainLog() : nullptr; };
        host.Search = [self] {
            if (self && self->ActionSearch->isEnabled())
                self->ActionSearchExecute();
        };
        FFrmProvision = new TFrmProvision(this, host);
        connect(this, &TfrmMain::translationChanged, FFrmProvision, &TFrmProvision::Recaption);
        // The grid shows what an apply has just set on its module.
        connect(FFrmProvision, &TFrmProvision::modulesChanged, this, [this](const QList<TDevicePtr>& ADevs) {
            // A module list without the grid's module, or a disabled grid, leaves the grid as it
            // is; otherwise the shown module's values are queried again.
            if (const TDevicePtr shown = GridDev();
                shown && ADevs.contains(shown) && cxVerticalGridParams->isEnabled())
                QueryDev(shown);
        });
    }
    FFrmProvision->show();
    FFrmProvision->raise();
    FFrmProvision->activateWindow();
    return FFrmProvision;
}

// Without a module in the grid there is nothing to compare, so the warning is logged and no file
// chooser opens. The chosen path comes back through the callback, which checks the QPointer
// because the window may be closed while the chooser is still open.
void TfrmMain::cxButtonCompareFileClick() {
    if (!GridDev()) {
        if (FMainLog)
            FMainLog->AddWarn(GetResString(resCompareNoModule));
        return;
    }
    const QPointer<TfrmMain> self(this);
    ChooseFile(this, TChooseKind::OpenFile, GetResString(resCptCompareFile), QString(),
               QStringLiteral("*.txt (*.txt);;* (*)"), [self](const QString& AsPath) {
                   if (self)
                       self->CompareGridWithFile(AsPath);
               });
}

// Returns false when no module is shown or the file has problems, and then no cell is marked; true
// once the grid has been compared and repainted.
bool TfrmMain::CompareGridWithFile(const QString& AsPath) {
    if (!GridDev()) {
        if (FMainLog)
            FMainLog->AddWarn(GetResString(resCompareNoModule));
        return false;
    }
    QStringList problems, skipped;
    QList<TrPlanValue> golden;
    LoadGoldenFile(AsPath, golden, skipped, problems);
    // A single problem stops the whole comparison: each problem goes to the log and all of them
    // together into one message.
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            if (FMainLog)
                FMainLog->AddWarn(p);
        ShowProblem(this, cxButtonCompareFile->text(),
                    GetResString(resProvFileErrors) + QStringLiteral("\n\n") +
                        problems.join(QLatin1Char('\n')));
        return false;
    }
    const QString name = QFileInfo(AsPath).fileName();
    const TrGridCompare n = MarkGoldenDifferences(cxVerticalGridParams, golden, name);
    if (FMainLog) {
        // The count text takes the differing count, the compared count and the file name in that
        // order. For example, 3 of 40 logs a warning, and 0 of 40 logs an OK line.
        const QString count = GetResString(resCompareCount).arg(n.iDiffer).arg(n.iCompared).arg(name);
        if (n.iDiffer > 0)
            FMainLog->AddWarn(count);
        else
            FMainLog->AddOk(count);
        if (n.iUnread > 0)
            FMainLog->AddHint(GetResString(resCompareUnread).arg(n.iUnread).arg(name));
        if (!skipped.isEmpty())
            FMainLog->AddHint(GetResString(resProvReadOnlySkipped).arg(name, skipped.join(QLatin1Char(','))));
    }
    // The marks are set on the cells directly, so the viewport is repainted to show them.
    cxVerticalGridParams->viewport()->update();
    return true;
}
