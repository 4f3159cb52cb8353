// The service manager's proxy and stub, and defaultServiceManager().
#include <binder/IServiceManager.h>

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <unistd.h>

#include <mutex>

namespace android {

namespace binder_internal {
// Pause between two lookups of getService; tests shorten it.
unsigned (*getServiceSleep)(unsigned) = ::sleep;
}

// The client side: each call is packed into a Parcel that starts with the interface token,
// followed by the arguments in the order in which BnServiceManager::onTransact reads them. A
// change to one side's order must be made on the other too.
class BpServiceManager : public BpInterface<IServiceManager> {
public:
    explicit BpServiceManager(const sp<IBinder>& impl) : BpInterface<IServiceManager>(impl) {}

    // Polls with checkService up to five times and pauses after each miss, so with the default
    // sleep a missing service costs the caller about five seconds before it gets null.
    sp<IBinder> getService(const String16& name) const override {
        for (int n = 0; n < 5; n++) {
            sp<IBinder> svc = checkService(name);
            if (svc != nullptr) return svc;
            __android_log_print(ANDROID_LOG_INFO, "ServiceManager", "Waiting for service %s...\n",
                                String8(name).string());
            binder_internal::getServiceSleep(1);
        }
        return nullptr;
    }

    sp<IBinder> checkService(const String16& name) const override {
        Parcel data, reply;
        data.writeInterfaceToken(IServiceManager::getInterfaceDescriptor());
        data.writeString16(name);
        remote()->transact(CHECK_SERVICE_TRANSACTION, data, &reply);
        return reply.readStrongBinder();
    }

    status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) override {
        Parcel data, reply;
        data.writeInterfaceToken(IServiceManager::getInterfaceDescriptor());
        data.writeString16(name);
        data.writeStrongBinder(service);
        data.writeInt32(allowIsolated ? 1 : 0);
        // Two results are folded into one: a failed transaction returns its own error, and only a
        // delivered one has a reply from which to read the status addService gave on the other
        // side.
        const status_t err = remote()->transact(ADD_SERVICE_TRANSACTION, data, &reply);
        return err == NO_ERROR ? reply.readExceptionCode() : err;
    }

    // Fetches one name per transaction, counting up until a call fails. With three services,
    // indexes 0 to 2 succeed and index 3 gets NAME_NOT_FOUND, which ends the loop after four
    // calls. Another error ends it in the same way, with the names gathered so far.
    Vector<String16> listServices() override {
        Vector<String16> res;
        for (int32_t n = 0;; n++) {
            Parcel data, reply;
            data.writeInterfaceToken(IServiceManager::getInterfaceDescriptor());
            data.writeInt32(n);
            if (remote()->transact(LIST_SERVICES_TRANSACTION, data, &reply) != NO_ERROR) break;
            res.add(reply.readString16());
        }
        return res;
    }
};

IMPLEMENT_META_INTERFACE(ServiceManager, "android.os.IServiceManager")

status_t BnServiceManager::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    switch (code) {
        case GET_SERVICE_TRANSACTION:
        case CHECK_SERVICE_TRANSACTION: {
            // Takes the interface token off the front of the data, so it has to come before the
            // argument reads.
            CHECK_INTERFACE(IServiceManager, data, reply);
            const String16 name = data.readString16();
            reply->writeStrongBinder(code == GET_SERVICE_TRANSACTION ? getService(name) : checkService(name));
            return NO_ERROR;
        }
        case ADD_SERVICE_TRANSACTION: {
            CHECK_INTERFACE(IServiceManager, data, reply);
            const String16 name = data.readString16();
            const sp<IBinder> b = data.readStrongBinder();
            const bool allowIsolated = data.readInt32() != 0;
            // The outcome of addService travels inside the reply; the NO_ERROR returned below says
            // only that the call was handled.
            reply->writeInt32(addService(name, b, allowIsolated));
            return NO_ERROR;
        }
        case LIST_SERVICES_TRANSACTION: {
            CHECK_INTERFACE(IServiceManager, data, reply);
            const int32_t n = data.readInt32();
            const Vector<String16> list = listServices();
            // This refusal is the end marker that the proxy's listServices counts on.
            if (n < 0 || static_cast<size_t>(n) >= list.size()) return NAME_NOT_FOUND;
            reply->writeString16(list[n]);
            return NO_ERROR;
        }
        default:
            return BBinder::onTransact(code, data, reply, flags);
    }
}

// The lock is held across the lookup, so threads that arrive together share one manager instead of
// each asking for it. If the lookup yields null, null is stored and returned, and the next call
// tries again.
sp<IServiceManager> defaultServiceManager() {
    static std::mutex lock;
    static sp<IServiceManager>* manager = new sp<IServiceManager>();  // lives to the end
    std::lock_guard<std::mutex> guard(lock);
    // A manager that went away is looked up again, so one that restarts is found.
    if (*manager != nullptr && IInterface::asBinder(*manager)->isBinderAlive()) return *manager;
    *manager = interface_cast<IServiceManager>(ProcessState::self()->getContextObject(nullptr));
    return *manager;
}

}  // namespace android
