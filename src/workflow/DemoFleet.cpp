/*
 * Runs a Python module simulator as a child process and describes where its demo modules listen.
 * Start finds the simulator and python3, prepares a private folder and launches the process. It
 * then blocks until the first output line, which ParseDemoReady turns into the TDemoLayout that
 * UdpParam and MakeFwUpSvr read. Afterwards, output lines are forwarded as simulatorEvent, the
 * tail of the error output is kept for ErrorText, and an exit not caused by Stop is reported
 * through ended. Stop closes the simulator's input, kills it if it lingers and resets the layout.
 */
#include "workflow/DemoFleet.h"

#include "fwup/FwUpSvr.h"
#include "settings/Public.h"
#include "util/ProFun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {
constexpr int START_TIMEOUT_MS = 15000;
constexpr int STOP_TIMEOUT_MS = 3000;
const char* const LOOPBACK = "127.0.0.1";

quint16 PortOf(const QString& AsText) {
    bool ok = false;
    const uint v = AsText.toUInt(&ok);
    // Non-numbers and values outside 1..65535 give 0, which ParseDemoReady treats as missing.
    return ok && v > 0 && v < 65536 ? quint16(v) : 0;
}

QStringList IpList(const QString& AsText) {
    QStringList out;
    // "-" stands for an empty list; entries that are not IPv4 addresses are dropped without an
    // error.
    if (AsText == QLatin1String("-"))
        return out;
    for (const QString& ip : AsText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (IsIpStr(ip))
            out << ip;
    return out;
}
} // namespace

bool ParseDemoReady(const QString& AsLine, TDemoLayout& ALayout) {
    const QStringList words = AsLine.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) != QLatin1String("READY"))
        return false;
    QHash<QString, QString> f;
    for (const QString& w : words.mid(1)) {
        const qsizetype eq = w.indexOf(QLatin1Char('='));
        // Words without '=' or starting with it are ignored; a repeated key keeps its last value.
        if (eq > 0)
            f.insert(w.left(eq), w.mid(eq + 1));
    }
    TDemoLayout l;
    l.iSearchPort = PortOf(f.value(QStringLiteral("port")));
    l.Ips = IpList(f.value(QStringLiteral("demo")));
    l.Unreachable = IpList(f.value(QStringLiteral("unreachable")));
    const QStringList ports = f.value(QStringLiteral("fwup")).split(QLatin1Char(','));
    // fwup must list exactly four ports, stored in the order of the fields 9, 67, 68 and 69.
    if (ports.size() == 4) {
        l.iPort9 = PortOf(ports[0]);
        l.iPort67 = PortOf(ports[1]);
        l.iPort68 = PortOf(ports[2]);
        l.iPort69 = PortOf(ports[3]);
    }
    l.sFirmware = f.value(QStringLiteral("firmware"));
    if (l.sFirmware == QLatin1String("-"))
        l.sFirmware.clear();
    // The search port, at least one module address and all four ports are required; unreachable
    // addresses and firmware are optional.
    if (!l.iSearchPort || l.Ips.isEmpty() || !l.iPort9 || !l.iPort67 || !l.iPort68 || !l.iPort69)
        return false;
    ALayout = l;
    return true;
}

TDemoFleet::TDemoFleet(QObject* AParent) : QObject(AParent) {}

TDemoFleet::~TDemoFleet() {
    // Stopping here ends the child process together with the object.
    Stop();
}

QString TDemoFleet::SimulatorPath() {
    // The copy beside the application is preferred to the one in the source tree.
    for (const QString& path : {GetAppDir() + QStringLiteral("modsim/modsim.py"),
                                QStringLiteral(ATCONFIG_SOURCE_DIR "/tools/modsim/modsim.py")})
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

QString TDemoFleet::DemoDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The per-user runtime folder is used when it is set and exists; otherwise a temporary folder
    // whose name carries the user id.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/atconfig-demo/");
    return QDir::tempPath() + QStringLiteral("/atconfig-demo-%1/").arg(::getuid());
}

bool TDemoFleet::PrepareDemoDir(QString* AsWhy) {
    const QString dir = DemoDir();
    if (!QDir().mkpath(dir)) {
        *AsWhy = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    // In a shared temporary folder it could have been made by another user, to swap the
    // image or the values under us.
    const QFileInfo fi(dir);
    const auto others = QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    // The folder must belong to this user and not be a symlink. If group or others may write or
    // enter it, its rights are cut to the owner's, and a failure to do that refuses the folder.
    if (fi.ownerId() != ::getuid() || fi.isSymLink() ||
        ((fi.permissions() & others) &&
         !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadUser | QFile::WriteUser | QFile::ExeUser))) {
        *AsWhy = QStringLiteral("%1 belongs to another user or cannot be made private").arg(dir);
        return false;
    }
    return true;
}

bool TDemoFleet::TakeOption(QStringList& AArgs, int& AiCount, QString& AsWhy) {
    AiCount = 0;
    // Index 0 is skipped as the program name, and only the first --demo option is taken and
    // removed. If there is none, the call succeeds with AiCount 0.
    for (int i = 1; i < AArgs.size(); ++i) {
        const QString a = AArgs[i];
        if (a != QLatin1String("--demo") && !a.startsWith(QLatin1String("--demo=")))
            continue;
        QString n = a.mid(7);
        AArgs.removeAt(i);
        // After removeAt, index i points at the following argument. It is taken as the count only
        // if it starts with a digit, so "--demo --other" keeps --other.
        if (a == QLatin1String("--demo") && i < AArgs.size() && !AArgs[i].isEmpty() && AArgs[i][0].isDigit())
            n = AArgs.takeAt(i);
        // An empty count, from "--demo" alone or "--demo=", means DEFAULT_COUNT; otherwise the
        // text must be an integer from 1 to MAX_COUNT.
        bool ok = n.isEmpty();
        AiCount = ok ? DEFAULT_COUNT : n.toInt(&ok);
        if (!ok || AiCount < 1 || AiCount > MAX_COUNT) {
            AsWhy = QStringLiteral("--demo takes a number of modules from 1 to %1").arg(MAX_COUNT);
            return false;
        }
        return true;
    }
    return true;
}

bool TDemoFleet::Start(int AiCount, const QString& AsCatalogue, const QString& AsSearchWord,
                       const QString& AsStateFile, QString* AsWhy) {
    // fail records the reason and calls Stop, so a partly started process is not left running.
    const auto fail = [&](const QString& AsText) {
        if (AsWhy)
            *AsWhy = AsText;
        Stop();
        return false;
    };
    // Any earlier simulator is stopped first, so calling Start again restarts it.
    Stop();
    const QString sim = SimulatorPath();
    if (sim.isEmpty())
        return fail(QStringLiteral("the module simulator (modsim/modsim.py) is not installed beside %1")
                        .arg(GetAppDir()));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return fail(
            QStringLiteral("python3 was not found: the demo modules need Python 3 (package python3)"));
    QString dirWhy;
    if (!PrepareDemoDir(&dirWhy))
        return fail(dirWhy);
    const QString dir = DemoDir();
    // -B: nothing written beside the installed simulator.
    QStringList args{QStringLiteral("-B"),
                     sim,
                     QStringLiteral("--demo"),
                     QString::number(qBound(1, AiCount, MAX_COUNT)),
                     QStringLiteral("--exit-on-eof"),
                     QStringLiteral("--demo-firmware"),
                     dir + QStringLiteral("demo-firmware.bin")};
    if (!AsCatalogue.isEmpty())
        args << QStringLiteral("--catalogue") << AsCatalogue;
    if (!AsSearchWord.isEmpty())
        args << QStringLiteral("--search-word") << AsSearchWord;
    if (!AsStateFile.isEmpty())
        args << QStringLiteral("--demo-state") << AsStateFile;
    FErr.clear();
    // Reset so that an unexpected end of the new process is reported through ended.
    FbStopping = false;
    FProc = new QProcess(this);
    FProc->setProcessChannelMode(QProcess::SeparateChannels);
    FProc->start(python, args);
    if (!FProc->waitForStarted(START_TIMEOUT_MS))
        return fail(QStringLiteral("the module simulator did not start: %1").arg(FProc->errorString()));
    // Blocks briefly: the window has nothing to show until the modules are bound.
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    // Waits until a complete line arrives, the process ends or the deadline passes; each wait is
    // limited to the time left and is at least 1 ms.
    while (!FProc->canReadLine()) {
        if (FProc->state() != QProcess::Running || deadline.hasExpired())
            break;
        FProc->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString line = QString::fromUtf8(FProc->canReadLine() ? FProc->readLine() : QByteArray()).trimmed();
    if (!ParseDemoReady(line, FLayout)) {
        // When no line arrived, the error output gathered so far supplies the reason.
        FErr += FProc->readAllStandardError();
        return fail(QStringLiteral("the module simulator did not start: %1")
                        .arg(line.isEmpty() ? ErrorText() : line));
    }
    // The handlers are connected only after the READY line has been consumed, so only later lines
    // become events.
    connect(FProc, &QProcess::readyReadStandardOutput, this, [this] { ReadEvents(); });
    connect(FProc, &QProcess::readyReadStandardError, this, [this] {
        // Only the last lines explain an unexpected end.
        FErr = (FErr + FProc->readAllStandardError()).right(4096);
    });
    // An end during Stop is not reported, because FbStopping is set and the handlers are
    // disconnected first.
    connect(FProc, &QProcess::finished, this, [this] {
        if (!FbStopping)
            emit ended(ErrorText());
    });
    return true;
}

QString TDemoFleet::ErrorText() const {
    const QList<QByteArray> lines = FErr.trimmed().split('\n');
    // The last line of the kept error text, or a generic sentence when nothing was kept.
    const QString last = QString::fromUtf8(lines.value(lines.size() - 1)).trimmed();
    return last.isEmpty() ? QStringLiteral("the module simulator ended") : last;
}

void TDemoFleet::ReadEvents() {
    // Only complete lines are read; a partial line waits for the next readyRead.
    while (FProc && FProc->canReadLine()) {
        const QString line = QString::fromUtf8(FProc->readLine()).trimmed();
        if (!line.isEmpty())
            emit simulatorEvent(line);
    }
}

void TDemoFleet::Stop() {
    if (!FProc)
        return;
    FbStopping = true;
    QProcess* p = FProc;
    // FProc is cleared and the handlers are disconnected before the wait, so IsRunning and the
    // handlers no longer see this process and no ended signal follows.
    FProc = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        // The simulator ends when its standard input closes.
        p->closeWriteChannel();
        if (!p->waitForFinished(STOP_TIMEOUT_MS)) {
            p->kill();
            p->waitForFinished(STOP_TIMEOUT_MS);
        }
    }
    delete p;
    // The layout is reset, so UdpParam and MakeFwUpSvr give zero ports after a stop.
    FLayout = TDemoLayout();
}

bool TDemoFleet::IsRunning() const {
    return FProc && FProc->state() == QProcess::Running;
}

TrUdpTrxParam TDemoFleet::UdpParam(const QString& AsSearchWord) const {
    TrUdpTrxParam p;
    p._sSearchWord = AsSearchWord;
    p._iSearchPort = FLayout.iSearchPort;
    // The search uses the same port for binding and sending, and it reaches the modules only by
    // unicast to their addresses from loopback.
    p._iBindPort = FLayout.iSearchPort;
    p._ExtraTargets = FLayout.Ips;
    p._LocalIps = QStringList{QString::fromLatin1(LOOPBACK)};
    p._bUnicastOnly = true;
    return p;
}

std::shared_ptr<TFwUpSvr> TDemoFleet::MakeFwUpSvr() const {
    // The ports are passed in the order 9, 67, 69, 68, which differs from the layout's field
    // order.
    return std::make_shared<TFwUpSvr>(FLayout.iPort9, FLayout.iPort67, FLayout.iPort69, FLayout.iPort68,
                                      true);
}
