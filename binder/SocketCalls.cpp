// Calls made here: a call sent (on its connection, the connection of its
// chain, or a lane) and its reply waited for, reading its own connection or
// served by another thread's reading, and one-way calls within their bound.
#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "CallingContext.h"
#include "ParcelAccess.h"
#include "SessionLimits.h"
#include "SocketTransport.h"

namespace android {
namespace binder_internal {

// --- calls ------------------------------------------------------------------

// Counts a one-way call against what may wait at the owner for this object.
status_t SocketTransport::reserveOneway(const sp<Connection>& conn, ThreadContext& t, uint64_t token, size_t cost) {
    for (int attempt = 0;; attempt++) {
        {
            std::lock_guard<std::mutex> lock(conn->lock);
            if (conn->gone()) return DEAD_OBJECT;
            size_t& sent = conn->onewaySent[token];
            if (sent + cost <= kOnewayQueueBytes) {
                sent += cost;
                return NO_ERROR;
            }
            if (attempt > 0 || poolStarted() || conn->role.held()) {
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
            conn->role.take();
        }
        Items items;
        ReadError err;
        readFrames(conn, t, items, &err);
        mDispatcher.dispatch(items, &t, false);
        if (err) readEnded(conn, err);
        mReaders.release(conn, false);
    }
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
        if (conn->gone()) return DEAD_OBJECT;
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
    const status_t prep = mConns.prepareObjects(conn, data);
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
        } else if ((lane = mConns.takeLane(conn, t)) != nullptr) {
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
        mDispatcher.enterWait(t);
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->gone()) {
            mDispatcher.leaveWait(t);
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
    if (!mConns.writeFrame(conn, CMD_TRANSACTION, parts, 4, !oneway)) {
        mConns.connectionDied(conn, nullptr);
        if (!oneway) {
            {
                std::lock_guard<std::mutex> lock(conn->lock);
                auto& pend = conn->pending;
                pend.erase(std::remove_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == h.seq; }),
                           pend.end());
            }
            mDispatcher.leaveWait(t);
        }
        return DEAD_OBJECT;
    }
    if (oneway) return NO_ERROR;
    Parcel fakeReply;
    return waitForReply(t, conn, h.seq, reply != nullptr ? reply : &fakeReply, token, code);
}

// Reads conn with its reader role held, sorts what came and lets go of the
// role. wait: block on the socket alone first; false when that ran out.
bool SocketTransport::readAsCaller(const sp<Connection>& conn, ThreadContext& t, bool wait) {
    Items items;
    ReadError err;
    const bool got = readFrames(conn, t, items, &err, wait);
    // Dispatched before the next reader may take over, so that calls keep
    // the order in which they came.
    mDispatcher.dispatch(items, &t, false);
    if (err) readEnded(conn, err);
    mReaders.release(conn, false);
    return got;
}

// Waits for the thread's eventfd, and for conn when this thread holds its
// reader role. Without a pool nobody else reads the other connections and
// the listening sockets, where a call of this chain may come from a third
// process: they are watched and served here too.
SocketTransport::Woken SocketTransport::waitAsCaller(ThreadContext& t, const sp<Connection>& conn, bool reader) {
    // Kept in the thread's context so that a call costs no allocation; a
    // nested wait rebuilds them only while this one runs a call, before they
    // are rebuilt here.
    std::vector<pollfd>& fds = t.pollFds;
    std::vector<sp<Connection>>& others = t.pollConns;
    fds.assign({{t.wakeFd, POLLIN, 0}, {reader ? conn->fd() : -1, POLLIN, 0}});
    others.clear();
    const bool servesOthers = !poolStarted();
    if (servesOthers) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            fds.push_back(pollfd{mListenPidFd, POLLIN, 0});
            fds.push_back(pollfd{mListenCtxFd, POLLIN, 0});
        }
        mConns.forEach([&](const sp<Connection>& c) {
            // Another caller's lane is that caller's to read.
            if (c == conn || c->madeHere) return;
            others.push_back(c);
            fds.push_back(pollfd{c->fd(), POLLIN, 0});
        });
    }
    if (poll(fds.data(), fds.size(), -1) < 0) return errno == EINTR ? Woken::kOther : Woken::kFailed;
    if (fds[0].revents != 0) {
        uint64_t v;
        (void)!::read(t.wakeFd, &v, sizeof v);
    }
    if (servesOthers) serveWithoutPool(t, fds, others);
    return fds[1].revents != 0 ? Woken::kReadable : Woken::kOther;
}

// A process without a pool: a waiting caller accepts and reads for it.
void SocketTransport::serveWithoutPool(ThreadContext& t, const std::vector<pollfd>& fds,
                                       std::vector<sp<Connection>>& others) {
    if (fds[2].revents != 0) acceptAll(mListenPidFd, kListenPidId);
    if (fds[3].revents != 0) acceptAll(mListenCtxFd, kListenCtxId);
    for (size_t i = 0; i < others.size(); i++) {
        if (fds[4 + i].revents == 0) continue;
        Items unused;
        handleReadable(others[i], t, unused, false);
    }
    others.clear();  // holds no connection open past its end
}

// My reply, or read, or wait: entered by transact before the call left.
status_t SocketTransport::waitForReply(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, Parcel* reply,
                                       uint64_t traceTarget, uint32_t code) {
    status_t result = NO_ERROR;
    // A reply usually comes soon, on this connection: read it with one
    // blocking recv, as a plain socket reader would, instead of poll and then
    // recv. A nested call from a third process or a role hand-over is
    // announced on the eventfd only, so after kDirectWaitMicros without a
    // frame the thread watches that too.
    bool direct = true;
    bool listed = false;  // among the connection's waiters at some time
    bool handedOver = false;  // the wait failed after a reader took the reply: it comes at once
    for (;;) {
        std::unique_ptr<Incoming> mine;
        if (mDispatcher.serveMailbox(t, conn, seq, &mine)) {
            result = mine->status;
            if (mTrace.enabled()) {
                mTrace.line("recv-reply", conn->peerPid, conn->peerPid, traceTarget, code, 0, &result,
                            mine->parcel.data(), mine->parcel.dataSize());
            }
            ParcelAccess::swap(*reply, mine->parcel);
            break;
        }
        if (handedOver) {
            std::this_thread::yield();
            continue;
        }
        bool reader = false;
        {
            std::lock_guard<std::mutex> lock(conn->lock);
            if (conn->gone()) {
                auto& pend = conn->pending;
                auto it = std::find_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == seq; });
                // Not pending any more: a reader took the reply and is handing it over.
                if (it != pend.end()) {
                    pend.erase(it);
                    result = DEAD_OBJECT;
                    break;
                }
            }
            if (conn->role.take()) {
                reader = true;
            } else if (std::find(conn->waiters.begin(), conn->waiters.end(), &t) == conn->waiters.end()) {
                conn->waiters.push_back(&t);
                listed = true;
            }
        }
        if (reader && direct) {
            direct = readAsCaller(conn, t, true);
            continue;
        }
        const Woken woken = waitAsCaller(t, conn, reader);
        if (reader) {
            if (woken == Woken::kReadable) {
                readAsCaller(conn, t, false);
            } else {
                mReaders.release(conn, false);
            }
        }
        if (woken == Woken::kFailed) {
            // Nothing left to wait with: the call is given up, and its reply,
            // should it come, is dropped; this thread may be gone by then.
            std::lock_guard<std::mutex> lock(conn->lock);
            auto& pend = conn->pending;
            auto it = std::find_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == seq; });
            if (it == pend.end()) {
                handedOver = true;
                continue;
            }
            it->second = nullptr;
            result = UNKNOWN_ERROR;
            break;
        }
    }
    t.pollConns.clear();
    if (listed) {
        // Nobody may wake this thread through the connection once it has left.
        std::lock_guard<std::mutex> lock(conn->lock);
        conn->waiters.erase(std::remove(conn->waiters.begin(), conn->waiters.end(), &t), conn->waiters.end());
    }
    mDispatcher.leaveWait(t);
    return result;
}

}  // namespace binder_internal
}  // namespace android
