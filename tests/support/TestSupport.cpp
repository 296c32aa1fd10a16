#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

bool CanUseNetns(QString* AsWhyNot) {
    if (::geteuid() != 0) {
        if (AsWhyNot)
            *AsWhyNot = QStringLiteral("needs root to create network namespaces");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) {
        if (AsWhyNot)
            *AsWhyNot = QStringLiteral("ip netns is not usable here");
        return false;
    }
    return true;
}

QString SourceDir() {
    const QByteArray env = qgetenv("ATCONFIG_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(ATCONFIG_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

QString BuildDir() {
    const QByteArray env = qgetenv("ATCONFIG_BUILD_DIR");
    return env.isEmpty() ? QStringLiteral(ATCONFIG_BUILD_DIR) : QString::fromLocal8Bit(env);
}
