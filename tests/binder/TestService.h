// A small interface for the runtime's multi-process tests, implemented both by
// the peer program and inside the tests (as callback object).
#pragma once

#include <binder/IInterface.h>
#include <binder/Parcel.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace android {

class ITestService : public IInterface {
public:
    DECLARE_META_INTERFACE(TestService)

    enum {
        ECHO = IBinder::FIRST_CALL_TRANSACTION,
        CALL_BACK,
        RECORD,
        GET_RECORDED,
        SLEEP,
        GET_CALLER,
        STORE,
        GET_STORED,
        CALL_STORED,
        STORED_CALLER,
        ECHO_BYTES,
        RELAY,
        HOLD,
        LET_GO,
        // Answers with what it was given: an int32 n, n bytes, a binder.
        MIRROR,
    };

    virtual int32_t echo(int32_t v) = 0;  // v + 1
    // Calls peer->callBack(this, depth - 1) while depth > 0; 100 + depth at the end.
    virtual int32_t callBack(const sp<ITestService>& peer, int32_t depth) = 0;
    virtual void record(int32_t sender, int32_t seq) = 0;  // one-way
    virtual std::vector<std::pair<int32_t, int32_t>> recorded() = 0;
    virtual int32_t sleepMs(int32_t ms) = 0;
    virtual void caller(int32_t* pid, int32_t* uid) = 0;
    virtual void store(const sp<IBinder>& b) = 0;
    virtual sp<IBinder> stored() = 0;
    virtual int32_t callStored(int32_t v) = 0;  // stored->echo(v)
    virtual int32_t storedCaller() = 0;         // the pid the stored object sees calling
    virtual int32_t echoBytes(const std::vector<uint8_t>& in) = 0;  // size received
    // stored->callBack(peer, depth): a call chain through a third process.
    virtual int32_t relay(const sp<ITestService>& peer, int32_t depth) = 0;
    // One-way: waits until letGo (at most 10 s).
    virtual void hold() = 0;
    // Waits for a hold to wait (at most 10 s) and ends it; 1 when it ended one.
    virtual int32_t letGo() = 0;
};

class BnTestService : public BnInterface<ITestService> {
public:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
};

// The implementation used on both sides.
class TestService : public BnTestService {
public:
    int32_t echo(int32_t v) override;
    int32_t callBack(const sp<ITestService>& peer, int32_t depth) override;
    void record(int32_t sender, int32_t seq) override;
    std::vector<std::pair<int32_t, int32_t>> recorded() override;
    int32_t sleepMs(int32_t ms) override;
    void caller(int32_t* pid, int32_t* uid) override;
    void store(const sp<IBinder>& b) override;
    sp<IBinder> stored() override;
    int32_t callStored(int32_t v) override;
    int32_t storedCaller() override;
    int32_t echoBytes(const std::vector<uint8_t>& in) override;
    int32_t relay(const sp<ITestService>& peer, int32_t depth) override;
    void hold() override;
    int32_t letGo() override;

    std::vector<pid_t> threads();  // threads that ran echo and callBack

private:
    std::mutex mLock;
    std::vector<std::pair<int32_t, int32_t>> mRecorded;
    std::vector<pid_t> mThreads;
    sp<IBinder> mStored;
    std::condition_variable mHoldChanged;
    uint64_t mHoldsBegun = 0;
    uint64_t mHoldsEnded = 0;
};

}  // namespace android
