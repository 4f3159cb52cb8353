// ProcessState: the process's one binder state: its transport, its handles to
// remote objects, the context manager and the thread pool.
#ifndef TVAGENT_BINDER_PROCESSSTATE_H
#define TVAGENT_BINDER_PROCESSSTATE_H

#include <stddef.h>

#include <binder/IBinder.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/String8.h>

namespace android {

namespace binder_internal {
class Transport;
}

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    // The service manager's object (handle 0), or null when it cannot be reached.
    sp<IBinder> getContextObject(const sp<IBinder>& caller);

    // Makes this process the context manager with object as handle 0.
    void setContextObject(const sp<IBinder>& object);
    bool becomeContextManager();
    bool isContextManager() const;

    // Starts the first pool thread; more are spawned on demand up to the
    // maximum. Calling it again does nothing.
    void startThreadPool();
    void spawnPooledThread(bool isMain);
    status_t setThreadPoolMaxThreadCount(size_t maxThreads);
    size_t getThreadPoolMaxThreadCount() const;
    void giveThreadPoolName();

    sp<IBinder> getStrongProxyForHandle(int32_t handle);
    wp<IBinder> getWeakProxyForHandle(int32_t handle);
    void expungeHandle(int32_t handle, IBinder* binder);

    // The transport behind the classes; internal to the runtime.
    binder_internal::Transport& transport() const { return *mTransport; }

private:
    ProcessState();
    ~ProcessState();
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    binder_internal::Transport* mTransport;
};

}  // namespace android

#endif
