// The thread pool of a process, whatever carries its transactions: how many
// threads serve, when another is started, and the queue of work that no
// thread took at once. A transport supplies the loop a pool thread runs
// (IPCThreadState::joinThreadPool) and what a work item is.
#ifndef TVAGENT_BINDER_THREADPOOL_H
#define TVAGENT_BINDER_THREADPOOL_H

#include <stddef.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace android {
namespace binder_internal {

class ThreadPool {
public:
    struct Work {
        virtual ~Work() = default;
    };

    // onStart runs once, under the pool's lock, when the pool starts.
    explicit ThreadPool(std::function<void()> onStart);
    ~ThreadPool();

    // The eventfd that is readable while work is queued.
    int workFd() const { return mWorkFd; }

    void start();                 // startThreadPool: the first thread
    void spawn(bool isMain);      // spawnPooledThread
    // A thread enters the pool loop; one that came by itself starts the pool too.
    void joined();
    bool started();
    void setMax(size_t maxThreads);
    size_t max();

    // Queues work, starting a thread when none is idle.
    void push(std::unique_ptr<Work> work);
    std::unique_ptr<Work> pop();
    // Takes the queued work that matches out of the queue, for the caller
    // to destroy outside the pool's lock.
    std::vector<std::unique_ptr<Work>> take(const std::function<bool(const Work&)>& matches);
    // Keeps one thread watching while another goes off to serve.
    void maybeSpawn();
    void idleBegin();
    void idleEnd();

private:
    void startLocked();
    static void run(bool isMain);

    std::function<void()> mOnStart;
    int mWorkFd = -1;
    std::mutex mLock;
    std::deque<std::unique_ptr<Work>> mWork;
    bool mStarted = false;
    size_t mMaxThreads = 15;
    size_t mThreads = 0;
    std::atomic<size_t> mIdle{0};  // changed under mLock
};

}  // namespace binder_internal
}  // namespace android

#endif
