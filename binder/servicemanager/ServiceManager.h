// The service directory kept by the servicemanager daemon.
#ifndef TVAGENT_SERVICEMANAGER_SERVICEMANAGER_H
#define TVAGENT_SERVICEMANAGER_SERVICEMANAGER_H

#include <binder/IServiceManager.h>

#include <map>
#include <mutex>

namespace android {

class ServiceManager : public BnServiceManager, public IBinder::DeathRecipient {
public:
    // The directory never waits: lookups answer at once.
    sp<IBinder> getService(const String16& name) const override;
    sp<IBinder> checkService(const String16& name) const override;
    // Only a caller with this daemon's uid, or root, may register.
    status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) override;
    Vector<String16> listServices() override;

    // A registered service's process has gone: its names are dropped.
    void binderDied(const wp<IBinder>& who) override;

private:
    mutable std::mutex mLock;
    mutable std::map<String16, sp<IBinder>> mServices;
};

}  // namespace android

#endif
