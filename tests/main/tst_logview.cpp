#include "log/RichEditCtrl.h"
#include "main/LogViewWidget.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void linesCarryTheirFormat();
    void clearAndCount();
    void writerFromWorkerThread();
    void writerDiesWithView();
    void scrollsToEndAfterEvents();
    void selectAndCopy();
    void saveLogFromMenu();
};

void TestLogView::linesCarryTheirFormat() {
    TcxRichEdit view;
    TRichEditCtrl log(&view, "w");
    log.MsgFontSize = 12;
    log.AddWarn("broken");
    QCOMPARE(view.lineCount(), 2);
    const TLogLine& msg = view.line(1);
    QCOMPARE(msg.sText, QString("broken"));
    QCOMPARE(msg.iColor, 0xFF0000);
    QVERIFY(msg.bBold);
    QCOMPARE(msg.iPointSize, 12);
    QCOMPARE(view.line(0).iPointSize, 8);
    QVERIFY(!view.line(0).bBold);
    QVERIFY(view.line(0).sText.startsWith(">[Warn][w]"));
}

void TestLogView::clearAndCount() {
    TcxRichEdit view;
    QCOMPARE(view.lineCount(), 0);
    TRichEditCtrl log(&view, QString());
    log.HeadFilter = HeadBit(htNull);
    log.AddHint("a\nb");
    QCOMPARE(view.lineCount(), 2);
    view.clearLines();
    QCOMPARE(view.lineCount(), 0);
    log.AddHint("c");
    QCOMPARE(view.lineCount(), 1);
    QCOMPARE(view.toPlainText(), QString("c"));
}

void TestLogView::writerFromWorkerThread() {
    TcxRichEdit view;
    TRichEditCtrl log(&view, QString());
    QThread* th = QThread::create([&] {
        for (int i = 0; i < 100; ++i)
            log.AddHint(QString::number(i));
    });
    th->start();
    while (!th->wait(5))
        QCoreApplication::processEvents();
    delete th;
    QTRY_COMPARE(view.lineCount(), 200);
    QCOMPARE(view.line(199).sText, QString("99"));
}

void TestLogView::writerDiesWithView() {
    auto* view = new TcxRichEdit;
    QPointer<TRichEditCtrl> log = new TRichEditCtrl(view, QString());
    delete view;
    QVERIFY(log.isNull());
}

void TestLogView::scrollsToEndAfterEvents() {
    TcxRichEdit view;
    view.resize(400, 200);
    view.show();
    TRichEditCtrl log(&view, QString());
    for (int i = 0; i < 500; ++i)
        log.AddHint(QString::number(i));
    QCOMPARE(view.firstVisibleLine(), 0); // queued, not immediate
    QTRY_VERIFY(view.firstVisibleLine() > 900);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    view.grab(); // paints without trouble
}

void TestLogView::selectAndCopy() {
    TcxRichEdit view;
    view.resize(600, 300);
    view.show();
    TRichEditCtrl log(&view, QString());
    log.HeadFilter = HeadBit(htNull);
    log.AddHint("first line");
    log.AddHint("second line");
    QVERIFY(view.selectedText().isEmpty());
    view.selectAll();
    QCOMPARE(view.selectedText(), QString("first line\nsecond line"));
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), QString("first line\nsecond line"));
    // A drag from the left edge of the first line to the middle of the second.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, 6));
    QTest::mouseMove(view.viewport(), QPoint(view.viewport()->width() - 5, 30));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 5, 30));
    QVERIFY(view.selectedText().startsWith("first line"));
    view.clearLines();
    QVERIFY(view.selectedText().isEmpty());
}

// The context menu offers "Save log..."; the file holds every line, headers included, as UTF-8.
void TestLogView::saveLogFromMenu() {
    TcxRichEdit view;
    view.resize(300, 200);
    view.show();
    TRichEditCtrl log(&view, "串口");
    log.AddHint("第一行\r\nsecond line");
    log.AddWarn("tab\there");
    QStringList entries;
    QTimer::singleShot(0, &view, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text() + (a->isEnabled() ? "" : " (off)");
            menu->close();
        }
    });
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &ev);
    QCOMPARE(entries, (QStringList{"Copy (off)", "Select All", "Save log..."}));

    QTemporaryDir dir;
    QString why;
    QVERIFY(view.saveLog(dir.filePath("log.txt"), &why));
    QFile f(dir.filePath("log.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes, (view.toPlainText() + "\n").toUtf8());
    QCOMPARE(bytes.count('\n'), 5);
    QVERIFY(bytes.contains(">[Hint][串口]"));
    QVERIFY(bytes.contains("\n第一行\nsecond line\n"));
    QVERIFY(!view.saveLog(dir.filePath("no/such/folder/log.txt"), &why));
    QVERIFY(!why.isEmpty());
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
