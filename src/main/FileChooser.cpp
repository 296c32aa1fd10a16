/*
 * Creates window-modal dialogs that are opened with open() rather than exec(), so the caller
 * returns at once and the chooser's result arrives through a callback. Both dialogs delete
 * themselves on close.
 */
#include "main/FileChooser.h"

#include <QFileDialog>
#include <QMessageBox>

QFileDialog* ChooseFile(QWidget* AParent, TChooseKind AKind, const QString& AsTitle, const QString& AsStart,
                        const QString& AsFilter, const std::function<void(const QString&)>& ADone) {
    auto* dlg = new QFileDialog(AParent, AsTitle, AsStart, AsFilter);
    dlg->setObjectName(QStringLiteral("dlgChooseFile"));
    // The returned pointer is valid only until the dialog closes.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setWindowModality(Qt::WindowModal);
    switch (AKind) {
    case TChooseKind::OpenFile:
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case TChooseKind::SaveFile:
        dlg->setFileMode(QFileDialog::AnyFile);
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        break;
    case TChooseKind::Folder:
        dlg->setFileMode(QFileDialog::Directory);
        // Folder mode sets no accept mode and keeps the dialog's default of opening.
        dlg->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // The connection's context is the dialog, so it dies with it; ADone is copied into the lambda,
    // and an empty path is ignored.
    QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [ADone](const QString& AsPath) {
        if (!AsPath.isEmpty() && ADone)
            ADone(AsPath);
    });
    dlg->open();
    return dlg;
}

QMessageBox* ShowProblem(QWidget* AParent, const QString& AsTitle, const QString& AsText) {
    auto* box = new QMessageBox(QMessageBox::Warning, AsTitle, AsText, QMessageBox::Ok, AParent);
    box->setObjectName(QStringLiteral("dlgProblem"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}
