#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSplitter;
class TPropInspector;

// The UI inspector: the names of the main window and of every named object it owns, a
// search line, and the properties of the chosen one. One per process, modeless; closing
// only hides it.
class TfrmView : public QWidget {
    Q_OBJECT
public:
    // Creates the window on first use (without owner) and shows it for AMainForm.
    static TfrmView* ShowFrmView(QWidget* AMainForm);
    // The one window, nullptr before the first use.
    static TfrmView* Instance();

    void FormShow();
    void cxListBoxComponentsClick();
    void cxTextEdit1PropertiesChange(const QString& AsText);
    // The Enter key of the search line.
    void cxTextEdit1KeyPress();
    // Shows the highlight frame around AWidget for about 100 ms; a hidden widget gets none.
    void FlashWindowFrame(QWidget* AWidget);
    QWidget* FlashFrame() const { return FFlash; }

    QSplitter* RzSplitter1 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QListWidget* cxListBoxComponents = nullptr;
    TPropInspector* Inspector = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    explicit TfrmView(QWidget* AParent = nullptr);
    // The object the list item names: the one it was listed for, else the first of that
    // name; nullptr when none is left.
    QObject* ObjectOfItem(const QListWidgetItem* AItem) const;
    // Selects item AiRow and shows its object.
    void Inspect(int AiRow);
    int FindFrom(int AiRow, const QString& AsText) const;

    QPointer<QWidget> FMainForm;
    QWidget* FFlash = nullptr;
    bool FbSized = false;
};
