// Nodes and proxies of the driver transport, their counts and death notices.
#include "DriverObjects.h"

#include <android/log.h>
#include <string.h>

#include "Transport.h"

namespace android {
namespace binder_internal {

// Turns binders into the driver's objects and back, and keeps the tables that the driver's
// reference and death messages are matched against. Outgoing binders pass through flatten, which
// records a local object as a node; incoming ones pass through unflatten, which looks that node up
// again or finds or makes a proxy. The driver's counts on nodes arrive through nodeCommand, and a
// proxy ends through deadBinder, proxyReleased or one after the other. One mutex guards the
// tables, and commands are only queued in the caller's writer, so the caller has to send them.
sp<BBinder> DriverObjects::local(uint64_t ptr) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mNodes.find(ptr);
    if (it == mNodes.end() || it->second.raw == nullptr) return nullptr;
    // The object may be on its way out; only a successful promotion counts.
    if (!it->second.refs->attemptIncStrong(this)) return nullptr;
    // The count taken by attemptIncStrong keeps the object alive until b holds its own. Given back
    // only then, it cannot be the last one and destroy the object under mLock.
    sp<BBinder> b = it->second.raw;
    it->second.raw->decStrong(this);
    return b;
}

sp<BpBinder> DriverObjects::proxy(CommandWriter& out, int32_t handle) {
    std::lock_guard<std::mutex> lock(mLock);
    auto cur = mCurrentProxy.find(handle);
    if (cur != mCurrentProxy.end() && !mProxies[cur->second].dead) {
        // Promotion fails for a proxy whose last strong reference went but whose proxyReleased has
        // not run yet. A fresh proxy then takes over the handle, while the old entry stays in
        // mProxies for its own release.
        sp<BpBinder> p = mProxies[cur->second].weak.promote();
        if (p != nullptr) return p;
    }
    sp<BpBinder> p = new BpBinder(handle);
    // Cookies count up from 1 and are not reused, so a late death notice for a released proxy
    // finds nothing in mByCookie instead of hitting a newer proxy of the same handle.
    const uint64_t cookie = mNextCookie++;
    mProxies[p.get()] = Proxy{handle, cookie, p, false};
    mCurrentProxy[handle] = p.get();
    mByCookie[cookie] = p.get();
    const uint32_t h = static_cast<uint32_t>(handle);
    out.put(BC_INCREFS, h);
    out.put(BC_ACQUIRE, h);
    binder_handle_cookie hc;
    hc.handle = h;
    hc.cookie = cookie;
    out.put(BC_REQUEST_DEATH_NOTIFICATION, hc);
    return p;
}

sp<BpBinder> DriverObjects::liveProxy(int32_t handle) {
    std::lock_guard<std::mutex> lock(mLock);
    auto cur = mCurrentProxy.find(handle);
    // Values of mCurrentProxy are keys of mProxies, since proxyReleased removes both under one
    // lock, so the index operator finds an entry here and adds none.
    if (cur == mCurrentProxy.end() || mProxies[cur->second].dead) return nullptr;
    return mProxies[cur->second].weak.promote();
}

bool DriverObjects::isAlive(int32_t handle) {
    std::lock_guard<std::mutex> lock(mLock);
    auto cur = mCurrentProxy.find(handle);
    return cur != mCurrentProxy.end() && !mProxies[cur->second].dead;
}

bool DriverObjects::flatten(const sp<IBinder>& binder, flat_binder_object* obj) {
    memset(obj, 0, sizeof *obj);
    if (binder == nullptr) {
        obj->hdr.type = BINDER_TYPE_BINDER;
        return true;
    }
    if (BBinder* local = binder->localBinder()) {
        RefBase::weakref_type* refs = local->getWeakRefs();
        const uint64_t ptr = reinterpret_cast<uintptr_t>(refs);
        // The token is the node's key, by which localDestroyed later finds this entry. Flattening
        // the same object again reaches the same entry and leaves the driver's counts in it alone.
        BinderExportAccess::setToken(local, ptr);
        {
            std::lock_guard<std::mutex> lock(mLock);
            auto& node = mNodes[ptr];
            node.refs = refs;
            node.raw = local;
        }
        obj->hdr.type = BINDER_TYPE_BINDER;
        obj->binder = ptr;
        obj->cookie = reinterpret_cast<uintptr_t>(local);
        return true;
    }
    if (BpBinder* proxy = binder->remoteBinder()) {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mProxies.find(proxy);
        if (it == mProxies.end()) return false;
        // A dead proxy's handle may already name another object: it travels as null.
        if (it->second.dead) {
            obj->hdr.type = BINDER_TYPE_BINDER;
            return true;
        }
        obj->hdr.type = BINDER_TYPE_HANDLE;
        obj->handle = static_cast<uint32_t>(proxy->handle());
        return true;
    }
    return false;
}

sp<IBinder> DriverObjects::unflatten(CommandWriter& out, const flat_binder_object& obj) {
    switch (obj.hdr.type) {
        case BINDER_TYPE_BINDER:
        case BINDER_TYPE_WEAK_BINDER:
            return local(obj.binder);
        case BINDER_TYPE_HANDLE:
        case BINDER_TYPE_WEAK_HANDLE:
            return proxy(out, static_cast<int32_t>(obj.handle));
        default:
            return nullptr;
    }
}

void DriverObjects::nodeCommand(CommandWriter& out, uint32_t cmd, const binder_ptr_cookie& pc, bool* urgent) {
    // Work that can run a destructor waits until mLock is released: dropping the last strong
    // reference can destroy the object, whose end comes back through localDestroyed and would lock
    // mLock again.
    sp<BBinder> drop;
    RefBase::weakref_type* decWeak = nullptr;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mNodes.find(pc.ptr);
        if (it != mNodes.end()) {
            Node& node = it->second;
            switch (cmd) {
                case BR_INCREFS:
                    node.refs->incWeak(this);
                    node.driverWeak++;
                    break;
                case BR_ACQUIRE:
                    node.driverStrong++;
                    // All strong counts of the driver share one sp, taken only while none is held.
                    // After two acquires the first release leaves a count of 1 and the object
                    // stays held; the second moves the sp out.
                    if (node.strong == nullptr && node.raw != nullptr && node.refs->attemptIncStrong(this)) {
                        node.strong = node.raw;
                        node.raw->decStrong(this);
                    }
                    break;
                case BR_RELEASE:
                    if (node.driverStrong > 0 && --node.driverStrong == 0) drop = std::move(node.strong);
                    break;
                case BR_DECREFS:
                    if (node.driverWeak > 0) {
                        node.driverWeak--;
                        decWeak = node.refs;
                        // The entry goes only when both sides are done: the driver's weak count is
                        // 0 and the object is gone. If the object still lives, localDestroyed
                        // erases the entry later.
                        if (node.driverWeak == 0 && node.raw == nullptr) mNodes.erase(it);
                    }
                    break;
            }
        } else {
            __android_log_print(ANDROID_LOG_WARN, "binder", "reference command for an unknown object\n");
        }
    }
    // The driver waits for these before it counts the node as held.
    // Until these arrive the driver holds the node itself, so a peer's
    // release could never free the object.
    if (cmd == BR_INCREFS) out.put(BC_INCREFS_DONE, pc);
    if (cmd == BR_ACQUIRE) out.put(BC_ACQUIRE_DONE, pc);
    if (cmd == BR_INCREFS || cmd == BR_ACQUIRE) *urgent = true;
    drop.clear();
    if (decWeak != nullptr) decWeak->decWeak(this);
}

void DriverObjects::localDestroyed(uint64_t token) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mNodes.find(token);
    if (it == mNodes.end()) return;
    if (it->second.driverWeak == 0) {
        mNodes.erase(it);
    } else {
        it->second.raw = nullptr;
    }
}

sp<BpBinder> DriverObjects::deadBinder(CommandWriter& out, uint64_t cookie) {
    sp<BpBinder> proxy;
    int32_t handle = -1;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mByCookie.find(cookie);
        if (it != mByCookie.end()) {
            Proxy& p = mProxies[it->second];
            if (!p.dead) handle = p.handle;
            p.dead = true;
            proxy = p.weak.promote();
            auto cur = mCurrentProxy.find(p.handle);
            // A newer proxy may have taken over the handle, and its entry must survive the older
            // one's end.
            if (cur != mCurrentProxy.end() && cur->second == it->second) mCurrentProxy.erase(cur);
            mByCookie.erase(it);
        }
    }
    out.put(BC_DEAD_BINDER_DONE, static_cast<binder_uintptr_t>(cookie));
    // The references of a dead object serve nothing; given back now, its
    // handle is free again. That matters for handle 0: a new context
    // manager gets handle 0 only once the old one's reference is gone.
    if (handle >= 0) {
        out.put(BC_RELEASE, static_cast<uint32_t>(handle));
        out.put(BC_DECREFS, static_cast<uint32_t>(handle));
    }
    return proxy;
}

bool DriverObjects::proxyReleased(int32_t handle, BpBinder* proxy, uint64_t* cookie) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mProxies.find(proxy);
    if (it == mProxies.end()) return false;
    const bool dead = it->second.dead;
    *cookie = it->second.cookie;
    mByCookie.erase(*cookie);
    auto cur = mCurrentProxy.find(handle);
    if (cur != mCurrentProxy.end() && cur->second == proxy) mCurrentProxy.erase(cur);
    mProxies.erase(it);
    return !dead;  // a dead one's references went back with the death notice
}

}  // namespace binder_internal
}  // namespace android
