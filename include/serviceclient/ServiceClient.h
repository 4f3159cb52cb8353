// The connection pattern the five service clients share: bounded lookup of the
// service by name, connect, disconnect, the deaths of the operations object and
// of the service object, and event forwarding outside the lock. Each client
// keeps its own members under the names its users know and calls these.
#pragma once

#include <android/log.h>
#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <binder/IServiceManager.h>
#include <serviceclient/CallStatus.h>
#include <utils/Mutex.h>
#include <utils/String16.h>

#include <unistd.h>

#include <mutex>
#include <utility>

namespace android {
namespace serviceclient {

// Names of one client: its log tag, which also builds its lookup messages, and
// the name its service registers under.
struct ClientNames {
    const char* tag;
    const char* serviceName;
};

// At most three requests to the service manager, half a second apart.
constexpr int kLookupRetries = 2;
constexpr useconds_t kLookupPauseUs = 500000;

// A client's operations proxy. A death notice clears it on a binder thread
// while operations read it on theirs, so it is read and written under a lock
// of its own (never the class-wide one, which a lookup holds for seconds).
// Every operation reads it once with get(); an empty slot notes "not
// connected" as the calling thread's call outcome (CallStatus.h), and a proxy
// that is there notes its transaction's outcome in its place.
template <typename IOps>
class OpsSlot {
public:
    sp<IOps> get() const {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mOps == nullptr) noteCallStatus(NO_INIT);
        return mOps;
    }
    void set(const sp<IOps>& ops) {
        std::lock_guard<std::mutex> guard(mMutex);
        mOps = ops;
    }
    sp<IOps> take() {
        std::lock_guard<std::mutex> guard(mMutex);
        return std::exchange(mOps, nullptr);
    }
    // Clears the slot only when what it holds passes pred (never a null one),
    // so that a late clear cannot drop what another thread has put there since.
    template <typename Pred>
    bool takeIf(Pred pred) {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mOps == nullptr || !pred(mOps)) return false;
        mOps.clear();
        return true;
    }

private:
    mutable std::mutex mMutex;
    sp<IOps> mOps;
};

// The service lookup. Holds lock throughout, pauses included, so that a second
// caller waits and then finds the cached result.
template <typename IService, typename Notifier>
sp<IService> lookUpService(Mutex& lock, sp<IService>& cached, sp<Notifier>& notifier,
                           const ClientNames& names) {
    Mutex::Autolock _l(lock, nullptr, nullptr, 0);
    if (cached != nullptr) return cached;
    const sp<IServiceManager> sm = defaultServiceManager();
    sp<IBinder> binder;
    for (int attempt = 0;; ++attempt) {
        if (sm != nullptr) binder = sm->getService(String16(names.serviceName));
        if (binder != nullptr || attempt >= kLookupRetries) break;
        __android_log_print(ANDROID_LOG_WARN, names.tag, "%sService not published, waiting...\n",
                            names.tag);
        usleep(kLookupPauseUs);
    }
    if (binder != nullptr) {
        if (notifier == nullptr) notifier = new Notifier();
        binder->linkToDeath(notifier, nullptr, 0);
        cached = interface_cast<IService>(binder);
    }
    if (cached == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, names.tag, "Can't get orvan.%s service!\n", names.tag);
    }
    return cached;
}

// The service object died: forget it, so that the next lookup asks again.
template <typename IService>
void forgetService(Mutex& lock, sp<IService>& cached) {
    Mutex::Autolock _l(lock, nullptr, nullptr, 0);
    cached.clear();
}

// The notifier goes away: stop watching the service it was linked to.
template <typename IService>
void unwatchService(Mutex& lock, const sp<IService>& cached, IBinder::DeathRecipient* notifier) {
    Mutex::Autolock _l(lock, nullptr, nullptr, 0);
    if (cached != nullptr) cached->asBinder()->unlinkToDeath(notifier);
}

// Connect: a new client object hands itself to the service as callback object
// and keeps the operations object it gets back, watched for death. Works on its
// own reference to the service, which a death notice cannot take away.
template <typename Client, typename IService, typename IOps>
sp<Client> connectClient(const sp<IService>& service, OpsSlot<IOps> Client::*slot) {
    sp<Client> client = new Client();
    if (service != nullptr) ((*client).*slot).set(service->connect(client));
    const sp<IOps> ops = ((*client).*slot).get();
    if (ops == nullptr) return nullptr;
    ops->asBinder()->linkToDeath(client, nullptr, 0);
    return client;
}

// Disconnect: forget, say goodbye, stop watching. Nothing when not connected.
// The proxy is forgotten first, not last: an operation on another thread
// during the goodbye then answers as not connected instead of reaching a
// service that is dropping this client, and a second disconnect at the same
// time sends no second goodbye.
template <typename IOps>
void disconnectClient(OpsSlot<IOps>& slot, IBinder::DeathRecipient* self) {
    const sp<IOps> ops = slot.take();
    if (ops == nullptr) return;
    ops->disconnect();
    ops->asBinder()->unlinkToDeath(self);
}

// Replaces the listener; the old one is released outside the lock, so its
// destructor may call back into the client.
template <typename Listener>
void replaceListener(Mutex& lock, sp<Listener>& slot, const sp<Listener>& listener) {
    sp<Listener> old;
    {
        Mutex::Autolock _l(lock, nullptr, nullptr, 0);
        old = std::exchange(slot, listener);
    }
}

// Hands an event to the listener: copied under the lock, called outside it, so
// that a listener may use the client or replace itself without deadlock.
template <typename Listener, typename Call>
void forwardEvent(Mutex& lock, const sp<Listener>& slot, Call&& call) {
    sp<Listener> listener;
    {
        Mutex::Autolock _l(lock, nullptr, nullptr, 0);
        listener = slot;
    }
    if (listener != nullptr) call(listener);
}

}  // namespace serviceclient
}  // namespace android
