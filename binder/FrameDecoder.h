// The first step of what comes in on a connection: bytes to frames, each
// checked against the wire format alone (a size that adds up, a known
// command, the greeting first, only calls and replies on a lane, an object
// table of the right form). It knows no objects, calls or threads: the
// session carries out what a frame asks for, and ends the connection on an
// error.
#ifndef TVAGENT_BINDER_FRAMEDECODER_H
#define TVAGENT_BINDER_FRAMEDECODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "WireFormat.h"

namespace android {
namespace binder_internal {

struct DecodedFrame {
    enum class Kind { kHello, kTransaction, kReply, kRef, kLane };
    Kind kind = Kind::kHello;
    uint32_t command = 0;
    TransactionHeader call{};  // kTransaction
    ReplyHeader reply{};       // kReply
    RefFrame ref{};            // kRef: RELEASE, TRANSFER, CLAIM or ONEWAY_DONE
    // kTransaction: the chain's links, in the frame's bytes (unaligned).
    const uint8_t* chain = nullptr;
    // kTransaction, kReply: the parcel bytes, in the frame, and the object
    // table, checked against them.
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    std::vector<uint32_t> offsets;
    // Counted against the one-way bounds: parcel, object table and what a
    // queued call costs besides.
    size_t cost() const;
};

// What decoding needs to know of its connection.
struct DecodeState {
    bool greeted = false;  // its greeting came
    bool lane = false;     // it is a lane a peer gave this process, or one made here
};

enum class DecodeResult { kFrame, kIncomplete, kError };

// What is wrong with a frame that ends its connection.
enum class DecodeError {
    kNone,
    kOversizedFrame,
    kNoGreeting,
    kUnknownProtocol,
    kNotOnLane,  // a frame other than a call or reply on a lane
    kUnknownCommand,
    kShortTransaction,
    kMalformedTransaction,
    kOnewayOnLane,
    kCallWithoutSequence,
    kShortReply,
    kMalformedReply,
    kMalformedLane,
    kMalformedRef,
    kBadObjectOffset,
    kBadObject,
};
// The line logged when the connection is dropped for it.
const char* describe(DecodeError error);

// Decodes the frame at the start of data. kFrame: *frame holds it and *used
// its length; kIncomplete: the frame is not all there yet; kError: *error
// says what is wrong, and nothing after it can be read.
DecodeResult decodeFrame(const uint8_t* data, size_t len, const DecodeState& state, DecodedFrame* frame,
                         size_t* used, DecodeError* error);

}  // namespace binder_internal
}  // namespace android

#endif
