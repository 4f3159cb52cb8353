// The Unix-socket transport: one stream connection per pair of processes,
// frames with an object table, reference counts per connection, nested calls
// routed to the waiting thread, and a pool of threads that read and serve.
#ifndef TVAGENT_BINDER_SOCKETTRANSPORT_H
#define TVAGENT_BINDER_SOCKETTRANSPORT_H

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Trace.h"
#include "Transport.h"
#include "WireFormat.h"

namespace android {

class IPCThreadState;

namespace binder_internal {

class Connection;
struct Incoming;

// An incoming transaction a thread is serving, innermost last.
struct CallRecord {
    Connection* conn;
    std::vector<ChainLink> chain;
};

struct ThreadContext {
    pid_t tid = 0;
    int wakeFd = -1;  // woken when the mailbox gets an item or a reader role frees up
    std::mutex lock;  // guards mailbox
    std::deque<std::unique_ptr<Incoming>> mailbox;  // replies and nested calls for this thread
    int waitDepth = 0;  // guarded by the transport's wait lock
    std::vector<CallRecord> calls;
    bool pooled = false;
    std::vector<struct pollfd> pollFds;  // scratch for waiting on a reply
    std::vector<sp<Connection>> pollConns;
};

class SocketTransport : public Transport {
public:
    SocketTransport();
    ~SocketTransport() override;

    static ThreadContext* newThreadContext();
    static void deleteThreadContext(ThreadContext* t);

    status_t transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags) override;
    bool flatten(const sp<IBinder>& binder, FlatBinder* out) override;
    sp<IBinder> contextObject() override;
    bool becomeContextManager(const sp<IBinder>& object) override;
    bool isContextManager() const override;
    sp<IBinder> strongProxyForHandle(int32_t handle) override;
    bool isHandleAlive(int32_t handle) override;
    void proxyReleased(int32_t handle, BpBinder* proxy) override;
    void localDestroyed(BBinder* binder, uint64_t token) override;
    void startThreadPool() override;
    void spawnPooledThread(bool isMain) override;
    status_t setMaxThreads(size_t maxThreads) override;
    size_t maxThreads() const override;
    void joinThreadPool(bool isMain) override;

    const std::string& socketDir() const { return mDir; }

    // Reads bytes as if a peer had sent them on a new connection, on this
    // thread, then ends it: the entry point of the frame fuzzer.
    void feedFrames(const uint8_t* data, size_t len);

private:
    struct HandleEntry {
        sp<Connection> conn;
        uint64_t token;
        uint32_t refs;  // references the owner counts for us
        wp<BpBinder> proxy;
        BpBinder* raw;
    };
    struct ExportEntry {
        wp<BBinder> weak;
        BBinder* raw;
        sp<BBinder> strong;  // held while a peer holds a reference
        std::vector<std::pair<uint64_t, uint32_t>> refs;  // connection id, count
        int32_t pending = 0;  // handed on to third processes, not yet claimed
    };
    struct AsyncState {
        bool busy = false;  // a one-way call to the object runs
        std::deque<std::unique_ptr<Incoming>> queue;
    };
    using Items = std::vector<std::unique_ptr<Incoming>>;

    // Connections.
    sp<Connection> connectionTo(pid_t pid);
    sp<Connection> connectPath(const std::string& path, pid_t expectedPid);
    sp<Connection> addConnection(int fd, pid_t pid, uid_t uid);
    sp<Connection> findConnection(uint64_t id);
    void connectionDied(const sp<Connection>& conn, const char* reason);
    bool writeFrame(const sp<Connection>& conn, uint32_t command, const struct iovec* parts, int count);
    void sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count);

    // Reading: the reader role of a connection, frames to items.
    // wait: block for the first bytes, up to the connection's receive timeout;
    // false when that ran out with nothing read.
    bool readFrames(const sp<Connection>& conn, Items& out, const char** err, bool wait = false);
    void parseFrame(const sp<Connection>& conn, uint32_t command, const uint8_t* body, size_t len,
                    Items& out, const char** err);
    bool resolveObjects(const sp<Connection>& conn, const uint8_t* data, size_t size,
                        const uint32_t* offsets, size_t count, Parcel& parcel, const char** err);
    void handleRefFrame(const sp<Connection>& conn, uint32_t command, const RefFrame& f, const char** err);
    void releaseRole(const sp<Connection>& conn, bool fromEpoll);
    std::unique_ptr<Incoming> dispatch(Items& items, ThreadContext* self, bool keepOne);
    // keepOne: a pool thread keeps one call to serve; a waiting thread only sorts.
    std::unique_ptr<Incoming> readAndDispatch(const sp<Connection>& conn, ThreadContext& t, bool keepOne,
                                              bool wait = false);
    void parkRole(const sp<Connection>& conn, ThreadContext& t);
    void armParkTimer();
    void parkTimerFired();
    void resumeParked(const sp<Connection>& conn, ThreadContext& t, bool linger);
    void handleReadable(const sp<Connection>& conn, ThreadContext& t, Items& runnable, bool keepOne);
    Items pollOnce(ThreadContext& t);
    bool poolStarted();

    // Objects.
    sp<IBinder> proxyFor(const sp<Connection>& conn, uint64_t token);
    status_t prepareObjects(const sp<Connection>& conn, const Parcel& parcel);
    void ensureListening();

    // Calls.
    status_t waitForReply(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, Parcel* reply,
                          uint64_t traceTarget, uint32_t code);
    void execute(ThreadContext& t, std::unique_ptr<Incoming> item);
    void sendReply(const sp<Connection>& conn, uint32_t seq, status_t status, const Parcel& reply,
                   uint64_t traceTarget, uint32_t code, uint32_t flags);
    void deliver(ThreadContext* t, std::unique_ptr<Incoming> item, bool isSelf);
    void enterWait(ThreadContext& t);
    void leaveWait(ThreadContext& t);

    // Pool.
    void pushWork(std::unique_ptr<Incoming> item);
    std::unique_ptr<Incoming> popWork();
    void maybeSpawn();
    void poolStartedLocked();
    void acceptAll(int listenFd, uint64_t id);

    const pid_t mPid;
    std::string mDir;
    Trace mTrace;

    mutable std::mutex mLock;  // tables below
    std::unordered_map<uint64_t, sp<Connection>> mConnsById;
    std::unordered_map<pid_t, sp<Connection>> mConnByPid;
    std::unordered_map<int32_t, HandleEntry> mHandles;
    std::map<std::pair<Connection*, uint64_t>, int32_t> mHandleKeys;
    int32_t mNextHandle = 1;
    std::unordered_map<uint64_t, ExportEntry> mExports;
    std::unordered_map<uint64_t, AsyncState> mAsync;
    sp<IBinder> mContextObject;
    bool mIsContextManager = false;
    sp<Connection> mContextConn;
    bool mListenTried = false;
    int mListenPidFd = -1;
    int mListenCtxFd = -1;
    uint64_t mNextConnId = 16;

    std::mutex mWaitLock;  // mThreads and ThreadContext::waitDepth
    std::unordered_map<pid_t, ThreadContext*> mThreads;

    std::mutex mWorkLock;  // work queue and pool counters
    std::deque<std::unique_ptr<Incoming>> mWork;
    bool mPoolStarted = false;
    size_t mMaxThreads = 15;
    size_t mPoolThreads = 0;
    size_t mIdle = 0;

    int mEpollFd = -1;
    int mWorkFd = -1;
    int mParkTimerFd = -1;
    std::atomic<bool> mParkTimerArmed{false};
};

}  // namespace binder_internal
}  // namespace android

#endif
