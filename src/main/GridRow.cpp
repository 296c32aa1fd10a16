/*
 * Maps a parameter's type name to its cell editor kind, and counts a row's ancestors.
 */
#include "main/GridRow.h"

TGridEditorKind GridEditorKind(const QString& AsParamType) {
    if (AsParamType == QLatin1String("TcxComboBoxProperties"))
        return gekComboBox;
    if (AsParamType == QLatin1String("TcxRadioGroupProperties"))
        return gekRadioGroup;
    if (AsParamType == QLatin1String("TcxTextEditProperties"))
        return gekTextEdit;
    if (AsParamType == QLatin1String("TcxMaskEditProperties"))
        return gekMaskEdit;
    return gekNone;
}

// Walks up FParent: a top-level row gives 0 and its child gives 1.
int TGridRow::Level() const {
    int n = 0;
    for (const TGridRow* p = FParent; p; p = p->FParent)
        ++n;
    return n;
}
