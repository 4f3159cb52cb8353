// The Unix-socket transport's session: set-up, listening, objects and their
// proxies, and the pool threads' loop. Calls are sent in SocketCalls.cpp,
// what comes in is read in FrameReader.cpp; connections are ConnectionSet's,
// where a frame goes the Dispatcher's. See docs/binder.md for the frames, how
// objects are named and counted, and how threads read and serve.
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

#include "CallingContext.h"
#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

namespace {

constexpr const char* kDefaultSocketDir = "/run/tvbinder";
// Shares the directory with the sockets named after pids; those names are all digits, so the two
// cannot collide.
constexpr const char* kContextSocketName = "servicemanager";

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
// Reads a time in milliseconds from the environment. Values from 1 to 3599999 are taken; 0,
// negatives, an hour or more and text without leading digits (strtol gives 0) yield the fallback.
// Trailing text is ignored, so "250ms" counts as 250.
int timeFromEnv(const char* name, int fallback) {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    const long ms = strtol(v, nullptr, 10);
    return ms > 0 && ms < 3600 * 1000 ? static_cast<int>(ms) : fallback;
}

}  // namespace

// A two-way call holds its place in callsInFlight for as long as its item exists, so the count
// drops whether the call was run or discarded. fetch_sub returns the value before the subtraction:
// 1 means this was the last call, and a half close that waited for it can finish. One-way calls
// and items with seq 0 leave the count alone.
Incoming::~Incoming() {
    if (kind == kTransaction && conn != nullptr && (flags & IBinder::FLAG_ONEWAY) == 0 && seq != 0) {
        if (conn->callsInFlight.fetch_sub(1) == 1) conn->finishHalfClose();
    }
}

// --- set-up -----------------------------------------------------------------

std::string SocketTransport::socketDirFromEnv() {
    const char* dir = getenv("BINDER_SOCKET_DIR");
    return (dir != nullptr && *dir != '\0') ? dir : kDefaultSocketDir;
}

SessionTimes SocketTransport::timesFromEnv() {
    SessionTimes times;
    times.sendTimeoutMs = timeFromEnv("BINDER_SEND_TIMEOUT_MS", times.sendTimeoutMs);
    times.handshakeTimeoutMs = timeFromEnv("BINDER_HANDSHAKE_TIMEOUT_MS", times.handshakeTimeoutMs);
    return times;
}

SocketTransport::SocketTransport()
    : mPid(getpid()),
      // The work queue wakes pool threads only once there is a pool: before,
      // a waiting thread that watches the epoll set must not see queued work.
      mPool([this] {
          epoll_event ev{};
          // Level-triggered and without EPOLLONESHOT, unlike the listening sockets, so this one
          // registration lasts and nobody has to arm it again.
          ev.events = EPOLLIN;
          ev.data.u64 = kWorkId;
          epoll_ctl(mReaders.epollFd(), EPOLL_CTL_ADD, mPool.workFd(), &ev);
      }) {}

SocketTransport::~SocketTransport() {
    if (mListenPidFd >= 0) close(mListenPidFd);
    if (mListenCtxFd >= 0) close(mListenCtxFd);
}

ConnectionHooks SocketTransport::connectionHooks() {
    ConnectionHooks hooks;
    hooks.dropQueuedCalls = [this](const sp<Connection>& conn) { mDispatcher.dropQueuedCalls(conn); };
    hooks.proxiesDied = [this](std::vector<sp<BpBinder>> proxies) { mDispatcher.proxiesDied(std::move(proxies)); };
    hooks.awaitGreeting = [this](const sp<Connection>& lane, ThreadContext& t) { return awaitGreeting(lane, t); };
    return hooks;
}

// The context is filled in before addThread makes it known to the dispatcher. The caller gets a
// raw pointer, to be given back through deleteThreadContext.
ThreadContext* SocketTransport::newThreadContext() {
    auto* t = new ThreadContext();
    t->tid = currentTid();
    t->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mDispatcher.addThread(t);
    return t;
}

void SocketTransport::deleteThreadContext(ThreadContext* t) {
    // Its lanes serve the process's other threads now.
    for (const sp<Connection>& lane : t->lanes) mConns.returnLane(lane);
    t->lanes.clear();
    mDispatcher.removeThread(t);  // no call is routed to it from here on
    // Closed only after removeThread: a wake-up sent later could otherwise reach an unrelated file
    // that got the same descriptor number.
    if (t->wakeFd >= 0) close(t->wakeFd);
    delete t;
}

// Opens the socket named after our pid, under which other processes find the objects we hand out.
// mListenTried is set before the checks, so there is one attempt per transport: after a failure
// mListenPidFd stays -1 and later calls return at once.
void SocketTransport::ensureListening() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mListenTried) return;
    mListenTried = true;
    if (!checkSocketDirectory(mDir, true)) return;
    clearStaleSockets(mDir);
    mListenPidFd = listenAt(mDir + "/" + std::to_string(mPid));
    if (mListenPidFd < 0) return;
    epoll_event ev{};
    // One event disarms the socket, so a single pool thread accepts at a time; acceptAll arms it
    // again.
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kListenPidId;
    epoll_ctl(mReaders.epollFd(), EPOLL_CTL_ADD, mListenPidFd, &ev);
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
        // The probe ran without mLock, so two threads may both get this far; the first one in wins
        // and the other gets false.
        if (mIsContextManager) return false;
        mListenCtxFd = listenAt(path);
        if (mListenCtxFd < 0) return false;
        mContextObject = object;
        mIsContextManager = true;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = kListenCtxId;
        epoll_ctl(mReaders.epollFd(), EPOLL_CTL_ADD, mListenCtxFd, &ev);
    }
    // Called after the block above has released mLock, because ensureListening takes the same
    // non-recursive mutex.
    ensureListening();
    return true;
}

bool SocketTransport::isContextManager() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mIsContextManager;
}

// --- objects ----------------------------------------------------------------

sp<IBinder> SocketTransport::proxyFor(const sp<Connection>& conn, uint64_t token) {
    bool created = false;
    sp<BpBinder> result = mObjects.proxyFor(conn, token, &created);
    // The connection may have ended before this proxy was in the table, too late to be among those
    // reported with its death, so a new proxy is reported here.
    if (created && conn->gone()) mDispatcher.proxiesDied({result});
    return result;
}

// Names an object by its owner's pid and a token. A proxy is passed on under its real owner, not
// under us: when we hold token 7 of process 300, the receiver reads 300 and 7. False when the
// handle is unknown or the binder is neither local nor a proxy.
bool SocketTransport::flatten(const sp<IBinder>& binder, FlatBinder* out) {
    out->kind = kFlatBinderKind;
    if (BBinder* local = binder->localBinder()) {
        bool isContext;
        {
            std::lock_guard<std::mutex> lock(mLock);
            isContext = mIsContextManager && mContextObject.get() == static_cast<IBinder*>(local);
        }
        // Token 0 stands for the context object, matching what contextObject asks the manager for;
        // it bypasses the object table.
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

sp<IBinder> SocketTransport::contextObject() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The manager gets its own object directly and never connects to itself.
        if (mIsContextManager) return mContextObject;
    }
    return proxyFor(mConns.managerConnection(mDir + "/" + kContextSocketName), 0);
}

sp<IBinder> SocketTransport::strongProxyForHandle(int32_t handle) { return mObjects.strongProxy(handle); }

bool SocketTransport::isHandleAlive(int32_t handle) {
    sp<Connection> conn;
    uint64_t token;
    if (!mObjects.lookup(handle, &conn, &token)) return false;
    std::lock_guard<std::mutex> lock(conn->lock);
    return !conn->gone();
}

// Gives the references this proxy held back to the owner in a single CMD_RELEASE carrying their
// number. Nothing is sent for token 0 or once the connection is gone.
void SocketTransport::proxyReleased(int32_t handle, BpBinder* proxy) {
    sp<Connection> conn;
    uint64_t token;
    uint32_t refs;
    if (!mObjects.release(handle, proxy, &conn, &token, &refs)) return;
    bool dead;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        dead = conn->gone();
    }
    if (!dead && token != 0 && refs > 0) mConns.sendRef(conn, CMD_RELEASE, token, refs);
}

void SocketTransport::localDestroyed(BBinder* binder, uint64_t token) {
    mObjects.localDestroyed(binder, token);
    mDispatcher.objectDestroyed(token);
}

// --- pool -------------------------------------------------------------------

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
    for (const SocketServer::Accepted& a : accepted) mConns.addConnection(a.fd, a.cred.pid, a.cred.uid, true);
    // Armed again only after the backlog was drained. A connection that arrives in between is not
    // lost, since EPOLL_CTL_MOD reports a socket that is already readable.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = id;
    epoll_ctl(mReaders.epollFd(), EPOLL_CTL_MOD, listenFd, &ev);
}

Items SocketTransport::pollOnce(ThreadContext& t) {
    Items runnable;
    epoll_event evs[8];
    // Waits without a time limit. If a signal interrupts it, n is -1, the loop is skipped and
    // joinThreadPool simply comes round again with no items.
    const int n = epoll_wait(mReaders.epollFd(), evs, 8, -1);
    mPool.idleEnd();
    for (int i = 0; i < n; i++) {
        // Events carry ids rather than pointers: if the connection ended after its event was
        // raised, findConnection returns nothing and the event is ignored.
        const uint64_t id = evs[i].data.u64;
        // This event only wakes the thread; joinThreadPool pops the queued item on its next turn.
        if (id == kWorkId) continue;
        if (id == kParkTimerId) {
            parkTimerFired();
        } else if (id == ConnectionSet::kTimerId) {
            mConns.handshakeTimerFired();
        } else if (id == kListenPidId) {
            acceptAll(mListenPidFd, id);
        } else if (id == kListenCtxId) {
            acceptAll(mListenCtxFd, id);
        } else if ((id & kOutputBit) != 0) {
            mConns.flushOutput(id & ~kOutputBit);
        } else if (sp<Connection> conn = mConns.findConnection(id)) {
            handleReadable(conn, t, runnable, true);
        }
    }
    return runnable;
}

// Turns the calling thread into a pool thread and never returns. The pooled flag keeps a thread
// from being counted and named twice.
void SocketTransport::joinThreadPool(bool /*isMain*/) {
    ThreadContext& t = IPCThreadState::self()->context();
    if (!t.pooled) {
        t.pooled = true;
        mPool.joined();
        // Exactly enough: 7 characters of prefix, up to 8 hex digits and the terminator make 16,
        // also the longest name Linux accepts. The tenth thread is Binder_A.
        char name[16];
        static std::atomic<int> counter{0};
        snprintf(name, sizeof name, "Binder_%X", ++counter);
        pthread_setname_np(pthread_self(), name);
    }
    for (;;) {
        Items runnable;
        // Queued work goes first; the thread counts as idle and blocks in epoll only when the
        // queue is empty.
        if (std::unique_ptr<Incoming> item = mDispatcher.pop()) {
            runnable.push_back(std::move(item));
        } else {
            mPool.idleBegin();
            runnable = pollOnce(t);
        }
        for (auto& item : runnable) {
            // Asked before each item, as running it may occupy this thread for long.
            mPool.maybeSpawn();
            if (item->kind == Incoming::kObituary) {
                sp<BpBinder> proxy = std::move(item->proxy);
                item.reset();
                proxy->sendObituary();
            } else {
                // Kept apart because execute takes the item over, while resumeParked needs the
                // connection afterwards.
                sp<Connection> conn = item->conn;
                mDispatcher.execute(t, std::move(item));
                resumeParked(conn, t);
            }
        }
    }
}

}  // namespace binder_internal
}  // namespace android
