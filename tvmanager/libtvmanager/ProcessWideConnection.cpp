// The TV manager client's connection, one for the process: connect keeps its
// object in the global `sample`, the latest proxy replaces an earlier one,
// and every operation connects by itself when there is none
// (getITvManager). The rest of the client is generated from TvManager.iface.
#include "tvmanager/TvManager.h"

#include <binder/IPCThreadState.h>

namespace android {

namespace {
const serviceclient::ClientNames kNames = {"TvManager", "orvan.TvManager"};
}  // namespace

serviceclient::OpsSlot<TvManager>& sample = *new serviceclient::OpsSlot<TvManager>();

serviceclient::OpsSlot<TvManager>& TvManager::mCurrentTvManager = *new serviceclient::OpsSlot<TvManager>();
Mutex& TvManager::mLock = *new Mutex();
sp<ITvManagerService>& TvManager::mTvManagerService = *new sp<ITvManagerService>();
serviceclient::OpsSlot<ITvManager>& TvManager::mTvManager = *new serviceclient::OpsSlot<ITvManager>();
sp<TvManager::DeathNotifier>& TvManager::mDeathNotifier = *new sp<TvManager::DeathNotifier>();

TvManager::TvManager() {}

TvManager::~TvManager() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    mListener.clear();
}

const sp<ITvManagerService>& TvManager::getTvManagerService() {
    serviceclient::lookUpService(mLock, mTvManagerService, mDeathNotifier, kNames);
    return mTvManagerService;
}

sp<TvManager> TvManager::connect() {
    const sp<TvManager> c = new TvManager();
    sample.set(c);
    const sp<ITvManagerService> service =
        serviceclient::lookUpService(mLock, mTvManagerService, mDeathNotifier, kNames);
    if (service == nullptr) {
        sample.takeIf([&](const sp<TvManager>& s) { return s == c; });
        return nullptr;
    }
    // The later connect's proxy replaces an earlier one.
    const sp<ITvManager> ops = service->connect(c);
    mTvManager.set(ops);
    if (ops == nullptr) {
        sample.takeIf([&](const sp<TvManager>& s) { return s == c; });
        return nullptr;
    }
    ops->asBinder()->linkToDeath(c, nullptr, 0);
    return c;
}

void TvManager::disconnect() {
    const sp<ITvManager> ops = mTvManager.take();
    if (ops == nullptr) return;
    ops->disconnect();
    const sp<TvManager> linked = sample.get();
    if (linked != nullptr) ops->asBinder()->unlinkToDeath(linked);
}

sp<ITvManager> TvManager::getITvManager() {
    sp<ITvManager> tv = mTvManager.get();
    if (tv != nullptr) return tv;
    mCurrentTvManager.set(connect());
    return mTvManager.get();
}

sp<TvManager> TvManager::getTvManager() {
    return mCurrentTvManager.get();
}

void TvManager::binderDied(const wp<IBinder>& who) {
    // A proxy that a later connect replaced may die too: it must not take
    // the live connection with it.
    if (mTvManager.takeIf([&](const sp<ITvManager>& ops) { return ops->asBinder().get() == who.unsafe_get(); }))
        mCurrentTvManager.take();
    PostEvent_JqServiceDeadth(0, 0, 0);
}

TvManager::DeathNotifier::~DeathNotifier() {
    serviceclient::unwatchService(mLock, mTvManagerService, this);
}

void TvManager::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    serviceclient::forgetService(mLock, mTvManagerService);
}

}  // namespace android
