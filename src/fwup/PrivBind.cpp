#include "fwup/PrivBind.h"

#include "privhelper/PrivRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int REPLY_TIMEOUT_MS = 10000;

struct TFdPair {
    int fd[2] = {-1, -1};
    ~TFdPair() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

QString SysText(int AiErr) {
    return QString::fromLocal8Bit(std::strerror(AiErr));
}

void Reap(pid_t APid, bool AbKill) {
    if (AbKill)
        ::kill(APid, SIGKILL);
    while (::waitpid(APid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
} // namespace

QString PrivHelperPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("atconfig-privhelper"));
}

QString PrivHelperGroup() {
    return QStringLiteral("atconfig");
}

bool PrivBindUdp(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                 int* AiIndex) {
    auto fail = [&](int err, int index, const QString& why) {
        *AiErr = err;
        *AiIndex = index;
        *AsError = why;
        return false;
    };
    if (ABinds.isEmpty() || size_t(ABinds.size()) > PRIV_MAX_BINDS)
        return fail(EINVAL, -1,
                    QStringLiteral("%1 sockets at once are too many for the helper").arg(ABinds.size()));
    std::vector<TrPrivBind> req;
    for (const TrUdpBind& b : ABinds) {
        QHostAddress a;
        if (!a.setAddress(b.sIp) || a.protocol() != QAbstractSocket::IPv4Protocol)
            return fail(EINVAL, int(req.size()), QStringLiteral("invalid address %1").arg(b.sIp));
        req.push_back({a.toIPv4Address(), b.iPort, std::uint8_t(b.iOpts)});
    }
    const std::vector<std::uint8_t> msg = EncodePrivBindRequest(req);

    TFdPair pair;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.fd) != 0)
        return fail(errno, -1, QStringLiteral("socketpair: %1").arg(SysText(errno)));
    // dup2 onto the same number would leave close-on-exec set.
    if (pair.fd[1] == PRIV_CHANNEL_FD) {
        const int moved = ::fcntl(pair.fd[1], F_DUPFD_CLOEXEC, PRIV_CHANNEL_FD + 1);
        if (moved < 0)
            return fail(errno, -1, QStringLiteral("fcntl: %1").arg(SysText(errno)));
        ::close(pair.fd[1]);
        pair.fd[1] = moved;
    }
    const QByteArray path = QFile::encodeName(PrivHelperPath());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pair.fd[1], PRIV_CHANNEL_FD);
    char arg0[] = "atconfig-privhelper", arg1[] = "--fd";
    char arg2[] = {char('0' + PRIV_CHANNEL_FD), 0};
    char* argv[] = {arg0, arg1, arg2, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        if (rc == EACCES || rc == EPERM)
            return fail(EACCES, -1,
                        QStringLiteral("the helper %1 cannot be run (%2): ports below 1024 need root or "
                                       "membership of the group \"%3\" (sudo adduser $USER %3, then log in "
                                       "again)")
                            .arg(PrivHelperPath(), SysText(rc), PrivHelperGroup()));
        return fail(
            EACCES, -1,
            QStringLiteral("the helper %1 cannot be run (%2): ports below 1024 need root or the helper")
                .arg(PrivHelperPath(), SysText(rc)));
    }
    ::close(pair.fd[1]);
    pair.fd[1] = -1;
    if (::send(pair.fd[0], msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size())) {
        const int e = errno;
        Reap(pid, true);
        return fail(e, -1, QStringLiteral("helper request: %1").arg(SysText(e)));
    }
    pollfd p{pair.fd[0], POLLIN, 0};
    int pr;
    while ((pr = ::poll(&p, 1, REPLY_TIMEOUT_MS)) < 0 && errno == EINTR) {
    }
    if (pr != 1) {
        Reap(pid, true);
        return fail(ETIMEDOUT, -1, QStringLiteral("the helper did not answer"));
    }
    std::uint8_t buf[PRIV_REPLY_SIZE + 1];
    iovec iov{buf, sizeof buf};
    std::vector<char> control(CMSG_SPACE(PRIV_MAX_BINDS * sizeof(int)));
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control.data();
    m.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(pair.fd[0], &m, MSG_CMSG_CLOEXEC);
    const int recvErr = errno;
    Reap(pid, false);
    QList<int> fds;
    for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds << fd;
        }
    }
    auto dropAll = [&] {
        for (int f : fds)
            ::close(f);
    };
    if (n < 0) {
        dropAll();
        return fail(recvErr, -1, QStringLiteral("helper reply: %1").arg(SysText(recvErr)));
    }
    TrPrivReply reply;
    if (!ParsePrivReply(buf, size_t(n), reply) || (m.msg_flags & MSG_CTRUNC)) {
        dropAll();
        return fail(EPROTO, -1, QStringLiteral("the helper gave no valid answer"));
    }
    if (reply.FStatus != psOk) {
        dropAll();
        const int index = reply.FStatus == psMalformed || reply.FStatus == psSystem ? -1 : int(reply.FiIndex);
        const int err = reply.FStatus == psBindFailed ? reply.FiErrno : EACCES;
        QString why =
            QStringLiteral("the helper refused: %1").arg(QLatin1String(PrivStatusText(reply.FStatus)));
        if (reply.FiErrno)
            why += QStringLiteral(" (%1)").arg(SysText(reply.FiErrno));
        if (reply.FiErrno == EACCES)
            why += QStringLiteral(": %1 lacks cap_net_bind_service").arg(PrivHelperPath());
        return fail(err, index, why);
    }
    if (fds.size() != ABinds.size()) {
        dropAll();
        return fail(EPROTO, -1,
                    QStringLiteral("the helper passed %1 sockets for %2").arg(fds.size()).arg(ABinds.size()));
    }
    *AFds = fds;
    return true;
}
