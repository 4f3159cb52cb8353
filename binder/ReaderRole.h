// Who reads a connection next. One thread at a time holds the reader role;
// between reads the connection is watched by epoll (one-shot), parked with
// the thread that ran its last call (that thread reads it next, and it is
// out of the epoll set meanwhile), or neither. A holder that an event was
// left to re-arms the watch when it lets go.
// Each change is a named step, so that no impossible combination (parked and
// in the epoll set, a re-arm owed with nobody holding the role) can be
// written. Guarded by the connection's lock.
#ifndef TVAGENT_BINDER_READERROLE_H
#define TVAGENT_BINDER_READERROLE_H

#include <stdint.h>

namespace android {
namespace binder_internal {

struct ThreadContext;

class ReaderRole {
public:
    enum class Holder {
        kFree,
        kHeld,
        kHeldOwesRearm,  // an event came while held: the holder re-arms the watch
    };
    enum class Watch {
        kNone,    // not in the epoll set
        kEpoll,   // in the epoll set, armed or fired
        kParked,  // out of the set; its parker reads it next
    };

    bool held() const { return mHolder != Holder::kFree; }
    bool parked() const { return mWatch == Watch::kParked; }
    int64_t parkedAt() const { return mParkedAt; }

    // A caller takes the role to read its reply; false when it is held.
    bool take() {
        if (held()) return false;
        mHolder = Holder::kHeld;
        return true;
    }
    // The connection became readable (epoll, or its parker came back): takes
    // the role, or leaves the re-arm to its holder and returns false.
    bool takeForEvent() {
        if (held()) {
            mHolder = Holder::kHeldOwesRearm;
            return false;
        }
        mHolder = Holder::kHeld;
        return true;
    }
    // Lets go; true when the connection must be watched again: the role came
    // from epoll, or an event was left to this holder.
    bool release(bool fromEpoll) {
        const bool rearm = fromEpoll || mHolder == Holder::kHeldOwesRearm;
        mHolder = Holder::kFree;
        return rearm;
    }
    // Lets go and parks the connection with t; true when it must leave the
    // epoll set.
    bool park(ThreadContext* t, int64_t now) {
        const bool wasWatched = mWatch == Watch::kEpoll;
        mHolder = Holder::kFree;
        mWatch = Watch::kParked;
        mParkedBy = t;
        mParkedAt = now;
        return wasWatched;
    }
    // The parker comes back for it; false when it is not (or no longer) t's.
    bool unpark(ThreadContext* t) {
        if (mWatch != Watch::kParked || mParkedBy != t) return false;
        leavePark();
        return true;
    }
    // Parked too long: taken from its parker. True when the caller must
    // watch it again; false when a holder now owes the re-arm.
    bool handBack() {
        leavePark();
        if (held()) {
            mHolder = Holder::kHeldOwesRearm;
            return false;
        }
        return true;
    }
    // Entering the epoll set (false: it is there already, to be re-armed).
    bool watch() {
        const bool add = mWatch != Watch::kEpoll;
        leavePark();
        mWatch = Watch::kEpoll;
        return add;
    }

private:
    void leavePark() {
        mWatch = Watch::kNone;
        mParkedBy = nullptr;
        mParkedAt = 0;
    }

    Holder mHolder = Holder::kFree;
    Watch mWatch = Watch::kNone;
    ThreadContext* mParkedBy = nullptr;
    int64_t mParkedAt = 0;
};

}  // namespace binder_internal
}  // namespace android

#endif
