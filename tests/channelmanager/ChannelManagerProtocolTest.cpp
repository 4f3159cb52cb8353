// Channel manager wire: the three ProgramInfo forms both ways, the overloads
// that share a name, the operation that sends nothing, the pass-through code
// and the traced callback; expected bytes are written out from the protocol.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "WireBytes.h"
#include "channelmanager/IChannelManager.h"
#include "channelmanager/IChannelManagerClient.h"
#include "channelmanager/NullChannelManager.h"

using namespace android;
using namespace testsupport;

namespace {

// Holds both halves of the interface against byte strings written by hand, so a mistake made alike
// in proxy and stub cannot cancel itself out. Proxy tests call through a RecordingBinder, which
// keeps the code and request bytes and plays back a prepared reply. Stub tests hand prepared bytes
// to onTransact of a FixedChannels object and compare the reply. Requests begin with the interface
// token, followed by values widened to 32 bits and by strings.
const Bytes kToken = token("orvan.IChannelManager");

class ChannelManagerProxyTest : public ::testing::Test {
protected:
    // Declared before proxy because members are initialized in this order and the proxy is built
    // from it.
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IChannelManager> proxy = new BpChannelManager(remote);
};

// A record whose every field holds a marker, to see what a form leaves alone.
ProgramInfo marked() {
    ProgramInfo p;
    p.antennaType = 101;
    p.frequency = 102;
    p.queryIndex = 103;
    p.screenMuteStatus = 104;
    p.serviceId = 105;
    p.transportStreamId = 106;
    p.number = 107;
    p.serviceName = String8("old");
    return p;
}

TEST_F(ChannelManagerProxyTest, FullFormFillsEveryField) {
    // queryIndex, number, majorNum, minorNum, progId, favorite, isLock, isSkip,
    // isScramble, isDelete, isVisible, isHide, serviceType, screenMuteStatus,
    // frequency, transportStreamId, serviceId, antennaType, serviceName
    remote->reply = i32({1, 2, 65535, 4, 65535, -1, 1, 0, 2, 0, -1, 0, -2, 7, 474000, 9, 10, 11}) + str8("BBC");
    ProgramInfoQueryCriteria q{5, 6, -3};
    ProgramInfo p = marked();
    proxy->getProgramInfo(q, 8, &p);

    EXPECT_EQ(remote->calls.back().code, 6u);
    // The criteria go out field by field, with the separate integer argument after them.
    EXPECT_EQ(remote->calls.back().request, kToken + i32({5, 6, -3, 8}));
    EXPECT_EQ(p.queryIndex, 1);
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(p.majorNum, 65535);
    EXPECT_EQ(p.minorNum, 4);
    EXPECT_EQ(p.progId, 65535);  // whole through the full form
    EXPECT_EQ(p.favorite, -1);
    EXPECT_TRUE(p.isLock);
    EXPECT_FALSE(p.isSkip);
    EXPECT_TRUE(p.isScramble);
    EXPECT_TRUE(p.isVisible);
    EXPECT_EQ(p.serviceType, -2);
    EXPECT_EQ(p.screenMuteStatus, 7);
    EXPECT_EQ(p.frequency, 474000);
    EXPECT_EQ(p.transportStreamId, 9);
    EXPECT_EQ(p.serviceId, 10);
    EXPECT_EQ(p.antennaType, 11);
    EXPECT_EQ(p.serviceName, String8("BBC"));
}

TEST_F(ChannelManagerProxyTest, ShortAndCurrentFormsLeaveWhatTheyDoNotCarry) {
    // number, majorNum, minorNum, progId, favorite, isLock, isSkip, isScramble,
    // isDelete, isVisible, isHide, serviceType, [screenMuteStatus,] serviceName
    const Bytes common = i32({20, 65535, 3, 65535, -1, 1, 1, 0, 0, 1, 0, 2});
    remote->reply = common + str8("short");
    ProgramInfo s = marked();
    proxy->getProgramInfo(12, &s);
    EXPECT_EQ(remote->calls.back().code, 24u);
    EXPECT_EQ(remote->calls.back().request, kToken + i32({12}));
    // The same 65535 is sent for majorNum and progId, yet they come back differently: majorNum
    // keeps it, while progId turns 0xffff into -1.
    EXPECT_EQ(s.number, 20);
    EXPECT_EQ(s.majorNum, 65535);
    EXPECT_EQ(s.progId, -1);  // low 16 bits, sign-extended
    EXPECT_EQ(s.serviceName, String8("short"));
    // From here on the fields still hold the values from marked(), since this form carries nothing
    // for them.
    EXPECT_EQ(s.queryIndex, 103);
    EXPECT_EQ(s.screenMuteStatus, 104);
    EXPECT_EQ(s.frequency, 102);
    EXPECT_EQ(s.transportStreamId, 106);
    EXPECT_EQ(s.serviceId, 105);
    EXPECT_EQ(s.antennaType, 101);

    remote->reply = common + i32({55}) + str8("cur");
    ProgramInfo c = marked();
    proxy->getCurrentProgramInfo(&c);
    EXPECT_EQ(remote->calls.back().code, 25u);
    EXPECT_EQ(remote->calls.back().request, kToken);
    EXPECT_EQ(c.progId, -1);
    EXPECT_EQ(c.screenMuteStatus, 55);  // carried by this form
    EXPECT_EQ(c.serviceName, String8("cur"));
    EXPECT_EQ(c.queryIndex, 103);
    EXPECT_EQ(c.frequency, 102);
}

TEST_F(ChannelManagerProxyTest, OverloadsGoOutOnTheirOwnCodes) {
    // The casts choose the overload. Signed arguments are widened with their sign, so the int8_t
    // -2 is four bytes holding -2.
    proxy->selectProgram(1, int8_t{-2}, int16_t{-3});
    EXPECT_EQ(remote->calls.back().code, 8u);
    EXPECT_EQ(remote->calls.back().request, kToken + i32({1, -2, -3}));

    // A 2 rather than a 1, to show that the result is tested for nonzero.
    remote->reply = i32({2});
    EXPECT_TRUE(proxy->selectProgram(uint16_t{1}, uint16_t{65535}));
    EXPECT_EQ(remote->calls.back().code, 22u);
    // Unsigned arguments are widened with zeros: 65535 stays 65535 and does not become -1.
    EXPECT_EQ(remote->calls.back().request, kToken + i32({1, 65535}));

    proxy->setProgramName(uint16_t{7}, uint16_t{8}, String8("n"));
    EXPECT_EQ(remote->calls.back().code, 23u);
    proxy->setProgramName(7, int16_t{-1}, 9, String8("name"));
    EXPECT_EQ(remote->calls.back().code, 5u);
    EXPECT_EQ(remote->calls.back().request, kToken + i32({7, -1, 9}) + str8("name"));
}

TEST_F(ChannelManagerProxyTest, ChannelInfoAndAttributes) {
    // The 0xffff comes back as -1 in m_u8RFCh, so that field is narrowed to its low bits and read
    // as signed, whatever its name says.
    remote->reply = i32({1, 2, 0xffff, 4, 5});
    ChannelInfo ci{};
    proxy->getCurrentChannelInformation(&ci);
    EXPECT_EQ(ci.m_u8RFCh, -1);
    EXPECT_EQ(ci.m_u32ID, 5);

    proxy->setProgramAttribute(3, 4, int16_t{-5}, 70000, true);
    // 70000 does not fit in 16 bits and has to arrive whole; the bool goes out as 1.
    EXPECT_EQ(remote->calls.back().request, kToken + i32({3, 4, -5, 70000, 1}));
}

TEST_F(ChannelManagerProxyTest, NvodInfoSendsNothing) {
    GetServiceInfos infos;
    infos.info[0].number = 9;
    proxy->getNvodReferenceServicesInfo(8, infos);
    EXPECT_TRUE(remote->calls.empty());
    // The caller's structure is left alone too, so the 9 set beforehand survives.
    EXPECT_EQ(infos.info[0].number, 9);
}

TEST_F(ChannelManagerProxyTest, ProgramInfoByIdPassesTheCallersParcel) {
    Parcel request, reply;
    // The proxy adds no token of its own: the recorded request holds one token, the one written
    // here.
    request.writeInterfaceToken(String16("orvan.IChannelManager"));
    request.writeInt32(77);
    // The transport's status is handed back unchanged, so a caller can tell a dead service from an
    // answer.
    remote->status = DEAD_OBJECT;
    EXPECT_EQ(proxy->getProgramInfoById(request, &reply), DEAD_OBJECT);
    EXPECT_EQ(remote->calls.back().code, 33u);
    EXPECT_EQ(remote->calls.back().request, kToken + i32({77}));
}

// A service side that answers fixed records, for the stub's reply bytes.
class FixedChannels : public NullChannelManager {
public:
    ProgramInfo info;
    // Raised by getProgramCount alone, to show whether a refused request got as far as the
    // implementation.
    int calls = 0;
    bool changeToFirstService(int32_t, int32_t) override { return true; }
    int32_t getProgramCount(int32_t) override {
        ++calls;
        return 3;
    }
    void getProgramInfo(ProgramInfoQueryCriteria&, int32_t, ProgramInfo* p) override { *p = info; }
    void getProgramInfo(int32_t, ProgramInfo* p) override { *p = info; }
    void getCurrentProgramInfo(ProgramInfo* p) override { *p = info; }
    // Writes a value and reports failure at once, to separate what the stub sends back from what
    // it returns.
    status_t getProgramInfoById(const Parcel&, Parcel* reply) override {
        reply->writeInt32(5);
        return UNKNOWN_ERROR;
    }
};

TEST(ChannelManagerStubTest, WritesEachFormInItsOrderWithProgIdWhole) {
    sp<FixedChannels> svc = new FixedChannels();
    ProgramInfo& i = svc->info;
    i.queryIndex = 1, i.number = 2, i.majorNum = 65535, i.minorNum = 4, i.progId = 70000, i.favorite = -1;
    i.isLock = true, i.isVisible = true, i.serviceType = -2, i.screenMuteStatus = 6, i.frequency = 7;
    i.transportStreamId = 8, i.serviceId = 9, i.antennaType = 10, i.serviceName = String8("x");
    const struct {
        uint32_t code;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {6, kToken + i32({0, 0, 0, 0}),
         i32({1, 2, 65535, 4, 70000, -1, 1, 0, 0, 0, 1, 0, -2, 6, 7, 8, 9, 10}) + str8("x")},
        {24, kToken + i32({0}), i32({2, 65535, 4, 70000, -1, 1, 0, 0, 0, 1, 0, -2}) + str8("x")},
        {25, kToken, i32({2, 65535, 4, 70000, -1, 1, 0, 0, 0, 1, 0, -2, 6}) + str8("x")},
        {33, kToken, i32({5})},  // the implementation's error is not the status
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Parcel data, reply;
        fill(data, c.request);
        // For code 33 this holds although the implementation returned UNKNOWN_ERROR: its error is
        // dropped and the 5 it wrote still goes out.
        EXPECT_EQ(svc->onTransact(c.code, data, &reply, 0), NO_ERROR);
        EXPECT_EQ(bytesOf(reply), c.reply);
    }
}

TEST(ChannelManagerStubTest, RefusesAnotherInterfacesTokenAndHasNoCaseFor19) {
    sp<FixedChannels> svc = new FixedChannels();
    Parcel data, reply;
    fill(data, token("orvan.ITimerManager") + i32({1}));
    EXPECT_EQ(svc->onTransact(17, data, &reply, 0), PERMISSION_DENIED);
    // No call and an empty reply show that the token is checked before the request is acted on.
    EXPECT_EQ(svc->calls, 0);
    EXPECT_EQ(reply.dataSize(), 0u);
    fill(data, kToken);
    // The token is right this time, so the answer comes from the missing code; nothing is printed
    // about it.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(svc->onTransact(19, data, &reply, 0), UNKNOWN_TRANSACTION); }), "");
}

TEST(ChannelManagerClientInterfaceTest, TemplateEventIsTracedOnBothSides) {
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IChannelManagerClient> proxy = new BpChannelManagerClient(remote);
    EXPECT_EQ(captureStdout([&] { proxy->PostEvent_Template(1, -2, 3); }), "Send EVENT_NOTIFY_TEMPLATE\n");
    EXPECT_EQ(remote->calls.back().code, 1u);
    // The three arguments follow the token in order, with -2 keeping its sign.
    EXPECT_EQ(remote->calls.back().request, token("orvan.IChannelManagerClient") + i32({1, -2, 3}));
}

}  // namespace
