#pragma once

// Private network namespaces for one test process: the process unshares its network
// namespace before anything else runs, so fixed ports (9, 67, 68, 69) and broadcasts stay
// inside it and cannot collide with other tests; everything vanishes with the process.
//   tool namespace:   fa0 10.9.0.1/24, fc0 10.9.2.1/24, fd0 10.9.2.2/24 (fc0 <-> fd0)
//   module namespace: fb0 without address (fa0 <-> fb0), like a module in upgrade mode
#include "TestSupport.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

struct TFwUpNetns {
    int toolFd = -1;
    int moduleFd = -1;
};

inline TFwUpNetns& FwUpNetns() {
    static TFwUpNetns n;
    return n;
}

// Runs AFn with the calling thread in the module namespace; sockets made there stay there.
template <typename F> void InModuleNs(F AFn) {
    ::setns(FwUpNetns().moduleFd, CLONE_NEWNET);
    AFn();
    ::setns(FwUpNetns().toolFd, CLONE_NEWNET);
}

inline bool EnterPrivateNetns(QString* AsWhyNot) {
    if (::geteuid() != 0) {
        *AsWhyNot = QStringLiteral("needs root for private network namespaces");
        return false;
    }
    if (std::system("command -v ip >/dev/null") != 0) {
        *AsWhyNot = QStringLiteral("ip (iproute2) is missing");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        *AsWhyNot = QStringLiteral("unshare(CLONE_NEWNET) is not permitted here");
        return false;
    }
    TFwUpNetns& n = FwUpNetns();
    n.toolFd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // A short-lived child owns the module namespace until we hold it by a descriptor.
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        char c = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    const bool childOk = ::read(ready[0], &c, 1) == 1 && c == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    char cmd[512];
    std::snprintf(
        cmd, sizeof cmd,
        "ip link set lo up && "
        "ip link add fa0 type veth peer name fb0 netns %d && ip link add fc0 type veth peer name fd0 && "
        "ip addr add 10.9.0.1/24 dev fa0 && ip addr add 10.9.2.1/24 dev fc0 && "
        "ip addr add 10.9.2.2/24 dev fd0 && "
        "ip link set fa0 up && ip link set fc0 up && ip link set fd0 up",
        int(child));
    bool ok = childOk && std::system(cmd) == 0;
    if (ok) {
        std::snprintf(cmd, sizeof cmd, "/proc/%d/ns/net", int(child));
        n.moduleFd = ::open(cmd, O_RDONLY | O_CLOEXEC);
        ok = n.moduleFd >= 0;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (ok)
        InModuleNs([&] { ok = std::system("ip link set lo up && ip link set fb0 up") == 0; });
    if (!ok)
        *AsWhyNot = QStringLiteral("cannot set up veth links between private namespaces");
    return ok;
}

#define FWUP_NETNS_TEST_MAIN(TestObject)                                                                     \
    int main(int argc, char* argv[]) {                                                                       \
        QString why;                                                                                         \
        if (!EnterPrivateNetns(&why)) {                                                                      \
            std::printf("SKIP: %s\n", qPrintable(why));                                                      \
            return TEST_SKIP_CODE;                                                                           \
        }                                                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
