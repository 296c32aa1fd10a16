#pragma once

// Reading and clicking the parameter grid of a window under test.

#include "main/GridModel.h"
#include "main/GridOps.h"
#include "main/ParamGrid.h"
#include "model/Order.h"

#include <QLineEdit>
#include <QtTest>

inline TGridRow* CmdRow(const TcxVerticalGrid* AGrid, const QString& AsCmd) {
    return AGrid->RowByName(TQueryOrder::GetCmdRowName(AsCmd));
}

// A cell's value as text; empty for a missing row.
inline QString CellText(const TcxVerticalGrid* AGrid, const QString& AsCmd, int AiCell = 0) {
    return AGrid->CellValue(CmdRow(AGrid, AsCmd), AiCell).toString();
}

// A press and release on a category row's expand button, as the operator's mouse gives them.
inline bool ClickExpandButton(TcxVerticalGrid* AGrid, TGridRow* ARow) {
    const QRect r = AGrid->visualRect(AGrid->GridModel()->IndexOf(ARow, 0));
    const QPoint at(r.left() - AGrid->indentation() / 2, r.center().y());
    if (AGrid->HitTest(at).Kind != ghExpandButton)
        return false;
    QTest::mousePress(AGrid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(AGrid->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// Types AsText into the cell's editor and commits it with Return.
inline bool EditCellText(TcxVerticalGrid* AGrid, TGridRow* ARow, int AiCell, const QString& AsText) {
    AGrid->EditCell(ARow, AiCell);
    auto* editor = qobject_cast<QLineEdit*>(AGrid->CellEditor());
    if (!editor)
        return false;
    editor->setText(AsText);
    QTest::keyClick(editor, Qt::Key_Return);
    return true;
}

// The grid takes input again and no row the operator can see waits for its reply.
inline bool GridSettled(const TcxVerticalGrid* AGrid) {
    if (!AGrid->isEnabled())
        return false;
    for (TGridRow* r : AGrid->Rows())
        if (r->IsCommand() && GetCmdRowVisiable(r) && AGrid->ValueStyle(r) == cxStyleWaitQueryResult)
            return false;
    return true;
}
