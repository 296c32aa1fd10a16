#pragma once

// The command line: one parser per command, with the options that command takes, and the
// values common to all commands.

#include "CliSupport.h"
#include "transport/CommCtrl.h"

#include <QCommandLineParser>
#include <QStringList>

enum TOptGroup : unsigned {
    ogSearch = 1,   // --word, --port
    ogTarget = 2,   // --ip, --mac, --all, --serial and the line settings, --search-wait
    ogCommands = 4, // --commands
    ogJson = 8,     // --json
};

struct TCliCommand {
    const char* sName;
    const char* sArgs;    // positional arguments for the usage line
    const char* sSummary; // one line for the command list
    const char* sDetail;  // further help text
    unsigned iGroups;
};

// The commands, in the order the overview lists them.
const QList<TCliCommand>& CliCommands();
const TCliCommand* FindCliCommand(const QString& AsName);

// Everything the shared options say, checked.
struct TCliOptions {
    QString sCatalogue; // empty: the window's catalogue
    QString sConfig;    // Cfg.ini to read; empty: the program folder's
    int iTimeoutMs = 3000;
    bool bLog = false; // --log given
    QString sLogFile;  // its FILE; "-" is standard error
    bool bJson = false;
    QString sWord;       // empty: the [Search] setting
    int iPort = -1;      // -1: the [Search] setting
    QStringList Targets; // sent the search word beside the broadcast, with [Search] ExtraTargets
    int iSearchWaitMs = 500;
    QStringList ips;
    QStringList macs; // upper case, separators removed
    bool bAll = false;
    bool bSerial = false;
    TrOpenCom com;
    bool bEnterConfig = false;
    bool bExitConfig = false;
    QStringList commands; // --commands, upper case as given
    int iDemo = 0;        // --demo: this many simulated modules on loopback instead of the LAN

    bool HasTarget() const { return bAll || bSerial || !ips.isEmpty() || !macs.isEmpty(); }
};

// Adds the options of ACmd (shared, by group, and the command's own) to AParser.
void AddCliOptions(QCommandLineParser& AParser, const TCliCommand& ACmd);
// The help text of a command.
QString CliHelpText(QCommandLineParser& AParser, const TCliCommand& ACmd);
// The overview of all commands.
QString CliOverview();
// The exit statuses, for the help texts.
QString ExitStatusText();
// Reads the shared options; false with the reason when a value is bad.
bool ReadCliOptions(const QCommandLineParser& AParser, const TCliCommand& ACmd, TCliOptions& AOpts,
                    QString& AsWhy);
// A non-negative whole number of milliseconds (or a count), or -1.
int ParseMs(const QString& AsText);
