// The callback objects of a service's connected clients, and the one way a
// service sends them events: post. Each client has a queue of its own, sent in
// the order posted from a thread that runs only while that queue has events,
// so a client that is slow or never answers delays only its own events. A
// client that dies or disconnects leaves the list and its queue is dropped, so
// events never go to a dead peer.
#pragma once

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <binder/IPCThreadState.h>
#include <utils/RefBase.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <vector>

namespace tvsim {

// Bounds that keep a mute or hostile client from growing a service: events
// waiting per client (the oldest is dropped beyond it), clients per service,
// and clients per peer process, so that one process cannot take every place
// and leave none for the next (a connect beyond either is refused).
constexpr size_t kMaxQueuedEventsPerClient = 1024;
constexpr size_t kMaxClients = 64;
constexpr size_t kMaxClientsPerPeer = 8;

enum class Admission { Taken, ServiceFull, PeerFull };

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

    // Takes the client of the calling process, or refuses it with a line
    // saying why; false when refused.
    bool admit(const char* serviceName, const android::sp<IClient>& client) {
        const pid_t peer = android::IPCThreadState::self()->getCallingPid();
        switch (add(client, peer)) {
            case Admission::Taken:
                return true;
            case Admission::ServiceFull:
                printf("tvsim: %s refuses a client: %zu are connected\n", serviceName, kMaxClients);
                return false;
            case Admission::PeerFull:
                printf("tvsim: %s refuses a client: process %d has %zu connected\n", serviceName,
                       static_cast<int>(peer), kMaxClientsPerPeer);
                return false;
        }
        return false;
    }

    Admission add(const android::sp<IClient>& client, pid_t peer) {
        if (client == nullptr) return Admission::Taken;
        android::sp<android::IBinder> binder = client->asBinder();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mDeliveries.size() >= kMaxClients) return Admission::ServiceFull;
            const auto ofPeer = std::count_if(mDeliveries.begin(), mDeliveries.end(),
                                              [&](const std::shared_ptr<Delivery>& d) { return d->peer() == peer; });
            if (static_cast<size_t>(ofPeer) >= kMaxClientsPerPeer) return Admission::PeerFull;
            mDeliveries.push_back(std::make_shared<Delivery>(client, peer));
        }
        if (binder->remoteBinder() != nullptr) binder->linkToDeath(this);
        return Admission::Taken;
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
        Delivery(const android::sp<IClient>& client, pid_t peer) : mClient(client), mPeer(peer) {}

        const android::IBinder* binder() const { return mClient->asBinder().get(); }
        pid_t peer() const { return mPeer; }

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
        const pid_t mPeer;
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
