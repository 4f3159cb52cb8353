// The bounds and clocks the session's files share: read sizes, frame and
// queue limits, and the times that tell a burst of calls and a parked
// connection.
#ifndef TVAGENT_BINDER_SESSIONLIMITS_H
#define TVAGENT_BINDER_SESSIONLIMITS_H

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <chrono>

#include "WireFormat.h"

namespace android {
namespace binder_internal {

inline constexpr const char* kTag = "binder";
inline constexpr size_t kReadChunk = 64 * 1024;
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

// How a read ended without a fault: the peer closed its side (replies may
// still go out), or it went with bytes of ours unread (an exit all the same).
inline const char kPeerClosed[] = "";
inline const char kPeerReset[] = "";

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

}  // namespace binder_internal
}  // namespace android

#endif
