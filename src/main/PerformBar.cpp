/*
 * Turns the rows of the catalogue's perform table into macro buttons. ReadPerformItems fills a
 * list of items, and BuildPerformItems then adds a spacer and a button per item to a flow layout.
 * Each button carries its macro text as its tooltip, and a click emits that text through
 * performClicked. Button finds a button again by the object name that BuildPerformItems gave it.
 */
#include "main/PerformBar.h"

#include "catalogue/DmDatabase.h"
#include "main/FlowLayout.h"
#include "model/SendText.h"

#include <QFontMetrics>
#include <QPushButton>

TPerformBar::TPerformBar(QWidget* AParent) : QWidget(AParent), FLayout(new TFlowLayout(this, 0)) {
    setObjectName(QStringLiteral("cxGroupBoxPerform"));
}

void TPerformBar::ReadPerformItems(TDmDatabase* ADb, QList<TPerformItem>& AItems) {
    if (!ADb)
        return;
    // The query is walked in place from its current row until Eof.
    for (TSqlQuery& q = ADb->QueryPfm(); !q.Eof(); q.Next()) {
        TPerformItem item;
        item.sName = q.AsString(QStringLiteral("pfm_name"));
        item.sCaption = q.AsString(QStringLiteral("pfm_caption"));
        // Only a stored value of exactly 1 makes the button bold.
        item.bBold = q.AsInteger(QStringLiteral("pfm_bolda")) == 1;
        item.sText = MacroText(item.sName, q.AsString(QStringLiteral("pfm_content")));
        AItems.append(item);
    }
}

void TPerformBar::BuildPerformItems(const QList<TPerformItem>& AItems, const QFont& ACaptionFont) {
    FLayout->SetWrap(false);
    const QFontMetrics metrics(ACaptionFont);
    for (const TPerformItem& item : AItems) {
        auto* spacer = new QWidget(this);
        spacer->setObjectName(QStringLiteral("spcPfm_") + item.sName);
        spacer->setFixedSize(SPACER_WIDTH, 1);
        FLayout->addWidget(spacer);
        auto* button = new QPushButton(item.sCaption, this);
        button->setObjectName(QStringLiteral("btnPfm_") + item.sName);
        button->setToolTip(item.sText);
        QFont f = button->font();
        f.setBold(item.bBold);
        button->setFont(f);
        const int textWidth = metrics.horizontalAdvance(item.sCaption);
        // A caption 90 pixels wide gets a 130-pixel button, while a 60-pixel or a 75-pixel caption
        // keeps the 75-pixel width.
        button->setFixedWidth(BUTTON_WIDTH < textWidth ? textWidth + 40 : BUTTON_WIDTH);
        // The text is read from the tooltip at click time, so changing the tooltip later changes
        // what the button sends.
        connect(button, &QPushButton::clicked, this, [this, button] { PerformButtonClick(button); });
        FLayout->addWidget(button);
    }
    FLayout->SetWrap(true);
}

QPushButton* TPerformBar::Button(const QString& AsName) const {
    // Returns null when no button with that name was built.
    return findChild<QPushButton*>(QStringLiteral("btnPfm_") + AsName, Qt::FindDirectChildrenOnly);
}

void TPerformBar::PerformButtonClick(QPushButton* AButton) {
    emit performClicked(AButton->toolTip());
}
