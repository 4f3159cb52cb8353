// Bytes to frames, by the wire format alone.
#include "FrameDecoder.h"

#include <binder/IBinder.h>
#include <string.h>

#include "ParcelAccess.h"
#include "SessionLimits.h"

namespace android {
namespace binder_internal {

namespace {

const char* decodeTransaction(const uint8_t* body, size_t len, const DecodeState& state, DecodedFrame* f) {
    TransactionHeader& h = f->call;
    if (len < sizeof h) return "short transaction";
    memcpy(&h, body, sizeof h);
    const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
    if (h.chainCount > kMaxChainLinks || payload > kMaxTransactionBytes ||
        sizeof h + uint64_t(h.chainCount) * sizeof(ChainLink) + payload != len) {
        return "malformed transaction";
    }
    const bool oneway = (h.flags & IBinder::FLAG_ONEWAY) != 0;
    if (oneway && state.lane) return "one-way call on a lane";
    if (!oneway && h.seq == 0) return "call without sequence number";
    f->chain = body + sizeof h;
    f->data = f->chain + h.chainCount * sizeof(ChainLink);
    f->dataSize = h.dataSize;
    f->offsets.resize(h.objectCount);
    if (h.objectCount != 0) memcpy(f->offsets.data(), f->data + h.dataSize, h.objectCount * sizeof(uint32_t));
    return ParcelAccess::checkObjectTable(f->data, f->dataSize, f->offsets.data(), f->offsets.size());
}

const char* decodeReply(const uint8_t* body, size_t len, DecodedFrame* f) {
    ReplyHeader& h = f->reply;
    if (len < sizeof h) return "short reply";
    memcpy(&h, body, sizeof h);
    const uint64_t payload = uint64_t(h.dataSize) + uint64_t(h.objectCount) * sizeof(uint32_t);
    if (payload > kMaxTransactionBytes || sizeof h + payload != len) return "malformed reply";
    f->data = body + sizeof h;
    f->dataSize = h.dataSize;
    f->offsets.resize(h.objectCount);
    if (h.objectCount != 0) memcpy(f->offsets.data(), f->data + h.dataSize, h.objectCount * sizeof(uint32_t));
    return ParcelAccess::checkObjectTable(f->data, f->dataSize, f->offsets.data(), f->offsets.size());
}

const char* decodeBody(uint32_t command, const uint8_t* body, size_t len, const DecodeState& state,
                       DecodedFrame* f) {
    f->command = command;
    if (!state.greeted) {
        HelloFrame hello;
        if (command != CMD_HELLO || len != sizeof hello) return "no greeting";
        memcpy(&hello, body, sizeof hello);
        if (hello.magic != kHelloMagic || hello.version != kProtocolVersion) return "unknown protocol";
        f->kind = DecodedFrame::Kind::kHello;
        return nullptr;
    }
    // A lane carries synchronous calls and their replies, nothing else.
    if (state.lane && command != CMD_TRANSACTION && command != CMD_REPLY) return "frame not carried by a lane";
    switch (command) {
        case CMD_TRANSACTION:
            f->kind = DecodedFrame::Kind::kTransaction;
            return decodeTransaction(body, len, state, f);
        case CMD_REPLY:
            f->kind = DecodedFrame::Kind::kReply;
            return decodeReply(body, len, f);
        case CMD_LANE:
            f->kind = DecodedFrame::Kind::kLane;
            return len != 0 ? "malformed lane frame" : nullptr;
        case CMD_RELEASE:
        case CMD_TRANSFER:
        case CMD_CLAIM:
        case CMD_ONEWAY_DONE:
            f->kind = DecodedFrame::Kind::kRef;
            if (len != sizeof f->ref) return "malformed reference frame";
            memcpy(&f->ref, body, sizeof f->ref);
            return nullptr;
        default:
            return "unknown command";
    }
}

}  // namespace

size_t DecodedFrame::cost() const { return dataSize + offsets.size() * sizeof(uint32_t) + kOnewayOverhead; }

DecodeResult decodeFrame(const uint8_t* data, size_t len, const DecodeState& state, DecodedFrame* frame,
                         size_t* used, const char** error) {
    FrameHeader h;
    if (len < sizeof h) return DecodeResult::kIncomplete;
    memcpy(&h, data, sizeof h);
    if (h.length > kMaxFrameBody) {
        *error = "oversized frame";
        return DecodeResult::kError;
    }
    if (len - sizeof h < h.length) return DecodeResult::kIncomplete;
    // Nothing of an earlier frame stays (the offsets keep their room).
    frame->chain = nullptr;
    frame->data = nullptr;
    frame->dataSize = 0;
    frame->offsets.clear();
    if (const char* wrong = decodeBody(h.command, data + sizeof h, h.length, state, frame)) {
        *error = wrong;
        return DecodeResult::kError;
    }
    *used = sizeof h + h.length;
    return DecodeResult::kFrame;
}

}  // namespace binder_internal
}  // namespace android
