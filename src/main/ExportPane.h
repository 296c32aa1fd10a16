#pragma once

#include "log/RichEditCtrl.h"
#include <QGroupBox>
#include <QPointer>

class QAction;
class QDateTime;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The export pane: the export text (editable), the file name box and the save button.
class TExportPane : public QGroupBox {
    Q_OBJECT
public:
    TExportPane(QAction* AActionSaveFile, QWidget* AParent = nullptr);

    void SetLog(TRichEditCtrl* ALog) { FLog = ALog; }
    void SetExportText(const QString& AsText);
    // The file name box becomes the default name for that moment.
    void SetDefaultFileName(const QDateTime& AWhen);
    // Writes the lines of the export text to the named file (resolved against the current
    // folder); false, with the reason in the log, when it cannot be written.
    bool ActionSaveFileExecute();

    QPlainTextEdit* cxMemoExport = nullptr;
    QLabel* cxLabelExportFile = nullptr;
    QLineEdit* cxTextEditFileName = nullptr;

private:
    QPointer<TRichEditCtrl> FLog;
};
