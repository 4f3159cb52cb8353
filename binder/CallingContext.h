// The calling context of an incoming call on the thread that serves it: the
// caller's pid and uid, the call's flags and the strict-mode policy, set for
// the call and restored after it, whichever transport carried the call.
#ifndef TVAGENT_BINDER_CALLINGCONTEXT_H
#define TVAGENT_BINDER_CALLINGCONTEXT_H

#include <stdint.h>
#include <sys/types.h>

#include <binder/IPCThreadState.h>

namespace android {
namespace binder_internal {

class CallingContext {
public:
    CallingContext(IPCThreadState* ipc, pid_t pid, uid_t uid, uint32_t flags)
        : mIpc(ipc),
          mPid(ipc->mCallingPid),
          mUid(ipc->mCallingUid),
          mFlags(ipc->mLastTransactionBinderFlags),
          mPolicy(ipc->mStrictModePolicy) {
        ipc->mCallingPid = pid;
        ipc->mCallingUid = uid;
        ipc->mLastTransactionBinderFlags = static_cast<int32_t>(flags);
    }
    ~CallingContext() {
        mIpc->mCallingPid = mPid;
        mIpc->mCallingUid = mUid;
        mIpc->mLastTransactionBinderFlags = mFlags;
        mIpc->mStrictModePolicy = mPolicy;
    }
    CallingContext(const CallingContext&) = delete;
    CallingContext& operator=(const CallingContext&) = delete;

private:
    IPCThreadState* const mIpc;
    const pid_t mPid;
    const uid_t mUid;
    const int32_t mFlags;
    const int32_t mPolicy;
};

}  // namespace binder_internal
}  // namespace android

#endif
