// The transport behind ProcessState, IPCThreadState, BpBinder and BBinder:
// what the classes above need from whatever carries transactions between
// processes. Two implement it, chosen once at start: the Unix sockets
// (SocketTransport) and the kernel driver (DriverTransport).
#ifndef TVAGENT_BINDER_TRANSPORT_H
#define TVAGENT_BINDER_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include <binder/Binder.h>
#include <binder/BpBinder.h>
#include <binder/Parcel.h>

#include "WireFormat.h"

namespace android {

// Reads and sets a local object's wire token for the transport.
class BinderExportAccess {
public:
    static uint64_t token(const BBinder* b) { return b->mWireToken.load(std::memory_order_acquire); }
    // Sets the token unless one is set already; returns the one in force.
    static uint64_t setToken(BBinder* b, uint64_t token) {
        uint64_t expected = 0;
        if (b->mWireToken.compare_exchange_strong(expected, token)) return token;
        return expected;
    }
};

namespace binder_internal {

struct ThreadContext;

class Transport {
public:
    virtual ~Transport() = default;

    virtual status_t transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags) = 0;

    // The wire form of a non-null binder written into a parcel.
    // False for a binder that is neither local nor a proxy of this transport.
    virtual bool flatten(const sp<IBinder>& binder, FlatBinder* out) = 0;

    virtual sp<IBinder> contextObject() = 0;
    virtual bool becomeContextManager(const sp<IBinder>& object) = 0;
    virtual bool isContextManager() const = 0;

    virtual sp<IBinder> strongProxyForHandle(int32_t handle) = 0;
    virtual bool isHandleAlive(int32_t handle) = 0;
    // A proxy lost its last strong reference: its references go back to the owner.
    virtual void proxyReleased(int32_t handle, BpBinder* proxy) = 0;
    // A local object that was sent out is being destroyed.
    virtual void localDestroyed(BBinder* binder, uint64_t token) = 0;

    virtual void startThreadPool() = 0;
    virtual void spawnPooledThread(bool isMain) = 0;
    virtual status_t setMaxThreads(size_t maxThreads) = 0;
    virtual size_t maxThreads() const = 0;
    virtual void joinThreadPool(bool isMain) = 0;
    // Sends what the calling thread has queued for the other side at once.
    virtual void flushCommands() {}

    // What the transport keeps per thread, made with the thread's
    // IPCThreadState and given back when the thread ends; none by default.
    virtual ThreadContext* newThreadContext() { return nullptr; }
    virtual void deleteThreadContext(ThreadContext* /*context*/) {}
};

}  // namespace binder_internal
}  // namespace android

#endif
