// The opt-in transaction trace (BINDER_TRACE): one line per transaction and
// reply with the parcel bytes in hex.
#ifndef TVAGENT_BINDER_TRACE_H
#define TVAGENT_BINDER_TRACE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

namespace android {
namespace binder_internal {

class Trace {
public:
    Trace();
    bool enabled() const { return mOut != nullptr; }
    // direction: "send-call", "recv-call", "send-reply" or "recv-reply".
    void line(const char* direction, pid_t peer, pid_t owner, uint64_t token, uint32_t code,
              uint32_t flags, const int32_t* status, const uint8_t* data, size_t size);

private:
    FILE* mOut = nullptr;
};

}  // namespace binder_internal
}  // namespace android

#endif
