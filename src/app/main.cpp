#include "main/AppSession.h"
#include "main/Application.h"
#include "main/MainWindow.h"
#include "settings/Public.h"
#include "settings/Settings.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gSignalFds[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalFds[1], &c, 1);
}

// SIGINT and SIGTERM close the window the orderly way, so the settings are written.
void watchSignals(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0)
        return;
    auto* n = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, window);
    QObject::connect(n, &QSocketNotifier::activated, window, [window] {
        char c;
        [[maybe_unused]] auto r = ::read(gSignalFds[0], &c, 1);
        window->close();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    LoadAllSettings(GetCfgIniPath());
    TApplication app(argc, argv);
    TAppSession session;
    QString error;
    if (!session.Start(&error)) {
        TApplication::ShowError(error);
        return 1;
    }
    watchSignals(session.Window());
    session.Window()->show();
    const int rc = app.exec();
    session.Finish();
    return rc;
}
