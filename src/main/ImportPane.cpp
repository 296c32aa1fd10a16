/*
 * Builds the import group box: an editable file chooser, a load button made from the caller's
 * action, a red hint label and an editable text area. A mouse press on the chooser or on its line
 * edit reaches the event filter, which refills the list with the sorted *.txt files of the current
 * folder. Each change of the chooser's text that names an existing file replaces the text area
 * with that file's decoded contents. ImportLines splits whatever the text area holds into lines
 * for the caller.
 */
#include "main/ImportPane.h"

#include "main/ActionButton.h"
#include "model/ParamFile.h"
#include "util/ProFun.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

TImportPane::TImportPane(QAction* AActionLoadFile, QWidget* AParent)
    : QGroupBox(QStringLiteral("导入"), AParent) {
    setObjectName(QStringLiteral("cxGroupBoxImport"));
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    cxLabelImportFile = new QLabel(QStringLiteral("选择导入文件:"), this);
    cxLabelImportFile->setObjectName(QStringLiteral("cxLabelImportFile"));
    row->addWidget(cxLabelImportFile);
    cxComboBoxImport = new QComboBox(this);
    cxComboBoxImport->setObjectName(QStringLiteral("cxComboBoxImport"));
    cxComboBoxImport->setEditable(true);
    // The filter watches both the combo and its line edit, and eventFilter checks for either, so a
    // press on either part refreshes the list.
    cxComboBoxImport->installEventFilter(this);
    cxComboBoxImport->lineEdit()->installEventFilter(this);
    connect(cxComboBoxImport, &QComboBox::currentTextChanged, this,
            [this](const QString& AsText) { cxComboBoxImportPropertiesChange(AsText); });
    row->addWidget(cxComboBoxImport, 1);
    QToolButton* load = BoldActionButton(AActionLoadFile, QStringLiteral("cxButtonLoadFile"), this);
    row->addWidget(load);
    v->addLayout(row);
    cxLabelImportHint = new QLabel(this);
    cxLabelImportHint->setObjectName(QStringLiteral("cxLabelImportHint"));
    // The hint takes the load button's font so the two read alike.
    cxLabelImportHint->setFont(load->font());
    cxLabelImportHint->setStyleSheet(QStringLiteral("color: red"));
    v->addWidget(cxLabelImportHint);
    cxMemoImport = new QPlainTextEdit(this);
    cxMemoImport->setObjectName(QStringLiteral("cxMemoImport"));
    v->addWidget(cxMemoImport, 1);
}

void TImportPane::cxComboBoxImportMouseDown() {
    QStringList files;
    GetFileList(files, QStringLiteral("./*.txt"));
    files.sort();
    const QString current = cxComboBoxImport->currentText();
    // The blocker stops clear() and addItems() from emitting currentTextChanged, which would run
    // cxComboBoxImportPropertiesChange and could reload the text area from the first listed file;
    // setEditText then puts back what was typed, also without a signal.
    const QSignalBlocker block(cxComboBoxImport);
    cxComboBoxImport->clear();
    cxComboBoxImport->addItems(files);
    cxComboBoxImport->setEditText(current);
}

void TImportPane::cxComboBoxImportPropertiesChange(const QString& AsText) {
    // Empty text, a folder or a name that does not exist leaves the text area untouched, so typing
    // a partial name never clears it.
    if (AsText.isEmpty() || !QFileInfo(AsText).isFile())
        return;
    QFile f(AsText);
    // A file that cannot be opened is ignored without a hint.
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The whole file is read at once and decoded by DecodeImportFile; the result replaces any
    // edits in the text area.
    cxMemoImport->setPlainText(DecodeImportFile(f.readAll()));
}

void TImportPane::SetHint(const QString& AsText) {
    cxLabelImportHint->setText(AsText);
}

QStringList TImportPane::ImportLines() const {
    return TextLines(cxMemoImport->toPlainText());
}

bool TImportPane::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::MouseButtonPress &&
        (AWatched == cxComboBoxImport || AWatched == cxComboBoxImport->lineEdit()))
        cxComboBoxImportMouseDown();
    // The base result is returned, so the press still reaches the combo, which opens with the
    // refreshed list.
    return QGroupBox::eventFilter(AWatched, AEvent);
}
