// The provisioning dialog and the grid's "Compare with file…" against simulated modules on
// loopback (they announce themselves: nothing is broadcast), driven by clicks and keys.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "i18n/LanguageRes.h"
#include "main/DevListPane.h"
#include "main/DevListView.h"
#include "main/FrmProvision.h"
#include "main/LogViewWidget.h"
#include "model/ParamFile.h"
#include "settings/IniOpt.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QtTest>

namespace {
constexpr char ABSENT_MAC[] = "02FFFFFFFF01";

void WriteFile(const QString& AsPath, const QByteArray& ABytes) {
    QFile f(AsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

// Types AsPath into the open file dialog and presses Return, as an operator would.
bool AnswerFileDialog(const QString& AsPath) {
    QFileDialog* dlg = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                        dlg = d;
                return dlg != nullptr;
            },
            3000)) {
        return false;
    }
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        return false;
    }
    // Typed at once: a completer popup would take the Return key.
    edit->setText(AsPath);
    QTest::keyClick(edit, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !dlg->isVisible(); }, 3000);
}

// The text of the problem box, closed by a click on its button; empty when none came.
QString TakeProblemBox() {
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            return box != nullptr;
        },
        3000);
    if (!box)
        return QString();
    const QString text = box->text();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    return text;
}

// Types a path into an entry and presses Return.
void EnterPath(QLineEdit* AEdit, const QString& AsPath) {
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClicks(AEdit, AsPath);
    QTest::keyClick(AEdit, Qt::Key_Return);
}
} // namespace

class TestProvision : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void previewApplyAndAgain();
    void goldenAloneGoesToTheTickedModules();
    void badFilesAreShownAndNothingIsSent_data();
    void badFilesAreShownAndNothingIsSent();
    void closingDuringApplyStopsIt_data();
    void closingDuringApplyStopsIt();
    void gridMarksAfterCompareWithFile();

private:
    void StartWithModules(int AiModules);
    void ReadFirstModule();
    TFrmProvision* OpenPane();
    // "ip:port" and MAC of simulated module AiIndex.
    QString Addr(int AiIndex) { return FSim.Modules().value(AiIndex).section(QLatin1Char('/'), 0, 0); }
    QString Mac(int AiIndex) { return FSim.Modules().value(AiIndex).section(QLatin1Char('/'), 1, 1); }
    QString Value(int AiIndex, const QString& AsCmd) {
        return FSim.Cmd(QStringLiteral("get %1 %2").arg(Addr(AiIndex), AsCmd)).mid(3);
    }
    // "WORD=value" of each set module AiIndex received since the last call.
    QStringList Sets(int AiIndex) {
        const QByteArray json = FSim.Cmd(QStringLiteral("sets %1").arg(Addr(AiIndex))).mid(3).toUtf8();
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
            out << v.toArray().at(0).toString() + QLatin1Char('=') + v.toArray().at(1).toString();
        return out;
    }
    int Datagrams(int AiIndex) {
        return FSim.Cmd(QStringLiteral("last %1").arg(Addr(AiIndex))).section(QLatin1Char(' '), 1, 1).toInt();
    }
    // The table's row of a module (by MAC), and the result of its command.
    QTreeWidgetItem* ModuleRow(const QString& AsMac) const;
    QString Result(const QString& AsMac, const QString& AsCmd) const;
    QString LogText() const {
        QStringList lines;
        for (int i = 0; i < FW->cxRichEditLog->lineCount(); ++i)
            lines << FW->cxRichEditLog->line(i).sText;
        return lines.join(QLatin1Char('\n'));
    }
    QString Work(const QString& AsName) const { return QDir::current().filePath(AsName); }

    TSessionFixture F;
    TSimulator FSim;
    TfrmMain* FW = nullptr;
    QPointer<TFrmProvision> FPane;
};

void TestProvision::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 10;
    IniOpt.ATReplyTimeoutMs = 1500;
}

void TestProvision::cleanup() {
    FPane = nullptr;
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

void TestProvision::StartWithModules(int AiModules) {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--loopback-ports"), QString::number(AiModules),
                         QStringLiteral("--distinct"), QStringLiteral("--catalogue"),
                         BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    FW = F.Start();
    TSessionFixture::AnnounceLoopbackModules(FW, FSim, AiModules);
    QVERIFY(QTest::qWaitFor([&] { return FW->cxGroupBoxDevs->PendingProbes() == 0; }, 5000));
}

void TestProvision::ReadFirstModule() {
    // A click on the module's name reads it into the grid.
    ClickDevRow(FW->cxListViewDevs, 0, 2);
    QTRY_VERIFY(GridSettled(FW->cxVerticalGridParams) && FW->GridDev());
}

TFrmProvision* TestProvision::OpenPane() {
    QWidget* button = FW->dxBarManager1Bar1->widgetForAction(FW->ActionProvision);
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    FPane = FW->findChild<TFrmProvision*>();
    return FPane && FPane->isVisible() ? FPane.data() : nullptr;
}

QTreeWidgetItem* TestProvision::ModuleRow(const QString& AsMac) const {
    for (int i = 0; i < FPane->cxTreeProvision->topLevelItemCount(); ++i)
        if (FPane->cxTreeProvision->topLevelItem(i)->text(TProvTable::colMac) == AsMac)
            return FPane->cxTreeProvision->topLevelItem(i);
    return nullptr;
}

QString TestProvision::Result(const QString& AsMac, const QString& AsCmd) const {
    QTreeWidgetItem* mod = ModuleRow(AsMac);
    for (int i = 0; mod && i < mod->childCount(); ++i)
        if (mod->child(i)->text(TProvTable::colCommand) == AsCmd)
            return mod->child(i)->text(TProvTable::colResult);
    return QStringLiteral("(no row)");
}

// Two modules of three are planned (each its own address and name, a golden time setting
// for both) and a third MAC nobody has. The preview sends no set; the apply sets what
// differs, shows each result (a refusal with the module's reply), writes a rollback file per
// module and a report; the next apply sends only what still differs, the one after nothing.
void TestProvision::previewApplyAndAgain() {
    StartWithModules(3);
    const QString m0 = Mac(0), m1 = Mac(1);
    WriteFile(Work("plan.csv"), QStringLiteral("mac,IPCFG,MODNAME\r\n"
                                               "%1,\"STATIC,10.50.0.1,255.255.255.0,10.50.0.254\",north\r\n"
                                               "%2,\"STATIC,10.50.0.2,255.255.255.0,10.50.0.254\",south\r\n"
                                               "%3,\"DHCP,0.0.0.0,0.0.0.0,0.0.0.0\",ghost\r\n")
                                    .arg(m0.toLower(), m1, QLatin1String(ABSENT_MAC))
                                    .toUtf8());
    QVERIFY(SaveExportFile(Work("golden.txt"), {QStringLiteral("AT+NTP=ON,time.example,UTC+8")}));
    QVERIFY(QDir::current().mkdir(QStringLiteral("snap")));
    TFrmProvision* pane = OpenPane();
    QVERIFY(pane);
    QVERIFY(!pane->cxButtonApply->isEnabled());
    EnterPath(pane->cxTextEditPlan, Work("plan.csv"));
    EnterPath(pane->cxTextEditGolden, Work("golden.txt"));
    pane->cxTextEditSnapDir->setText(Work("snap"));
    // Before any traffic: the plan's modules as listed, the missing one marked.
    QCOMPARE(pane->cxTreeProvision->topLevelItemCount(), 3);
    QCOMPARE(ModuleRow(m0)->childCount(), 3);
    QCOMPARE(ModuleRow(m0)->text(TProvTable::colIp), QStringLiteral("127.0.0.1"));
    QCOMPARE(ModuleRow(ABSENT_MAC)->text(TProvTable::colResult), GetResString(resProvNotFound));
    const int rx2 = Datagrams(2);

    QTest::mouseClick(pane->cxButtonPreview, Qt::LeftButton);
    QVERIFY(!pane->IsRunning());
    // The golden file's commands first, then the plan's columns.
    QCOMPARE(ModuleRow(m0)->child(0)->text(TProvTable::colCommand), QStringLiteral("NTP"));
    QCOMPARE(ModuleRow(m0)->child(1)->text(TProvTable::colCurrent), Value(0, "IPCFG"));
    QCOMPARE(Result(m1, "MODNAME"), GetResString(resProvDiffers));
    QCOMPARE(ModuleRow(m1)->text(TProvTable::colResult), GetResString(resProvDiffCount).arg(3));
    QVERIFY(Sets(0).isEmpty() && Sets(1).isEmpty());
    QCOMPARE(QDir(Work("snap")).entryList(QDir::Files).size(), 0);
    QVERIFY(LogText().contains(GetResString(resProvPreviewDone).arg(2).arg(6).arg(0).arg(1)));

    const QString name1 = Value(1, "MODNAME");
    FSim.Cmd(QStringLiteral("fault %1 refuse=MODNAME").arg(Addr(1)));
    QTest::mouseClick(pane->cxButtonApply, Qt::LeftButton);
    QVERIFY(!pane->IsRunning());
    for (const char* cmd : {"NTP", "IPCFG", "MODNAME"})
        QCOMPARE(Result(m0, cmd), GetResString(resProvVerified));
    QCOMPARE(Result(m1, "IPCFG"), GetResString(resProvVerified));
    QCOMPARE(Result(m1, "MODNAME"), GetResString(resProvFail) + QStringLiteral(": +ERR=-5"));
    QVERIFY(ModuleRow(m1)->text(TProvTable::colResult).startsWith(GetResString(resProvFail)));
    QCOMPARE(ModuleRow(m0)->text(TProvTable::colResult), GetResString(resProvVerified));
    QCOMPARE(pane->cxProgressBar->value(), pane->cxProgressBar->maximum());
    QCOMPARE(pane->cxLabelProgress->text(), GetResString(resProvApplying).arg(2).arg(2).arg(1));
    QCOMPARE(Sets(0).size(), 3);
    QCOMPARE(Sets(1), (QStringList{"NTP=ON,time.example,UTC+8",
                                   "IPCFG=STATIC,10.50.0.2,255.255.255.0,10.50.0.254", "MODNAME=south"}));
    QCOMPARE(Datagrams(2), rx2); // listed, not planned: never addressed
    QCOMPARE(Value(0, "MODNAME"), QStringLiteral("north"));
    // A rollback file per module, named in the table.
    const QStringList snaps = QDir(Work("snap")).entryList(QDir::Files);
    QCOMPARE(snaps.size(), 2);
    QVERIFY(snaps.contains(ModuleRow(m0)->text(TProvTable::colRollback)));
    QVERIFY(pane->cxLabelSnapshots->text().contains(Work("snap")));
    QVERIFY(LogText().contains(GetResString(resProvApplyDone).arg(1).arg(2).arg(1).arg(1).arg(6)));

    // The report, through the file dialog, in the command line's format.
    QTest::mouseClick(pane->cxButtonSaveReport, Qt::LeftButton);
    QVERIFY(AnswerFileDialog(Work("r.json")));
    QFile report(Work("r.json"));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(report.readAll()).object();
    QCOMPARE(doc.value("missing").toArray(), QJsonArray{QString(ABSENT_MAC)});
    QCOMPARE(doc.value("set_orders").toInt(), 6);
    QCOMPARE(doc.value("modules").toArray().size(), 2);
    QCOMPARE(doc.value("unplanned").toArray().size(), 1);
    QTest::mouseClick(pane->cxButtonSaveReport, Qt::LeftButton);
    QVERIFY(AnswerFileDialog(Work("r.csv")));
    QFile csv(Work("r.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("mac,command,status,current,target,reply\r"));
    QVERIFY(lines.contains(QStringLiteral("%1,MODNAME,fail,%2,south,+ERR=-5\r").arg(m1, name1).toUtf8()));

    FSim.Cmd(QStringLiteral("fault %1 refuse=").arg(Addr(1)));
    QTest::mouseClick(pane->cxButtonApply, Qt::LeftButton);
    QCOMPARE(Sets(0), QStringList());
    QCOMPARE(Sets(1), QStringList{"MODNAME=south"});
    QCOMPARE(Result(m1, "MODNAME"), GetResString(resProvVerified));
    QTest::mouseClick(pane->cxButtonApply, Qt::LeftButton);
    QCOMPARE(Sets(0).size() + Sets(1).size(), 0);
    QCOMPARE(Result(m1, "MODNAME"), GetResString(resProvEqual));
    QCOMPARE(pane->cxProgressBar->value(), pane->cxProgressBar->maximum());
}

// Without a plan the golden file is compared with the modules ticked in the device list,
// as the window's other operations go to them.
void TestProvision::goldenAloneGoesToTheTickedModules() {
    StartWithModules(2);
    QVERIFY(SaveExportFile(Work("golden.txt"), {ExportLine("MODNAME", Value(1, "MODNAME"))}));
    TFrmProvision* pane = OpenPane();
    QVERIFY(pane);
    EnterPath(pane->cxTextEditGolden, Work("golden.txt"));
    QTest::mouseClick(pane->cxButtonPreview, Qt::LeftButton);
    QCOMPARE(pane->cxTreeProvision->topLevelItemCount(), 0);
    QVERIFY(LogText().contains(GetResString(resProvNoTargets)));
    const int row =
        FW->cxListViewDevs->DevOfRow(FW->cxListViewDevs->topLevelItem(0))->DsMac() == Mac(1) ? 0 : 1;
    ClickDevRow(FW->cxListViewDevs, row, 0);
    QTest::mouseClick(pane->cxButtonPreview, Qt::LeftButton);
    QCOMPARE(pane->cxTreeProvision->topLevelItemCount(), 1);
    QCOMPARE(Result(Mac(1), "MODNAME"), GetResString(resProvEqual));
    QCOMPARE(Datagrams(0), 0);
}

void TestProvision::badFilesAreShownAndNothingIsSent_data() {
    QTest::addColumn<QString>("where"); // plan, golden or grid
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("position");
    const QByteArray bom("\xFF\xFE");
    const auto exported = [](const char* ALine) { return EncodeExportFile({QString::fromLatin1(ALine)}); };
    QTest::newRow("unknown command") << "plan" << QByteArray("mac,MODNAME,FROB\n$MAC,a,b\n") << ":1:13:";
    QTest::newRow("duplicate MAC") << "plan" << QByteArray("mac,MODNAME\n$MAC,a\n$mac,b\n") << ":3:1:";
    QTest::newRow("broken quote") << "plan" << QByteArray("mac,MODNAME\n$MAC,\"a\"b\n") << ":2:17:";
    QTest::newRow("UTF-16 as CSV") << "plan" << bom + QStringLiteral("mac").toUtf8() << ":1:1:";
    QTest::newRow("golden: wrong count") << "golden" << exported("AT+NTP=ON") << ":1:8:";
    QTest::newRow("grid: unknown command") << "grid" << exported("AT+FROB=1") << ":1:4:";
}

// A file that cannot be used is named with line and column in a message and in the log;
// nothing reaches the module, and no plan stays open.
void TestProvision::badFilesAreShownAndNothingIsSent() {
    QFETCH(QString, where);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, position);
    StartWithModules(1);
    bytes.replace("$MAC", Mac(0).toUtf8()).replace("$mac", Mac(0).toLower().toUtf8());
    WriteFile(Work("bad.csv"), bytes);
    const int rx = Datagrams(0);
    if (where == "grid") {
        ReadFirstModule();
        QTest::mouseClick(FW->cxButtonCompareFile, Qt::LeftButton);
        QVERIFY(AnswerFileDialog(Work("bad.csv")));
    } else {
        TFrmProvision* pane = OpenPane();
        QVERIFY(pane);
        EnterPath(where == "plan" ? pane->cxTextEditPlan : pane->cxTextEditGolden, Work("bad.csv"));
        QVERIFY(!pane->cxButtonPreview->isEnabled() && !pane->cxButtonApply->isEnabled());
        QCOMPARE(pane->cxTreeProvision->topLevelItemCount(), 0);
    }
    const QString text = TakeProblemBox();
    QVERIFY2(text.contains(Work("bad.csv") + position), qPrintable(text));
    QVERIFY(LogText().contains(Work("bad.csv") + position));
    if (where != "grid")
        QCOMPARE(Datagrams(0), rx);
    for (TGridRow* row : FW->cxVerticalGridParams->Rows())
        for (int i = 0; i < row->CellCount(); ++i)
            QVERIFY(!FW->cxVerticalGridParams->IsCellGoldenMarked(row, i));
}

void TestProvision::closingDuringApplyStopsIt_data() {
    QTest::addColumn<bool>("window");
    QTest::newRow("the dialog (Escape)") << false;
    QTest::newRow("the main window") << true;
}

// Closed while the modules are still being read: no set order goes out, the commands are
// reported as not sent and the apply as not at its target; nothing crashes.
void TestProvision::closingDuringApplyStopsIt() {
    QFETCH(bool, window);
    StartWithModules(2);
    WriteFile(Work("plan.csv"), QStringLiteral("mac,MODNAME\n%1,a\n%2,b\n").arg(Mac(0), Mac(1)).toUtf8());
    FSim.Cmd(QStringLiteral("fault all delay=400"));
    TFrmProvision* pane = OpenPane();
    QVERIFY(pane);
    EnterPath(pane->cxTextEditPlan, Work("plan.csv"));
    bool closed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (closed ||
            !pane->cxLabelProgress->text().startsWith(GetResString(resProvReading).section(':', 0, 0)))
            return;
        closed = true;
        if (window)
            FW->close();
        else
            QTest::keyClick(pane, Qt::Key_Escape);
    });
    poll.start(20);
    QTest::mouseClick(pane->cxButtonApply, Qt::LeftButton);
    poll.stop();
    QVERIFY(closed);
    QVERIFY(!pane->IsRunning());
    QVERIFY(!pane->isVisible());
    const TProvisionJob* job = pane->LastJob();
    QVERIFY(job);
    QVERIFY(job->Outcome() != TOutcome::Ok);
    QCOMPARE(job->SetOrdersSent(), 0);
    QVERIFY(Sets(0).isEmpty() && Sets(1).isEmpty());
    if (!window) {
        QCOMPARE(Result(Mac(0), "MODNAME"), GetResString(resProvNotSent));
        QVERIFY(LogText().contains(
            GetResString(resProvUnsent).arg(2).arg(Mac(0) + " MODNAME, " + Mac(1) + " MODNAME")));
    }
}

// "Compare with file…" marks exactly the cells that differ from the file, with the file's
// value in their tooltips, counts them in the log, and a new reading of a command ends its
// marks.
void TestProvision::gridMarksAfterCompareWithFile() {
    StartWithModules(1);
    TcxVerticalGrid* grid = FW->cxVerticalGridParams;
    ReadFirstModule();
    const QString ipcfg = Value(0, "IPCFG");
    QStringList fields = ipcfg.split(',');
    fields[1] = QStringLiteral("10.9.9.9");
    // IPCFG differs in one field, MODNAME is equal, NTP differs in all; LINKASTA (read only)
    // is left out.
    QVERIFY(
        SaveExportFile(Work("golden.txt"),
                       {ExportLine("IPCFG", fields.join(',')), ExportLine("MODNAME", Value(0, "MODNAME")),
                        QStringLiteral("AT+NTP=ON,t.example,UTC+8"), QStringLiteral("AT+LINKASTA=IDLE")}));
    QTest::mouseClick(FW->cxButtonCompareFile, Qt::LeftButton);
    QVERIFY(AnswerFileDialog(Work("golden.txt")));
    QList<QPair<QString, int>> marked;
    for (TGridRow* row : grid->Rows())
        for (int i = 0; i < row->CellCount(); ++i)
            if (grid->IsCellGoldenMarked(row, i))
                marked.append({GetsCmdWordByGridRow(row), i});
    const QList<QPair<QString, int>> expected{{"IPCFG", 1}, {"NTP", 0}, {"NTP", 1}, {"NTP", 2}};
    QCOMPARE(marked, expected);
    QVERIFY(LogText().contains(GetResString(resCompareCount).arg(2).arg(3).arg("golden.txt")));
    // The tooltip of a marked cell, as the pointer resting on it shows it.
    TGridRow* ipRow = CmdRow(grid, "IPCFG");
    grid->ScrollToRow(ipRow);
    const QPoint at = grid->CellRect(ipRow, 1).center();
    QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &help);
    QVERIFY2(QToolTip::text().startsWith(GetResString(resCompareGolden).arg("golden.txt", "10.9.9.9")),
             qPrintable(QToolTip::text()));
    // Reading the module again ends the marks of what it answered.
    FSim.Cmd(QStringLiteral("set %1 NTP ON,t.example,UTC+8").arg(Addr(0)));
    ReadFirstModule();
    for (TGridRow* row : grid->Rows())
        for (int i = 0; i < row->CellCount(); ++i)
            QVERIFY(!grid->IsCellGoldenMarked(row, i));
    QTest::mouseClick(FW->cxButtonCompareFile, Qt::LeftButton);
    QVERIFY(AnswerFileDialog(Work("golden.txt")));
    QVERIFY(LogText().contains(GetResString(resCompareCount).arg(1).arg(3).arg("golden.txt")));
}

QTEST_MAIN(TestProvision)
#include "tst_provision.moc"
