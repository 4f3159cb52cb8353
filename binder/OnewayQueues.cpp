// One-way calls: one at a time per object, bounded while they wait.
#include "OnewayQueues.h"

#include <algorithm>

#include "SessionLimits.h"

namespace android {
namespace binder_internal {

// Lets one one-way call per object run at a time and holds the rest in order. admit() marks an
// idle object busy and leaves the call with its caller to run; otherwise it queues the call if the
// limits allow, or leaves it with the caller as dropped. After each call the runner must ask
// next(), which hands out the following one or clears busy. Waiting costs are counted per
// connection within each queue, and per user, per peer and in total across them.
OnewayQueues::Admit OnewayQueues::admit(std::unique_ptr<Incoming>& item, const char** why) {
    std::lock_guard<std::mutex> lock(mLock);
    Queue& q = mQueues[item->token];
    if (!q.busy) {
        q.busy = true;
        return Admit::kRunNow;
    }
    // Senders keep within the bound per object; one that does not loses the
    // call, as does one beyond its share of the process.
    size_t& queued = q.queued[item->conn->id];
    if (queued + item->cost > kOnewayQueueBytes) {
        *why = "the object's queue is full";
    } else if (!fits(*item)) {
        *why = "its share of this process's one-way space is used up";
    } else {
        queued += item->cost;
        mWaiting += item->cost;
        mByUser[item->callerUid] += item->cost;
        mByPeer[item->callerPid] += item->cost;
        q.calls.push_back(std::move(item));
        return Admit::kQueued;
    }
    // The lookup above may have created this entry; a sender with nothing waiting should not keep
    // one.
    if (queued == 0) q.queued.erase(item->conn->id);
    return Admit::kDropped;
}

// Called with mLock held. It uses find rather than indexing, so that a refused call leaves no
// empty entries behind.
bool OnewayQueues::fits(const Incoming& item) {
    auto user = mByUser.find(item.callerUid);
    auto peer = mByPeer.find(item.callerPid);
    const size_t byUser = user != mByUser.end() ? user->second : 0;
    const size_t byPeer = peer != mByPeer.end() ? peer->second : 0;
    return mWaiting + item.cost <= kOnewayProcessBytes && byUser + item.cost <= kOnewayUserBytes &&
           byPeer + item.cost <= kOnewayPeerBytes;
}

// Also needs mLock held. The subtraction is capped at the current value because these sizes are
// unsigned and would wrap below zero; a sum that reaches zero loses its entry.
void OnewayQueues::uncount(const Incoming& item) {
    mWaiting -= std::min(mWaiting, item.cost);
    auto user = mByUser.find(item.callerUid);
    if (user != mByUser.end() && (user->second -= std::min(user->second, item.cost)) == 0) mByUser.erase(user);
    auto peer = mByPeer.find(item.callerPid);
    if (peer != mByPeer.end() && (peer->second -= std::min(peer->second, item.cost)) == 0) mByPeer.erase(peer);
}

std::unique_ptr<Incoming> OnewayQueues::next(uint64_t token) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mQueues.find(token);
    if (it == mQueues.end()) return nullptr;
    Queue& q = it->second;
    if (q.calls.empty()) {
        q.busy = false;  // kept for the next one; dropped with the object
        return nullptr;
    }
    std::unique_ptr<Incoming> item = std::move(q.calls.front());
    q.calls.pop_front();
    // A call stops counting once it is handed out: the limits cover waiting calls, not the running
    // one.
    uncount(*item);
    auto sender = q.queued.find(item->conn->id);
    if (sender != q.queued.end()) {
        sender->second -= std::min(sender->second, item->cost);
        if (sender->second == 0) q.queued.erase(sender);
    }
    return item;
}

std::vector<std::unique_ptr<Incoming>> OnewayQueues::dropConnection(const Connection* conn) {
    std::vector<std::unique_ptr<Incoming>> dropped;
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& [token, q] : mQueues) {
        if (q.queued.erase(conn->id) == 0) continue;
        for (auto& item : q.calls) {
            if (item->conn != conn) continue;
            uncount(*item);
            // Moving the call out leaves a null in the queue, which the remove below sweeps away
            // while the other calls keep their order. busy is untouched, since a running call will
            // still ask next().
            dropped.push_back(std::move(item));
        }
        q.calls.erase(std::remove(q.calls.begin(), q.calls.end(), nullptr), q.calls.end());
    }
    return dropped;
}

void OnewayQueues::objectDestroyed(uint64_t token) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mQueues.find(token);
    // A busy queue stays: without it, another admit() for this token would start a call beside the
    // running one.
    if (it != mQueues.end() && !it->second.busy && it->second.calls.empty()) mQueues.erase(it);
}

}  // namespace binder_internal
}  // namespace android
