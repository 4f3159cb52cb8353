// The player's connect and callback wire, both halves, and how PlayerImpl hands
// events to its listener; and what every kind of operation returns when the
// client is not connected.
#include <gtest/gtest.h>

#include <cstring>

#include "CaptureStdout.h"
#include "RecordingPlayerListener.h"
#include "WireBytes.h"
#include "playerimpl/IPlayerImplService.h"
#include "playerimpl/NullPlayerImpl.h"
#include "playerimpl/NullPlayerImplService.h"
#include "playerimpl/PlayerImpl.h"
#include "playerimpl/PlayerImplEvents.h"

using namespace android;
using namespace testsupport;

namespace {

// Checks the callback path one half at a time, without a running service. For the sending half, a
// proxy writes into a RecordingBinder and the recorded code, flags and bytes are compared. For the
// receiving half, hand-made bytes go straight into PlayerImpl::onTransact and a recording listener
// shows what came out. The remaining tests cover the listener's virtual table order, the answers
// of a client that never connected, and the exchange of objects in connect. Every well-formed
// callback request starts with the token bytes held here.
const Bytes kToken = token("orvan.IPlayerImplClient");

TEST(PlayerImplClientProxyTest, EventRecordsTravelAsTheirValuesThenExt2) {
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IPlayerImplClient> client = new BpPlayerImplClient(remote);

    stAtvEventScan scan;
    // The field is signed in spite of its name: it travels as the int32 -1, not as 255. The same
    // holds for the -2 below, which does not become 65534.
    scan.u8Percent = -1;  // 0xff
    scan.u32FrequencyKHz = 876250;
    scan.u16ScannedChannelNum = -2;
    scan.u16CurScannedChannel = 7;
    scan.bIsScaningEnable = true;
    stHbbtvEventInfo hbbtv;
    // All 32 bits set, which reads as -1 in the expected int32 list.
    hbbtv.eEvent = 0xffffffffu;
    // Ten different values, 10 to 19, so that a swapped or skipped parameter shows up in the
    // bytes.
    for (int i = 0; i < 10; ++i) hbbtv.aU32Param[i] = 10 + i;
    const int32_t dtv[] = {8, 56, 100, 5, 1, 0, 80, 72, 858000, 0};
    const struct {
        const char* what;
        std::function<void()> send;
        uint32_t code;
        Bytes request;
    } cases[] = {
        {"analogue scan, ext2 42: six int32", [&] { postAtvAutoTuning(client, scan, 42); }, 3,
         kToken + i32({-1, 876250, -2, 7, 1, 42})},
        {"manual tuning", [&] { postManualTuning(client, scan, 0); }, 4, kToken + i32({-1, 876250, -2, 7, 1, 0})},
        {"HbbTV: eleven int32, then ext2", [&] { postHbbtvEvent(client, hbbtv, 3); }, 46,
         kToken + i32({-1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 3})},
        {"digital scan: the service's parcel, token first", [&] { postDtvAutoTuning(client, dtv, 10); }, 5,
         kToken + i32({8, 56, 100, 5, 1, 0, 80, 72, 858000, 0})},
        {"three-integer notify", [&] { client->notify(1, -2, 3); }, 1, kToken + i32({1, -2, 3})},
        {"plain event", [&] { client->PostEvent_EpgTimerSimulcast(-1, 65536); }, 12, kToken + i32({-1, 65536})},
        {"last code", [&] { client->PostEvent_DtvChannelInfoUpdate(5, 6); }, 56, kToken + i32({5, 6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        // Looks at the latest recorded call, so each case must send its own transaction for the
        // comparison to mean anything.
        EXPECT_EQ(remote->calls.back().code, c.code);
        // Flags of 0 mean an ordinary two-way call: the one-way flag is not set.
        EXPECT_EQ(remote->calls.back().flags, 0u);
        EXPECT_EQ(remote->calls.back().request, c.request);
    }

    // An address where the record should be sends no memory of the caller's.
    Parcel empty;
    // With an empty parcel just the token goes out. Neither the address nor the ext2 value 42 is
    // written, and nothing is read from 0x1000.
    client->PostEvent_AtvAutoTuning(0x1000, 42, empty);
    EXPECT_EQ(remote->calls.back().request, kToken);
}

TEST(PlayerImplClientProxyTest, OperatorEventsAreTraced) {
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IPlayerImplClient> client = new BpPlayerImplClient(remote);
    EXPECT_EQ(captureStdout([&] {
                  client->PostEvent_OPRefreshQuery(1, 2);
                  client->PostEvent_OPServiceList(1, 2);
                  client->PostEvent_ExitOPServiceList(1, 2);
                  // Prints nothing, unlike the three calls before it: the expected text ends with
                  // the third trace line.
                  client->PostEvent_Emerency_Alert(1, 2);
              }),
              "Send EVENT_OP_REFRESH_QUERY\nSend EVENT_OP_SERVICE_LIST\nSend EVENT_EXIT_OP_SERVICE_LIST\n");
}

// Fixture for the receiving half. The client is never connected; requests are passed to it by a
// direct call, on the test's own thread, so a result can be checked as soon as receive returns.
class PlayerImplEventTest : public ::testing::Test {
protected:
    sp<PlayerImpl> client = new PlayerImpl();
    sp<RecordingPlayerListener> listener = new RecordingPlayerListener();

    void SetUp() override { client->setListener(listener); }

    status_t receive(uint32_t code, const Bytes& request, std::string* out = nullptr) {
        Parcel data, reply;
        fill(data, request);
        status_t status = NO_ERROR;
        // The output is captured on every call, and handed back just to those tests that pass a
        // string for it.
        const std::string printed = captureStdout([&] { status = client->onTransact(code, data, &reply, 0); });
        if (out != nullptr) *out = printed;
        // Holds for refused and unknown codes as well: no callback writes anything into the reply.
        EXPECT_EQ(reply.dataSize(), 0u);
        return status;
    }
};

TEST_F(PlayerImplEventTest, EachEventReachesItsListenerOperation) {
    // The digital scan and HbbTV rows carry just three integers, and the listener gets those same
    // three: the receiving side passes the parcel on without asking for a full record.
    const struct {
        uint32_t code;
        Bytes payload;
        const char* name;
        std::vector<int32_t> values;
    } cases[] = {
        {3, i32({-1, 876250, 5, 6, 1, 42}), "PostEvent_AtvAutoTuning", {-1, 876250, 5, 6, 1, 42}},
        {4, i32({50, 1, 2, 3, 0, 0}), "PostEvent_ManualTuning", {50, 1, 2, 3, 0, 0}},
        {5, i32({8, 56, 100}), "PostEvent_DtvAutoTuning", {8, 56, 100}},
        {46, i32({1, 2, 3}), "PostEvent_HbbtvEvent", {1, 2, 3}},
        {2, i32({-1, 2}), "PostEvent_ChannelNameReady", {-1, 2}},
        {11, i32({3, 4}), "PostEvent_CiLoadCredentialFail", {3, 4}},
        {12, i32({5, 6}), "PostEvent_EpgTimerSimulcast", {5, 6}},
        {47, i32({7, 8}), "PostEvent_EpgUpdateList", {7, 8}},
        {48, i32({9, 10}), "PostEvent_4k2kHDMIDisablePip", {9, 10}},
        {56, i32({11, 12}), "PostEvent_DtvChannelInfoUpdate", {11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(receive(c.code, kToken + c.payload), NO_ERROR);
        // Must stop the test here, since back() on an empty list is undefined. The list grows from
        // case to case, so the last entry belongs to the current one.
        ASSERT_FALSE(listener->events().empty());
        EXPECT_EQ(listener->events().back().name, c.name);
        EXPECT_EQ(listener->events().back().values, c.values);
    }
    // The three-integer notify is taken in and goes nowhere.
    const size_t before = listener->events().size();
    EXPECT_EQ(receive(1, kToken + i32({1, 2, 3})), NO_ERROR);
    EXPECT_EQ(listener->events().size(), before);
}

TEST_F(PlayerImplEventTest, TracedCodesRefusalsAndUnknownCodes) {
    std::string printed;
    EXPECT_EQ(receive(53, kToken + i32({1, 2}), &printed), NO_ERROR);
    EXPECT_EQ(printed, "Receive EVENT_OP_SERVICE_LIST\n");
    EXPECT_EQ(listener->named("PostEvent_OPServiceList").size(), 1u);

    // Refused after the trace line, before the listener.
    EXPECT_EQ(receive(54, token("orvan.IPlayerImpl") + i32({1, 2}), &printed), PERMISSION_DENIED);
    EXPECT_EQ(printed, "Receive EVENT_EXIT_OP_SERVICE_LIST\n");
    // A digital scan parcel without the client token.
    EXPECT_EQ(receive(5, i32({8, 56, 100})), PERMISSION_DENIED);
    // Neither refused request has left an event with the listener.
    EXPECT_TRUE(listener->named("PostEvent_DtvAutoTuning").empty());
    EXPECT_TRUE(listener->named("PostEvent_ExitOPServiceList").empty());

    // The codes just outside the range 1 to 56. The token is correct, so it is the code alone that
    // gets them turned down.
    for (uint32_t code : {0u, 57u}) {
        EXPECT_EQ(receive(code, kToken, &printed), UNKNOWN_TRANSACTION);
        char expected[64];
        snprintf(expected, sizeof expected, "W/IPlayerImplClient(");
        // Searches for pieces of the line instead of comparing all of it, because the process and
        // thread ids between them change from run to run.
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        // The code is printed in hexadecimal with eight digits: 57 appears as 00000039.
        snprintf(expected, sizeof expected, "Receive unknown code(%08x)", code);
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    }
}

TEST_F(PlayerImplEventTest, DeathReachesSlot47WithZerosAndNoListenerDropsEvents) {
    // Calls the death notice directly; no service has to die for it.
    client->binderDied(nullptr);
    ASSERT_EQ(listener->events().size(), 1u);
    EXPECT_EQ(listener->events()[0].name, "PostEvent_JqServiceDeadth");
    EXPECT_EQ(listener->events()[0].values, (std::vector<int32_t>{0, 0}));

    client->setListener(nullptr);
    // Still NO_ERROR without a listener: the sender cannot tell that the event was dropped.
    EXPECT_EQ(receive(3, kToken + i32({1, 2, 3, 4, 5, 6})), NO_ERROR);
    client->binderDied(nullptr);
    // Still the one death event from before, so neither the scan event nor the second death
    // reached the old listener.
    EXPECT_EQ(listener->events().size(), 1u);
}

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)
// Where a virtual operation sits in its class's table, as the Itanium C++ ABI
// encodes a pointer to a virtual member function: on x86 1 + the byte offset;
// on ARM the byte offset itself, with the virtual flag in the adjustment's low
// bit (-1 there for an operation that is not virtual).
template <typename F>
long slotOf(F f) {
    struct Encoded {
        intptr_t ptr, adj;
    };
    static_assert(sizeof(F) == sizeof(Encoded), "an Itanium pointer to member");
    Encoded e;
    // Copies the raw bytes because a pointer to member cannot be cast to an integer.
    std::memcpy(&e, &f, sizeof e);
#if defined(__aarch64__) || defined(__arm__)
    // Without this check a function that is not virtual would have its code address divided into a
    // meaningless slot number.
    if ((e.adj & 1) == 0) return -1;
    return static_cast<long>(e.ptr / static_cast<intptr_t>(sizeof(void*)));
#else
    // With 8-byte pointers, slot 45 is encoded as 1 + 360 = 361, and (361 - 1) / 8 gives 45 again.
    return static_cast<long>((e.ptr - 1) / static_cast<intptr_t>(sizeof(void*)));
#endif
}

// Slots and transaction codes are not the same numbers. Up to slot 46 the checked operations sit
// one below their code: HbbTV has code 46 and slot 45. The death event takes slot 47 and has no
// code of its own, so from 48 on slot and code agree. An operation added or moved in the middle
// shifts all those after it.
TEST(PlayerImplListenerTest, SlotsAreInTheAgreedOrder) {
    using L = PlayerImplListener;
    EXPECT_EQ(slotOf(&L::notify), 0);
    EXPECT_EQ(slotOf(&L::PostEvent_ChannelNameReady), 1);
    EXPECT_EQ(slotOf(&L::PostEvent_AtvAutoTuning), 2);
    EXPECT_EQ(slotOf(&L::PostEvent_DtvAutoTuning), 4);
    EXPECT_EQ(slotOf(&L::PostEvent_ProgramInfoReady), 5);
    EXPECT_EQ(slotOf(&L::PostEvent_GingaStatusMode), 44);
    EXPECT_EQ(slotOf(&L::PostEvent_HbbtvEvent), 45);
    EXPECT_EQ(slotOf(&L::PostEvent_EpgUpdateList), 46);
    EXPECT_EQ(slotOf(&L::PostEvent_JqServiceDeadth), 47);
    EXPECT_EQ(slotOf(&L::PostEvent_4k2kHDMIDisablePip), 48);
    EXPECT_EQ(slotOf(&L::PostEvent_DtvChannelInfoUpdate), 56);
}
#endif

TEST(PlayerImplNotConnectedTest, SendsNothingAndAnswersTheTableValues) {
    sp<PlayerImpl> client = new PlayerImpl();  // never connected
    EXPECT_FALSE(client->isSignalStable());
    EXPECT_FALSE(client->switchDtvRoute(1));
    EXPECT_FALSE(client->hbbtvKeyHandler(1));
    // The fallback differs from operation to operation: -1 here, 0 for the satellite count and
    // 65535 for the antenna type. A new operation needs its own value, not a shared default.
    EXPECT_EQ(client->getPhaseRange(), -1);
    EXPECT_EQ(client->getDtvRouteCount(), -1);
    EXPECT_EQ(client->getCurrentEventStatus(1), -1);
    EXPECT_EQ(client->getCurrentSatelliteCount(), 0);
    EXPECT_EQ(client->getUserLocationCount(), 0);
    EXPECT_EQ(client->getCcMode(), 0);
    EXPECT_EQ(client->getStatus(1), 0u);
    EXPECT_EQ(client->getAntennaType(), 65535);
    EXPECT_EQ(client->getCurrentRatingInformation(), String8());
    Parcel request, reply;
    EXPECT_EQ(client->getRrtInformation(request, &reply), 0);

    VideoArcInfo arc;
    // A value put in beforehand shows that the output argument is left alone, not cleared. The
    // country code and the NIT frequency below are tested the same way.
    arc.enARCType = 7;
    client->getAspectRatio(arc);
    EXPECT_EQ(arc.enARCType, 7);
    String8 code("kept");
    client->getCountryCode(code);
    EXPECT_EQ(code, String8("kept"));
    uint32_t nit = 5, nit2 = 6;
    EXPECT_FALSE(client->getNitFrequencyByDtvRegion(0, nit, nit2));
    EXPECT_EQ(nit, 5u);
    client->disconnect();  // nothing to leave
}

// connect hands over the callback object and returns the operations object.
class OneSession : public NullPlayerImplService {
public:
    // Keeps the callback object that connect received, so the test can compare it with the one it
    // passed in.
    sp<IPlayerImplClient> client;
    sp<IPlayerImpl> connect(const sp<IPlayerImplClient>& sampleClient) override {
        client = sampleClient;
        return new NullPlayerImpl();
    }
};

TEST(PlayerImplServiceTest, ConnectCarriesTheTwoObjects) {
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IPlayerImplService> proxy = new BpPlayerImplService(remote);
    // A null callback is still sent as transaction 1, and since the recording binder supplies no
    // operations object, the result is null.
    EXPECT_EQ(proxy->connect(nullptr), nullptr);
    EXPECT_EQ(remote->calls.back().code, 1u);

    sp<OneSession> svc = new OneSession();
    // The service lives in this process, so asInterface gives back the object itself and connect
    // below is a plain virtual call with no parcel.
    sp<IPlayerImplService> local = IPlayerImplService::asInterface(svc);
    sp<PlayerImpl> me = new PlayerImpl();
    sp<IPlayerImpl> ops = local->connect(me);
    EXPECT_NE(ops, nullptr);
    // Compares the binders, which identify an object whichever interface pointer leads to it.
    EXPECT_EQ(svc->client->asBinder(), me->asBinder());

    Parcel data, reply;
    fill(data, token("orvan.IPlayerImplService"));
    // Code 2 is refused without a log line, unlike an unknown code at the client, which prints a
    // warning.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(svc->onTransact(2, data, &reply, 0), UNKNOWN_TRANSACTION); }), "");
}

}  // namespace
