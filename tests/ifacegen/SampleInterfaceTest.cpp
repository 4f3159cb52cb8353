// The generated proxy and stub of a sample interface that uses every wire kind
// and modifier: request bytes of the proxy, reply bytes of the stub, and what
// each side does with short, refused or unknown transactions.
#include <android/log.h>
#include <gtest/gtest.h>

#include <functional>

#include <cstring>

#include "CaptureStdout.h"
#include "WireBytes.h"
#include "ifacegentest/ISample.h"
#include "ifacegentest/ISampleClient.h"
#include "ifacegentest/ISampleService.h"
#include "serviceclient/Wire.h"

using namespace android;
using namespace testsupport;

namespace {

// Records what the stub hands over and answers what the test sets.
class SampleImpl : public BnSample {
public:
    std::vector<int64_t> seen;  // arguments the implementation received
    // Raised only by disconnect, traced, readBytes and writeBytes, so a test that expects zero
    // here must send one of those codes for the check to mean anything.
    int calls = 0;
    Route route;
    RegionList regions;
    Outer outer;
    // The pass-through test expects that this status is not what the stub returns, so the default
    // is a value that differs from NO_ERROR.
    status_t passStatus = -22;
    bool passResult = true;

    void disconnect() override { ++calls; }
    int16_t narrowed(int8_t a, uint8_t b, int16_t c, uint16_t d) override {
        // Widening to int64_t keeps each parameter's sign, so an int8_t of 0xfe shows as -2 and a
        // uint8_t of 0xff as 255. A wrong parameter type would be visible in seen.
        seen = {a, b, c, d};
        return -3;
    }
    uint8_t smallResult() override { return 7; }
    uint8_t nonzero() override { return 5; }
    void fireAndForget(int32_t v) override { seen = {v}; }
    bool traced(bool on) override {
        ++calls;
        return !on;
    }
    bool processKey(uint32_t keycode, bool bPressed) override {
        seen = {keycode, bPressed};
        return true;
    }
    int64_t wide(int64_t v) override { return v + 1; }
    bool readBytes(uint8_t u8Bank, uint8_t* buf, uint32_t n) override {
        ++calls;
        // Each byte depends on both bank and index, so bank 10 with n of 3 gives 10, 11, 12, and a
        // swapped argument or wrong order changes the reply.
        for (uint32_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(u8Bank + i);
        return true;
    }
    bool writeBytes(uint8_t u8Bank, const uint8_t* buf, uint32_t n) override {
        ++calls;
        seen = {u8Bank};
        for (uint32_t i = 0; i < n; ++i) seen.push_back(buf[i]);
        return true;
    }
    bool getVersion(int32_t, DemodVersion* v) override {
        // Copies exactly the 16 bytes of the image; the literal's terminating zero is the
        // seventeenth and stays out.
        memcpy(v, "NAMEvvbbchangeli", 16);
        return true;
    }
    bool drawPreview(CaptionOption* o) override {
        seen.assign(o->option, o->option + 10);
        return true;
    }
    bool getLogo(uint8_t* data, uint32_t& width) override {
        // Thirteen is not a multiple of four, so the reply must show three bytes of padding before
        // the width.
        memset(data, 0xab, 13);
        // Above the largest int32_t (2147483647), so the width comes through only if all 32 bits
        // are kept.
        width = 4000000000u;
        return true;
    }
    void getRegionNetworks(RegionList& out) override { out = regions; }
    void setRegionNetworks(const RegionList& in) override { regions = in; }
    void getRoute(Outer& out) override { out = outer; }
    void convert(uint32_t seconds, Route* r) override {
        // The incoming values are noted before the record is changed, and only kind and path[3]
        // change. The reply therefore shows both fields that were altered and fields that merely
        // made the round trip.
        seen = {seconds, r->kind, r->path[0], r->path[3]};
        r->kind += 1;
        r->path[3] = -9;
    }
    String8 name(String8 prefix, String8& suffix) override {
        suffix = String8("-s");
        return String8(prefix.string()) + String8("!");
    }
    bool startUpdate(int32_t updateType) override {
        seen = {updateType};
        return true;
    }
    void startUpdate() override {}
    status_t getRegionInfo(const Parcel& request, Parcel* reply) override {
        // The stub has already consumed the interface token, so the first value read here is the
        // caller's own.
        seen = {request.readInt32()};
        reply->writeInt32(99);
        return passStatus;
    }
    bool setDvbsParam(const Parcel& request, Parcel* reply) override { return passResult; }
    bool setRoute(int32_t r) override {
        seen = {r};
        // False on purpose: the hand-written stub case answers with smallResult() != 0, so a reply
        // of 1 cannot have come from this result.
        return false;
    }
    void localOnly(int32_t) override {}
    std::vector<uint32_t> hooked;  // codes the call hook saw
    void beforeCall(uint32_t code) override { hooked.push_back(code); }
    bool getSourceList(int32_t* list) override {
        for (int i = 0; i < 4; ++i) list[i] = -i;
        return true;
    }
    void setLevels(const uint16_t* levels) override { seen = {levels[0], levels[1], levels[2]}; }
    bool getAlert(Alert& a) override {
        a.code = 7;
        memcpy(a.originator, "EAS", 3);
        memcpy(a.text, "FLOOD", 5);
        a.active = true;
        return true;
    }
};

// Looks at the proxy alone. The recording binder keeps each request and answers with whatever
// reply and status the test has set beforehand, so no stub runs. A test sets remote->reply, calls
// the proxy, then compares the recorded bytes with tok plus the arguments.
class SampleProxyTest : public ::testing::Test {
protected:
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<ISample> proxy = new BpSample(remote);
    const Bytes tok = token("orvan.ISample");

    // The request of the one call made so far, token included.
    const RecordingBinder::Call& only() {
        // Holds only until a test makes its second call; from then on the tests read
        // remote->calls.back() directly.
        EXPECT_EQ(remote->calls.size(), 1u);
        return remote->calls.back();
    }
};

// Looks at the stub alone: hand-made request bytes go straight into onTransact, and the test
// compares the reply bytes and what SampleImpl noted. No proxy takes part, so an error made alike
// on both sides cannot cancel itself out.
class SampleStubTest : public ::testing::Test {
protected:
    sp<SampleImpl> impl = new SampleImpl();
    const Bytes tok = token("orvan.ISample");

    // Runs one request through the stub; returns its status and fills out.
    status_t call(uint32_t code, const Bytes& request, Bytes* out = nullptr, uint32_t flags = 0) {
        Parcel data, reply;
        fill(data, request);
        const status_t status = impl->onTransact(code, data, &reply, flags);
        // Replaces the previous content of out. Tests that expect no reply start with Bytes{1}, so
        // an empty result shows that it was really overwritten.
        if (out != nullptr) *out = bytesOf(reply);
        return status;
    }
};

TEST_F(SampleProxyTest, NarrowKindsTravelExtendedAndComeBackCut) {
    // 65535 is 0xffff, which read as int16_t is -1. Below, 300 read as uint8_t keeps 300 - 256 =
    // 44.
    remote->reply = i32({65535});
    EXPECT_EQ(proxy->narrowed(-2, 255, -2, 65535), -1);
    EXPECT_EQ(only().code, 20u);
    EXPECT_EQ(only().request, tok + i32({-2, 255, -2, 65535}));

    remote->reply = i32({300});
    EXPECT_EQ(proxy->smallResult(), 44);
}

TEST_F(SampleProxyTest, ResultsReadAsBoolAreZeroOrOne) {
    // 256 is the telling case: its low byte is zero, so cutting to uint8_t before the comparison
    // would give 0. The whole int32 has to be compared with zero.
    const std::pair<int64_t, int> cases[] = {{0, 0}, {5, 1}, {256, 1}, {-1, 1}};
    for (const auto& [sent, returned] : cases) {
        remote->reply = i32({sent});
        EXPECT_EQ(proxy->nonzero(), returned) << sent;
    }
    EXPECT_EQ(remote->calls.back().code, 26u);
}

// The counterpart of the proxy's rule: the stub sends the 5 that the implementation returned, and
// turning it into 0 or 1 is left to the receiving side.
TEST_F(SampleStubTest, ResultsReadAsBoolGoOutUnchanged) {
    Bytes reply;
    EXPECT_EQ(call(26, tok, &reply), NO_ERROR);
    EXPECT_EQ(reply, i32({5}));
}

TEST_F(SampleStubTest, NarrowKindsAreCutOnArrival) {
    Bytes reply;
    // The low bits decide: 0x1fe leaves 0xfe, which is -2 as int8_t; 0x1ff leaves 255; 0x1fffe
    // leaves 0xfffe, which is -2 as int16_t; and -1 becomes 65535 as uint16_t.
    EXPECT_EQ(call(20, tok + i32({0x1fe, 0x1ff, 0x1fffe, -1}), &reply), NO_ERROR);
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{-2, 255, -2, 65535}));
    EXPECT_EQ(reply, i32({-3}));
}

TEST_F(SampleProxyTest, OneWayCallsSendTheFlagAndReadNothing) {
    remote->reply = i32({5});
    proxy->fireAndForget(5);
    EXPECT_EQ(only().flags, static_cast<uint32_t>(IBinder::FLAG_ONEWAY));
    EXPECT_EQ(only().request, tok + i32({5}));
}

TEST_F(SampleStubTest, OneWayStubWritesNoReply) {
    Bytes reply{1};
    EXPECT_EQ(call(2, tok + i32({8}), &reply, IBinder::FLAG_ONEWAY), NO_ERROR);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{8}));
}

TEST_F(SampleProxyTest, TracedCodesPrintSendBeforeTheRequest) {
    remote->reply = i32({1});
    bool result = false;
    EXPECT_EQ(captureStdout([&] { result = proxy->traced(true); }), "Send SAMPLE_TRACED\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(only().request, tok + i32({1}));
}

// The trace line comes before the token check, so it appears for a caller that is then turned
// away. The untouched call count shows that the implementation was not reached.
TEST_F(SampleStubTest, TracedCodesPrintReceiveEvenWhenTheTokenIsRefused) {
    Bytes reply{1};
    status_t status = 0;
    EXPECT_EQ(captureStdout([&] { status = call(3, token("orvan.IOther") + i32({1}), &reply); }),
              "Receive SAMPLE_TRACED\n");
    EXPECT_EQ(status, PERMISSION_DENIED);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(impl->calls, 0);
}

TEST_F(SampleStubTest, RefusedTokenRunsNothingAndWritesNothing) {
    // The first token begins with the whole of "orvan.ISample", so a comparison of prefixes would
    // let it in. The others are a request with nothing in it and one with a lone int32 and no
    // interface name.
    for (const Bytes& bad : {token("orvan.ISampleClient"), Bytes{}, i32({0x100})}) {
        Bytes reply{1};
        EXPECT_EQ(call(1, bad, &reply), PERMISSION_DENIED);
        EXPECT_TRUE(reply.empty());
    }
    EXPECT_EQ(impl->calls, 0);
}

TEST_F(SampleProxyTest, Uint32TravelsAsInt64) {
    remote->reply = i32({1});
    // The largest uint32_t must arrive as positive 4294967295 in eight bytes; sign extension from
    // 32 bits would send -1.
    EXPECT_TRUE(proxy->processKey(4294967295u, true));
    EXPECT_EQ(only().request, tok + i64(4294967295LL) + i32({1}));
}

TEST_F(SampleStubTest, Uint32AsInt64KeepsTheLowHalf) {
    // 0x1ffffffff loses its upper half and leaves 4294967295, and the bool sent as 2 arrives as
    // true, noted as 1.
    call(4, tok + i64(0x1ffffffffLL) + i32({2}));
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{4294967295LL, 1}));
    Bytes reply;
    call(5, tok + i64(-2), &reply);
    EXPECT_EQ(reply, i64(-1));
}

TEST_F(SampleProxyTest, ByteBuffersSendTheSizeBeforeTheBytes) {
    const uint8_t out[] = {1, 2, 255};
    remote->reply = i32({1});
    EXPECT_TRUE(proxy->writeBytes(7, out, 3));
    EXPECT_EQ(only().request, tok + i32({7, 3, 1, 2, 255}));

    uint8_t in[4] = {9, 9, 9, 9};
    // Three int32 values for the bytes, then the result. 0x1ff is cut to 0xff, and in[3] keeps its
    // 9 because the buffer was offered as three bytes long.
    remote->reply = i32({0x1ff, 2, 3, 1});
    EXPECT_TRUE(proxy->readBytes(7, in, 3));
    EXPECT_EQ(remote->calls.back().request, tok + i32({7, 3}));
    EXPECT_EQ(Bytes(in, in + 4), (Bytes{0xff, 2, 3, 9}));  // only as many as asked
}

TEST_F(SampleStubTest, ByteBuffersAreBoundedBeforeAllocating) {
    Bytes reply;
    // Bank 10 and size 3 give the bytes 10, 11, 12, each as an int32, followed by the result 1.
    // The size itself is not repeated in the reply.
    EXPECT_EQ(call(6, tok + i32({10, 3}), &reply), NO_ERROR);
    EXPECT_EQ(reply, i32({10, 11, 12, 1}));
    EXPECT_EQ(call(7, tok + i32({1, 2, 0x1ff, 4}), &reply), NO_ERROR);
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{1, 0xff, 4}));

    // The two good calls above raised the count, so it starts again at zero for the refused ones.
    impl->calls = 0;
    // One size below the range, the first one above it, and the largest int32. Each must end in
    // BAD_VALUE before the implementation is given a buffer.
    for (int64_t size : {int64_t{-1}, int64_t{wire::kMaxByteBuffer} + 1, int64_t{0x7fffffff}}) {
        EXPECT_EQ(call(6, tok + i32({1, size})), BAD_VALUE);
        EXPECT_EQ(call(7, tok + i32({1, size})), BAD_VALUE);
    }
    EXPECT_EQ(impl->calls, 0);
}

TEST_F(SampleProxyTest, RawBlocksTravelPaddedAndAShortReplyLeavesThemAlone) {
    CaptionOption opt;
    for (int i = 0; i < 10; ++i) opt.option[i] = static_cast<uint8_t>(i + 1);
    remote->reply = i32({1});
    proxy->drawPreview(&opt);
    // Ten bytes are filled up to twelve with zeros, since a raw block takes a multiple of four in
    // the parcel.
    EXPECT_EQ(only().request, (tok + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));

    DemodVersion v;
    memcpy(&v, "0123456789abcdef", 16);
    remote->reply = Bytes(reinterpret_cast<const uint8_t*>("NAMEvvbbchangeli"),
                          reinterpret_cast<const uint8_t*>("NAMEvvbbchangeli") + 16) + i32({1});
    EXPECT_TRUE(proxy->getVersion(1, &v));
    EXPECT_EQ(memcmp(&v, "NAMEvvbbchangeli", 16), 0);

    // With nothing to read, the record keeps the values of the previous call while the result
    // reads as false. A caller must therefore look at the result before using the record.
    remote->reply = {};
    EXPECT_FALSE(proxy->getVersion(1, &v));
    EXPECT_EQ(memcmp(&v, "NAMEvvbbchangeli", 16), 0);
}

TEST_F(SampleStubTest, RawBlocksOutThenValuesThenResult) {
    Bytes reply;
    call(10, tok, &reply);
    // Out arguments come in the order of the parameters and the result last: 13 bytes of logo, 3
    // of padding, the width in four bytes, then the bool.
    EXPECT_EQ(reply, (Bytes(13, 0xab) + Bytes{0, 0, 0} + i32({4000000000LL, 1})));
}

TEST_F(SampleStubTest, CountedListsCarryCountThenEntries) {
    impl->regions.networkRegionsCount = 2;
    impl->regions.entries[0] = {String8("a"), -1};
    impl->regions.entries[1] = {String8(""), 7};
    Bytes reply;
    call(11, tok, &reply);
    EXPECT_EQ(reply, i32({2}) + str8("a") + i32({-1}) + str8("") + i32({7}));

    // The array still holds "a" from before; the count alone decides what is sent.
    impl->regions.networkRegionsCount = 0;
    call(11, tok, &reply);
    EXPECT_EQ(reply, i32({0}));
    impl->regions.networkRegionsCount = 99;  // more than the array holds: only what it holds
    call(11, tok, &reply);
    // Entries 2 and 3 were never set, so they go out as their defaults, an empty name and an ID of
    // 0. The count on the wire is lowered to 4 as well, which keeps it in step with the entries
    // that follow.
    const Bytes empty = str8("") + i32({0});
    EXPECT_EQ(reply, i32({4}) + str8("a") + i32({-1}) + str8("") + i32({7}) + empty + empty);
}

TEST_F(SampleProxyTest, CountedListsFillOnlyWhatArrivesAndWhatFits) {
    RegionList list;
    list.entries[0] = {String8("old"), 5};
    remote->reply = i32({0});
    proxy->getRegionNetworks(list);
    EXPECT_EQ(list.networkRegionsCount, 0);
    EXPECT_EQ(list.entries[0].NetworkName, String8("old"));  // untouched

    // Two entries more than the array holds. The first four are stored, yet networkRegionsCount
    // stays 6 as received, so code that loops over the entries must also stop at the size of the
    // array.
    Bytes six = i32({6});
    for (int i = 0; i < 6; ++i) six = six + str8(std::string(1, char('a' + i))) + i32({i});
    remote->reply = six;
    proxy->getRegionNetworks(list);
    EXPECT_EQ(list.networkRegionsCount, 6);
    EXPECT_EQ(list.entries[3].NetworkName, String8("d"));
    EXPECT_EQ(list.entries[3].NetworkID, 3);

    // The same list is used again, so "b" in entries[1] is left from the six-entry reply and shows
    // that nothing was written after the data ran out.
    remote->reply = i32({32767}) + str8("x") + i32({1});  // a count far beyond the data
    proxy->getRegionNetworks(list);
    EXPECT_EQ(list.networkRegionsCount, 32767);
    EXPECT_EQ(list.entries[0].NetworkName, String8("x"));
    EXPECT_EQ(list.entries[1].NetworkName, String8("b"));  // reading stopped with the data
}

TEST_F(SampleProxyTest, NestedRecordsAndArraysGoFieldByField) {
    // The fields lie flat in the order of declaration, with no header for the inner record: kind
    // 3, path 1, -2, 0x10001, 4, then the flag.
    remote->reply = i32({3, 1, -2, 0x10001, 4, 1});
    Outer o;
    proxy->getRoute(o);
    EXPECT_EQ(o.inner.kind, 3);
    EXPECT_EQ(o.inner.path[1], -2);
    EXPECT_EQ(o.inner.path[2], 1);  // low 16 bits
    EXPECT_TRUE(o.flag);
}

TEST_F(SampleProxyTest, InOutRecordsGoBothWays) {
    Route r;
    r.kind = 4;
    r.path[0] = -1;
    // Each field of the reply replaces the local one, changed or not, which is why path[0] goes
    // from -1 to 0.
    remote->reply = i32({5, 0, 0, 0, -9});
    proxy->convert(60, &r);
    EXPECT_EQ(only().request, tok + i32({60, 4, -1, 0, 0, 0}));
    EXPECT_EQ(r.kind, 5);
    EXPECT_EQ(r.path[0], 0);
    EXPECT_EQ(r.path[3], -9);
}

TEST_F(SampleStubTest, InOutRecordsReachTheImplementationAndComeBackChanged) {
    Bytes reply;
    // After the seconds come kind 4 and path -1, 0, 0, 2. The implementation notes them, then
    // raises kind to 5 and sets path[3] to -9; the seconds are input only and do not come back.
    call(14, tok + i32({60, 4, -1, 0, 0, 2}), &reply);
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{60, 4, -1, 2}));
    EXPECT_EQ(reply, i32({5, -1, 0, 0, -9}));
}

TEST_F(SampleProxyTest, OutArgumentsComeBeforeTheResult) {
    remote->reply = str8("-s") + str8("pre!");
    String8 suffix("unchanged");
    EXPECT_EQ(proxy->name(String8("pre"), suffix), String8("pre!"));
    EXPECT_EQ(suffix, String8("-s"));
    // Only the prefix is in the request. The text held by suffix before the call stays on the
    // caller's side.
    EXPECT_EQ(only().request, tok + str8("pre"));
}

// startUpdate() without an argument uses code 16, like the overload that takes an updateType, but
// sends nothing after the token.
TEST_F(SampleProxyTest, ReplyUnreadSharesTheCodeAndIgnoresTheReply) {
    remote->reply = i32({1});
    proxy->startUpdate();
    EXPECT_EQ(only().code, 16u);
    EXPECT_EQ(only().request, tok);
}

TEST_F(SampleProxyTest, PassThroughSendsTheCallersParcelAndReturnsTheStatus) {
    Parcel request, reply;
    // The caller writes the token itself for a pass-through. The recorded request holds it just
    // once, so the proxy adds none of its own.
    request.writeInterfaceToken(String16("orvan.ISample"));
    request.writeInt32(42);
    remote->reply = i32({99});
    remote->status = -38;
    EXPECT_EQ(proxy->getRegionInfo(request, &reply), -38);
    EXPECT_EQ(only().request, tok + i32({42}));
    EXPECT_EQ(bytesOf(reply), i32({99}));

    // Here the transaction's status carries the answer: 1 reads as true and 0 as false, without a
    // look at the reply.
    remote->status = 1;
    EXPECT_TRUE(proxy->setDvbsParam(request, &reply));
    remote->status = 0;
    EXPECT_FALSE(proxy->setDvbsParam(request, &reply));
}

TEST_F(SampleStubTest, PassThroughHandsOverTheRestAndChoosesItsStatus) {
    Bytes reply;
    EXPECT_EQ(call(17, tok + i32({42}), &reply), NO_ERROR);  // the implementation's -22 is not sent
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{42}));
    EXPECT_EQ(reply, i32({99}));
    // The bool result becomes the status of the transaction, 1 for true and 0 for false, the form
    // in which the proxy expects it.
    EXPECT_EQ(call(18, tok), 1);
    impl->passResult = false;
    EXPECT_EQ(call(18, tok), 0);
    EXPECT_EQ(call(17, token("orvan.IOther")), PERMISSION_DENIED);
}

TEST_F(SampleStubTest, HandWrittenCaseRunsAfterTheTokenCheck) {
    Bytes reply;
    EXPECT_EQ(call(19, tok + i32({3}), &reply), NO_ERROR);
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{3}));
    // setRoute itself answers false; the 1 comes from smallResult(), whose 7 is not zero.
    EXPECT_EQ(reply, i32({1}));
    EXPECT_EQ(call(19, token("orvan.IOther")), PERMISSION_DENIED);
}

// The hook sees every served call once its token passed, hand-written and
// pass-through cases included, and nothing else.
TEST_F(SampleStubTest, TheCallHookSeesEveryServedCallAfterItsToken) {
    call(5, tok + i64(1));
    call(19, tok + i32({3}));
    call(17, tok + i32({1}));
    call(16, tok + i32({0}));
    // Code 5 again, but with a foreign token, so it must not appear a second time in hooked.
    call(5, token("orvan.IOther") + i64(1));
    call(22, tok);  // a name without an operation: not served
    call(99, tok);
    EXPECT_EQ(impl->hooked, (std::vector<uint32_t>{5, 19, 17, 16}));
}

TEST(SampleCodesTest, NamesAndServedOperationsComeFromTheDeclaration) {
    using C = ISampleCodes;
    static_assert(C::SAMPLE_ROUTE == 19 && C::SAMPLE_UNUSED == 22, "codes as declared");
    // Name and operation are separate answers: a code may have a name although no stub case serves
    // it, as 22 does.
    struct Case {
        uint32_t code;
        const char* name;
        const char* operation;
    };
    const Case cases[] = {
        {1, "DISCONNECT", "disconnect"},
        {16, "SAMPLE_UPDATE", "startUpdate"},   // the proxy-only twin shares the name
        {17, "SAMPLE_REGION_INFO", "getRegionInfo"},
        {19, "SAMPLE_ROUTE", "setRoute"},      // stub written by hand
        {22, "SAMPLE_UNUSED", nullptr},        // a name no case serves
        {30, nullptr, nullptr},                // the hand-written proxy that sends nothing
        {0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // EXPECT_STREQ accepts two null pointers as equal but not null against "", so an unknown
        // code has to give null rather than an empty text.
        EXPECT_STREQ(C::name(c.code), c.name);
        EXPECT_STREQ(C::operation(c.code), c.operation);
    }
    // Counts operations served by a stub and not names, so adding or dropping a served one in the
    // declaration means changing this number.
    EXPECT_EQ(C::kServedCount, 25u);
    EXPECT_STREQ(C::kServed[0], "disconnect");
    EXPECT_STREQ(ISampleServiceCodes::operation(1), "connect");
    EXPECT_STREQ(ISampleClientCodes::name(2), "EVENT_NOT_HANDLED");
}

TEST_F(SampleProxyTest, FixedArraysGoElementByElement) {
    const uint16_t levels[] = {1, 65535, 3};
    proxy->setLevels(levels);
    EXPECT_EQ(only().request, tok + i32({1, 65535, 3}));

    // One element more than the operation fills. The fifth value of the reply is the result, and
    // the last 9 must survive, which shows that it was not taken for an element.
    int32_t list[5] = {9, 9, 9, 9, 9};
    remote->reply = i32({10, 11, 12, 13, 1});
    EXPECT_TRUE(proxy->getSourceList(list));
    EXPECT_EQ(std::vector<int32_t>(list, list + 5), (std::vector<int32_t>{10, 11, 12, 13, 9}));
}

TEST_F(SampleStubTest, FixedArraysGoElementByElement) {
    Bytes reply;
    call(23, tok, &reply);
    EXPECT_EQ(reply, i32({0, -1, -2, -3, 1}));
    // Each element is cut to uint16_t on its own: 0x10001 becomes 1 and -1 becomes 65535.
    call(24, tok + i32({0x10001, -1, 3}));
    EXPECT_EQ(impl->seen, (std::vector<int64_t>{1, 65535, 3}));
}

TEST_F(SampleStubTest, RawBlocksInsideRecordsArePaddedInPlace) {
    Bytes reply;
    call(25, tok, &reply);
    // Each block is padded where it stands: 3 bytes to 4 and 5 bytes to 8. Padding only the end of
    // the record would shift each field after the originator. The last two values are active and
    // the result.
    EXPECT_EQ(reply, (i32({7}) + Bytes{'E', 'A', 'S', 0, 'F', 'L', 'O', 'O', 'D', 0, 0, 0} + i32({1, 1})));
}

TEST_F(SampleProxyTest, RawBlocksInsideRecordsAreReadInPlace) {
    remote->reply = i32({7}) + Bytes{'E', 'A', 'S', 0, 'F', 'L', 'O', 'O', 'D', 0, 0, 0} + i32({1, 1});
    Alert a;
    EXPECT_TRUE(proxy->getAlert(a));
    EXPECT_EQ(a.code, 7);
    EXPECT_EQ(memcmp(a.originator, "EAS", 3), 0);
    EXPECT_EQ(memcmp(a.text, "FLOOD", 5), 0);
    EXPECT_TRUE(a.active);
}

TEST_F(SampleProxyTest, HandWrittenProxySendsNothing) {
    proxy->localOnly(3);
    EXPECT_TRUE(remote->calls.empty());
}

TEST_F(SampleProxyTest, FailedTransactionsReadAsZeros) {
    remote->reply = {};
    remote->status = DEAD_OBJECT;
    // Starts with a text to show that a string out argument is emptied by a failed call, unlike a
    // raw block, which keeps its content.
    String8 suffix("x");
    EXPECT_EQ(proxy->name(String8("p"), suffix), String8(""));
    EXPECT_EQ(suffix, String8(""));
    EXPECT_EQ(proxy->wide(5), 0);
    EXPECT_FALSE(proxy->traced(false));
}

// Every proxy call leaves its outcome for the calling thread, so that a caller
// can tell an answer of zeros from a call that failed: the transport's status,
// or NOT_ENOUGH_DATA when the reply lacked what was read.
TEST_F(SampleProxyTest, EveryCallLeavesItsOutcome) {
    Parcel request, reply;
    request.writeInterfaceToken(String16("orvan.ISample"));
    String8 suffix;
    uint8_t logo[13] = {};
    uint32_t width = 0;
    // Each row sets what the transport returns (status and reply), makes one call, and names the
    // outcome expected afterwards. Status and outcome may differ: a good transaction with too
    // short a reply ends as NOT_ENOUGH_DATA, and a positive answer of 1 as NO_ERROR.
    const struct {
        const char* what;
        status_t status;
        Bytes reply;
        std::function<void()> call;
        status_t outcome;
    } cases[] = {
        {"an answer of 0", NO_ERROR, i64(0), [&] { EXPECT_EQ(proxy->wide(5), 0); }, NO_ERROR},
        {"a dead object", DEAD_OBJECT, {}, [&] { EXPECT_EQ(proxy->wide(5), 0); }, DEAD_OBJECT},
        {"a failed transaction", FAILED_TRANSACTION, {}, [&] { proxy->traced(true); }, FAILED_TRANSACTION},
        {"an empty reply", NO_ERROR, {}, [&] { EXPECT_EQ(proxy->wide(5), 0); }, NOT_ENOUGH_DATA},
        {"a reply without its result", NO_ERROR, str8("s"), [&] { proxy->name(String8("p"), suffix); },
         NOT_ENOUGH_DATA},
        {"a whole reply with strings", NO_ERROR, str8("s") + str8("r"),
         [&] { EXPECT_EQ(proxy->name(String8("p"), suffix), String8("r")); }, NO_ERROR},
        {"a short raw block", NO_ERROR, i32({1}), [&] { proxy->getLogo(logo, width); }, NOT_ENOUGH_DATA},
        {"a one-way call", NO_ERROR, {}, [&] { proxy->fireAndForget(1); }, NO_ERROR},
        {"a one-way call to a dead object", DEAD_OBJECT, {}, [&] { proxy->fireAndForget(1); }, DEAD_OBJECT},
        {"an unread reply", NO_ERROR, {}, [&] { proxy->startUpdate(); }, NO_ERROR},
        {"a pass-through that failed", DEAD_OBJECT, {}, [&] { proxy->getRegionInfo(request, &reply); },
         DEAD_OBJECT},
        {"a positive answer as status", 1, {}, [&] { EXPECT_TRUE(proxy->setDvbsParam(request, &reply)); },
         NO_ERROR},
        {"a failed call is no positive answer", DEAD_OBJECT, {},
         [&] { EXPECT_FALSE(proxy->setDvbsParam(request, &reply)); }, DEAD_OBJECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remote->status = c.status;
        remote->reply = c.reply;
        // No row expects UNKNOWN_ERROR, so a proxy that failed to note its outcome would leave
        // this value behind and be caught.
        serviceclient::noteCallStatus(UNKNOWN_ERROR);
        c.call();
        EXPECT_EQ(serviceclient::lastCallStatus(), c.outcome);
    }
}

// Unknown codes: operations and service stubs hand them on quietly; callback
// stubs warn first, with the interface name as tag.
class SampleClientImpl : public BnSampleClient {
public:
    // Holds the last event only: the event number first, then its three arguments.
    std::vector<int32_t> events;
    void notify(int32_t a, int32_t b, int32_t c) override { events = {1, a, b, c}; }
    void PostEvent_Traced(int32_t a, int32_t b, int32_t c) override { events = {3, a, b, c}; }
};

class SampleServiceImpl : public BnSampleService {
public:
    sp<ISampleClient> client;
    // Null until a test sets it, so connect then answers with a null interface.
    sp<ISample> ops;
    sp<ISample> connect(const sp<ISampleClient>& c) override {
        client = c;
        return ops;
    }
};

TEST(SampleUnknownCodeTest, CallbackStubsWarnWithTheCodeInHex) {
    sp<SampleClientImpl> client = new SampleClientImpl();
    // Code 2 has a name in ISampleClientCodes but no case in the stub, so a named code is warned
    // about just like an unknown one.
    for (uint32_t code : {42u, 2u, 0u}) {
        Parcel data, reply;
        fill(data, token("orvan.ISampleClient"));
        status_t status = 0;
        const std::string out = captureStdout([&] { status = client->onTransact(code, data, &reply, 0); });
        char expected[64];
        // For 42 this gives "): Receive unknown code(0000002a)". The match begins at the closing
        // bracket, so whatever the log puts before it, beyond the level and the tag, is left open.
        snprintf(expected, sizeof expected, "): Receive unknown code(%08x)\n", code);
        EXPECT_EQ(status, UNKNOWN_TRANSACTION);
        EXPECT_EQ(out.rfind("W/", 0), 0u) << out;
        EXPECT_NE(out.find("ISampleClient"), std::string::npos) << out;
        EXPECT_NE(out.find(expected), std::string::npos) << out;
    }
}

TEST(SampleUnknownCodeTest, OperationsAndServiceStubsStayQuiet) {
    sp<SampleImpl> ops = new SampleImpl();
    sp<SampleServiceImpl> service = new SampleServiceImpl();
    // 22 has a name without an operation, 30 belongs to the proxy that sends nothing, and 42 is
    // not known at all. They must end alike, in UNKNOWN_TRANSACTION and without output.
    for (uint32_t code : {22u, 42u, 30u}) {
        Parcel data, reply;
        fill(data, token("orvan.ISample"));
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ops->onTransact(code, data, &reply, 0), UNKNOWN_TRANSACTION); }), "");
    }
    Parcel data, reply;
    fill(data, token("orvan.ISampleService"));
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(service->onTransact(2, data, &reply, 0), UNKNOWN_TRANSACTION); }), "");
}

TEST(SampleCallbackTest, EventsAndTracedEvents) {
    sp<SampleClientImpl> client = new SampleClientImpl();
    Parcel data, reply;
    fill(data, token("orvan.ISampleClient") + i32({7, -1, 65536}));
    EXPECT_EQ(client->onTransact(1, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(client->events, (std::vector<int32_t>{1, 7, -1, 65536}));
    // An event has no answer, so nothing may be written to the reply even though a parcel was
    // passed.
    EXPECT_EQ(reply.dataSize(), 0u);

    sp<RecordingBinder> remote = new RecordingBinder();
    sp<ISampleClient> proxy = new BpSampleClient(remote);
    EXPECT_EQ(captureStdout([&] { proxy->PostEvent_Traced(1, 2, 3); }), "Send EVENT_TRACED\n");
    EXPECT_EQ(remote->calls.back().request, token("orvan.ISampleClient") + i32({1, 2, 3}));
}

TEST(SampleServiceTest, ConnectHandsObjectsBothWaysAndNullStaysNull) {
    sp<SampleServiceImpl> service = new SampleServiceImpl();
    sp<SampleClientImpl> client = new SampleClientImpl();
    // Through the stub, in process: the binders come back as the local objects.
    sp<ISampleService> local = interface_cast<ISampleService>(service);
    EXPECT_EQ(local.get(), static_cast<ISampleService*>(service.get()));
    // The cast gave back the object itself, so this is a direct call without a parcel. The null
    // result comes from ops, which is not set yet.
    EXPECT_EQ(local->connect(client), nullptr);
    EXPECT_EQ(service->client.get(), static_cast<ISampleClient*>(client.get()));

    sp<SampleImpl> ops = new SampleImpl();
    service->ops = ops;
    Parcel data, reply;
    data.writeInterfaceToken(String16("orvan.ISampleService"));
    data.writeStrongBinder(nullptr);
    // The parcel was just written and its position stands at the end; without going back, the stub
    // would find no token to read.
    data.setDataPosition(0);
    EXPECT_EQ(service->onTransact(1, data, &reply, 0), NO_ERROR);
    // The earlier connect left a client here, so null shows that the null binder arrived and
    // replaced it.
    EXPECT_EQ(service->client, nullptr);
    reply.setDataPosition(0);
    EXPECT_EQ(interface_cast<ISample>(reply.readStrongBinder()).get(), static_cast<ISample*>(ops.get()));
}

}  // namespace
