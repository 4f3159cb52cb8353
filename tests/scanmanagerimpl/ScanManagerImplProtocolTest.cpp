// Scan manager wire: trace lines on both sides, the two proxies of code 28,
// the two pass-through codes, AtvProgramData in its wire order both ways, the
// counted region list with its 254-entry bound, and narrow scan parameters;
// expected bytes are written out from the protocol.
#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "StubFeeding.h"
#include "WireBytes.h"
#include "scanmanagerimpl/IScanManagerImpl.h"
#include "scanmanagerimpl/IScanManagerImplClient.h"
#include "scanmanagerimpl/NullScanManagerImpl.h"
#include "scanmanagerimpl/NullScanManagerImplService.h"
#include "scanmanagerimpl/ScanManagerImpl.h"

#include <serviceclient/CallStatus.h>

#include <functional>
#include <string>
#include <vector>

using namespace android;
using namespace testsupport;

namespace {

// Requests begin with the interface token, so the expected bytes of both the proxy and the stub
// tests put this in front of the arguments.
const Bytes kToken = token("orvan.IScanManagerImpl");

// finetune, listPage[0..4], then name; after it pll, sort and the seventeen misc fields.
const Bytes kAtvHead = i32({-3, -1, 2, 32767, -32768, 5});
// Together with kAtvHead this spells out sampleAtv(): a field changed there must be changed here
// in the same position. The negative numbers show that a sign survives the trip, and the booleans
// travel as full integers of 0 or 1.
const Bytes kAtvTail = i32({474250, -7,
                            1, -2, 3, 1, -4, 5, 0, 1, -6, 1, 0, 1, 1, -300, 12, -8, 9});

// The same record as kAtvHead, the name and kAtvTail, but as a structure. Proxy tests send it or
// compare a decoded reply with it; stub tests do the reverse, so both directions are held to one
// set of bytes.
AtvProgramData sampleAtv() {
    AtvProgramData d;
    d.finetune = -3;
    d.listPage[0] = -1, d.listPage[1] = 2, d.listPage[2] = 32767, d.listPage[3] = -32768, d.listPage[4] = 5;
    d.name = String8("ATV-E5");
    d.pll = 474250;
    d.sort = -7;
    // The misc fields are assigned in wire order, bIsAutoColorSystem first and unused last, so
    // they can be read off against the seventeen numbers of kAtvTail one by one.
    AtvMisc& m = d.misc;
    m.bIsAutoColorSystem = true, m.eAudioMode = -2, m.eAudioStandard = 3, m.eMedium = true;
    m.eVideoStandard = -4, m.eVolumeCompensation = 5, m.isAutoFrequencyTuning = false, m.isDirectTuned = true;
    m.isDualAudioSelected = -6, m.isHide = true, m.isLock = false, m.isRealtimeAudioDetectionEnabled = true;
    m.isSkip = true, m.u8AutoFrequencyTuningOffset = -300, m.u8ChannelNumber = 12, m.u8Favorite = -8;
    m.unused = 9;
    return d;
}

// Compares field by field with EXPECT, so one run reports every field that differs. A shift in the
// wire order then shows as a row of neighbouring mismatches, beginning at the field where it
// started.
void expectSameAtv(const AtvProgramData& a, const AtvProgramData& b) {
    EXPECT_EQ(a.finetune, b.finetune);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.listPage[i], b.listPage[i]) << i;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.pll, b.pll);
    EXPECT_EQ(a.sort, b.sort);
    const AtvMisc &x = a.misc, &y = b.misc;
    EXPECT_EQ(x.bIsAutoColorSystem, y.bIsAutoColorSystem);
    EXPECT_EQ(x.eAudioMode, y.eAudioMode);
    EXPECT_EQ(x.eAudioStandard, y.eAudioStandard);
    EXPECT_EQ(x.eMedium, y.eMedium);
    EXPECT_EQ(x.eVideoStandard, y.eVideoStandard);
    EXPECT_EQ(x.eVolumeCompensation, y.eVolumeCompensation);
    EXPECT_EQ(x.isAutoFrequencyTuning, y.isAutoFrequencyTuning);
    EXPECT_EQ(x.isDirectTuned, y.isDirectTuned);
    EXPECT_EQ(x.isDualAudioSelected, y.isDualAudioSelected);
    EXPECT_EQ(x.isHide, y.isHide);
    EXPECT_EQ(x.isLock, y.isLock);
    EXPECT_EQ(x.isRealtimeAudioDetectionEnabled, y.isRealtimeAudioDetectionEnabled);
    EXPECT_EQ(x.isSkip, y.isSkip);
    EXPECT_EQ(x.u8AutoFrequencyTuningOffset, y.u8AutoFrequencyTuningOffset);
    EXPECT_EQ(x.u8ChannelNumber, y.u8ChannelNumber);
    EXPECT_EQ(x.u8Favorite, y.u8Favorite);
    EXPECT_EQ(x.unused, y.unused);
}

// n region entries as the wire carries them: name "N<i>", id i - 1.
Bytes regions(int32_t count, int entries) {
    // The count is given apart from the number of entries, so that a reply can claim a count such
    // as -5 and carry nothing. regions(3, 3) gives 3, then N0 with -1, N1 with 0 and N2 with 1;
    // the first id thus also covers a negative value.
    Bytes out = i32({count});
    for (int i = 0; i < entries; ++i) out = out + str8("N" + std::to_string(i)) + i32({i - 1});
    return out;
}

// Puts a recording binder where the service would be: a test sets remote->reply or remote->status
// beforehand, calls the proxy, and reads the code and bytes sent from remote->calls.
class ScanManagerImplProxyTest : public ::testing::Test {
protected:
    // Must stay declared before proxy, which is built from it; members are initialised in order of
    // declaration.
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IScanManagerImpl> proxy = new BpScanManagerImpl(remote);
    // For tests where exactly one transaction has been sent. Calls add up in the recorder, so a
    // test that makes several must clear them first, or look at calls.back() instead.
    const RecordingBinder::Call& only() {
        EXPECT_EQ(remote->calls.size(), 1u);
        return remote->calls.back();
    }
};

// One row for each operation looked at: the call, its code, the complete request and the trace
// line. The two rows with code 28 send identical bytes for type 0 and differ in the trace alone:
// the typed proxy prints nothing.
TEST_F(ScanManagerImplProxyTest, RequestsAndTraceLines) {
    const struct {
        const char* what;
        std::function<void(IScanManagerImpl&)> call;
        uint32_t code;
        // Arguments narrower than 32 bits are expected as whole integers with their sign kept: the
        // int16_t -2 of setScanParam appears as -2, not as 65534, and its true as 1.
        Bytes request;
        std::string printed;
    } cases[] = {
        {"disconnect", [](IScanManagerImpl& p) { p.disconnect(); }, 1, kToken, ""},
        {"setDebugMode", [](IScanManagerImpl& p) { p.setDebugMode(true); }, 41, kToken + i32({1}), ""},
        {"isScanning", [](IScanManagerImpl& p) { p.isScanning(); }, 3, kToken, "Send SCANMANAGER_IS_SCANNING\n"},
        {"setAutoTuningStart", [](IScanManagerImpl& p) { p.setAutoTuningStart(500000, 45200, 876250, 0); }, 8,
         kToken + i32({500000, 45200, 876250, 0}), "Send ATVSCANMANAGER_AUTO_TUNING_START\n"},
        {"startAutoUpdateScan", [](IScanManagerImpl& p) { p.startAutoUpdateScan(); }, 28, kToken + i32({0}),
         "Send DTVSCANMANAGER_START_AUTO_UPDATE_SCAN\n"},
        {"startAutoUpdateScanWithType(0)", [](IScanManagerImpl& p) { p.startAutoUpdateScanWithType(0); }, 28,
         kToken + i32({0}), ""},
        {"setScanParam", [](IScanManagerImpl& p) { p.setScanParam(-1, 2, 0, 0, int16_t{-2}, true); }, 37,
         kToken + i32({-1, 2, 0, 0, -2, 1}), "Send DVBSCANMANAGER_SET_SCAN_PARAM\n"},
        {"setRegion", [](IScanManagerImpl& p) { p.setRegion(String8("GBR"), -1, 2, int16_t{-32768}); }, 40,
         kToken + str8("GBR") + i32({-1, 2, -32768}), "Send DVBSCANMANAGER_SET_REGION\n"},
        {"setAtvStationName", [](IScanManagerImpl& p) { String8 n("BBC"); p.setAtvStationName(3, n); }, 16,
         kToken + i32({3}) + str8("BBC"), "Send ATVSCANMANAGER_SET_STATION_NAME\n"},
        {"setAtvProgramMiscInfo", [](IScanManagerImpl& p) { AtvProgramData d = sampleAtv(); p.setAtvProgramMiscInfo(4, d); },
         20, kToken + i32({4}) + kAtvHead + str8("ATV-E5") + kAtvTail, "Send ATVSCANMANAGER_SET_PROG_MISC_INFO\n"},
        {"commondCmd", [](IScanManagerImpl& p) { p.commondCmd(1, 2, 3); }, 43, kToken + i32({1, 2, 3}),
         "Send ATVSCANMANAGER_COMMOND_CMD\n"},
        {"getRegionNetworks", [](IScanManagerImpl& p) { DtvNetworkRegionInfo r; p.getRegionNetworks(r); }, 23, kToken,
         "Send DTVSCANMANAGER_GET_REGION_NETWORKS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, only() would count the transactions of earlier rows too.
        remote->calls.clear();
        EXPECT_EQ(captureStdout([&] { c.call(*proxy); }), c.printed);
        EXPECT_EQ(only().code, c.code);
        // No flag means no one-way call: even disconnect, which returns nothing, waits for the
        // service to answer.
        EXPECT_EQ(only().flags, 0u);
        EXPECT_EQ(only().request, c.request);
    }
}

TEST_F(ScanManagerImplProxyTest, UpdateScanWithTypeReadsItsAnswerAndTheOtherDoesNot) {
    // A 2 rather than a 1, to show that an answer need not be exactly 1 to read as true; the 0
    // further down gives false.
    remote->reply = i32({2});
    EXPECT_TRUE(proxy->startAutoUpdateScanWithType(7));
    // The type goes out as the caller gave it, where startAutoUpdateScan in the table above sends
    // a 0 of its own.
    EXPECT_EQ(remote->calls.back().request, kToken + i32({7}));
    remote->reply = i32({0});
    EXPECT_FALSE(proxy->startAutoUpdateScanWithType(0));
}

// The DVB-S settings answer true only for a positive answer of the service,
// never for a failed transaction, and leave the transport's status as the
// call's outcome.
TEST_F(ScanManagerImplProxyTest, PassThroughCodesAnswerWithTheTransactionStatus) {
    Parcel request, reply;
    // The caller writes the token, because these two operations hand over a finished request. The
    // bytes recorded below hold it once, so the proxy must not add another.
    request.writeInterfaceToken(String16("orvan.IScanManagerImpl"));
    request.writeInt32(42);
    const struct {
        status_t status;
        // _getRegionInfo returns the transaction's status unchanged in each row, a positive 1
        // included, so its result can be either an error or a number from the service.
        status_t regionInfo;
        bool dvbs;
        // What lastCallStatus() reports after the DVB-S call. For status 1 it is NO_ERROR: a
        // positive number is an answer, so the transport itself worked. This is how a false with
        // DEAD_OBJECT can be told from a plain refusal.
        status_t outcome;
    } cases[] = {{NO_ERROR, NO_ERROR, false, NO_ERROR},
                 {1, 1, true, NO_ERROR},
                 {DEAD_OBJECT, DEAD_OBJECT, false, DEAD_OBJECT},
                 {FAILED_TRANSACTION, FAILED_TRANSACTION, false, FAILED_TRANSACTION}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        remote->status = c.status;
        remote->calls.clear();
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(proxy->_getRegionInfo(request, &reply), c.regionInfo); }),
                  "Send DTVSCANMANAGER_GET_REGION_INFO\n");
        // Both calls of a row go into the same list, so each is checked through back() before the
        // next one is made.
        EXPECT_EQ(remote->calls.back().code, 33u);
        EXPECT_EQ(remote->calls.back().request, kToken + i32({42}));
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(proxy->setDvbsScanParam(request, &reply), c.dvbs); }),
                  "Send DVBSCANMANAGER_SET_DVBS_SCAN_PARAM\n");
        // Has to come before any further proxy call, since it speaks of the latest one.
        EXPECT_EQ(serviceclient::lastCallStatus(), c.outcome);
        EXPECT_EQ(remote->calls.back().code, 45u);
        EXPECT_EQ(remote->calls.back().request, kToken + i32({42}));
    }
}

// The name has a variable length and sits between the numbers, so everything from pll on is read
// correctly only if the string was consumed exactly.
TEST_F(ScanManagerImplProxyTest, AtvProgramDataIsReadInWireOrder) {
    remote->reply = kAtvHead + str8("ATV-E5") + kAtvTail;
    AtvProgramData d;
    // An old name in the output record shows that the reply replaces it.
    d.name = String8("old");
    proxy->getAtvProgramMiscInfo(4, d);
    EXPECT_EQ(only().code, 19u);
    EXPECT_EQ(only().request, kToken + i32({4}));
    expectSameAtv(d, sampleAtv());

    // An empty name still carries every numeric field.
    remote->reply = kAtvHead + str8("") + kAtvTail;
    // A fresh record, so that the numbers compared below must come from this second reply and not
    // from the first.
    AtvProgramData e;
    proxy->getAtvProgramMiscInfo(4, e);
    AtvProgramData expected = sampleAtv();
    expected.name = String8();
    expectSameAtv(e, expected);
}

// The proxy's half of the bound: it keeps the count as received but stores no more entries than
// the record has room for. After a count of 300 the record says 300 while 254 entries are filled,
// so a reader of the record must limit its own loop as well.
TEST_F(ScanManagerImplProxyTest, RegionListStaysInsideTheRecord) {
    const struct {
        int32_t count;
        int entries;
        // The count is 32 bits wide on the wire and 16 in the record; a negative one is kept too,
        // with no entry read.
        int16_t storedCount;
        int filled;  // entries the reply overwrote
    } cases[] = {{0, 0, 0, 0}, {3, 3, 3, 3}, {300, 300, 300, 254}, {-5, 0, -5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        remote->reply = regions(c.count, c.entries);
        DtvNetworkRegionInfo info;
        // A marker that no reply can produce: the ids sent are i - 1, at most 298 for 300 entries.
        // An entry that still holds 9999 was not written.
        for (int i = 0; i < kMaxDtvNetworkRegions; ++i) info.dtvNetworkRegion[i].NetworkID = 9999;
        proxy->getRegionNetworks(info);
        EXPECT_EQ(info.networkRegionsCount, c.storedCount);
        for (int i = 0; i < kMaxDtvNetworkRegions; ++i) {
            // For the count of 300 the last filled entry is index 253, with name N253 and id 252.
            if (i < c.filled) {
                // ASSERT here, so that a misread list stops at its first wrong entry instead of
                // reporting hundreds.
                ASSERT_EQ(info.dtvNetworkRegion[i].NetworkID, i - 1) << i;
                ASSERT_EQ(info.dtvNetworkRegion[i].NetworkName, String8(("N" + std::to_string(i)).c_str())) << i;
            } else {
                ASSERT_EQ(info.dtvNetworkRegion[i].NetworkID, 9999) << i;  // left as it was
            }
        }
    }
}

// A service side that records what reached it and answers fixed values.
class RecordingScans : public NullScanManagerImpl {
public:
    // Arguments of the latest recorded call, widened to 64 bits so that integers of different
    // widths and booleans fit one list. They are stored after the stub has cut them to the
    // parameter types, which makes the narrowing visible.
    std::vector<int64_t> seen;
    // Names are logged by isScanning and the two update scans; the other overrides leave their
    // mark in seen or atv, or none at all.
    std::vector<std::string> calls;
    // Serves both directions: the getter answers with it and the setter overwrites it.
    AtvProgramData atv = sampleAtv();
    DtvNetworkRegionInfo regionInfo;
    bool dvbsResult = true;

    bool isScanning() override {
        calls.push_back("isScanning");
        return true;
    }
    bool startAutoUpdateScanWithType(int32_t updateType) override {
        calls.push_back("startAutoUpdateScanWithType");
        seen = {updateType};
        return true;
    }
    // Logged under its own name so that a test can tell which of the two update operations the
    // stub chose for code 28.
    void startAutoUpdateScan() override { calls.push_back("startAutoUpdateScan"); }
    bool setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency, int32_t endFrequncy,
                      int16_t networkID, bool bEnPersistNitCableInfo) override {
        seen = {symbolRate, enConstellation, nitFrequency, endFrequncy, networkID, bEnPersistNitCableInfo};
        return true;
    }
    void getAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) override {
        seen = {programNo};
        atvdata = atv;
    }
    bool setAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) override {
        seen = {programNo};
        atv = atvdata;
        return true;
    }
    void getRegionNetworks(DtvNetworkRegionInfo& infoOut) override { infoOut = regionInfo; }
    // Reads on from where the stub left the request, just behind the token. It writes a reply and
    // also returns an error, so the test can see which of the two reaches the caller.
    status_t _getRegionInfo(const Parcel& request, Parcel* reply) override {
        seen = {request.readInt32()};
        reply->writeInt32(5);
        return UNKNOWN_ERROR;
    }
    // Leaves the reply empty: the boolean has to travel as the transaction's status.
    bool setDvbsScanParam(const Parcel& request, Parcel* reply) override {
        seen = {request.readInt32()};
        return dvbsResult;
    }
};

// Calls onTransact directly, without a second process, so the status and reply bytes are exactly
// what the stub produced.
class ScanManagerImplStubTest : public ::testing::Test {
protected:
    sp<RecordingScans> svc = new RecordingScans();
    // Runs one request; returns the status, fills *out with the reply bytes.
    status_t call(uint32_t code, const Bytes& request, Bytes* out = nullptr, std::string* printed = nullptr) {
        Parcel data, reply;
        fill(data, request);
        status_t status = 0;
        // Output is caught even when the test did not ask for it, which keeps the stub's trace
        // lines out of the test log.
        const std::string text = captureStdout([&] { status = svc->onTransact(code, data, &reply, 0); });
        if (printed) *printed = text;
        if (out) *out = bytesOf(reply);
        return status;
    }
};

// A request with another interface's token must be refused with an empty reply, yet its trace line
// still appears; that proves the order of the two steps. The table covers codes 2 to 45 except 41,
// and a new code is checked only once it is added there.
TEST_F(ScanManagerImplStubTest, EveryCodeButTwoIsTracedBeforeTheTokenCheck) {
    const struct {
        uint32_t code;
        const char* name;
    } traced[] = {
        {2, "SCANMANAGER_GET_SMART_SCAN_MODE"}, {3, "SCANMANAGER_IS_SCANNING"},
        {4, "SCANMANAGER_SET_SMART_SCAN_MODE"}, {5, "ATVSCANMANAGER_AUTO_TUNING_END"},
        {6, "ATVSCANMANAGER_AUTO_TUNING_PAUSE"}, {7, "ATVSCANMANAGER_AUTO_TUNING_RESUME"},
        {8, "ATVSCANMANAGER_AUTO_TUNING_START"}, {9, "ATVSCANMANAGER_MANUAL_TUNING_END"},
        {10, "ATVSCANMANAGER_MANUAL_TUNING_START"}, {11, "ATVSCANMANAGER_START_NTSC_DIRECT_TUNE"},
        {12, "ATVSCANMANAGER_GET_CURRENT_FREQ"}, {13, "ATVSCANMANAGER_GET_PROG_INFO"},
        {14, "ATVSCANMANAGER_SET_PROG_INFO"}, {15, "ATVSCANMANAGER_GET_STATION_NAME"},
        {16, "ATVSCANMANAGER_SET_STATION_NAME"}, {17, "ATVSCANMANAGER_GET_PROG_CTRL"},
        {18, "ATVSCANMANAGER_SET_PROG_CTRL"}, {19, "ATVSCANMANAGER_GET_PROG_MISC_INFO"},
        {20, "ATVSCANMANAGER_SET_PROG_MISC_INFO"}, {21, "ATVSCANMANAGER_GETNTSCANTENNA"},
        {22, "ATVSCANMANAGER_SETNTSCANTENNA"}, {23, "DTVSCANMANAGER_GET_REGION_NETWORKS"},
        {24, "DTVSCANMANAGER_PAUSE_SCAN"}, {25, "DTVSCANMANAGER_RESUME_SCAN"},
        {26, "DTVSCANMANAGER_SET_BANDWIDTH"}, {27, "DTVSCANMANAGER_START_AUTO_SCAN"},
        {28, "DTVSCANMANAGER_START_AUTO_UPDATE_SCAN"}, {29, "DTVSCANMANAGER_START_FULL_SCAN"},
        {30, "DTVSCANMANAGER_START_MANUAL_SCAN"}, {31, "DTVSCANMANAGER_START_STANDBY_SCAN"},
        {32, "DTVSCANMANAGER_STOP_SCAN"}, {33, "DTVSCANMANAGER_GET_REGION_INFO"},
        {34, "DVBSCANMANAGER_GET_DEFAULT_HOMING_CHANNEL_FREQ"}, {35, "DVBSCANMANAGER_GET_DEFAULT_NETWORK_ID"},
        {36, "DVBSCANMANAGER_SET_CABLE_OPERATOR"}, {37, "DVBSCANMANAGER_SET_SCAN_PARAM"},
        {38, "DVBSCANMANAGER_START_QUICK_SCAN"}, {39, "DVBSCANMANAGER_RESOLVE_CONFLICT_LCN"},
        {40, "DVBSCANMANAGER_SET_REGION"}, {42, "ATVSCANMANAGER_CONNECTDATABASE"},
        {43, "ATVSCANMANAGER_COMMOND_CMD"}, {44, "DVBSCANMANAGER_UPDATE_SAME_PROGRAM"},
        {45, "DVBSCANMANAGER_SET_DVBS_SCAN_PARAM"},
    };
    for (const auto& t : traced) {
        SCOPED_TRACE(t.code);
        std::string printed;
        Bytes reply;
        EXPECT_EQ(call(t.code, token("orvan.IPlayerImpl"), &reply, &printed), PERMISSION_DENIED);
        EXPECT_EQ(printed, std::string("Receive ") + t.name + "\n");
        EXPECT_TRUE(reply.empty());
    }
    // Codes 3 and 28 were among those refused; had the stub gone on to the implementation, their
    // names would be logged here.
    EXPECT_TRUE(svc->calls.empty());
    // disconnect and setDebugMode, this time with the right token. The 1 is the argument of
    // setDebugMode; disconnect takes none and is not disturbed by the extra integer.
    for (uint32_t quiet : {1u, 41u}) {
        std::string printed;
        EXPECT_EQ(call(quiet, kToken + i32({1}), nullptr, &printed), NO_ERROR);
        EXPECT_EQ(printed, "");
    }
    std::string printed;
    // The first code past the last known one: it is answered as unknown, and without a trace line.
    EXPECT_EQ(call(46, kToken, nullptr, &printed), UNKNOWN_TRANSACTION);
    EXPECT_EQ(printed, "");
}

TEST_F(ScanManagerImplStubTest, Code28AlwaysRunsTheTypedOperation) {
    // What both proxies send, and a typed one.
    for (int32_t type : {0, 3}) {
        Bytes reply;
        EXPECT_EQ(call(28, kToken + i32({type}), &reply), NO_ERROR);
        EXPECT_EQ(svc->seen, (std::vector<int64_t>{type}));
        EXPECT_EQ(reply, i32({1}));
    }
    // Even type 0, which is what the untyped proxy sends, ends in the typed operation. A service
    // that overrides startAutoUpdateScan alone would therefore not be reached by either proxy.
    EXPECT_EQ(svc->calls, (std::vector<std::string>{"startAutoUpdateScanWithType", "startAutoUpdateScanWithType"}));
}

TEST_F(ScanManagerImplStubTest, ScanParamsArriveCutToTheirWidths) {
    Bytes reply;
    EXPECT_EQ(call(37, kToken + i32({-1, 2, 474000, 858000, 65535, 2}), &reply), NO_ERROR);
    // 65535 does not fit the int16_t network id and becomes -1; the 2 sent for the boolean becomes
    // true, seen as 1. The two frequencies are 32 bits wide and pass unchanged.
    EXPECT_EQ(svc->seen, (std::vector<int64_t>{-1, 2, 474000, 858000, -1, 1}));
    EXPECT_EQ(reply, i32({1}));
}

TEST_F(ScanManagerImplStubTest, AtvProgramDataBothWays) {
    Bytes reply;
    EXPECT_EQ(call(19, kToken + i32({6}), &reply), NO_ERROR);
    // The reply is the record alone, with no result in front of it; the setter below answers with
    // its boolean instead.
    EXPECT_EQ(reply, kAtvHead + str8("ATV-E5") + kAtvTail);

    // Cleared first, since it already holds the sample and the comparison below would pass without
    // the request being read.
    svc->atv = AtvProgramData();
    EXPECT_EQ(call(20, kToken + i32({7}) + kAtvHead + str8("ATV-E5") + kAtvTail, &reply), NO_ERROR);
    EXPECT_EQ(svc->seen, (std::vector<int64_t>{7}));
    expectSameAtv(svc->atv, sampleAtv());
    EXPECT_EQ(reply, i32({1}));
}

// The stub's half of the bound differs from the proxy's: it corrects the count before writing. 300
// goes out as 254 with 254 entries and -1 as 0, so count and entries agree in the reply.
TEST_F(ScanManagerImplStubTest, RegionListWritesAtMostTheRecordsEntries) {
    // Every slot is filled, so the cut list can be compared up to its last entry, N253.
    for (int i = 0; i < kMaxDtvNetworkRegions; ++i) {
        svc->regionInfo.dtvNetworkRegion[i].NetworkName = String8(("N" + std::to_string(i)).c_str());
        svc->regionInfo.dtvNetworkRegion[i].NetworkID = static_cast<int16_t>(i - 1);
    }
    const struct {
        int16_t count;
        Bytes expected;
    } cases[] = {{0, i32({0})}, {3, regions(3, 3)}, {300, regions(254, 254)}, {-1, i32({0})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The count alone changes between cases; the entries behind it stay, and a count of 0 or
        // -1 must still send none of them.
        svc->regionInfo.networkRegionsCount = c.count;
        Bytes reply;
        EXPECT_EQ(call(23, kToken, &reply), NO_ERROR);
        EXPECT_EQ(reply, c.expected);
    }
}

TEST_F(ScanManagerImplStubTest, PassThroughCodesChooseTheirStatus) {
    Bytes reply;
    EXPECT_EQ(call(33, kToken + i32({42}), &reply), NO_ERROR);  // the implementation's error is not sent
    EXPECT_EQ(svc->seen, (std::vector<int64_t>{42}));
    // The 5 arrives although the implementation reported UNKNOWN_ERROR, so a caller of code 33
    // learns of a failure only through what the reply says.
    EXPECT_EQ(reply, i32({5}));
    // True becomes status 1, the positive answer that the proxy turns back into true. False
    // becomes 0 below, the same value as NO_ERROR, which the proxy reads as false.
    EXPECT_EQ(call(45, kToken + i32({43})), 1);
    EXPECT_EQ(svc->seen, (std::vector<int64_t>{43}));
    svc->dvbsResult = false;
    EXPECT_EQ(call(45, kToken + i32({44})), 0);
}

// Events travel the other way, from the service to its client, under the client interface's own
// token and with code 1, which means disconnect on the service interface.
TEST(ScanManagerImplClientInterfaceTest, TemplateEventIsNotTraced) {
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IScanManagerImplClient> proxy = new BpScanManagerImplClient(remote);
    EXPECT_EQ(captureStdout([&] { proxy->PostEvent_Template(1, -2, 3); }), "");
    EXPECT_EQ(remote->calls.back().code, 1u);
    EXPECT_EQ(remote->calls.back().request, token("orvan.IScanManagerImplClient") + i32({1, -2, 3}));
}

TEST(ScanManagerImplStubRobustnessTest, ArbitraryRequestsGetAStatus) {
    // The captured text is dropped: it just keeps the trace lines of thousands of requests out of
    // the log.
    captureStdout([] {
        feedRandom(new NullScanManagerImpl(), IScanManagerImpl::descriptor, 20000, 1);
        feedRandom(new NullScanManagerImplService(), IScanManagerImplService::descriptor, 2000, 2);
        // The client object is itself the receiver of events, so it is fed under the client
        // interface's descriptor, as the two service sides are under theirs.
        feedRandom(new ScanManagerImpl(), IScanManagerImplClient::descriptor, 2000, 3);
    });
}

}  // namespace
