// The bounds and clocks the session's files share: read sizes, frame and
// queue limits, the times that tell a burst of calls and a parked
// connection, and the names of what the epoll set watches.
#ifndef TVAGENT_BINDER_SESSIONLIMITS_H
#define TVAGENT_BINDER_SESSIONLIMITS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>

#include "WireFormat.h"

namespace android {
namespace binder_internal {

inline constexpr const char* kTag = "binder";
inline constexpr size_t kReadChunk = 64 * 1024;
// A call's or reply's parcel of at least this many bytes that ends a read
// takes the block it was read into instead of a copy; a smaller one is
// cheaper to copy than the thread's next block is to allocate.
inline constexpr size_t kAdoptBytes = 1024;
inline constexpr size_t kMaxFrameBody =
        sizeof(TransactionHeader) + kMaxChainLinks * sizeof(ChainLink) + kMaxTransactionBytes;
// One-way calls to one object that a sender may have waiting at the owner, in
// counted bytes (parcel, object table and what a queued call costs besides),
// as the driver bounds asynchronous buffer space; a call beyond that fails at
// the sender. The owner reports calls done in batches.
inline constexpr size_t kOnewayOverhead = 256;
inline constexpr size_t kOnewayQueueBytes = 2 * 1024 * 1024;
// One-way calls waiting in a receiving process in all, as the driver bounds a
// process's whole asynchronous space, shared fairly: one user may hold at
// most half of it, one sender process a quarter (more than the bound per
// object, so a sender that keeps to that never meets it). A call beyond is
// dropped at the owner and reported done, so its sender may send again.
inline constexpr size_t kOnewayProcessBytes = 16 * 1024 * 1024;
inline constexpr size_t kOnewayUserBytes = kOnewayProcessBytes / 2;
inline constexpr size_t kOnewayPeerBytes = kOnewayProcessBytes / 4;
// Synchronous calls one connection may have running or waiting here: far more
// than a process has threads, so only a peer that pipelines calls without
// waiting for the replies reaches it.
inline constexpr int kMaxCallsInFlight = 1024;
// A connection left unwatched while its one-way calls run is watched again
// after this long, so a slow or blocking handler cannot hold up later frames.
inline constexpr auto kParkLimit = std::chrono::milliseconds(5);
// A call that comes this soon after the last reply on its connection is taken
// for part of a burst: the thread that serves it keeps the connection and
// waits on it for the next call.
inline constexpr int64_t kBurstGapNs = 1000 * 1000;
// Output that may wait for a peer that does not read: two of the largest
// frames. Beyond that the peer is dropped, and no thread ever waits for it.
inline constexpr size_t kMaxOutputBytes = 2 * (sizeof(FrameHeader) + kMaxFrameBody);
// The owner reports one-way calls done to their sender in batches this large.
inline constexpr size_t kOnewayReportBytes = 64 * 1024;
// How long a caller that reads its own connection waits on that socket alone
// before it watches its wake-up eventfd (and, without a pool, the other
// sockets) too: what comes for it by another way waits at most this long.
inline constexpr int kDirectWaitMicros = 2000;

// A peer that did not take a lane up (its descriptors, or its share of
// lanes, were used up) may take one later: calls share the connection for
// this long, then a lane is tried again.
inline constexpr int64_t kLaneRetryNs = 1000LL * 1000 * 1000;

// What an epoll event names besides a connection's reads (by its id).
inline constexpr uint64_t kWorkId = 1;
inline constexpr uint64_t kListenPidId = 2;
inline constexpr uint64_t kListenCtxId = 3;
inline constexpr uint64_t kParkTimerId = 4;
inline constexpr uint64_t kHandshakeTimerId = 5;
inline constexpr uint64_t kOutputBit = 1ULL << 63;  // an output watch, not the connection's reads

// Why reading a connection stopped: it did not (kNone), the peer closed its
// side in order (replies may still go out), it went with bytes of ours
// unread (an exit all the same), or a fault, whose reason is logged when the
// connection is dropped. Assigning a reason makes it a fault.
enum class ReadEnd { kNone, kClosed, kReset, kFault };
struct ReadError {
    ReadEnd end = ReadEnd::kNone;
    const char* reason = nullptr;

    ReadError& operator=(const char* why) {
        end = ReadEnd::kFault;
        reason = why;
        return *this;
    }
    explicit operator bool() const { return end != ReadEnd::kNone; }
};

// Times the shipped program keeps; the tests shorten them through the
// environment (BINDER_SEND_TIMEOUT_MS, BINDER_HANDSHAKE_TIMEOUT_MS).
struct SessionTimes {
    int sendTimeoutMs = 10000;      // a blocked write to a peer that takes nothing
    int handshakeTimeoutMs = 5000;  // a connection that sends no greeting
};

inline void armTimer(int fd, int64_t ns) {
    itimerspec its{};
    its.it_value.tv_sec = ns / 1000000000;
    its.it_value.tv_nsec = ns % 1000000000;
    if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
    timerfd_settime(fd, 0, &its, nullptr);
}

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

}  // namespace binder_internal
}  // namespace android

#endif
