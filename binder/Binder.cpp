// IBinder's defaults, BBinder (the local object) and BpRefBase.
#include <binder/Binder.h>

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

#include "ObjectManager.h"
#include "Transport.h"

namespace android {

namespace binder_internal {
Transport* currentTransport();
}

IBinder::IBinder() = default;
IBinder::~IBinder() = default;

// These defaults let a caller ask any binder what it is without knowing its class: null or false
// means "not that kind", and subclasses override the one that applies.
sp<IInterface> IBinder::queryLocalInterface(const String16& /*descriptor*/) { return nullptr; }
bool IBinder::checkSubclass(const void* /*subclassID*/) const { return false; }
BBinder* IBinder::localBinder() { return nullptr; }
BpBinder* IBinder::remoteBinder() { return nullptr; }

BBinder::BBinder() = default;

BBinder::~BBinder() {
    // Only an object with a nonzero token is reported. The subclass parts are already destroyed
    // here, so the pointer can serve to identify the object but no longer reaches subclass
    // overrides.
    const uint64_t token = BinderExportAccess::token(this);
    if (token != 0) {
        if (binder_internal::Transport* t = binder_internal::currentTransport()) t->localDestroyed(this, token);
    }
    if (mObjects != nullptr) {
        mObjects->kill();
        delete mObjects;
    }
}

const String16& BBinder::getInterfaceDescriptor() const {
    // One shared static, so the returned reference stays valid after the object is gone.
    // Subclasses with an interface override this.
    static const String16 sEmptyDescriptor;
    return sEmptyDescriptor;
}

bool BBinder::isBinderAlive() const { return true; }
status_t BBinder::pingBinder() { return NO_ERROR; }
status_t BBinder::dump(int /*fd*/, const Vector<String16>& /*args*/) { return NO_ERROR; }

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // Handlers read from the start wherever the caller left the position. This moves the position
    // of a const parcel, so two threads must not transact with the same one at once.
    data.setDataPosition(0);
    status_t err = NO_ERROR;
    switch (code) {
        case PING_TRANSACTION:
            // Answered here without reaching onTransact. The ping result travels inside the reply,
            // while the call itself returns NO_ERROR.
            if (reply != nullptr) reply->writeInt32(pingBinder());
            break;
        default:
            err = onTransact(code, data, reply, flags);
            break;
    }
    // Rewound on failure too, so the caller reads the handler's output from its beginning.
    if (reply != nullptr) reply->setDataPosition(0);
    return err;
}

// Death links work on proxies only; code that may hold a local object has to expect this refusal.
status_t BBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) { return INVALID_OPERATION; }

status_t BBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
    return INVALID_OPERATION;
}

void BBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                           object_cleanup_func func) {
    std::lock_guard<std::mutex> lock(mObjectsLock);
    // Created on the first attach, so find and detach must cope with a null table.
    if (mObjects == nullptr) mObjects = new binder_internal::ObjectManager();
    mObjects->attach(objectID, object, cleanupCookie, func);
}

void* BBinder::findObject(const void* objectID) const {
    std::lock_guard<std::mutex> lock(mObjectsLock);
    return mObjects == nullptr ? nullptr : mObjects->find(objectID);
}

void BBinder::detachObject(const void* objectID) {
    std::lock_guard<std::mutex> lock(mObjectsLock);
    if (mObjects != nullptr) mObjects->detach(objectID);
}

BBinder* BBinder::localBinder() { return this; }

status_t BBinder::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t /*flags*/) {
    switch (code) {
        // The virtual call gives the subclass's descriptor; this is the answer
        // BpBinder::getInterfaceDescriptor asks for.
        case INTERFACE_TRANSACTION:
            if (reply != nullptr) reply->writeString16(getInterfaceDescriptor());
            return NO_ERROR;
        case DUMP_TRANSACTION: {
            // File descriptors do not travel over this transport: the object
            // dumps without one and only its status goes back.
            Vector<String16> args;
            const int32_t argc = data.readInt32();
            // The count comes from the sender, so the remaining data limits the loop as well: a
            // count of 5 with two strings present stops once nothing is left, and a negative count
            // reads none.
            for (int32_t i = 0; i < argc && data.dataAvail() > 0; i++) args.add(data.readString16());
            return dump(-1, args);
        }
        case SYSPROPS_TRANSACTION:
            return NO_ERROR;
        // Subclasses pass codes they don't handle down to here, and this status tells the caller
        // that nobody took the code.
        default:
            return UNKNOWN_TRANSACTION;
    }
}

BpRefBase::BpRefBase(const sp<IBinder>& o) : mRemote(o) {}
BpRefBase::~BpRefBase() = default;

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder() { return onAsBinder(); }
// The cast is needed because onAsBinder is not const; the result is still handed out as a pointer
// to const.
sp<const IBinder> IInterface::asBinder() const { return const_cast<IInterface*>(this)->onAsBinder(); }

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    // A virtual call on a null interface would be undefined, so null maps to a null binder. The
    // overload for strong pointers relies on this check.
    if (iface == nullptr) return nullptr;
    return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

}  // namespace android
