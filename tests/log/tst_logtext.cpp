/*
 * Checks that the plain text of a log is byte for byte the same whether the whole log is saved at
 * once or written line by line through TLogTextFile. Each line becomes its text plus a newline,
 * with colour, point size and boldness dropped, so an empty line is a bare newline. A path that
 * cannot be written makes both ways fail and fill the reason string.
 */
#include "log/LogText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The plain text of the log: one form for the window's "Save log..." and atconfig-cli --log.
class TstLogText : public QObject {
    Q_OBJECT
    const QList<TLogLine> FLines{{">[Hint][串口][12:00:00:000]", -1, 8, false},
                                 {"中文 message", 0xFF0000, 12, true},
                                 {"", -1, 12, true}};
    const QByteArray FExpected = QByteArray(">[Hint][串口][12:00:00:000]\n中文 message\n\n");

    // Returns a marker rather than an empty array on a failed open, so a failing comparison shows
    // the cause.
    static QByteArray ReadAll(const QString& AsPath) {
        QFile f(AsPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private slots:
    void savedAndStreamedAlike() {
        QTemporaryDir dir;
        QString why;
        QVERIFY(SaveLogText(
            dir.filePath("saved.txt"), int(FLines.size()),
            [this](int i) -> const TLogLine& { return FLines[i]; }, &why));
        QCOMPARE(ReadAll(dir.filePath("saved.txt")), FExpected);

        TLogTextFile file;
        QVERIFY(file.Open(dir.filePath("streamed.txt"), &why));
        for (const TLogLine& l : FLines)
            file.Append(l);
        // Written through: complete before Close, as after a run that ends abruptly.
        QCOMPARE(ReadAll(dir.filePath("streamed.txt")), FExpected);
        QVERIFY(file.Close(&why));
    }

    void unwritablePlaceGivesReason() {
        QTemporaryDir dir;
        QString why;
        QVERIFY(!SaveLogText(
            dir.filePath("none/x.txt"), 1, [this](int) -> const TLogLine& { return FLines[0]; }, &why));
        QVERIFY(!why.isEmpty());
        why.clear();
        TLogTextFile file;
        QVERIFY(!file.Open(dir.filePath("none/x.txt"), &why));
        QVERIFY(!why.isEmpty());
        file.Append(FLines[0]); // ignored, no crash
    }
};

QTEST_GUILESS_MAIN(TstLogText)
#include "tst_logtext.moc"
