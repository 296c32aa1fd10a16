#pragma once

#include "TransportTestUtil.h"
#include "catalogue/DmDatabase.h"
#include "main/AppSession.h"
#include "main/Application.h"
#include "main/DevListView.h"
#include "main/MainWindow.h"
#include "settings/IniSearch.h"
#include "settings/IniSys.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "transport/UdpTrx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A whole program session in its own program folder and working folder.
class TSessionFixture {
public:
    std::unique_ptr<QTemporaryDir> FAppDir, FWorkDir;
    std::unique_ptr<TAppSession> FSession;

    // Settings loaded from the (empty) program folder; ASearchPort replaces the search port.
    void Init(int ASearchPort) {
        FAppDir = std::make_unique<QTemporaryDir>();
        FWorkDir = std::make_unique<QTemporaryDir>();
        SetAppDirOverride(FAppDir->path());
        FOldCwd = QDir::currentPath();
        QDir::setCurrent(FWorkDir->path());
        gbDebug = false;
        gsCompanyShortName = QStringLiteral("QLX");
        gsProductName = QStringLiteral("ETH");
        LoadAllSettings(GetCfgIniPath());
        IniSearch.SearchPort = ASearchPort;
        // A search that finds nothing would offer demo modules in a box over the window.
        IniSys.DemoOffer = false;
    }

    // The sample catalogue of the build in the program folder, for a window that reads it.
    bool CopySampleCatalogue() const {
        return QFile::copy(BuildDir() + QStringLiteral("/data.db"),
                           FAppDir->path() + QStringLiteral("/data.db"));
    }

    void Cleanup() {
        Finish();
        QDir::setCurrent(FOldCwd);
        SetAppDirOverride(QString());
        TApplication::SetErrorSink(nullptr);
    }

    // Sets catalogue options first when given, then starts and shows the window.
    TfrmMain* Start(const QList<QPair<QString, QString>>& AOptions = {}) {
        if (!AOptions.isEmpty()) {
            TDmDatabase db;
            for (const auto& o : AOptions)
                db.InsOptItem(o.first, o.second, QString(), QStringLiteral("SYS"));
        }
        FSession = std::make_unique<TAppSession>();
        QString err;
        if (!FSession->Start(&err))
            qFatal("session did not start: %s", qPrintable(err));
        TfrmMain* w = FSession->Window();
        w->show();
        return w;
    }

    // Starts the window in network mode with AiModules simulated modules on loopback that
    // announce themselves to it (nothing is broadcast); they play the catalogue AsCatalogue.
    TfrmMain* StartWithLoopbackModules(TSimulator& ASim, int AiModules, const QString& AsCatalogue) {
        QString why;
        if (!ASim.Start({QStringLiteral("--loopback-ports"), QString::number(AiModules),
                         QStringLiteral("--catalogue"), AsCatalogue},
                        &why))
            qFatal("%s", qPrintable(why));
        TfrmMain* w = Start();
        AnnounceLoopbackModules(w, ASim, AiModules);
        return w;
    }

    // The simulator's loopback modules announce themselves to the window AW (network mode).
    static void AnnounceLoopbackModules(TfrmMain* AW, TSimulator& ASim, int AiModules) {
        auto* udp = qobject_cast<TUdpTrx*>(AW->CurrentTransportObject());
        if (!udp)
            qFatal("not in network mode");
        udp->UdpSvr()->SetLocalIpSource([](QStringList& AList) {
            AList = QStringList{QStringLiteral("127.0.0.1")};
            return 1;
        });
        udp->UdpSvr()->F5Bindings(0);
        ASim.Cmd(QStringLiteral("announce udp 127.0.0.1 %1").arg(udp->UdpSvr()->Binding(0).iLocalPort));
        if (!QTest::qWaitFor([&] { return AW->cxListViewDevs->RowCount() == AiModules; }, 5000))
            qFatal("modules not listed");
    }

    void Finish() {
        if (FSession)
            FSession->Finish();
        FSession.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    QString FOldCwd;
};
