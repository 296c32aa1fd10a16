#pragma once

#include "catalogue/DmDatabase.h"
#include "main/AppSession.h"
#include "main/Application.h"
#include "main/MainWindow.h"
#include "settings/IniSearch.h"
#include "settings/Public.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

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

    void Finish() {
        if (FSession)
            FSession->Finish();
        FSession.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    QString FOldCwd;
};
