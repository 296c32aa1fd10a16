#include "main/AppSession.h"
#include "main/Application.h"
#include "main/MainWindow.h"
#include "settings/Public.h"
#include "settings/Settings.h"
#include "util/SignalWatch.h"

int main(int argc, char** argv) {
    LoadAllSettings(GetCfgIniPath());
    TApplication app(argc, argv);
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
    const int rc = app.exec();
    session.Finish();
    return rc;
}
