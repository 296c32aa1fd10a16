#pragma once

#include <QList>
#include <QWidget>

class QPushButton;
class TDmDatabase;
class TFlowLayout;

// One macro of the catalogue's perform table.
struct TPerformItem {
    QString sName;
    QString sCaption;
    QString sText; // what a click sends
    bool bBold = false;
};

// The perform bar under the grid: a wrapping row of macro buttons.
class TPerformBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int BUTTON_WIDTH = 75;
    static constexpr int SPACER_WIDTH = 6;

    explicit TPerformBar(QWidget* AParent = nullptr);

    // The macros of the perform table in table order; an error while reading reaches the
    // caller, the rows read before it are returned through AItems.
    static void ReadPerformItems(TDmDatabase* ADb, QList<TPerformItem>& AItems);
    // A spacer and a button per item; a caption wider than the button (measured with
    // ACaptionFont) widens it to the caption plus 40 pixels.
    void BuildPerformItems(const QList<TPerformItem>& AItems, const QFont& ACaptionFont);
    QPushButton* Button(const QString& AsName) const;

signals:
    // A macro button was pressed; AsText is its hint, the macro text.
    void performClicked(const QString& AsText);

private:
    void PerformButtonClick(QPushButton* AButton);
    TFlowLayout* FLayout;
};
