#include "log/RichEditCtrl.h"
#include "main/LogViewWidget.h"

#include <QTextBlock>
#include <QThread>
#include <QtTest>

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void linesCarryTheirFormat();
    void clearAndCount();
    void writerFromWorkerThread();
    void writerDiesWithView();
};

void TestLogView::linesCarryTheirFormat() {
    TcxRichEdit view;
    TRichEditCtrl log(&view, "w");
    log.MsgFontSize = 12;
    log.AddWarn("broken");
    QCOMPARE(view.lineCount(), 2);
    const QTextBlock msg = view.document()->lastBlock();
    QCOMPARE(msg.text(), QString("broken"));
    const QTextCharFormat f = msg.begin().fragment().charFormat();
    QCOMPARE(f.foreground().color(), QColor(0xFF, 0, 0));
    QCOMPARE(f.fontWeight(), int(QFont::Bold));
    QCOMPARE(f.fontPointSize(), 12.0);
    const QTextCharFormat h = view.document()->firstBlock().begin().fragment().charFormat();
    QCOMPARE(h.fontPointSize(), 8.0);
    QCOMPARE(h.fontWeight(), int(QFont::Normal));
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
    QCOMPARE(view.document()->firstBlock().text(), QString("c"));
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
    QCOMPARE(view.document()->lastBlock().text(), QString("99"));
}

void TestLogView::writerDiesWithView() {
    auto* view = new TcxRichEdit;
    QPointer<TRichEditCtrl> log = new TRichEditCtrl(view, QString());
    delete view;
    QVERIFY(log.isNull());
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
