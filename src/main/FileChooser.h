#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QMessageBox;
class QWidget;

enum class TChooseKind { OpenFile, SaveFile, Folder };

// A file dialog of the program's own (the same on every desktop, and reachable by keys),
// window-modal on AParent and without a nested event loop: ADone runs with the chosen path
// once the operator accepts; nothing runs on cancel.
QFileDialog* ChooseFile(QWidget* AParent, TChooseKind AKind, const QString& AsTitle, const QString& AsStart,
                        const QString& AsFilter, const std::function<void(const QString&)>& ADone);

// A warning box on AParent, shown without a nested event loop; it deletes itself on close.
QMessageBox* ShowProblem(QWidget* AParent, const QString& AsTitle, const QString& AsText);
