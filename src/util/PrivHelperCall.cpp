/*
 * Runs the separate privileged helper for one request over a Unix socket pair and collects its
 * reply and any descriptors it passes back. CallPrivHelper creates the pair, and Spawn starts the
 * helper with its end placed at PRIV_CHANNEL_FD. The request goes out as one packet, and Receive
 * waits up to REPLY_TIMEOUT_MS for the answer. Reap then waits for the helper to exit, killing it
 * first when no valid reply came. Every failure is described in TrPrivFailure, with a remedy when
 * the helper could not be started.
 */
#include "util/PrivHelperCall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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

// Closes whichever ends are still open when CallPrivHelper returns; an end set to -1 has already
// been closed.
struct TFdPair {
    int fd[2] = {-1, -1};
    ~TFdPair() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

void Reap(pid_t APid, bool AbKill) {
    if (AbKill)
        ::kill(APid, SIGKILL);
    // Waits through EINTR so the helper is collected and leaves no zombie.
    while (::waitpid(APid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the helper with AiChannel as its descriptor PRIV_CHANNEL_FD and nothing else from us:
// no environment, no other descriptor (ours are close-on-exec).
bool Spawn(int& AiChannel, pid_t* APid, TrPrivFailure& AFail) {
    // dup2 onto the same number would leave close-on-exec set.
    if (AiChannel == PRIV_CHANNEL_FD) {
        // Moves the channel to a number above PRIV_CHANNEL_FD with close-on-exec set, so the dup2
        // in the child makes a real copy without that flag. AiChannel is updated so the caller
        // closes the moved number.
        const int moved = ::fcntl(AiChannel, F_DUPFD_CLOEXEC, PRIV_CHANNEL_FD + 1);
        if (moved < 0) {
            AFail.iErr = errno;
            AFail.sWhy = QStringLiteral("fcntl: %1").arg(SysErrorText(errno));
            return false;
        }
        ::close(AiChannel);
        AiChannel = moved;
    }
    const QByteArray path = QFile::encodeName(PrivHelperPath());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, AiChannel, PRIV_CHANNEL_FD);
    char arg0[] = "atconfig-privhelper", arg1[] = "--fd";
    // A single digit, so it spells PRIV_CHANNEL_FD only while that value is below 10.
    char arg2[] = {char('0' + PRIV_CHANNEL_FD), 0};
    char* argv[] = {arg0, arg1, arg2, nullptr};
    // An empty environment, so nothing from the caller's environment reaches the helper.
    char* envp[] = {nullptr};
    const int rc = ::posix_spawn(APid, path.constData(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0)
        return true;
    AFail.bNotRun = true;
    // iErr is EACCES whatever rc was; rc itself goes into the text and selects sRemedy.
    AFail.iErr = EACCES;
    AFail.sWhy = QStringLiteral("the helper %1 cannot be run (%2)").arg(PrivHelperPath(), SysErrorText(rc));
    // Not executable for this user: the helper is 0750 root:atconfig.
    if (rc == EACCES || rc == EPERM)
        AFail.sRemedy =
            QStringLiteral("membership of the group \"%1\" (sudo adduser $USER %1, then log in again)")
                .arg(PrivHelperGroup());
    else if (rc == ENOENT)
        AFail.sRemedy =
            QStringLiteral("the helper, which the package atconfig installs (apt install atconfig)");
    else
        AFail.sRemedy = QStringLiteral("the helper");
    return false;
}

// The helper's reply and the descriptors attached to it.
bool Receive(int AiChannel, TrPrivReply& AReply, QList<int>& AFds, TrPrivFailure& AFail) {
    pollfd p{AiChannel, POLLIN, 0};
    int pr;
    while ((pr = ::poll(&p, 1, REPLY_TIMEOUT_MS)) < 0 && errno == EINTR) {
    }
    // pr 0 is the timeout; any error other than EINTR is reported in the same way.
    if (pr != 1) {
        AFail.iErr = ETIMEDOUT;
        AFail.sWhy = QStringLiteral("the helper did not answer");
        return false;
    }
    // One byte more than a reply, so a longer message reaches ParsePrivReply with a length above
    // PRIV_REPLY_SIZE.
    std::uint8_t buf[PRIV_REPLY_SIZE + 1];
    iovec iov{buf, sizeof buf};
    // Room for PRIV_MAX_BINDS descriptors; more sets MSG_CTRUNC, which fails the call below.
    // MSG_CMSG_CLOEXEC keeps the received descriptors out of later children.
    std::vector<char> control(CMSG_SPACE(PRIV_MAX_BINDS * sizeof(int)));
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control.data();
    m.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(AiChannel, &m, MSG_CMSG_CLOEXEC);
    if (n < 0) {
        AFail.iErr = errno;
        AFail.sWhy = QStringLiteral("helper reply: %1").arg(SysErrorText(errno));
        return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            AFds << fd;
        }
    }
    // Descriptors are collected before the reply is checked, so AFds can hold some even when false
    // is returned.
    if (!ParsePrivReply(buf, size_t(n), AReply) || (m.msg_flags & MSG_CTRUNC)) {
        AFail.iErr = EPROTO;
        AFail.sWhy = QStringLiteral("the helper gave no valid answer");
        return false;
    }
    return true;
}
} // namespace

QString SysErrorText(int AiErr) {
    return QString::fromLocal8Bit(std::strerror(AiErr));
}

QString PrivHelperPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("atconfig-privhelper"));
}

QString PrivHelperGroup() {
    return QStringLiteral("atconfig");
}

bool CallPrivHelper(const std::vector<std::uint8_t>& ARequest, TrPrivReply& AReply, QList<int>& AFds,
                    TrPrivFailure& AFail) {
    TFdPair pair;
    // SEQPACKET keeps the request and the reply as whole messages. Close-on-exec keeps both ends
    // out of the helper, apart from the copy Spawn places.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.fd) != 0) {
        AFail.iErr = errno;
        AFail.sWhy = QStringLiteral("socketpair: %1").arg(SysErrorText(errno));
        return false;
    }
    pid_t pid = -1;
    if (!Spawn(pair.fd[1], &pid, AFail))
        return false;
    ::close(pair.fd[1]);
    pair.fd[1] = -1;
    // MSG_NOSIGNAL turns a helper that has already exited into an error return instead of SIGPIPE.
    if (::send(pair.fd[0], ARequest.data(), ARequest.size(), MSG_NOSIGNAL) != ssize_t(ARequest.size())) {
        AFail.iErr = errno;
        AFail.sWhy = QStringLiteral("helper request: %1").arg(SysErrorText(errno));
        Reap(pid, true);
        return false;
    }
    const bool received = Receive(pair.fd[0], AReply, AFds, AFail);
    // After a valid reply the helper is only waited for; otherwise it is killed first.
    Reap(pid, !received);
    return received;
}

QString PrivRefusalText(const TrPrivReply& AReply) {
    QString why = QStringLiteral("the helper refused: %1").arg(QLatin1String(PrivStatusText(AReply.FStatus)));
    if (AReply.FiErrno)
        why += QStringLiteral(" (%1)").arg(SysErrorText(AReply.FiErrno));
    return why;
}
