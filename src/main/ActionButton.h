#pragma once

#include <QAction>
#include <QToolButton>

// A button that shows and triggers AAction, its caption in bold (the panes' execute buttons).
inline QToolButton* BoldActionButton(QAction* AAction, const QString& AsName, QWidget* AParent) {
    auto* b = new QToolButton(AParent);
    b->setObjectName(AsName);
    b->setDefaultAction(AAction);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}
