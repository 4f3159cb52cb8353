// IPCThreadState: one per thread, kept in thread-specific storage.
#include <binder/IPCThreadState.h>

#include <pthread.h>
#include <unistd.h>

#include "Transport.h"

namespace android {

namespace {
// Gives each thread its own IPCThreadState, made by the first self() and deleted by the key's
// destructor when the thread ends. The object holds the thread's calling identity, which starts as
// this process's own pid and uid, and a context obtained from the process's transport.
// Transactions, flushing and joining the thread pool go straight on to that transport.
pthread_key_t gThreadKey;
pthread_once_t gThreadKeyOnce = PTHREAD_ONCE_INIT;
}  // namespace

IPCThreadState* IPCThreadState::self() {
    pthread_once(&gThreadKeyOnce, [] { pthread_key_create(&gThreadKey, threadDestructor); });
    auto* st = static_cast<IPCThreadState*>(pthread_getspecific(gThreadKey));
    if (st == nullptr) {
        st = new IPCThreadState();
        pthread_setspecific(gThreadKey, st);
    }
    return st;
}

// Creates the key as well, since this may be the first call in the process, but leaves a thread
// without state as it is and returns null.
IPCThreadState* IPCThreadState::selfOrNull() {
    pthread_once(&gThreadKeyOnce, [] { pthread_key_create(&gThreadKey, threadDestructor); });
    return static_cast<IPCThreadState*>(pthread_getspecific(gThreadKey));
}

void IPCThreadState::threadDestructor(void* st) { delete static_cast<IPCThreadState*>(st); }

// The context is obtained through mProcess, so the class must declare mProcess before mContext:
// members are initialized in declaration order.
IPCThreadState::IPCThreadState()
    : mProcess(ProcessState::self()),
      mCallingPid(getpid()),
      mCallingUid(getuid()),
      mContext(mProcess->transport().newThreadContext()) {}

IPCThreadState::~IPCThreadState() {
    if (mContext != nullptr) mProcess->transport().deleteThreadContext(mContext);
}

sp<ProcessState> IPCThreadState::process() { return mProcess; }

pid_t IPCThreadState::getCallingPid() const { return mCallingPid; }
uid_t IPCThreadState::getCallingUid() const { return mCallingUid; }

// Packs the uid into the high 32 bits and the pid into the low 32: uid 10001 and pid 1234 give
// 0x2711000004D2. The caller keeps the token for restoreCallingIdentity.
int64_t IPCThreadState::clearCallingIdentity() {
    const int64_t token = (static_cast<int64_t>(mCallingUid) << 32) | static_cast<uint32_t>(mCallingPid);
    mCallingPid = getpid();
    mCallingUid = getuid();
    return token;
}

void IPCThreadState::restoreCallingIdentity(int64_t token) {
    // Shifting as unsigned brings in zeros from the top, whatever the token's sign.
    mCallingUid = static_cast<uid_t>(static_cast<uint64_t>(token) >> 32);
    mCallingPid = static_cast<pid_t>(static_cast<uint32_t>(token));
}

void IPCThreadState::setStrictModePolicy(int32_t policy) { mStrictModePolicy = policy; }
int32_t IPCThreadState::getStrictModePolicy() const { return mStrictModePolicy; }
void IPCThreadState::setLastTransactionBinderFlags(int32_t flags) { mLastTransactionBinderFlags = flags; }
int32_t IPCThreadState::getLastTransactionBinderFlags() const { return mLastTransactionBinderFlags; }

void IPCThreadState::flushCommands() { mProcess->transport().flushCommands(); }

void IPCThreadState::joinThreadPool(bool isMain) { mProcess->transport().joinThreadPool(isMain); }

status_t IPCThreadState::transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                  uint32_t flags) {
    return mProcess->transport().transact(handle, code, data, reply, flags);
}

}  // namespace android
