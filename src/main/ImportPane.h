#pragma once

#include <QGroupBox>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;

// The import pane: the file chooser of the current folder, the send button, the hint that
// names the selected devices, and the import text (editable).
class TImportPane : public QGroupBox {
    Q_OBJECT
public:
    TImportPane(QAction* AActionLoadFile, QWidget* AParent = nullptr);

    // The chooser's list becomes the *.txt files of the current folder.
    void cxComboBoxImportMouseDown();
    // A name of an existing file loads it (UTF-16 LE) into the import text; any other text
    // keeps the import text.
    void cxComboBoxImportPropertiesChange(const QString& AsText);
    void SetHint(const QString& AsText);
    QStringList ImportLines() const;

    QLabel* cxLabelImportFile = nullptr;
    QComboBox* cxComboBoxImport = nullptr;
    QLabel* cxLabelImportHint = nullptr;
    QPlainTextEdit* cxMemoImport = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};
