// atconfig-privhelper: does one privileged thing for a program that may not, over the socket
// pair it was started with, and exits. Either it binds the upgrade server's UDP ports below
// 1024 and passes the sockets back, or it sends one datagram in an Ethernet frame to one
// module's MAC (modules that share an address). It holds cap_net_bind_service and cap_net_raw
// (installed 0750 root:atconfig), so it trusts nothing it inherits: the environment is cleared
// first, nothing is loaded, and every request is checked against the machine's own addresses
// and interfaces.
#include "privhelper/LinkFrame.h"
#include "privhelper/PrivRequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A program that starts the helper and never asks must not keep it alive.
constexpr int REQUEST_TIMEOUT_MS = 10000;

int ParseFd(const char* AsText) {
    if (!*AsText || std::strlen(AsText) > 4)
        return -1;
    int fd = 0;
    for (const char* p = AsText; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        fd = fd * 10 + (*p - '0');
    }
    int type = 0;
    socklen_t len = sizeof type;
    if (fd <= 2 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET)
        return -1;
    return fd;
}

bool OwnAddrs(std::vector<std::uint32_t>& AOut) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            AOut.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return true;
}

int BindOne(const TrPrivBind& ABind, int* AiErr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *AiErr = errno;
        return -1;
    }
    int one = 1;
    if (ABind.FiOpts & pboReuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ABind.FiOpts & pboBroadcast)
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (ABind.FiOpts & pboPktInfo)
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ABind.FiPort);
    a.sin_addr.s_addr = htonl(ABind.FiAddr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *AiErr = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int Reply(int AiChannel, const TrPrivReply& AReply, const std::vector<int>& AFds) {
    std::uint8_t buf[PRIV_REPLY_SIZE];
    EncodePrivReply(AReply, buf);
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<char> control;
    if (!AFds.empty()) {
        control.assign(CMSG_SPACE(AFds.size() * sizeof(int)), 0);
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(AFds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(c), AFds.data(), AFds.size() * sizeof(int));
    }
    if (::sendmsg(AiChannel, &msg, MSG_NOSIGNAL) < 0)
        return 1;
    if (AReply.FStatus != psOk) {
        std::fprintf(stderr, "atconfig-privhelper: %s (field or entry %zu)%s%s\n",
                     PrivStatusText(AReply.FStatus), AReply.FiIndex, AReply.FiErrno ? ": " : "",
                     AReply.FiErrno ? std::strerror(AReply.FiErrno) : "");
        return 1;
    }
    return 0;
}

int Serve(int AiChannel) {
    pollfd p{AiChannel, POLLIN, 0};
    if (::poll(&p, 1, REQUEST_TIMEOUT_MS) != 1)
        return Reply(AiChannel, {psMalformed, ETIMEDOUT, 0}, {});
    std::uint8_t buf[PRIV_MAX_REQUEST];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(AiChannel, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0)
        return Reply(AiChannel, {psSystem, errno, 0}, {});
    // Descriptors sent along are dropped unread (MSG_CTRUNC), an oversized request is cut (MSG_TRUNC).
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return Reply(AiChannel, {psMalformed, 0, 0}, {});
    TrPrivRequest req;
    const TPrivStatus parsed = ParsePrivRequest(buf, size_t(n), req);
    if (parsed != psOk)
        return Reply(AiChannel, {parsed, 0, 0}, {});
    if (req.FKind == pkSendFrame) {
        int err = 0;
        std::size_t field = 0;
        const TPrivStatus sent = SendPrivFrame(req.FFrame, &err, &field);
        return Reply(AiChannel, {sent, err, field}, {});
    }
    std::vector<std::uint32_t> own;
    if (!OwnAddrs(own))
        return Reply(AiChannel, {psSystem, errno, 0}, {});
    std::size_t bad = 0;
    const TPrivStatus allowed = CheckPrivRequest(req, own, &bad);
    if (allowed != psOk)
        return Reply(AiChannel, {allowed, 0, bad}, {});
    std::vector<int> fds;
    for (std::size_t i = 0; i < req.FBinds.size(); ++i) {
        int err = 0;
        const int fd = BindOne(req.FBinds[i], &err);
        if (fd < 0)
            return Reply(AiChannel, {psBindFailed, err, i}, {});
        fds.push_back(fd);
    }
    return Reply(AiChannel, {psOk, 0, 0}, fds);
}
} // namespace

int main(int argc, char** argv) {
    ::clearenv();
    int fd = -1;
    if (argc != 3 || std::strcmp(argv[1], "--fd") != 0 || (fd = ParseFd(argv[2])) < 0) {
        std::fprintf(stderr,
                     "usage: atconfig-privhelper --fd N (a SOCK_SEQPACKET socket; started by atconfig)\n");
        return 2;
    }
    return Serve(fd);
}
