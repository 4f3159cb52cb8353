// BpBinder: the proxy of an object that lives in another process, named by a
// handle of this process's transport.
#ifndef TVAGENT_BINDER_BPBINDER_H
#define TVAGENT_BINDER_BPBINDER_H

#include <atomic>
#include <mutex>
#include <vector>

#include <binder/IBinder.h>

namespace android {

namespace binder_internal {
class ObjectManager;
}

class BpBinder : public IBinder {
public:
    explicit BpBinder(int32_t handle);

    inline int32_t handle() const { return mHandle; }

    virtual const String16& getInterfaceDescriptor() const;
    virtual bool isBinderAlive() const;
    virtual status_t pingBinder();
    virtual status_t dump(int fd, const Vector<String16>& args);

    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0);

    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                 uint32_t flags = 0);
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                   uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr);

    virtual void attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func);
    virtual void* findObject(const void* objectID) const;
    virtual void detachObject(const void* objectID);

    virtual BpBinder* remoteBinder();

    // Called by the runtime once, when the owner process has gone: marks the
    // proxy dead and tells every linked recipient, without holding locks.
    void sendObituary();

protected:
    virtual ~BpBinder();
    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);

private:
    struct Obituary {
        wp<DeathRecipient> recipient;
        void* cookie;
        uint32_t flags;
    };

    const int32_t mHandle;
    mutable std::mutex mLock;
    std::atomic<bool> mAlive{true};  // read by every call without the lock
    bool mObitsSent = false;
    std::vector<Obituary> mObituaries;
    binder_internal::ObjectManager* mObjects = nullptr;
    mutable String16 mDescriptorCache;
    mutable bool mDescriptorCached = false;
};

}  // namespace android

#endif
