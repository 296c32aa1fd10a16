#include "fwup/PollWorker.h"

#include <sys/eventfd.h>
#include <unistd.h>

TPollWorker::~TPollWorker() {
    Stop();
}

void TPollWorker::Start(std::function<void()> ARun) {
    if (FThread.joinable())
        FThread.join();
    {
        const std::lock_guard<std::mutex> g(FWakeLock);
        FiWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    FbStop = false;
    FbActive = true;
    FThread = std::thread(std::move(ARun));
}

void TPollWorker::Stop() {
    if (!FThread.joinable())
        return;
    FbStop = true;
    // The worker also looks at the flag at least once per poll timeout.
    Wake();
    if (std::this_thread::get_id() == FThread.get_id()) {
        FThread.detach();
        return;
    }
    FThread.join();
}

void TPollWorker::Wake() {
    const std::lock_guard<std::mutex> g(FWakeLock);
    const quint64 one = 1;
    if (FiWakeFd >= 0 && ::write(FiWakeFd, &one, sizeof one) < 0) {
        // Full or gone: the worker is awake or ending anyway.
    }
}

void TPollWorker::DrainWake() const {
    quint64 v;
    while (::read(FiWakeFd, &v, sizeof v) > 0) {
    }
}

void TPollWorker::Ended() {
    const std::lock_guard<std::mutex> g(FWakeLock);
    ::close(FiWakeFd);
    FiWakeFd = -1;
    FbActive = false;
}
