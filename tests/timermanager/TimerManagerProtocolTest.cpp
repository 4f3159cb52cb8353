// Timer manager wire: in-out records, the two EPG_EVENT_TIMER_INFO forms, tm,
// narrowed results and the value counts of the larger requests; expected bytes
// are written out from the protocol.
#include <gtest/gtest.h>

#include "WireBytes.h"
#include "timermanager/ITimerManager.h"
#include "timermanager/NullTimerManager.h"

using namespace android;
using namespace testsupport;

namespace {

// Proxy tests load a reply into a recording remote, call one operation, then compare the request
// it kept and the values the caller got back. The stub test goes the other way: it fills a parcel
// by hand, calls onTransact directly and compares the reply bytes. Both sides use this token, the
// proxy tests to cut it off a request and the stub test to put it in front of one.
const Bytes kToken = token("orvan.ITimerManager");

class TimerManagerProxyTest : public ::testing::Test {
protected:
    sp<RecordingBinder> remote = new RecordingBinder();
    // Must stay declared after remote, since members are initialised in declaration order and the
    // proxy is built from it.
    sp<ITimerManager> proxy = new BpTimerManager(remote);

    // Looks at the latest request only, so at least one call must have been made. The token is cut
    // off by length: 8 bytes of header values plus 20 two-byte units for the 19 characters and the
    // zero, 48 in all.
    Bytes sentAfterToken() {
        const Bytes& r = remote->calls.back().request;
        return Bytes(r.begin() + kToken.size(), r.end());
    }
};

TEST_F(TimerManagerProxyTest, ConvertSecondsSendsTheCallersTimeAndReadsItBack) {
    ST_TIME t{2024, 12, 31, 23, 59, 58};
    remote->reply = i32({2025, 1, 2, 3, 4, 5});
    proxy->convertSeconds2StTime(4000000000u, &t);
    EXPECT_EQ(remote->calls.back().code, 4u);
    // The caller's record travels out although it is about to be overwritten. i32 keeps the low 32
    // bits, so 4000000000 is compared as 0xee6b2800.
    EXPECT_EQ(sentAfterToken(), i32({4000000000LL, 2024, 12, 31, 23, 59, 58}));
    EXPECT_EQ(t.u16Year, 2025);
    EXPECT_EQ(t.u8Second, 5);
}

TEST_F(TimerManagerProxyTest, ShortEpgFormKeepsMajorAndMinorNumbers) {
    EPG_EVENT_TIMER_INFO e{0xffff, 1, 2, 3000000000u, 5, 6, 7, 8, 7, 9, true};
    // u16CheckSum, enTimerType, enRepeatMode, u32StartTime, u32DurationTime,
    // u8ServiceType, u16ServiceNumber, u16EventID, bIsEndTimeBeforeStart; bool
    remote->reply = i32({11, 12, 13, 14, 15, 16, 17, 18, 0, 1});
    EXPECT_TRUE(proxy->getEpgTimerEventByIndex(e, 3));
    EXPECT_EQ(remote->calls.back().code, 9u);
    // Eight numbers and the flag make up the short form, and the index 3 follows. The reply ends
    // in 0 and 1, so a proxy that swapped the flag and the result would fail both checks.
    EXPECT_EQ(sentAfterToken(), i32({0xffff, 1, 2, 3000000000LL, 5, 6, 7, 8, 1, 3}));
    EXPECT_EQ(e.u16CheckSum, 11);
    EXPECT_EQ(e.u16EventID, 18);
    EXPECT_FALSE(e.bIsEndTimeBeforeStart);
    EXPECT_EQ(e.u16MajorNumber, 7);
    EXPECT_EQ(e.u16MinorNumber, 9);
}

TEST_F(TimerManagerProxyTest, ClkTimeFillsSevenFieldsOnly) {
    tm t{};
    // These two fields are not in the reply; they keep their presets only if the proxy fills the
    // caller's tm in place without clearing it.
    t.tm_isdst = 1;
    t.tm_yday = 200;
    remote->reply = i32({1, 2, 3, 4, 5, 124, 6});
    proxy->getClkTime(t);
    EXPECT_EQ(sentAfterToken(), Bytes{});
    EXPECT_EQ(t.tm_sec, 1);
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_wday, 6);
    EXPECT_EQ(t.tm_isdst, 1);
    EXPECT_EQ(t.tm_yday, 200);
}

TEST_F(TimerManagerProxyTest, NarrowedAndUnsignedResults) {
    remote->reply = i32({300});
    // The reply is a full int32 but the result is eight bits wide: 300 - 256 = 44.
    EXPECT_EQ(proxy->getSleepModeTime(), 44);
    remote->reply = i32({-1});
    EXPECT_EQ(proxy->getEpgTimerEventCount(), 4294967295u);
    remote->reply = i32({1, 2, -3});
    int32_t a = 0, b = 0;
    uint32_t c = 0;
    proxy->getUTCTimeOffset(a, b, c);
    // -3 read as unsigned is 4294967296 - 3.
    EXPECT_EQ(c, 4294967293u);
}

TEST_F(TimerManagerProxyTest, RequestSizes) {
    const ST_TIME t{2024, 1, 2, 3, 4, 5};
    const TimerOnTimeTvDes d{-1, 65535, 255};
    proxy->setOnTime(t, 6, d, true, false, 7);
    EXPECT_EQ(sentAfterToken(), i32({2024, 1, 2, 3, 4, 5, 6, -1, 65535, 255, 1, 0, 7}));  // thirteen

    const EPG_EVENT_TIMER_INFO e{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, true};
    proxy->addEpgEvent(e);
    EXPECT_EQ(sentAfterToken(), i32({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));  // eleven
    proxy->isEpgTimerSettingValid(e);
    EXPECT_EQ(remote->calls.back().code, 18u);
    // The same record without its ninth and tenth values, 9 and 10, which are the major and minor
    // numbers.
    EXPECT_EQ(sentAfterToken(), i32({1, 2, 3, 4, 5, 6, 7, 8, 1}));  // nine
}

TEST_F(TimerManagerProxyTest, OnTimeRepliesInArgumentOrder) {
    remote->reply = i32({2024, 1, 2, 3, 4, 5, 6, 7, 65535, 300, 9});
    ST_TIME t{};
    int32_t period = 0, boot = 0;
    TimerOnTimeTvDes d{};
    proxy->getOnTime(t, period, d, boot);
    EXPECT_EQ(period, 6);
    EXPECT_EQ(d.enTVSrc, 7);
    EXPECT_EQ(d.u16ChNo, 65535);
    EXPECT_EQ(d.u8Vol, 44);
    EXPECT_EQ(boot, 9);
}

// The stub side of the in-out and short forms.
class EchoTimers : public NullTimerManager {
public:
    // Copied before the override changes the record, so it shows what the stub decoded.
    EPG_EVENT_TIMER_INFO received{};
    void convertSeconds2StTime(uint32_t s, ST_TIME* t) override { t->u8Second = static_cast<uint8_t>(s % 60); }
    bool getEpgTimerEventByIndex(EPG_EVENT_TIMER_INFO& e, uint32_t) override {
        received = e;
        e.u16MajorNumber = 99;  // not carried back
        e.u16EventID = 1234;
        return true;
    }
};

TEST(TimerManagerStubTest, InOutRecordsArriveAndReturnInTheirForm) {
    sp<EchoTimers> svc = new EchoTimers();
    Parcel data, reply;
    fill(data, kToken + i32({125, 2024, 1, 2, 3, 4, 0}));
    EXPECT_EQ(svc->onTransact(4, data, &reply, 0), NO_ERROR);
    // 125 % 60 = 5 replaces the seconds; the other five values show that the incoming record was
    // passed through.
    EXPECT_EQ(bytesOf(reply), i32({2024, 1, 2, 3, 4, 5}));

    fill(data, kToken + i32({1, 2, 3, 4, 5, 6, 7, 8, 1, 0}));
    // The parcel is reused, and without this the 24 bytes of the first reply would still be in
    // front of the second.
    reply.setDataSize(0);
    EXPECT_EQ(svc->onTransact(9, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(svc->received.u16MajorNumber, 0);  // the wire carries none
    EXPECT_EQ(svc->received.u16ServiceNumber, 7);
    EXPECT_EQ(bytesOf(reply), i32({1, 2, 3, 4, 5, 6, 7, 1234, 1, 1}));
}

}  // namespace
