// TV manager wire, both sides, byte for byte: the source list, the byte
// buffers of flash, SPI flash and EEPROM, the common command with its data
// block, the command text before its result, the narrowed results, the
// records, the one-way calls, the unassigned codes and the callback stub.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "SlotListener.h"
#include "CaptureStdout.h"
#include "WireBytes.h"
#include "tvmanager/ITvManager.h"
#include "tvmanager/ITvManagerClient.h"
#include "tvmanager/NullTvManager.h"
#include "tvmanager/TvManager.h"

using namespace android;
using namespace testsupport;

namespace {

// Both sides are compared with literal bytes, because a proxy and a stub that share a mistake
// would still understand each other. On the proxy side a RecordingBinder stores each request and
// answers with the reply a test has set. On the stub side hand-built requests go straight into
// onTransact() and a recording implementation shows which arguments came through. The last tests
// feed the client's callback stub in the same way. Requests start with the interface token,
// followed by the arguments.
const Bytes kToken = token("orvan.ITvManager");

// Puts a real proxy on a fake remote. A test sets remote->reply, makes a call, then looks at the
// result or at the recorded request.
class TvManagerProxyTest : public ::testing::Test {
protected:
    sp<RecordingBinder> remote = new RecordingBinder();
    // Declared after remote because its initialiser uses it, and members are initialised in the
    // order of declaration.
    sp<ITvManager> proxy = new BpTvManager(remote);

    // Needs at least one call made before, since back() on an empty container is undefined.
    const RecordingBinder::Call& last() { return remote->calls.back(); }
    Bytes sentAfterToken() {
        const Bytes& r = last().request;
        // Drops the token by length alone without comparing it, and needs a request at least that
        // long.
        return Bytes(r.begin() + kToken.size(), r.end());
    }
};

TEST_F(TvManagerProxyTest, RequestsAndCodes) {
    uint8_t spi[] = {0x00, 0x7f, 0x80, 0xff};
    uint8_t eeprom[] = {9, 8};
    TvUsbUpgradeCfg cfg;
    cfg.IsUpgradeKernel = true;
    cfg.IsUpgradeQzlib = true;
    cfg.IsUpgradeConfig = true;
    cfg.acPath = String8("/mnt/usb/image.bin");
    String8 key("panel.name"), value("A");
    // Each row gives one call, its transaction code and the bytes expected after the token.
    // Buffers travel as their size and then one 32-bit integer per byte, so the four bytes of spi
    // written to bank 3 become 3, 4, 0, 127, 128, 255. Reads send the size but no bytes. An
    // address of 0x80000000 has the same 32 bits as -2147483648.
    const struct {
        const char* what;
        std::function<void()> call;
        uint32_t code;
        Bytes sent;
    } cases[] = {
        {"writeToSpiFlashByBank", [&] { proxy->writeToSpiFlashByBank(3, spi, 4); }, 53, i32({3, 4, 0, 127, 128, 255})},
        {"writeToSpiFlashByAddr", [&] { proxy->writeToSpiFlashByAddr(0x80000000u, 2, spi + 2); }, 54,
         i32({-2147483648LL, 2, 128, 255})},
        {"writeToFlashByBank", [&] { proxy->writeToFlashByBank(255, spi, 1); }, 79, i32({255, 1, 0})},
        {"writeToFlashByAddr", [&] { proxy->writeToFlashByAddr(16, 1, spi + 3); }, 80, i32({16, 1, 255})},
        {"readFromSpiFlashByBank", [&] { proxy->readFromSpiFlashByBank(2, spi, 0); }, 51, i32({2, 0})},
        {"readFromFlashByAddr", [&] { proxy->readFromFlashByAddr(7, 0, spi); }, 78, i32({7, 0})},
        {"writeToEeprom", [&] { proxy->writeToEeprom(65535, eeprom, 2); }, 56, i32({65535, 2, 9, 8})},
        {"readFromEeprom size 0", [&] { proxy->readFromEeprom(40000, eeprom, 0); }, 55, i32({40000, 0})},
        {"setDefaultDisplay(-1)", [&] { proxy->setDefaultDisplay(-1); }, 39, i32({-1})},
        {"setChannel(300, true)", [&] { proxy->setChannel(300, true); }, 75, i32({300, 1})},
        {"setInputSource", [&] { proxy->setInputSource(28); }, 30, i32({28})},
        {"setInputSource, four", [&] { proxy->setInputSource(1, true, false, true); }, 31, i32({1, 1, 0, 1})},
        {"setVideoMute", [&] { proxy->setVideoMute(true, 2, 3, 4); }, 32, i32({1, 2, 3, 4})},
        {"getRoutePathDtvType", [&] { proxy->getRoutePathDtvType(200); }, 42, i32({200})},
        {"resetForUsbUpgrade", [&] { proxy->resetForUsbUpgrade(cfg); }, 40,
         i32({1, 0, 1, 0, 1}) + str8("/mnt/usb/image.bin")},
        {"updatePanelIniFile", [&] { proxy->updatePanelIniFile(key, value); }, 37, str8("panel.name") + str8("A")},
        {"getVelaInterfaceCommand sends nothing", [&] { String8 c("ignored"); proxy->getVelaInterfaceCommand(c); },
         58, Bytes{}},
        {"setVelaCommonCommand", [&] { int32_t n = 12; proxy->setVelaCommonCommand(String8("pq"), n); }, 69,
         str8("pq") + i32({12})},
        {"playPowerOffMusic", [&] { proxy->playPowerOffMusic(String8(""), 500); }, 20, i32({0, 500})},
        {"sendStrCommand", [&] { proxy->sendStrCommand(1, -2, 3); }, 76, i32({1, -2, 3})},
        {"getSarAdcLevel", [&] { proxy->getSarAdcLevel(7); }, 57, i32({7})},
        {"getCompilerFlag", [&] { String8 v; proxy->getCompilerFlag(String8("CHIP"), v); }, 84, str8("CHIP")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(last().code, c.code);
        // Flags of 0 mark a call that waits for its reply, unlike the one-way calls tested further
        // down.
        EXPECT_EQ(last().flags, 0u);
        // sentAfterToken() skips the token unseen, so the token is compared here.
        EXPECT_EQ(Bytes(last().request.begin(), last().request.begin() + kToken.size()), kToken);
        EXPECT_EQ(sentAfterToken(), c.sent);
    }
}

TEST_F(TvManagerProxyTest, NarrowedResults) {
    // Replies are whole 32-bit integers and the proxy cuts them to the return type: 65535 as a
    // signed 16-bit value is -1, and 300 as an unsigned byte is 300 - 256 = 44. setChannel is
    // different, as any value but 0 becomes 1. The row with 256 shows that the test for 0 comes
    // before any cut, since its low byte is 0.
    const struct {
        const char* what;
        // Returning int64_t keeps the sign and width of each method's own type visible in the
        // comparison.
        std::function<int64_t()> call;
        int64_t reply, expected;
    } cases[] = {
        {"getDefaultDisplay", [&] { return proxy->getDefaultDisplay(); }, 65535, -1},
        {"getSarAdcLevel", [&] { return proxy->getSarAdcLevel(0); }, 300, 44},
        {"getCurrentMainInputSource", [&] { return proxy->getCurrentMainInputSource(); }, 0x1ff, 255},
        {"getCurrentSubInputSource", [&] { return proxy->getCurrentSubInputSource(); }, 256, 0},
        {"setChannel 5", [&] { return proxy->setChannel(1, false); }, 5, 1},
        {"setChannel 256", [&] { return proxy->setChannel(1, false); }, 256, 1},
        {"setChannel 0", [&] { return proxy->setChannel(1, false); }, 0, 0},
        {"executeShellCmd 2", [&] { return proxy->executeShellCmd(String8("ls")); }, 2, 1},
        {"executeShellCmd -1", [&] { return proxy->executeShellCmd(String8("ls")); }, -1, 1},
        {"executeShellCmd 0", [&] { return proxy->executeShellCmd(String8("ls")); }, 0, 0},
        {"isTvBootFinished 2", [&] { return proxy->isTvBootFinished(); }, 2, 1},
        {"getCurrentInputSource", [&] { return proxy->getCurrentInputSource(); }, -7, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remote->reply = i32({c.reply});
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(TvManagerProxyTest, SourceListFillsExactly38Entries) {
    std::vector<int64_t> values;
    // Two values more than the proxy should take, starting at 100 so that no value equals its
    // index or the preset -5.
    for (int i = 0; i < 40; ++i) values.push_back(i + 100);
    remote->reply.clear();
    for (int64_t v : values) remote->reply = remote->reply + i32({v});
    int32_t list[40];
    std::fill(std::begin(list), std::end(list), -5);
    proxy->getSourceList(list);
    EXPECT_EQ(sentAfterToken(), Bytes{});
    for (int i = 0; i < 38; ++i) EXPECT_EQ(list[i], 100 + i) << i;
    // The two entries past the 38 keep their preset, so the proxy stops by its own count and not
    // at the end of the reply.
    EXPECT_EQ(list[38], -5);
    EXPECT_EQ(list[39], -5);
}

TEST_F(TvManagerProxyTest, ByteReadsFillAsManyAsAskedThenReadTheResult) {
    uint8_t buf[4] = {1, 1, 1, 1};
    remote->reply = i32({0x1ff, 0x80, 0, 1});  // three bytes, then true
    EXPECT_TRUE(proxy->readFromSpiFlashByAddr(0x100, 3, buf));
    EXPECT_EQ(sentAfterToken(), i32({0x100, 3}));
    // Each byte arrives as a 32-bit integer of which the low 8 bits are kept, so 0x1ff becomes
    // 0xff.
    EXPECT_EQ(buf[0], 0xff);
    EXPECT_EQ(buf[1], 0x80);
    EXPECT_EQ(buf[2], 0);
    // Three bytes were asked for, so the fourth integer of the reply is the result and must not
    // land in the buffer.
    EXPECT_EQ(buf[3], 1);

    // Size 0: the reply is the result alone and the buffer stays as it was.
    remote->reply = i32({1});
    EXPECT_TRUE(proxy->readFromEeprom(5, buf, 0));
    EXPECT_EQ(buf[0], 0xff);
}

TEST_F(TvManagerProxyTest, TextThenResultAndRecords) {
    String8 cmd("kept out");
    // The text comes before the result; reading them the other way round would take the text's
    // length for the result.
    remote->reply = str8("pq dump") + i32({1});
    EXPECT_TRUE(proxy->getVelaInterfaceCommand(cmd));
    EXPECT_EQ(cmd, String8("pq dump"));

    TvTypeInfo info{};
    // Six type fields, then four route entries cut to signed 16 bits: 65535 becomes -1, and
    // 0x18000 keeps 0x8000, which is -32768.
    remote->reply = i32({1, 2, 3, 4, 5, 6, 65535, 0x18000, -2, 7});
    proxy->getTvInfo(info);
    EXPECT_EQ(info.eTV_type, 1);
    EXPECT_EQ(info.eIPEnable_type, 6);
    EXPECT_EQ(info.u8RoutePath[0], -1);
    EXPECT_EQ(info.u8RoutePath[1], -32768);
    EXPECT_EQ(info.u8RoutePath[2], -2);
    EXPECT_EQ(info.u8RoutePath[3], 7);

    remote->reply = str8("v1.2");
    EXPECT_EQ(proxy->getEnvironment(String8("ver")), String8("v1.2"));
}

TEST_F(TvManagerProxyTest, CommonCommandDataIsCutTo256Values) {
    const struct {
        int32_t replyLength;
        int32_t valuesSent;
        int32_t expectedLength;
    } cases[] = {{300, 300, 256}, {3, 3, 3}, {0, 0, 0}, {-1, 2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replyLength);
        remote->reply = i32({c.replyLength});
        // The first value needs more than 16 bits: 0x18001 is cut to 0x8001, which is -32767. The
        // others are -i, so entry 255 must be -255, the last one kept from a reply of 300.
        for (int32_t i = 0; i < c.valuesSent; ++i) remote->reply = remote->reply + i32({i == 0 ? 0x18001 : -i});
        // Preset to a value that no row expects, so a length left unset would show.
        int32_t length = 99;
        int16_t* block = proxy->setVelaCommonCommand(String8("get"), length);
        // The block is there even for lengths 0 and -1, so callers have to go by length and not by
        // the pointer.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(length, c.expectedLength);
        if (c.expectedLength > 0) {
            EXPECT_EQ(block[0], -32767);  // low 16 bits
        }
        if (c.expectedLength == 256) {
            EXPECT_EQ(block[255], -255);
        }
        if (c.replyLength == -1) {
            EXPECT_EQ(block[0], -32767);  // nothing read: the earlier values stay
        }
    }
}

TEST_F(TvManagerProxyTest, EachThreadHasItsOwnDataBlock) {
    // One value follows the length: the reply reads as length 1, then 11.
    remote->reply = i32({1, 11});
    int32_t length = 0;
    int16_t* mine = proxy->setVelaCommonCommand(String8("a"), length);
    remote->reply = i32({1, 22});
    // This thread waits in join() while the other one compares, so both blocks exist at the same
    // time and different addresses mean separate storage. The join also keeps the two threads from
    // using remote at once.
    std::thread([&] {
        int32_t n = 0;
        EXPECT_NE(proxy->setVelaCommonCommand(String8("c"), n), mine);
    }).join();
    EXPECT_EQ(mine[0], 11);  // untouched by the other threads' calls
}

TEST_F(TvManagerProxyTest, OneWayCallsReadNothing) {
    remote->reply = i32({5});
    proxy->enterStrMode();
    EXPECT_EQ(last().code, 73u);
    // A one-way call returns without waiting for the service, so there is no reply from which a
    // result could be read.
    EXPECT_EQ(last().flags, static_cast<uint32_t>(IBinder::FLAG_ONEWAY));
    proxy->exitStrMode();
    EXPECT_EQ(last().code, 87u);
    EXPECT_EQ(last().flags, static_cast<uint32_t>(IBinder::FLAG_ONEWAY));
    EXPECT_EQ(sentAfterToken(), Bytes{});
}

TEST_F(TvManagerProxyTest, DeadServiceLeavesZeros) {
    // An empty Parcel reads as 0 and as an empty String8. The calls below must give those in place
    // of the values preset in each output.
    remote->reply.clear();
    remote->status = DEAD_OBJECT;
    String8 name("old");
    proxy->getSystemBoardName(name);
    EXPECT_EQ(name, String8(""));
    int32_t list[38];
    std::fill(std::begin(list), std::end(list), 9);
    proxy->getSourceList(list);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[37], 0);
    uint8_t buf[2] = {7, 7};
    EXPECT_FALSE(proxy->readFromFlashByBank(0, buf, 2));
    EXPECT_EQ(buf[1], 0);
    int32_t length = 12;
    // Even with a dead service the caller gets a block, with length 0 instead of the 12 passed in.
    EXPECT_NE(proxy->setVelaCommonCommand(String8("x"), length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(proxy->executeShellCmd(String8("x")), 0);
}

// ---- the stub side

class RecordingTv : public NullTvManager {
public:
    // The arguments as the stub handed them over. 64 bits keep an unsigned 4294967295 apart from
    // -1. Methods that take no input leave the vector alone, so it has to be cleared between
    // cases.
    std::vector<int64_t> seen;
    // Counted by only some of the methods, among them the ones the refusal tests aim at, where 0
    // proves that the stub stopped the request itself.
    int calls = 0;
    int16_t block[3] = {-1, 2, 32767};
    bool nullBlock = false;

    void getSourceList(int32_t* out) override {
        ++calls;
        // Writes 38 entries without being told a size, so the stub must provide room for that
        // many.
        for (int i = 0; i < 38; ++i) out[i] = i * 2;
    }
    bool readFromEeprom(uint16_t index, uint8_t* buf, uint16_t size) override {
        ++calls;
        seen = {index, size};
        // The pattern starts at 0xf0, so the reply also shows that high bytes are sent as 240 and
        // up, not as negative numbers.
        for (uint16_t i = 0; i < size; ++i) buf[i] = static_cast<uint8_t>(0xf0 + i);
        return true;
    }
    bool writeToEeprom(uint16_t index, uint8_t* buf, uint16_t size) override {
        ++calls;
        seen = {index, size};
        for (uint16_t i = 0; i < size; ++i) seen.push_back(buf[i]);
        return true;
    }
    bool readFromSpiFlashByBank(uint8_t, uint8_t*, uint32_t) override {
        ++calls;
        return true;
    }
    bool writeToFlashByAddr(uint32_t addr, uint32_t size, uint8_t* buf) override {
        ++calls;
        seen = {addr, size};
        for (uint32_t i = 0; i < size; ++i) seen.push_back(buf[i]);
        return false;
    }
    uint8_t setChannel(uint16_t n, bool check) override {
        seen = {n, check};
        return 5;
    }
    int16_t* setVelaCommonCommand(String8 command, int32_t& length) override {
        // length is both input and output, so the incoming value is recorded before it is
        // overwritten.
        seen = {static_cast<int64_t>(command.size()), length};
        length = 3;
        if (nullBlock) {
            // A length of 5 without a block is a contradiction on purpose: the stub must not read
            // five values through a null pointer.
            length = 5;
            return nullptr;
        }
        return block;
    }
    bool getVelaInterfaceCommand(String8& cmd) override {
        cmd = String8("out");
        return true;
    }
    bool resetForUsbUpgrade(TvUsbUpgradeCfg cfg) override {
        seen = {cfg.IsUpgradeKernel, cfg.IsUpgradeRootfs, cfg.IsUpgradeQzlib, cfg.IsUpgradeApplication,
                cfg.IsUpgradeConfig, static_cast<int64_t>(cfg.acPath.size())};
        return true;
    }
    int16_t getDefaultDisplay() override { return -1; }
    void getTvInfo(TvTypeInfo& info) override {
        info = TvTypeInfo{1, 2, 3, 4, 5, 6, {-1, 0, 1, 2}};
    }
    void enterStrMode() override { ++calls; }
    bool disablePowerOnLogo() override {
        ++calls;
        return true;
    }
    // Neither 0 nor 1, to show that the stub sends the result unchanged; turning it into 0 or 1 is
    // the proxy's part.
    int executeShellCmd(String8) override { return 7; }
};

class TvManagerStubTest : public ::testing::Test {
protected:
    sp<RecordingTv> impl = new RecordingTv();

    // Runs one request through the stub on the calling thread, with no binder driver between. The
    // reply is copied out before its Parcel is destroyed, and a null out means the caller wants
    // just the status.
    status_t call(uint32_t code, const Bytes& request, Bytes* out = nullptr, uint32_t flags = 0) {
        Parcel data, reply;
        fill(data, request);
        const status_t status = impl->onTransact(code, data, &reply, flags);
        if (out != nullptr) *out = bytesOf(reply);
        return status;
    }
};

TEST_F(TvManagerStubTest, RepliesByteForByte) {
    Bytes list;
    for (int i = 0; i < 38; ++i) list = list + i32({i * 2});
    // Request values are cut to the parameter types before the implementation sees them: index
    // 0x1ffff becomes 65535 and size 0x10003 becomes 3, so three bytes and the result come back. A
    // written byte of 300 arrives as 44. Flags count as true for any value but 0, so 1, 0, 2, 0,
    // -1 is seen as 1, 0, 1, 0, 1.
    const struct {
        const char* what;
        uint32_t code;
        Bytes request, reply;
        std::vector<int64_t> seen;
    } cases[] = {
        {"source list", 10, Bytes{}, list, {}},
        {"EEPROM read cut to 16 bits", 55, i32({0x1ffff, 0x10003}), i32({0xf0, 0xf1, 0xf2, 1}), {65535, 3}},
        {"EEPROM read of 0 bytes", 55, i32({4, 0}), i32({1}), {4, 0}},
        {"EEPROM write", 56, i32({1, 2, 0x1ff, 0x80}), i32({1}), {1, 2, 255, 128}},
        {"flash write by address", 80, i32({-1, 1, 300}), i32({0}), {4294967295LL, 1, 44}},
        {"setChannel", 75, i32({300, 2}), i32({5}), {300, 1}},
        {"setChannel cuts to 16 bits", 75, i32({0x10001, 0}), i32({5}), {1, 0}},
        {"common command", 69, str8("pq") + i32({-9}), i32({3, -1, 2, 32767}), {2, -9}},
        {"command text, then result", 58, Bytes{}, str8("out") + i32({1}), {}},
        {"USB upgrade record", 40, i32({1, 0, 2, 0, -1}) + str8("/u"), i32({1}), {1, 0, 1, 0, 1, 2}},
        {"default display", 38, Bytes{}, i32({-1}), {}},
        {"TV info", 16, Bytes{}, i32({1, 2, 3, 4, 5, 6, -1, 0, 1, 2}), {}},
        {"shell command result sent as is", 83, str8("ls"), i32({7}), {}},
        {"one-way writes nothing", 73, Bytes{}, Bytes{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a row whose method records nothing would be compared with the arguments of
        // the row before.
        impl->seen.clear();
        Bytes reply;
        EXPECT_EQ(call(c.code, kToken + c.request, &reply), NO_ERROR);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(impl->seen, c.seen);
    }
}

TEST_F(TvManagerStubTest, CommonCommandWithoutABlockSendsNoValues) {
    impl->nullBlock = true;
    Bytes reply;
    EXPECT_EQ(call(69, kToken + str8("x") + i32({0}), &reply), NO_ERROR);
    // The length sent is 0, not the 5 the implementation set, so a reader does not look for values
    // that are not there.
    EXPECT_EQ(reply, i32({0}));
}

TEST_F(TvManagerStubTest, NegativeOrOversizedBuffersAreRefusedUnallocated) {
    // The limit is 128 * 1024 = 131072 bytes, and 131073 is the first size past it. The size comes
    // from the request, so it has to be checked before memory is taken: 0x7fffffff would ask for
    // almost 2 GiB.
    for (int64_t size : {-1LL, 128 * 1024 + 1LL, 0x7fffffffLL}) {
        SCOPED_TRACE(size);
        Bytes reply;
        EXPECT_EQ(call(51, kToken + i32({0, size}), &reply), BAD_VALUE);
        EXPECT_EQ(call(80, kToken + i32({0, size}), &reply), BAD_VALUE);
        EXPECT_EQ(reply, Bytes{});
    }
    EXPECT_EQ(impl->calls, 0);
}

TEST_F(TvManagerStubTest, UnassignedCodesAndRefusedTokens) {
    // Gaps between the assigned codes, and 88, which follows the 87 of exitStrMode.
    for (uint32_t code : {25u, 26u, 27u, 29u, 33u, 46u, 88u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(call(code, kToken), UNKNOWN_TRANSACTION);
    }
    // This token begins with the right name but belongs to another interface, so the whole name
    // has to match.
    EXPECT_EQ(call(2, token("orvan.ITvManagerService")), PERMISSION_DENIED);
    EXPECT_EQ(impl->calls, 0);
    // The same code passes with the right token, which shows that the token alone caused the
    // refusal before.
    EXPECT_EQ(call(2, kToken), NO_ERROR);
    EXPECT_EQ(impl->calls, 1);
}

// ---- the client's callback stub


TEST(TvManagerCallbackStubTest, EventCodesReachTheirSlotsAndTheDeathSlotIsSkipped) {
    // Made directly and never connected: the callback stub needs only a listener to pass events
    // on.
    sp<TvManager> client = new TvManager();
    sp<SlotListener> listener = new SlotListener();
    client->setListener(listener);
    const Bytes tok = token("orvan.ITvManagerClient");
    for (uint32_t code = 1; code <= 13; ++code) {
        SCOPED_TRACE(code);
        Parcel data, reply;
        // The first and third values are derived from the code, so an event in the wrong slot or
        // with swapped values can be told from the right one.
        fill(data, tok + i32({code * 10, -1, static_cast<int64_t>(code)}));
        // Code 2 is refused, so the death event in slot 8 cannot be set off by a transaction.
        const status_t expected = code == 2 ? UNKNOWN_TRANSACTION : NO_ERROR;
        EXPECT_EQ(client->onTransact(code, data, &reply, 0), expected);
        EXPECT_EQ(reply.dataSize(), 0u);
    }
    // Code 1 is slot 0; codes 3 to 9 slots 1 to 7; codes 10 to 13 slots 9 to 12.
    const int slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
    const uint32_t codes[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const auto seen = listener->events();
    // Thirteen codes less the refused one. onTransact() ran on this thread, so the events are
    // already there, in the order of their codes.
    ASSERT_EQ(seen.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Comparing all four values as one vector makes a failure print the whole event.
        EXPECT_EQ((std::vector<int32_t>{seen[i].slot, seen[i].a, seen[i].b, seen[i].c}), (std::vector<int32_t>{slots[i], static_cast<int32_t>(codes[i] * 10), -1,
                                                           static_cast<int32_t>(codes[i])}));
    }
}

TEST(TvManagerCallbackStubTest, UnknownCodesWarnWithTheCodeInHex) {
    sp<TvManager> client = new TvManager();
    Parcel data, reply;
    fill(data, token("orvan.ITvManagerClient"));
    status_t status = NO_ERROR;
    // 42 is 2 * 16 + 10, so the warning must show 2a, padded with zeros to eight digits.
    const std::string out = captureStdout([&] { status = client->onTransact(42, data, &reply, 0); });
    EXPECT_EQ(status, UNKNOWN_TRANSACTION);
    EXPECT_NE(out.find("W/ITvManagerClient"), std::string::npos) << out;
    EXPECT_NE(out.find("Receive unknown code(0000002a)\n"), std::string::npos) << out;
}

}  // namespace
