#pragma once

// A private network namespace for one test process: the process unshares its network
// namespace before anything else runs, so fixed ports (9, 67, 68, 69) and broadcasts stay
// inside it and cannot collide with other tests. Layout:
//   fa0 10.9.0.1/24  <-> fb0 (no address: the module side of BOOTP, like a module in upgrade mode)
//   fc0 10.9.2.1/24  <-> fd0 10.9.2.2/24
#include "TestSupport.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

inline bool EnterPrivateNetns(QString* AsWhyNot) {
    if (::geteuid() != 0) {
        *AsWhyNot = QStringLiteral("needs root for a private network namespace");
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
    const char* setup =
        "ip link set lo up && "
        "ip link add fa0 type veth peer name fb0 && ip link add fc0 type veth peer name fd0 && "
        "ip addr add 10.9.0.1/24 dev fa0 && ip addr add 10.9.2.1/24 dev fc0 && ip addr add 10.9.2.2/24 dev fd0 && "
        "ip link set fa0 up && ip link set fb0 up && ip link set fc0 up && ip link set fd0 up";
    if (std::system(setup) != 0) {
        *AsWhyNot = QStringLiteral("cannot set up veth links in the private namespace");
        return false;
    }
    return true;
}

#define FWUP_NETNS_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char* argv[]) {                                                     \
        QString why;                                                                       \
        if (!EnterPrivateNetns(&why)) {                                                    \
            std::printf("SKIP: %s\n", qPrintable(why));                                    \
            return TEST_SKIP_CODE;                                                         \
        }                                                                                  \
        QCoreApplication app(argc, argv);                                                  \
        TestObject tc;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }
