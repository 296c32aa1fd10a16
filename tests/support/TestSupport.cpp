/*
 * Helpers for tests that check whether network namespaces can be used, move the process into one,
 * or locate the source and build trees.
 */
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool CanUseNetns(QString* AsWhyNot) {
    if (::geteuid() != 0) {
        if (AsWhyNot)
            *AsWhyNot = QStringLiteral("needs root to create network namespaces");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    // Waits up to 5 s; if ip cannot be started, waitForFinished fails and the namespaces count as
    // unusable.
    if (!p.waitForFinished(5000) || p.exitCode() != 0) {
        if (AsWhyNot)
            *AsWhyNot = QStringLiteral("ip netns is not usable here");
        return false;
    }
    return true;
}

bool EnterPrivateNetwork() {
    // Root is checked first; unshare then gives the caller a new network namespace.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    qstrncpy(ifr.ifr_name, "lo", IFNAMSIZ);
    // Loopback starts down in a new namespace: the flags are read, IFF_UP is ORed in and written
    // back, and any failure yields false.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return up;
}

QString SourceDir() {
    const QByteArray env = qgetenv("ATCONFIG_SOURCE_DIR");
    // A set environment variable overrides the path compiled in.
    return env.isEmpty() ? QStringLiteral(ATCONFIG_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

QString BuildDir() {
    const QByteArray env = qgetenv("ATCONFIG_BUILD_DIR");
    return env.isEmpty() ? QStringLiteral(ATCONFIG_BUILD_DIR) : QString::fromLocal8Bit(env);
}
