/*
 * Finds which process owns a local IPv4 UDP port and reads a process's executable path, both
 * through /proc. UdpPortInodes collects the socket inodes bound to the port from /proc/net/udp.
 * GetUdpPortPid turns those inodes into link texts and compares them with the descriptor links of
 * every process. ReadLink serves both lookups.
 */
#include "util/ProcUtil.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

namespace {

QString ReadLink(const QString& AsPath) {
    char buf[4096];
    // readlink writes no terminating zero, so the returned length bounds the text; a failure (-1)
    // or an empty link gives a null string.
    const ssize_t n = ::readlink(AsPath.toLocal8Bit().constData(), buf, sizeof buf - 1);
    return n <= 0 ? QString() : QString::fromLocal8Bit(buf, int(n));
}

// Inodes of the IPv4 UDP sockets bound to the port, in table order; false when unreadable.
bool UdpPortInodes(quint16 AiPort, QList<quint64>& AInodes) {
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Starts at 1 to skip the table's header line.
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 10)
            continue;
        // The local address column is hex address and hex port joined by a colon, e.g. a port
        // field "0035" parses in base 16 to 53.
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() != 2)
            continue;
        bool ok = false;
        const uint port = local[1].toUInt(&ok, 16);
        if (!ok || port != AiPort)
            continue;
        // The tenth column is the inode; an inode of 0 is not collected.
        const quint64 inode = cols[9].toULongLong(&ok);
        if (ok && inode != 0)
            AInodes << inode;
    }
    return true;
}

} // namespace

int GetUdpPortPid(quint16 AiPort) {
    QList<quint64> inodes;
    if (!UdpPortInodes(AiPort, inodes))
        return -1;
    if (inodes.isEmpty())
        return 0;
    QSet<QString> wanted;
    for (quint64 n : inodes)
        wanted.insert(QStringLiteral("socket:[%1]").arg(n));
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& p : pids) {
        bool ok = false;
        const int pid = p.toInt(&ok);
        if (!ok)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        // Descriptor links that point at sockets are listed only with QDir::System.
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            // The first process holding any of the inodes is returned; an fd directory that cannot
            // be listed gives no entries and is passed over.
            if (wanted.contains(ReadLink(fdDir + QLatin1Char('/') + fd)))
                return pid;
        }
    }
    return 0;
}

QString GetProcessPath(int AiPid) {
    if (AiPid <= 0)
        return QString();
    const QString path = ReadLink(QStringLiteral("/proc/%1/exe").arg(AiPid));
    return path.left(260);
}
