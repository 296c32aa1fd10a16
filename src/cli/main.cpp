// atconfig-cli: every network and serial job of the window for scripts, with the same
// catalogue, wire texts and pacing settings.

#include "CliCommands.h"
#include "CliLoopStats.h"
#include "util/SignalWatch.h"
#include "workflow/DemoFleet.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// A signal ends the run where it stands: the serial module leaves its configuration state
// (--exit-config), the port and sockets close, the log file is completed; status 128 + signal.
void EndBySignal(TCliSession& ASession, int AiSignal) {
    // A second signal that arrives while the first is still closing the session skips the cleanup
    // and only flushes and exits.
    static bool ending = false;
    if (!ending) {
        ending = true;
        Err(QStringLiteral("ended by %1")
                .arg(AiSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
        ASession.Close();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, so the streams are flushed by hand
    // first; SIGINT (2) gives status 130 and SIGTERM (15) gives 143.
    std::_Exit(128 + AiSignal);
}

TCliExit Run(const TCliCommand& ACmd, const QCommandLineParser& AParser, const TCliOptions& AOpts) {
    TCliSession session(AOpts);
    // The signal handler captures the session by reference; this context object lives in the same
    // scope as the session.
    QObject signalContext;
    WatchTermSignals(&signalContext, [&session](int AiSignal) { EndBySignal(session, AiSignal); });
    // Each setup step gives an exit value that tests true when it failed, and Run returns that
    // value at once. The log is opened first, and the search and upgrade commands skip the
    // catalogue.
    if (const TCliExit e = session.OpenLogFile())
        return e;
    if (const TCliExit e = session.LoadSettings())
        return e;
    const QString name = QString::fromLatin1(ACmd.sName);
    const bool needsCatalogue = name != QLatin1String("search") && name != QLatin1String("upgrade");
    if (needsCatalogue)
        if (const TCliExit e = session.OpenCatalogue())
            return e;
    // exUsage remains the result for a command name that none of the branches below matches.
    TCliExit result = exUsage;
    if (name == QLatin1String("search"))
        result = RunSearch(session, AParser);
    else if (name == QLatin1String("query"))
        result = RunQuery(session, AParser);
    else if (name == QLatin1String("set"))
        result = RunSet(session, AParser);
    else if (name == QLatin1String("send"))
        result = RunSend(session, AParser);
    else if (name == QLatin1String("export"))
        result = RunExport(session, AParser);
    else if (name == QLatin1String("import"))
        result = RunImport(session, AParser);
    else if (name == QLatin1String("upgrade"))
        result = RunUpgrade(session, AParser);
    else if (name == QLatin1String("apply"))
        result = RunApply(session, AParser);
    else if (name == QLatin1String("diff"))
        result = RunDiff(session, AParser);
    else if (name == QLatin1String("assign"))
        result = RunAssign(session, AParser);
    // Modules at a shared address were left out for want of a privilege: the machine's fault,
    // whatever the others answered (the log line names the remedy).
    if (session.LinkPrivilegeMissing())
        result = exEnvironment;
    // The close happens inside the event loop, because Run is called from the queued lambda in
    // main.
    session.Close();
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("atconfig-cli"));
    QStringList args = QCoreApplication::arguments();
    int demo = 0;
    QString demoWhy;
    // --demo is taken from the arguments before the command name is read from args[1].
    if (!TDemoFleet::TakeOption(args, demo, demoWhy)) {
        Err(demoWhy);
        return exUsage;
    }
    // With no command, the overview goes to stderr and the exit is exUsage; asked for with --help,
    // it goes to stdout and the exit is exOk.
    if (args.size() < 2) {
        std::fputs(CliOverview().toLocal8Bit().constData(), stderr);
        return exUsage;
    }
    const QString name = args[1];
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        std::fputs(CliOverview().toLocal8Bit().constData(), stdout);
        return exOk;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-V")) {
        Out(QStringLiteral("atconfig-cli %1").arg(QStringLiteral(ATCONFIG_VERSION)));
        return exOk;
    }
    const TCliCommand* cmd = FindCliCommand(name);
    if (!cmd) {
        Err(QStringLiteral("unknown command \"%1\"; 'atconfig-cli --help' lists the commands").arg(name));
        return exUsage;
    }
    QCommandLineParser parser;
    AddCliOptions(parser, *cmd);
    // Dropping the command name leaves the program name at index 0, which
    // QCommandLineParser::parse skips. The command's own options and positionals are then parsed
    // as if they came first.
    args.removeAt(1);
    if (!parser.parse(args)) {
        Err(QStringLiteral("%1: %2").arg(name, parser.errorText()));
        return exUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(CliHelpText(parser, *cmd).toLocal8Bit().constData(), stdout);
        return exOk;
    }
    TCliOptions opts;
    QString why;
    if (!ReadCliOptions(parser, *cmd, opts, why) ||
        !CheckPositionals(name, parser.positionalArguments(), why)) {
        Err(QStringLiteral("%1: %2").arg(name, why));
        return exUsage;
    }
    opts.iDemo = demo;
    if (demo && opts.bSerial) {
        Err(QStringLiteral("%1: --demo simulates network modules, --serial does not go with it").arg(name));
        return exUsage;
    }
    // A command whose option groups include ogTarget needs one of the four target options.
    if ((cmd->iGroups & ogTarget) && !opts.HasTarget()) {
        Err(QStringLiteral("%1: name a TARGET: --ip, --mac, --all or --serial").arg(name));
        return exUsage;
    }

    // The transports deliver replies through the event loop: the command runs inside it.
    int code = exUsage;
    TCliLoopStats stats;
    // A zero-delay singleShot runs the command only after exec has started the loop.
    // QCoreApplication::exit then makes exec return, and main returns the code captured by
    // reference. An escaping exception becomes exUsage with a message, so the loop still ends.
    QTimer::singleShot(0, &app, [&] {
        try {
            code = Run(*cmd, parser, opts);
        } catch (const std::exception& e) {
            code =
                Fail(exUsage, QStringLiteral("unexpected error: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        QCoreApplication::exit(code);
    });
    app.exec();
    return code;
}
