#include "main/AppSession.h"
#include "main/Application.h"
#include "main/DemoControl.h"
#include "main/MainWindow.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "util/SignalWatch.h"
#include "workflow/DemoFleet.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    LoadAllSettings(GetCfgIniPath());
    TApplication app(argc, argv);
    // atconfig --demo [N]: N demo modules simulated on this PC from the start.
    QStringList args = QCoreApplication::arguments();
    int demo = 0;
    QString why;
    if (!TDemoFleet::TakeOption(args, demo, why)) {
        std::fprintf(stderr, "atconfig: %s\n", qPrintable(why));
        return 2;
    }
    TAppSession session;
    QString error;
    if (!session.Start(&error)) {
        TApplication::ShowError(error);
        return 1;
    }
    // SIGINT and SIGTERM close the window the orderly way, so the settings are written.
    TfrmMain* window = session.Window();
    WatchTermSignals(window, [window](int) { window->CloseWithoutAsking(); });
    session.Window()->show();
    if (demo > 0)
        QTimer::singleShot(0, window, [window, demo] { window->Demo()->Start(demo); });
    const int rc = app.exec();
    session.Finish();
    return rc;
}
