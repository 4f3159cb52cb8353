// One connection of the session: the socket to a peer process, who holds its
// reader role, the calls waiting on it for replies, and what came on it.
#ifndef TVAGENT_BINDER_CONNECTION_H
#define TVAGENT_BINDER_CONNECTION_H

#include <sys/socket.h>
#include <sys/types.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <binder/BpBinder.h>
#include <binder/IBinder.h>
#include <binder/Parcel.h>

#include "ReadBlock.h"
#include "ReaderRole.h"
#include "SocketChannel.h"
#include "ThreadPool.h"
#include "WireFormat.h"

namespace android {
namespace binder_internal {

struct ThreadContext;

class Connection : public RefBase {
public:
    Connection(int fd, pid_t pid, uid_t uid, uint64_t id_) : channel(fd), peerPid(pid), peerUid(uid), id(id_) {}
    ~Connection() override {
        for (int fd : inFds) ::close(fd);
    }

    int fd() const { return channel.fd(); }

    // The write side closes once the peer, which closed its own, has every reply.
    void finishHalfClose() {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (state != State::kClosing) return;
        }
        if (callsInFlight.load() == 0 && !channel.hasOutput()) shutdown(fd(), SHUT_WR);
    }

    SocketChannel channel;
    const pid_t peerPid;
    const uid_t peerUid;
    const uint64_t id;
    bool accepted = false;  // set once, before the connection is shared
    // A lane: the connection whose objects, counts and one-way calls it
    // shares; set once, before the lane is shared. madeHere: opened by this
    // process for its own callers, read only by the caller that uses it.
    sp<Connection> base;
    bool madeHere = false;
    int64_t openedAt = 0;
    std::atomic<bool> helloSeen{false};
    // An accepted connection holds a place among those not yet greeted until
    // its greeting or its death gives it back, whichever comes first: a
    // greeting still being read as the connection dies gives nothing back twice.
    std::atomic<bool> holdsUngreetedPlace{false};

    std::mutex lock;  // guards the fields below
    // Open; closing (the peer ended its side in order: no more is read, the
    // replies of calls read before still go out); or dead.
    // Changed under the lock; read without it where a stale answer costs
    // only a frame that then fails.
    enum class State { kOpen, kClosing, kDead };
    std::atomic<State> state{State::kOpen};
    bool gone() const { return state != State::kOpen; }  // takes no new calls
    ReaderRole role;
    std::vector<ThreadContext*> waiters;
    // Calls waiting for replies; a null thread: its caller gave up on it.
    std::vector<std::pair<uint32_t, ThreadContext*>> pending;
    uint32_t nextSeq = 1;
    // One-way calls to the peer's objects not yet reported done, in counted
    // bytes per token; and those run here, not yet reported to the peer.
    std::unordered_map<uint64_t, size_t> onewaySent;
    std::unordered_map<uint64_t, size_t> onewayRun;
    bool onewayFullLogged = false;
    std::atomic<bool> onewayDropLogged{false};  // a one-way call of it was dropped here; told once
    // Of a connection that has lanes: all of them, and those made here that
    // no caller uses now.
    std::vector<sp<Connection>> lanes;
    std::vector<sp<Connection>> idleLanes;
    size_t lanesOpening = 0;
    // When the peer last did not take a lane up (0: never): calls share the
    // connection for a while, then a lane is tried again.
    int64_t lanesRefusedAt = 0;

    std::atomic<int64_t> lastReplyAt{0};  // when a reply last went out, for telling bursts
    std::atomic<int> callsInFlight{0};     // received calls not yet answered

    // Held with the reader role: a frame not yet complete.
    ReadBlock in;
    size_t inLen = 0;
    // Descriptors received and not yet claimed by their lane frame.
    std::vector<int> inFds;
};

// A connection that is dead from the start and holds no socket: what the
// proxies of a peer that cannot be reached, or that has died, name.
inline sp<Connection> deadConnection(pid_t pid, uid_t uid) {
    sp<Connection> dead = new Connection(-1, pid, uid, 0);
    dead->state = Connection::State::kDead;
    return dead;
}

// The connection whose objects and counts a connection's frames use.
inline const sp<Connection>& homeOf(const sp<Connection>& c) { return c->base != nullptr ? c->base : c; }

struct Incoming : ThreadPool::Work {
    enum Kind { kTransaction, kReply, kObituary };
    ~Incoming() override;

    Kind kind = kTransaction;
    sp<Connection> conn;
    sp<IBinder> target;
    uint64_t token = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    uint32_t seq = 0;
    int32_t targetTid = 0;
    status_t status = NO_ERROR;
    pid_t callerPid = 0;  // the sender of this very frame, from the kernel
    uid_t callerUid = 0;
    size_t cost = 0;      // counted against the one-way queue bounds
    std::vector<ChainLink> chain;
    Parcel parcel;
    sp<BpBinder> proxy;
};

// What a read brings, in the order it came.
using Items = std::vector<std::unique_ptr<Incoming>>;

}  // namespace binder_internal
}  // namespace android

#endif
