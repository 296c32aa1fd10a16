#include "main/GridOps.h"

#include "main/GridRow.h"
#include "main/ParamGrid.h"
#include "model/Param.h"

bool GetCmdRowVisiable(const TGridRow* ARow) {
    if (!ARow)
        return false;
    for (const TGridRow* p = ARow->Parent(); p; p = p->Parent())
        if (!p->bExpanded())
            return false;
    return true;
}

QString GetsParamsByGridRow(const TcxVerticalGrid* AGrid, const TGridRow* ARow) {
    if (!AGrid || !ARow)
        return QString();
    // The parameter list does the joining, so a set carries exactly the text a query
    // reply would be read back from.
    TOdrParams values;
    for (int i = 0; i < ARow->CellCount(); ++i)
        values.Add()->SetParamValue(PARAM_VALUE_CHANGED, AGrid->CellValue(ARow, i).toString());
    return values.GetParamsValue(PARAM_VALUE_CHANGED);
}

QString GetsCmdWordByGridRow(const TGridRow* ARow) {
    if (!ARow || !ARow->IsCommand() || ARow->CellCount() == 0 || !ARow->Cell(0).Param)
        return QString();
    return ARow->Cell(0).Param->sParamOwnCmd();
}
