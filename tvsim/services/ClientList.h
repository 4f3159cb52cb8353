// The callback objects of a service's connected clients. A client that dies
// or disconnects leaves the list, so events never go to a dead peer.
#pragma once

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <utils/RefBase.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tvsim {

template <class IClient>
class ClientList : public android::IBinder::DeathRecipient {
public:
    void add(const android::sp<IClient>& client) {
        if (client == nullptr) return;
        android::sp<android::IBinder> binder = client->asBinder();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mClients.push_back(client);
        }
        if (binder->remoteBinder() != nullptr) binder->linkToDeath(this);
    }

    void remove(const android::sp<IClient>& client) {
        if (client == nullptr) return;
        removeBinder(client->asBinder().get());
    }

    std::vector<android::sp<IClient>> snapshot() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mClients;
    }

    void binderDied(const android::wp<android::IBinder>& who) override {
        removeBinder(who.unsafe_get());
    }

private:
    void removeBinder(const android::IBinder* binder) {
        std::lock_guard<std::mutex> lock(mMutex);
        mClients.erase(std::remove_if(mClients.begin(), mClients.end(),
                                      [&](const android::sp<IClient>& c) {
                                          return c->asBinder().get() == binder;
                                      }),
                       mClients.end());
    }

    std::mutex mMutex;
    std::vector<android::sp<IClient>> mClients;
};

}  // namespace tvsim
