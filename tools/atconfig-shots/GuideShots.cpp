// The user guide's screenshots: the real window with the demo modules, one scene per task of
// docs/guide.md, each saved as a small palette PNG.
#include "GuideShots.h"

#include "fwup/DevFwUp.h"
#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/ExportPane.h"
#include "main/FrmDevFwUp.h"
#include "main/ImportPane.h"
#include "main/MainWindow.h"
#include "main/ParamGrid.h"
#include "main/PerformBar.h"
#include "model/Order.h"
#include "util/ProFun.h"
#include "workflow/DemoFleet.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

namespace {
// Wider captures are scaled down to this width. Narrower ones are kept at their size.
constexpr int SHOT_WIDTH = 1280;

// The whole screen (title bar and dialogs included), scaled down to a palette of 256 colours.
bool Shot(const QString& AsDir, const QString& AsName) {
    // The pause lets the window and any dialog repaint before the capture.
    Delay(700);
    QTemporaryDir tmp;
    const QString raw = tmp.filePath(QStringLiteral("raw.png"));
    // The screen is captured by the external "import" program into a temporary directory that is
    // removed on return. A nonzero exit fails the shot.
    if (QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), raw}) != 0)
        return false;
    QImage img(raw);
    if (img.isNull())
        return false;
    if (img.width() > SHOT_WIDTH)
        img = img.scaledToWidth(SHOT_WIDTH, Qt::SmoothTransformation);
    // Converts to an 8-bit indexed palette to keep the PNG small. Saving uses the highest
    // compression level.
    img = img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    const QString out = QDir(AsDir).filePath(AsName);
    if (!img.save(out, "PNG", 9))
        return false;
    std::printf("saved %s\n", qPrintable(out));
    return true;
}

int RowOf(TcxListView* AList, const QString& AsName) {
    // Modules are matched by the text of column 2. The result is -1 if no row has it.
    for (int i = 0; i < AList->RowCount(); ++i)
        if (AList->topLevelItem(i)->text(2) == AsName)
            return i;
    return -1;
}

TGridRow* CmdRow(TfrmMain* AW, const QString& AsCmd) {
    // The result may be null when the grid has no row for the command.
    return AW->cxVerticalGridParams->RowByName(TQueryOrder::GetCmdRowName(AsCmd));
}

bool Settled(TfrmMain* AW) {
    // An enabled grid is taken as the sign that the window has finished its work. The wait gives
    // up after 10 s.
    return WaitUntil([AW] { return AW->cxVerticalGridParams->isEnabled(); }, 10000);
}

// Highlights the module's row and reads it into the grid.
bool ShowModule(TfrmMain* AW, const QString& AsName) {
    TcxListView* list = AW->cxListViewDevs;
    const int row = RowOf(list, AsName);
    if (row < 0)
        return false;
    list->setCurrentItem(list->topLevelItem(row));
    AW->QueryDev(list->DevOfRow(list->topLevelItem(row)));
    // The read counts as done once the MODNAME cell is non-empty and the grid is enabled again.
    return WaitUntil(
               [AW] {
                   return !AW->cxVerticalGridParams->CellValue(CmdRow(AW, QStringLiteral("MODNAME")), 0)
                               .toString()
                               .isEmpty();
               },
               10000) &&
           Settled(AW);
}

// Types AsText into a cell's editor and presses Return, as the operator does.
bool EditCell(TfrmMain* AW, const QString& AsCmd, int AiCell, const QString& AsText) {
    TcxVerticalGrid* grid = AW->cxVerticalGridParams;
    TGridRow* row = CmdRow(AW, AsCmd);
    if (!row)
        return false;
    grid->EditCell(row, AiCell);
    QWidget* ed = grid->CellEditor();
    auto* combo = qobject_cast<QComboBox*>(ed);
    // A combo box editor is reached through its line edit. Any other editor must be a line edit,
    // or the edit fails.
    auto* editor = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(ed);
    if (!editor)
        return false;
    editor->setText(AsText);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    // Press and release go synchronously to the editor, so the commit runs before Settled starts
    // waiting.
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    return Settled(AW);
}

void Mark(TfrmMain* AW, const QStringList& ANames) {
    TcxListView* list = AW->cxListViewDevs;
    for (int i = 0; i < list->RowCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        // Every row is set: listed names are ticked and all others unticked.
        item->setCheckState(0, ANames.contains(item->text(2)) ? Qt::Checked : Qt::Unchecked);
    }
}

// Returns exit status 1, so callers can return it directly.
int Fail(const char* AsWhy) {
    std::fprintf(stderr, "atconfig-shots: %s\n", AsWhy);
    return 1;
}
} // namespace

int GuideShots(TfrmMain* AW, const QString& AsDir, const QString& AsPrefix) {
    if (!AW->Demo()->Start(TDemoFleet::DEFAULT_COUNT))
        return Fail("the demo modules did not start");
    // Waits until the list shows exactly the number of demo modules started.
    if (!WaitUntil([AW] { return AW->cxListViewDevs->RowCount() == TDemoFleet::DEFAULT_COUNT; }, 10000))
        return Fail("the demo modules were not listed");
    const auto shot = [&](const char* AsName) { return Shot(AsDir, AsPrefix + QLatin1String(AsName)); };
    // With a prefix only one screenshot is taken, and it is named with the prefix.
    if (!AsPrefix.isEmpty()) {
        // A language of its own: the grid of one module is enough.
        if (!ShowModule(AW, QStringLiteral("Boiler-Room")) || !shot("window.png"))
            return Fail("the window in another language");
        return 0;
    }
    if (!shot("search.png"))
        return Fail("search");
    // Sets go to the ticked modules.
    Mark(AW, {QStringLiteral("Cold-Store")});
    if (!ShowModule(AW, QStringLiteral("Cold-Store")) || !shot("grid.png"))
        return Fail("grid");
    // One change taken, one refused: the module keeps its serial settings.
    if (!EditCell(AW, QStringLiteral("MODNAME"), 0, QStringLiteral("Cold-Store-B")) ||
        !EditCell(AW, QStringLiteral("UARTCFG"), 0, QStringLiteral("9600")) || !shot("editing.png"))
        return Fail("editing");
    // The export action is triggered again after its shot, and the import action likewise around
    // its own, before the next scene.
    AW->ActionExport->trigger();
    // Rows ticked for the export, as clicks on them do.
    for (const char* cmd : {"MODNAME", "IPCFG", "NTP", "UARTCFG", "PACKTIME", "LINKA"})
        AW->cxVerticalGridParams->SetCellImage(CmdRow(AW, QLatin1String(cmd)), 0, 5);
    // The export text is built from the rows just marked.
    AW->cxGroupBoxExport->SetExportText(AW->ExportTextByGridRowSelect());
    if (!shot("export.png"))
        return Fail("export");
    AW->ActionExport->trigger();
    Mark(AW, {QStringLiteral("Cold-Store"), QStringLiteral("Chiller-A"), QStringLiteral("Kiln-3")});
    AW->ActionImport->trigger();
    AW->cxGroupBoxImport->cxMemoImport->setPlainText(
        QStringLiteral("AT+NTP=ON,pool.ntp.org,UTC+1\r\nAT+LOGLEVEL=INFO\r\n"));
    AW->ActionLoadFile->trigger();
    if (!shot("import.png"))
        return Fail("import");
    AW->ActionImport->trigger();
    Mark(AW, {QStringLiteral("Boiler-Room")});
    if (!ShowModule(AW, QStringLiteral("Boiler-Room")))
        return Fail("macros");
    // A missing button is skipped, and the shot is taken anyway.
    if (QPushButton* b = AW->cxGroupBoxPerform->Button(QStringLiteral("SELFTEST")))
        b->click();
    if (!shot("macros.png"))
        return Fail("macros");
    // The upgrade of one module, from its menu entry's dialog.
    TcxListView* list = AW->cxListViewDevs;
    const TDevicePtr dev = list->DevOfRow(list->topLevelItem(RowOf(list, QStringLiteral("Gate-North"))));
    TFrmDevFwUp* dlg = AW->OpenFwUpDialogFor(dev);
    if (!dlg)
        return Fail("upgrade dialog");
    bool done = false;
    // The flag is connected before the click, so an upgrade that ends quickly is not missed. The
    // wait allows up to 60 s.
    QObject::connect(dlg->Procedure(), &TDevFwUp::ProcedureEnded, dlg, [&done] { done = true; });
    dlg->cxButtonStartUp->click();
    if (!WaitUntil([&done] { return done; }, 60000))
        return Fail("the upgrade did not end");
    // The module answers the next search with its new version, once it has started it.
    Delay(1500);
    // A fresh search lets the list show the module's answer after the upgrade.
    AW->ActionSearchExecute();
    if (!shot("upgrade.png"))
        return Fail("upgrade");
    dlg->close();
    return 0;
}
