#include "ReaderRoles.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>

#include "SessionLimits.h"
#include "ThreadContext.h"

namespace android {
namespace binder_internal {

ReaderRoles::ReaderRoles(uint64_t parkTimerId) {
    mEpollFd = epoll_create1(EPOLL_CLOEXEC);
    mParkTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = parkTimerId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mParkTimerFd, &ev);
}

ReaderRoles::~ReaderRoles() {
    if (mParkTimerFd >= 0) close(mParkTimerFd);
    if (mEpollFd >= 0) close(mEpollFd);
}

void ReaderRoles::watch(const sp<Connection>& conn) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = conn->id;
    std::lock_guard<std::mutex> lock(conn->lock);
    if (conn->gone()) return;
    epoll_ctl(mEpollFd, conn->role.watch() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, conn->fd(), &ev);
}

bool ReaderRoles::takeForEvent(const sp<Connection>& conn) {
    std::lock_guard<std::mutex> lock(conn->lock);
    return !conn->gone() && conn->role.takeForEvent();
}

bool ReaderRoles::resume(const sp<Connection>& conn, ThreadContext& t) {
    std::lock_guard<std::mutex> lock(conn->lock);
    if (!conn->role.unpark(&t)) return false;  // the park timer gave it back already
    if (conn->gone()) return false;
    // Held: a waiting thread reads it and re-arms when it lets go.
    return conn->role.takeForEvent();
}

void ReaderRoles::release(const sp<Connection>& conn, bool fromEpoll) {
    bool rearm;
    {
        // Waking under the lock: a waiter leaves the list under it before it may go.
        std::lock_guard<std::mutex> lock(conn->lock);
        rearm = conn->role.release(fromEpoll) && !conn->gone();
        for (ThreadContext* w : conn->waiters) w->wake();
        conn->waiters.clear();
    }
    if (rearm) watch(conn);
}

// The thread that runs the call just read reads the connection again
// afterwards, so a stream of one-way calls does not wake another pool thread
// per batch, and a burst of synchronous calls is served without epoll. It
// leaves the epoll set meanwhile: an entry there, armed or not, costs every
// write of the peer a call into the set, which a plain socket reader's peer
// does not pay.
void ReaderRoles::park(const sp<Connection>& conn, ThreadContext& t) {
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->role.park(&t, nowNs())) epoll_ctl(mEpollFd, EPOLL_CTL_DEL, conn->fd(), nullptr);
        for (ThreadContext* w : conn->waiters) w->wake();
        conn->waiters.clear();
    }
    armParkTimer();
}

void ReaderRoles::armParkTimer() {
    if (mParkTimerArmed.load(std::memory_order_relaxed) || mParkTimerArmed.exchange(true)) return;
    itimerspec its{};
    its.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(kParkLimit).count();
    timerfd_settime(mParkTimerFd, 0, &its, nullptr);
}

void ReaderRoles::parkTimerFired(const std::vector<sp<Connection>>& conns) {
    uint64_t v;
    (void)!::read(mParkTimerFd, &v, sizeof v);
    mParkTimerArmed = false;
    const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kParkLimit).count();
    const int64_t now = nowNs();
    bool stillParked = false;
    for (const sp<Connection>& c : conns) {
        bool rearm = false;
        {
            std::lock_guard<std::mutex> lock(c->lock);
            if (!c->role.parked()) continue;
            if (now - c->role.parkedAt() < limit) {
                stillParked = true;
                continue;
            }
            // Held: the holder re-arms when it lets go.
            rearm = c->role.handBack() && !c->gone();
        }
        if (rearm) watch(c);
    }
    if (stillParked) armParkTimer();
}

}  // namespace binder_internal
}  // namespace android
