// Events of the simulated services reach each client on its own: a client
// whose callback never answers holds up only its own events, every client gets
// its events in the order they were sent, and a mute client cannot grow the
// service without bound.
#include "services/ChannelManagerSim.h"

#include "CaptureStdout.h"
#include "services/ClientList.h"
#include "Waits.h"

#include <channelmanager/IChannelManagerClient.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace android;
using namespace tvsim;
using namespace std::chrono_literals;

namespace {

// Records the list of every list-change event; a mute one blocks in its
// callback until released.
class Client : public BnChannelManagerClient {
public:
    explicit Client(bool mute = false) : mMute(mute) {}

    void PostEvent_Template(int32_t, int32_t list, int32_t) override {
        std::unique_lock<std::mutex> lock(mMutex);
        mInside = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return !mMute; });
        mLists.push_back(list);
        mChanged.notify_all();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mMutex);
        mMute = false;
        mChanged.notify_all();
    }
    // The lists seen, once there are n of them (or what came within the bound).
    std::vector<int32_t> waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, testsupport::kEventTimeout, [&] { return mLists.size() >= n; });
        return mLists;
    }
    // True once an event is in the callback.
    bool waitUntilInside() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, testsupport::kEventTimeout, [this] { return mInside; });
    }
    size_t seen() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLists.size();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mMute;
    bool mInside = false;
    std::vector<int32_t> mLists;
};

class EventDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        Scenario sc;
        std::string error;
        ASSERT_TRUE(Scenario::parse(R"({"dtv": {"programmes": [{"number": 1, "name": "D1", "frequencyKHz": 506000}]}})",
                                    "events.json", &sc, &error))
            << error;
        mState = TvState::create(sc, TvState::monotonicMs(), TvState::hostUtcMs());
        ASSERT_TRUE(mState);
        mService = new ChannelManagerSim(*mState);
    }

    std::unique_ptr<TvState> mState;
    sp<ChannelManagerSim> mService;
};

TEST_F(EventDelivery, AMuteClientDelaysOnlyItselfAndEveryClientKeepsTheOrder) {
    sp<Client> mute = new Client(true), first = new Client(), second = new Client();
    for (const sp<Client>& c : {mute, first, second}) ASSERT_NE(mService->connect(c), nullptr);
    const std::vector<int32_t> sent = {0, 1, 1, 0, 1};
    for (int32_t list : sent) mService->listChanged(static_cast<ListKind>(list));

    EXPECT_EQ(first->waitFor(sent.size()), sent);
    EXPECT_EQ(second->waitFor(sent.size()), sent);
    EXPECT_EQ(mute->seen(), 0u);
    mute->release();
    EXPECT_EQ(mute->waitFor(sent.size()), sent);
}

TEST_F(EventDelivery, AMuteClientCannotGrowTheService) {
    sp<Client> mute = new Client(true);
    ASSERT_NE(mService->connect(mute), nullptr);
    // One event is taken and stuck in the callback; of those queued behind
    // it, the newest are kept.
    mService->listChanged(ListKind::Atv);
    ASSERT_TRUE(mute->waitUntilInside());
    for (size_t i = 0; i < kMaxQueuedEventsPerClient + 10; ++i) mService->listChanged(ListKind::Dtv);
    mService->listChanged(ListKind::Atv);
    mute->release();
    const std::vector<int32_t> got = mute->waitFor(kMaxQueuedEventsPerClient + 1);
    ASSERT_EQ(got.size(), kMaxQueuedEventsPerClient + 1);
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 0);

    // One process takes a few places only; beyond them it is refused, with a
    // line saying why (this test is the calling process of every connect).
    std::vector<sp<Client>> more;
    for (size_t i = 1; i < kMaxClientsPerPeer; ++i) {
        more.push_back(new Client());
        ASSERT_NE(mService->connect(more.back()), nullptr) << i;
    }
    sp<Client> tooMany = new Client();
    sp<IChannelManager> refused;
    const std::string out = testsupport::captureStdout([&] { refused = mService->connect(tooMany); });
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(out, "tvsim: orvan.channelManager refuses a client: process " + std::to_string(getpid()) +
                       " has 8 connected\n");
    EXPECT_NE(mService->connect(nullptr), nullptr);  // a session without callbacks costs nothing
}

// The places of a service are bounded in all and per peer process: a process
// that has taken its share leaves room for the others, up to the service's
// bound.
TEST(ClientBounds, EachPeerHasItsShareAndTheServiceItsBound) {
    sp<ClientList<IChannelManagerClient>> list = new ClientList<IChannelManagerClient>();
    std::vector<sp<Client>> clients;
    auto addFrom = [&](pid_t peer) {
        clients.push_back(new Client());
        return list->add(clients.back(), peer);
    };
    for (size_t i = 0; i < kMaxClientsPerPeer; ++i) ASSERT_EQ(addFrom(100), Admission::Taken);
    EXPECT_EQ(addFrom(100), Admission::PeerFull);
    EXPECT_EQ(addFrom(101), Admission::Taken);
    list->remove(clients.front());
    EXPECT_EQ(addFrom(100), Admission::Taken);  // a place given back is free again

    pid_t peer = 200;
    while (list->size() < kMaxClients) {
        if (addFrom(peer) == Admission::PeerFull) ++peer;
    }
    EXPECT_EQ(addFrom(peer + 1), Admission::ServiceFull);
}

}  // namespace
