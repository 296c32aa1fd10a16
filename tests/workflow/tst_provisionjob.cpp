// The provisioning job on a transport without a medium, each device played by a small module
// that keeps its values: only differing commands are set, each after the rollback file is
// written, and read back; refusals, silence and an unwritable rollback folder are reported.
#include "FakeTrx.h"
#include "TestCatalogue.h"
#include "model/ParamFile.h"
#include "workflow/ProvisionJob.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Module state behind each fake device: values by word, words whose sets it refuses, and
// whether it has gone quiet after its first set.
struct TrModule {
    // Current value of each command word. Play answers a query from here and stores an accepted
    // set here, so a later Compare or read-back sees what was set.
    QHash<QString, QString> values;
    // Words whose set lines Play answers with "+ERR=-5" instead of storing the value. Such a set
    // still appears in FSets.
    QStringList refuse;
    // Once true, the first set line Play handles turns bQuiet on. That set is still answered, but
    // every later line gets no reply, including the job's read-back query.
    bool bQuietAfterSet = false;
    // When true, Play builds no reply text, so nothing is delivered and the job sees silence.
    bool bQuiet = false;
};

} // namespace

class TstProvisionJob : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestCatalogue> FCat;
    QPointer<TFakeTrx> FTrx;
    // Keyed by device pointer. Play's operator[] creates a default, empty module for any device
    // that Module did not seed.
    QHash<TDevice*, TrModule> FMods;
    QStringList FSets; // "ip AT+W=v" of every set line sent

    // Answers every line of a transmission as the module would, after the send returns.
    void Play(int AiSent) {
        // Taken by value, so the record does not point into FTrx->sent while the job keeps
        // sending.
        const TFakeTrx::TSent s = FTrx->sent[AiSent];
        TrModule& m = FMods[s.dev.get()];
        QString reply;
        // One transmission may carry several command lines ended by CR. SkipEmptyParts drops the
        // empty piece after the final CR.
        for (const QString& line : s.text.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
            QString answer = QStringLiteral("+OK");
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // The word lies between the three-character prefix and '=', or runs to the end. For
            // example, "AT+LINK=z,3" gives "LINK" and "AT+NAME" gives "NAME".
            const QString word = line.mid(3, eq < 0 ? -1 : eq - 3);
            // A line with '=' is a set, except the echo switch "E". "AT+E=ON" only gets "+OK", and
            // it is neither recorded in FSets nor stored.
            if (eq >= 0 && word != QLatin1String("E")) {
                FSets << s.dev->DsIp() + QLatin1Char(' ') + line;
                if (m.refuse.contains(word))
                    answer = QStringLiteral("+ERR=-5");
                else
                    m.values[word] = line.mid(eq + 1);
            } else if (eq < 0) {
                // A query answers "+OK=" followed by the stored value. A word never stored gives
                // an empty value after '='.
                answer = QStringLiteral("+OK=") + m.values.value(word);
            }
            // The reply holds the echo of the line and then its answer, each ended by CRLF. This
            // is the same shape the Reply helpers build in the other tests.
            if (!m.bQuiet)
                reply += line + QStringLiteral("\r\n") + answer + QStringLiteral("\r\n");
            // The switch comes after this line's reply was appended, so a quiet-after-set module
            // answers its first set and goes silent only for the lines after it.
            if (eq >= 0 && word != QLatin1String("E") && m.bQuietAfterSet)
                m.bQuiet = true;
        }
        const TDevicePtr dev = s.dev;
        // Delivered from a zero-delay timer, so the reply arrives after the send call has
        // returned. With FTrx as context, the callback is dropped if the transport is deleted
        // first.
        QTimer::singleShot(0, FTrx, [this, dev, reply] {
            // A quiet module leaves the reply empty, and then nothing is parsed at all.
            if (!reply.isEmpty())
                FTrx->PerformParseOrder(dev, reply);
        });
    }

    // The second AddDev argument is false, so the device is added unselected. Its NAME and LINK
    // are seeded with the given current values.
    TDevicePtr Module(const QString& AsIp, const QString& AsName, const QString& AsLink) {
        const TDevicePtr d = FTrx->AddDev(AsIp, false);
        FMods[d.get()].values = {{QStringLiteral("NAME"), AsName}, {QStringLiteral("LINK"), AsLink}};
        return d;
    }

    // Same word order as the seeded values, so Items[0] is NAME and Items[1] is LINK in the
    // assertions.
    static QList<TrPlanValue> Targets(const QString& AsName, const QString& AsLink) {
        return {{QStringLiteral("NAME"), AsName}, {QStringLiteral("LINK"), AsLink}};
    }

    // Joins "word:state" per item with spaces, e.g. "NAME:differs LINK:equal".
    static QString States(const TrProvModule& AMod) {
        QStringList out;
        for (const TrProvItem& i : AMod.Items)
            out << i.sWord + QLatin1Char(':') + ProvStateWord(i.State);
        return out.join(QLatin1Char(' '));
    }

private slots:
    // Three commands in one category. LINK has two parameters. OTHER is never planned and is used
    // to check that Compare asks only planned words.
    void init() {
        FCat = std::make_unique<TTestCatalogue>();
        FCat->AddCatg(QStringLiteral("c"), QStringLiteral("Dev"), 1);
        FCat->AddCmd(QStringLiteral("NAME"), QStringLiteral("c"), 1);
        FCat->AddParam(QStringLiteral("NAME"), 1, QStringLiteral("n"));
        FCat->AddCmd(QStringLiteral("LINK"), QStringLiteral("c"), 2);
        FCat->AddParam(QStringLiteral("LINK"), 1, QStringLiteral("host"));
        FCat->AddParam(QStringLiteral("LINK"), 2, QStringLiteral("port"));
        FCat->AddCmd(QStringLiteral("OTHER"), QStringLiteral("c"), 3);
        FCat->AddParam(QStringLiteral("OTHER"), 1, QStringLiteral("o"));
        FTrx = new TFakeTrx;
        // Every transmission the job makes is answered by Play against that device's TrModule.
        FTrx->onSend = [this](int i) { Play(i); };
        FMods.clear();
        FSets.clear();
    }
    void cleanup() {
        delete FTrx.data();
        FCat.reset();
    }

    // a differs only in NAME, b refuses its LINK set, and c goes quiet after its first set. So one
    // run covers verified, failed and timed-out items.
    void appliesOnlyDifferencesAfterTheRollbackFileAndVerifies() {
        const TDevicePtr a = Module(QStringLiteral("10.0.0.1"), QStringLiteral("old"), QStringLiteral("h,1"));
        const TDevicePtr b =
            Module(QStringLiteral("10.0.0.2"), QStringLiteral("same"), QStringLiteral("\"x y\",2"));
        const TDevicePtr c = Module(QStringLiteral("10.0.0.3"), QStringLiteral("c"), QStringLiteral("h,1"));
        FMods[b.get()].refuse << QStringLiteral("LINK");
        FMods[c.get()].bQuietAfterSet = true;
        QTemporaryDir dir;
        TProvisionJob job(FTrx, FCat->Db(), {2, 0, 200});
        job.Compare({{a, Targets(QStringLiteral("new"), QStringLiteral("h,1"))},
                     {b, Targets(QStringLiteral("same"), QStringLiteral("z,3"))},
                     {c, Targets(QStringLiteral("c2"), QStringLiteral("h,1"))}});
        // Compare only queries: LINK matches "h,1" on a, and no set is sent.
        QCOMPARE(States(job.Modules()[0]), QStringLiteral("NAME:differs LINK:equal"));
        QCOMPARE(job.Modules()[1].Items[0].sCurrent, QStringLiteral("same"));
        // A quoted value with a space is kept verbatim as the current value.
        QCOMPARE(job.Modules()[1].Items[1].sCurrent, QStringLiteral("\"x y\",2"));
        QVERIFY(FSets.isEmpty());
        // Only the planned commands were asked.
        for (const TFakeTrx::TSent& s : FTrx->sent)
            QVERIFY2(!s.text.contains(QLatin1String("OTHER")), qPrintable(s.text));

        job.Apply(dir.path(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        // Only differing items are set. The expected order has both NAME sets, on a and c, before
        // b's LINK set.
        QCOMPARE(FSets,
                 (QStringList{QStringLiteral("10.0.0.1 AT+NAME=new"), QStringLiteral("10.0.0.3 AT+NAME=c2"),
                              QStringLiteral("10.0.0.2 AT+LINK=z,3")}));
        // The refused set counts as sent, so the total is three.
        QCOMPARE(job.SetOrdersSent(), 3);
        QCOMPARE(States(job.Modules()[0]), QStringLiteral("NAME:verified LINK:equal"));
        QCOMPARE(States(job.Modules()[1]), QStringLiteral("NAME:equal LINK:fail"));
        QCOMPARE(job.Modules()[1].Items[1].sReply, QStringLiteral("+ERR=-5"));
        // c accepted the set but never answered the read-back, so the item is timeout and not
        // verified. Timeout also becomes the job's overall outcome over b's failure.
        QCOMPARE(States(job.Modules()[2]), QStringLiteral("NAME:timeout LINK:equal"));
        QCOMPARE(job.Outcome(), TOutcome::Timeout);

        // The rollback file holds every planned command as it was, in the export format.
        const QString snap = job.Modules()[1].sSnapshot;
        // The file name is the module's MAC followed by the time passed to Apply, formatted as
        // date and time separated by an underscore.
        QCOMPARE(QFileInfo(snap).fileName(), b->DsMac() + QStringLiteral("_20260102_030405.txt"));
        QFile f(snap);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The snapshot holds the values from before the set, quotes included, and reads back
        // through the import decoder.
        QCOMPARE(TextLines(DecodeImportFile(f.readAll())),
                 (QStringList{QStringLiteral("AT+NAME=same"), QStringLiteral("AT+LINK=\"x y\",2")}));

        // A second run over the new state sends nothing and writes no file.
        FSets.clear();
        // bQuiet was turned on during the first run, so both flags are cleared before c is used
        // again.
        FMods[c.get()].bQuiet = FMods[c.get()].bQuietAfterSet = false;
        TProvisionJob again(FTrx, FCat->Db(), {2, 0, 200});
        again.Compare({{a, Targets(QStringLiteral("new"), QStringLiteral("h,1"))}});
        // Every planned value already matches, so nothing is set, no rollback file is written and
        // the outcome is Ok.
        again.Apply(dir.path(), QDateTime::currentDateTime());
        QVERIFY(FSets.isEmpty());
        QVERIFY(again.Modules()[0].sSnapshot.isEmpty());
        QCOMPARE(again.Outcome(), TOutcome::Ok);
    }

    // Without a way back nothing is set; a module without a reply is never set either.
    void noRollbackFileNoSet() {
        const TDevicePtr a = Module(QStringLiteral("10.0.0.1"), QStringLiteral("old"), QStringLiteral("h,1"));
        const TDevicePtr b = Module(QStringLiteral("10.0.0.2"), QStringLiteral("old"), QStringLiteral("h,1"));
        // b answers nothing, so Compare cannot read its values and both of its items end as
        // no-reply.
        FMods[b.get()].bQuiet = true;
        TProvisionJob job(FTrx, FCat->Db(), {2, 0, 100});
        job.Compare({{a, Targets(QStringLiteral("new"), QStringLiteral("h,1"))},
                     {b, Targets(QStringLiteral("new"), QStringLiteral("h,1"))}});
        // The rollback file cannot be written here. a's differing item therefore stays unsent and
        // the error text is kept on the module.
        job.Apply(QStringLiteral("/nonexistent/folder"), QDateTime::currentDateTime());
        QVERIFY(FSets.isEmpty());
        QCOMPARE(States(job.Modules()[0]), QStringLiteral("NAME:unsent LINK:equal"));
        QVERIFY(!job.Modules()[0].sSnapshotError.isEmpty());
        QCOMPARE(States(job.Modules()[1]), QStringLiteral("NAME:no-reply LINK:no-reply"));
        QCOMPARE(job.Outcome(), TOutcome::NotSent);
    }

    // Plan rows are matched to devices by MAC. A row with no device goes to missing, and a device
    // with no row goes to unplanned.
    void matchPlanListsMissingAndUnplanned() {
        const TDevicePtr a = FTrx->AddDev(QStringLiteral("10.0.0.1"), false);
        const TDevicePtr b = FTrx->AddDev(QStringLiteral("10.0.0.2"), false);
        const TDevicePtr clone = FTrx->AddDev(QStringLiteral("10.0.0.3"), false);
        // The clone's MAC differs from a's only in case, and it still matches a's row, giving a
        // second target after a.
        clone->setDsMac(a->DsMac().toLower());
        QStringList missing;
        QList<TDevicePtr> unplanned;
        const QList<TrPlanRow> rows{{a->DsMac(), 2, {{QStringLiteral("NAME"), QStringLiteral("x")}}},
                                    {QStringLiteral("02FFFFFFFFFF"), 3, {}}};
        const QList<TrProvTarget> t = MatchPlan(
            {a, b, clone}, rows, {{QStringLiteral("LINK"), QStringLiteral("h,1")}}, missing, unplanned);
        QCOMPARE(t.size(), 2);
        QCOMPARE(t[1].Dev, clone);
        // The row's NAME plus the LINK passed to MatchPlan give two values for the target.
        QCOMPARE(t[0].Values.size(), 2);
        QCOMPARE(missing, QStringList{QStringLiteral("02FFFFFFFFFF")});
        QCOMPARE(unplanned, QList<TDevicePtr>{b});
    }
};

QTEST_GUILESS_MAIN(TstProvisionJob)
#include "tst_provisionjob.moc"
