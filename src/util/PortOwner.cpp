#include "util/PortOwner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <unistd.h>

namespace {
// The raw target of a symbolic link (socket links are no paths, so no resolving).
QByteArray ReadLink(const QString& APath) {
    char buf[4096];
    const ssize_t n = readlink(QFile::encodeName(APath).constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The first process with an open file descriptor whose link reads as one of ATargets.
qint64 HolderOf(const QList<QByteArray>& ATargets) {
    if (ATargets.isEmpty())
        return 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isPid = false;
        const qint64 p = pid.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
        const QStringList fds = fdDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds)
            if (ATargets.contains(ReadLink(fdDir.filePath(fd))))
                return p;
    }
    return 0;
}

// Socket inodes bound to APort in one of the kernel's UDP tables.
void CollectPortInodes(const QString& ATable, quint16 APort, QList<QByteArray>& AInodes) {
    QFile table(ATable);
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> rows = table.readAll().split('\n');
    for (int i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> f = rows[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (f.size() < 10)
            continue;
        const QList<QByteArray> local = f[1].split(':');
        bool ok = false;
        if (local.size() == 2 && local[1].toUInt(&ok, 16) == APort && ok)
            AInodes << QByteArray("socket:[") + f[9] + ']';
    }
}
} // namespace

qint64 GetUdpPortPid(quint16 APort) {
    if (!QFileInfo::exists(QStringLiteral("/proc/net/udp")))
        return -1;
    QList<QByteArray> inodes;
    CollectPortInodes(QStringLiteral("/proc/net/udp"), APort, inodes);
    // A dual-stack IPv6 socket (dnsmasq, tftpd) holds the IPv4 port too.
    CollectPortInodes(QStringLiteral("/proc/net/udp6"), APort, inodes);
    return HolderOf(inodes);
}

QString GetProcessPath(qint64 APid) {
    if (APid <= 0)
        return QString();
    return QString::fromLocal8Bit(ReadLink(QStringLiteral("/proc/%1/exe").arg(APid))).left(260);
}

qint64 GetFileHolderPid(const QString& APath) {
    const QByteArray target = QFile::encodeName(QFileInfo(APath).canonicalFilePath());
    return target.isEmpty() ? 0 : HolderOf({target});
}
