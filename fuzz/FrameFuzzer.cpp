// Fuzzes the socket transport's frame decoder with the bytes of a made-up
// peer, decoded frame after frame as a connection's reader would (the state
// following each greeting), once as a connection and once as a lane.
#include <stdlib.h>

#include <cstdint>

#include "FrameDecoder.h"

using namespace android::binder_internal;

namespace {

void decodeAll(const uint8_t* data, size_t size, bool lane) {
    DecodeState state;
    state.lane = lane;
    size_t off = 0;
    DecodedFrame frame;
    for (;;) {
        size_t used = 0;
        DecodeError error = DecodeError::kNone;
        const DecodeResult r = decodeFrame(data + off, size - off, state, &frame, &used, &error);
        if (r != DecodeResult::kFrame) {
            if ((r == DecodeResult::kError) != (error != DecodeError::kNone)) abort();
            return;
        }
        if (used < sizeof(FrameHeader) || used > size - off) abort();
        // What a frame points at lies inside it.
        const uint8_t* begin = data + off;
        const uint8_t* end = begin + used;
        if (frame.data != nullptr && (frame.data < begin || frame.data + frame.dataSize > end)) abort();
        if (frame.kind == DecodedFrame::Kind::kHello) state.greeted = true;
        off += used;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeAll(data, size, false);
    decodeAll(data, size, true);
    return 0;
}
