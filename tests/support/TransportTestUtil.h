#pragma once

// Helpers shared by the transport tests (header only; included by the test programs).

#include "TestSupport.h"
#include "log/LogView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

// A log view that records every line.
class TRecordingView : public QObject, public ILogView {
public:
    QList<TLogLine> lines;
    QObject* logObject() override { return this; }
    int lineCount() const override { return int(lines.size()); }
    void clearLines() override { lines.clear(); }
    void beginBatch() override {}
    void endBatch() override {}
    void appendLine(const TLogLine& ALine) override { lines.append(ALine); }
    void requestScrollToEnd() override {}

    QString Text() const {
        QStringList all;
        for (const TLogLine& l : lines)
            all << l.sText;
        return all.join(QLatin1Char('\n'));
    }
    // Index of the first line containing AsPart at or after AFrom; -1 when none.
    int Find(const QString& AsPart, int AFrom = 0) const {
        for (int i = AFrom; i < lines.size(); ++i)
            if (lines[i].sText.contains(AsPart))
                return i;
        return -1;
    }
    int Count(const QString& AsPart) const {
        int n = 0;
        for (const TLogLine& l : lines)
            if (l.sText.contains(AsPart))
                ++n;
        return n;
    }
};

// The module simulator, started here (stdin/stdout) or reached through its control socket
// (when another namespace runs it). Commands are answered with one line each.
class TSimulator {
public:
    ~TSimulator() { Stop(); }

    static QString Script() { return SourceDir() + QStringLiteral("/tools/modsim/modsim.py"); }

    // Starts the simulator with AArgs; false (with the reason) when it did not get ready.
    bool Start(const QStringList& AArgs, QString* AsWhy = nullptr) {
        FProc = std::make_unique<QProcess>();
        FProc->setProcessChannelMode(QProcess::SeparateChannels);
        FProc->setReadChannel(QProcess::StandardOutput);
        QStringList args{Script(), QStringLiteral("--timeout"), QStringLiteral("600")};
        args << AArgs;
        FProc->start(QStringLiteral("python3"), args);
        FIo = FProc.get();
        FsReady = ReadLine(15000);
        if (!FsReady.startsWith(QLatin1String("READY"))) {
            if (AsWhy)
                *AsWhy = QStringLiteral("simulator did not start: %1 %2")
                             .arg(FsReady, QString::fromLocal8Bit(FProc->readAllStandardError()));
            return false;
        }
        return true;
    }

    // Attaches to a simulator that listens on a UNIX control socket.
    bool Attach(const QString& APath, QString* AsWhy = nullptr) {
        FSock = std::make_unique<QLocalSocket>();
        FSock->connectToServer(APath);
        if (!FSock->waitForConnected(5000)) {
            if (AsWhy)
                *AsWhy = QStringLiteral("cannot reach simulator at %1: %2").arg(APath, FSock->errorString());
            return false;
        }
        FIo = FSock.get();
        return Cmd(QStringLiteral("ping")) == QLatin1String("OK");
    }

    void Stop() {
        if (FProc && FProc->state() != QProcess::NotRunning) {
            FProc->kill();
            FProc->waitForFinished(3000);
        }
        FProc.reset();
        FSock.reset();
        FIo = nullptr;
    }

    QString Ready() const { return FsReady; }
    // A field of the READY line, as "pty" in "pty=/dev/pts/3".
    QString ReadyField(const QString& AsKey) const {
        for (const QString& f : FsReady.split(QLatin1Char(' ')))
            if (f.startsWith(AsKey + QLatin1Char('=')))
                return f.mid(AsKey.size() + 1);
        return QString();
    }

    // Sends one control command and returns its answer line ("OK ..." or "ERR ...").
    QString Cmd(const QString& AsLine) {
        if (!FIo)
            return QStringLiteral("ERR not running");
        FIo->write(AsLine.toUtf8() + '\n');
        if (FSock)
            FSock->flush();
        for (;;) {
            const QString line = ReadLine(10000);
            if (line.isNull())
                return QStringLiteral("ERR no answer");
            if (line.startsWith(QLatin1String("OK")) || line.startsWith(QLatin1String("ERR")))
                return line;
        }
    }

    // The value of key=value in a "stats" answer.
    double Stat(const QString& AsKey) {
        const QString s = Cmd(QStringLiteral("stats"));
        for (const QString& f : s.split(QLatin1Char(' ')))
            if (f.startsWith(AsKey + QLatin1Char('=')))
                return f.mid(AsKey.size() + 1).toDouble();
        return -1;
    }

    // "ip:port/MAC" of every UDP module.
    QStringList Modules() {
        return Cmd(QStringLiteral("list")).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
    }

private:
    QString ReadLine(int AiMs) {
        QElapsedTimer t;
        t.start();
        while (FIo && !FIo->canReadLine()) {
            const int left = AiMs - int(t.elapsed());
            if (left <= 0 || !FIo->waitForReadyRead(left))
                if (!FIo->canReadLine())
                    return QString();
        }
        return QString::fromUtf8(FIo->readLine()).trimmed();
    }

    std::unique_ptr<QProcess> FProc;
    std::unique_ptr<QLocalSocket> FSock;
    QIODevice* FIo = nullptr;
    QString FsReady;
};

// Runs the event loop until ACond holds or AiMs pass; returns ACond().
template <class F> bool WaitFor(F ACond, int AiMs = 5000) {
    return QTest::qWaitFor(ACond, AiMs);
}
