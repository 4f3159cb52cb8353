// The callback objects of a service's connected clients, and the one way a
// service sends them events: post. Each client has a queue of its own, sent in
// the order posted from a thread that runs only while that queue has events,
// so a client that is slow or never answers delays only its own events. A
// client that dies or disconnects leaves the list and its queue is dropped, so
// events never go to a dead peer.
#pragma once

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <utils/RefBase.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tvsim {

// Bounds that keep a mute or hostile client from growing a service: events
// waiting per client (the oldest is dropped beyond it), and clients per
// service (a connect beyond it is refused).
constexpr size_t kMaxQueuedEventsPerClient = 1024;
constexpr size_t kMaxClients = 64;

template <class IClient>
class ClientList : public android::IBinder::DeathRecipient {
public:
    // An event for one client; it gets the client and must capture its values
    // by copy, since it runs on the client's own thread after post returns.
    using Event = std::function<void(const android::sp<IClient>&)>;

    ~ClientList() override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& d : mDeliveries) d->close();
    }

    // False when the service has as many clients as it takes.
    bool add(const android::sp<IClient>& client) {
        if (client == nullptr) return true;
        android::sp<android::IBinder> binder = client->asBinder();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mDeliveries.size() >= kMaxClients) return false;
            mDeliveries.push_back(std::make_shared<Delivery>(client));
        }
        if (binder->remoteBinder() != nullptr) binder->linkToDeath(this);
        return true;
    }

    void remove(const android::sp<IClient>& client) {
        if (client == nullptr) return;
        removeBinder(client->asBinder().get());
    }

    // Queues the event for every client connected now.
    void post(const Event& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& d : mDeliveries) Delivery::post(d, event);
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDeliveries.size();
    }

    void binderDied(const android::wp<android::IBinder>& who) override { removeBinder(who.unsafe_get()); }

private:
    // One client's queue and the thread that empties it. The thread holds the
    // delivery, not the list, so it may outlive both the list and the service
    // (a call to a client that never answers cannot be taken back).
    class Delivery {
    public:
        explicit Delivery(const android::sp<IClient>& client) : mClient(client) {}

        const android::IBinder* binder() const { return mClient->asBinder().get(); }

        static void post(const std::shared_ptr<Delivery>& self, const Event& event) {
            std::lock_guard<std::mutex> lock(self->mMutex);
            if (self->mClosed) return;
            if (self->mQueue.size() >= kMaxQueuedEventsPerClient) self->mQueue.pop_front();
            self->mQueue.push_back(event);
            if (self->mSending) return;
            try {
                std::thread([self] { self->send(); }).detach();
                self->mSending = true;
            } catch (const std::system_error& e) {
                // No thread to be had: this client misses what is queued now.
                fprintf(stderr, "tvsim: cannot start an event thread (%s); events to one client dropped\n",
                        e.what());
                self->mQueue.clear();
            }
        }

        void close() {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosed = true;
            mQueue.clear();
        }

    private:
        void send() {
            std::unique_lock<std::mutex> lock(mMutex);
            while (!mClosed && !mQueue.empty()) {
                const Event event = std::move(mQueue.front());
                mQueue.pop_front();
                lock.unlock();
                event(mClient);
                lock.lock();
            }
            mSending = false;
        }

        const android::sp<IClient> mClient;
        std::mutex mMutex;
        std::deque<Event> mQueue;
        bool mSending = false;  // a thread is emptying the queue
        bool mClosed = false;   // the client left: nothing more goes to it
    };

    void removeBinder(const android::IBinder* binder) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDeliveries.erase(std::remove_if(mDeliveries.begin(), mDeliveries.end(),
                                         [&](const std::shared_ptr<Delivery>& d) {
                                             if (d->binder() != binder) return false;
                                             d->close();
                                             return true;
                                         }),
                          mDeliveries.end());
    }

    std::mutex mMutex;
    std::vector<std::shared_ptr<Delivery>> mDeliveries;
};

}  // namespace tvsim
