// Screenshots of the real window for the documentation, run under a virtual display:
//   atconfig-shots OUT.png [--locale ID]      (scripts/screenshot.sh) The window searches nothing:
//       simulated modules on loopback announce themselves to it, a click queries one of them.
//   atconfig-shots --guide DIR [--locale ID]  (scripts/guide_shots.sh) The scenes of the user
//       guide, with the demo modules.
#include "GuideShots.h"
#include "catalogue/DmDatabase.h"
#include "main/AppSession.h"
#include "main/Application.h"
#include "main/DevListView.h"
#include "main/MainWindow.h"
#include "main/ParamGrid.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "transport/UdpTrx.h"
#include "util/ProFun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Prints the reason to stderr with the tool's prefix and returns 1, so callers can hand the result
// straight back as main's exit code.
int Fail(const char* AsWhy) {
    std::fprintf(stderr, "atconfig-shots: %s\n", AsWhy);
    return 1;
}

// The module simulator on its standard input and output.
class TSim {
public:
    // Runs modsim.py under python3 with AiModules loopback modules over the given catalogue. It
    // succeeds only if output arrives within 15 s and its first line starts with READY.
    bool Start(int AiModules, const QString& AsCatalogue) {
        FProc.setReadChannel(QProcess::StandardOutput);
        FProc.start(QStringLiteral("python3"),
                    {QStringLiteral(ATCONFIG_SOURCE_DIR "/tools/modsim/modsim.py"),
                     QStringLiteral("--loopback-ports"), QString::number(AiModules),
                     QStringLiteral("--catalogue"), AsCatalogue, QStringLiteral("--timeout"),
                     QStringLiteral("120")});
        return FProc.waitForReadyRead(15000) && FProc.readLine().startsWith("READY");
    }
    // Sends one command line, waits up to 5 s for a reply and discards whatever arrived; the reply
    // is never checked.
    void Cmd(const QString& AsLine) {
        FProc.write(AsLine.toUtf8() + '\n');
        FProc.waitForReadyRead(5000);
        FProc.readAll();
    }
    // Kills the simulator and waits up to 3 s, so every early return from main also stops the
    // child process.
    ~TSim() {
        FProc.kill();
        FProc.waitForFinished(3000);
    }

private:
    QProcess FProc;
};

} // namespace

int main(int argc, char** argv) {
    // Dropping --guide by shifting argv lets both modes share one check: argv[1] is the output and
    // argv[2..3] may be "--locale ID". For example, "--guide DIR --locale 2" leaves argc 4.
    const bool guide = argc > 1 && qstrcmp(argv[1], "--guide") == 0;
    if (guide) {
        --argc;
        ++argv;
    }
    if (argc != 2 && !(argc == 4 && qstrcmp(argv[2], "--locale") == 0))
        return Fail("usage: atconfig-shots OUT.png [--locale ID] | atconfig-shots --guide DIR [--locale ID]");
    // Made absolute before the current folder changes below, so a relative OUT still refers to the
    // caller's folder.
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // The copied catalogue and Cfg.ini live here, and the app directory override points at it.
    QTemporaryDir appDir;
    const QString catalogue = appDir.filePath(QStringLiteral("data.db"));
    if (!QFile::copy(QStringLiteral(ATCONFIG_BUILD_DIR "/data.db"), catalogue))
        return Fail("no sample catalogue in the build folder");
    SetAppDirOverride(appDir.path());
    QDir::setCurrent(appDir.path());
    // The interface language, as the window stores it.
    if (argc == 4) {
        QFile cfg(GetCfgIniPath());
        if (!cfg.open(QIODevice::WriteOnly))
            return Fail("cannot write Cfg.ini");
        // Written before LoadAllSettings and before the application object exists, so the loaded
        // settings already hold this locale.
        cfg.write(QByteArray("[System]\nLocale=") + argv[3] + '\n');
    }
    LoadAllSettings(GetCfgIniPath());
    TApplication app(argc, argv);
    if (guide) {
        TAppSession session;
        QString error;
        if (!session.Start(&error))
            return Fail(qPrintable(error));
        session.Window()->show();
        // English shows every scene; another language one scene of its own.
        const QString locale = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("0");
        const QString prefix =
            locale == QLatin1String("0") ? QString() : QStringLiteral("lang-%1-").arg(locale);
        const int rc = GuideShots(session.Window(), out, prefix);
        session.Finish();
        SetAppDirOverride(QString());
        return rc;
    }
    // Started before the session so its READY line is in before the window begins listening.
    TSim sim;
    if (!sim.Start(3, catalogue))
        return Fail("the module simulator did not start");
    TAppSession session;
    QString error;
    if (!session.Start(&error))
        return Fail(qPrintable(error));
    TfrmMain* w = session.Window();
    w->show();
    auto* udp = qobject_cast<TUdpTrx*>(w->CurrentTransportObject());
    if (!udp)
        return Fail("the window is not in network mode");
    udp->UdpSvr()->SetLocalIpSource([](QStringList& AList) {
        AList = QStringList{QStringLiteral("127.0.0.1")};
        return 1;
    });
    udp->UdpSvr()->F5Bindings(0);
    // Tells the simulator to announce itself to the port of binding 0.
    sim.Cmd(QStringLiteral("announce udp 127.0.0.1 %1").arg(udp->UdpSvr()->Binding(0).iLocalPort));
    // Three rows, matching the three modules started above.
    if (!WaitUntil([w] { return w->cxListViewDevs->RowCount() == 3; }, 5000))
        return Fail("the simulated modules were not listed");
    // Rows 0 and 2 checked and row 1 queried, so the shot shows checked rows and a filled
    // parameter grid.
    w->cxListViewDevs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    w->cxListViewDevs->topLevelItem(2)->setCheckState(0, Qt::Checked);
    w->QueryDev(w->cxListViewDevs->DevOfRow(w->cxListViewDevs->topLevelItem(1)));
    // A timeout here is ignored; the extra 1.5 s gives the window time to repaint before capture.
    WaitUntil([w] { return w->cxVerticalGridParams->isEnabled(); }, 10000);
    Delay(1500);
    // ImageMagick's import captures the whole root window of the display into out.
    const int rc =
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), out});
    session.Finish();
    SetAppDirOverride(QString());
    // The session is finished and the override cleared before the failure is reported.
    if (rc != 0)
        return Fail("import (imagemagick) failed");
    std::printf("saved %s\n", qPrintable(out));
    return 0;
}
