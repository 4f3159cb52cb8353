// The Unix-socket transport. See docs/binder.md for the frames, how objects are
// named and counted, and how threads read and serve.
#include "SocketTransport.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ParcelAccess.h"

namespace android {
namespace binder_internal {

namespace {

constexpr const char* kTag = "binder";
constexpr const char* kDefaultSocketDir = "/run/tvbinder";
constexpr const char* kContextSocketName = "servicemanager";
constexpr uint64_t kWorkId = 1;
constexpr uint64_t kListenPidId = 2;
constexpr uint64_t kListenCtxId = 3;
constexpr uint64_t kParkTimerId = 4;
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxFrameBody =
        sizeof(TransactionHeader) + kMaxChainLinks * sizeof(ChainLink) + kMaxTransactionBytes;
constexpr int kSendTimeoutSeconds = 10;  // a peer that takes no bytes for this long is dropped
// How long a caller that reads its own connection waits on that socket alone
// before it watches its wake-up eventfd (and, without a pool, the other
// sockets) too: what comes for it by another way waits at most this long.
constexpr int kDirectWaitMicros = 2000;
// A connection left unwatched while its one-way calls run is watched again
// after this long, so a slow or blocking handler cannot hold up later frames.
constexpr auto kParkLimit = std::chrono::milliseconds(5);
// A call that comes this soon after the last reply on its connection is taken
// for part of a burst: the thread that serves it keeps the connection and
// waits on it for the next call.
constexpr int64_t kBurstGapNs = 1000 * 1000;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

thread_local bool tSpawnedByPool = false;

void wake(ThreadContext* t) {
    const uint64_t one = 1;
    (void)!::write(t->wakeFd, &one, sizeof one);
}

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Paths to unlink at exit: this process's own sockets.
std::mutex gExitLock;
std::vector<std::string>* gExitPaths = new std::vector<std::string>();
void unlinkAtExit() {
    std::lock_guard<std::mutex> lock(gExitLock);
    for (const std::string& p : *gExitPaths) unlink(p.c_str());
}

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The directory must be ours (or root's), a real directory, and closed to
// writers other than its owner: anyone who can write there could stand in
// for a process.
bool prepareDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot create socket directory %s: %s\n",
                            dir.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "socket directory %s is not a directory\n", dir.c_str());
        return false;
    }
    if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "socket directory %s is writable by others or owned by another user\n",
                            dir.c_str());
        return false;
    }
    return true;
}

int listenAt(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, &addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0660) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "cannot listen at %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(gExitLock);
    if (gExitPaths->empty()) atexit(unlinkAtExit);
    gExitPaths->push_back(path);
    return fd;
}

}  // namespace

class Connection : public RefBase {
public:
    Connection(int fd_, pid_t pid, uid_t uid, uint64_t id_) : fd(fd_), peerPid(pid), peerUid(uid), id(id_) {}
    ~Connection() override {
        if (fd >= 0) close(fd);
    }

    const int fd;
    const pid_t peerPid;
    const uid_t peerUid;
    const uint64_t id;

    std::mutex writeLock;

    std::mutex lock;  // guards the fields below
    bool dead = false;
    bool busy = false;       // a thread holds the reader role
    bool skippedEvent = false;  // the poller saw the role held and left the event unarmed
    ThreadContext* parkedBy = nullptr;  // runs this connection's one-way calls and reads it next
    int64_t parkedAt = 0;
    std::atomic<int64_t> lastReplyAt{0};  // when a reply last went out, for telling bursts
    std::vector<ThreadContext*> waiters;
    std::vector<std::pair<uint32_t, ThreadContext*>> pending;  // calls waiting for replies
    uint32_t nextSeq = 1;

    // Held with the reader role.
    bool helloSeen = false;
    std::vector<uint8_t> in;
    size_t inLen = 0;
};

struct Incoming {
    enum Kind { kTransaction, kReply, kObituary };
    Kind kind = kTransaction;
    sp<Connection> conn;
    sp<IBinder> target;
    uint64_t token = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    uint32_t seq = 0;
    int32_t targetTid = 0;
    status_t status = NO_ERROR;
    std::vector<ChainLink> chain;
    Parcel parcel;
    sp<BpBinder> proxy;
};

// --- set-up -----------------------------------------------------------------

SocketTransport::SocketTransport() : mPid(getpid()) {
    const char* dir = getenv("BINDER_SOCKET_DIR");
    mDir = (dir != nullptr && *dir != '\0') ? dir : kDefaultSocketDir;
    mEpollFd = epoll_create1(EPOLL_CLOEXEC);
    mWorkFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mParkTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kParkTimerId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mParkTimerFd, &ev);
}

// The work queue wakes pool threads only once there is a pool: before, a
// waiting thread that watches the epoll set must not see queued work.
void SocketTransport::poolStartedLocked() {
    if (mPoolStarted) return;
    mPoolStarted = true;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWorkId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mWorkFd, &ev);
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
    if (!prepareDirectory(mDir)) return;
    mListenPidFd = listenAt(mDir + "/" + std::to_string(mPid));
    if (mListenPidFd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kListenPidId;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mListenPidFd, &ev);
}

bool SocketTransport::becomeContextManager(const sp<IBinder>& object) {
    if (object == nullptr || !prepareDirectory(mDir)) return false;
    const std::string path = mDir + "/" + kContextSocketName;
    {
        // Another manager that still answers keeps its place.
        sockaddr_un addr;
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0 && fillAddress(path, &addr) &&
            connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            close(probe);
            __android_log_print(ANDROID_LOG_ERROR, kTag, "a context manager already runs at %s\n", path.c_str());
            return false;
        }
        if (probe >= 0) close(probe);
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

bool SocketTransport::poolStarted() {
    std::lock_guard<std::mutex> lock(mWorkLock);
    return mPoolStarted;
}

bool SocketTransport::isContextManager() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mIsContextManager;
}

// --- connections ------------------------------------------------------------

sp<Connection> SocketTransport::addConnection(int fd, pid_t pid, uid_t uid) {
    timeval tv{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Only the blocking read of a waiting caller uses it; other reads do not wait.
    timeval rtv{0, kDirectWaitMicros};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rtv, sizeof rtv);
    sp<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mLock);
        conn = new Connection(fd, pid, uid, mNextConnId++);
        mConnsById[conn->id] = conn;
        mConnByPid[pid] = conn;
    }
    const HelloFrame hello{kHelloMagic, kProtocolVersion};
    iovec part{const_cast<HelloFrame*>(&hello), sizeof hello};
    if (!writeFrame(conn, CMD_HELLO, &part, 1)) {
        connectionDied(conn, "cannot greet peer");
        return conn;
    }
    // One-shot: a connection wakes one pool thread, and none while its bytes
    // are being read; the reader re-arms it when it lets go.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = conn->id;
    epoll_ctl(mEpollFd, EPOLL_CTL_ADD, fd, &ev);
    return conn;
}

sp<Connection> SocketTransport::connectPath(const std::string& path, pid_t expectedPid) {
    sockaddr_un addr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && fillAddress(path, &addr) &&
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
            (expectedPid == 0 || cred.pid == expectedPid)) {
            return addConnection(fd, cred.pid, cred.uid);
        }
    }
    if (fd >= 0) close(fd);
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

bool SocketTransport::writeFrame(const sp<Connection>& conn, uint32_t command, const iovec* parts, int count) {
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
    std::lock_guard<std::mutex> lock(conn->writeLock);
    if (conn->fd < 0) return false;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    while (msg.msg_iovlen > 0) {
        const ssize_t w = sendmsg(conn->fd, &msg, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;  // a timeout too: the frame is cut, the stream is lost
        }
        size_t left = static_cast<size_t>(w);
        while (msg.msg_iovlen > 0 && left >= msg.msg_iov->iov_len) {
            left -= msg.msg_iov->iov_len;
            msg.msg_iov++;
            msg.msg_iovlen--;
        }
        if (msg.msg_iovlen > 0) {
            msg.msg_iov->iov_base = static_cast<uint8_t*>(msg.msg_iov->iov_base) + left;
            msg.msg_iov->iov_len -= left;
        }
    }
    return true;
}

void SocketTransport::sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count) {
    const RefFrame f{token, count, 0};
    iovec part{const_cast<RefFrame*>(&f), sizeof f};
    if (!writeFrame(conn, command, &part, 1)) connectionDied(conn, nullptr);  // the peer has gone
}

void SocketTransport::connectionDied(const sp<Connection>& conn, const char* reason) {
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return;
        conn->dead = true;
        for (ThreadContext* t : conn->waiters) wake(t);
        conn->waiters.clear();
        for (auto& p : conn->pending) wake(p.second);
    }
    if (reason != nullptr) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "dropped connection to pid %d: %s\n", conn->peerPid, reason);
    }
    if (conn->fd >= 0) {
        epoll_ctl(mEpollFd, EPOLL_CTL_DEL, conn->fd, nullptr);
        shutdown(conn->fd, SHUT_RDWR);
    }
    std::vector<sp<BBinder>> drops;
    std::vector<sp<BpBinder>> proxies;
    sp<Connection> keep;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mConnsById.erase(conn->id);
        auto it = mConnByPid.find(conn->peerPid);
        if (it != mConnByPid.end() && it->second == conn) {
            keep = it->second;
            mConnByPid.erase(it);
        }
        for (auto& [token, e] : mExports) {
            auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == conn->id; });
            if (r == e.refs.end()) continue;
            e.refs.erase(r);
            if (e.refs.empty() && e.pending <= 0 && e.strong != nullptr) drops.push_back(std::move(e.strong));
        }
        for (auto& [h, e] : mHandles) {
            if (e.conn != conn) continue;
            sp<BpBinder> p = e.proxy.promote();
            if (p != nullptr) proxies.push_back(std::move(p));
        }
    }
    for (sp<BpBinder>& p : proxies) {
        auto item = std::make_unique<Incoming>();
        item->kind = Incoming::kObituary;
        item->proxy = std::move(p);
        pushWork(std::move(item));
    }
}

// --- reading ----------------------------------------------------------------

bool SocketTransport::readFrames(const sp<Connection>& conn, Items& out, const char** err, bool wait) {
    Connection& c = *conn;
    int flags = wait ? 0 : MSG_DONTWAIT;
    for (;;) {
        size_t want = kReadChunk;
        if (c.inLen >= sizeof(FrameHeader)) {
            FrameHeader h;
            memcpy(&h, c.in.data(), sizeof h);
            // Room for the whole frame in one go when it is a large one.
            if (h.length <= kMaxFrameBody && sizeof h + h.length > c.inLen) {
                want = std::max(want, sizeof h + h.length - c.inLen);
            }
        }
        if (c.in.size() - c.inLen < want) c.in.resize(c.inLen + want);
        const size_t space = c.in.size() - c.inLen;
        const ssize_t n = recv(c.fd, c.in.data() + c.inLen, space, flags);
        if (n > 0) {
            c.inLen += static_cast<size_t>(n);
            flags = MSG_DONTWAIT;
            if (static_cast<size_t>(n) == space) continue;  // there may be more
        } else if (n == 0) {
            *err = "";  // orderly end: the peer has gone
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (flags == 0) return false;  // the wait ran out with nothing read
        } else {
            *err = "read failed";
        }
        break;
    }
    size_t off = 0;
    const char* parseErr = nullptr;
    while (parseErr == nullptr && c.inLen - off >= sizeof(FrameHeader)) {
        FrameHeader h;
        memcpy(&h, c.in.data() + off, sizeof h);
        if (h.length > kMaxFrameBody) {
            parseErr = "oversized frame";
            break;
        }
        if (c.inLen - off - sizeof h < h.length) break;
        parseFrame(conn, h.command, c.in.data() + off + sizeof h, h.length, out, &parseErr);
        off += sizeof h + h.length;
    }
    if (off > 0) {
        memmove(c.in.data(), c.in.data() + off, c.inLen - off);
        c.inLen -= off;
    }
    if (c.inLen == 0 && c.in.size() > 4 * kReadChunk) {
        c.in.resize(kReadChunk);
        c.in.shrink_to_fit();
    }
    if (parseErr != nullptr) {
        *err = parseErr;
    } else if (*err != nullptr && **err == '\0' && c.inLen != 0) {
        *err = "truncated frame";
    }
    return true;
}

void SocketTransport::parseFrame(const sp<Connection>& conn, uint32_t command, const uint8_t* body, size_t len,
                                 Items& out, const char** err) {
    if (!conn->helloSeen) {
        HelloFrame hello;
        if (command != CMD_HELLO || len != sizeof hello) {
            *err = "no greeting";
            return;
        }
        memcpy(&hello, body, sizeof hello);
        if (hello.magic != kHelloMagic || hello.version != kProtocolVersion) {
            *err = "unknown protocol";
            return;
        }
        conn->helloSeen = true;
        return;
    }
    switch (command) {
        case CMD_TRANSACTION: {
            TransactionHeader h;
            if (len < sizeof h) {
                *err = "short transaction";
                return;
            }
            memcpy(&h, body, sizeof h);
            const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
            if (h.chainCount > kMaxChainLinks || payload > kMaxTransactionBytes ||
                sizeof h + uint64_t(h.chainCount) * sizeof(ChainLink) + payload != len) {
                *err = "malformed transaction";
                return;
            }
            if ((h.flags & IBinder::FLAG_ONEWAY) == 0 && h.seq == 0) {
                *err = "call without sequence number";
                return;
            }
            auto item = std::make_unique<Incoming>();
            item->kind = Incoming::kTransaction;
            item->conn = conn;
            item->token = h.token;
            item->code = h.code;
            item->flags = h.flags;
            item->seq = h.seq;
            item->targetTid = h.targetTid;
            const uint8_t* p = body + sizeof h;
            item->chain.resize(h.chainCount);
            if (h.chainCount != 0) memcpy(item->chain.data(), p, h.chainCount * sizeof(ChainLink));
            p += h.chainCount * sizeof(ChainLink);
            {
                std::lock_guard<std::mutex> lock(mLock);
                if (h.token == 0) {
                    if (mIsContextManager) item->target = mContextObject;
                } else {
                    auto it = mExports.find(h.token);
                    if (it != mExports.end() &&
                        std::any_of(it->second.refs.begin(), it->second.refs.end(),
                                    [&](auto& r) { return r.first == conn->id; })) {
                        item->target = it->second.strong;
                    }
                }
            }
            if (item->target == nullptr) {
                *err = "transaction to an object the peer was never given";
                return;
            }
            std::vector<uint32_t> offsets(h.objectCount);
            if (h.objectCount != 0) memcpy(offsets.data(), p + h.dataSize, h.objectCount * sizeof(uint32_t));
            if (!resolveObjects(conn, p, h.dataSize, offsets.data(), offsets.size(), item->parcel, err)) return;
            out.push_back(std::move(item));
            return;
        }
        case CMD_REPLY: {
            ReplyHeader h;
            if (len < sizeof h) {
                *err = "short reply";
                return;
            }
            memcpy(&h, body, sizeof h);
            const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
            if (payload > kMaxTransactionBytes || sizeof h + payload != len) {
                *err = "malformed reply";
                return;
            }
            auto item = std::make_unique<Incoming>();
            item->kind = Incoming::kReply;
            item->conn = conn;
            item->seq = h.seq;
            item->status = h.status;
            const uint8_t* p = body + sizeof h;
            std::vector<uint32_t> offsets(h.objectCount);
            if (h.objectCount != 0) memcpy(offsets.data(), p + h.dataSize, h.objectCount * sizeof(uint32_t));
            if (!resolveObjects(conn, p, h.dataSize, offsets.data(), offsets.size(), item->parcel, err)) return;
            out.push_back(std::move(item));
            return;
        }
        case CMD_RELEASE:
        case CMD_TRANSFER:
        case CMD_CLAIM: {
            RefFrame f;
            if (len != sizeof f) {
                *err = "malformed reference frame";
                return;
            }
            memcpy(&f, body, sizeof f);
            handleRefFrame(conn, command, f, err);
            return;
        }
        default:
            *err = "unknown command";
            return;
    }
}

void SocketTransport::handleRefFrame(const sp<Connection>& conn, uint32_t command, const RefFrame& f,
                                     const char** err) {
    if (f.token == 0) return;  // the context object is not counted
    sp<BBinder> drop;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mExports.find(f.token);
        if (it == mExports.end()) {
            *err = "reference to an unknown object";
            return;
        }
        ExportEntry& e = it->second;
        auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == conn->id; });
        if (command == CMD_RELEASE) {
            if (r == e.refs.end() || r->second < f.count) {
                *err = "release of references the peer does not hold";
                return;
            }
            r->second -= f.count;
            if (r->second == 0) e.refs.erase(r);
        } else {
            if (e.strong == nullptr) e.strong = e.weak.promote();
            if (e.strong == nullptr) {
                *err = "reference to a destroyed object";
                return;
            }
            if (command == CMD_TRANSFER) {
                e.pending++;
            } else {
                e.pending--;
                if (r == e.refs.end()) {
                    e.refs.emplace_back(conn->id, 1);
                } else {
                    r->second++;
                }
            }
        }
        if (e.refs.empty() && e.pending <= 0) drop = std::move(e.strong);
    }
}

bool SocketTransport::resolveObjects(const sp<Connection>& conn, const uint8_t* data, size_t size,
                                     const uint32_t* offsets, size_t count, Parcel& parcel, const char** err) {
    ParcelAccess::assign(parcel, data, size);
    size_t prevEnd = 0;
    for (size_t i = 0; i < count; i++) {
        const size_t off = offsets[i];
        if (off % 4 != 0 || off < prevEnd || off > size || size - off < sizeof(FlatBinder)) {
            *err = "bad object offset";
            return false;
        }
        prevEnd = off + sizeof(FlatBinder);
        FlatBinder f;
        memcpy(&f, data + off, sizeof f);
        if (f.kind != kFlatBinderKind || static_cast<int32_t>(f.ownerPid) <= 0) {
            *err = "bad object";
            return false;
        }
        const pid_t owner = static_cast<pid_t>(f.ownerPid);
        sp<IBinder> b;
        if (owner == mPid) {
            std::lock_guard<std::mutex> lock(mLock);
            if (f.token == 0) {
                if (mIsContextManager) b = mContextObject;
            } else {
                auto it = mExports.find(f.token);
                if (it != mExports.end() &&
                    std::any_of(it->second.refs.begin(), it->second.refs.end(),
                                [&](auto& r) { return r.first == conn->id; })) {
                    b = it->second.strong;
                }
            }
            if (b == nullptr) {
                *err = "object the peer was never given";
                return false;
            }
        } else if (owner == conn->peerPid) {
            b = proxyFor(conn, f.token);
        } else {
            // Handed on by a third process: take up the reference at the owner.
            sp<Connection> ownerConn = connectionTo(owner);
            if (!ownerConn->dead && f.token != 0) sendRef(ownerConn, CMD_CLAIM, f.token, 1);
            b = proxyFor(ownerConn, f.token);
        }
        ParcelAccess::addObject(parcel, off, b);
    }
    return true;
}

void SocketTransport::releaseRole(const sp<Connection>& conn, bool fromEpoll) {
    bool doRearm;
    {
        // Waking under the lock: a waiter leaves the list under it before it may go.
        std::lock_guard<std::mutex> lock(conn->lock);
        conn->busy = false;
        doRearm = (fromEpoll || conn->skippedEvent) && !conn->dead;
        conn->skippedEvent = false;
        for (ThreadContext* w : conn->waiters) wake(w);
        conn->waiters.clear();
    }
    if (doRearm) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u64 = conn->id;
        epoll_ctl(mEpollFd, EPOLL_CTL_MOD, conn->fd, &ev);
    }
}

// Lets go of the role but leaves the connection unwatched: the thread that
// runs the call just read reads the connection again afterwards, so a stream
// of one-way calls does not wake another pool thread per batch, and a burst of
// synchronous calls is served without epoll.
// The park timer hands a connection that stays parked too long back to epoll.
void SocketTransport::parkRole(const sp<Connection>& conn, ThreadContext& t) {
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        conn->busy = false;
        conn->skippedEvent = false;  // the parker reads next anyway
        conn->parkedBy = &t;
        conn->parkedAt = nowNs();
        for (ThreadContext* w : conn->waiters) wake(w);
        conn->waiters.clear();
    }
    armParkTimer();
}

void SocketTransport::armParkTimer() {
    if (mParkTimerArmed.exchange(true)) return;
    itimerspec its{};
    its.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(kParkLimit).count();
    timerfd_settime(mParkTimerFd, 0, &its, nullptr);
}

void SocketTransport::parkTimerFired() {
    uint64_t v;
    (void)!::read(mParkTimerFd, &v, sizeof v);
    mParkTimerArmed = false;
    std::vector<sp<Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto& [id, c] : mConnsById) conns.push_back(c);
    }
    const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kParkLimit).count();
    const int64_t now = nowNs();
    bool stillParked = false;
    for (const sp<Connection>& c : conns) {
        bool rearm = false;
        {
            std::lock_guard<std::mutex> lock(c->lock);
            if (c->parkedBy == nullptr) continue;
            if (now - c->parkedAt < limit) {
                stillParked = true;
                continue;
            }
            c->parkedBy = nullptr;
            if (c->busy) {
                c->skippedEvent = true;  // the role holder re-arms when it lets go
            } else {
                rearm = !c->dead;
            }
        }
        if (rearm) {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
            ev.data.u64 = c->id;
            epoll_ctl(mEpollFd, EPOLL_CTL_MOD, c->fd, &ev);
        }
    }
    if (stillParked) armParkTimer();
}

// Serves what came on a connection this thread parked, until a read brings
// no call for it to run; then the connection is watched again. After a
// synchronous call (linger) the read waits on the socket for the next call of
// the burst, up to the connection's receive timeout, as a plain socket server
// would, instead of going back to epoll and being woken there.
void SocketTransport::resumeParked(const sp<Connection>& conn, ThreadContext& t, bool linger) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(conn->lock);
            if (conn->parkedBy != &t) return;  // the park timer gave it back already
            conn->parkedBy = nullptr;
            if (conn->dead) return;
            if (conn->busy) {
                conn->skippedEvent = true;  // a waiting thread reads it and re-arms when it lets go
                return;
            }
            conn->busy = true;
        }
        std::unique_ptr<Incoming> mine = readAndDispatch(conn, t, true, linger);
        if (mine == nullptr) return;
        maybeSpawn();
        linger = (mine->flags & IBinder::FLAG_ONEWAY) == 0;
        execute(t, std::move(mine));
    }
}

void SocketTransport::deliver(ThreadContext* t, std::unique_ptr<Incoming> item, bool isSelf) {
    {
        std::lock_guard<std::mutex> lock(t->lock);
        t->mailbox.push_back(std::move(item));
    }
    if (!isSelf) wake(t);
}

std::unique_ptr<Incoming> SocketTransport::dispatch(Items& items, ThreadContext* self, bool keepOne) {
    std::unique_ptr<Incoming> kept;
    for (auto& item : items) {
        if (item->kind == Incoming::kReply) {
            ThreadContext* waiter = nullptr;
            {
                std::lock_guard<std::mutex> lock(item->conn->lock);
                auto& pend = item->conn->pending;
                auto it = std::find_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == item->seq; });
                if (it != pend.end()) {
                    waiter = it->second;
                    pend.erase(it);
                }
            }
            if (waiter == nullptr) {
                connectionDied(item->conn, "reply to no call");
                continue;
            }
            deliver(waiter, std::move(item), waiter == self);
            continue;
        }
        const bool oneway = (item->flags & IBinder::FLAG_ONEWAY) != 0;
        if (!oneway && item->targetTid != 0) {
            // Part of a call chain: the thread that waits in it serves it.
            std::lock_guard<std::mutex> lock(mWaitLock);
            auto it = mThreads.find(item->targetTid);
            if (it != mThreads.end() && it->second->waitDepth > 0) {
                ThreadContext* t = it->second;
                deliver(t, std::move(item), t == self);
                continue;
            }
        }
        if (oneway) {
            // One at a time per object, in the order sent.
            std::lock_guard<std::mutex> lock(mLock);
            AsyncState& a = mAsync[item->token];
            if (a.busy) {
                a.queue.push_back(std::move(item));
                continue;
            }
            a.busy = true;
        }
        if (keepOne && kept == nullptr) {
            kept = std::move(item);
        } else {
            pushWork(std::move(item));
        }
    }
    return kept;
}

// --- objects ----------------------------------------------------------------

sp<IBinder> SocketTransport::proxyFor(const sp<Connection>& conn, uint64_t token) {
    sp<BpBinder> result;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto key = std::make_pair(conn.get(), token);
        auto k = mHandleKeys.find(key);
        if (k != mHandleKeys.end()) {
            HandleEntry& e = mHandles[k->second];
            if (token != 0) e.refs++;
            result = e.proxy.promote();
            if (result == nullptr) {
                result = new BpBinder(k->second);
                e.proxy = result;
                e.raw = result.get();
                created = true;
            }
        } else {
            const int32_t h = mNextHandle++;
            result = new BpBinder(h);
            mHandles[h] = HandleEntry{conn, token, token != 0 ? 1u : 0u, result, result.get()};
            mHandleKeys[key] = h;
            created = true;
        }
    }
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
        uint64_t token = BinderExportAccess::token(local);
        bool isContext;
        {
            std::lock_guard<std::mutex> lock(mLock);
            isContext = mIsContextManager && mContextObject.get() == static_cast<IBinder*>(local);
            if (!isContext && token == 0) {
                do {
                    if (getrandom(&token, sizeof token, 0) != sizeof token) token = 0;
                } while (token == 0 || mExports.count(token) != 0);
                const uint64_t inForce = BinderExportAccess::setToken(local, token);
                if (inForce == token) {
                    ExportEntry& e = mExports[token];
                    e.weak = local;
                    e.raw = local;
                } else {
                    token = inForce;
                }
            }
        }
        if (isContext) token = 0;
        ensureListening();
        out->ownerPid = static_cast<uint32_t>(mPid);
        out->token = token;
        return true;
    }
    if (BpBinder* proxy = binder->remoteBinder()) {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mHandles.find(proxy->handle());
        if (it == mHandles.end()) return false;
        out->ownerPid = static_cast<uint32_t>(it->second.conn->peerPid);
        out->token = it->second.token;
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
            std::lock_guard<std::mutex> lock(mLock);
            auto it = mExports.find(f.token);
            if (it == mExports.end()) return BAD_VALUE;
            ExportEntry& e = it->second;
            if (e.strong == nullptr) e.strong = e.weak.promote();
            if (e.strong == nullptr) return BAD_VALUE;
            auto r = std::find_if(e.refs.begin(), e.refs.end(), [&](auto& p) { return p.first == conn->id; });
            if (r == e.refs.end()) {
                e.refs.emplace_back(conn->id, 1);
            } else {
                r->second++;
            }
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
        conn = connectPath(mDir + "/" + kContextSocketName, 0);
        std::lock_guard<std::mutex> lock(mLock);
        mContextConn = conn;
    }
    return proxyFor(conn, 0);
}

sp<IBinder> SocketTransport::strongProxyForHandle(int32_t handle) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end()) return nullptr;
    return it->second.proxy.promote();
}

bool SocketTransport::isHandleAlive(int32_t handle) {
    sp<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mHandles.find(handle);
        if (it == mHandles.end()) return false;
        conn = it->second.conn;
    }
    std::lock_guard<std::mutex> lock(conn->lock);
    return !conn->dead;
}

void SocketTransport::proxyReleased(int32_t handle, BpBinder* proxy) {
    sp<Connection> conn;
    uint64_t token;
    uint32_t refs;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mHandles.find(handle);
        if (it == mHandles.end() || it->second.raw != proxy) return;  // a newer proxy took over
        conn = it->second.conn;
        token = it->second.token;
        refs = it->second.refs;
        mHandleKeys.erase(std::make_pair(conn.get(), token));
        mHandles.erase(it);
    }
    bool dead;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        dead = conn->dead;
    }
    if (!dead && token != 0 && refs > 0) sendRef(conn, CMD_RELEASE, token, refs);
}

void SocketTransport::localDestroyed(BBinder* binder, uint64_t token) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mExports.find(token);
    if (it != mExports.end() && it->second.raw == binder) mExports.erase(it);
    auto a = mAsync.find(token);
    if (a != mAsync.end() && !a->second.busy && a->second.queue.empty()) mAsync.erase(a);
}

// --- calls ------------------------------------------------------------------

status_t SocketTransport::transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                   uint32_t flags) {
    sp<Connection> conn;
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mHandles.find(handle);
        if (it == mHandles.end()) return BAD_VALUE;
        conn = it->second.conn;
        token = it->second.token;
    }
    const size_t objects = ParcelAccess::objectCount(data);
    if (data.dataSize() + objects * sizeof(uint32_t) > kMaxTransactionBytes) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "transaction of %zu bytes refused: the limit is %zu\n",
                            data.dataSize(), kMaxTransactionBytes);
        return FAILED_TRANSACTION;
    }
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return DEAD_OBJECT;
    }
    const status_t prep = prepareObjects(conn, data);
    if (prep != NO_ERROR) return prep;

    IPCThreadState* ipc = IPCThreadState::self();
    ThreadContext& t = ipc->context();
    const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;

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
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return DEAD_OBJECT;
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
    if (!writeFrame(conn, CMD_TRANSACTION, parts, 4)) {
        connectionDied(conn, nullptr);
        if (!oneway) {
            std::lock_guard<std::mutex> lock(conn->lock);
            auto& pend = conn->pending;
            pend.erase(std::remove_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == h.seq; }), pend.end());
        }
        return DEAD_OBJECT;
    }
    if (oneway) return NO_ERROR;
    Parcel fakeReply;
    return waitForReply(t, conn, h.seq, reply != nullptr ? reply : &fakeReply, token, code);
}

void SocketTransport::enterWait(ThreadContext& t) {
    std::lock_guard<std::mutex> lock(mWaitLock);
    t.waitDepth++;
}

void SocketTransport::leaveWait(ThreadContext& t) {
    Items stray;  // a vector: nothing to allocate in the usual case of an empty mailbox
    {
        std::lock_guard<std::mutex> lock(mWaitLock);
        if (--t.waitDepth > 0) return;
        std::lock_guard<std::mutex> mlock(t.lock);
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
    enterWait(t);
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
            if (!readFrames(conn, items, &err, true)) direct = false;
            dispatch(items, &t, false);
            if (err != nullptr) connectionDied(conn, *err != '\0' ? err : nullptr);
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
        fds.assign({{t.wakeFd, POLLIN, 0}, {reader ? conn->fd : -1, POLLIN, 0}});
        others.clear();
        if (!poolStarted()) {
            std::lock_guard<std::mutex> lock(mLock);
            fds.push_back(pollfd{mListenPidFd, POLLIN, 0});
            fds.push_back(pollfd{mListenCtxFd, POLLIN, 0});
            for (auto& [id, c] : mConnsById) {
                if (c == conn) continue;
                others.push_back(c);
                fds.push_back(pollfd{c->fd, POLLIN, 0});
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
            if (fds[1].revents != 0) readFrames(conn, items, &err);
            // Dispatched before the next reader may take over, so that calls
            // keep the order in which they came.
            dispatch(items, &t, false);
            if (err != nullptr) connectionDied(conn, *err != '\0' ? err : nullptr);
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
        ipc->mCallingPid = item->conn->peerPid;
        ipc->mCallingUid = item->conn->peerUid;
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
        item.reset();
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mAsync.find(token);
        if (it == mAsync.end()) return;
        if (it->second.queue.empty()) {
            it->second.busy = false;  // kept for the next one; dropped with the object
            return;
        }
        item = std::move(it->second.queue.front());
        it->second.queue.pop_front();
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
    // A peer pid that is neither ours nor anyone's: its objects become proxies.
    sp<Connection> conn = addConnection(sv[0], 0x7ffffff0, getuid());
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
        readFrames(conn, items, &err);
        for (auto& item : items) {
            if (item->kind == Incoming::kReply) err = "reply to no call";
        }
    }
    connectionDied(conn, nullptr);
    close(sv[1]);
    while (popWork() != nullptr) {
    }
}

// --- pool -------------------------------------------------------------------

void SocketTransport::pushWork(std::unique_ptr<Incoming> item) {
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        const bool wasEmpty = mWork.empty();
        mWork.push_back(std::move(item));
        if (wasEmpty) {
            const uint64_t one = 1;
            (void)!::write(mWorkFd, &one, sizeof one);
        }
        if (mPoolStarted && mIdle == 0 && mPoolThreads < mMaxThreads + 1) {
            mPoolThreads++;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([] {
            tSpawnedByPool = true;
            IPCThreadState::self()->joinThreadPool(false);
        }).detach();
    }
}

std::unique_ptr<Incoming> SocketTransport::popWork() {
    std::lock_guard<std::mutex> lock(mWorkLock);
    if (mWork.empty()) return nullptr;
    std::unique_ptr<Incoming> item = std::move(mWork.front());
    mWork.pop_front();
    if (mWork.empty()) {
        uint64_t v;
        (void)!::read(mWorkFd, &v, sizeof v);
    }
    return item;
}

// Keeps one thread reading while another goes off to serve a call.
void SocketTransport::maybeSpawn() {
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        if (!mPoolStarted || mIdle > 0 || mPoolThreads >= mMaxThreads + 1) return;
        mPoolThreads++;
    }
    std::thread([] {
            tSpawnedByPool = true;
            IPCThreadState::self()->joinThreadPool(false);
        }).detach();
}

void SocketTransport::startThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        if (mPoolStarted) return;
        poolStartedLocked();
        mPoolThreads++;
    }
    std::thread([] {
        tSpawnedByPool = true;
        IPCThreadState::self()->joinThreadPool(true);
    }).detach();
}

void SocketTransport::spawnPooledThread(bool isMain) {
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        mPoolThreads++;
    }
    std::thread([isMain] {
        tSpawnedByPool = true;
        IPCThreadState::self()->joinThreadPool(isMain);
    }).detach();
}

status_t SocketTransport::setMaxThreads(size_t maxThreads) {
    std::lock_guard<std::mutex> lock(mWorkLock);
    mMaxThreads = maxThreads;
    return NO_ERROR;
}

size_t SocketTransport::maxThreads() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mWorkLock));
    return mMaxThreads;
}

void SocketTransport::acceptAll(int listenFd, uint64_t id) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            close(fd);
            continue;
        }
        addConnection(fd, cred.pid, cred.uid);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = id;
    epoll_ctl(mEpollFd, EPOLL_CTL_MOD, listenFd, &ev);
}

void SocketTransport::handleReadable(const sp<Connection>& conn, ThreadContext& t, Items& runnable,
                                     bool keepOne) {
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->dead) return;
        if (conn->busy) {
            conn->skippedEvent = true;  // the role holder re-arms when it lets go
            return;
        }
        conn->busy = true;
    }
    std::unique_ptr<Incoming> mine = readAndDispatch(conn, t, keepOne && runnable.empty());
    if (mine != nullptr) runnable.push_back(std::move(mine));
}

// With the reader role held: reads (wait: blocking, for the next call of a
// burst), sorts, and lets go of the role, parked when the call kept to run is
// one-way or part of a burst.
std::unique_ptr<Incoming> SocketTransport::readAndDispatch(const sp<Connection>& conn, ThreadContext& t,
                                                           bool keepOne, bool wait) {
    Items items;
    const char* err = nullptr;
    if (!readFrames(conn, items, &err, wait)) {
        releaseRole(conn, true);
        return nullptr;
    }
    std::unique_ptr<Incoming> mine = dispatch(items, &t, keepOne);
    if (err != nullptr) connectionDied(conn, *err != '\0' ? err : nullptr);
    // A synchronous call leaves the connection to epoll while it runs, so
    // that another thread reads the next call at once; within a burst it is
    // parked as a one-way call is, and its thread waits on it afterwards.
    if (mine != nullptr && err == nullptr &&
        ((mine->flags & IBinder::FLAG_ONEWAY) != 0 || wait ||
         nowNs() - conn->lastReplyAt.load(std::memory_order_relaxed) < kBurstGapNs)) {
        parkRole(conn, t);
    } else {
        releaseRole(conn, true);
    }
    return mine;
}

SocketTransport::Items SocketTransport::pollOnce(ThreadContext& t) {
    Items runnable;
    epoll_event evs[8];
    const int n = epoll_wait(mEpollFd, evs, 8, -1);
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        mIdle--;
    }
    for (int i = 0; i < n; i++) {
        const uint64_t id = evs[i].data.u64;
        if (id == kWorkId) continue;
        if (id == kParkTimerId) {
            parkTimerFired();
            continue;
        }
        if (id == kListenPidId) {
            acceptAll(mListenPidFd, id);
        } else if (id == kListenCtxId) {
            acceptAll(mListenCtxFd, id);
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
        {
            // A thread that joins by itself starts the pool too.
            std::lock_guard<std::mutex> lock(mWorkLock);
            poolStartedLocked();
            if (!tSpawnedByPool) mPoolThreads++;
        }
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
            {
                std::lock_guard<std::mutex> lock(mWorkLock);
                mIdle++;
            }
            runnable = pollOnce(t);
        }
        for (auto& item : runnable) {
            maybeSpawn();
            if (item->kind == Incoming::kObituary) {
                sp<BpBinder> proxy = std::move(item->proxy);
                item.reset();
                proxy->sendObituary();
            } else {
                const bool oneway = (item->flags & IBinder::FLAG_ONEWAY) != 0;
                sp<Connection> conn = item->conn;
                execute(t, std::move(item));
                resumeParked(conn, t, !oneway);
            }
        }
    }
}

}  // namespace binder_internal
}  // namespace android
