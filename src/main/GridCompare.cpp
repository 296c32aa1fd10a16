/*
 * Compares a golden file's values with the readings shown in the grid and marks each differing
 * cell with the file name and the target value, returning how many values were compared, unread
 * and different.
 */
#include "main/GridCompare.h"

#include "i18n/LanguageRes.h"
#include "main/ParamGrid.h"
#include "model/Order.h"
#include "model/Param.h"
#include "workflow/ProvisionJob.h"

TrGridCompare MarkGoldenDifferences(TcxVerticalGrid* AGrid, const QList<TrPlanValue>& AGolden,
                                    const QString& AsFileName) {
    TrGridCompare out;
    AGrid->ClearGoldenMarks();
    for (const TrPlanValue& v : AGolden) {
        TGridRow* row = AGrid->RowByName(TQueryOrder::GetCmdRowName(v.sWord));
        TrProvItem item;
        item.sWord = v.sWord;
        item.sTarget = v.sValue;
        CompareReading(row && row->IsCommand() ? row->Order().get() : nullptr, item);
        // A value whose command has no row, or whose module has not answered, counts as unread and
        // is not compared.
        if (item.State == TProvState::NoReply) {
            ++out.iUnread;
            continue;
        }
        ++out.iCompared;
        if (item.State != TProvState::Differs)
            continue;
        ++out.iDiffer;
        // The cells that differ; with another number of fields, every cell.
        const QStringList want = TOdrParams::SplitParamsValue(item.sTarget);
        const QStringList have = TOdrParams::SplitParamsValue(item.sCurrent);
        // Per-field marking needs one field count in target, reading and row: target a,b,c against
        // reading a,x,c on a three-cell row marks cell 1 with b; against a two-field reading every
        // cell gets the whole target.
        const bool sameShape = want.size() == have.size() && want.size() == row->CellCount();
        for (int i = 0; i < row->CellCount(); ++i)
            if (!sameShape || want[i] != have[i])
                AGrid->MarkCellGolden(
                    row, i,
                    GetResString(resCompareGolden).arg(AsFileName, sameShape ? want[i] : item.sTarget));
    }
    return out;
}
