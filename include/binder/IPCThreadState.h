// IPCThreadState: a thread's view of binder calls: who is calling it, the
// transactions it sends and its turn in the thread pool.
#ifndef TVAGENT_BINDER_IPCTHREADSTATE_H
#define TVAGENT_BINDER_IPCTHREADSTATE_H

#include <stdint.h>
#include <sys/types.h>

#include <binder/Parcel.h>
#include <binder/ProcessState.h>

namespace android {

namespace binder_internal {
struct ThreadContext;
class CallingContext;
class SocketTransport;
class DriverTransport;
}

class IPCThreadState {
public:
    static IPCThreadState* self();
    static IPCThreadState* selfOrNull();

    sp<ProcessState> process();

    // The sender of the transaction being served, from the credentials the
    // kernel attached to it; this process's own ids outside a transaction.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;
    int64_t clearCallingIdentity();
    void restoreCallingIdentity(int64_t token);

    void setStrictModePolicy(int32_t policy);
    int32_t getStrictModePolicy() const;
    void setLastTransactionBinderFlags(int32_t flags);
    int32_t getLastTransactionBinderFlags() const;

    // Sends the reference releases and buffer frees this thread has queued
    // (on the driver; over sockets they leave at once).
    void flushCommands();

    // Serves incoming transactions and death notices on this thread for ever.
    void joinThreadPool(bool isMain = true);

    status_t transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags);

    binder_internal::ThreadContext& context() { return *mContext; }

private:
    IPCThreadState();
    ~IPCThreadState();
    IPCThreadState(const IPCThreadState&) = delete;
    IPCThreadState& operator=(const IPCThreadState&) = delete;
    static void threadDestructor(void* st);

    friend class binder_internal::CallingContext;
    friend class binder_internal::SocketTransport;
    friend class binder_internal::DriverTransport;
    const sp<ProcessState> mProcess;
    int32_t mStrictModePolicy = 0;
    int32_t mLastTransactionBinderFlags = 0;
    pid_t mCallingPid;
    uid_t mCallingUid;
    binder_internal::ThreadContext* mContext;
};

}  // namespace android

#endif
