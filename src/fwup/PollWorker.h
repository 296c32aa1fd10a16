#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The thread of a server that polls its sockets: started with a fresh wake-up event, asked to
// stop through that event, joined. Asked from the worker itself (inside a hook) it only asks:
// the worker then ends when the hook returns.
class TPollWorker {
public:
    TPollWorker() = default;
    ~TPollWorker();
    TPollWorker(const TPollWorker&) = delete;
    TPollWorker& operator=(const TPollWorker&) = delete;

    // Joins a worker that has ended by itself, then runs ARun on a new thread.
    void Start(std::function<void()> ARun);
    void Stop();

    bool IsActive() const { return FbActive.load(); }
    // Ends the worker's current wait early; nothing when it is not running.
    void Wake();
    bool StopRequested() const { return FbStop.load(); }
    // Polled by the worker next to its sockets.
    int WakeFd() const { return FiWakeFd; }
    void DrainWake() const;
    // The worker's last step: closes the wake-up event.
    void Ended();

private:
    std::mutex FWakeLock; // the wake-up event is closed by the worker
    int FiWakeFd = -1;
    std::thread FThread;
    std::atomic<bool> FbActive{false};
    std::atomic<bool> FbStop{false};
};
