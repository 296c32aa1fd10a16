/*
 * Holds the command-line tool's command table, registers each command's options on a
 * QCommandLineParser and converts the parsed values into TCliOptions. Options come from the
 * command's group flags (ogTarget, ogSearch, ogCommands, ogJson) plus blocks chosen by the
 * command's name. AddCliOptions must run before the parser parses, and ReadCliOptions reads
 * afterwards using the same flags, so it only asks for options the command registered. CliHelpText
 * and CliOverview assemble help from the table and the parser. ReadCliOptions stops at the first
 * bad value and returns false with a reason, leaving AOpts only partly filled.
 */
#include "CliOptions.h"

#include "settings/IniSearch.h"
#include "transport/UdpTrx.h"
#include "util/ProFun.h"
#include "workflow/UpgradeBatch.h"

namespace {

// A default is both appended to the help and set as the option's default value, so help and
// parsing agree. Opt("baud", "Serial baud rate.", "N", "115200") shows "Serial baud rate. Default:
// 115200." and gives "115200" when --baud is absent. Without AsValue the option is a plain flag.
QCommandLineOption Opt(const QStringList& ANames, const char* AsHelp, const char* AsValue = nullptr,
                       const QString& AsDefault = QString()) {
    QString help = QString::fromUtf8(AsHelp);
    if (!AsDefault.isEmpty())
        help += QStringLiteral(" Default: %1.").arg(AsDefault);
    QCommandLineOption o(ANames, help);
    if (AsValue)
        o.setValueName(QString::fromLatin1(AsValue));
    if (!AsDefault.isEmpty())
        o.setDefaultValue(AsDefault);
    return o;
}

QCommandLineOption Opt(const char* AsName, const char* AsHelp, const char* AsValue = nullptr,
                       const QString& AsDefault = QString()) {
    return Opt(QStringList{QString::fromLatin1(AsName)}, AsHelp, AsValue, AsDefault);
}

QString Cmd(const TCliCommand& ACmd) {
    return QString::fromLatin1(ACmd.sName);
}

// Values of a repeatable option, each also split at commas.
QStringList Listed(const QCommandLineParser& AParser, const QString& AsName) {
    QStringList out;
    for (const QString& v : AParser.values(AsName))
        for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << part.trimmed();
    return out;
}

} // namespace

const QList<TCliCommand>& CliCommands() {
    // Built once on first use; the list order is the order CliOverview prints. Each entry holds
    // the name, the positional synopsis (empty when there is none), the summary, the long
    // description and the option groups. apply and assign carry no ogTarget: they find their
    // modules themselves, and AddCliOptions gives them their own options.
    static const QList<TCliCommand> list{
        {"search", "", "List the modules that answer the search broadcast.",
         "Broadcasts the search word from every local IPv4 address and lists each module once: IP, MAC, "
         "name, version, the local address that heard it, and \"shared\" when other modules answer from the "
         "same address (\"-\" otherwise; \"shared_address\" in JSON). Such modules are told apart by their "
         "MAC: each is then addressed alone, and 'assign' gives each an address of its own.",
         ogSearch | ogJson},
        {"query", "", "Read every catalogue command of the target modules.",
         "Switches the module's command echo on (AT+E=ON), sends the catalogue's query orders in paced "
         "batches ([AT] ATMaxSendOrdersCount, ATSendOrdersDelayMs of Cfg.ini) and prints every command with "
         "its status (ok, fail, timeout) and its values. Several modules are served side by side: each "
         "gets its batches with the same spacing, so many take about as long as one. With --json each module "
         "also carries the name, version and local address of its search reply.",
         ogSearch | ogTarget | ogCommands | ogJson},
        {"set", "COMMAND VALUE...", "Write one command's values and print the answer.",
         "Sends one set order AT+COMMAND=VALUES, the values joined as the parameter grid joins them (a value "
         "with a blank, comma or double quote is quoted). Put -- before values that start with a dash.",
         ogSearch | ogTarget | ogJson},
        {"send", "TEXT", "Send raw text and print what comes back.",
         "Sends TEXT as the send box does: a text beginning with AT that does not end with CR gets CR LF. "
         "[0d] and [0a] in TEXT stand for CR and LF. Prints what the module sends back until the line has "
         "been quiet for --wait ms. A received line beginning with ERR or +ERR counts as a failure.",
         ogSearch | ogTarget | ogJson},
        {"export", "", "Query one module and write its parameters to a file.",
         "Queries the module, then writes one AT+COMMAND=values line per command that answered with "
         "success (commands without parameters are left out) in the window's export format: UTF-16 LE with "
         "byte-order mark, CR LF after every line.",
         ogSearch | ogTarget | ogCommands | ogJson},
        {"import", "FILE", "Send the lines of a parameter file to the target modules.",
         "Reads FILE (UTF-16 LE with byte-order mark, as export writes it; --utf8 for UTF-8 text), switches "
         "the command echo on and sends the lines in chunks of at most [AT] ATMaxSendBufLen characters, "
         "ATSendOrdersDelayMs apart, to every target at once; prints each module's reply to each line.",
         ogSearch | ogTarget | ogJson},
        {"upgrade", "", "Upgrade the firmware of the target modules over the LAN.",
         "The headless firmware upgrade: mode switch, BOOTP reply and TFTP transfer of --file from its fifth "
         "byte, several modules side by side on the one upgrade server (--parallel). Prints one line per "
         "module: MAC, IP, ok / fail / timeout / not-started / server-down, and the failed step. Needs the "
         "right to bind ports 9, 67 and 69. Exit status 1 when a module failed (wrong firmware tag, transfer "
         "failed), 3 when one timed out, 4 when the upgrade server cannot start.",
         ogSearch | ogTarget | ogJson},
        {"apply", "PLAN.csv", "Bring the modules of a plan to their values, verified by read-back.",
         "PLAN.csv (UTF-8): a header \"mac\" and catalogue command words, one row per module by MAC, each "
         "cell "
         "a command's whole value as the export file writes it (a value of several parameters is quoted in "
         "the CSV); an empty cell leaves the command alone. --golden FILE (export format) gives values for "
         "every module, a cell overrides them. The plan is checked first (errors as FILE:LINE:COLUMN, status "
         "2); then the modules are found by search, their planned commands queried and compared. Without "
         "--dry-run every module with differences gets a rollback file (MAC_date_time.txt in --snapshot-dir, "
         "restored by 'import FILE --mac MAC') and set orders for the differing commands only, each read "
         "back. Prints MAC, command, status (equal, differs, no-reply, verified, fail, timeout, unsent), "
         "current value, target, reply; then snapshot, missing (planned, not found) and unplanned (found, "
         "not in the plan) lines. Status 0 only when every planned module ends at its targets; 1 a module "
         "refused a value (a dry run: some value differs); 3 a module missing or a reply timed out.",
         ogSearch | ogJson},
        {"diff", "", "Compare the target modules with a golden file.",
         "Queries the commands of --golden FILE (export format) and prints per module and command: equal, "
         "differs (current value, golden value) or no-reply. Status 0 when all are equal, 1 when any "
         "differs, 3 when a module did not answer. The comparison is the one apply makes.",
         ogSearch | ogTarget | ogJson},
        {"assign", "", "Give modules addresses of their own.",
         "--mac MAC --ip IP gives one module an address; --shared ADDR --first IP gives every module that "
         "answers from ADDR (factory-fresh modules on one default address) an address of its own, counting "
         "up from IP in MAC order. Each module's address command (the catalogue's options addr_cmd and "
         "addr_*_pos) is read, set with the new address (--mask, --gateway: otherwise the module's own are "
         "kept), and a search then looks for the module at its new address. Modules that share an address "
         "are addressed one at a time by their MAC, which needs root or the privileged helper. Prints per "
         "module: MAC, old address, new address, result (verified, not-verified, refused, no-reply, unsent) "
         "and a detail. Status 0 when every module was found at its new address; 1 a module refused; 3 a "
         "module did not answer or was not found again; 4 no privilege to address a module alone.",
         ogSearch | ogJson},
    };
    return list;
}

// Exact, case-sensitive match on the name; nullptr for an unknown command. The returned pointer
// points into the static list and so stays valid.
const TCliCommand* FindCliCommand(const QString& AsName) {
    for (const TCliCommand& c : CliCommands())
        if (AsName == QLatin1String(c.sName))
            return &c;
    return nullptr;
}

void AddCliOptions(QCommandLineParser& AParser, const TCliCommand& ACmd) {
    // Options written after positional arguments are still parsed as options, so "set ECHO ON
    // --json" is read as intended; values that begin with a dash need "--" before them.
    AParser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    AParser.addOption(Opt(QStringList{"h", "help"}, "Show this help."));
    const QString name = Cmd(ACmd);
    // QCommandLineParser refuses an option whose name is already registered. The name-specific
    // blocks below must therefore not repeat a name from a group their command has; apply and
    // assign can define --search-wait, --mac and --ip because they lack ogTarget.
    if (ACmd.iGroups & ogTarget) {
        AParser.addOptions({
            Opt("ip",
                "Target module by IP address (found by a search first); repeatable, or comma-separated.",
                "IP"),
            Opt("mac", "Target module by MAC address, 12 hex digits (found by a search first); repeatable.",
                "MAC"),
            Opt("all", "Every module that answers the search."),
            Opt("search-wait",
                "How long the search listens, in ms; it ends early once every --ip/--mac is found.", "MS",
                QStringLiteral("500")),
            Opt("serial", "The one module on this serial port (for example /dev/ttyUSB0) instead of the LAN.",
                "PORT"),
            Opt("baud", "Serial baud rate.", "N", QStringLiteral("115200")),
            Opt("parity", "Serial parity: None, Odd, Even, Mark or Space.", "P", QStringLiteral("None")),
            Opt("data-bits", "Serial data bits: 5 to 8.", "N", QStringLiteral("8")),
            Opt("stop-bits", "Serial stop bits: 1, 1.5 or 2.", "N", QStringLiteral("1")),
            Opt("flow", "Serial flow control: NFC (none) or FC (RTS/CTS).", "NFC|FC", QStringLiteral("NFC")),
            Opt("enter-config", "Serial: send +++ and a first (enter the configuration state)."),
            Opt("exit-config", "Serial: send AT+ENTM at the end (leave the configuration state)."),
        });
    }
    if (ACmd.iGroups & ogSearch) {
        // --word and --port get no default here, so ReadCliOptions can tell a given value from an
        // absent one with isSet.
        AParser.addOptions({
            Opt("word", "Search word (default: [Search] of Cfg.ini).", "W"),
            Opt("port", "Search port (default: [Search] of Cfg.ini).", "P"),
            Opt("target",
                "Also send the search word to ADDR, a module behind a router or a directed broadcast such as "
                "10.20.0.255; repeatable, or comma-separated. Adds to [Search] ExtraTargets of Cfg.ini.",
                "ADDR"),
        });
    }
    if (ACmd.iGroups & ogCommands)
        AParser.addOption(Opt("commands", "Only these catalogue commands, comma-separated.", "A,B"));
    if (ACmd.iGroups & ogJson)
        AParser.addOption(Opt("json",
                              "Print one JSON document instead of tab-separated lines (in those, a "
                              "backslash, tab, CR or LF inside a field is written \\\\, \\t, \\r, \\n)."));
    // search and send each register their own --wait with different defaults (500 and 300 ms); the
    // two never meet in one parser.
    if (name == QLatin1String("search"))
        AParser.addOption(Opt("wait", "How long to listen for replies, in ms.", "MS", QStringLiteral("500")));
    if (name == QLatin1String("send")) {
        AParser.addOption(Opt("wait", "Quiet time that ends the reply, in ms.", "MS", QStringLiteral("300")));
        AParser.addOption(Opt("macro", "Send the catalogue macro NAME instead of TEXT.", "NAME"));
    }
    if (name == QLatin1String("export"))
        AParser.addOption(
            Opt(QStringList{"o", "output"}, "File to write (default: date_time.txt here).", "FILE"));
    if (name == QLatin1String("import"))
        AParser.addOption(Opt(
            "utf8", "FILE is UTF-8 text (a file without the UTF-16 byte-order mark is refused otherwise)."));
    // apply and diff share --golden; only apply gets the blocks below.
    if (name == QLatin1String("apply") || name == QLatin1String("diff"))
        AParser.addOption(Opt("golden", "Values for every module, a file in the export format.", "FILE"));
    // apply has no ogTarget, so its --search-wait comes from here with the same 500 ms default.
    if (name == QLatin1String("apply")) {
        AParser.addOptions({
            Opt("dry-run", "Compare and print only: no set order is sent, no file written."),
            Opt("report", "Also write the result to FILE: JSON when it ends in .json, CSV otherwise.",
                "FILE"),
            Opt("snapshot-dir", "Folder of the rollback files (default: the working folder).", "DIR"),
            Opt("search-wait",
                "How long the search listens, in ms; it ends early once every module is found.", "MS",
                QStringLiteral("500")),
        });
    }
    // The assign options are read by CliAssign's ReadArgs, not by ReadCliOptions, which returns
    // before its target part for this command.
    if (name == QLatin1String("assign")) {
        AParser.addOptions({
            Opt("mac", "The module to readdress (12 hex digits), with --ip.", "MAC"),
            Opt("ip", "Its new address.", "IP"),
            Opt("shared", "Every module that answers from this address, with --first.", "ADDR"),
            Opt("first", "The first new address; the next modules get the addresses after it.", "IP"),
            Opt("mask", "Subnet mask to set as well (default: keep the module's).", "MASK"),
            Opt("gateway", "Gateway to set as well (default: keep the module's).", "IP"),
            Opt("search-wait",
                "How long the search for the modules listens, in ms (with --mac it ends once the module is "
                "found).",
                "MS", QStringLiteral("1500")),
            Opt("verify-wait",
                "How long to search for the modules at their new addresses, in ms (searching again each "
                "second "
                "until every one is found).",
                "MS", QStringLiteral("6000")),
            Opt("dry-run", "Print the plan only: nothing is sent but the search."),
        });
    }
    // The --parallel default comes from TUpgradeBatch::DEFAULT_PARALLEL, so help and batch agree
    // when that value changes.
    if (name == QLatin1String("upgrade")) {
        AParser.addOptions({
            Opt("file", "Firmware file (4-byte tag, then the image).", "FILE"),
            Opt("local-ip",
                "Local address the module reaches (default: the one that heard its search reply).", "IP"),
            Opt("no-check-mac",
                "Accept a BOOTP request from any MAC address (the modules then go one at a time)."),
            Opt("parallel", "How many modules are upgraded at once.", "N",
                QString::number(TUpgradeBatch::DEFAULT_PARALLEL)),
            Opt("no-search",
                "Do not search: --ip and --mac name the modules, paired in order (a module already in "
                "its upgrade mode does not answer a search)."),
        });
    }
    // Every command gets these four, whatever its groups; --timeout always has a value because of
    // its default.
    AParser.addOptions({
        Opt("catalogue", "Command catalogue (default: data.db of the program folder, as the window).",
            "FILE"),
        Opt("config", "Settings file to read (default: Cfg.ini of the program folder). Never written.",
            "FILE"),
        Opt("timeout", "Longest wait for any reply, in ms.", "MS", QStringLiteral("3000")),
        Opt("log",
            "Write the traffic log with its header lines to FILE (UTF-8 text, as the window's \"Save "
            "log...\"), or with - on standard error.",
            "FILE"),
    });
}

// Shared by the overview and each command's help, so the status list is written once.
QString ExitStatusText() {
    return QStringLiteral(
        "Exit status: 0 success; 1 a module answered with failure; 2 usage error (bad arguments, or an\n"
        "input file that is missing or malformed); 3 no module found or a reply timed out; 4 fault of\n"
        "the machine (catalogue or settings missing or unreadable, output file not writable, port held or\n"
        "not opened, permission missing); 128+N ended by signal N (SIGINT 130, SIGTERM 143).\n");
}

QString CliHelpText(QCommandLineParser& AParser, const TCliCommand& ACmd) {
    // For set this gives "Usage: atconfig-cli set TARGET COMMAND VALUE... [options]"; TARGET
    // appears only for ogTarget commands.
    QString usage = QStringLiteral("Usage: atconfig-cli %1").arg(Cmd(ACmd));
    if (ACmd.iGroups & ogTarget)
        usage += QStringLiteral(" TARGET");
    // Tests the first character, so an empty synopsis adds nothing.
    if (*ACmd.sArgs)
        usage += QLatin1Char(' ') + QString::fromLatin1(ACmd.sArgs);
    usage += QStringLiteral(" [options]\n\n%1\n%2\n")
                 .arg(QString::fromUtf8(ACmd.sSummary), QString::fromUtf8(ACmd.sDetail));
    if (ACmd.iGroups & ogTarget)
        usage +=
            QStringLiteral("\nTARGET: --ip IP or --mac MAC (several allowed), --all, or --serial PORT.\n");
    usage += QLatin1Char('\n') + ExitStatusText();
    // The parser's own text lists the options after its usage line.
    QString opts = AParser.helpText();
    // When the parser's text has no "Options:" heading, it is kept whole.
    const qsizetype at = opts.indexOf(QLatin1String("Options:"));
    if (at >= 0)
        opts = opts.mid(at);
    return usage + QLatin1Char('\n') + opts;
}

QString CliOverview() {
    QString s = QStringLiteral(
        "Usage: atconfig-cli COMMAND [options]\n\n"
        "Scripting and mass provisioning of AT-command modules, with the window's catalogue, texts and\n"
        "pacing settings.\n\nCommands:\n");
    // Names are padded to 8 columns, the longest name "upgrade" has 7 letters, so the summaries
    // line up: "search" becomes "search  " followed by two more spaces.
    for (const TCliCommand& c : CliCommands())
        s += QStringLiteral("  %1  %2\n")
                 .arg(QString::fromLatin1(c.sName).leftJustified(8), QString::fromUtf8(c.sSummary));
    s += QStringLiteral(
             "\n'atconfig-cli COMMAND --help' describes a command and its options.\n"
             "'atconfig-cli --version' (-V) prints the version.\n"
             "'atconfig-cli --demo [N] COMMAND ...' runs a command against N (12) demo modules\n"
             "simulated on this PC's loopback, nothing goes onto the LAN; they keep the values they\n"
             "are set to between runs.\n\n") +
         ExitStatusText();
    return s;
}

// Trims, then accepts only whole numbers of 0 or more; anything else is -1. " 250 " gives 250,
// "1.5" and "-3" give -1, "0" is valid. ReadCliOptions also uses it for port numbers, where -1 and
// 0 fall under the range check.
int ParseMs(const QString& AsText) {
    bool ok = false;
    const int v = AsText.trimmed().toInt(&ok);
    return ok && v >= 0 ? v : -1;
}

// Reads the shared options first, then only the groups the command registered. Commands without
// ogTarget return true once --commands is read.
bool ReadCliOptions(const QCommandLineParser& AParser, const TCliCommand& ACmd, TCliOptions& AOpts,
                    QString& AsWhy) {
    AOpts.sCatalogue = AParser.value(QStringLiteral("catalogue"));
    AOpts.sConfig = AParser.value(QStringLiteral("config"));
    AOpts.bLog = AParser.isSet(QStringLiteral("log"));
    AOpts.sLogFile = AParser.value(QStringLiteral("log"));
    if (AOpts.bLog && AOpts.sLogFile.isEmpty()) {
        AsWhy = QStringLiteral("--log needs a FILE, or - for standard error");
        return false;
    }
    // With the 3000 default an absent --timeout passes; an explicit 0 is accepted as well.
    AOpts.iTimeoutMs = ParseMs(AParser.value(QStringLiteral("timeout")));
    if (AOpts.iTimeoutMs < 0) {
        AsWhy = QStringLiteral("--timeout needs a whole number of milliseconds");
        return false;
    }
    if (ACmd.iGroups & ogJson)
        AOpts.bJson = AParser.isSet(QStringLiteral("json"));
    if (ACmd.iGroups & ogSearch) {
        AOpts.sWord = AParser.value(QStringLiteral("word"));
        // An explicitly empty word is refused; when --word is absent sWord stays empty.
        if (AParser.isSet(QStringLiteral("word")) && AOpts.sWord.isEmpty()) {
            AsWhy = QStringLiteral("--word must not be empty");
            return false;
        }
        if (AParser.isSet(QStringLiteral("port"))) {
            // "70000" parses but fails the range check, and "abc" gives -1 from ParseMs and fails
            // too.
            AOpts.iPort = ParseMs(AParser.value(QStringLiteral("port")));
            if (AOpts.iPort < 1 || AOpts.iPort > 65535) {
                AsWhy = QStringLiteral("--port needs a port number from 1 to 65535");
                return false;
            }
            // Any non-empty text from SearchPortRefusal is a reason to refuse the port, and it is
            // quoted in the message.
            if (!SearchPortRefusal(AOpts.iPort).isEmpty()) {
                AsWhy = QStringLiteral("--port: %1").arg(SearchPortRefusal(AOpts.iPort));
                return false;
            }
        }
        QStringList bad;
        // All --target parts are joined with commas and split again by SplitSearchTargets; every
        // entry it cannot take is collected in bad and listed in one message.
        AOpts.Targets = SplitSearchTargets(Listed(AParser, QStringLiteral("target")).join(','), &bad);
        if (!bad.isEmpty()) {
            AsWhy = QStringLiteral("--target needs IPv4 addresses: %1").arg(bad.join(QStringLiteral(", ")));
            return false;
        }
    }
    if (ACmd.iGroups & ogCommands) {
        for (const QString& c : Listed(AParser, QStringLiteral("commands")))
            AOpts.commands << c;
    }
    // What follows is only for commands with target options.
    if (!(ACmd.iGroups & ogTarget))
        return true;

    AOpts.iSearchWaitMs = ParseMs(AParser.value(QStringLiteral("search-wait")));
    if (AOpts.iSearchWaitMs < 0) {
        AsWhy = QStringLiteral("--search-wait needs a whole number of milliseconds");
        return false;
    }
    for (const QString& ip : Listed(AParser, QStringLiteral("ip"))) {
        if (!IsIpStr(ip)) {
            AsWhy = QStringLiteral("--ip %1 is no IPv4 address").arg(ip);
            return false;
        }
        if (!AOpts.ips.contains(ip))
            AOpts.ips << ip;
    }
    // MACs are normalized before the duplicate check, so spellings that NormalizeMac maps to one
    // form count once.
    for (const QString& given : Listed(AParser, QStringLiteral("mac"))) {
        const QString mac = NormalizeMac(given);
        if (mac.isEmpty()) {
            AsWhy = QStringLiteral("--mac %1 is not 12 hexadecimal digits").arg(given);
            return false;
        }
        if (!AOpts.macs.contains(mac))
            AOpts.macs << mac;
    }
    AOpts.bAll = AParser.isSet(QStringLiteral("all"));
    AOpts.bSerial = AParser.isSet(QStringLiteral("serial"));
    // Only mixed forms are refused here; naming no target at all is not an error at this point.
    if (AOpts.bSerial && (AOpts.bAll || !AOpts.ips.isEmpty() || !AOpts.macs.isEmpty())) {
        AsWhy = QStringLiteral("--serial cannot be combined with --ip, --mac or --all");
        return false;
    }
    if (AOpts.bAll && (!AOpts.ips.isEmpty() || !AOpts.macs.isEmpty())) {
        AsWhy = QStringLiteral("--all cannot be combined with --ip or --mac");
        return false;
    }
    // export allows at most one module: --all or two addresses are refused, while zero targets
    // pass this check.
    if (Cmd(ACmd) == QLatin1String("export") && (AOpts.bAll || AOpts.ips.size() + AOpts.macs.size() > 1)) {
        AsWhy = QStringLiteral("export reads one module: name one --ip, --mac or --serial");
        return false;
    }
    // Decided by isSet, not by value, so even "--baud 115200", the default, is refused without
    // --serial.
    const bool serialOnly =
        AParser.isSet(QStringLiteral("enter-config")) || AParser.isSet(QStringLiteral("exit-config")) ||
        AParser.isSet(QStringLiteral("baud")) || AParser.isSet(QStringLiteral("parity")) ||
        AParser.isSet(QStringLiteral("data-bits")) || AParser.isSet(QStringLiteral("stop-bits")) ||
        AParser.isSet(QStringLiteral("flow"));
    if (serialOnly && !AOpts.bSerial) {
        AsWhy = QStringLiteral("the line settings and --enter-config/--exit-config need --serial");
        return false;
    }
    if (!AOpts.bSerial)
        return true;

    AOpts.com.sComName = AParser.value(QStringLiteral("serial"));
    if (AOpts.com.sComName.isEmpty()) {
        AsWhy = QStringLiteral("--serial needs a port name");
        return false;
    }
    const quint32 baud = BaudRateFromText(AParser.value(QStringLiteral("baud")));
    if (baud == 0) {
        AsWhy =
            QStringLiteral("--baud needs a whole number from %1 to %2").arg(MIN_BAUD_RATE).arg(MAX_BAUD_RATE);
        return false;
    }
    AOpts.com.BaudRate = baud;
    // Parity is matched in the form "Even": "even" and "EVEN" both become "Even" before
    // StrToParity.
    QString parity = AParser.value(QStringLiteral("parity")).toLower();
    if (!parity.isEmpty())
        parity[0] = parity[0].toUpper();
    const int p = StrToParity(parity);
    if (p < 0) {
        AsWhy = QStringLiteral("--parity must be None, Odd, Even, Mark or Space");
        return false;
    }
    AOpts.com.Parity = TParity(p);
    // StrToByteSize takes names with a leading underscore, so --data-bits 8 is looked up as "_8".
    const int bits = StrToByteSize(QLatin1Char('_') + AParser.value(QStringLiteral("data-bits")).trimmed());
    if (bits < 0) {
        AsWhy = QStringLiteral("--data-bits must be 5, 6, 7 or 8");
        return false;
    }
    AOpts.com.ByteSize = TByteSize(bits);
    QString stop = AParser.value(QStringLiteral("stop-bits")).trimmed();
    // The dot becomes an underscore and one is prefixed as well, so "1.5" is looked up as "_1_5"
    // and "2" as "_2".
    stop.replace(QLatin1Char('.'), QLatin1Char('_'));
    const int s = StrToStopBits(QLatin1Char('_') + stop);
    if (s < 0) {
        AsWhy = QStringLiteral("--stop-bits must be 1, 1.5 or 2");
        return false;
    }
    AOpts.com.StopBits = TStopBits(s);
    // Upper-cased first, so "fc" and "nfc" are accepted.
    const QString flow = AParser.value(QStringLiteral("flow")).toUpper();
    if (flow != QLatin1String("NFC") && flow != QLatin1String("FC")) {
        AsWhy = QStringLiteral("--flow must be NFC or FC");
        return false;
    }
    AOpts.com.FcType = StrToFcType(flow);
    AOpts.com.iReadIntervalTimeout = 20;
    // Read only on the serial path; for LAN targets both stay at their prior values.
    AOpts.bEnterConfig = AParser.isSet(QStringLiteral("enter-config"));
    AOpts.bExitConfig = AParser.isSet(QStringLiteral("exit-config"));
    return true;
}
