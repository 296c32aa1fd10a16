/*
 * Opens IPv4 UDP sockets bound to given addresses, either one at a time or as an all-or-none set.
 * BindUdpSockets calls BindUdpSocket for each entry in order. On the first failure it closes what
 * it had opened. It then either reports the failing entry, or, for a permission error in a program
 * that is not root, passes the whole list to PrivBindUdp.
 */
#include "fwup/UdpSocket.h"

#include "privhelper/PrivRequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The option word reaches PrivBindUdp unchanged, so each uso bit must equal the matching pbo bit;
// the build stops if they differ.
static_assert(int(usoReuse) == pboReuse && int(usoBroadcast) == pboBroadcast && int(usoPktInfo) == pboPktInfo,
              "the helper's options are the same bits");

// Options are set before bind, since address reuse only counts at bind time. Their setsockopt
// results are not checked, so a refused option does not fail the call. An address text that
// inet_pton rejects gives -1 with EINVAL.
int BindUdpSocket(const QString& AsIp, quint16 AiPort, int AOpts, int* AiErr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *AiErr = errno;
        return -1;
    }
    int one = 1;
    if (AOpts & usoReuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (AOpts & usoBroadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (AOpts & usoPktInfo)
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(AiPort);
    if (::inet_pton(AF_INET, AsIp.toLatin1().constData(), &a.sin_addr) != 1) {
        ::close(fd);
        *AiErr = EINVAL;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *AiErr = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool BindUdpSockets(const QList<TrUdpBind>& ABinds, QList<int>* AFds, QString* AsError, int* AiErr,
                    int* AiIndex) {
    QList<int> fds;
    for (const TrUdpBind& b : ABinds) {
        int err = 0;
        const int fd = BindUdpSocket(b.sIp, b.iPort, b.iOpts, &err);
        if (fd >= 0) {
            fds << fd;
            continue;
        }
        for (int f : fds)
            ::close(f);
        // *AiIndex is the number of sockets opened before the failure, which is the position of
        // the failing entry: if the third entry fails, two were opened and closed again and the
        // index is 2. The privileged path gets the whole list, not only the failing entry.
        if ((err == EACCES || err == EPERM) && ::geteuid() != 0)
            return PrivBindUdp(ABinds, AFds, AsError, AiErr, AiIndex);
        *AiErr = err;
        *AiIndex = int(fds.size());
        *AsError = QString::fromLocal8Bit(strerror(err));
        return false;
    }
    *AFds = fds;
    return true;
}
