// The shared disconnect: the operations proxy is forgotten before the goodbye,
// so nothing else reaches the service through it once the goodbye has begun.
#include <serviceclient/ServiceClient.h>

#include <binder/Binder.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace android;

namespace {

// Operations with only the goodbye, which runs a probe while it is under way.
class FakeOps : public IInterface {
public:
    std::function<void()> duringGoodbye;
    std::atomic<int> goodbyes{0};
    void disconnect() {
        ++goodbyes;
        if (duringGoodbye) duringGoodbye();
    }

protected:
    IBinder* onAsBinder() override { return mBinder.get(); }

private:
    sp<BBinder> mBinder = new BBinder();
};

class Recipient : public IBinder::DeathRecipient {
    void binderDied(const wp<IBinder>&) override {}
};

TEST(ServiceClientDisconnect, DuringTheGoodbyeOthersFindNoProxyAndSendNoSecondGoodbye) {
    serviceclient::OpsSlot<FakeOps> slot;
    sp<FakeOps> ops = new FakeOps();
    sp<Recipient> self = new Recipient();
    slot.set(ops);
    sp<FakeOps> seenByOperation = ops;
    ops->duringGoodbye = [&] {
        // What an operation or a second disconnect on another thread meets.
        std::thread other([&] {
            seenByOperation = slot.get();
            serviceclient::disconnectClient(slot, self.get());
        });
        other.join();
    };
    serviceclient::disconnectClient(slot, self.get());
    EXPECT_EQ(seenByOperation, nullptr);
    EXPECT_EQ(ops->goodbyes.load(), 1);
    serviceclient::disconnectClient(slot, self.get());  // not connected: nothing
    EXPECT_EQ(ops->goodbyes.load(), 1);
}

}  // namespace
