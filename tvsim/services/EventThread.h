// Sends a service's events from a thread of its own, in the order posted, so
// that no event goes out while the operation that caused it is still
// answering its caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tvsim {

class EventThread {
public:
    EventThread();
    ~EventThread();
    void post(std::function<void()> job);

private:
    void loop();
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    bool mStop = false;
    std::thread mThread;
};

}  // namespace tvsim
