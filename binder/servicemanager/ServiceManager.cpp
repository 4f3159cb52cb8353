// The service directory: names to binders, checked registrations, and
// services dropped when their process dies.
#include "ServiceManager.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <unistd.h>

#include <vector>

namespace android {

namespace {
// Keeps a map from service name to binder under one mutex and answers lookups, registrations and
// listings from it. addService checks the caller, stores the binder and, for a remote one, links
// to its death so that binderDied can remove it later. A lookup that finds a dead binder removes
// the entry itself without waiting for that notice. References leaving the map are held in locals
// that outlive the lock, because releasing the last one may run other code.
constexpr const char* kTag = "servicemanager";
constexpr size_t kMaxNameLength = 127;
}  // namespace

sp<IBinder> ServiceManager::getService(const String16& name) const { return checkService(name); }

sp<IBinder> ServiceManager::checkService(const String16& name) const {
    sp<IBinder> dead;  // released outside the lock
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mServices.find(name);
    if (it == mServices.end()) return nullptr;
    if (!it->second->isBinderAlive()) {
        // Its death notice is on its way; do not hand out a dead object meanwhile.
        dead = it->second;
        mServices.erase(it);
        return nullptr;
    }
    return it->second;
}

status_t ServiceManager::addService(const String16& name, const sp<IBinder>& service, bool /*allowIsolated*/) {
    const uid_t uid = IPCThreadState::self()->getCallingUid();
    const String8 name8(name);
    // Permission comes before the argument checks, so a refused caller gets PERMISSION_DENIED even
    // with a null service.
    if (uid != getuid() && uid != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "add_service('%s') uid=%d - PERMISSION DENIED\n",
                            name8.string(), static_cast<int>(uid));
        return PERMISSION_DENIED;
    }
    // A name of 127 UTF-16 units is accepted, one of 128 refused.
    if (service == nullptr || name.size() == 0 || name.size() > kMaxNameLength) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "add_service('%s') uid=%d - BAD VALUE\n", name8.string(),
                            static_cast<int>(uid));
        return BAD_VALUE;
    }
    sp<IBinder> previous;
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mServices.find(name);
        if (it != mServices.end()) {
            previous = it->second;
            it->second = service;
        } else {
            mServices.emplace(name, service);
        }
    }
    if (previous != nullptr && previous != service && previous->remoteBinder() != nullptr) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "add_service('%s') uid=%d - ALREADY REGISTERED, OVERRIDE\n",
                            name8.string(), static_cast<int>(uid));
    }
    // A local binder lives in this process and needs no death notice. Registering the same binder
    // again under the same name adds no second link.
    if (service->remoteBinder() != nullptr && previous != service) {
        service->linkToDeath(sp<IBinder::DeathRecipient>(this));
    }
    return NO_ERROR;
}

Vector<String16> ServiceManager::listServices() {
    Vector<String16> names;
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& [name, binder] : mServices) names.add(name);
    return names;
}

void ServiceManager::binderDied(const wp<IBinder>& who) {
    std::vector<sp<IBinder>> gone;  // released outside the lock
    std::lock_guard<std::mutex> lock(mLock);
    for (auto it = mServices.begin(); it != mServices.end();) {
        // One binder may be registered under several names, so the scan goes on after a match.
        if (it->second == who) {
            __android_log_print(ANDROID_LOG_INFO, kTag, "service '%s' died\n", String8(it->first).string());
            gone.push_back(it->second);
            it = mServices.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace android
