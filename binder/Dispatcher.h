// The session's dispatcher: where each call and reply that was read goes
// (the mailbox of the thread that waits for the reply, the thread that waits
// in the call's chain, the object's one-way queue, or the pool), and running
// a call in its caller's context and answering it. It sends through the
// connection set and learns of a connection's end through the set's hooks.
#ifndef TVAGENT_BINDER_DISPATCHER_H
#define TVAGENT_BINDER_DISPATCHER_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Connection.h"
#include "ConnectionSet.h"
#include "OnewayQueues.h"
#include "ThreadContext.h"
#include "ThreadPool.h"
#include "Trace.h"

namespace android {
namespace binder_internal {

class Dispatcher {
public:
    Dispatcher(pid_t self, ConnectionSet& conns, ThreadPool& pool, Trace& trace);

    // The threads a call of their chain can be routed to.
    void addThread(ThreadContext* t);
    void removeThread(ThreadContext* t);

    // Sorts what a read brought, in order. keepOne: the first call left for
    // the pool is returned instead, for the reading thread to run.
    std::unique_ptr<Incoming> dispatch(Items& items, ThreadContext* self, bool keepOne);
    // The pool's queue of calls no thread took at once, and obituaries.
    void push(std::unique_ptr<Incoming> item);
    std::unique_ptr<Incoming> pop();

    // A caller waits from before its call leaves until it has its reply:
    // calls of its chain that come meanwhile go to its mailbox.
    void enterWait(ThreadContext& t);
    void leaveWait(ThreadContext& t);
    // Runs the calls of t's chain in its mailbox; true with the reply to seq
    // on conn, in *mine.
    bool serveMailbox(ThreadContext& t, const sp<Connection>& conn, uint32_t seq, std::unique_ptr<Incoming>* mine);

    // Runs a call (and the one-way calls queued behind it for the same object).
    void execute(ThreadContext& t, std::unique_ptr<Incoming> item);
    void sendReply(const sp<Connection>& conn, uint32_t seq, status_t status, const Parcel& reply,
                   uint64_t traceTarget, uint32_t code, uint32_t flags);
    // A one-way call of conn's ran (or was dropped): reported to the sender in batches.
    void onewayDone(const sp<Connection>& conn, uint64_t token, size_t cost);
    void objectDestroyed(uint64_t token);

    // A connection's end, from the connection set: the calls of it still
    // queued go (it failed), or its proxies learn of their object's death.
    void dropQueuedCalls(const sp<Connection>& conn);
    void proxiesDied(std::vector<sp<BpBinder>> proxies);

private:
    void deliver(ThreadContext* t, std::unique_ptr<Incoming> item, bool isSelf);

    const pid_t mPid;
    ConnectionSet& mConns;
    ThreadPool& mPool;
    Trace& mTrace;
    OnewayQueues mOneway;

    std::mutex mWaitLock;  // mThreads
    std::unordered_map<pid_t, ThreadContext*> mThreads;
};

}  // namespace binder_internal
}  // namespace android

#endif
