// The one-way calls of a process: one object's run one at a time, in the
// order they came, the others wait behind in its queue; and what waits is
// bounded, per sender connection and object (the bound each sender keeps by
// itself) and in the process as a whole, fairly between users and sender
// processes, as the driver bounds a process's asynchronous space.
#ifndef TVAGENT_BINDER_ONEWAYQUEUES_H
#define TVAGENT_BINDER_ONEWAYQUEUES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Connection.h"

namespace android {
namespace binder_internal {

class OnewayQueues {
public:
    enum class Admit { kRunNow, kQueued, kDropped };
    // A one-way call came: it runs now when no call to its object runs, else
    // it waits (and is taken) or, beyond a bound, is dropped (and given back,
    // with why in *why).
    Admit admit(std::unique_ptr<Incoming>& item, const char** why);
    // A one-way call to token ran: the next one to run, or nullptr.
    std::unique_ptr<Incoming> next(uint64_t token);
    // Takes out every call of a connection that ended.
    std::vector<std::unique_ptr<Incoming>> dropConnection(const Connection* conn);
    // An object went: its entry, when nothing runs or waits for it.
    void objectDestroyed(uint64_t token);

private:
    struct Queue {
        bool busy = false;  // a one-way call to the object runs
        std::unordered_map<uint64_t, size_t> queued;  // counted bytes waiting, by sender's connection
        std::deque<std::unique_ptr<Incoming>> calls;
    };
    bool fits(const Incoming& item);
    void uncount(const Incoming& item);

    std::mutex mLock;
    std::unordered_map<uint64_t, Queue> mQueues;  // by token
    size_t mWaiting = 0;  // counted bytes waiting, in all, by user and by sender process
    std::unordered_map<uid_t, size_t> mByUser;
    std::unordered_map<pid_t, size_t> mByPeer;
};

}  // namespace binder_internal
}  // namespace android

#endif
