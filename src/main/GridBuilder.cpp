/*
 * Builds and refreshes the parameter grid for one device: a selected-devices row at the top, a
 * device row, the catalogue's categories as a tree and one command row per query order with one
 * cell per parameter. ReadCatgs turns the catalogue query into a de-duplicated list with child
 * indexes and marked roots. AddCatgRows lays that forest into the grid, then AddCmdRows hangs each
 * order's row below its category row found by name, so categories must exist first. RecaptionGrid
 * reads the same catalogue to rename rows in place, and grid changes run under a TGridUpdateLock.
 */
#include "main/GridBuilder.h"

#include "catalogue/DmDatabase.h"
#include "main/GridImages.h"
#include "main/ParamGrid.h"
#include "model/Order.h"
#include "transport/SendIntf.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {
// Parent name that puts a category directly below the device row.
const QString DEV_PARENT = QStringLiteral("Dev");

// One catalogue category; Children and bRoot are filled by ReadCatgs only after every row has been
// read.
struct TrCatg {
    QString sName;
    QString sCaption;
    QString sHint;
    QString sParent;
    bool bExpand = true;
    std::vector<int> Children; // indexes into the list, in catalogue order
    bool bRoot = false;
};

// Without a translator the catalogue caption is kept unchanged.
QString Translate(const TCaptionTranslator& ATranslate, const QString& AsKey, const QString& AsCaption) {
    return ATranslate ? ATranslate(AsKey, AsCaption) : AsCaption;
}

// The catalogue's categories, one entry per name (a repeated name updates the first entry,
// as a repeated row would be reused), in catalogue order.
std::vector<TrCatg> ReadCatgs(TDmDatabase* ADb) {
    std::vector<TrCatg> list;
    if (!ADb)
        return list;
    QHash<QString, int> byName;
    for (TSqlQuery& q = ADb->QueryCatgs(); !q.Eof(); q.Next()) {
        TrCatg c;
        c.sName = q.AsString(QStringLiteral("catg_name"));
        c.sCaption = q.AsString(QStringLiteral("catg_caption"));
        c.sHint = q.AsString(QStringLiteral("catg_hint"));
        c.sParent = q.AsString(QStringLiteral("catg_own_category"));
        // Empty and NULL read as 0 too.
        c.bExpand = q.AsInteger(QStringLiteral("catg_expand")) != 0;
        // A repeated name keeps its first position and parent; only caption, hint and expansion
        // from the later row replace the earlier values.
        const auto it = byName.constFind(c.sName);
        if (it != byName.constEnd()) {
            TrCatg& first = list[size_t(*it)];
            first.sCaption = c.sCaption;
            first.sHint = c.sHint;
            first.bExpand = c.bExpand;
            continue;
        }
        byName.insert(c.sName, int(list.size()));
        list.push_back(std::move(c));
    }
    // A category hangs below its parent whatever order the query returns them in. Roots:
    // children of the device, categories whose parent names no category, and the members of
    // a parent cycle (which no root would ever reach).
    enum { White, Grey, Black };
    // White is not yet visited, Grey is on the current walk, Black is finished.
    std::vector<int> colour(list.size(), White);
    // A category whose parent exists is listed among that parent's Children even if the cycle pass
    // below makes it a root; AddCatgRows then skips it as a child.
    for (size_t i = 0; i < list.size(); ++i) {
        TrCatg& c = list[i];
        const auto parent = byName.constFind(c.sParent);
        if (c.sParent == DEV_PARENT || parent == byName.constEnd())
            c.bRoot = true;
        else
            list[size_t(*parent)].Children.push_back(int(i));
    }
    for (size_t start = 0; start < list.size(); ++start) {
        std::vector<size_t> path;
        size_t i = start;
        while (colour[i] == White && !list[i].bRoot) {
            colour[i] = Grey;
            path.push_back(i);
            // Each non-root's parent is in byName, since the first pass made every other category
            // a root. Example: A's parent B and B's parent A; from A the path is A, B, then A
            // again is Grey, so both become roots.
            i = size_t(byName.value(list[i].sParent));
        }
        if (colour[i] == Grey) // back on this walk: i and every later step form the cycle
            for (auto it = std::find(path.begin(), path.end(), i); it != path.end(); ++it)
                list[*it].bRoot = true;
        // Marking the whole walk Black stops later walks as soon as they reach it, so each entry
        // is walked once.
        for (size_t p : path)
            colour[p] = Black;
    }
    return list;
}

void AddCatgRows(TcxVerticalGrid* AGrid, TGridRow* ADevRow, std::vector<TrCatg>& AList,
                 const TCaptionTranslator& ATranslate) {
    // Reuses a row that already exists by name instead of adding a second one; the caption is
    // translated with the row name as key.
    auto addRow = [&](const TrCatg& c, TGridRow* AParent) {
        const QString name = TDmDatabase::GetCatgRowName(c.sName);
        TGridRow* row = AGrid->RowByName(name);
        if (!row)
            row = AGrid->AddCategoryRow(name, AParent);
        AGrid->SetHeaderStyle(row, cxStyleCatgDef);
        AGrid->SetRowExpanded(row, c.bExpand);
        AGrid->SetRowCaption(row, Translate(ATranslate, name, c.sCaption));
        AGrid->SetRowHint(row, c.sHint);
        return row;
    };
    // Depth first without recursion, siblings in catalogue order.
    std::vector<std::pair<int, TGridRow*>> stack;
    for (size_t i = 0; i < AList.size(); ++i) {
        if (!AList[i].bRoot)
            continue;
        // Roots below the device hang on ADevRow; roots with an unknown parent or from a cycle go
        // to the top level. Children are pushed in reverse so the first is popped and added first,
        // and a child that is itself a root waits for its own pass, so no row is added twice.
        stack.emplace_back(int(i), AList[i].sParent == DEV_PARENT ? ADevRow : nullptr);
        while (!stack.empty()) {
            const auto [at, parent] = stack.back();
            stack.pop_back();
            const TrCatg& c = AList[size_t(at)];
            TGridRow* row = addRow(c, parent);
            for (auto it = c.Children.rbegin(); it != c.Children.rend(); ++it)
                if (!AList[size_t(*it)].bRoot)
                    stack.emplace_back(*it, row);
        }
    }
}

// Only TQueryOrder entries give rows, and a command word already present keeps its first row. The
// parent is looked up by category row name, so an order whose category is not in the grid gets a
// null parent.
void AddCmdRows(TcxVerticalGrid* AGrid, const TDevicePtr& ADev, const TCaptionTranslator& ATranslate) {
    for (const TOrderPtr& o : ADev->Orders()) {
        const std::shared_ptr<TQueryOrder> order = OrderCast<TQueryOrder>(o);
        if (!order)
            continue;
        const QString name = TQueryOrder::GetCmdRowName(order->sCmdWord());
        if (AGrid->RowByName(name))
            continue;
        TGridRow* parent = AGrid->RowByName(TDmDatabase::GetCatgRowName(order->sCatg()));
        TGridRow* row = AGrid->AddCommandRow(name, parent, order);
        // The value style shows that the row is still waiting for its query result.
        AGrid->SetValueStyle(row, cxStyleWaitQueryResult);
        TOdrParams& params = order->Params();
        for (int i = 0; i < params.Count(); ++i) {
            TOdrParam* p = params.GetItem(i);
            const int cell = AGrid->AddCell(row, p);
            // The catalogue's default is no module's value: a cell stays empty until the
            // module has answered.
            AGrid->SetCellValue(
                row, cell, order->OrderStatus() == osSuccess ? QVariant(p->sParamQueried()) : QVariant());
            AGrid->SetCellCaption(
                row, cell,
                Translate(ATranslate, name + QLatin1Char('-') + p->sParamName(), p->sParamCaption()));
        }
    }
}
} // namespace

// Leaves an empty grid alone. Reads the catalogue again for category captions; the device row's
// caption is rebuilt from its hint, which BuildGridByDev sets to the MAC.
void RecaptionGrid(TcxVerticalGrid* AGrid, TDmDatabase* ADb, const TCaptionTranslator& ATranslate) {
    if (!AGrid || AGrid->RowCount() == 0)
        return;
    QHash<QString, QString> catgCaptions; // a repeated category takes its last caption, as built
    for (const TrCatg& c : ReadCatgs(ADb))
        catgCaptions.insert(TDmDatabase::GetCatgRowName(c.sName), c.sCaption);
    const QString devRow = TDevice::GetDevRowName(QString());
    TGridUpdateLock lock(AGrid);
    // Each row takes at most one branch, tried in this order; rows matching none keep their
    // caption.
    for (TGridRow* row : AGrid->Rows()) {
        const QString name = row->sName();
        if (name == devRow) {
            AGrid->SetRowCaption(row, TDevice::GetDevRowCaption(row->sHint()));
        } else if (row->IsCommand()) {
            for (int i = 0; i < row->CellCount(); ++i)
                if (const TOdrParam* p = row->Cell(i).Param)
                    AGrid->SetCellCaption(
                        row, i,
                        Translate(ATranslate, name + QLatin1Char('-') + p->sParamName(), p->sParamCaption()));
        } else if (catgCaptions.contains(name)) {
            AGrid->SetRowCaption(row, Translate(ATranslate, name, catgCaptions.value(name)));
        }
    }
}

// Creates the row only when it is missing and always moves it to the top, so repeated calls keep a
// single row there; a null device list still gives the row and returns 0.
int RefreshDevsRow(TcxVerticalGrid* AGrid, ISend* ASend) {
    if (!AGrid || !ASend)
        return 0;
    TDevices* devs = ASend->GetDevices();
    const QString name = TDevices::GetDevsRowName(devs);
    TGridRow* row = AGrid->RowByName(name);
    if (!row)
        row = AGrid->AddCategoryRow(name, nullptr);
    AGrid->MoveRowToTop(row);
    AGrid->SetRowImage(row, GRID_IMAGE_SELECTION);
    AGrid->SetRowCaption(row, ASend->GetDevsCaption());
    AGrid->SetHeaderStyle(row, cxStyleImp);
    return devs ? devs->SelectedCount() : 0;
}

// Clears even when ADev is null, leaving the grid empty. The order matters: the device row before
// the categories, and the categories before the command rows that find their parents by name.
void BuildGridByDev(TcxVerticalGrid* AGrid, ISend* ASend, TDmDatabase* ADb, const TDevicePtr& ADev,
                    const TCaptionTranslator& ATranslate) {
    if (!AGrid)
        return;
    AGrid->ClearRows();
    if (!ADev)
        return;
    TGridUpdateLock lock(AGrid);
    RefreshDevsRow(AGrid, ASend);
    const QString mac = ADev->DsMac();
    TGridRow* devRow = AGrid->AddCategoryRow(TDevice::GetDevRowName(mac), nullptr);
    AGrid->SetRowCaption(devRow, TDevice::GetDevRowCaption(mac));
    AGrid->SetRowHint(devRow, mac);
    AGrid->SetRowImage(devRow, GRID_IMAGE_DEVICE);
    AGrid->SetHeaderStyle(devRow, cxStyleCatgDef);
    std::vector<TrCatg> catgs = ReadCatgs(ADb);
    AddCatgRows(AGrid, devRow, catgs, ATranslate);
    AddCmdRows(AGrid, ADev, ATranslate);
}
