/*
 * Builds the export group box: an editable text area, a file name box and a bold button bound to
 * the caller's save action. SetExportText turns CR-terminated commands into lines, and
 * ActionSaveFileExecute writes those lines through SaveExportFile, logging the outcome when a log
 * has been set.
 */
#include "main/ExportPane.h"

#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/ActionButton.h"
#include "model/ParamFile.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// English fallback texts looked up under their keys.
const TResString resExportFailed{"resExportFailed", "The export file cannot be written: %1"};
const TResString resExportSaved{"resExportSaved", "Exported to %1"};
} // namespace

TExportPane::TExportPane(QAction* AActionSaveFile, QWidget* AParent)
    : QGroupBox(QStringLiteral("导出"), AParent) {
    setObjectName(QStringLiteral("cxGroupBoxExport"));
    auto* v = new QVBoxLayout(this);
    cxMemoExport = new QPlainTextEdit(this);
    cxMemoExport->setObjectName(QStringLiteral("cxMemoExport"));
    v->addWidget(cxMemoExport, 1);
    auto* row = new QHBoxLayout;
    cxLabelExportFile = new QLabel(QStringLiteral("指定文件名:"), this);
    cxLabelExportFile->setObjectName(QStringLiteral("cxLabelExportFile"));
    row->addWidget(cxLabelExportFile);
    cxTextEditFileName = new QLineEdit(this);
    cxTextEditFileName->setObjectName(QStringLiteral("cxTextEditFileName"));
    row->addWidget(cxTextEditFileName, 1);
    row->addWidget(BoldActionButton(AActionSaveFile, QStringLiteral("cxButtonSaveFile"), this));
    v->addLayout(row);
}

void TExportPane::SetExportText(const QString& AsText) {
    // Each command ends with CR, shown as a line break.
    QString text = AsText;
    // The final CR is chopped so the text does not end in an empty line: "A\rB\r" is shown as
    // "A\nB".
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    cxMemoExport->setPlainText(text.replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void TExportPane::SetDefaultFileName(const QDateTime& AWhen) {
    cxTextEditFileName->setText(DefaultExportFileName(AWhen));
}

bool TExportPane::ActionSaveFileExecute() {
    const QString name = cxTextEditFileName->text().trimmed();
    QString why;
    // An empty name short-circuits, so SaveExportFile is never called and why stays empty; the
    // warning then names the missing file name instead.
    const bool ok = !name.isEmpty() && SaveExportFile(name, TextLines(cxMemoExport->toPlainText()), &why);
    // Without a log, the outcome is only returned to the caller.
    if (FLog) {
        if (ok)
            FLog->AddOk(GetResString(resExportSaved).arg(name));
        else
            FLog->AddWarn(
                GetResString(resExportFailed).arg(name.isEmpty() ? QStringLiteral("no file name") : why));
    }
    return ok;
}
