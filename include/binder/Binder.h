// BBinder, the local object that answers transactions, and BpRefBase, the
// holder of a remote binder that every proxy derives from.
#ifndef TVAGENT_BINDER_BINDER_H
#define TVAGENT_BINDER_BINDER_H

#include <atomic>
#include <map>
#include <mutex>

#include <binder/IBinder.h>

namespace android {

namespace binder_internal {
class ObjectManager;
}

class BBinder : public IBinder {
public:
    BBinder();

    virtual const String16& getInterfaceDescriptor() const;
    virtual bool isBinderAlive() const;
    virtual status_t pingBinder();
    virtual status_t dump(int fd, const Vector<String16>& args);

    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0);

    // A local object never dies while it is referenced: linking is refused.
    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                 uint32_t flags = 0);
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                   uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr);

    virtual void attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func);
    virtual void* findObject(const void* objectID) const;
    virtual void detachObject(const void* objectID);

    virtual BBinder* localBinder();

protected:
    virtual ~BBinder();

    // Answers the runtime's own codes (interface query, dump, system
    // properties); UNKNOWN_TRANSACTION for any other.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                uint32_t flags = 0);

private:
    BBinder(const BBinder&) = delete;
    BBinder& operator=(const BBinder&) = delete;

    friend class BinderExportAccess;
    // Name of this object on the wire once it has been sent out; 0 until then.
    std::atomic<uint64_t> mWireToken{0};
    binder_internal::ObjectManager* mObjects = nullptr;
    mutable std::mutex mObjectsLock;
};

class BpRefBase : public virtual RefBase {
protected:
    explicit BpRefBase(const sp<IBinder>& o);
    virtual ~BpRefBase();

    inline IBinder* remote() { return mRemote.get(); }
    inline IBinder* remote() const { return mRemote.get(); }

private:
    BpRefBase(const BpRefBase&) = delete;
    BpRefBase& operator=(const BpRefBase&) = delete;

    const sp<IBinder> mRemote;
};

}  // namespace android

#endif
