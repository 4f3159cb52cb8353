// Bytes to frames, by the wire format alone.
#include "FrameDecoder.h"

#include <binder/IBinder.h>
#include <string.h>

#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

namespace {

// Runs last in decoding a call or reply, since it reads the parcel bytes and offsets that the
// decoder has already set in the frame. The session later copies an object from each offset
// without checking again.
DecodeError checkTable(const DecodedFrame& f) {
    switch (ParcelAccess::checkObjectTable(f.data, f.dataSize, f.offsets.data(), f.offsets.size())) {
        case ParcelAccess::TableCheck::kGood:
            return DecodeError::kNone;
        case ParcelAccess::TableCheck::kBadOffset:
            return DecodeError::kBadObjectOffset;
        case ParcelAccess::TableCheck::kBadObject:
            return DecodeError::kBadObject;
    }
    return DecodeError::kBadObject;
}

// The body is a header, the chain links, the parcel bytes and the object table, back to back.
// Chain and data are left pointing into body, so the frame is usable only while those bytes stay
// in place.
DecodeError decodeTransaction(const uint8_t* body, size_t len, const DecodeState& state, DecodedFrame* f) {
    TransactionHeader& h = f->call;
    if (len < sizeof h) return DecodeError::kShortTransaction;
    memcpy(&h, body, sizeof h);
    // Summed in 64 bits so that a huge count cannot wrap where size_t has 32: 0x40000000 objects
    // come to 4 GiB, not 0. With 100 parcel bytes and 2 objects the payload is 108.
    const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
    // The sizes must add up to exactly len, neither short nor with bytes left over. The pointers,
    // the resize and the copy below rely on this to stay inside the body.
    if (h.chainCount > kMaxChainLinks || payload > kMaxTransactionBytes ||
        sizeof h + uint64_t(h.chainCount) * sizeof(ChainLink) + payload != len) {
        return DecodeError::kMalformedTransaction;
    }
    const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
    if (oneway && state.lane) return DecodeError::kOnewayOnLane;
    // A two-way call needs a nonzero number because its reply carries it back; a one-way call may
    // leave it 0.
    if (!oneway && h.seq == 0) return DecodeError::kCallWithoutSequence;
    f->chain = body + sizeof h;
    f->data = f->chain + h.chainCount * sizeof(ChainLink);
    f->dataSize = h.dataSize;
    f->offsets.resize(h.objectCount);
    // The table is copied because it follows parcel bytes of any length and may be unaligned. An
    // empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (h.objectCount != 0) memcpy(f->offsets.data(), f->data + h.dataSize, h.objectCount * sizeof(uint32_t));
    return checkTable(*f);
}

DecodeError decodeReply(const uint8_t* body, size_t len, DecodedFrame* f) {
    ReplyHeader& h = f->reply;
    if (len < sizeof h) return DecodeError::kShortReply;
    memcpy(&h, body, sizeof h);
    const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
    if (payload > kMaxTransactionBytes || sizeof h + payload != len) return DecodeError::kMalformedReply;
    f->data = body + sizeof h;
    f->dataSize = h.dataSize;
    f->offsets.resize(h.objectCount);
    if (h.objectCount != 0) memcpy(f->offsets.data(), f->data + h.dataSize, h.objectCount * sizeof(uint32_t));
    return checkTable(*f);
}

DecodeError decodeBody(uint32_t command, const uint8_t* body, size_t len, const DecodeState& state,
                       DecodedFrame* f) {
    f->command = command;
    // The decoder only reads this flag. The session sets it on acting on the greeting and passes a
    // fresh state for the next frame, so a call in the same read as the greeting is accepted. A
    // second greeting is an error.
    if (!state.greeted) {
        HelloFrame hello;
        if (command != CMD_HELLO || len != sizeof hello) return DecodeError::kNoGreeting;
        memcpy(&hello, body, sizeof hello);
        if (hello.magic != kHelloMagic || hello.version != kProtocolVersion) return DecodeError::kUnknownProtocol;
        f->kind = DecodedFrame::Kind::kHello;
        return DecodeError::kNone;
    }
    // A lane carries synchronous calls and their replies, nothing else.
    if (state.lane && command != CMD_TRANSACTION && command != CMD_REPLY) return DecodeError::kNotOnLane;
    switch (command) {
        case CMD_TRANSACTION:
            f->kind = DecodedFrame::Kind::kTransaction;
            return decodeTransaction(body, len, state, f);
        case CMD_REPLY:
            f->kind = DecodedFrame::Kind::kReply;
            return decodeReply(body, len, f);
        case CMD_LANE:
            f->kind = DecodedFrame::Kind::kLane;
            return len != 0 ? DecodeError::kMalformedLane : DecodeError::kNone;
        case CMD_RELEASE:
        case CMD_TRANSFER:
        case CMD_CLAIM:
        case CMD_ONEWAY_DONE:
            // These four share one layout; f->command, set above, tells the session which was
            // meant.
            f->kind = DecodedFrame::Kind::kRef;
            if (len != sizeof f->ref) return DecodeError::kMalformedRef;
            memcpy(&f->ref, body, sizeof f->ref);
            return DecodeError::kNone;
        default:
            return DecodeError::kUnknownCommand;
    }
}

}  // namespace

const char* describe(DecodeError error) {
    switch (error) {
        case DecodeError::kNone: return "no error";
        case DecodeError::kOversizedFrame: return "oversized frame";
        case DecodeError::kNoGreeting: return "no greeting";
        case DecodeError::kUnknownProtocol: return "unknown protocol";
        case DecodeError::kNotOnLane: return "frame not carried by a lane";
        case DecodeError::kUnknownCommand: return "unknown command";
        case DecodeError::kShortTransaction: return "short transaction";
        case DecodeError::kMalformedTransaction: return "malformed transaction";
        case DecodeError::kOnewayOnLane: return "one-way call on a lane";
        case DecodeError::kCallWithoutSequence: return "call without sequence number";
        case DecodeError::kShortReply: return "short reply";
        case DecodeError::kMalformedReply: return "malformed reply";
        case DecodeError::kMalformedLane: return "malformed lane frame";
        case DecodeError::kMalformedRef: return "malformed reference frame";
        case DecodeError::kBadObjectOffset: return "bad object offset";
        case DecodeError::kBadObject: return "bad object";
    }
    return "unknown error";
}

// A parcel of 100 bytes with 2 objects costs 108 plus the fixed overhead; chain links are not
// counted.
size_t DecodedFrame::cost() const { return dataSize + offsets.size() * sizeof(uint32_t) + kOnewayOverhead; }

DecodeResult decodeFrame(const uint8_t* data, size_t len, const DecodeState& state, DecodedFrame* frame,
                         size_t* used, DecodeError* error) {
    FrameHeader h;
    if (len < sizeof h) return DecodeResult::kIncomplete;
    memcpy(&h, data, sizeof h);
    // Tested before completeness, so an oversized frame is refused once its header is in, without
    // waiting for the body.
    if (h.length > kMaxFrameBody) {
        *error = DecodeError::kOversizedFrame;
        return DecodeResult::kError;
    }
    // The subtraction cannot wrap, as len is at least the header size here. *error stays
    // untouched, which is how parseFrames tells an unfinished frame from a bad one.
    if (len - sizeof h < h.length) return DecodeResult::kIncomplete;
    // Nothing of an earlier frame stays (the offsets keep their room).
    frame->chain = nullptr;
    frame->data = nullptr;
    frame->dataSize = 0;
    frame->offsets.clear();
    const DecodeError wrong = decodeBody(h.command, data + sizeof h, h.length, state, frame);
    if (wrong != DecodeError::kNone) {
        *error = wrong;
        return DecodeResult::kError;
    }
    *used = sizeof h + h.length;
    return DecodeResult::kFrame;
}

}  // namespace binder_internal
}  // namespace android
