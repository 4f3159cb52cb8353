// The reader roles of a session's connections: the epoll set that wakes a
// pool thread for a readable connection (one-shot, so one thread per
// connection), the parking of a connection with the thread that runs what it
// read, and the timer that hands a connection parked too long back to epoll.
// Each connection's own state is its ReaderRole, under its lock.
#ifndef TVAGENT_BINDER_READERROLES_H
#define TVAGENT_BINDER_READERROLES_H

#include <atomic>
#include <vector>

#include "Connection.h"

namespace android {
namespace binder_internal {

class ReaderRoles {
public:
    // parkTimerId: what the park timer's events carry in the epoll set.
    explicit ReaderRoles(uint64_t parkTimerId);
    // Closes the epoll set and the timer: only once no thread waits in them.
    ~ReaderRoles();
    ReaderRoles(const ReaderRoles&) = delete;
    ReaderRoles& operator=(const ReaderRoles&) = delete;

    // The session's epoll set, which its other watches (listening sockets,
    // output, timers, the work queue) share.
    int epollFd() const { return mEpollFd; }

    // Arms the connection's reads, one-shot; one that was parked leaves its parker.
    void watch(const sp<Connection>& conn);
    // Readable (epoll, or its parker is back): true when this thread now holds
    // the role; false when the connection is gone or its holder re-arms it.
    bool takeForEvent(const sp<Connection>& conn);
    // The parker t comes back to read it: true when t now holds the role.
    bool resume(const sp<Connection>& conn, ThreadContext& t);
    // Lets go and wakes the threads that wait for the role; watched again
    // when the role came from epoll or an event was left to its holder.
    void release(const sp<Connection>& conn, bool fromEpoll);
    // Lets go but leaves the connection with t, out of the epoll set.
    void park(const sp<Connection>& conn, ThreadContext& t);
    // The park timer fired: connections parked too long go back to epoll.
    void parkTimerFired(const std::vector<sp<Connection>>& conns);

private:
    void armParkTimer();

    int mEpollFd = -1;
    int mParkTimerFd = -1;
    std::atomic<bool> mParkTimerArmed{false};
};

}  // namespace binder_internal
}  // namespace android

#endif
