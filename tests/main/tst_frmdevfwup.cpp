#include "FakeFwUpSubject.h"
#include "SessionFixture.h"
#include "fwup/DevFwUp.h"
#include "i18n/LanguageRes.h"
#include "main/FrmDevFwUp.h"
#include "main/StepBar.h"
#include "settings/IniFwUp.h"
#include "util/ProFun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

namespace {
const QString MAC = QStringLiteral("02A0B1C2D3E4");
const QString DEV_IP = QStringLiteral("10.9.0.2");
const QString SVR_IP = QStringLiteral("10.9.0.1");

TBootpPacket Request(const QString& AsMac, const QByteArray& ATag) {
    TBootpPacket p;
    p.ucOp = 1;
    p.ucHType = 1;
    p.ucHLen = 6;
    std::memcpy(p.pucCHAddr, QByteArray::fromHex(AsMac.toLatin1()).constData(), 6);
    std::memcpy(p.pcSName, ATag.constData(), 4);
    return p;
}
} // namespace

// The dialog on a fake server and the procedure's replaceable clock; then the main window's
// side (server on first use, the two ways in, the server's end).
class TstFrmDevFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionsFromLanguage();
    void procedureTable_data();
    void procedureTable();
    void macTypedWithBlanksAndLowerCase();
    void macFormsOfTheCommandLine_data();
    void macFormsOfTheCommandLine();
    void refusedStartSaysWhy_data();
    void refusedStartSaysWhy();
    void twoDialogsForOneModuleIp();
    void restartAfterEnd();
    void progressUnderStepBar();
    void closingDuringTheTransfer_data();
    void closingDuringTheTransfer();
    void fileEntryHint();
    void randomEventsAroundTheCountdowns();
    void windowManualUpgradeFromSavedValues();
    void windowDeviceUpgradeAndServerLifetime();
    void screenshot();

private:
    TFrmDevFwUp* Dialog(const std::shared_ptr<TFakeFwUpSubject>& ASubject = nullptr);
    void Run(TFrmDevFwUp* ADlg, const QStringList& AEvents);
    QString WriteFile(const QByteArray& AContent);
    // Clicks AButton of the next question box once it is shown; its text goes to FsAsked.
    void AnswerNextQuestion(QMessageBox::StandardButton AButton);
    QString FsAsked;
    int FiAsked = 0;

    QTemporaryDir FDir;
    std::shared_ptr<TFakeFwUpSubject> FSubject;
    QList<QPointer<TFrmDevFwUp>> FDialogs;
    qint64 FNow = 0;
    int FiFile = 0;
    TSessionFixture F;
};

void TstFrmDevFwUp::init() {
    IniFwUp = TIniFwUp();
    FSubject = std::make_shared<TFakeFwUpSubject>();
    FNow = 0;
}

void TstFrmDevFwUp::cleanup() {
    for (const auto& d : std::as_const(FDialogs))
        delete d.data();
    FDialogs.clear();
    FSubject.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TstFrmDevFwUp::WriteFile(const QByteArray& AContent) {
    const QString path = FDir.filePath(QStringLiteral("fw%1.bin").arg(++FiFile));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(AContent);
    return path;
}

TFrmDevFwUp* TstFrmDevFwUp::Dialog(const std::shared_ptr<TFakeFwUpSubject>& ASubject) {
    auto* d = new TFrmDevFwUp(nullptr, ASubject ? ASubject : FSubject);
    d->Procedure()->SetClock([this] { return FNow; });
    d->ParamInit(WriteFile("AB12firmware-image"), MAC, DEV_IP, SVR_IP, 1);
    d->cxCheckBoxNoChkMac->setChecked(false);
    FDialogs << d;
    return d;
}

// Events: tick:SECONDS (clock, then a timer tick), bootp:MAC:TAG, read, done:1 / done:0.
void TstFrmDevFwUp::Run(TFrmDevFwUp* ADlg, const QStringList& AEvents) {
    TDevFwUp* p = ADlg->Procedure();
    for (const QString& e : AEvents) {
        const QStringList f = e.split(QLatin1Char(':'));
        if (f[0] == QLatin1String("tick")) {
            FNow = f[1].toLongLong() * 1000;
            p->TimerGlbTimer();
        } else if (f[0] == QLatin1String("bootp")) {
            p->HandleBootpPkt(Request(f[1], f[2].toLatin1()), TIdSocketHandle{SVR_IP, 67, "0.0.0.0", 68, 1});
        } else if (f[0] == QLatin1String("read")) {
            bool grant = false;
            std::unique_ptr<QIODevice> stream;
            p->HandleReadFile(TPeerInfo{DEV_IP, 2000}, grant, stream);
        } else if (f[0] == QLatin1String("done")) {
            p->HandleTftpTransferComplete(f[1] == QLatin1String("1"), TPeerInfo{DEV_IP, 2000});
        }
    }
    QCoreApplication::sendPostedEvents();
}

void TstFrmDevFwUp::captionsFromLanguage() {
    TFrmDevFwUp* d = Dialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Firmware upgrade"));
    QCOMPARE(d->cxLabelDevMac->text(), QStringLiteral("Device MAC:"));
    QCOMPARE(d->cxLabelDevIp->text(), QStringLiteral("Device IP:"));
    QCOMPARE(d->cxLabelLoIp->text(), QStringLiteral("Local IP"));
    QCOMPARE(d->cxLabelFile->text(), QStringLiteral("Firmware:"));
    QCOMPARE(d->cxCheckBoxNoChkMac->text(), QStringLiteral("Do not veify MAC"));
    QCOMPARE(d->cxButtonStartUp->text(), QStringLiteral("Start upgrade"));
    QCOMPARE(d->RzPathBar1->caption(2), QStringLiteral("3. Transfer the file"));
    QCOMPARE(d->size(), QSize(580, 203));
    QVERIFY(!d->isModal());
    QVERIFY(d->isVisible());
    QCOMPARE(TFrmDevFwUp::FileFilter(), QStringLiteral("Bin File (*.bin);;All File (*.*)"));
}

// The bar after each sequence of events: per step its state (W waiting, A under way, D done,
// F failed) and caption.
void TstFrmDevFwUp::procedureTable_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("bar");
    QTest::addColumn<bool>("startEnabled");
    const QString ok = QStringLiteral("bootp:%1:AB12").arg(MAC);
    const QString other = QStringLiteral("bootp:020000000001:AB12");
    const QString s1 = QStringLiteral("1. Enter upgrade state"),
                  s2 = QStringLiteral("2. Verify upgrade info"), s3 = QStringLiteral("3. Transfer the file");
    const QString w2 = "W:" + s2, w3 = "W:" + s3, d1 = "D:" + s1 + "(success)", d2 = "D:" + s2 + "(success)";
    const QString otherMac = "W:" + s2 + "(MAC does not match: 020000000001)";
    QTest::newRow("start accepted") << QStringList() << QStringList{"A:" + s1, w2, w3} << false;
    QTest::newRow("tick while waiting for BOOTP")
        << QStringList{"tick:1"} << QStringList{"A:" + s1 + "(29s,Please wait a moment)", w2, w3} << false;
    QTest::newRow("no BOOTP request in time")
        << QStringList{"tick:31"} << QStringList{"F:" + s1 + "(Timeout30s,failure)", w2, w3} << true;
    QTest::newRow("request with another MAC")
        << QStringList{other} << QStringList{"A:" + s1, otherMac, w3} << false;
    QTest::newRow("another MAC, the wait goes on")
        << QStringList{"tick:2", other, "tick:5"}
        << QStringList{"A:" + s1 + "(25s,Please wait a moment)", otherMac, w3} << false;
    QTest::newRow("another MAC, then the timeout names it")
        << QStringList{other, "tick:31"}
        << QStringList{"F:" + s1 + "(Timeout30s,failure; MAC does not match: 020000000001)", otherMac, w3}
        << true;
    QTest::newRow("request with another tag ends the countdown")
        << QStringList{"tick:2", QStringLiteral("bootp:%1:XY99").arg(MAC), "tick:5"}
        << QStringList{d1, "F:" + s2 + "(Firmware does not match)", w3} << true;
    QTest::newRow("request accepted, reply sent")
        << QStringList{ok} << QStringList{d1, "A:" + s2, w3} << false;
    QTest::newRow("tick while waiting for TFTP")
        << QStringList{ok, "tick:2"} << QStringList{d1, "A:" + s2 + "(28s,Please wait a moment)", w3}
        << false;
    QTest::newRow("no TFTP request in time")
        << QStringList{ok, "tick:31"} << QStringList{d1, "F:" + s2 + "(Timeout30s,failure)", w3} << true;
    QTest::newRow("read request granted")
        << QStringList{ok, "tick:3", "read", "tick:5"}
        << QStringList{d1, d2, "A:" + s3 + "(Please wait patiently...)"} << false;
    QTest::newRow("transfer succeeded")
        << QStringList{ok, "read", "done:1"} << QStringList{d1, d2, "D:" + s3 + "(success)"} << true;
    QTest::newRow("transfer failed") << QStringList{ok, "read", "done:0"}
                                     << QStringList{d1, d2, "F:" + s3 + "(failure)"} << true;
    // Ended: a late tick or request changes nothing.
    QTest::newRow("request after the end") << QStringList{"tick:31", ok, "tick:33"}
                                           << QStringList{"F:" + s1 + "(Timeout30s,failure)", w2, w3} << true;
}

void TstFrmDevFwUp::procedureTable() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, bar);
    QFETCH(bool, startEnabled);
    TFrmDevFwUp* d = Dialog();
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    Run(d, events);
    QStringList shown;
    for (int i = 0; i < TDevFwUp::STEP_COUNT; ++i) {
        const TStepBar::TState st = d->RzPathBar1->state(i);
        shown << QString(QLatin1Char("WADF"[st])) + QLatin1Char(':') + d->RzPathBar1->caption(i);
        QCOMPARE(d->RzPathBar1->hasErrorMark(i), st == TStepBar::Failed);
    }
    QCOMPARE(shown, bar);
    QCOMPARE(d->cxButtonStartUp->isEnabled(), startEnabled);
    // Long captions take a second row inside the dialog rather than being cut.
    QTRY_VERIFY(d->RzPathBar1->captionsWhole());
    QVERIFY(d->rect().contains(d->RzPathBar1->geometry()));
}

void TstFrmDevFwUp::macTypedWithBlanksAndLowerCase() {
    TFrmDevFwUp* d = Dialog();
    d->cxTextEditDevMac->clear();
    QTest::keyClicks(d->cxTextEditDevMac, QStringLiteral("00 80 e1 12 34 5f"));
    QCOMPARE(d->cxTextEditDevMac->text(), QStringLiteral("00 80 E1 12 34 5F"));
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    QCOMPARE(FSubject->modeSwitches, QStringList{QStringLiteral("0080E112345F 10.9.0.2 1")});
    QCOMPARE(IniFwUp.FwUpDevMac, QStringLiteral("0080E112345F"));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!d->cxButtonStartUp->isEnabled());
}

// The MAC as atconfig-cli takes it (--mac): separators ":", "-" and spaces, any case.
void TstFrmDevFwUp::macFormsOfTheCommandLine_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("colons") << "02:a0:b1:c2:d3:e4";
    QTest::newRow("dashes") << "02-A0-B1-C2-D3-E4";
    QTest::newRow("spaces") << "02 a0 b1 c2 d3 e4";
    QTest::newRow("mixed, padded") << " 02:A0-b1 C2d3E4 ";
    QTest::newRow("bare") << "02a0b1c2d3e4";
}

void TstFrmDevFwUp::macFormsOfTheCommandLine() {
    QFETCH(QString, typed);
    TFrmDevFwUp* d = Dialog();
    d->cxTextEditDevMac->clear();
    QTest::keyClicks(d->cxTextEditDevMac, typed);
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(FSubject->modeSwitches, QStringList{QStringLiteral("02A0B1C2D3E4 10.9.0.2 1")});
    QCOMPARE(IniFwUp.FwUpDevMac, MAC);
    QVERIFY(d->cxLabelRefused->text().isEmpty());
    QCOMPARE(NormalizeMacText(typed), MAC); // the command line's reading
}

// Each refusal of the start button is said beside the step bar, in the current language,
// and nothing is switched; the next start that succeeds clears it.
void TstFrmDevFwUp::refusedStartSaysWhy_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("devIp");
    QTest::addColumn<QString>("file"); // ok, missing, folder, short, unreadable
    QTest::addColumn<bool>("serverStarts");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("reason");
    QTest::newRow("five bytes of MAC")
        << "02:A0:B1:C2:D3" << DEV_IP << "ok" << true << false << false << int(frBadMac);
    QTest::newRow("not hex") << "02A0B1C2D3EG" << DEV_IP << "ok" << true << false << true << int(frBadMac);
    QTest::newRow("device IP") << MAC << "10.9.0"
                               << "ok" << true << false << false << int(frBadDevIp);
    QTest::newRow("no file") << MAC << DEV_IP << "missing" << true << false << false << int(frNoFile);
    QTest::newRow("a folder") << MAC << DEV_IP << "folder" << true << false << true << int(frNoFile);
    QTest::newRow("short file") << MAC << DEV_IP << "short" << true << false << false << int(frShortFile);
    QTest::newRow("unreadable file") << MAC << DEV_IP << "unreadable" << true << false << false
                                     << int(frUnreadableFile);
    QTest::newRow("port held") << MAC << DEV_IP << "ok" << false << false << false << int(frPortHeld);
    QTest::newRow("port held, in Chinese")
        << MAC << DEV_IP << "ok" << false << false << true << int(frPortHeld);
    QTest::newRow("device IP busy") << MAC << DEV_IP << "ok" << true << true << false << int(frDevBusy);
}

void TstFrmDevFwUp::refusedStartSaysWhy() {
    QFETCH(QString, mac);
    QFETCH(QString, devIp);
    QFETCH(QString, file);
    QFETCH(bool, serverStarts);
    QFETCH(bool, busy);
    QFETCH(bool, chinese);
    QFETCH(int, reason);
    QString path = WriteFile("AB12firmware-image");
    if (file == QLatin1String("missing"))
        path = FDir.filePath(QStringLiteral("none.bin"));
    else if (file == QLatin1String("folder"))
        path = FDir.path();
    else if (file == QLatin1String("short"))
        path = WriteFile("AB1");
    else if (file == QLatin1String("unreadable")) {
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("running with privileges that read any file");
    }
    if (busy)
        QTest::mouseClick(Dialog()->cxButtonStartUp, Qt::LeftButton); // takes DEV_IP
    const int switches = int(FSubject->modeSwitches.size());
    FSubject->active = false;
    FSubject->startOk = serverStarts;
    if (chinese) {
        QHash<QString, QString> zh;
        for (const TResString* r : AllResStrings())
            zh.insert(QLatin1String(r->key), DefaultChineseText(*r));
        SetResReplacements(zh);
    }
    const auto english = qScopeGuard([] { SetResReplacements({}); });
    TFrmDevFwUp* d = Dialog();
    d->ParamInit(path, QString(), devIp, SVR_IP, 1);
    QCoreApplication::sendPostedEvents();
    QTest::keyClicks(d->cxTextEditDevMac, mac);
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(int(d->Procedure()->StartRefusal()), reason);
    const QString said = TDevFwUp::RefusalText(TFwUpRefusal(reason));
    QVERIFY(!said.isEmpty());
    QCOMPARE(said.contains(QString::fromUtf8("未开始")), chinese);
    QCOMPARE(d->cxLabelRefused->text(), said);
    QVERIFY(d->cxLabelRefused->isVisible());
    // Beside the bar, and whole: not cut by the dialog's fixed size.
    QTRY_VERIFY(d->cxLabelRefused->heightForWidth(d->cxLabelRefused->width()) <= d->cxLabelRefused->height());
    QVERIFY(d->cxLabelRefused->geometry().bottom() <= d->RzPathBar1->geometry().top());
    QVERIFY(d->rect().contains(d->cxLabelRefused->geometry()));
    QVERIFY(d->cxButtonStartUp->isEnabled());
    QCOMPARE(int(FSubject->modeSwitches.size()), switches);
    // Mended entries start, and the reason goes.
    FSubject->startOk = true;
    if (busy)
        FDialogs.first()->close();
    d->ParamInit(WriteFile("AB12firmware-image"), MAC, DEV_IP, SVR_IP, 1);
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(int(d->Procedure()->StartRefusal()), int(frNone));
    QVERIFY(d->cxLabelRefused->text().isEmpty());
    QCOMPARE(int(FSubject->modeSwitches.size()), switches + 1);
}

void TstFrmDevFwUp::twoDialogsForOneModuleIp() {
    TFrmDevFwUp* first = Dialog();
    TFrmDevFwUp* second = Dialog();
    QTest::mouseClick(first->cxButtonStartUp, Qt::LeftButton);
    QTest::mouseClick(second->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!first->cxButtonStartUp->isEnabled());
    QVERIFY(second->cxButtonStartUp->isEnabled()); // refused: the module is taken
    QCOMPARE(second->RzPathBar1->caption(0), QStringLiteral("1. Enter upgrade state"));
    QCOMPARE(FSubject->modeSwitches.size(), 1);
    first->close(); // leaves the server, stays alive hidden
    QVERIFY(!first->isVisible());
    QVERIFY(FSubject->observers.isEmpty());
    QTest::mouseClick(second->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!second->cxButtonStartUp->isEnabled());
    QCOMPARE(FSubject->modeSwitches.size(), 2);
}

void TstFrmDevFwUp::restartAfterEnd() {
    TFrmDevFwUp* d = Dialog();
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    Run(d, {"tick:31"});
    QVERIFY(d->RzPathBar1->hasErrorMark(0));
    QCOMPARE(FSubject->observers.size(), 1); // ended, still registered
    FNow = 40000;
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();
    // Unregistered (the last observer: the server stopped), started again, registered.
    QCOMPARE(FSubject->starts, 2);
    QCOMPARE(FSubject->observers.size(), 1);
    QVERIFY(!d->cxButtonStartUp->isEnabled());
    for (int i = 0; i < TDevFwUp::STEP_COUNT; ++i) {
        QVERIFY(!d->RzPathBar1->hasErrorMark(i));
        QCOMPARE(d->RzPathBar1->caption(i), TDevFwUp::StepName(i));
    }
    Run(d, {"tick:41"});
    QCOMPARE(d->RzPathBar1->caption(0), QStringLiteral("1. Enter upgrade state(29s,Please wait a moment)"));
}

void TstFrmDevFwUp::progressUnderStepBar() {
    TFrmDevFwUp* d = Dialog();
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    Run(d, {QStringLiteral("bootp:%1:AB12").arg(MAC), "read"});
    FNow += 2000;
    d->Procedure()->HandleTftpProgress(TPeerInfo{DEV_IP, 2000}, 1048576, 2097152);
    d->Procedure()->HandleTftpProgress(TPeerInfo{QStringLiteral("10.9.0.3"), 5}, 5, 10); // another module
    QCoreApplication::sendPostedEvents();
    QCOMPARE(d->cxLabelProgress->text(), QStringLiteral("1,048,576 / 2,097,152 bytes (50%)  512.0 kB/s"));
    Run(d, {"done:1"});
    QCOMPARE(d->RzPathBar1->caption(2), QStringLiteral("3. Transfer the file(success)"));
    QVERIFY(d->cxLabelProgress->text().startsWith(QStringLiteral("1,048,576")));
}

void TstFrmDevFwUp::AnswerNextQuestion(QMessageBox::StandardButton AButton) {
    QTimer::singleShot(0, this, [this, AButton] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++FiAsked;
        FsAsked = box->text();
        QTest::mouseClick(box->button(AButton), Qt::LeftButton);
    });
}

// Closing the dialog (Escape) or the main window while the file is sent asks first; "No" keeps
// the transfer, "Yes" ends it, said in red with the bytes sent. A transfer that fails says the
// same; nothing is asked before the transfer or after its end.
void TstFrmDevFwUp::closingDuringTheTransfer_data() {
    QTest::addColumn<QString>("close"); // escape, window, none
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("answer");  // a QMessageBox button, 0 when nothing is to be asked
    QTest::addColumn<bool>("goesOn"); // the transfer still runs afterwards
    const QStringList sending{QStringLiteral("bootp:%1:AB12").arg(MAC), "read", "progress"};
    QTest::newRow("dialog, no") << "escape" << sending << int(QMessageBox::No) << true;
    QTest::newRow("dialog, yes") << "escape" << sending << int(QMessageBox::Yes) << false;
    QTest::newRow("window, no") << "window" << sending << int(QMessageBox::No) << true;
    QTest::newRow("window, yes") << "window" << sending << int(QMessageBox::Yes) << false;
    QTest::newRow("dialog, waiting for BOOTP") << "escape" << QStringList{"tick:3"} << 0 << false;
    QTest::newRow("window, transfer ended") << "window" << (sending + QStringList{"done:1"}) << 0 << false;
    QTest::newRow("transfer failed") << "none" << (sending + QStringList{"done:0"}) << 0 << false;
}

void TstFrmDevFwUp::closingDuringTheTransfer() {
    QFETCH(QString, close);
    QFETCH(QStringList, events);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    TfrmMain* w = nullptr;
    if (close == QLatin1String("window")) {
        F.Init(0);
        w = F.Start();
    }
    const auto cleanup = qScopeGuard([this, w] {
        if (w)
            F.Cleanup();
    });
    auto* d = new TFrmDevFwUp(w, FSubject);
    d->Procedure()->SetClock([this] { return FNow; });
    d->ParamInit(WriteFile("AB12" + QByteArray(2097152, 'x')), MAC, DEV_IP, SVR_IP, 1);
    FDialogs << d;
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    const bool progress = events.removeAll(QStringLiteral("progress")) > 0;
    const int at = int(events.indexOf(QStringLiteral("read")));
    Run(d, events.mid(0, at + 1));
    if (progress) {
        FNow += 1000;
        d->Procedure()->HandleTftpProgress(TPeerInfo{DEV_IP, 2000}, 1048576, 2097152);
    }
    Run(d, events.mid(at + 1));
    FiAsked = 0;
    FsAsked.clear();
    // What the server has acknowledged when it stops sending, past the last progress report.
    FSubject->cancelledAt = 1234567;
    if (answer)
        AnswerNextQuestion(QMessageBox::StandardButton(answer));
    if (close == QLatin1String("escape")) {
        d->activateWindow();
        d->cxButtonStartUp->setFocus();
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
    } else if (close == QLatin1String("window")) {
        w->close();
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(FiAsked, answer ? 1 : 0);
    const QString bytes = QStringLiteral("1,048,576 / 2,097,152 bytes (50%)");
    if (answer)
        QVERIFY2(FsAsked.contains(QStringLiteral("%1: %2").arg(DEV_IP, bytes)), qPrintable(FsAsked));
    QCOMPARE(d->Procedure()->Transferring(), goesOn);
    if (goesOn) {
        QVERIFY(d->isVisible());
        QVERIFY(!w || w->isVisible());
        QCOMPARE(d->RzPathBar1->state(2), TStepBar::Active);
        QVERIFY(FSubject->givenUp.isEmpty());
        QCOMPARE(FSubject->observers.size(), 1);
        Run(d, {"done:1"}); // and it ends as it would have
        QCOMPARE(d->RzPathBar1->caption(2), QStringLiteral("3. Transfer the file(success)"));
        return;
    }
    if (close != QLatin1String("none"))
        QVERIFY(!(w ? w->isVisible() : d->isVisible()));
    const bool given = answer || close == QLatin1String("none");
    QCOMPARE(FSubject->givenUp.size(), given ? 1 : 0);
    // The server stops sending when the operator gives up; a failed transfer has stopped.
    QCOMPARE(FSubject->cancelled, answer ? QStringList{DEV_IP} : QStringList());
    if (!given)
        return;
    // Said in red in the dialog, and to the server, which logs it.
    const QString said =
        QStringLiteral("Transfer to %1 given up: %2 sent")
            .arg(DEV_IP, answer ? QStringLiteral("1,234,567 / 2,097,152 bytes (58%)") : bytes);
    QCOMPARE(d->cxLabelProgress->text(), said);
    QVERIFY(d->cxLabelProgress->styleSheet().contains(QStringLiteral("red")));
    QCOMPARE(FSubject->givenUp.first(), QStringLiteral("%1 %2").arg(DEV_IP, said));
    QCOMPARE(d->RzPathBar1->state(2), TStepBar::Failed);
    QCOMPARE(d->RzPathBar1->caption(2), answer ? QStringLiteral("3. Transfer the file(given up)")
                                               : QStringLiteral("3. Transfer the file(failure)"));
    QVERIFY(d->cxButtonStartUp->isEnabled());
}

void TstFrmDevFwUp::fileEntryHint() {
    TFrmDevFwUp* d = Dialog();
    d->cxButtonEditFile->setText(FDir.filePath(QStringLiteral("missing.bin")));
    QCOMPARE(d->cxButtonEditFile->toolTip(), QStringLiteral("Please specify correct file"));
    const QString file = WriteFile("AB12x");
    d->cxButtonEditFile->setText(file);
    QCOMPARE(d->cxButtonEditFile->toolTip(), file);
    QCOMPARE(IniFwUp.FwUpPath, file);
}

// Ticks, requests, transfer ends and progress from a network thread, restarts, closing and
// deleting the dialog, each at a random point of the two 30-second waits (the clock jumps).
void TstFrmDevFwUp::randomEventsAroundTheCountdowns() {
    const int rounds = 300;
    QRandomGenerator rnd(14);
    std::atomic<qint64> now{0};
    const TPeerInfo peer{DEV_IP, 2000};
    const TIdSocketHandle binding{SVR_IP, 67, "0.0.0.0", 68, 1};
    int deleted = 0, fromThread = 0, ended = 0;
    for (int round = 0; round < rounds; ++round) {
        QPointer<TFrmDevFwUp> d = Dialog();
        d->Procedure()->SetClock([&now] { return now.load(); });
        // Between two starts the procedure ends at most once.
        int endsSinceStart = 0;
        bool twice = false;
        connect(d->Procedure(), &TDevFwUp::bEnableChanged, d, [&](bool AbOn) {
            if (AbOn)
                endsSinceStart = 0;
        });
        connect(d->Procedure(), &TDevFwUp::ProcedureEnded, d, [&] {
            twice = twice || ++endsSinceStart > 1;
            ++ended;
        });
        QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
        std::thread net;
        for (int step = 0; step < 12 && d; ++step) {
            TDevFwUp* p = d->Procedure();
            switch (rnd.bounded(20)) {
            case 0:
            case 1:
            case 2:
            case 3:
                now += qint64(rnd.bounded(36000));
                p->TimerGlbTimer();
                break;
            case 4:
            case 5:
                p->HandleBootpPkt(Request(rnd.bounded(4) ? MAC : QStringLiteral("020000000001"),
                                          rnd.bounded(4) ? QByteArray("AB12") : QByteArray("XY99")),
                                  binding);
                break;
            case 6:
            case 7: {
                bool grant = false;
                std::unique_ptr<QIODevice> stream;
                p->HandleReadFile(peer, grant, stream);
                break;
            }
            case 8:
            case 9:
                p->HandleTftpTransferComplete(rnd.bounded(2) == 0, peer);
                break;
            case 10:
            case 11:
                QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
                break;
            case 12:
                // Asked when the file is being sent: either answer.
                AnswerNextQuestion(rnd.bounded(2) ? QMessageBox::Yes : QMessageBox::No);
                d->close();
                break;
            case 13:
                ++deleted;
                delete d.data();
                break;
            default: {
                // The server's threads hold the procedure while the dialog may go.
                if (net.joinable() || FSubject->observers.isEmpty())
                    break;
                ++fromThread;
                const PIObserver_FwUp held = FSubject->observers.first();
                const quint32 seed = rnd.generate();
                net = std::thread([held, peer, binding, seed] {
                    QRandomGenerator r(seed);
                    for (int i = 0; i < 20; ++i) {
                        bool grant = false;
                        std::unique_ptr<QIODevice> stream;
                        switch (r.bounded(4)) {
                        case 0:
                            held->HandleBootpPkt(Request(MAC, "AB12"), binding);
                            break;
                        case 1:
                            held->HandleReadFile(peer, grant, stream);
                            break;
                        case 2:
                            held->HandleTftpProgress(peer, i * 512, 10240);
                            break;
                        default:
                            held->HandleTftpTransferComplete(r.bounded(2) == 0, peer);
                        }
                    }
                });
            }
            }
            QCoreApplication::processEvents();
        }
        if (net.joinable())
            net.join();
        QCoreApplication::processEvents();
        QVERIFY2(!twice, qPrintable(QStringLiteral("round %1").arg(round)));
        delete d.data();
        FSubject->observers.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qInfo("%d rounds: %d procedure ends, %d dialogs deleted mid-way, %d rounds with a network thread", rounds,
          ended, deleted, fromThread);
    QVERIFY(deleted > 0 && fromThread > 0 && ended > 0);
}

void TstFrmDevFwUp::windowManualUpgradeFromSavedValues() {
    F.Init(0);
    TfrmMain* w = F.Start({{QStringLiteral("eth_fw_up_enable"), QStringLiteral("1")}});
    QVERIFY(w->ActionFwUp->isVisible() && w->ActionFwUp->isEnabled());
    IniFwUp.FwUpDevMac = MAC;
    IniFwUp.FwUpDevIp = DEV_IP;
    IniFwUp.FwUpLoIp = SVR_IP;
    IniFwUp.FwUpPath = WriteFile("AB12x");
    IniFwUp.FwUpChkMac = false;
    w->ActionFwUp->trigger();
    const QList<TFrmDevFwUp*> dlgs = w->findChildren<TFrmDevFwUp*>();
    QCOMPARE(dlgs.size(), 1);
    TFrmDevFwUp* d = dlgs.first();
    QCOMPARE(d->cxTextEditDevMac->text(), MAC);
    QCOMPARE(d->cxTextEditDevIp->text(), DEV_IP);
    QCOMPARE(d->cxComboBoxLoIp->currentText(), SVR_IP);
    QCOMPARE(d->cxButtonEditFile->text(), IniFwUp.FwUpPath);
    QVERIFY(!d->cxCheckBoxNoChkMac->isChecked());
    QCOMPARE(d->Procedure()->iBindingIndex(), -1);
    QVERIFY(d->isVisible());
    QVERIFY(!w->ActionFwUp->isChecked());
    F.Cleanup();
}

void TstFrmDevFwUp::windowDeviceUpgradeAndServerLifetime() {
    F.Init(0);
    TfrmMain* w = F.Start();
    const std::weak_ptr<ISubject_FwUp> svr = w->GetFwUpSubject();
    QCOMPARE(w->GetFwUpSubject(), svr.lock()); // one server
    TFrmDevFwUp* a = w->OpenFwUpDialog(MAC, DEV_IP, SVR_IP, 2);
    TFrmDevFwUp* b = w->OpenFwUpDialog(QStringLiteral("02A0B1C2D3E5"), QStringLiteral("10.9.0.3"), SVR_IP, 0);
    QCOMPARE(a->cxTextEditDevIp->text(), DEV_IP);
    QCOMPARE(a->Procedure()->iBindingIndex(), 2);
    QCOMPARE(b->cxTextEditDevMac->text(), QStringLiteral("02A0B1C2D3E5"));
    QCOMPARE(w->findChildren<TFrmDevFwUp*>().size(), 2);
    a->close();
    QVERIFY(!svr.expired()); // the window still holds it
    F.Cleanup();             // the window and both dialogs go
    QVERIFY(svr.expired());
}

// With ATCONFIG_FWUP_SHOT=FILE.png: the dialog after a finished upgrade, for the docs.
void TstFrmDevFwUp::screenshot() {
    const QString out = qEnvironmentVariable("ATCONFIG_FWUP_SHOT");
    if (out.isEmpty())
        QSKIP("set ATCONFIG_FWUP_SHOT to save a picture of the dialog");
    TFrmDevFwUp* d = Dialog();
    QTest::mouseClick(d->cxButtonStartUp, Qt::LeftButton);
    Run(d, {QStringLiteral("bootp:%1:AB12").arg(MAC), "tick:1", "read"});
    FNow = 3400;
    d->Procedure()->HandleTftpProgress(TPeerInfo{DEV_IP, 2000}, 2097152, 2097152);
    Run(d, {"done:1"});
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QTest::qWait(300);
    QVERIFY(d->grab().save(out));
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TstFrmDevFwUp t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_frmdevfwup.moc"
