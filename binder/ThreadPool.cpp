// The process's thread pool and its work queue.
#include "ThreadPool.h"

#include <binder/IPCThreadState.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace android {
namespace binder_internal {

namespace {
// Counts the serving threads and hands queued work to them, through one mutex and one eventfd. A
// thread is added to mThreads under mLock before run creates it, so callers racing each other
// cannot both take the last place. The new thread marks itself in tSpawnedByPool before entering
// joinThreadPool, and joined reads the mark so as not to count it twice. The eventfd stays
// readable while the queue holds work.
thread_local bool tSpawnedByPool = false;
}

ThreadPool::ThreadPool(std::function<void()> onStart)
    : mOnStart(std::move(onStart)), mWorkFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadPool::~ThreadPool() {
    if (mWorkFd >= 0) close(mWorkFd);
}

void ThreadPool::run(bool isMain) {
    std::thread([isMain] {
        tSpawnedByPool = true;
        IPCThreadState::self()->joinThreadPool(isMain);
    }).detach();
}

void ThreadPool::startLocked() {
    if (mStarted) return;
    mStarted = true;
    // The callback runs with mLock held, and std::mutex is not recursive, so it must not call a
    // pool method that locks.
    if (mOnStart) mOnStart();
}

void ThreadPool::start() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStarted) return;
        startLocked();
        mThreads++;
    }
    run(true);
}

void ThreadPool::spawn(bool isMain) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mThreads++;
    }
    run(isMain);
}

void ThreadPool::joined() {
    std::lock_guard<std::mutex> lock(mLock);
    startLocked();
    if (!tSpawnedByPool) mThreads++;
}

bool ThreadPool::started() {
    std::lock_guard<std::mutex> lock(mLock);
    return mStarted;
}

void ThreadPool::setMax(size_t maxThreads) {
    std::lock_guard<std::mutex> lock(mLock);
    mMaxThreads = maxThreads;
}

size_t ThreadPool::max() {
    std::lock_guard<std::mutex> lock(mLock);
    return mMaxThreads;
}

void ThreadPool::push(std::unique_ptr<Work> work) {
    bool spawnOne = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const bool wasEmpty = mWork.empty();
        mWork.push_back(std::move(work));
        // Only the step from empty to one item signals: three queued items mean one write, and the
        // pop that removes the third reads it back.
        if (wasEmpty) {
            const uint64_t one = 1;
            (void)!::write(mWorkFd, &one, sizeof one);
        }
        // The limit leaves out one thread: with the default 15, a count of 15 still admits a
        // sixteenth, and at 16 the work waits.
        if (mStarted && mIdle == 0 && mThreads < mMaxThreads + 1) {
            mThreads++;
            spawnOne = true;
        }
    }
    if (spawnOne) run(false);
}

std::unique_ptr<ThreadPool::Work> ThreadPool::pop() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mWork.empty()) return nullptr;
    std::unique_ptr<Work> work = std::move(mWork.front());
    mWork.pop_front();
    if (mWork.empty()) {
        uint64_t v;
        (void)!::read(mWorkFd, &v, sizeof v);
    }
    return work;
}

std::vector<std::unique_ptr<ThreadPool::Work>> ThreadPool::take(const std::function<bool(const Work&)>& matches) {
    std::vector<std::unique_ptr<Work>> taken;
    std::lock_guard<std::mutex> lock(mLock);
    if (mWork.empty()) return taken;
    std::deque<std::unique_ptr<Work>> kept;
    for (auto& w : mWork) {
        // matches runs under mLock and must not call back into the pool.
        if (matches(*w)) {
            taken.push_back(std::move(w));
        } else {
            kept.push_back(std::move(w));
        }
    }
    mWork.swap(kept);
    if (mWork.empty()) {
        uint64_t v;
        (void)!::read(mWorkFd, &v, sizeof v);
    }
    return taken;
}

void ThreadPool::maybeSpawn() {
    // Asked before every call a thread serves: with a thread idle already,
    // the answer takes no lock.
    if (mIdle.load(std::memory_order_relaxed) > 0) return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mStarted || mIdle > 0 || mThreads >= mMaxThreads + 1) return;
        mThreads++;
    }
    run(false);
}

void ThreadPool::idleBegin() {
    std::lock_guard<std::mutex> lock(mLock);
    mIdle++;
}

void ThreadPool::idleEnd() {
    std::lock_guard<std::mutex> lock(mLock);
    // mIdle is unsigned, so each call must follow its own idleBegin; below zero it would wrap to a
    // huge count and stop new threads from starting.
    mIdle--;
}

}  // namespace binder_internal
}  // namespace android
