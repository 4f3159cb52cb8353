// BpBinder: transactions go through the transport by handle; death recipients
// are told once, outside any lock.
#include <binder/BpBinder.h>

#include <binder/IPCThreadState.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include "ObjectManager.h"
#include "Transport.h"

namespace android {

namespace binder_internal {
Transport* currentTransport();
}

BpBinder::BpBinder(int32_t handle) : mHandle(handle) {}

BpBinder::~BpBinder() {
    if (mObjects != nullptr) {
        mObjects->kill();
        delete mObjects;
    }
}

void BpBinder::onFirstRef() {}

// RefBase calls this before the destructor runs, so the proxy is still whole when the transport
// gets it.
void BpBinder::onLastStrongRef(const void* /*id*/) {
    if (binder_internal::Transport* t = binder_internal::currentTransport()) t->proxyReleased(mHandle, this);
}

const String16& BpBinder::getInterfaceDescriptor() const {
    {
        // The lock is dropped before the remote call: that call may block, and sendObituary and
        // linkToDeath need the same mutex.
        std::lock_guard<std::mutex> lock(mLock);
        if (mDescriptorCached) return mDescriptorCache;
    }
    Parcel send, reply;
    const status_t err = const_cast<BpBinder*>(this)->transact(INTERFACE_TRANSACTION, send, &reply);
    std::lock_guard<std::mutex> lock(mLock);
    // Two threads may both have asked. The first answer stays, because references to the cached
    // string may already be in use. After a failure nothing is marked as cached, so the next call
    // asks again.
    if (err == NO_ERROR && !mDescriptorCached) {
        mDescriptorCache = reply.readString16();
        mDescriptorCached = true;
    }
    return mDescriptorCache;
}

bool BpBinder::isBinderAlive() const {
    // The local flag settles the answer without the transport once sendObituary has run; otherwise
    // the transport is asked about the handle.
    if (!mAlive.load(std::memory_order_acquire)) return false;
    return ProcessState::self()->transport().isHandleAlive(mHandle);
}

status_t BpBinder::pingBinder() {
    Parcel send, reply;
    return transact(PING_TRANSACTION, send, &reply);
}

status_t BpBinder::dump(int /*fd*/, const Vector<String16>& args) {
    Parcel send, reply;
    // The count goes first, then the strings, in the order BBinder::onTransact reads them: two
    // arguments are sent as 2, first, second. The descriptor is not sent.
    send.writeInt32(static_cast<int32_t>(args.size()));
    for (size_t i = 0; i < args.size(); i++) send.writeString16(args[i]);
    return transact(DUMP_TRANSACTION, send, &reply);
}

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (!mAlive.load(std::memory_order_acquire)) return DEAD_OBJECT;
    return IPCThreadState::self()->transact(mHandle, code, data, reply, flags);
}

status_t BpBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t flags) {
    if (recipient == nullptr) return BAD_VALUE;
    std::lock_guard<std::mutex> lock(mLock);
    // Checked under the lock that sendObituary holds while it takes the list, so a recipient is
    // either in that list or refused here, never silently lost. Linking the same recipient twice
    // adds two entries, and both are told.
    if (mObitsSent) return DEAD_OBJECT;
    mObituaries.push_back(Obituary{recipient, cookie, flags});
    return NO_ERROR;
}

status_t BpBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t flags,
                                 wp<DeathRecipient>* outRecipient) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObitsSent) return DEAD_OBJECT;
    for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
        // Cookie and flags must both match, while a null recipient matches any. Only the first
        // match is removed, so a recipient linked twice has to be unlinked twice.
        if (it->cookie == cookie && it->flags == flags &&
            (recipient == nullptr || it->recipient == recipient)) {
            // Copied out before the erase, which destroys the entry.
            if (outRecipient != nullptr) *outRecipient = it->recipient;
            mObituaries.erase(it);
            return NO_ERROR;
        }
    }
    return NAME_NOT_FOUND;
}

void BpBinder::sendObituary() {
    std::vector<Obituary> obits;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Cleared before any recipient is told, so a transact made from binderDied already gets
        // DEAD_OBJECT.
        mAlive.store(false, std::memory_order_release);
        if (mObitsSent) return;
        mObitsSent = true;
        // Swapping the list out lets recipients run unlocked: one that calls unlinkToDeath gets
        // DEAD_OBJECT, where holding this mutex would deadlock.
        obits.swap(mObituaries);
    }
    const wp<IBinder> who(this);
    for (const Obituary& o : obits) {
        // The list holds recipients weakly, so one that is already gone is skipped, and the
        // promoted pointer keeps a live one in place during its call.
        const sp<DeathRecipient> r = o.recipient.promote();
        if (r != nullptr) r->binderDied(who);
    }
}

void BpBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                            object_cleanup_func func) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObjects == nullptr) mObjects = new binder_internal::ObjectManager();
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BpBinder::findObject(const void* objectID) const {
    // The lock covers the lookup only, not the later use of the returned pointer.
    std::lock_guard<std::mutex> lock(mLock);
    return mObjects == nullptr ? nullptr : mObjects->find(objectID);
}

void BpBinder::detachObject(const void* objectID) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mObjects != nullptr) mObjects->detach(objectID);
}

BpBinder* BpBinder::remoteBinder() { return this; }

}  // namespace android
