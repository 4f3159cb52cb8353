// The Unix-socket transport's session: one stream connection per pair of
// processes, calls sent and their replies waited for, what comes in read and
// decoded, and the pool threads' loop. It composes the parts: the bytes to
// frames are FrameDecoder's, the connections (registry, output, lanes, the
// greeting timer, death) ConnectionSet's, where a call or reply goes and
// running it the Dispatcher's, who reads a connection and the epoll set
// ReaderRoles', objects and counts ObjectTable's, accepting SocketServer's,
// the pool ThreadPool's, the bytes on a socket SocketChannel's.
#ifndef TVAGENT_BINDER_SOCKETTRANSPORT_H
#define TVAGENT_BINDER_SOCKETTRANSPORT_H

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"
#include "ConnectionSet.h"
#include "Dispatcher.h"
#include "FrameDecoder.h"
#include "ObjectTable.h"
#include "ReaderRoles.h"
#include "SessionLimits.h"
#include "SocketServer.h"
#include "ThreadContext.h"
#include "ThreadPool.h"
#include "Trace.h"
#include "Transport.h"
#include "WireFormat.h"

namespace android {

class IPCThreadState;

namespace binder_internal {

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
    // A lane made here, read until its greeting, for the connection set.
    ReadError awaitGreeting(const sp<Connection>& lane, ThreadContext& t);
    ConnectionHooks connectionHooks();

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
    void ensureListening();

    // Calls.
    status_t waitForReply(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, Parcel* reply,
                          uint64_t traceTarget, uint32_t code);
    bool readAsCaller(const sp<Connection>& conn, ThreadContext& t, bool wait);
    enum class Woken { kReadable, kOther, kFailed };  // conn is readable; something else; the wait failed
    Woken waitAsCaller(ThreadContext& t, const sp<Connection>& conn, bool reader);
    void serveWithoutPool(ThreadContext& t, const std::vector<struct pollfd>& fds,
                          std::vector<sp<Connection>>& others);
    status_t reserveOneway(const sp<Connection>& conn, ThreadContext& t, uint64_t token, size_t cost);

    // Accepting.
    void acceptAll(int listenFd, uint64_t id);

    static std::string socketDirFromEnv();
    static SessionTimes timesFromEnv();

    const pid_t mPid;
    const std::string mDir = socketDirFromEnv();
    const SessionTimes mTimes = timesFromEnv();
    ReaderRoles mReaders{kParkTimerId};  // owns the epoll set the parts below share
    Trace mTrace;
    ObjectTable mObjects;
    SocketServer mServer;
    ThreadPool mPool;

    // The set's hooks reach the dispatcher, which sends through the set:
    // neither uses the other before both are made.
    ConnectionSet mConns{mPid, mDir, mTimes, mReaders, mServer, mObjects, mPool, connectionHooks()};
    Dispatcher mDispatcher{mPid, mConns, mPool, mTrace};

    mutable std::mutex mLock;  // what follows
    sp<IBinder> mContextObject;
    bool mIsContextManager = false;
    bool mListenTried = false;
    int mListenPidFd = -1;
    int mListenCtxFd = -1;
};

}  // namespace binder_internal
}  // namespace android

#endif
