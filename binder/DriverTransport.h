// The kernel driver transport: transactions, references and death notices go
// through a binder device (/dev/binder, or BINDER_DEVICE). The driver routes
// nested calls to the waiting thread, orders one-way calls per object, counts
// references and reports the death of a process; this side talks to it from
// each thread (its commands and the driver's returns, calls and replies),
// keeps its objects and proxies in DriverObjects, and a pool of looper
// threads.
#ifndef TVAGENT_BINDER_DRIVERTRANSPORT_H
#define TVAGENT_BINDER_DRIVERTRANSPORT_H

#include <atomic>
#include <mutex>
#include <string>

#include "DriverObjects.h"
#include "DriverProtocol.h"
#include "ThreadPool.h"
#include "Trace.h"
#include "Transport.h"

namespace android {
namespace binder_internal {

struct DriverThread;

class DriverTransport : public Transport {
public:
    // The device to use: BINDER_DEVICE, else /dev/binder.
    static std::string devicePath();

    DriverTransport();
    ~DriverTransport() override;
    // False when the device could not be opened; the process then has no binder.
    bool open(const std::string& path);

    status_t transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags) override;
    bool flatten(const sp<IBinder>& binder, FlatBinder* out) override;
    sp<IBinder> contextObject() override;
    bool becomeContextManager(const sp<IBinder>& object) override;
    bool isContextManager() const override;
    sp<IBinder> strongProxyForHandle(int32_t handle) override;
    bool isHandleAlive(int32_t handle) override;
    void proxyReleased(int32_t handle, BpBinder* proxy) override;
    void localDestroyed(BBinder* binder, uint64_t token) override;
    void startThreadPool() override;
    void spawnPooledThread(bool isMain) override;
    status_t setMaxThreads(size_t maxThreads) override;
    size_t maxThreads() const override;
    void joinThreadPool(bool isMain) override;

    // Sends the commands this thread has queued (buffer frees, releases).
    void flushCommands() override;
    // The thread's last words to the driver, when it ends.
    void threadExit(DriverThread& t);

private:
    DriverThread& thread();
    int talk(DriverThread& t, bool doRead);
    status_t waitForResponse(DriverThread& t, Parcel* reply, bool wantReply);
    bool nextReturn(DriverThread& t, uint32_t* cmd, const uint8_t** payload, size_t* size);
    void executeReturn(DriverThread& t, uint32_t cmd, const uint8_t* payload, size_t size);
    void executeTransaction(DriverThread& t, const binder_transaction_data& tr);
    void sendReply(DriverThread& t, const Parcel& reply, status_t status);
    status_t readParcel(DriverThread& t, const binder_transaction_data& tr, Parcel* out, const char** err);

    DriverDevice mDevice;
    bool mOpen = false;
    const pid_t mPid;
    Trace mTrace;

    DriverObjects mObjects;

    mutable std::mutex mLock;  // the context manager below
    sp<IBinder> mContextObject;
    bool mIsContextManager = false;

    // The process's pool: its threads are loopers that wait in the driver,
    // which picks the thread for each call, so its work queue stays unused.
    mutable ThreadPool mPool{nullptr};
};

}  // namespace binder_internal
}  // namespace android

#endif
