// Random operator sequences against simulated modules whose every value is their own: after
// each sequence settles, the grid shows only the values of the module it names, and every set
// a module received carries only that module's values and the operator's edit.
//
// As root the test first moves into a network namespace of its own holding only loopback, so
// that the window's search (a broadcast) cannot leave it; otherwise searches are left out.
#include "DevListDriver.h"
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "main/DevListPane.h"
#include "main/GridOps.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {
constexpr int MODULES = 4;

// A value list as the module keeps it, split at commas outside quotes, quotes removed.
QStringList Fields(const QString& AsText) {
    QStringList out;
    QString cur;
    bool quoted = false;
    for (const QChar c : AsText) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            out << std::exchange(cur, QString());
        else
            cur += c;
    }
    out << cur;
    return out;
}

// The module the grid's device row names (its hint is the MAC).
QString ShownMac(const TcxVerticalGrid* AGrid) {
    const TGridRow* row = AGrid->RowByName(TDevice::GetDevRowName(QString()));
    return row ? row->sHint() : QString();
}

int Rounds(int AiDefault) {
    const int n = qEnvironmentVariableIntValue("MODEL_ROUNDS");
    return n > 0 ? n : AiDefault;
}
} // namespace

class TestGridModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void randomOperatorSequences();

private:
    void StartWindow();
    bool Alive() const;
    void Announce();
    void RandomAction(QRandomGenerator& ARnd);
    void Click(QAction* AAction);
    void ClickModule(int AiRow, int AiColumn);
    void ExpandOrCollapse(QRandomGenerator& ARnd);
    void EditCell(QRandomGenerator& ARnd);
    bool GridModuleListed() const;
    bool Settled() const;
    // Compares the window and the modules with the simulator's state; empty when all agree.
    QString Check();
    int ModuleOfMac(const QString& AsMac) const { return FMacs.indexOf(AsMac); }
    QJsonObject SimValues(int AiModule) {
        return QJsonDocument::fromJson(FSim.Cmd(QStringLiteral("values #%1").arg(AiModule)).mid(3).toUtf8())
            .object();
    }
    TcxVerticalGrid* Grid() const { return FW->cxVerticalGridParams; }

    TSessionFixture F;
    TSimulator FSim;
    QPointer<TfrmMain> FW;
    QStringList FMacs;
    int FSets = 0; // set orders the modules received
    // What this round did, with the moment, for the message of a failure.
    QStringList FTrace;
    QElapsedTimer FClock;
    void Note(const QString& AsWhat) {
        ++FDone[AsWhat];
        FTrace << QStringLiteral("%1ms %2").arg(FClock.elapsed()).arg(AsWhat);
    }
    QMap<QString, int> FDone;
    bool FbCanSearch = false;
};

void TestGridModel::initTestCase() {
    FbCanSearch = EnterPrivateNetwork();
    if (!FbCanSearch)
        qInfo("not root or no network namespace: searches are left out");
}

void TestGridModel::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    // Short pauses, two queries a transmission: many clicks land inside a query.
    IniOpt.ATSendOrdersDelayMs = 15;
    IniOpt.ATMaxSendOrdersCount = 2;
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--loopback-ports"), QString::number(MODULES),
                         QStringLiteral("--distinct"), QStringLiteral("--catalogue"),
                         BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    // Replies cut inside lines, cut at line ends and late.
    FSim.Cmd(QStringLiteral("fault #0 split=mid"));
    FSim.Cmd(QStringLiteral("fault #1 split=lines"));
    FSim.Cmd(QStringLiteral("fault #2 delay=40"));
    FSim.Cmd(QStringLiteral("fault #3 split=mid delay=15"));
    for (const QString& m : FSim.Modules())
        FMacs << m.section(QLatin1Char('/'), 1);
}

void TestGridModel::cleanup() {
    F.Cleanup();
    FSim.Stop();
}

void TestGridModel::StartWindow() {
    FW = F.Start();
    Announce();
    // Commissioning: each click ticks the clicked module alone.
    if (!FW->cxCheckBoxAutoSingle->isChecked())
        QTest::mouseClick(FW->cxCheckBoxAutoSingle, Qt::LeftButton, {}, QPoint(5, 5));
}

bool TestGridModel::Alive() const {
    return FW && FW->CurrentSend();
}

void TestGridModel::Announce() {
    // The modules answer a search; the window may have been closed or switched meanwhile.
    if (Alive() && FW->IsUdpMode() && FW->cxListViewDevs->RowCount() == 0)
        TSessionFixture::AnnounceLoopbackModules(FW, FSim, MODULES);
}

void TestGridModel::Click(QAction* AAction) {
    auto* button = qobject_cast<QToolButton*>(FW->dxBarManager1Bar1->widgetForAction(AAction));
    if (button && button->isVisible() && button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
}

void TestGridModel::ClickModule(int AiRow, int AiColumn) {
    Note(AiColumn == 0 ? QStringLiteral("click tick") : QStringLiteral("click module"));
    ClickDevRow(FW->cxListViewDevs, AiRow, AiColumn);
}

void TestGridModel::ExpandOrCollapse(QRandomGenerator& ARnd) {
    QList<TGridRow*> catgs;
    for (TGridRow* r : Grid()->Rows())
        if (!r->IsCommand() && r->ChildCount() > 0 && GetCmdRowVisiable(r))
            catgs << r;
    if (catgs.isEmpty())
        return;
    TGridRow* row = catgs.at(int(ARnd.bounded(catgs.size())));
    Grid()->ScrollToRow(row);
    if (ClickExpandButton(Grid(), row))
        Note(QStringLiteral("expand or collapse"));
}

void TestGridModel::EditCell(QRandomGenerator& ARnd) {
    QList<QPair<TGridRow*, int>> cells;
    for (TGridRow* r : Grid()->Rows())
        if (r->IsCommand() && GetCmdRowVisiable(r))
            for (int i = 0; i < r->CellCount(); ++i)
                if (r->Cell(i).Kind == gekTextEdit)
                    cells << qMakePair(r, i);
    if (cells.isEmpty())
        return;
    const auto [row, cell] = cells.at(int(ARnd.bounded(cells.size())));
    Grid()->ScrollToRow(row);
    const QRect r = Grid()->CellRect(row, cell);
    if (r.isEmpty())
        return;
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, r.center());
    QWidget* editor = Grid()->CellEditor();
    if (!editor)
        return; // the grid is disabled while a query runs
    Note(QStringLiteral("edit"));
    const QString text = QStringLiteral("e%1").arg(ARnd.bounded(1000));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

void TestGridModel::RandomAction(QRandomGenerator& ARnd) {
    if (!Alive())
        return;
    const bool udp = FW->IsUdpMode();
    const int rows = FW->cxListViewDevs->RowCount();
    const int pick = int(ARnd.bounded(100));
    if (pick < 35) {
        if (udp && rows > 0)
            ClickModule(int(ARnd.bounded(rows)), 2);
    } else if (pick < 45) {
        // The tick box: alone, or a query of that module alone when auto single is on.
        if (udp && rows > 0)
            ClickModule(int(ARnd.bounded(rows)), 0);
    } else if (pick < 50) {
        Note(QStringLiteral("auto single"));
        QTest::mouseClick(FW->cxCheckBoxAutoSingle, Qt::LeftButton, {}, QPoint(5, 5));
    } else if (pick < 64) {
        ExpandOrCollapse(ARnd);
    } else if (pick < 88) {
        EditCell(ARnd);
    } else if (pick < 93) {
        if (!FbCanSearch || !udp)
            return;
        Note(QStringLiteral("search"));
        Click(FW->ActionSearch);
        Announce();
    } else if (pick < 98) {
        Note(QStringLiteral("switch"));
        Click(udp ? FW->ActionUseUart : FW->ActionUseUdp);
        Announce();
    } else {
        Note(QStringLiteral("close"));
        FW->close();
    }
}

bool TestGridModel::GridModuleListed() const {
    const TDevicePtr dev = FW->GridDev();
    return dev && FW->CurrentSend() && FW->CurrentSend()->GetDevices()->Contains(dev.get());
}

bool TestGridModel::Settled() const {
    if (!FW || !Grid()->isEnabled())
        return false;
    // A search drops the grid's module: what it had not answered yet never comes.
    return !GridModuleListed() || GridSettled(Grid());
}

QString TestGridModel::Check() {
    QStringList faults;
    if (const QString mac = ShownMac(Grid()); !mac.isEmpty()) {
        const int shown = ModuleOfMac(mac);
        if (shown < 0)
            faults << QStringLiteral("the grid names no listed module: %1").arg(mac);
        const QJsonObject values = shown >= 0 ? SimValues(shown) : QJsonObject();
        for (TGridRow* r : Grid()->Rows()) {
            if (!r->IsCommand() || !GetCmdRowVisiable(r))
                continue;
            const QString word = GetsCmdWordByGridRow(r);
            const TGridValueStyle style = Grid()->ValueStyle(r);
            if (style == cxStyleWaitQueryResult && !GridModuleListed())
                continue;
            if (style != cxStyleQueryResultSuccess) {
                faults << QStringLiteral("%1: style %2").arg(word).arg(style);
                continue;
            }
            const QStringList want = Fields(values.value(word).toString());
            for (int i = 0; i < r->CellCount(); ++i)
                if (Grid()->CellValue(r, i).toString() != want.value(i))
                    faults << QStringLiteral("%1[%2] shows %3, module %4 has %5")
                                  .arg(word)
                                  .arg(i)
                                  .arg(Grid()->CellValue(r, i).toString(), QString::number(shown),
                                       want.value(i));
        }
    }
    // A set may carry the module's own values (each ends in "~" and its index) and the
    // operator's edits, never another module's.
    static const QRegularExpression edit(QStringLiteral("^e\\d+$"));
    for (int m = 0; m < MODULES; ++m) {
        const QString own = QStringLiteral("~%1").arg(m);
        const QJsonArray sets =
            QJsonDocument::fromJson(FSim.Cmd(QStringLiteral("sets #%1").arg(m)).mid(3).toUtf8()).array();
        for (const QJsonValue& s : sets) {
            const QStringList fields = Fields(s.toArray().at(1).toString());
            for (const QString& f : fields)
                if (!f.endsWith(own) && !edit.match(f).hasMatch())
                    faults << QStringLiteral("module %1 received %2=%3")
                                  .arg(m)
                                  .arg(s.toArray().at(0).toString(), fields.join(QLatin1Char(',')));
        }
        FSets += int(sets.size());
    }
    return faults.join(QStringLiteral("; "));
}

void TestGridModel::randomOperatorSequences() {
    const quint32 seed = qEnvironmentVariableIsSet("MODEL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("MODEL_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator rnd(seed);
    const int rounds = Rounds(150);
    StartWindow();
    for (int round = 0; round < rounds; ++round) {
        const QString where = QStringLiteral("MODEL_SEED=%1, round %2").arg(seed).arg(round);
        const int steps = 2 + int(rnd.bounded(5));
        FTrace.clear();
        FClock.start();
        // Each action fires at a random moment: most land inside another one's pauses.
        int pending = steps;
        QObject ctx;
        for (int step = 0; step < steps; ++step)
            QTimer::singleShot(int(rnd.bounded(250)), &ctx, [this, &rnd, &pending] {
                RandomAction(rnd);
                --pending;
            });
        QVERIFY2(QTest::qWaitFor([&pending] { return pending == 0; }, 20000), qPrintable(where));
        if (!Alive()) {
            F.Finish();
            StartWindow();
        }
        if (!FW->IsUdpMode())
            Click(FW->ActionUseUdp);
        Announce();
        // As often, the operator waits for the values and then edits one.
        if (rnd.bounded(2) && QTest::qWaitFor([this] { return Settled(); }, 5000))
            EditCell(rnd);
        QVERIFY2(QTest::qWaitFor([this] { return Settled(); }, 5000),
                 qPrintable(where + QStringLiteral(": never settled after: ") +
                            FTrace.join(QStringLiteral(", "))));
        FTrace << QStringLiteral("%1ms settled, module listed: %2")
                      .arg(FClock.elapsed())
                      .arg(GridModuleListed());
        // Late replies and the answers to the last edit.
        QTest::qWait(80);
        const QString faults = Check();
        QVERIFY2(faults.isEmpty(),
                 qPrintable(where + QStringLiteral(": ") + faults + QStringLiteral("\nafter: ") +
                            FTrace.join(QStringLiteral(", "))));
    }
    qInfo() << rounds << "sequences:" << FDone << FSets << "sets received";
    QVERIFY(FDone.value(QStringLiteral("edit")) > 0 && FDone.value(QStringLiteral("click module")) > 0);
}

QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
