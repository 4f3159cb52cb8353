// What the socket session keeps per thread: its wake-up, its mailbox of
// replies and nested calls, the incoming calls it serves, its lanes, and
// scratch room for reading and waiting.
#ifndef TVAGENT_BINDER_THREADCONTEXT_H
#define TVAGENT_BINDER_THREADCONTEXT_H

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Connection.h"
#include "ReadBlock.h"

namespace android {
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

}  // namespace binder_internal
}  // namespace android

#endif
