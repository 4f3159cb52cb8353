// Where what a read brings goes: a reply to the thread that waits for it, a
// call of a chain to the thread that waits in that chain, a one-way call
// behind its object's queue, any other call to the pool; and a call run in
// its caller's context and answered.
#include "Dispatcher.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <sys/uio.h>

#include <algorithm>

#include "CallingContext.h"
#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

Dispatcher::Dispatcher(pid_t self, ConnectionSet& conns, ThreadPool& pool, Trace& trace)
    : mPid(self), mConns(conns), mPool(pool), mTrace(trace) {}

void Dispatcher::addThread(ThreadContext* t) {
    std::lock_guard<std::mutex> lock(mWaitLock);
    mThreads[t->tid] = t;
}

void Dispatcher::removeThread(ThreadContext* t) {
    std::lock_guard<std::mutex> lock(mWaitLock);
    mThreads.erase(t->tid);
}

// --- sorting ------------------------------------------------------------------

std::unique_ptr<Incoming> Dispatcher::dispatch(Items& items, ThreadContext* self, bool keepOne) {
    std::unique_ptr<Incoming> kept;
    for (auto& item : items) {
        if (item->kind == Incoming::kReply) {
            ThreadContext* waiter = nullptr;
            bool called = false;
            {
                std::lock_guard<std::mutex> lock(item->conn->lock);
                auto& pend = item->conn->pending;
                auto it = std::find_if(pend.begin(), pend.end(), [&](auto& p) { return p.first == item->seq; });
                if (it != pend.end()) {
                    called = true;
                    waiter = it->second;
                    pend.erase(it);
                }
            }
            if (!called) {
                mConns.connectionDied(item->conn, "reply to no call");
                continue;
            }
            if (waiter == nullptr) continue;  // its caller gave up on it
            if (waiter == self && self->ownReply == nullptr) {
                self->ownReply = std::move(item);
                continue;
            }
            deliver(waiter, std::move(item), waiter == self);
            continue;
        }
        const bool oneway = (item->flags & IBinder::FLAG_ONEWAY) != 0;
        if (!oneway && item->targetTid != 0) {
            // Part of a call chain: the thread that waits in it serves it.
            // The wait lock keeps the thread's context from going meanwhile.
            std::lock_guard<std::mutex> lock(mWaitLock);
            auto it = mThreads.find(item->targetTid);
            if (it != mThreads.end()) {
                ThreadContext* t = it->second;
                bool taken = false;
                {
                    std::lock_guard<std::mutex> tlock(t->lock);
                    if (t->waitDepth > 0) {
                        t->mailbox.push_back(std::move(item));
                        taken = true;
                    }
                }
                if (taken) {
                    if (t != self) t->wake();
                    continue;
                }
            }
        }
        if (oneway) {
            // One at a time per object, in the order sent.
            const char* full = nullptr;
            const sp<Connection> from = item->conn;
            const OnewayQueues::Admit admitted = mOneway.admit(item, &full);  // takes a call that waits
            if (admitted == OnewayQueues::Admit::kQueued) {
                from->onewayDropLogged = false;
                continue;
            }
            if (admitted == OnewayQueues::Admit::kDropped) {
                if (!item->conn->onewayDropLogged.exchange(true)) {
                    __android_log_print(ANDROID_LOG_WARN, kTag, "one-way call from pid %d dropped: %s\n",
                                        item->conn->peerPid, full);
                }
                // Reported as run: the sender's own count must not keep it out for ever.
                onewayDone(item->conn, item->token, item->cost);
                continue;
            }
        }
        if (keepOne && kept == nullptr) {
            kept = std::move(item);
        } else {
            push(std::move(item));
        }
    }
    return kept;
}

// Woken under its lock: once the thread has taken its reply it may end and
// close its eventfd, and a wake after that would write to whatever took the
// descriptor's number.
void Dispatcher::deliver(ThreadContext* t, std::unique_ptr<Incoming> item, bool isSelf) {
    std::lock_guard<std::mutex> lock(t->lock);
    t->mailbox.push_back(std::move(item));
    if (!isSelf) t->wake();
}

void Dispatcher::push(std::unique_ptr<Incoming> item) { mPool.push(std::move(item)); }

std::unique_ptr<Incoming> Dispatcher::pop() {
    std::unique_ptr<ThreadPool::Work> work = mPool.pop();
    return std::unique_ptr<Incoming>(static_cast<Incoming*>(work.release()));
}

// A connection that failed takes its calls still queued (for the pool, or
// behind an object's one-way queue) with it.
void Dispatcher::dropQueuedCalls(const sp<Connection>& conn) {
    std::vector<std::unique_ptr<ThreadPool::Work>> queued = mPool.take([&](const ThreadPool::Work& w) {
        const auto& item = static_cast<const Incoming&>(w);
        return item.kind == Incoming::kTransaction && item.conn == conn;
    });
    const std::vector<std::unique_ptr<Incoming>> oneway = mOneway.dropConnection(conn.get());
    // Destroyed here, outside the locks: a call's record counts down its connection.
}

void Dispatcher::proxiesDied(std::vector<sp<BpBinder>> proxies) {
    for (sp<BpBinder>& p : proxies) {
        auto item = std::make_unique<Incoming>();
        item->kind = Incoming::kObituary;
        item->proxy = std::move(p);
        push(std::move(item));
    }
}

// --- waiting and running -----------------------------------------------------

void Dispatcher::enterWait(ThreadContext& t) {
    std::lock_guard<std::mutex> lock(t.lock);
    t.waitDepth++;
}

void Dispatcher::leaveWait(ThreadContext& t) {
    Items stray;  // a vector: nothing to allocate in the usual case of an empty mailbox
    {
        std::lock_guard<std::mutex> lock(t.lock);
        if (--t.waitDepth > 0) return;
        for (auto& item : t.mailbox) stray.push_back(std::move(item));
        t.mailbox.clear();
    }
    t.ownReply.reset();  // no wait of this thread is left to take it
    // Calls that came for this thread after its chain ended go to the pool.
    for (auto& item : stray) {
        if (item->kind == Incoming::kTransaction) push(std::move(item));
    }
}

// The thread's mailbox: its reply, handed over by the thread that read it,
// or calls of its chain, run here while it waits. True with the reply.
bool Dispatcher::serveMailbox(ThreadContext& t, const sp<Connection>& conn, uint32_t seq,
                             std::unique_ptr<Incoming>* mine) {
    if (t.ownReply != nullptr && t.ownReply->conn == conn && t.ownReply->seq == seq) {
        *mine = std::move(t.ownReply);
        return true;
    }
    for (;;) {
        std::unique_ptr<Incoming> item;
        {
            std::lock_guard<std::mutex> lock(t.lock);
            if (t.mailbox.empty()) return false;
            item = std::move(t.mailbox.front());
            t.mailbox.pop_front();
        }
        if (item->kind == Incoming::kReply && item->conn == conn && item->seq == seq) {
            *mine = std::move(item);
            return true;
        }
        if (item->kind == Incoming::kTransaction) execute(t, std::move(item));
    }
}

void Dispatcher::execute(ThreadContext& t, std::unique_ptr<Incoming> item) {
    IPCThreadState* ipc = IPCThreadState::self();
    for (;;) {
        const bool oneway = (item->flags & IBinder::FLAG_ONEWAY) != 0;
        if (mTrace.enabled()) {
            mTrace.line("recv-call", item->conn->peerPid, mPid, item->token, item->code, item->flags, nullptr,
                        item->parcel.data(), item->parcel.dataSize());
        }
        t.calls.push_back(CallRecord{item->conn.get(), std::move(item->chain)});
        Parcel reply;
        status_t status;
        {
            CallingContext caller(ipc, item->callerPid, item->callerUid, item->flags);
            status = item->target->transact(item->code, item->parcel, &reply, item->flags);
        }
        t.calls.pop_back();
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
        item = mOneway.next(token);
        if (item == nullptr) return;
    }
}

void Dispatcher::sendReply(const sp<Connection>& conn, uint32_t seq, status_t status, const Parcel& reply,
                          uint64_t traceTarget, uint32_t code, uint32_t flags) {
    size_t objects = ParcelAccess::objectCount(reply);
    if (status == NO_ERROR && reply.dataSize() + objects * sizeof(uint32_t) > kMaxTransactionBytes) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "reply of %zu bytes refused: the limit is %zu\n",
                            reply.dataSize(), kMaxTransactionBytes);
        status = FAILED_TRANSACTION;
    }
    if (status == NO_ERROR) status = mConns.prepareObjects(conn, reply);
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
    if (!mConns.writeFrame(conn, CMD_REPLY, parts, 3)) {
        mConns.connectionDied(conn, nullptr);
        return;
    }
    conn->lastReplyAt.store(nowNs(), std::memory_order_relaxed);
}

// A one-way call ran: the sender learns in batches, so it may send more.
void Dispatcher::onewayDone(const sp<Connection>& conn, uint64_t token, size_t cost) {
    size_t report = 0;
    {
        std::lock_guard<std::mutex> lock(conn->lock);
        if (conn->gone()) return;
        size_t& run = conn->onewayRun[token];
        run += cost;
        if (run < kOnewayReportBytes) return;
        report = run;
        conn->onewayRun.erase(token);
    }
    mConns.sendRef(conn, CMD_ONEWAY_DONE, token, static_cast<uint32_t>(report));
}

void Dispatcher::objectDestroyed(uint64_t token) { mOneway.objectDestroyed(token); }

}  // namespace binder_internal
}  // namespace android
