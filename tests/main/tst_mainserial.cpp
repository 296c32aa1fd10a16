// The serial settings bar while the port is open: typed baud rates applied or refused, a
// setting the terminal refuses, another port name, a file that is no serial port.
#include "GridDriver.h"
#include "SessionFixture.h"
#include "TransportTestUtil.h"

#include "catalogue/Sqlite.h"
#include "i18n/LanguageRes.h"
#include "main/DropDownCombo.h"
#include "main/LogViewWidget.h"
#include "main/ParamGrid.h"
#include "settings/IniOpt.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QToolBar>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QList<QPair<QString, QString>> SERIAL_START = {
    {QStringLiteral("default_use_udp"), QStringLiteral("0")}};

// A pseudo-terminal whose other side the test holds; its name is what the window opens.
struct TPty {
    int master = -1;
    QString name;
    TPty() {
        int slave = -1;
        char buf[128] = {};
        if (::openpty(&master, &slave, buf, nullptr, nullptr) != 0)
            return;
        ::close(slave);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        name = QString::fromLocal8Bit(buf);
    }
    ~TPty() {
        if (master >= 0)
            ::close(master);
    }
    QByteArray Read() const {
        QByteArray got;
        char buf[256];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            got += QByteArray(buf, int(n));
        return got;
    }
};

// The terminal's own output speed, as its driver holds it.
speed_t SpeedOf(const QString& AsPort) {
    const int fd = ::open(QFile::encodeName(AsPort).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return B0;
    termios t{};
    const bool ok = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    return ok ? cfgetospeed(&t) : B0;
}
} // namespace

class TestMainSerial : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typedBaudRate_data();
    void typedBaudRate();
    void parityTheTerminalRefuses();
    void anotherPortWhileOpen();

private:
    // Opens the serial drop-down as the toolbar's arrow does.
    void ShowBar() {
        FW->ShowSerialDropDown();
        QVERIFY(QTest::qWaitForWindowExposed(FW->dxBarPopupMenuSerial));
    }
    // Replaces the text of an editable box by keys, ended by Enter.
    void Type(QComboBox* ABox, const QString& AsText) {
        ShowBar();
        QLineEdit* e = ABox->lineEdit();
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, AsText);
        QTest::keyClick(e, Qt::Key_Return);
        FW->dxBarPopupMenuSerial->close();
    }
    void ClickAction(QAction* AAction) {
        QWidget* b = FW->dxBarManager1Bar1->widgetForAction(AAction);
        QVERIFY(b && b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 4, b->height() / 2));
    }
    void OpenPort(const QString& AsPort) {
        Type(FW->dxBarComboCommName, AsPort);
        ClickAction(FW->ActionUartOpen);
        FW->dxBarPopupMenuSerial->close();
        QVERIFY(FW->CurrentSend()->GetIsActive());
    }
    QString LogText() const { return FW->cxRichEditLog->toPlainText(); }
    // Log lines written since ABefore lines.
    QString LogSince(int ABefore) const {
        QStringList out;
        for (int i = ABefore; i < FW->cxRichEditLog->lineCount(); ++i)
            out << FW->cxRichEditLog->line(i).sText;
        return out.join(QLatin1Char('\n'));
    }

    TSessionFixture F;
    TSimulator FSim;
    TfrmMain* FW = nullptr;
};

void TestMainSerial::init() {
    F.Init(DEFAULT_SEARCH_PORT);
    QVERIFY(F.CopySampleCatalogue());
    IniOpt.ATSendOrdersDelayMs = 10;
}

void TestMainSerial::cleanup() {
    FW = nullptr;
    F.Cleanup();
    FSim.Stop();
}

void TestMainSerial::typedBaudRate_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged"); // after "PORT: "
    QTest::addColumn<QString>("shown");  // the box afterwards
    QTest::addColumn<int>("speed");
    QTest::newRow("listed") << "57600"
                            << "Baud rate set to 57600"
                            << "57600" << int(B57600);
    QTest::newRow("blanks around") << " 38400 "
                                   << "Baud rate set to 38400"
                                   << "38400" << int(B38400);
    QTest::newRow("letters") << "abc"
                             << "Baud rate refused: abc"
                             << "115200" << int(B115200);
    QTest::newRow("zero") << "0"
                          << "Baud rate refused: 0"
                          << "115200" << int(B115200);
    QTest::newRow("negative") << "-9600"
                              << "Baud rate refused: -9600"
                              << "115200" << int(B115200);
    QTest::newRow("too high") << "9000000"
                              << "Baud rate refused: 9000000"
                              << "115200" << int(B115200);
}

// A typed rate reaches the open terminal with one line naming the port; a text that is no rate
// is refused in the log and the box shows the rate in force again.
void TestMainSerial::typedBaudRate() {
    QFETCH(QString, typed);
    QFETCH(QString, logged);
    QFETCH(QString, shown);
    QFETCH(int, speed);
    TPty pty;
    QVERIFY(pty.master >= 0);
    FW = F.Start(SERIAL_START);
    Type(FW->dxBarComboBaud, QStringLiteral("115200"));
    OpenPort(pty.name);
    QCOMPARE(SpeedOf(pty.name), speed_t(B115200));
    const int before = FW->cxRichEditLog->lineCount();
    Type(FW->dxBarComboBaud, typed);
    QTRY_VERIFY2(LogSince(before).contains(QStringLiteral("%1: %2").arg(pty.name, logged)),
                 qPrintable(LogSince(before)));
    QCOMPARE(FW->dxBarComboBaud->currentText(), shown);
    QCOMPARE(int(SpeedOf(pty.name)), speed);
    QVERIFY(FW->CurrentSend()->GetIsActive());
    // One line for the change, none twice (Enter and the list's activation).
    QCOMPARE(LogSince(before).count(QStringLiteral("Baud rate")), 1);
    // The typed text did not join the list of rates.
    QCOMPARE(FW->dxBarComboBaud->findText(typed), typed == shown ? FW->dxBarComboBaud->findText(shown) : -1);
    // What the window stores is what is in force.
    QCOMPARE(FW->StoredTexts().sBaud, shown);
}

// Even parity chosen from the list: the box, the log and the terminal agree afterwards (a
// pseudo-terminal refuses parity: said, and None shown again).
void TestMainSerial::parityTheTerminalRefuses() {
    TPty pty;
    QVERIFY(pty.master >= 0);
    FW = F.Start(SERIAL_START);
    OpenPort(pty.name);
    QCOMPARE(FW->dxBarComboParity->currentText(), QStringLiteral("None"));
    const int before = FW->cxRichEditLog->lineCount();
    ShowBar();
    // Typing its first letter picks it.
    FW->dxBarComboParity->setFocus();
    QTest::keyClick(FW->dxBarComboParity, Qt::Key_E);
    const int fd = ::open(QFile::encodeName(pty.name).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    ::close(fd);
    const bool taken = (t.c_cflag & (PARENB | PARODD)) == PARENB;
    const QString said = taken ? QStringLiteral("%1: Parity set to Even").arg(pty.name)
                               : QStringLiteral("%1: Parity refused: Even").arg(pty.name);
    QTRY_VERIFY2(LogSince(before).contains(said), qPrintable(LogSince(before)));
    QCOMPARE(FW->dxBarComboParity->currentText(), taken ? QStringLiteral("Even") : QStringLiteral("None"));
    QVERIFY(taken || LogSince(before).contains(QStringLiteral("None stays in force")));
    QVERIFY(FW->CurrentSend()->GetIsActive());
}

// Another port name on the open port: the old one is closed and the new one opened, both
// logged, the old module's values leave the grid, and the next request goes to the new port.
// A file that is no serial port is named as such, and the switch shows the port closed.
void TestMainSerial::anotherPortWhileOpen() {
    QString why;
    QVERIFY2(FSim.Start({QStringLiteral("--pty"), QStringLiteral("--serial-transparent"),
                         QStringLiteral("--catalogue"), BuildDir() + QStringLiteral("/data.db")},
                        &why),
             qPrintable(why));
    const QString first = FSim.ReadyField(QStringLiteral("pty"));
    {
        // Two commands: a serial query pauses after every line.
        TSqliteDb db;
        db.Open(F.FAppDir->path() + QStringLiteral("/data.db"));
        db.Exec(QStringLiteral("DELETE FROM cmd WHERE cmd_name NOT IN ('MODNAME', 'HOSTNAME')"));
    }
    TPty second;
    QVERIFY(second.master >= 0);
    FW = F.Start(SERIAL_START);
    OpenPort(first);
    QTRY_VERIFY(FW->ActionEnCfg->isEnabled());
    ClickAction(FW->ActionEnCfg);
    ClickAction(FW->ActionUartQuery);
    QTRY_COMPARE(CellText(FW->cxVerticalGridParams, QStringLiteral("MODNAME")), QStringLiteral("SE-Bridge"));
    QTRY_VERIFY(FW->cxVerticalGridParams->isEnabled());

    int before = FW->cxRichEditLog->lineCount();
    Type(FW->dxBarComboCommName, second.name);
    const QString log = LogSince(before);
    const int closed = int(log.indexOf(QStringLiteral("Serial port %1 closed").arg(first)));
    QVERIFY2(closed >= 0, qPrintable(log));
    QVERIFY2(log.indexOf(QStringLiteral("%1 (115200,None,_8,_1,20) Opend").arg(second.name)) > closed,
             qPrintable(log));
    QVERIFY(FW->CurrentSend()->GetIsActive());
    QVERIFY(FW->ActionUartClose->isVisible());
    QCOMPARE(FW->dxBarComboCommName->currentText(), second.name);
    QCOMPARE(FW->cxVerticalGridParams->RowCount(), 0);
    QTRY_VERIFY(FW->ActionEnCfg->isEnabled());
    ClickAction(FW->ActionEnCfg);
    QByteArray got;
    QTRY_VERIFY2((got += second.Read()).contains("+++"), got.constData());

    before = FW->cxRichEditLog->lineCount();
    Type(FW->dxBarComboCommName, QStringLiteral("/dev/null"));
    QVERIFY2(LogSince(before).contains(QStringLiteral("Serial port %1 closed").arg(second.name)),
             qPrintable(LogSince(before)));
    QVERIFY(LogSince(before).contains(GetResString(resSerialNotAPort).arg(QStringLiteral("/dev/null"))));
    QVERIFY(!LogSince(before).contains(QStringLiteral("in use by process")));
    QVERIFY(!FW->CurrentSend()->GetIsActive());
    QVERIFY(FW->ActionUartOpen->isVisible() && !FW->ActionUartClose->isVisible());
}

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TestMainSerial t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainserial.moc"
