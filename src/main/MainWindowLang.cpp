// The interface languages of the main window: set-up, the language menu, the switch and the
// re-captioning of the window.
#include "main/MainWindow.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "i18n/LocaleIds.h"
#include "i18n/Localizer.h"
#include "log/RichEditCtrl.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/DropDownCombo.h"
#include "main/ExportPane.h"
#include "main/ImportPane.h"
#include "main/LangFlags.h"
#include "main/ParamGrid.h"
#include "settings/IniSys.h"
#include "settings/Public.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace {
// The busy cursor for a scope, also when the scope is left by an exception.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is disabled so that each instance restores exactly the one override cursor it pushed
    // onto Qt's cursor stack.
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Picks the setter by the object's Qt type. A null object, or one of none of the four types, is
// left untouched because qobject_cast then yields null.
void SetCaption(QObject* AObj, const TResString& ARes) {
    const QString text = GetResString(ARes);
    if (auto* a = qobject_cast<QAction*>(AObj))
        a->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(AObj))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(AObj))
        g->setTitle(text);
    else if (auto* l = qobject_cast<QLabel*>(AObj))
        l->setText(text);
}

// cxStyleCurrentLang marks the current language's item, cxStyleLang is the plain look.
void SetItemStyle(QAction* AItem, bool AbCurrent) {
    // Null is accepted because callers look items up with QList::value, which returns null past
    // the end.
    if (!AItem)
        return;
    QFont f = AItem->font();
    f.setBold(AbCurrent);
    AItem->setFont(f);
}
} // namespace

void TfrmMain::InitLanguages() {
    // The localizer and its connections are made only once, so a repeated call does not connect
    // the signals twice. The steps after this block run on every call.
    if (!cxLocalizer1) {
        cxLocalizer1 = new TLocalizer(this);
        cxLocalizer1->setObjectName(QStringLiteral("cxLocalizer1"));
        connect(cxLocalizer1, &TLocalizer::warning, this, [this](const QString& AsText) {
            if (FMainLog)
                FMainLog->AddWarn(AsText);
            else
                qWarning("%s", qPrintable(AsText));
        });
        connect(cxLocalizer1, &TLocalizer::translationChanged, this, [this] { TranslationChanged(); });
        // Once the localizer is gone, captions pass through untranslated.
        SetCaptionTranslator([this](const QString& AsKey, const QString& AsCaption) {
            return cxLocalizer1 ? cxLocalizer1->TranslateCaption(AsKey, AsCaption) : AsCaption;
        });
    }
    const QString path = GetLanguageIniPath();
    // With no language file yet, the built-in texts are written out first, so SetFileName below
    // always points at an existing file.
    if (!QFile::exists(path)) {
        cxLocalizer1->LoadFromDefault();
        cxLocalizer1->SaveToFile(path);
    }
    cxLocalizer1->SetFileName(path);
    cxLocalizer1->Activate();
    BuildLangMenu();
    SetLangMenuCaptions();
    // The locale is reset before the stored choice is tried. A stored locale that is not among the
    // loaded languages then leaves this reset in place.
    cxLocalizer1->SetLocale(0);
    // A stored locale of -1 means following the system's language.
    if (IniSys.SystemLocale == -1)
        cxLocalizer1->SetLocale(GetSystemDefaultLangId());
    else if (cxLocalizer1->Data().IndexOf(IniSys.SystemLocale) >= 0)
        cxLocalizer1->SetLocale(IniSys.SystemLocale);
    // The first menu item is the built-in language, so loaded language i is item i+1; for example,
    // active index 2 selects item 3. An index past the menu gives null, which the click handler
    // ignores.
    LangMenuItemClick(dxBarPopupMenuLang->actions().value(cxLocalizer1->ActiveIndex() + 1));
}

void TfrmMain::BuildLangMenu() {
    // clear() deletes the actions the menu owns, and the exclusive group is replaced so it holds
    // only the new items.
    dxBarPopupMenuLang->clear();
    delete FLangGroup;
    FLangGroup = new QActionGroup(this);
    FLangGroup->setObjectName(QStringLiteral("FLangGroup"));
    // The first tag stands for the built-in language, followed by one tag per loaded language.
    // This matches the +1 offset used by the caption and click code.
    QList<int> tags{1033};
    for (int i = 0; i < cxLocalizer1->LanguageCount(); ++i)
        tags << cxLocalizer1->LocaleIdAt(i);
    for (int tag : tags) {
        auto* item = new QAction(dxBarPopupMenuLang);
        item->setData(tag);
        item->setShortcutVisibleInContextMenu(false);
        // An icon is set only when a flag image exists for the tag.
        const QImage flag = LangFlagImage(LangFlagName(tag));
        if (!flag.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(flag)));
        FLangGroup->addAction(item);
        dxBarPopupMenuLang->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { LangMenuItemClick(item); });
    }
}

void TfrmMain::SetLangMenuCaptions() {
    const QList<QAction*> items = dxBarPopupMenuLang->actions();
    // For example, a menu of three items gets the built-in name, then the names of loaded
    // languages 0 and 1.
    for (int i = 0; i < items.size(); ++i)
        items[i]->setText(i == 0 ? TLocalizer::OriginalName() : cxLocalizer1->DisplayNameAt(i - 1));
}

void TfrmMain::LangMenuItemClick(QAction* AItem) {
    if (!AItem || !cxLocalizer1)
        return;
    TBusyCursor busy;
    const QList<QAction*> items = dxBarPopupMenuLang->actions();
    // The previously active item loses its bold before the switch; ActiveIndex still names the old
    // language here.
    SetItemStyle(items.value(cxLocalizer1->ActiveIndex() + 1), false);
    // The file is reloaded before the new locale from the item's tag is set and applied.
    cxLocalizer1->Reload();
    cxLocalizer1->SetLocale(AItem->data().toInt());
    cxLocalizer1->Apply();
    SetItemStyle(AItem, true);
    dxBarLargeButtonLang->setToolTip(cxLocalizer1->CurrentDisplayName());
    // Remembered so the next InitLanguages restores this language.
    IniSys.SystemLocale = cxLocalizer1->Locale();
}

void TfrmMain::dxBarLargeButtonLangClick() {
    // widgetForAction gives null when the action has no widget on that bar, and then nothing
    // happens.
    if (auto* b = qobject_cast<QToolButton*>(dxBarManager1Bar1->widgetForAction(dxBarLargeButtonLang)))
        b->showMenu();
}

void TfrmMain::TranslationChanged() {
    TBusyCursor busy;
    // The parameter area's title depends on whether export mode is on.
    const std::pair<QObject*, const TResString&> captions[] = {
        {ActionUseUdp, resCptActionUseUdp},
        {ActionUseUart, resCptActionUseUart},
        {ActionSearch, resCptActionSearch},
        {ActionUartOpen, resCptActionUartOpen},
        {ActionUartClose, resCptActionUartClose},
        {ActionUartQuery, resCptActionUartQuery},
        {ActionEnCfg, resCptActionEnCfg},
        {ActionEntm, resCptActionEntm},
        {ActionImport, resCptActionImport},
        {ActionExport, resCptActionExport},
        {ActionProvision, resCptActionProvision},
        {cxButtonCompareFile, resCptCompareFile},
        {ActionSaveFile, resCptActionSaveFile},
        {ActionLoadFile, resCptActionLoadFile},
        {ActionFwUp, resCptActionFwUp},
        {ActionSend, resCptActionSend},
        {dxBarLargeButtonLang, resCptdxBarLargeButtonLang},
        {cxGroupBoxDevs, resCptcxGroupBoxDevs},
        {cxButton8, resCptSelectAll},
        {cxButton4, resCptSelectInvert},
        {cxCheckBoxAutoSingle, resCptAutoSingle},
        {cxGroupBoxParams, ActionExport->isChecked() ? resParamArea2 : resParamArea},
        {cxGroupBoxExport, resCptActionExport},
        {cxGroupBoxImport, resCptActionImport},
        {cxGroupBoxExport->cxLabelExportFile, resCptExportFile},
        {cxGroupBoxImport->cxLabelImportFile, resCptImportFile},
        {cxButton10, resCptClear},
        {dxBarButtonLvQuery, resCptLvQuery},
        {dxBarButtonLvWeb, resCptLvWeb},
        {dxBarButtonLvFwUp, resCptLvFwUp},
        {cxGroupBoxDevs->dxBarButtonLvAssign, resCptLvAssign},
    };
    for (const auto& [obj, res] : captions)
        SetCaption(obj, res);
    // The settings drop-downs: their titles and the labels of their fields.
    const auto labelOf = [](QWidget* AField) -> QObject* {
        // A null field, or a field whose parent layout is not a form layout, gives null, which
        // SetCaption ignores.
        auto* form = AField ? qobject_cast<QFormLayout*>(AField->parentWidget()->layout()) : nullptr;
        return form ? form->labelForField(AField) : nullptr;
    };
    const std::pair<QObject*, const TResString&> dropDowns[] = {
        {dxBarSearchParamsTitle, resCptSearchSettings},
        {labelOf(dxBarEditSearchWord), resCptSearchWord},
        {labelOf(dxBarEditSearchPort), resCptSearchPort},
        {labelOf(dxBarEditSearchTargets), resCptSearchTargets},
        {dxBarSerialParamsTitle, resCptSerialSettings},
        {labelOf(dxBarComboCommName), resCptSerialPort},
        {labelOf(dxBarComboBaud), resCptSerialBaud},
        {labelOf(dxBarComboParity), resCptSerialParity},
        {labelOf(dxBarComboByteSize), resCptSerialDataBits},
        {labelOf(dxBarComboStopBits), resCptSerialStopBits},
        {labelOf(dxBarComboFc), resCptSerialFlow},
    };
    for (const auto& [obj, res] : dropDowns)
        SetCaption(obj, res);
    // The header order must match the columns of the device list.
    cxListViewDevs->setHeaderLabels({GetResString(resCptLvDevSel), GetResString(resCptLvDevIP),
                                     GetResString(resCptLvDevName), GetResString(resCptLvDevMAC),
                                     GetResString(resCptLvDevVer)});
    cxListViewDevs->setToolTip(GetResString(resCptLvHint));
    cxGroupBoxDevs->RefreshSharedMarks();
    // Grid rows are recaptioned through the same translator that built them; the perform row and
    // the other windows follow.
    RecaptionGrid(cxVerticalGridParams, DmDatabase, FCaptionTranslator);
    RefreshDevsRow();
    emit translationChanged();
}

void TfrmMain::SaveLanguages() {
    // Nothing is written if languages were never set up.
    if (cxLocalizer1)
        cxLocalizer1->SaveToFile(GetLanguageIniPath());
}
