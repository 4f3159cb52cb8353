// The objects the kernel driver knows on this side: local objects it holds as
// nodes (with the counts it holds on them) and proxies of its handles (with
// their references and death notifications), and the objects of a buffer
// turned into binders and back. What the driver must be told about them
// (references taken, counts acknowledged, death notices done) is queued in the
// calling thread's commands, which leave with its next write.
#ifndef TVAGENT_BINDER_DRIVEROBJECTS_H
#define TVAGENT_BINDER_DRIVEROBJECTS_H

#include <stdint.h>

#include <mutex>
#include <unordered_map>

#include <binder/Binder.h>
#include <binder/BpBinder.h>

#include "DriverProtocol.h"

namespace android {
namespace binder_internal {

class DriverObjects {
public:
    // The local object the driver names by ptr, while it lives.
    sp<BBinder> local(uint64_t ptr);
    // The proxy of handle. A new one takes references of its own before the
    // buffer that named the handle is freed, and asks to hear of the owner's
    // death.
    sp<BpBinder> proxy(CommandWriter& out, int32_t handle);
    // The newest proxy of handle when it lives and its owner does; else null.
    sp<BpBinder> liveProxy(int32_t handle);
    bool isAlive(int32_t handle);

    // binder as the driver's object (a local object becomes a node); false
    // for a proxy that is not ours.
    bool flatten(const sp<IBinder>& binder, flat_binder_object* obj);
    // An object of a received buffer; null for kinds that do not travel here.
    sp<IBinder> unflatten(CommandWriter& out, const flat_binder_object& obj);

    // BR_INCREFS, BR_ACQUIRE, BR_RELEASE or BR_DECREFS for one of our nodes.
    // urgent: set when an acknowledgement the driver waits for was queued.
    void nodeCommand(CommandWriter& out, uint32_t cmd, const binder_ptr_cookie& pc, bool* urgent);
    void localDestroyed(uint64_t token);
    // BR_DEAD_BINDER: the proxy is dead and its references go back; the
    // proxy whose recipients are to be told, or null.
    sp<BpBinder> deadBinder(CommandWriter& out, uint64_t cookie);
    // The proxy's last strong reference went. True when its references and
    // death notification are to be given back (cookie: the notification's).
    bool proxyReleased(int32_t handle, BpBinder* proxy, uint64_t* cookie);

private:
    // A local object the driver knows as a node: named by the address of its
    // weak reference block, which stays valid while the driver holds a weak
    // reference (we take one for it), so an address is never reused under it.
    struct Node {
        RefBase::weakref_type* refs;
        BBinder* raw;  // null once the object is gone
        int driverWeak = 0;
        int driverStrong = 0;
        sp<BBinder> strong;  // held while the driver holds a strong reference
    };
    struct Proxy {
        int32_t handle;
        uint64_t cookie;  // of its death notification
        wp<BpBinder> weak;
        bool dead = false;  // its driver references went back with the death notice
    };

    std::mutex mLock;  // the tables below
    std::unordered_map<uint64_t, Node> mNodes;  // by weak reference block address
    std::unordered_map<BpBinder*, Proxy> mProxies;
    std::unordered_map<int32_t, BpBinder*> mCurrentProxy;  // newest proxy of each handle
    std::unordered_map<uint64_t, BpBinder*> mByCookie;
    uint64_t mNextCookie = 1;
};

}  // namespace binder_internal
}  // namespace android

#endif
