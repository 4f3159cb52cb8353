// The Unix-socket transport's session: connections and their output, calls
// and replies, and the pool threads' loop (what comes in is read and sorted
// in FrameReader.cpp). See docs/binder.md for the frames, how objects are
// named and counted, and how threads read and serve.
#include "SocketTransport.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

namespace {

constexpr const char* kDefaultSocketDir = "/run/tvbinder";
constexpr const char* kContextSocketName = "servicemanager";
constexpr uint64_t kWorkId = 1;
constexpr uint64_t kListenPidId = 2;
constexpr uint64_t kListenCtxId = 3;
constexpr uint64_t kParkTimerId = 4;
constexpr uint64_t kHandshakeTimerId = 5;
constexpr uint64_t kOutputBit = 1ULL << 63;  // an output watch, not the connection's reads
// Output that may wait for a peer that does not read: two of the largest
// frames. Beyond that the peer is dropped, and no thread ever waits for it.
constexpr size_t kMaxOutputBytes = 2 * (sizeof(FrameHeader) + kMaxFrameBody);
// The owner reports one-way calls done to their sender in batches this large.
constexpr size_t kOnewayReportBytes = 64 * 1024;
// How long a caller that reads its own connection waits on that socket alone
// before it watches its wake-up eventfd (and, without a pool, the other
// sockets) too: what comes for it by another way waits at most this long.
constexpr int kDirectWaitMicros = 2000;

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
int timeFromEnv(const char* name, int fallback) {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    const long ms = strtol(v, nullptr, 10);
    return ms > 0 && ms < 3600 * 1000 ? static_cast<int>(ms) : fallback;
}

void armTimer(int fd, int64_t ns) {
    itimerspec its{};
    its.it_value.tv_sec = ns / 1000000000;
    its.it_value.tv_nsec = ns % 1000000000;
    if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
    timerfd_settime(fd, 0, &its, nullptr);
}

// The write side closes once the peer, which closed its own, has every reply.
void finishHalfClose(Connection& c) {
    {
        std::lock_guard<std::mutex> lock(c.lock);
        if (!c.readClosed) return;
    }
    if (c.callsInFlight.load() == 0 && !c.channel.hasOutput()) shutdown(c.fd(), SHUT_WR);
}

}  // namespace

Incoming::~Incoming() {
    if (kind == kTransaction && conn != nullptr && (flags & IBinder::FLAG_ONEWAY) == 0 && seq != 0) {
        if (conn->callsInFlight.fetch_sub(1) == 1) finishHalfClose(*conn);
    }
}

// --- set-up -----------------------------------------------------------------

SocketTransport::SocketTransport()
    : mPid(getpid()),
      // The work queue wakes pool threads only once there is a pool: before,
      // a waiting thread that watches the epoll set must not see queued work.
      mPool([this] {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.u64 = kWorkId;
          epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mPool.workFd(), &ev);
      }) {
    const char* dir = getenv("BINDER_SOCKET_DIR");
    mDir = (dir != nullptr && *dir != '\0') ? dir : kDefaultSocketDir;
    mTimes.sendTimeoutMs = timeFromEnv("BINDER_SEND_TIMEOUT_MS", mTimes.sendTimeoutMs);
    mTimes.handshakeTimeoutMs = timeFromEnv("BINDER_HANDSHAKE_TIMEOUT_MS", mTimes.handshakeTimeoutMs);
    mEpollFd = epoll_create1(EPOLL_CLOEXEC);
    mParkTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    mHandshakeTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kParkTimerId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mParkTimerFd, &ev);
    ev.data.u64 = kHandshakeTimerId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mHandshakeTimerFd, &ev);
}

SocketTransport::~SocketTransport() = default;

ThreadContext* SocketTransport::newThreadContext() {
    auto* t = new ThreadContext();
    t->tid = currentTid();
    t->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto& self = static_cast<SocketTransport&>(ProcessState::self()->transport());
    std::lock_guard<std::mutex> lock(self.mWaitLock);
    self.mThreads[t->tid] = t;
    return t;
}

void SocketTransport::deleteThreadContext(ThreadContext* t) {
    auto& self = static_cast<SocketTransport&>(ProcessState::self()->transport());
    // Its lanes serve the process's other threads now.
    for (const sp<Connection>& lane : t->lanes) self.returnLane(lane);
    t->lanes.clear();
    {
        std::lock_guard<std::mutex> lock(self.mWaitLock);
        self.mThreads.erase(t->tid);
    }
    if (t->wakeFd >= 0) close(t->wakeFd);
    delete t;
}

void SocketTransport::ensureListening() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mListenTried) return;
    mListenTried = true;
    if (!checkSocketDirectory(mDir, true)) return;
    clearStaleSockets(mDir);
    mListenPidFd = listenAt(mDir + "/" + std::to_string(mPid));
    if (mListenPidFd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kListenPidId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mListenPidFd, &ev);
}

bool SocketTransport::becomeContextManager(const sp<IBinder>& object) {
    if (object == nullptr || !checkSocketDirectory(mDir, true)) return false;
    const std::string path = mDir + "/" + kContextSocketName;
    {
        // Another manager that still answers keeps its place.
        ucred cred{};
        const int probe = connectTo(path, &cred);
        if (probe >= 0) {
            close(probe);
            __android_log_print(ANDROID_LOG_ERROR, kTag, "a context manager already runs at %s\n", path.c_str());
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mIsContextManager) return false;
        mListenCtxFd = listenAt(path);
        if (mListenCtxFd < 0) return false;
        mContextObject = object;
        mIsContextManager = true;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = kListenCtxId;
        epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mListenCtxFd, &ev);
    }
    ensureListening();
    return true;
}

bool SocketTransport::isContextManager() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mIsContextManager;
}

// --- connections ------------------------------------------------------------

sp<Connection> SocketTransport::addConnection(int fd, pid_t pid, uid_t uid, bool accepted, const sp<Connection>& base,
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
    watchReads(conn);
    if (accepted) armHandshakeTimer();
    return conn;
}

sp<Connection> SocketTransport::connectPath(const std::string& path, pid_t expectedPid, bool isManager) {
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
    sp<Connection> dead = new Connection(-1, expectedPid, 0, 0);
    dead->dead = true;
    return dead;
}

sp<Connection> SocketTransport::connectionTo(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mConnByPid.find(pid);
        if (it != mConnByPid.end()) return it->second;
    }
    return connectPath(mDir + "/" + std::to_string(pid), pid);
}

sp<Connection> SocketTransport::findConnection(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mConnsById.find(id);
    return it == mConnsById.end() ? nullptr : it->second;
}

bool SocketTransport::writeFrame(const sp<Connection>& conn, uint32_t command, const iovec* parts, int count,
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
    if (epoll_ctl(mEpollFd, EPOLL_CTL_MOD, watch, &ev) != 0) epoll_ctl(mEpollFd, EPOLL_CTL_ADD, watch, &ev);
    return true;
}

// A pool thread sends what waited for room on a connection.
void SocketTransport::flushOutput(uint64_t id) {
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
            epoll_ctl(mEpollFd, EPOLL_CTL_MOD, conn->channel.outputWatchFd(), &ev);
            return;
        }
        mFlushing.erase(id);
    }
    finishHalfClose(*conn);
}

void SocketTransport::sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count) {
    const RefFrame f{token, count, 0};
    iovec part{const_cast<RefFrame*>(&f), sizeof f};
    if (!writeFrame(conn, command, &part, 1)) connectionDied(conn, nullptr);  // the peer has gone
}

void SocketTransport::connectionDied(const sp<Connection>& conn, const char* reason, bool orderly) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        first = !conn->dead;
        if (first) {
            conn->dead = true;
            conn->readClosed = orderly;
            for (ThreadContext* t : conn->waiters) t->wake();
            conn->waiters.clear();
            for (auto& p : conn->pending) p.second->wake();
        } else if (orderly || !conn->readClosed) {
            return;
        } else {
            conn->readClosed = false;  // the half-closed connection failed: nothing more goes out
        }
    }
    if (first && reason != nullptr) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "dropped connection to pid %d: %s\n", conn->peerPid, reason);
    }
    if (conn->fd() >= 0) {
        if (first) epoll_ctl(mEpollFd, EPOLL_CTL_DEL, conn->fd(), nullptr);
        if (orderly) {
            // The peer may still read the replies of calls it sent before it
            // closed: they go out, then our side closes.
            shutdown(conn->fd(), SHUT_RD);
            finishHalfClose(*conn);
        } else {
            shutdown(conn->fd(), SHUT_RDWR);
        }
    }
    if (!orderly) releaseHeld(conn);
    if (!first) return;
    if (conn->accepted) mServer.closed(conn->peerPid, conn->peerUid, conn->helloSeen.load());
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConnsById.erase(conn->id);
        auto it = mConnByPid.find(conn->peerPid);
        if (it != mConnByPid.end() && it->second == conn) mConnByPid.erase(it);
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
    for (sp<BpBinder>& p : mObjects.proxiesOn(conn)) {
        auto item = std::make_unique<Incoming>();
        item->kind = Incoming::kObituary;
        item->proxy = std::move(p);
        pushWork(std::move(item));
    }
}

// What a dead connection held goes at once, however much of it waits: its
// output and the output's watch, and its calls still queued (a call already
// running lets go of it when it returns; its reply fails at once).
void SocketTransport::releaseHeld(const sp<Connection>& conn) {
    std::vector<std::unique_ptr<ThreadPool::Work>> queued = mPool.take([&](const ThreadPool::Work& w) {
        const auto& item = static_cast<const Incoming&>(w);
        return item.kind == Incoming::kTransaction && item.conn == conn;
    });
    std::vector<std::unique_ptr<Incoming>> oneway;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mFlushing.erase(conn->id);
        conn->channel.abandon(mEpollFd);
        for (auto& [token, a] : mAsync) {
            if (a.queued.erase(conn->id) == 0) continue;
            auto& q = a.queue;
            for (auto& item : q) {
                if (item->conn != conn) continue;
                onewayUnqueued(*item);
                oneway.push_back(std::move(item));
            }
            q.erase(std::remove(q.begin(), q.end(), nullptr), q.end());
        }
    }
    // Destroyed here, outside the locks: a call's record counts down its connection.
}

void SocketTransport::armHandshakeTimer() {
    if (mHandshakeTimerArmed.exchange(true)) return;
    armTimer(mHandshakeTimerFd, int64_t(mTimes.handshakeTimeoutMs) * 1000000);
}

// Accepted connections that sent no greeting in time are closed: an idle
// socket must not hold a descriptor for ever.
void SocketTransport::handshakeTimerFired() {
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

// --- objects ----------------------------------------------------------------

sp<IBinder> SocketTransport::proxyFor(const sp<Connection>& conn, uint64_t token) {
    bool created = false;
    sp<BpBinder> result = mObjects.proxyFor(conn, token, &created);
    if (created && conn->dead) {
        auto item = std::make_unique<Incoming>();
        item->kind = Incoming::kObituary;
        item->proxy = result;
        pushWork(std::move(item));
    }
    return result;
}

bool SocketTransport::flatten(const sp<IBinder>& binder, FlatBinder* out) {
    out->kind = kFlatBinderKind;
    if (BBinder* local = binder->localBinder()) {
        bool isContext;
        {
            std::lock_guard<std::mutex> lock(mLock);
            isContext = mIsContextManager && mContextObject.get() == static_cast<IBinder*>(local);
        }
        const uint64_t token = isContext ? 0 : mObjects.tokenFor(local);
        ensureListening();
        out->ownerPid = static_cast<uint32_t>(mPid);
        out->token = token;
        return true;
    }
    if (BpBinder* proxy = binder->remoteBinder()) {
        sp<Connection> conn;
        uint64_t token;
        if (!mObjects.lookup(proxy->handle(), &conn, &token)) return false;
        out->ownerPid = static_cast<uint32_t>(conn->peerPid);
        out->token = token;
        return true;
    }
    return false;
}

status_t SocketTransport::prepareObjects(const sp<Connection>& conn, const Parcel& parcel) {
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
            if (!ownerConn->dead) sendRef(ownerConn, CMD_TRANSFER, f.token, 1);
        }
    }
    return NO_ERROR;
}

sp<IBinder> SocketTransport::contextObject() {
    sp<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mIsContextManager) return mContextObject;
        conn = mContextConn;
    }
    if (conn == nullptr || conn->dead) {
        conn = connectPath(mDir + "/" + kContextSocketName, 0, true);
        std::lock_guard<std::mutex> lock(mLock);
        mContextConn = conn;
    }
    return proxyFor(conn, 0);
}

sp<IBinder> SocketTransport::strongProxyForHandle(int32_t handle) { return mObjects.strongProxy(handle); }

bool SocketTransport::isHandleAlive(int32_t handle) {
    sp<Connection> conn;
    uint64_t token;
    if (!mObjects.lookup(handle, &conn, &token)) return false;
    std::lock_guard<std::mutex> lock(conn->lock);
    return !conn->dead;
}

void SocketTransport::proxyReleased(int32_t handle, BpBinder* proxy) {
    sp<Connection> conn;
    uint64_t token;
    uint32_t refs;
    if (!mObjects.release(handle, proxy, &conn, &token, &refs)) return;
    bool dead;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        dead = conn->dead;
    }
    if (!dead && token != 0 && refs > 0) sendRef(conn, CMD_RELEASE, token, refs);
}

void SocketTransport::localDestroyed(BBinder* binder, uint64_t token) {
    mObjects.localDestroyed(binder, token);
    std::lock_guard<std::mutex> lock(mLock);
    auto a = mAsync.find(token);
    if (a != mAsync.end() && !a->second.busy && a->second.queue.empty()) mAsync.erase(a);
}

// --- calls ------------------------------------------------------------------

// Counts a one-way call against what may wait at the owner for this object.
status_t SocketTransport::reserveOneway(const sp<Connection>& conn, ThreadContext& t, uint64_t token, size_t cost) {
    for (int attempt = 0;; attempt++) {
        {
            std::lock_guard<std::mutex> lock(conn->lock);
            if (conn->dead) return DEAD_OBJECT;
            size_t& sent = conn->onewaySent[token];
            if (sent + cost <= kOnewayQueueBytes) {
                sent += cost;
                return NO_ERROR;
            }
            if (attempt > 0 || poolStarted() || conn->busy) {
                if (!conn->onewayFullLogged) {
                    conn->onewayFullLogged = true;
                    __android_log_print(ANDROID_LOG_WARN, kTag,
                                        "one-way call to pid %d refused: %zu bytes of calls still wait there\n",
                                        conn->peerPid, sent);
                }
                return FAILED_TRANSACTION;
            }
            // Without a pool nobody reads the owner's reports of calls done
            // but the callers themselves: read them now.
            conn->busy = true;
        }
        Items items;
        const char* err = nullptr;
        readFrames(conn, t, items, &err);
        dispatch(items, &t, false);
        if (err != nullptr) readEnded(conn, err);
        releaseRole(conn, false);
    }
}

bool SocketTransport::onewayQueued(const Incoming& item) {
    size_t& user = mOnewayByUser[item.callerUid];
    size_t& peer = mOnewayByPeer[item.callerPid];
    if (mOnewayWaiting + item.cost > kOnewayProcessBytes || user + item.cost > kOnewayUserBytes ||
        peer + item.cost > kOnewayPeerBytes) {
        if (user == 0) mOnewayByUser.erase(item.callerUid);
        if (peer == 0) mOnewayByPeer.erase(item.callerPid);
        return false;
    }
    mOnewayWaiting += item.cost;
    user += item.cost;
    peer += item.cost;
    return true;
}

void SocketTransport::onewayUnqueued(const Incoming& item) {
    mOnewayWaiting -= std::min(mOnewayWaiting, item.cost);
    auto user = mOnewayByUser.find(item.callerUid);
    if (user != mOnewayByUser.end() && (user->second -= std::min(user->second, item.cost)) == 0) {
        mOnewayByUser.erase(user);
    }
    auto peer = mOnewayByPeer.find(item.callerPid);
    if (peer != mOnewayByPeer.end() && (peer->second -= std::min(peer->second, item.cost)) == 0) {
        mOnewayByPeer.erase(peer);
    }
}

// A one-way call ran: the sender learns in batches, so it may send more.
void SocketTransport::onewayDone(const sp<Connection>& conn, uint64_t token, size_t cost) {
    size_t report = 0;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return;
        size_t& run = conn->onewayRun[token];
        run += cost;
        if (run < kOnewayReportBytes) return;
        report = run;
        conn->onewayRun.erase(token);
    }
    sendRef(conn, CMD_ONEWAY_DONE, token, static_cast<uint32_t>(report));
}

status_t SocketTransport::transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                   uint32_t flags) {
    sp<Connection> conn;
    uint64_t token;
    if (!mObjects.lookup(handle, &conn, &token)) return BAD_VALUE;
    const size_t objects = ParcelAccess::objectCount(data);
    if (data.dataSize() + objects * sizeof(uint32_t) > kMaxTransactionBytes) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "transaction of %zu bytes refused: the limit is %zu\n",
                            data.dataSize(), kMaxTransactionBytes);
        return FAILED_TRANSACTION;
    }
    if (objects != 0) {
        // References must not be counted for a connection that has gone; a
        // call without objects learns of a death where it is sent.
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return DEAD_OBJECT;
    }
    IPCThreadState* ipc = IPCThreadState::self();
    ThreadContext& t = ipc->context();
    const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    // A waiting caller is woken through its eventfd: one that could not get
    // one (the descriptor table was full) fails now rather than wait for ever.
    if (!oneway && t.wakeFd < 0) {
        t.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (t.wakeFd < 0) {
            const int err = errno;
            __android_log_print(ANDROID_LOG_WARN, kTag, "call refused: no descriptor for the caller's wake-up (%s)\n",
                                strerror(err));
            return -err;
        }
    }
    const size_t cost = data.dataSize() + objects * sizeof(uint32_t) + kOnewayOverhead;
    if (oneway) {
        const status_t room = reserveOneway(conn, t, token, cost);
        if (room != NO_ERROR) return room;
    }
    const status_t prep = prepareObjects(conn, data);
    if (prep != NO_ERROR) {
        if (oneway) {
            std::lock_guard<std::mutex> lock(conn->lock);
            auto it = conn->onewaySent.find(token);
            if (it != conn->onewaySent.end()) it->second -= std::min(it->second, cost);
        }
        return prep;
    }

    // A synchronous call goes where its thread waits best: a call of a chain
    // back to the process it came from on the socket it came on (the waiting
    // thread reads that one), another while other callers use the connection
    // on a lane of its own; otherwise on the connection.
    sp<Connection> lane;
    if (!oneway) {
        sp<Connection> from = t.calls.empty() ? nullptr : t.calls.back().conn;
        if (from != nullptr && homeOf(from) == conn) {
            conn = from;
        } else if ((lane = takeLane(conn, t)) != nullptr) {
            conn = lane;
        }
    }

    TransactionHeader h{};
    h.token = token;
    h.code = code;
    h.flags = flags;
    h.dataSize = static_cast<uint32_t>(data.dataSize());
    h.objectCount = static_cast<uint32_t>(objects);
    ChainLink links[kMaxChainLinks];
    if (!oneway) {
        links[0] = ChainLink{mPid, t.tid};
        h.chainCount = 1;
        if (!t.calls.empty()) {
            for (const ChainLink& l : t.calls.back().chain) {
                if (h.targetTid == 0 && l.pid == conn->peerPid) h.targetTid = l.tid;
                if (h.chainCount < kMaxChainLinks) links[h.chainCount++] = l;
            }
        }
        // The thread waits from before its call leaves: a call of its chain
        // may come back at once, and another thread that reads it must find
        // this one waiting, or the call would go to the pool (where a process
        // without one never runs it).
        enterWait(t);
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) {
            leaveWait(t);
            return DEAD_OBJECT;
        }
        h.seq = conn->nextSeq++;
        if (conn->nextSeq == 0) conn->nextSeq = 1;
        conn->pending.emplace_back(h.seq, &t);
    }
    uint32_t offsets[64];
    std::vector<uint32_t> bigOffsets;
    uint32_t* offs = offsets;
    if (objects > 64) {
        bigOffsets.resize(objects);
        offs = bigOffsets.data();
    }
    for (size_t i = 0; i < objects; i++) offs[i] = static_cast<uint32_t>(ParcelAccess::objectOffset(data, i));
    const iovec parts[4] = {
            {&h, sizeof h},
            {links, h.chainCount * sizeof(ChainLink)},
            {const_cast<uint8_t*>(data.data()), data.dataSize()},
            {offs, objects * sizeof(uint32_t)},
    };
    if (mTrace.enabled()) {
        mTrace.line("send-call", conn->peerPid, conn->peerPid, token, code, flags, nullptr, data.data(), data.dataSize());
    }
    if (!writeFrame(conn, CMD_TRANSACTION, parts, 4, !oneway)) {
        connectionDied(conn, nullptr);
        if (!oneway) {
            {
                std::lock_guard<std::mutex> lock(conn->lock);
                auto& pend = conn->pending;
                pend.erase(std::remove_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == h.seq; }),
                           pend.end());
            }
            leaveWait(t);
        }
        return DEAD_OBJECT;
    }
    if (oneway) return NO_ERROR;
    Parcel fakeReply;
    return waitForReply(t, conn, h.seq, reply != nullptr ? reply : &fakeReply, token, code);
}

// --- lanes --------------------------------------------------------------------

sp<Connection> SocketTransport::takeLane(const sp<Connection>& base, ThreadContext& t) {
    // A thread keeps the lane it got: its later calls take no lock of base.
    for (auto it = t.lanes.begin(); it != t.lanes.end(); ++it) {
        if ((*it)->base != base) continue;
        {
            std::lock_guard<std::mutex> lock((*it)->lock);
            if (!(*it)->dead) return *it;
        }
        t.lanes.erase(it);
        break;
    }
    {
        std::lock_guard<std::mutex> lock(base->lock);
        // Alone on the connection: the call shares it, as a single caller's
        // calls always do.
        if (base->dead || base->base != nullptr || base->fd() < 0 || (!base->busy && base->pending.empty())) {
            return nullptr;
        }
        if (!base->idleLanes.empty()) {
            t.lanes.push_back(std::move(base->idleLanes.back()));
            base->idleLanes.pop_back();
            return t.lanes.back();
        }
        if (base->lanesRefused || base->lanes.size() + base->lanesOpening >= kMaxLanes) return nullptr;
        base->lanesOpening++;
    }
    sp<Connection> lane = openLane(base, t);
    {
        std::lock_guard<std::mutex> lock(base->lock);
        base->lanesOpening--;
        if (lane == nullptr) base->lanesRefused = true;
    }
    if (lane != nullptr) t.lanes.push_back(lane);
    return lane;
}

// A socket pair: one end is the lane here, the other goes to the peer in a
// lane frame on base. The lane is used once the peer's greeting on it shows
// that the peer took it up; a peer that cannot (its descriptors all in use)
// closes it, and calls go on base.
sp<Connection> SocketTransport::openLane(const sp<Connection>& base, ThreadContext& t) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    sp<Connection> lane = addConnection(sv[0], base->peerPid, base->peerUid, false, base, true);
    FrameHeader header{0, CMD_LANE};
    iovec part{&header, sizeof header};
    const bool sent = base->channel.sendWithDescriptor(&part, 1, sv[1]);
    close(sv[1]);
    const char* err = sent ? nullptr : "";
    while (err == nullptr && !lane->helloSeen.load()) {
        Items items;
        readFrames(lane, t, items, &err, true);
        if (!items.empty() && err == nullptr) err = "lane used before its greeting";
    }
    if (err != nullptr) {
        connectionDied(lane, *err != '\0' ? err : nullptr);
        return nullptr;
    }
    return lane;
}

void SocketTransport::returnLane(const sp<Connection>& lane) {
    const sp<Connection>& base = lane->base;
    // Checked under both locks: a lane that dies after this is taken out of
    // the idle ones by its death.
    std::lock_guard<std::mutex> lock(base->lock);
    std::lock_guard<std::mutex> laneLock(lane->lock);
    if (lane->dead || base->dead) return;
    base->idleLanes.push_back(lane);
}

void SocketTransport::enterWait(ThreadContext& t) {
    std::lock_guard<std::mutex> lock(t.lock);
    t.waitDepth++;
}

void SocketTransport::leaveWait(ThreadContext& t) {
    Items stray;  // a vector: nothing to allocate in the usual case of an empty mailbox
    {
        std::lock_guard<std::mutex> lock(t.lock);
        if (--t.waitDepth > 0) return;
        for (auto& item : t.mailbox) stray.push_back(std::move(item));
        t.mailbox.clear();
    }
    // Calls that came for this thread after its chain ended go to the pool.
    for (auto& item : stray) {
        if (item->kind == Incoming::kTransaction) pushWork(std::move(item));
    }
}

status_t SocketTransport::waitForReply(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, Parcel* reply,
                                       uint64_t traceTarget, uint32_t code) {
    // Entered by transact before the call left.
    status_t result = NO_ERROR;
    // A reply usually comes soon, on this connection: read it with one
    // blocking recv, as a plain socket reader would, instead of poll and then
    // recv. A nested call from a third process or a role hand-over is
    // announced on the eventfd only, so after kDirectWaitMicros without a
    // frame the thread watches that too.
    bool direct = true;
    for (;;) {
        std::unique_ptr<Incoming> item;
        {
            std::lock_guard<std::mutex> lock(t.lock);
            if (!t.mailbox.empty()) {
                item = std::move(t.mailbox.front());
                t.mailbox.pop_front();
            }
        }
        if (item != nullptr) {
            if (item->kind == Incoming::kReply && item->conn == conn && item->seq == seq) {
                result = item->status;
                if (mTrace.enabled()) {
                    mTrace.line("recv-reply", conn->peerPid, conn->peerPid, traceTarget, code, 0, &result,
                                item->parcel.data(), item->parcel.dataSize());
                }
                ParcelAccess::swap(*reply, item->parcel);
                break;
            }
            if (item->kind == Incoming::kTransaction) execute(t, std::move(item));
            continue;
        }
        bool reader = false;
        {
            std::lock_guard<std::mutex> lock(conn->lock);
            if (conn->dead) {
                auto& pend = conn->pending;
                auto it = std::find_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == seq; });
                // Not pending any more: a reader took the reply and is handing it over.
                if (it != pend.end()) {
                    pend.erase(it);
                    result = DEAD_OBJECT;
                    break;
                }
            }
            if (!conn->busy) {
                conn->busy = true;
                reader = true;
            } else if (std::find(conn->waiters.begin(), conn->waiters.end(), &t) == conn->waiters.end()) {
                conn->waiters.push_back(&t);
            }
        }
        if (reader && direct) {
            Items items;
            const char* err = nullptr;
            if (!readFrames(conn, t, items, &err, true)) direct = false;
            dispatch(items, &t, false);
            if (err != nullptr) readEnded(conn, err);
            releaseRole(conn, false);
            continue;
        }
        // Without a pool nobody else reads the other connections and the
        // listening sockets, where a call of this chain may come from a third
        // process: watch them too.
        // Kept in the thread's context so that a call costs no allocation; a
        // nested wait rebuilds them only while this one runs a call, before
        // they are rebuilt here.
        std::vector<pollfd>& fds = t.pollFds;
        std::vector<sp<Connection>>& others = t.pollConns;
        fds.assign({{t.wakeFd, POLLIN, 0}, {reader ? conn->fd() : -1, POLLIN, 0}});
        others.clear();
        if (!poolStarted()) {
            std::lock_guard<std::mutex> lock(mLock);
            fds.push_back(pollfd{mListenPidFd, POLLIN, 0});
            fds.push_back(pollfd{mListenCtxFd, POLLIN, 0});
            for (auto& [id, c] : mConnsById) {
                // Another caller's lane is that caller's to read.
                if (c == conn || c->madeHere) continue;
                others.push_back(c);
                fds.push_back(pollfd{c->fd(), POLLIN, 0});
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            if (reader) releaseRole(conn, false);
            result = UNKNOWN_ERROR;
            break;
        }
        if (fds[0].revents != 0) {
            uint64_t v;
            (void)!::read(t.wakeFd, &v, sizeof v);
        }
        if (fds.size() > 2) {
            if (fds[2].revents != 0) acceptAll(mListenPidFd, kListenPidId);
            if (fds[3].revents != 0) acceptAll(mListenCtxFd, kListenCtxId);
            for (size_t i = 0; i < others.size(); i++) {
                if (fds[4 + i].revents == 0) continue;
                Items unused;
                handleReadable(others[i], t, unused, false);
            }
            others.clear();  // holds no connection open past its end
        }
        if (reader) {
            Items items;
            const char* err = nullptr;
            if (fds[1].revents != 0) readFrames(conn, t, items, &err);
            // Dispatched before the next reader may take over, so that calls
            // keep the order in which they came.
            dispatch(items, &t, false);
            if (err != nullptr) readEnded(conn, err);
            releaseRole(conn, false);
        }
    }
    t.pollConns.clear();
    {
        // Nobody may wake this thread through the connection once it has left.
        std::lock_guard<std::mutex> lock(conn->lock);
        conn->waiters.erase(std::remove(conn->waiters.begin(), conn->waiters.end(), &t), conn->waiters.end());
    }
    leaveWait(t);
    return result;
}

void SocketTransport::execute(ThreadContext& t, std::unique_ptr<Incoming> item) {
    IPCThreadState* ipc = IPCThreadState::self();
    for (;;) {
        const pid_t savedPid = ipc->mCallingPid;
        const uid_t savedUid = ipc->mCallingUid;
        const int32_t savedFlags = ipc->mLastTransactionBinderFlags;
        const int32_t savedPolicy = ipc->mStrictModePolicy;
        ipc->mCallingPid = item->callerPid;
        ipc->mCallingUid = item->callerUid;
        ipc->mLastTransactionBinderFlags = static_cast<int32_t>(item->flags);
        const bool oneway = (item->flags & IBinder::FLAG_ONEWAY) != 0;
        if (mTrace.enabled()) {
            mTrace.line("recv-call", item->conn->peerPid, mPid, item->token, item->code, item->flags, nullptr,
                        item->parcel.data(), item->parcel.dataSize());
        }
        t.calls.push_back(CallRecord{item->conn.get(), std::move(item->chain)});
        Parcel reply;
        const status_t status = item->target->transact(item->code, item->parcel, &reply, item->flags);
        t.calls.pop_back();
        ipc->mCallingPid = savedPid;
        ipc->mCallingUid = savedUid;
        ipc->mLastTransactionBinderFlags = savedFlags;
        ipc->mStrictModePolicy = savedPolicy;
        if (!oneway) {
            sendReply(item->conn, item->seq, status, reply, item->token, item->code, item->flags);
            return;
        }
        // The next one-way call queued for the same object, if any.
        const uint64_t token = item->token;
        const sp<Connection> conn = item->conn;
        const size_t cost = item->cost;
        item.reset();
        onewayDone(conn, token, cost);
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mAsync.find(token);
        if (it == mAsync.end()) return;
        if (it->second.queue.empty()) {
            it->second.busy = false;  // kept for the next one; dropped with the object
            return;
        }
        item = std::move(it->second.queue.front());
        it->second.queue.pop_front();
        onewayUnqueued(*item);
        auto q = it->second.queued.find(item->conn->id);
        if (q != it->second.queued.end()) {
            q->second -= std::min(q->second, item->cost);
            if (q->second == 0) it->second.queued.erase(q);
        }
    }
}

void SocketTransport::sendReply(const sp<Connection>& conn, uint32_t seq, status_t status, const Parcel& reply,
                                uint64_t traceTarget, uint32_t code, uint32_t flags) {
    size_t objects = ParcelAccess::objectCount(reply);
    if (status == NO_ERROR && reply.dataSize() + objects * sizeof(uint32_t) > kMaxTransactionBytes) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "reply of %zu bytes refused: the limit is %zu\n",
                            reply.dataSize(), kMaxTransactionBytes);
        status = FAILED_TRANSACTION;
    }
    if (status == NO_ERROR) status = prepareObjects(conn, reply);
    const bool withData = status == NO_ERROR;
    if (!withData) objects = 0;
    ReplyHeader h{seq, status, withData ? static_cast<uint32_t>(reply.dataSize()) : 0u,
                  static_cast<uint32_t>(objects)};
    std::vector<uint32_t> offs(objects);
    for (size_t i = 0; i < objects; i++) offs[i] = static_cast<uint32_t>(ParcelAccess::objectOffset(reply, i));
    const iovec parts[3] = {
            {&h, sizeof h},
            {const_cast<uint8_t*>(reply.data()), h.dataSize},
            {offs.data(), objects * sizeof(uint32_t)},
    };
    if (mTrace.enabled()) {
        mTrace.line("send-reply", conn->peerPid, mPid, traceTarget, code, flags, &status, reply.data(), h.dataSize);
    }
    if (!writeFrame(conn, CMD_REPLY, parts, 3)) {
        connectionDied(conn, nullptr);
        return;
    }
    conn->lastReplyAt.store(nowNs(), std::memory_order_relaxed);
}

// --- fuzzing ----------------------------------------------------------------

void SocketTransport::feedFrames(const uint8_t* data, size_t len) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    ThreadContext& t = IPCThreadState::self()->context();
    // A peer pid that is neither ours nor anyone's: its objects become proxies.
    sp<Connection> conn = addConnection(sv[0], 0x7ffffff0, getuid(), false);
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        conn->busy = true;
    }
    const char* err = nullptr;
    size_t off = 0;
    bool closed = false;
    while (err == nullptr) {
        if (off < len) {
            const ssize_t w = send(sv[1], data + off, std::min<size_t>(len - off, 32 * 1024), MSG_NOSIGNAL);
            if (w > 0) off += static_cast<size_t>(w);
        }
        if (off == len && !closed) {
            shutdown(sv[1], SHUT_WR);
            closed = true;
        }
        Items items;
        readFrames(conn, t, items, &err);
        for (auto& item : items) {
            if (item->kind == Incoming::kReply) err = "reply to no call";
        }
        // What the runtime answers (refused calls) is read and dropped, so
        // that its writes never wait.
        uint8_t sink[4096];
        while (recv(sv[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    connectionDied(conn, nullptr);
    close(sv[1]);
    while (popWork() != nullptr) {
    }
}

// --- pool -------------------------------------------------------------------

std::unique_ptr<Incoming> SocketTransport::popWork() {
    std::unique_ptr<ThreadPool::Work> work = mPool.pop();
    return std::unique_ptr<Incoming>(static_cast<Incoming*>(work.release()));
}

void SocketTransport::startThreadPool() { mPool.start(); }

void SocketTransport::spawnPooledThread(bool isMain) { mPool.spawn(isMain); }

status_t SocketTransport::setMaxThreads(size_t maxThreads) {
    mPool.setMax(maxThreads);
    return NO_ERROR;
}

size_t SocketTransport::maxThreads() const { return const_cast<ThreadPool&>(mPool).max(); }

void SocketTransport::acceptAll(int listenFd, uint64_t id) {
    std::vector<SocketServer::Accepted> accepted;
    mServer.acceptAll(listenFd, accepted);
    for (const SocketServer::Accepted& a : accepted) addConnection(a.fd, a.cred.pid, a.cred.uid, true);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = id;
    epoll_ctl(mEpollFd, EPOLL_CTL_MOD, listenFd, &ev);
}

SocketTransport::Items SocketTransport::pollOnce(ThreadContext& t) {
    Items runnable;
    epoll_event evs[8];
    const int n = epoll_wait(mEpollFd, evs, 8, -1);
    mPool.idleEnd();
    for (int i = 0; i < n; i++) {
        const uint64_t id = evs[i].data.u64;
        if (id == kWorkId) continue;
        if (id == kParkTimerId) {
            parkTimerFired();
        } else if (id == kHandshakeTimerId) {
            handshakeTimerFired();
        } else if (id == kListenPidId) {
            acceptAll(mListenPidFd, id);
        } else if (id == kListenCtxId) {
            acceptAll(mListenCtxFd, id);
        } else if ((id & kOutputBit) != 0) {
            flushOutput(id & ~kOutputBit);
        } else if (sp<Connection> conn = findConnection(id)) {
            handleReadable(conn, t, runnable, true);
        }
    }
    return runnable;
}

void SocketTransport::joinThreadPool(bool /*isMain*/) {
    ThreadContext& t = IPCThreadState::self()->context();
    if (!t.pooled) {
        t.pooled = true;
        mPool.joined();
        char name[16];
        static std::atomic<int> counter{0};
        snprintf(name, sizeof name, "Binder_%X", ++counter);
        pthread_setname_np(pthread_self(), name);
    }
    for (;;) {
        Items runnable;
        if (std::unique_ptr<Incoming> item = popWork()) {
            runnable.push_back(std::move(item));
        } else {
            mPool.idleBegin();
            runnable = pollOnce(t);
        }
        for (auto& item : runnable) {
            mPool.maybeSpawn();
            if (item->kind == Incoming::kObituary) {
                sp<BpBinder> proxy = std::move(item->proxy);
                item.reset();
                proxy->sendObituary();
            } else {
                sp<Connection> conn = item->conn;
                execute(t, std::move(item));
                resumeParked(conn, t);
            }
        }
    }
}

}  // namespace binder_internal
}  // namespace android
