// Timed scoped lock: the hold-time warning and its whole-second threshold,
// checked against a replaceable clock; one real hold over the threshold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utils/Mutex.h>

#include <string>
#include <vector>

#include "CaptureStdout.h"

using android::Mutex;
using testsupport::captureStdout;

namespace {

// A clock that hands out the given times in order.
std::vector<timeval> gTimes;
size_t gNext;
int scriptedClock(timeval* tv, void*) {
    *tv = gTimes.at(gNext++);
    return 0;
}

class AutolockTest : public ::testing::Test {
protected:
    void TearDown() override { android::autolockClock() = &android::autolockSystemClock; }

    std::string holdWith(timeval entered, timeval left, const char* file = nullptr,
                         const char* function = nullptr, int line = 0) {
        gTimes = {entered, left};
        gNext = 0;
        android::autolockClock() = &scriptedClock;
        return captureStdout([&] { Mutex::Autolock lock(mMutex, file, function, line); });
    }

    Mutex mMutex;
};

TEST_F(AutolockTest, WarnsOnlyAfterMoreThanTwoWholeSeconds) {
    const struct { timeval entered, left; const char* printed; } cases[] = {
        {{10, 100000}, {13, 300000}, "[Warning],,0,This Function Costs Time 3.200000 s\n"},
        {{10, 900000}, {14, 100000}, "[Warning],,0,This Function Costs Time 3.200000 s\n"},
        {{10, 900000}, {13, 0}, "[Warning],,0,This Function Costs Time 2.100000 s\n"},  // 3 whole seconds apart
        {{10, 950000}, {13, 0}, "[Warning],,0,This Function Costs Time 2.050000 s\n"},  // a fraction under 0.1
        {{10, 0}, {13, 50000}, "[Warning],,0,This Function Costs Time 3.050000 s\n"},
        {{10, 0}, {12, 990000}, ""},  // 2.99 s: same whole-second difference as 2 s
        {{10, 0}, {12, 0}, ""},
        {{10, 0}, {10, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(holdWith(c.entered, c.left), c.printed);
    }
}

TEST_F(AutolockTest, WarningNamesTheCallerAndCutsLongNames) {
    EXPECT_EQ(holdWith({0, 0}, {5, 0}, "Foo.cpp", "doIt", 42),
              "[Warning]Foo.cpp,doIt,42,This Function Costs Time 5.000000 s\n");
    const std::string longFile(300, 'f'), longFunction(100, 'g');
    EXPECT_EQ(holdWith({0, 0}, {3, 0}, longFile.c_str(), longFunction.c_str(), 1),
              "[Warning]" + std::string(127, 'f') + "," + std::string(63, 'g') +
                  ",1,This Function Costs Time 3.000000 s\n");
}

TEST_F(AutolockTest, LocksForItsScopeAndWarnsAfterReleasing) {
    gTimes = {{0, 0}, {9, 0}};
    gNext = 0;
    android::autolockClock() = &scriptedClock;
    const std::string out = captureStdout([&] {
        {
            Mutex::Autolock lock(mMutex, nullptr, nullptr, 0);
            EXPECT_NE(mMutex.tryLock(), 0);  // held inside the scope
        }
        EXPECT_EQ(mMutex.tryLock(), 0);  // released after it
        mMutex.unlock();
    });
    EXPECT_EQ(out, "[Warning],,0,This Function Costs Time 9.000000 s\n");
}

TEST_F(AutolockTest, LockReturnsZeroOnSuccess) {
    EXPECT_EQ(mMutex.lock(), 0);
    mMutex.unlock();
}

// The one real-time check: a hold of a little over three seconds warns.
TEST_F(AutolockTest, RealHoldOverTheThresholdWarns) {
    const std::string out = captureStdout([&] {
        Mutex::Autolock lock(mMutex, nullptr, nullptr, 0);
        usleep(3100000);
    });
    EXPECT_THAT(out, ::testing::MatchesRegex("\\[Warning\\],,0,This Function Costs Time [3-9]\\.[0-9]{6} s\n"));
}

}  // namespace
