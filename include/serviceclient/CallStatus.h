// How a caller learns that a client operation did not reach its service: every
// operation of every client leaves, for the calling thread, the outcome of its
// call. NO_ERROR means the service answered (whatever it answered); otherwise
// NO_INIT (the client holds no connection, nothing was sent), DEAD_OBJECT or
// another transport status (the transaction failed), NOT_ENOUGH_DATA (the
// reply held fewer values than the operation reads), INVALID_OPERATION (the
// operation never reaches a service). The operation's own result stays what
// it always was, zero values included; this is beside it.
#pragma once

#include <utils/Errors.h>

namespace android {
namespace serviceclient {

inline status_t& lastCallStatusSlot() {
    static thread_local status_t status = NO_ERROR;
    return status;
}

// The outcome of the calling thread's latest client operation.
inline status_t lastCallStatus() { return lastCallStatusSlot(); }
inline bool lastCallReached() { return lastCallStatusSlot() == NO_ERROR; }
inline void noteCallStatus(status_t status) { lastCallStatusSlot() = status; }

}  // namespace serviceclient

namespace wire {

// Raised by a reader that finds the parcel shorter than the value it reads.
inline bool& shortReadFlag() {
    static thread_local bool ranShort = false;
    return ranShort;
}
inline void noteShortRead() { shortReadFlag() = true; }

// A proxy's transaction: made with the transport's status before the reply is
// read, it notes the call's outcome when the proxy returns, after every read of
// the reply (those of its return statement included).
class CallOutcome {
public:
    explicit CallOutcome(status_t transport) : mTransport(transport) { shortReadFlag() = false; }
    ~CallOutcome() {
        serviceclient::noteCallStatus(mTransport != NO_ERROR ? mTransport
                                      : shortReadFlag()      ? NOT_ENOUGH_DATA
                                                             : NO_ERROR);
    }
    status_t transport() const { return mTransport; }

    CallOutcome(const CallOutcome&) = delete;
    CallOutcome& operator=(const CallOutcome&) = delete;

private:
    const status_t mTransport;
};

}  // namespace wire
}  // namespace android
