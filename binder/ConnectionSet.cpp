// The session's connections: opened and accepted, their output (queued,
// never waiting on a peer that does not read), the greeting timer, lanes for
// callers on several threads, and death, which frees at once what a
// connection held.
#include "ConnectionSet.h"

#include <android/log.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

// --- connections ------------------------------------------------------------

ConnectionSet::ConnectionSet(pid_t self, std::string dir, const SessionTimes& times, ReaderRoles& readers,
                             SocketServer& server, ObjectTable& objects, ThreadPool& pool, ConnectionHooks hooks)
    : mPid(self),
      mDir(std::move(dir)),
      mTimes(times),
      mReaders(readers),
      mServer(server),
      mObjects(objects),
      mPool(pool),
      mHooks(std::move(hooks)) {
    mHandshakeTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kTimerId;
    epoll_ctl(mReaders.epollFd(), EPOLL_CTL_ADD, mHandshakeTimerFd, &ev);
}

ConnectionSet::~ConnectionSet() {
    if (mHandshakeTimerFd >= 0) close(mHandshakeTimerFd);
}

sp<Connection> ConnectionSet::addConnection(int fd, pid_t pid, uid_t uid, bool accepted, const sp<Connection>& base,
                                            bool madeHere) {
    // Only the blocking read of a waiting caller uses it; other reads do not wait.
    timeval rtv{0, kDirectWaitMicros};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rtv, sizeof rtv);
    // Each message then carries its sender's credentials: identity is taken
    // per call, not once at connect.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    sp<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mLock);
        conn = new Connection(fd, pid, uid, mNextConnId++);
        conn->accepted = accepted;
        conn->holdsUngreetedPlace = accepted;
        conn->openedAt = nowNs();
        conn->base = base;
        conn->madeHere = madeHere;
        mConnsById[conn->id] = conn;
        if (base == nullptr) mConnByPid[pid] = conn;
    }
    if (base != nullptr) {
        std::lock_guard<std::mutex> lock(base->lock);
        base->lanes.push_back(conn);
    }
    const HelloFrame hello{kHelloMagic, kProtocolVersion};
    iovec part{const_cast<HelloFrame*>(&hello), sizeof hello};
    if (!writeFrame(conn, CMD_HELLO, &part, 1)) {
        connectionDied(conn, nullptr);  // gone already
        return conn;
    }
    // A lane made here is read only by the caller that uses it: what comes
    // on it is that caller's reply, or a call of its own chain.
    if (madeHere) return conn;
    // One-shot: a connection wakes one pool thread, and none while its bytes
    // are being read; the reader re-arms it when it lets go.
    mReaders.watch(conn);
    if (accepted) armHandshakeTimer();
    return conn;
}

sp<Connection> ConnectionSet::connectPath(const std::string& path, pid_t expectedPid, bool isManager) {
    // The directory is checked as a listener checks it: whoever may write
    // there could stand in for the process we mean to reach.
    if (checkSocketDirectory(mDir, false)) {
        ucred cred{};
        const int fd = connectTo(path, &cred);
        if (fd >= 0) {
            if (isManager && cred.uid != 0 && cred.uid != geteuid()) {
                __android_log_print(ANDROID_LOG_ERROR, kTag,
                                    "not trusting the service manager at %s: it runs as uid %d, neither root nor "
                                    "ours\n",
                                    path.c_str(), static_cast<int>(cred.uid));
            } else if (expectedPid == 0 || cred.pid == expectedPid) {
                return addConnection(fd, cred.pid, cred.uid, false);
            }
            close(fd);
        }
    }
    // Unreachable: a connection that is dead from the start, so its proxies are.
    return deadConnection(expectedPid, 0);
}

sp<Connection> ConnectionSet::connectionTo(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mConnByPid.find(pid);
        if (it != mConnByPid.end()) return it->second;
    }
    return connectPath(mDir + "/" + std::to_string(pid), pid);
}

sp<Connection> ConnectionSet::managerConnection(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mManagerConn != nullptr && !mManagerConn->gone()) return mManagerConn;
    }
    sp<Connection> conn = connectPath(path, 0, true);
    std::lock_guard<std::mutex> lock(mLock);
    mManagerConn = conn;
    return conn;
}

sp<Connection> ConnectionSet::findConnection(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mConnsById.find(id);
    return it == mConnsById.end() ? nullptr : it->second;
}

void ConnectionSet::forEach(const std::function<void(const sp<Connection>&)>& f) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& [id, c] : mConnsById) f(c);
}

bool ConnectionSet::writeFrame(const sp<Connection>& conn, uint32_t command, const iovec* parts, int count,
                               bool waitForIt) {
    FrameHeader header{0, command};
    iovec iov[8];
    iov[0] = iovec{&header, sizeof header};
    size_t total = 0;
    int n = 1;
    for (int i = 0; i < count; i++) {
        if (parts[i].iov_len == 0) continue;
        iov[n++] = parts[i];
        total += parts[i].iov_len;
    }
    header.length = static_cast<uint32_t>(total);
    uint64_t end = 0;
    switch (conn->channel.write(iov, n, kMaxOutputBytes, &end)) {
        case SocketChannel::Write::kSent:
            return true;
        case SocketChannel::Write::kFailed:
            return false;
        case SocketChannel::Write::kOverflow:
            connectionDied(conn, "peer does not read what is sent to it");
            return false;
        case SocketChannel::Write::kQueued:
            break;
    }
    // A caller waits for its own call to leave, as it would wait for the
    // reply; without a pool nobody else would send what is queued.
    if (waitForIt || !poolStarted()) {
        if (conn->channel.flushUntil(end, mTimes.sendTimeoutMs)) return true;
        connectionDied(conn, "peer took nothing of what was sent to it");
        return false;
    }
    // Under the lock a connection that dies meanwhile either has not been
    // abandoned yet (and its death takes this entry out again) or gives no
    // watch: nothing is kept for a dead peer.
    std::unique_lock<std::mutex> lock(mLock);
    const int watch = conn->channel.outputWatchFd();
    if (watch < 0) {
        // No descriptor left for a watch, or abandoned (that fails at once).
        lock.unlock();
        return conn->channel.flushUntil(end, mTimes.sendTimeoutMs);
    }
    mFlushing[conn->id] = conn;
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLONESHOT;
    ev.data.u64 = conn->id | kOutputBit;
    if (epoll_ctl(mReaders.epollFd(), EPOLL_CTL_MOD, watch, &ev) != 0) epoll_ctl(mReaders.epollFd(), EPOLL_CTL_ADD, watch, &ev);
    return true;
}

status_t ConnectionSet::prepareObjects(const sp<Connection>& conn, const Parcel& parcel) {
    const size_t count = ParcelAccess::objectCount(parcel);
    for (size_t i = 0; i < count; i++) {
        FlatBinder f;
        memcpy(&f, parcel.data() + ParcelAccess::objectOffset(parcel, i), sizeof f);
        const pid_t owner = static_cast<pid_t>(f.ownerPid);
        if (owner == mPid) {
            if (f.token == 0) continue;
            if (!mObjects.addReference(f.token, homeOf(conn)->id)) return BAD_VALUE;
        } else if (owner != conn->peerPid && f.token != 0 && owner > 0) {
            // The receiver claims this reference at the owner; ours is held
            // there until the claim arrives.
            sp<Connection> ownerConn = connectionTo(owner);
            if (!ownerConn->gone()) sendRef(ownerConn, CMD_TRANSFER, f.token, 1);
        }
    }
    return NO_ERROR;
}

// A pool thread sends what waited for room on a connection.
void ConnectionSet::flushOutput(uint64_t id) {
    sp<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mFlushing.find(id);
        if (it == mFlushing.end()) return;
        conn = it->second;
    }
    if (!conn->channel.flush()) {
        connectionDied(conn, nullptr);
        return;
    }
    {
        // Under the lock a writer that queues more re-arms after this.
        std::lock_guard<std::mutex> lock(mLock);
        if (conn->channel.hasOutput()) {
            epoll_event ev{};
            ev.events = EPOLLOUT | EPOLLONESHOT;
            ev.data.u64 = conn->id | kOutputBit;
            epoll_ctl(mReaders.epollFd(), EPOLL_CTL_MOD, conn->channel.outputWatchFd(), &ev);
            return;
        }
        mFlushing.erase(id);
    }
    conn->finishHalfClose();
}

void ConnectionSet::sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count) {
    const RefFrame f{token, count, 0};
    iovec part{const_cast<RefFrame*>(&f), sizeof f};
    if (!writeFrame(conn, command, &part, 1)) connectionDied(conn, nullptr);  // the peer has gone
}

void ConnectionSet::connectionDied(const sp<Connection>& conn, const char* reason, bool orderly) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        first = !conn->gone();
        if (first) {
            conn->state = orderly ? Connection::State::kClosing : Connection::State::kDead;
            for (ThreadContext* t : conn->waiters) t->wake();
            conn->waiters.clear();
            for (auto& p : conn->pending) {
                if (p.second != nullptr) p.second->wake();
            }
        } else if (orderly || conn->state != Connection::State::kClosing) {
            return;
        } else {
            conn->state = Connection::State::kDead;  // the half-closed connection failed: nothing more goes out
        }
    }
    if (first && reason != nullptr) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "dropped connection to pid %d: %s\n", conn->peerPid, reason);
    }
    if (conn->fd() >= 0) {
        if (first) epoll_ctl(mReaders.epollFd(), EPOLL_CTL_DEL, conn->fd(), nullptr);
        if (orderly) {
            // The peer may still read the replies of calls it sent before it
            // closed: they go out, then our side closes.
            shutdown(conn->fd(), SHUT_RD);
            conn->finishHalfClose();
        } else {
            shutdown(conn->fd(), SHUT_RDWR);
        }
    }
    if (!orderly) releaseHeld(conn);
    if (!first) return;
    if (conn->accepted) mServer.closed(conn->peerPid, conn->peerUid, !conn->holdsUngreetedPlace.exchange(false));
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConnsById.erase(conn->id);
        auto it = mConnByPid.find(conn->peerPid);
        if (it != mConnByPid.end() && it->second == conn) mConnByPid.erase(it);
        if (mManagerConn == conn) mManagerConn = nullptr;  // looked up again on the next use
    }
    if (conn->base != nullptr) {
        // A lane holds no objects: only its place among its connection's lanes goes.
        if (!conn->madeHere) mServer.laneClosed(conn->peerUid);
        const sp<Connection>& base = conn->base;
        std::lock_guard<std::mutex> lock(base->lock);
        base->lanes.erase(std::remove(base->lanes.begin(), base->lanes.end(), conn), base->lanes.end());
        base->idleLanes.erase(std::remove(base->idleLanes.begin(), base->idleLanes.end(), conn),
                              base->idleLanes.end());
        return;
    }
    std::vector<sp<Connection>> lanes;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        lanes = conn->lanes;
    }
    // Its lanes end with it: a caller that waits on one learns of the death there.
    for (const sp<Connection>& lane : lanes) connectionDied(lane, nullptr, orderly);
    mObjects.dropConnection(conn->id);
    // Its proxies name a dead stand-in from now on: the socket goes once the
    // calls that still run on it return, however long the proxies live.
    mHooks.proxiesDied(mObjects.connectionEnded(conn));
}

// What a dead connection held goes at once, however much of it waits: its
// output and the output's watch, and its calls still queued (a call already
// running lets go of it when it returns; its reply fails at once).
void ConnectionSet::releaseHeld(const sp<Connection>& conn) {
    mHooks.dropQueuedCalls(conn);
    std::lock_guard<std::mutex> lock(mLock);
    mFlushing.erase(conn->id);
    conn->channel.abandon(mReaders.epollFd());
}

void ConnectionSet::armHandshakeTimer() {
    if (mHandshakeTimerArmed.exchange(true)) return;
    armTimer(mHandshakeTimerFd, int64_t(mTimes.handshakeTimeoutMs) * 1000000);
}

// Accepted connections that sent no greeting in time are closed: an idle
// socket must not hold a descriptor for ever.
void ConnectionSet::handshakeTimerFired() {
    uint64_t v;
    (void)!::read(mHandshakeTimerFd, &v, sizeof v);
    mHandshakeTimerArmed = false;
    const int64_t limit = int64_t(mTimes.handshakeTimeoutMs) * 1000000;
    const int64_t now = nowNs();
    std::vector<sp<Connection>> late;
    int64_t next = -1;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto& [id, c] : mConnsById) {
            if (!c->accepted || c->helloSeen.load()) continue;
            const int64_t left = c->openedAt + limit - now;
            if (left <= 0) {
                late.push_back(c);
            } else if (next < 0 || left < next) {
                next = left;
            }
        }
    }
    for (const sp<Connection>& c : late) connectionDied(c, "no greeting in time");
    if (next >= 0 && !mHandshakeTimerArmed.exchange(true)) armTimer(mHandshakeTimerFd, next);
}

// --- lanes --------------------------------------------------------------------

sp<Connection> ConnectionSet::takeLane(const sp<Connection>& base, ThreadContext& t) {
    // A thread keeps the lane it got: its later calls take no lock of base.
    // Lanes that ended go here (a stale answer keeps one a call longer):
    // each holds its socket and its connection's.
    sp<Connection> mine;
    for (auto it = t.lanes.begin(); it != t.lanes.end();) {
        if ((*it)->gone()) {
            it = t.lanes.erase(it);
            continue;
        }
        if ((*it)->base == base) mine = *it;
        ++it;
    }
    if (mine != nullptr) return mine;
    {
        std::lock_guard<std::mutex> lock(base->lock);
        // Alone on the connection: the call shares it, as a single caller's
        // calls always do.
        if (base->gone() || base->base != nullptr || base->fd() < 0 || (!base->role.held() && base->pending.empty())) {
            return nullptr;
        }
        if (!base->idleLanes.empty()) {
            t.lanes.push_back(std::move(base->idleLanes.back()));
            base->idleLanes.pop_back();
            return t.lanes.back();
        }
        if (base->lanesRefusedAt != 0 && nowNs() - base->lanesRefusedAt < kLaneRetryNs) return nullptr;
        if (base->lanes.size() + base->lanesOpening >= kMaxLanes) return nullptr;
        base->lanesOpening++;
    }
    sp<Connection> lane = openLane(base, t);
    {
        std::lock_guard<std::mutex> lock(base->lock);
        base->lanesOpening--;
        base->lanesRefusedAt = lane == nullptr ? nowNs() : 0;
    }
    if (lane != nullptr) t.lanes.push_back(lane);
    return lane;
}

// A socket pair: one end is the lane here, the other goes to the peer in a
// lane frame on base. The lane is used once the peer's greeting on it shows
// that the peer took it up; a peer that cannot (its descriptors all in use)
// closes it, and calls go on base.
sp<Connection> ConnectionSet::openLane(const sp<Connection>& base, ThreadContext& t) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    sp<Connection> lane = addConnection(sv[0], base->peerPid, base->peerUid, false, base, true);
    FrameHeader header{0, CMD_LANE};
    iovec part{&header, sizeof header};
    const bool sent = base->channel.sendWithDescriptor(&part, 1, sv[1]);
    close(sv[1]);
    ReadError err;
    if (sent) {
        err = mHooks.awaitGreeting(lane, t);
    } else {
        err.end = ReadEnd::kReset;  // ends quietly: the calls share base
    }
    if (err) {
        connectionDied(lane, err.end == ReadEnd::kFault ? err.reason : nullptr);
        return nullptr;
    }
    return lane;
}

void ConnectionSet::adoptLane(const sp<Connection>& conn, ReadError* err) {
    if (conn->inFds.empty()) {
        *err = "lane frame without a descriptor";
        return;
    }
    const int fd = conn->inFds.front();
    conn->inFds.erase(conn->inFds.begin());
    // Refused by closing, unanswered: the peer's calls share the connection.
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "lane from pid %d refused: no descriptor left here\n",
                            conn->peerPid);
        return;
    }
    // A stream socket whose other end the peer itself made: a lane speaks
    // for no other process.
    int type = 0, domain = 0;
    ucred cred{};
    socklen_t len = sizeof type;
    socklen_t dlen = sizeof domain;
    socklen_t clen = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
        getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &dlen) != 0 || domain != AF_UNIX ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || cred.pid != conn->peerPid) {
        close(fd);
        *err = "lane frame with a descriptor that is not the peer's own stream socket";
        return;
    }
    bool full;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        full = conn->gone() || conn->lanes.size() >= kMaxLanes;
    }
    // Lanes in all take at most half of what accepted connections may: a
    // peer's lanes must not use up the descriptors other peers connect with.
    if (!full && !mServer.takeLane(conn->peerUid)) full = true;
    if (full) {
        // Closed unanswered: the peer's calls go on the connection itself.
        close(fd);
        return;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    addConnection(fd, conn->peerPid, conn->peerUid, false, conn);  // counted by the server until it ends
}

void ConnectionSet::returnLane(const sp<Connection>& lane) {
    const sp<Connection>& base = lane->base;
    // Checked under both locks: a lane that dies after this is taken out of
    // the idle ones by its death.
    std::lock_guard<std::mutex> lock(base->lock);
    std::lock_guard<std::mutex> laneLock(lane->lock);
    if (lane->gone() || base->gone()) return;
    base->idleLanes.push_back(lane);
}

}  // namespace binder_internal
}  // namespace android
