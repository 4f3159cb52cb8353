// Fuzzes the socket transport's frame reader with bytes from a made-up peer.
#include <binder/ProcessState.h>
#include <stdlib.h>

#include <cstdint>

#include "SocketTransport.h"

using namespace android;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/tvbinder-fuzz-XXXXXX";
    setenv("BINDER_SOCKET_DIR", mkdtemp(tmpl), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<binder_internal::SocketTransport&>(ProcessState::self()->transport()).feedFrames(data, size);
    return 0;
}
