// The event thread of a simulated service.
#include "EventThread.h"

namespace tvsim {

namespace {
constexpr size_t kMaxQueuedEvents = 1024;  // a client that never answers must not grow us
}

// The thread starts here, so mThread must stay the last member: loop uses the mutex, queue and
// stop flag at once.
EventThread::EventThread() : mThread([this] { loop(); }) {}

EventThread::~EventThread() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_one();
    mThread.join();
}

void EventThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mJobs.size() >= kMaxQueuedEvents) mJobs.pop_front();
        mJobs.push_back(std::move(job));
    }
    mWake.notify_one();
}

void EventThread::loop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStop || !mJobs.empty(); });
        // Stop is tested before the queue, so jobs still waiting at destruction are discarded.
        if (mStop) return;
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        // The job runs unlocked, so it may call post itself.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace tvsim
