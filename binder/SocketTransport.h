// The Unix-socket transport's session: one stream connection per pair of
// processes, frames read and sorted, calls and replies, nested calls routed to
// the waiting thread, one-way queues per object, and the pool threads' loop.
// The bytes on a socket are SocketChannel's, objects and counts ObjectTable's,
// accepting SocketServer's, the pool ThreadPool's, who reads a connection and
// the epoll set ReaderRoles'.
#ifndef TVAGENT_BINDER_SOCKETTRANSPORT_H
#define TVAGENT_BINDER_SOCKETTRANSPORT_H

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Connection.h"
#include "FrameDecoder.h"
#include "ObjectTable.h"
#include "ReaderRoles.h"
#include "SessionLimits.h"
#include "OnewayQueues.h"
#include "SocketServer.h"
#include "ThreadPool.h"
#include "Trace.h"
#include "Transport.h"
#include "WireFormat.h"

namespace android {

class IPCThreadState;

namespace binder_internal {

// An incoming transaction a thread is serving, innermost last.
struct CallRecord {
    Connection* conn;
    std::vector<ChainLink> chain;
};

struct ThreadContext {
    pid_t tid = 0;
    int wakeFd = -1;  // woken when the mailbox gets an item or a reader role frees up
    std::mutex lock;  // guards mailbox and waitDepth
    std::deque<std::unique_ptr<Incoming>> mailbox;  // replies and nested calls for this thread
    // A reply this thread read itself, for one of its waits: kept here, and
    // touched by this thread alone, so it takes no lock and no hand-over.
    std::unique_ptr<Incoming> ownReply;
    int waitDepth = 0;
    std::vector<CallRecord> calls;
    bool pooled = false;
    std::vector<sp<Connection>> lanes;  // lanes this thread makes its calls on, one per connection
    std::vector<struct pollfd> pollFds;  // scratch for waiting on a reply
    std::vector<sp<Connection>> pollConns;
    // What a read brings, parsed in place (a large frame's parcel may take
    // the block over).
    ReadBlock readBuffer;

    void wake() {
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
};

// Times the shipped program keeps; the tests shorten them through the
// environment (BINDER_SEND_TIMEOUT_MS, BINDER_HANDSHAKE_TIMEOUT_MS).
struct SessionTimes {
    int sendTimeoutMs = 10000;      // a blocked write to a peer that takes nothing
    int handshakeTimeoutMs = 5000;  // a connection that sends no greeting
};

class SocketTransport : public Transport {
public:
    SocketTransport();
    // The process keeps its transport to the end (no pool thread outlives
    // it); one that ends, with no thread in it any more, closes all it opened.
    ~SocketTransport() override;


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
    ThreadContext* newThreadContext() override;
    void deleteThreadContext(ThreadContext* t) override;

    const std::string& socketDir() const { return mDir; }

private:
    using Items = std::vector<std::unique_ptr<Incoming>>;

    // Connections.
    sp<Connection> connectionTo(pid_t pid);
    sp<Connection> connectPath(const std::string& path, pid_t expectedPid, bool isManager = false);
    // base: the connection a lane belongs to (a lane is never the one named by pid).
    sp<Connection> addConnection(int fd, pid_t pid, uid_t uid, bool accepted, const sp<Connection>& base = nullptr,
                                 bool madeHere = false);
    // The thread's lane of base for a synchronous call, taken or opened
    // when other callers use base; nullptr: the call shares base.
    sp<Connection> takeLane(const sp<Connection>& base, ThreadContext& t);
    sp<Connection> openLane(const sp<Connection>& base, ThreadContext& t);
    void returnLane(const sp<Connection>& lane);
    // A lane frame read on conn: the descriptor it brought becomes a lane.
    void adoptLane(const sp<Connection>& conn, ReadError* err);
    sp<Connection> findConnection(uint64_t id);
    // reason: logged; nullptr for an end that is no fault. orderly: the peer
    // ended its side; calls already read still get their replies.
    void connectionDied(const sp<Connection>& conn, const char* reason, bool orderly = false);
    void releaseHeld(const sp<Connection>& conn);
    // False when the frame cannot go: the connection is then dropped.
    bool writeFrame(const sp<Connection>& conn, uint32_t command, const struct iovec* parts, int count,
                    bool waitForIt = false);
    void sendRef(const sp<Connection>& conn, uint32_t command, uint64_t token, uint32_t count);
    void flushOutput(uint64_t id);
    void handshakeTimerFired();
    void armHandshakeTimer();

    // Reading: the reader role of a connection, frames to items.
    // wait: block for the first bytes, up to the connection's receive timeout;
    // false when that ran out with nothing read.
    bool readFrames(const sp<Connection>& conn, ThreadContext& t, Items& out, ReadError* err,
                    bool wait = false);
    // block: where data lies; the parcel of a large last frame takes it over.
    size_t parseFrames(const sp<Connection>& conn, const uint8_t* data, size_t len, const Sender& from,
                       Items& out, ReadError* err, ReadBlock* block);
    // Carries out what a decoded frame asks for; block: the frame ends it,
    // and its parcel takes it (nullptr: the parcel copies its bytes).
    void handleFrame(const sp<Connection>& conn, DecodedFrame& frame, const Sender& from, Items& out,
                     ReadError* err, ReadBlock* block);
    enum class Resolve { kOk, kRefused };
    Resolve resolveObjects(const sp<Connection>& conn, const DecodedFrame& frame, Parcel& parcel, ReadBlock* block);
    void refuseCall(const sp<Connection>& conn, const TransactionHeader& h, size_t cost, const char* why);
    void handleRefFrame(const sp<Connection>& conn, uint32_t command, const RefFrame& f, ReadError* err);
    // A read ended the connection (err from readFrames): drops it, quietly
    // when the peer just went.
    void readEnded(const sp<Connection>& conn, const ReadError& err);
    std::unique_ptr<Incoming> dispatch(Items& items, ThreadContext* self, bool keepOne);
    // keepOne: a pool thread keeps one call to serve; a waiting thread only sorts.
    std::unique_ptr<Incoming> readAndDispatch(const sp<Connection>& conn, ThreadContext& t, bool keepOne,
                                              bool wait = false);
    void parkTimerFired();
    void resumeParked(const sp<Connection>& conn, ThreadContext& t);
    void handleReadable(const sp<Connection>& conn, ThreadContext& t, Items& runnable, bool keepOne);
    Items pollOnce(ThreadContext& t);
    bool poolStarted() { return mPool.started(); }

    // Objects.
    sp<IBinder> proxyFor(const sp<Connection>& conn, uint64_t token);
    status_t prepareObjects(const sp<Connection>& conn, const Parcel& parcel);
    void ensureListening();

    // Calls.
    status_t waitForReply(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, Parcel* reply,
                          uint64_t traceTarget, uint32_t code);
    bool serveMailbox(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, std::unique_ptr<Incoming>* mine);
    bool readAsCaller(const sp<Connection>& conn, ThreadContext& t, bool wait);
    enum class Woken { kReadable, kOther, kFailed };  // conn is readable; something else; the wait failed
    Woken waitAsCaller(ThreadContext& t, const sp<Connection>& conn, bool reader);
    void serveWithoutPool(ThreadContext& t, const std::vector<struct pollfd>& fds,
                          std::vector<sp<Connection>>& others);
    status_t reserveOneway(const sp<Connection>& conn, ThreadContext& t, uint64_t token, size_t cost);
    void onewayDone(const sp<Connection>& conn, uint64_t token, size_t cost);
    void execute(ThreadContext& t, std::unique_ptr<Incoming> item);
    void sendReply(const sp<Connection>& conn, uint32_t seq, status_t status, const Parcel& reply,
                   uint64_t traceTarget, uint32_t code, uint32_t flags);
    void deliver(ThreadContext* t, std::unique_ptr<Incoming> item, bool isSelf);
    void enterWait(ThreadContext& t);
    void leaveWait(ThreadContext& t);

    // Pool.
    void pushWork(std::unique_ptr<Incoming> item) { mPool.push(std::move(item)); }
    std::unique_ptr<Incoming> popWork();
    void acceptAll(int listenFd, uint64_t id);

    const pid_t mPid;
    ReaderRoles mReaders{kParkTimerId};  // owns the epoll set the parts below share
    std::string mDir;
    Trace mTrace;
    SessionTimes mTimes;
    ObjectTable mObjects;
    SocketServer mServer;
    ThreadPool mPool;
    OnewayQueues mOneway;

    mutable std::mutex mLock;  // tables below
    std::unordered_map<uint64_t, sp<Connection>> mConnsById;
    std::unordered_map<pid_t, sp<Connection>> mConnByPid;
    std::unordered_map<uint64_t, sp<Connection>> mFlushing;  // output waiting for room, by connection id
    sp<IBinder> mContextObject;
    bool mIsContextManager = false;
    sp<Connection> mContextConn;
    bool mListenTried = false;
    int mListenPidFd = -1;
    int mListenCtxFd = -1;
    uint64_t mNextConnId = 16;

    std::mutex mWaitLock;  // mThreads
    std::unordered_map<pid_t, ThreadContext*> mThreads;

    int mHandshakeTimerFd = -1;
    std::atomic<bool> mHandshakeTimerArmed{false};
};

}  // namespace binder_internal
}  // namespace android

#endif
