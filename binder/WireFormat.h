// The bytes the runtime puts on a socket: the flattened binder object inside
// parcels, and the frames that carry transactions, replies and reference
// counts between two processes. All little-endian; see docs/binder.md.
#ifndef TVAGENT_BINDER_WIREFORMAT_H
#define TVAGENT_BINDER_WIREFORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <binder/IBinder.h>

namespace android {
namespace binder_internal {

// A binder object inside a parcel: the owner process and the object's token
// there. Token 0 names the context manager's object.
struct FlatBinder {
    uint32_t kind;
    uint32_t ownerPid;
    uint64_t token;
};
static_assert(sizeof(FlatBinder) == 16, "flat binder is 16 bytes");

constexpr uint32_t kFlatBinderKind = B_PACK_CHARS('s', 'b', '*', 0x85);

// Largest transaction or reply body (parcel bytes plus its object table).
constexpr size_t kMaxTransactionBytes = 1024 * 1024;

// Lanes a connection may have: extra sockets between the same two processes
// that carry only synchronous calls and their replies, so that callers on
// several threads do not queue behind one socket. Objects and counts stay
// with the connection the lane belongs to.
constexpr size_t kMaxLanes = 8;

enum FrameCommand : uint32_t {
    CMD_HELLO = 1,        // first frame of a connection: magic and version
    CMD_TRANSACTION = 2,  // TransactionHeader, chain, data, offsets
    CMD_REPLY = 3,        // ReplyHeader, data, offsets
    CMD_RELEASE = 4,      // RefFrame: the sender drops count references
    CMD_TRANSFER = 5,     // RefFrame: the sender hands one reference to a third process
    CMD_CLAIM = 6,        // RefFrame: the sender takes up a reference handed to it
    CMD_ONEWAY_DONE = 7,  // RefFrame: one-way calls to token of count bytes have run
    CMD_LANE = 8,         // no body; carries a socket for the sender's synchronous calls (a lane)
};

struct FrameHeader {
    uint32_t length;  // bytes after this header
    uint32_t command;
};

constexpr uint32_t kHelloMagic = B_PACK_CHARS('T', 'V', 'B', 'N');
constexpr uint32_t kProtocolVersion = 1;

struct HelloFrame {
    uint32_t magic;
    uint32_t version;
};

// One link of a synchronous call chain: a thread that waits for a reply.
struct ChainLink {
    int32_t pid;
    int32_t tid;
};
constexpr uint32_t kMaxChainLinks = 16;

struct TransactionHeader {
    uint64_t token;      // target object in the receiving process
    uint32_t code;
    uint32_t flags;
    uint32_t seq;        // matched by the reply; 0 for one-way
    int32_t targetTid;   // the receiver's thread that waits in this chain, or 0
    uint32_t chainCount;
    uint32_t dataSize;
    uint32_t objectCount;
    uint32_t reserved;
};
static_assert(sizeof(TransactionHeader) == 40, "transaction header layout");

struct ReplyHeader {
    uint32_t seq;
    int32_t status;
    uint32_t dataSize;
    uint32_t objectCount;
};

struct RefFrame {
    uint64_t token;
    uint32_t count;
    uint32_t reserved;
};

}  // namespace binder_internal
}  // namespace android

#endif
