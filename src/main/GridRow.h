#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TOdrParam;
class TQueryOrder;
class TGridModel;

enum TGridRowKind { grkCategory, grkCommand };

// Look of a row header.
enum TGridHeaderStyle { cxStyleHeaderDefault, cxStyleImp, cxStyleCatgDef };

// Look of a command row's values: the state of its last query, or of the last set that the
// grid's module refused.
enum TGridValueStyle {
    cxStyleUnExecuted,
    cxStyleWaitQueryResult,
    cxStyleQueryResultSuccess,
    cxStyleQueryResultFailure,
    cxStyleNoReply,    // sent, no reply within the reply timeout
    cxStyleNotSent,    // asked, but the medium was lost before it went out
    cxStyleSetRefused, // the module's values back after it refused a set
};

// Editor of a cell, named by the parameter's sParamType; gekNone for any other type.
enum TGridEditorKind { gekNone, gekComboBox, gekRadioGroup, gekTextEdit, gekMaskEdit };

TGridEditorKind GridEditorKind(const QString& AsParamType);

// One value cell of a command row.
struct TGridCell {
    TOdrParam* Param = nullptr; // owned by the row's order
    QString sCaption;
    QString sHint;
    TGridEditorKind Kind = gekNone;
    QStringList Items; // combo entries or radio options
    QVariant Value;    // null: no value
    QString sNote;     // shown above the hint: what the module answered to a refused set
    int iImage = -1;
    // The value differs from a reference file's (until the next reply of the command):
    // what the file holds, for the tooltip.
    bool bGoldenMark = false;
    QString sGoldenNote;
};

// One grid row; owned by TGridModel, changed through TcxVerticalGrid.
class TGridRow {
public:
    TGridRow(TGridRowKind AKind, const QString& AsName) : FKind(AKind), FsName(AsName) {}
    TGridRow(const TGridRow&) = delete;
    TGridRow& operator=(const TGridRow&) = delete;

    TGridRowKind Kind() const { return FKind; }
    bool IsCommand() const { return FKind == grkCommand; }
    QString sName() const { return FsName; }
    QString sCaption() const { return FsCaption; }
    QString sHint() const { return FsHint; }
    TGridHeaderStyle HeaderStyle() const { return FHeaderStyle; }
    TGridValueStyle ValueStyle() const { return FValueStyle; }
    int iImage() const { return FiImage; }
    bool bExpanded() const { return FbExpanded; }
    TGridRow* Parent() const { return FParent; }
    // Position among the parent's children (or among the top-level rows).
    int iIndex() const { return FiIndex; }
    int ChildCount() const { return int(FChildren.size()); }
    TGridRow* Child(int AiIndex) const { return FChildren[size_t(AiIndex)].get(); }
    int CellCount() const { return int(FCells.size()); }
    bool HasCell(int AiCell) const { return AiCell >= 0 && AiCell < CellCount(); }
    const TGridCell& Cell(int AiCell) const { return FCells[size_t(AiCell)]; }
    TGridCell& Cell(int AiCell) { return FCells[size_t(AiCell)]; }
    const std::shared_ptr<TQueryOrder>& Order() const { return FOrder; }
    // Number of rows above it up to the top level.
    int Level() const;

private:
    friend class TGridModel;
    TGridRowKind FKind;
    QString FsName;
    QString FsCaption;
    QString FsHint;
    TGridHeaderStyle FHeaderStyle = cxStyleHeaderDefault;
    TGridValueStyle FValueStyle = cxStyleUnExecuted;
    int FiImage = -1;
    bool FbExpanded = true;
    TGridRow* FParent = nullptr;
    int FiIndex = 0;
    std::vector<std::unique_ptr<TGridRow>> FChildren;
    std::vector<TGridCell> FCells;
    std::shared_ptr<TQueryOrder> FOrder;
};
