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
    void floodStaysWithinBudget();
    void clickInLongLine_data();
    void clickInLongLine();
    void saveLogFromMenu();
    void longLinesWrap_data();
    void longLinesWrap();
    void wrappedLastLineShownToItsEnd();
    void selectInAWrappedLine();
};

namespace {
// Words of a long message: wraps at word boundaries.
QString LongMessage(int AiWords) {
    QStringList w;
    for (int i = 0; i < AiWords; ++i)
        w << QStringLiteral("word%1").arg(i);
    return w.join(QLatin1Char(' '));
}

// Rows of the viewport, from ATop down, whose pixels include AColor (text of that colour).
int RowsWith(const QImage& AImg, QRgb AColor, int ATop, int ABottom) {
    int n = 0;
    for (int y = qMax(0, ATop); y < qMin(AImg.height(), ABottom); ++y)
        for (int x = 0; x < AImg.width(); ++x)
            if ((AImg.pixel(x, y) & 0xFFFFFF) == (AColor & 0xFFFFFF)) {
                ++n;
                break;
            }
    return n;
}
} // namespace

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

void TestLogView::floodStaysWithinBudget() {
    TcxRichEdit view;
    view.resize(600, 300);
    view.show();
    TRichEditCtrl log(&view, "192.168.0.7:48899 <- 192.168.0.201:48899");
    log.HeadFilter = LOG_HEAD_FILTER_HEX;
    const QString big(8192, QLatin1Char('A'));
    for (int i = 0; i < 10000; ++i) {
        log.AddRxOk(QString::number(i) + big, haAsc);
        if (i % 500 == 0)
            QCoreApplication::processEvents();
        QVERIFY(view.charCount() <= view.charBudget());
    }
    QCoreApplication::processEvents();
    // Newest lines stay whole, the oldest went first.
    QCOMPARE(view.line(view.lineCount() - 1).sText, QString::number(9999) + big);
    QVERIFY(view.lineCount() < 2 * int(view.charBudget() / 8192) + 2);
    QVERIFY(view.charCount() > view.charBudget() / 2);
    for (int i = 0; i < view.lineCount(); ++i)
        QVERIFY(view.line(i).sText != QString::number(0) + big);
    view.grab();

    // A smaller budget drops at once; a selection on a dropped line goes away.
    view.selectAll();
    view.setCharBudget(3 * (8192 + TcxRichEdit::LINE_COST));
    QVERIFY(view.charCount() <= view.charBudget());
    QVERIFY(view.lineCount() >= 2 && view.lineCount() <= 6); // two or three entries of header and message
    QVERIFY(view.selectedText().isEmpty());
    QVERIFY(view.verticalScrollBar()->value() <= view.lineCount());

    // One line larger than the whole budget is kept cut to the budget.
    view.appendLine(TLogLine{QString(10 * 8192, QLatin1Char('B'))});
    QCOMPARE(view.lineCount(), 1);
    QVERIFY(view.charCount() <= view.charBudget());
}

void TestLogView::clickInLongLine_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("8,192 chars") << 8192;
    QTest::newRow("24,576 chars of hex") << 24576;
}

void TestLogView::clickInLongLine() {
    QFETCH(int, length);
    TcxRichEdit view;
    view.resize(800, 200);
    view.show();
    QString hexLine;
    for (int i = 0; hexLine.size() < length; ++i)
        hexLine += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    hexLine.truncate(length);
    view.appendLine(TLogLine{hexLine, -1, 12, false, true}); // a hex dump: one line
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A press and a drag inside the painted part select what lies under the mouse.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(4, 6));
    QTest::mouseMove(view.viewport(), QPoint(300, 6));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(300, 6));
    const QString sel = view.selectedText();
    QVERIFY2(sel.size() > 10 && sel.size() < 200, qPrintable(QString::number(sel.size())));
    QVERIFY(hexLine.startsWith(sel));
    QFont f = view.font();
    f.setPointSize(12);
    const QFontMetrics fm(f);
    QVERIFY(qAbs(fm.horizontalAdvance(sel) - 296) <= fm.maxWidth());

    // The painted part is cut with a marker; a click right of it reaches the line's end,
    // so a selection to there copies the whole line.
    QVERIFY(TcxRichEdit::shownText(hexLine).size() < hexLine.size());
    QVERIFY(TcxRichEdit::shownText(hexLine).endsWith(
        QStringLiteral("[+%1]").arg(length - TcxRichEdit::SHOWN_CHARS)));
    view.grab();
    QCoreApplication::processEvents(); // the width learnt while painting sets the range
    QScrollBar* hb = view.horizontalScrollBar();
    hb->setValue(hb->maximum());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 2, 6));
    hb->setValue(0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 6));
    QCOMPARE(view.selectedText(), hexLine);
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

// A message wider than the pane takes as many text lines as it needs, in its own colour; a hex
// dump stays one line; the heights follow the width.
void TestLogView::longLinesWrap_data() {
    QTest::addColumn<QString>("kind"); // message, hex
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("long message, narrow pane") << "message" << 40 << 300 << true;
    QTest::newRow("a few words, wide pane") << "message" << 4 << 780 << false;
    QTest::newRow("long hex dump, narrow pane") << "hex" << 40 << 300 << false;
    QTest::newRow("short message, narrow pane") << "message" << 1 << 300 << false;
}

void TestLogView::longLinesWrap() {
    QFETCH(QString, kind);
    QFETCH(int, words);
    QFETCH(int, width);
    QFETCH(bool, wraps);
    TcxRichEdit view;
    view.resize(width, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TRichEditCtrl log(&view, QString());
    log.HeadFilter = HeadBit(htNull);
    const QString msg = LongMessage(words);
    const auto add = [&](const QString& AsText) {
        if (kind == QLatin1String("hex"))
            log.AddTx(QString(AsText.toLatin1().toHex(' ')), haHex);
        else
            log.AddWarn(AsText);
    };
    add(QStringLiteral("x")); // the height of one text line
    add(msg);
    QCOMPARE(view.lineCount(), 2);
    const int one = view.lineHeight(0);
    const int h = view.lineHeight(1);
    QCOMPARE(h > one, wraps);
    if (wraps) {
        QVERIFY2(h >= 2 * one && h % one == 0, qPrintable(QStringLiteral("%1 / %2").arg(h).arg(one)));
        // Painted on every text line, in the warning's colour.
        const QImage img = view.viewport()->grab().toImage();
        for (int row = 0; row < h / one && 4 + one * (row + 2) <= img.height(); ++row)
            QVERIFY2(RowsWith(img, 0xFF0000, 4 + one * (row + 1), 4 + one * (row + 2)) > one / 3,
                     qPrintable(QStringLiteral("%1 of %2 / %3").arg(row).arg(h).arg(one)));
        QCOMPARE(RowsWith(img, 0xFF0000, 4 + one + h, img.height()), 0);
        QVERIFY(h / one >= 3);
        // Wider: fewer lines; back: as before.
        view.resize(2 * width, 500);
        QTRY_VERIFY(view.lineHeight(1) < h);
        view.resize(width, 500);
        QTRY_COMPARE(view.lineHeight(1), h);
    }
    QCOMPARE(view.line(1).sText, kind == QLatin1String("hex") ? QString(msg.toLatin1().toHex(' ')) : msg);
    // Narrower: only what does not wrap needs the horizontal bar.
    view.grab();
    QCoreApplication::processEvents();
    view.resize(200, 500);
    view.grab();
    QTRY_COMPARE(view.horizontalScrollBar()->maximum() > 0, kind == QLatin1String("hex") && words > 2);
}

// A message taller than the pane, last in the log: scrolled to the end, its end is what shows.
void TestLogView::wrappedLastLineShownToItsEnd() {
    TcxRichEdit view;
    view.resize(260, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TRichEditCtrl log(&view, QString());
    log.HeadFilter = HeadBit(htNull);
    for (int i = 0; i < 30; ++i)
        log.AddHint(QString::number(i));
    log.AddWarn(LongMessage(80));
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0 &&
                view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum());
    QCOMPARE(view.firstVisibleLine(), view.lineCount() - 1);
    QVERIFY(view.lineHeight(view.lineCount() - 1) > view.viewport()->height());
    const QImage img = view.viewport()->grab().toImage();
    // Red down to the bottom: the message's last text line is in view.
    const int one = view.lineHeight(0);
    QVERIFY(RowsWith(img, 0xFF0000, img.height() - 4 - one, img.height()) > 0);
    // A short line after it: the view moves on to it.
    log.AddHint(QStringLiteral("after"));
    QTRY_COMPARE(view.firstVisibleLine(),
                 view.lineCount() - 2 + (view.lineHeight(view.lineCount() - 2) > 100));
}

// A drag along the second text line of a wrapped message selects that part of it; Ctrl+C
// copies it.
void TestLogView::selectInAWrappedLine() {
    TcxRichEdit view;
    view.resize(300, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TRichEditCtrl log(&view, QString());
    log.HeadFilter = HeadBit(htNull);
    const QString msg = LongMessage(40);
    log.AddHint(msg);
    log.AddHint(QStringLiteral("x"));
    const int one = view.lineHeight(1);
    QVERIFY(view.lineHeight(0) >= 3 * one);
    const int y = 4 + one + one / 2; // the second text line
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseMove(view.viewport(), QPoint(view.viewport()->width() - 2, y));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 2, y));
    const QString sel = view.selectedText();
    QVERIFY2(sel.trimmed().size() > 5, qPrintable(sel));
    QVERIFY(msg.contains(sel));
    QVERIFY(!msg.startsWith(sel.trimmed()));                   // not the first text line
    QVERIFY(sel.trimmed().startsWith(QStringLiteral("word"))); // from the line's start
    QVERIFY(!sel.contains(QLatin1Char('\n')));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), sel);
    // The selection is painted on that text line only.
    const QImage img = view.viewport()->grab().toImage();
    const QRgb hl = view.palette().color(QPalette::Highlight).rgb();
    QCOMPARE(RowsWith(img, hl, 4, 4 + one), 0);
    QVERIFY(RowsWith(img, hl, 4 + one, 4 + 2 * one) > one / 2);
    QCOMPARE(RowsWith(img, hl, 4 + 2 * one, img.height()), 0);
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
