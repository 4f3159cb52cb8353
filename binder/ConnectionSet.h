// The session's connections: the registry by id and by peer, opening and
// adding them, their output (queued, never waiting on a peer that does not
// read), the greeting timer, lanes for callers on several threads, and death,
// which frees at once what a connection held. It reaches the object table,
// the server's counts and the epoll set through what it is given; what else
// holds something of a connection learns of its end through its hooks.
#ifndef TVAGENT_BINDER_CONNECTIONSET_H
#define TVAGENT_BINDER_CONNECTIONSET_H

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <binder/BpBinder.h>
#include <binder/Parcel.h>

#include "Connection.h"
#include "ObjectTable.h"
#include "ReaderRoles.h"
#include "SessionLimits.h"
#include "SocketServer.h"
#include "ThreadContext.h"
#include "ThreadPool.h"

namespace android {
namespace binder_internal {

// What the set tells of a connection's end, so that nothing is kept for the
// dead, and asks of the session's reading. Plain functions, not virtual ones:
// they run in a process that has used up its descriptors, where a sanitized
// build could not check a virtual call's target (its check needs one).
struct ConnectionHooks {
    // conn failed (it did not close in order): its calls still queued go.
    std::function<void(const sp<Connection>& conn)> dropQueuedCalls;
    // The proxies on a connection that ended learn of their object's death.
    std::function<void(std::vector<sp<BpBinder>> proxies)> proxiesDied;
    // A lane made here is used once its greeting came: reads lane with t
    // until then, or until the read ends (the error).
    std::function<ReadError(const sp<Connection>& lane, ThreadContext& t)> awaitGreeting;
};

class ConnectionSet {
public:
    // pool: only whether it runs (without a pool, a writer sends its own queued output).
    ConnectionSet(pid_t self, std::string dir, const SessionTimes& times, ReaderRoles& readers,
                  SocketServer& server, ObjectTable& objects, ThreadPool& pool, ConnectionHooks hooks);
    // Closes the greeting timer: only once no thread uses the set.
    ~ConnectionSet();
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;

    // What the greeting timer's events carry in the epoll set.
    static constexpr uint64_t kTimerId = kHandshakeTimerId;

    // base: the connection a lane belongs to (a lane is never the one named by pid).
    sp<Connection> addConnection(int fd, pid_t pid, uid_t uid, bool accepted, const sp<Connection>& base = nullptr,
                                 bool madeHere = false);
    // A connection that is dead from the start when the peer cannot be reached.
    sp<Connection> connectPath(const std::string& path, pid_t expectedPid, bool isManager = false);
    sp<Connection> connectionTo(pid_t pid);
    // The service manager's connection at path, connected again once it ended.
    sp<Connection> managerConnection(const std::string& path);
    sp<Connection> findConnection(uint64_t id);
    // Every connection, under the set's lock (f must not call back into the set).
    void forEach(const std::function<void(const sp<Connection>&)>& f);

    // False when the frame cannot go: the connection is then dropped.
    bool writeFrame(const sp<Connection>& conn, uint32_t command, const struct iovec* parts, int count,
                    bool waitForIt = false);
    void sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count);
    // The objects a parcel takes out on conn: ours are counted for the peer,
    // a third process's are handed on at their owner.
    status_t prepareObjects(const sp<Connection>& conn, const Parcel& parcel);
    // A pool thread sends what waited for room on a connection.
    void flushOutput(uint64_t id);

    // reason: logged; nullptr for an end that is no fault. orderly: the peer
    // ended its side; calls already read still get their replies.
    void connectionDied(const sp<Connection>& conn, const char* reason, bool orderly = false);
    void handshakeTimerFired();

    // The thread's lane of base for a synchronous call, taken or opened
    // when other callers use base; nullptr: the call shares base.
    sp<Connection> takeLane(const sp<Connection>& base, ThreadContext& t);
    void returnLane(const sp<Connection>& lane);
    // A lane frame read on conn: the descriptor it brought becomes a lane.
    void adoptLane(const sp<Connection>& conn, ReadError* err);

private:
    sp<Connection> openLane(const sp<Connection>& base, ThreadContext& t);
    void releaseHeld(const sp<Connection>& conn);
    void armHandshakeTimer();
    bool poolStarted() { return mPool.started(); }

    const pid_t mPid;
    const std::string mDir;
    const SessionTimes& mTimes;
    ReaderRoles& mReaders;
    SocketServer& mServer;
    ObjectTable& mObjects;
    ThreadPool& mPool;
    const ConnectionHooks mHooks;

    std::mutex mLock;  // tables below
    std::unordered_map<uint64_t, sp<Connection>> mConnsById;
    std::unordered_map<pid_t, sp<Connection>> mConnByPid;
    std::unordered_map<uint64_t, sp<Connection>> mFlushing;  // output waiting for room, by connection id
    sp<Connection> mManagerConn;
    uint64_t mNextConnId = 16;

    int mHandshakeTimerFd = -1;
    std::atomic<bool> mHandshakeTimerArmed{false};
};

}  // namespace binder_internal
}  // namespace android

#endif
