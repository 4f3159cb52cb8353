// IPlayerImpl wire, both halves: one representative per shape (narrow and
// 64-bit values, each record, each raw block, the audio tracks, the route
// changes, the pass-through codes, output values); expected bytes are written
// out from the protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CaptureStdout.h"
#include "WireBytes.h"
#include "playerimpl/IPlayerImpl.h"
#include "playerimpl/NullPlayerImpl.h"

using namespace android;
using namespace testsupport;

namespace {

// Checks each half of the interface alone against hand-built bytes, so a mistake made alike in
// both halves cannot cancel out. The proxy tests put a reply into a RecordingBinder, call the
// proxy, then inspect the recorded code and request and the values handed back. The stub tests go
// the other way: they fill a request parcel, call onTransact on a FixedPlayer and compare the
// reply. Both directions share the builders for satellites, tracks and alerts, so a change to one
// of these builders changes what is expected of both halves.
const Bytes kToken = token("orvan.IPlayerImpl");

// Pads with zeros to a multiple of four, as a parcel does with raw blocks: 10 bytes become 12. The
// padding is made here and not read from p, so two blocks of the same length compare equal
// whatever follows them in memory.
Bytes raw(const void* p, size_t n) {
    Bytes b(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    while (b.size() % 4) b.push_back(0);
    return b;
}

// Successive bytes, so a shifted or swapped field shows up in a comparison. counting(40, 100) runs
// from 100 to 139; past 255 the cast wraps to 0.
Bytes counting(size_t n, uint8_t from = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// The numbers all differ from one another, so two fields read in the wrong order cannot pass
// unnoticed. 65535 and 255 also show whether a field is widened without a sign. Change a value
// here and kSatelliteValues must change with it.
Dtv_DVBS_Satellite_Info satellite(const char* name) {
    Dtv_DVBS_Satellite_Info s;
    s.sSatName = String8(name);
    s.u16LoLOF = 65535, s.u16HiLOF = 10600, s.eLNBType = 3, s.eLNBTypeReal = 4, s.eDiseqcLevel = 5;
    s.eToneburstType = 6, s.eSwt10Port = 7, s.eSwt11Port = 8, s.e22KOnOff = 9, s.eLNBPwrOnOff = 10;
    s.e0V12VOnOff = 11, s.u8Position = 255, s.u16Angle = 192, s.u16NumberOfTP = 14, s.u8SatID = 15;
    s.u8ChannelId = 16, s.u16IFreq = 1210, s.bMDU = true, s.u8PasswordPIN = 19, s.u8SingleCableLNBIdx = 20;
    return s;
}
// The twenty numbers of satellite() in wire order, one int32 each, with bMDU as 1. The name is
// left out because it travels ahead of them as a string.
const Bytes kSatelliteValues = i32({65535, 10600, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255, 192, 14, 15, 16, 1210, 1, 19, 20});

// The framework builds a new fixture for each test, so recorded calls, reply and status do not
// carry over. The remote must stay declared before the proxy, since members are initialised in
// that order and the proxy is built from it.
class PlayerImplProxyTest : public ::testing::Test {
protected:
    sp<RecordingBinder> remote = new RecordingBinder();
    sp<IPlayerImpl> proxy = new BpPlayerImpl(remote);

    // Needs at least one call made through the proxy; back() on an empty list is undefined.
    const RecordingBinder::Call& last() { return remote->calls.back(); }
};

// Narrow values travel as a full int32, so signedness decides the upper bytes: int16 -1 goes out
// as 0xffffffff, uint16 65535 as 0x0000ffff. uint32 values take eight bytes, which keeps
// 2147483649 positive. The reply stays empty throughout, so only the requests are judged here.
TEST_F(PlayerImplProxyTest, RequestsCarryEachValueByItsKind) {
    int32_t gpio[] = {1, -2, 3, 65536};
    DTV_stCaptionSettingOption_Type cc;
    std::memcpy(&cc, counting(10).data(), 10);
    Dtv_DVBS_Satellite_Info sat = satellite("Astra 19.2E");
    Dtv_DVBS_Satellite_Info unnamed = satellite("");
    Dtv_DVBS_Transponder_Info tp;
    tp.u32Frequency = 11362000, tp.u16SymbolRate = 65535, tp.bPolarity = 1, tp.u8SatID = 2, tp.u8RF = 3, tp.u16TpID = 4;
    // Passed by reference and also part of the request, so these starting values are what the logo
    // row expects as 3 and 4.
    uint32_t width = 3, height = 4;
    uint8_t logo[kLogoDataBytes];
    const struct {
        const char* what;
        std::function<void()> call;
        uint32_t code;
        Bytes request;
    } cases[] = {
        {"int16 sign-extended", [&] { proxy->sendMheg5Command(-1); }, 28, i32({-1})},
        {"int32 then int16", [&] { proxy->sendMheg5IcsCommand(7, -2); }, 29, i32({7, -2})},
        {"int8 sign-extended", [&] { proxy->setParental(-5); }, 63, i32({-5})},
        {"bool", [&] { proxy->setMirror(true); }, 24, i32({1})},
        {"uint8 zero-extended", [&] { proxy->setCcMode(200); }, 92, i32({200})},
        {"uint16 zero-extended", [&] { proxy->setAntennaType(65535); }, 89, i32({65535})},
        {"two uint8", [&] { proxy->setDiSEqCSwitchPort(255, 1); }, 132, i32({255, 1})},
        {"four int16", [&] { proxy->setVChipGuideline(-1, 2, -3, 4); }, 82, i32({-1, 2, -3, 4})},
        {"four int32 of an array", [&] { proxy->setHDMIGPIO(gpio); }, 32, i32({1, -2, 3, 65536})},
        {"two int64", [&] { proxy->startApplication(int64_t{1} << 40, -1); }, 75, i64(int64_t{1} << 40) + i64(-1)},
        {"uint32 as int64, top bit set", [&] { proxy->processKey(2147483649u, true); }, 81,
         i64(2147483649) + i32({1})},
        {"uint8 then uint32 as int64", [&] { proxy->setAudioMute(1, 7); }, 86, i32({1}) + i64(7)},
        {"uint32 as int64, all bits", [&] { proxy->hbbtvKeyHandler(4294967295u); }, 138, i64(4294967295)},
        {"no reply read", [&] { proxy->setCurrentEventStatus(5, true); }, 102, i32({5, 1})},
        {"10-byte block", [&] { proxy->drawPreviewCC(&cc); }, 98, counting(10) + Bytes{0, 0}},
        {"number before the satellite", [&] { proxy->updateSatelliteInfo(3, sat); }, 122,
         i32({3}) + str8("Astra 19.2E") + kSatelliteValues},
        {"satellite with an empty name", [&] { proxy->addSatelliteInfo(unnamed); }, 124, str8("") + kSatelliteValues},
        {"transponder", [&] { proxy->updateTransponderInfo(1, 2, tp); }, 123,
         i32({1, 2, 11362000, 65535, 1, 2, 3, 4})},
        {"route set", [&] { proxy->setDtvRoute(-2); }, 57, i32({-2})},
        {"route switched", [&] { proxy->switchDtvRoute(1); }, 59, i32({1})},
        {"logo starts from the caller's size", [&] { proxy->getLogoData(logo, width, height); }, 106, i32({3, 4})},
        {"int32 then int16, record back", [&] {
             DvbMuxInfo m;
             proxy->getMuxInfoByProgramNumber(9, -1, m);
         }, 56, i32({9, -1})},
        {"token alone", [&] { proxy->isSignalStable(); }, 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(last().code, c.code);
        // Zero flags mean a two-way call, required even of operations that return nothing to the
        // caller.
        EXPECT_EQ(last().flags, 0u);
        EXPECT_EQ(last().request, kToken + c.request);
    }
}

TEST_F(PlayerImplProxyTest, RecordsAreReadFieldByFieldWithTheirWidths) {
    // The fourth word, 65535, does not fit a signed 16-bit field and comes out as -1. The closing
    // 2 stands for a bool, so a reader that accepted only 1 as true would fail.
    remote->reply = i32({1, 2, -3, 65535, 5, 6, 2});
    VideoArcInfo arc;
    proxy->getAspectRatio(arc);
    EXPECT_EQ(last().code, 5u);
    EXPECT_EQ(arc.s16Adj_ARC_Left, -3);
    EXPECT_EQ(arc.s16Adj_ARC_Right, -1);  // low 16 bits
    EXPECT_TRUE(arc.bSetCusWin);

    remote->reply = i32({1920, 1080, 50, 2, -1});  // the scan type before the mode index
    VideoInfo video;
    proxy->getVideoInfo(video);
    EXPECT_EQ(video.u16HResolution, 1920);
    EXPECT_EQ(video.u32FrameRate, 50);
    EXPECT_EQ(video.enScanType, 2);
    EXPECT_EQ(video.u8ModeIndex, -1);

    remote->reply = i32({-1, 474000, 2}) + str8("UHF 21");
    RfInfo rf;
    proxy->getRfInfo(1, 21, rf);
    EXPECT_EQ(last().request, kToken + i32({1, 21}));
    EXPECT_EQ(rf.rfPhyNum, -1);
    EXPECT_TRUE(rf.isVHF);
    EXPECT_EQ(rf.rfName, String8("UHF 21"));

    // Several words are too wide for their field or negative, to show the cut each field makes:
    // 300 leaves 300 - 256 = 44 in 8 bits, 65536 leaves 0 in 16 bits, and -1 fills an unsigned
    // 32-bit field with ones.
    remote->reply = i32({65535, 2, 3, 4, 5, 6, 7, 300, -1, 9, 10, 6875, 64, 65536, 2, 12, 8, 1, 0, 255});
    DvbMuxInfo mux;
    proxy->getCurrentMuxInfo(mux);
    EXPECT_EQ(mux.m_u16SatTableID, 65535);
    EXPECT_EQ(mux.u8RfNumber, 44);  // 300 cut to 8 bits
    EXPECT_EQ(mux.u32Frequency, 0xffffffffu);
    EXPECT_EQ(mux.u32SymbRate, 6875u);
    EXPECT_EQ(mux.u16PlpID, 0);
    EXPECT_TRUE(mux.bLPCoding);
    EXPECT_EQ(mux.bReserved, 255);

    remote->reply = i32({-2, 64, 1, 80, 72, 6875}) + str8("Freeview");
    ProgramSignalInfo sig;
    proxy->getCurrentSignalInformation(sig);
    EXPECT_EQ(sig.rfNumber, -2);
    EXPECT_EQ(sig.symbolRate, 6875);
    EXPECT_EQ(sig.networkName, String8("Freeview"));

    // The record comes first and the bool result last. An empty name still takes up space in the
    // parcel, so skipping it would shift all twenty numbers.
    remote->reply = str8("") + kSatelliteValues + i32({1});
    Dtv_DVBS_Satellite_Info sat;
    EXPECT_TRUE(proxy->getSatelliteInfo(4, sat));
    EXPECT_EQ(sat.u16LoLOF, 65535);
    EXPECT_EQ(sat.u8Position, 255);
    EXPECT_EQ(sat.u8SingleCableLNBIdx, 20);

    remote->reply = str8("Oslo") + i32({-1200, 5990, 1});
    Dtv_DVBS_Location_Info loc;
    EXPECT_TRUE(proxy->getUserLocationInfo(0, loc));
    EXPECT_EQ(loc.locationName, String8("Oslo"));
    EXPECT_EQ(loc.longitude, -1200);
}

TEST_F(PlayerImplProxyTest, OutputValuesComeBeforeTheResult) {
    remote->reply = i32({474000, -1, 1});
    uint32_t nit = 0, nit2 = 0;
    EXPECT_TRUE(proxy->getNitFrequencyByDtvRegion(3, nit, nit2));
    EXPECT_EQ(nit, 474000u);
    EXPECT_EQ(nit2, 0xffffffffu);

    // The output is true while the result is false, so reading the two in the wrong order fails
    // both checks. The 2 again has to count as true.
    remote->reply = i32({2, 0});
    bool locked = false;
    EXPECT_FALSE(proxy->getCurrentVChipBlockStatus(&locked));
    EXPECT_TRUE(locked);

    remote->reply = str8("GBR");
    String8 code("old");
    proxy->getCountryCode(code);
    EXPECT_EQ(code, String8("GBR"));

    // Results are widened to int64 before the comparison so that the sign of the return type stays
    // visible: the same word -1 must give 65535 from a uint16 and 4294967295 from a uint32, while
    // -7 from a signed result stays -7.
    const struct {
        std::function<int64_t()> call;
        Bytes reply;
        int64_t expected;
    } narrow[] = {
        {[&] { return proxy->getAntennaType(); }, i32({-1}), 65535},
        {[&] { return proxy->getCcMode(); }, i32({300}), 44},
        {[&] { return proxy->getStatus(7); }, i32({-1}), 4294967295},
        {[&] { return proxy->getCurrentEventStatus(5); }, i32({-7}), -7},
        {[&] { return proxy->getDtvRouteCount(); }, {}, 0},  // empty reply
    };
    for (const auto& n : narrow) {
        remote->reply = n.reply;
        EXPECT_EQ(n.call(), n.expected);
    }
    // The last row left the reply empty, so this string is read from a parcel with nothing in it.
    EXPECT_EQ(proxy->getCurrentRatingInformation(), String8());
}

TEST_F(PlayerImplProxyTest, RawBlocksFillEveryByteAndAShortReplyLeavesThemAlone) {
    // A block is copied as it stands, followed by the bool result as a separate word. Comparing
    // all 16 bytes catches a copy that stops early.
    remote->reply = counting(16) + i32({1});
    Dtv_Demod_Version version;
    EXPECT_TRUE(proxy->getDTVDemodVersion(E_DEMOD_DVB_T2, &version));
    EXPECT_EQ(last().request, kToken + i32({4}));
    EXPECT_EQ(raw(&version, 16), counting(16));

    remote->reply = counting(28) + i32({1});
    Dtv_Demod_DVBT_info t;
    EXPECT_TRUE(proxy->GetDemodDVBTInfo(&t));
    EXPECT_EQ(raw(&t, 28), counting(28));

    remote->reply = counting(40, 100) + i32({1});  // padding bytes included
    Dtv_Demod_DVBC_info c;
    EXPECT_TRUE(proxy->GetDemodDVBCInfo(&c));
    EXPECT_EQ(raw(&c, 40), counting(40, 100));

    // The block is padded to a word boundary, because the width that follows starts on one. The
    // check below compares only the kLogoDataBytes bytes of the picture itself.
    remote->reply = raw(counting(kLogoDataBytes).data(), kLogoDataBytes) + i32({128, 32, 1});
    uint8_t logo[kLogoDataBytes];
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(proxy->getLogoData(logo, w, h));
    EXPECT_EQ(Bytes(logo, logo + kLogoDataBytes), counting(kLogoDataBytes));
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 32u);

    // 36 bytes against a record of 40: the block must be taken whole or not at all. The 0x5a
    // pattern would show even a partial copy. The bool result is not examined here.
    remote->reply = counting(36);  // one word short
    Dtv_Demod_DVBC_info kept;
    std::memset(&kept, 0x5a, sizeof kept);
    proxy->GetDemodDVBCInfo(&kept);
    EXPECT_EQ(raw(&kept, 40), Bytes(40, 0x5a));
    remote->reply.clear();  // a failed call
    EXPECT_FALSE(proxy->GetDemodDVBCInfo(&kept));
    EXPECT_EQ(raw(&kept, 40), Bytes(40, 0x5a));
}

MwAtscEasInfo sampleAlert() {
    // Value-initialised, so the unused entries and the tails of the text blocks are zero and whole
    // blocks can be compared byte for byte.
    MwAtscEasInfo e{};
    e.u8VerNum = -1, e.u16EAS_EventID = -2;
    std::memcpy(e.au8EAS_OriginatorCode, "WXR", 3);
    e.u8AlertTimeRemain = 5, e.u32EventStartTime = 1000, e.u16EventDuration = 60, e.u8AlertPriority = 7;
    e.u16DetailsMajorNum = 65535, e.u16DetailsMinorNum = 9, e.u8LocationCodeCount = 1;
    // The entries contradict the counts: one location is announced but entry 30, the last, is
    // filled too, and no exception is announced although entry 0 holds one. Code that stopped at
    // the counts would lose both.
    e.astLocationCode[0] = {-3, 4, -5};
    e.astLocationCode[30] = {6, 7, 8};
    e.u8ExceptionCount = 0;
    e.astException[0] = {true, 65535, 2, -1};
    std::memcpy(e.au8EAS_EventCode, "TOR\0\0", 5);
    std::memcpy(e.au8NatActText, "Take cover", 10);
    std::memcpy(e.au8AlertText, "Tornado warning", 15);
    return e;
}

// The alert as it travels: 227 int32 values with the four raw blocks among
// them, all 31 entries of each array whatever the counts say.
Bytes alertBytes(const MwAtscEasInfo& e) {
    // The numbers outside the arrays are literals equal to those of sampleAlert, the two counts
    // included; only the array entries and raw blocks are taken from e. An alert with other header
    // values would not be described correctly.
    Bytes b = i32({-1, -2}) + raw(e.au8EAS_OriginatorCode, 3) + i32({5, 1000, 60, 7, 65535, 9, 1});
    for (int i = 0; i < kMaxEasEntries; ++i)
        b = b + i32({e.astLocationCode[i].u8StateCode, e.astLocationCode[i].u8CountySubdivision,
                     e.astLocationCode[i].u16CountyCode});
    b = b + i32({0});
    for (int i = 0; i < kMaxEasEntries; ++i)
        b = b + i32({e.astException[i].bInBandRef, e.astException[i].u16ExcMajorNum, e.astException[i].u16ExcMinorNum,
                     e.astException[i].u16ExcOOB_SrcID});
    return b + raw(e.au8EAS_EventCode, 5) + raw(e.au8NatActText, 128) + raw(e.au8AlertText, 512);
}

TEST_F(PlayerImplProxyTest, EmergencyAlertCarriesEveryEntry) {
    const MwAtscEasInfo sent = sampleAlert();
    remote->reply = alertBytes(sent) + i32({1});
    // 9 leading numbers, 31 * 3 = 93 for locations, 1 exception count, 31 * 4 = 124 for exceptions
    // and 1 result make 228 words. The 3-byte block is padded to 4 and the 5-byte one to 8, for
    // 1564 bytes in total.
    EXPECT_EQ(remote->reply.size(), 228 * 4 + 4 + 8 + 128 + 512);
    MwAtscEasInfo got{};
    EXPECT_TRUE(proxy->getEASInProgress(&got));
    EXPECT_EQ(got.u16DetailsMajorNum, 65535);
    EXPECT_EQ(got.astLocationCode[30].u16CountyCode, 8);
    EXPECT_EQ(got.astException[0].u16ExcOOB_SrcID, -1);
    EXPECT_EQ(std::memcmp(got.au8AlertText, sent.au8AlertText, 512), 0);

    // A failed call: numbers read as 0, the text blocks stay as they were.
    remote->reply.clear();
    EXPECT_FALSE(proxy->getEASInProgress(&got));
    EXPECT_EQ(got.u16DetailsMajorNum, 0);
    EXPECT_EQ(std::memcmp(got.au8NatActText, "Take cover", 10), 0);
}

// One track is eleven words, each language letter taking a word of its own. Two tracks behind the
// three leading values therefore make 3 + 2 * 11 = 25 words. FixedPlayer::getAudioInfo fills its
// tracks with the same values.
Bytes track(int32_t pid) { return i32({pid, 2, 1, -3, 4, 'e', 'n', 'g', 5, 6, 1}); }

TEST_F(PlayerImplProxyTest, AudioTracksFollowTheirCountAndNeverOverflowTheRecord) {
    remote->reply = i32({2, 1, -1}) + track(101) + track(102);
    DtvAudioInfo a;
    proxy->getAudioInfo(a);
    EXPECT_EQ(last().code, 41u);
    EXPECT_EQ(a.audLangNum, 2);
    EXPECT_EQ(a.currentChannelMode, -1);
    EXPECT_EQ(a.audInfo[1].audPid, 102);
    EXPECT_EQ(a.audInfo[1].aacType, -3);
    EXPECT_EQ(a.audInfo[1].isoLangInfo.isoLangInfo[2], 'g');
    EXPECT_EQ(a.audInfo[1].isoLangInfo.audType, 6);
    EXPECT_TRUE(a.audInfo[1].isoLangInfo.u8IsValid);

    // 20 announced and sent: 16 stored, the rest read and dropped.
    Bytes many = i32({20, 0, 0});
    for (int i = 0; i < 20; ++i) many = many + track(200 + i);
    remote->reply = many;
    DtvAudioInfo b;
    proxy->getAudioInfo(b);
    // The count is kept as received, so it can exceed the 16 stored tracks; code that walks
    // audInfo must limit itself to the array.
    EXPECT_EQ(b.audLangNum, 20);
    EXPECT_EQ(b.audInfo[15].audPid, 215);

    // The largest count with one track behind it ends with the parcel.
    remote->reply = i32({32767, 0, 0}) + track(1);
    DtvAudioInfo c;
    proxy->getAudioInfo(c);
    EXPECT_EQ(c.audInfo[0].audPid, 1);
    // The second track is announced but absent, so its pid is 0.
    EXPECT_EQ(c.audInfo[1].audPid, 0);
}

TEST_F(PlayerImplProxyTest, RouteChangesAndPassThroughCodes) {
    remote->reply = i32({0});
    EXPECT_FALSE(proxy->switchDtvRoute(1));  // the unlock after the switch failed
    remote->reply = i32({1});
    proxy->setDtvRoute(2);  // the answer stays unread

    // The caller of a pass-through code supplies a complete request, interface token included. The
    // recorded bytes hold that token once, so the proxy forwards the parcel without adding
    // another.
    Parcel request, reply;
    request.writeInterfaceToken(String16("orvan.IPlayerImpl"));
    request.writeInt32(77);
    // The transport status has to come back unchanged as the return value. It stays set for the
    // remaining calls of this test.
    remote->status = PERMISSION_DENIED;
    EXPECT_EQ(proxy->getRrtInformation(request, &reply), PERMISSION_DENIED);
    EXPECT_EQ(last().code, 88u);
    EXPECT_EQ(last().request, kToken + i32({77}));
    EXPECT_EQ(proxy->getVChipRatingInfo(request, &reply), PERMISSION_DENIED);
    EXPECT_EQ(last().code, 107u);
    proxy->getGingaApps(request, &reply);
    EXPECT_EQ(last().code, 101u);
}

// A service side with fixed answers, recording what reached it.
class FixedPlayer : public NullPlayerImpl {
public:
    // -99 is a route that no test sends, so a route operation that was never reached can be told
    // from one that was.
    int routeSet = -99, routeSwitched = -99, unlocks = 0, stable = 0;
    bool unlockResult = true;
    uint32_t logoWidthIn = 0, logoHeightIn = 0;
    DTV_stCaptionSettingOption_Type cc{};
    int16_t audioTracks = 2;

    bool isSignalStable() override { return ++stable, true; }
    void setDtvRoute(short r) override { routeSet = r; }
    bool switchDtvRoute(short r) override { return routeSwitched = r, true; }
    bool unlockChannel() override { return ++unlocks, unlockResult; }
    bool drawPreviewCC(DTV_stCaptionSettingOption_Type* p) override { return cc = *p, true; }
    // Fills the whole array whatever audioTracks says, so an announced 20 never writes past the
    // record. How many tracks go into the reply is left to the stub.
    void getAudioInfo(DtvAudioInfo& a) override {
        a.audLangNum = audioTracks;
        a.currentAudioIndex = 1;
        a.currentChannelMode = -1;
        for (int i = 0; i < kMaxAudioTracks; ++i) {
            AudioInfo& t = a.audInfo[i];
            t.audPid = 101 + i, t.audType = 2, t.broadcastMixAd = true, t.aacType = -3, t.aacProfileAndLevel = 4;
            t.isoLangInfo.isoLangInfo[0] = 'e', t.isoLangInfo.isoLangInfo[1] = 'n', t.isoLangInfo.isoLangInfo[2] = 'g';
            t.isoLangInfo.audMode = 5, t.isoLangInfo.audType = 6, t.isoLangInfo.u8IsValid = true;
        }
    }
    bool getLogoData(uint8_t* data, uint32_t& w, uint32_t& h) override {
        // Saved before w and h are overwritten below, since they are references that bring the
        // caller's size in and carry the new size out.
        logoWidthIn = w, logoHeightIn = h;
        // Only the two end bytes are written. The expected reply has zeros between them, which
        // holds only if the stub hands over a cleared buffer.
        data[0] = 0xaa, data[kLogoDataBytes - 1] = 0xbb;
        w = 128, h = 32;
        return true;
    }
    bool GetDemodDVBCInfo(Dtv_Demod_DVBC_info* c) override {
        std::memcpy(c, counting(40, 100).data(), 40);
        return true;
    }
    bool getDTVDemodVersion(Dtv_Demod_Type type, Dtv_Demod_Version* v) override {
        std::memcpy(v, counting(16).data(), 16);
        // The result depends on the type, so a true answer in the reply also proves that the type
        // was decoded from the request.
        return type == E_DEMOD_DVB_C;
    }
    bool getEASInProgress(MwAtscEasInfo* e) override { return *e = sampleAlert(), true; }
    bool getSatelliteInfo(int, Dtv_DVBS_Satellite_Info& s) override { return s = satellite(""), true; }
    // Leaves both outputs untouched, so the zeros expected in the reply can only come from the
    // stub.
    bool getNitFrequencyByDtvRegion(int32_t, uint32_t&, uint32_t&) override { return true; }
    uint16_t getAntennaType() override { return 65535; }
    void getVideoInfo(VideoInfo& v) override { v.u16HResolution = 720, v.u16VResolution = 576, v.u32FrameRate = 25, v.u8ModeIndex = -1, v.enScanType = 2; }
    status_t getRrtInformation(const Parcel& request, Parcel* reply) override {
        // Reads straight after the token, so the stub must leave the request positioned there: 41
        // comes back as 42. The error returned next must not become the result of onTransact.
        reply->writeInt32(request.readInt32() + 1);
        return UNKNOWN_ERROR;
    }
};

// All rows run in order on one service object, so a value changed by setUp lasts into the rows
// after it. The unlock rows therefore each set unlockResult themselves, and the audio row with two
// tracks must come before those that change audioTracks.
TEST(PlayerImplStubTest, RepliesInTheOrderOfTheProtocol) {
    sp<FixedPlayer> svc = new FixedPlayer();
    Bytes twoTracks = i32({2, 1, -1});
    for (int i = 0; i < 2; ++i) twoTracks = twoTracks + track(101 + i);
    // The service announces 20, yet the count sent is 16 as well, so count and tracks agree on the
    // wire.
    Bytes sixteen = i32({16, 1, -1});
    for (int i = 0; i < 16; ++i) sixteen = sixteen + track(101 + i);
    Bytes logo(kLogoDataBytes, 0);
    logo.front() = 0xaa, logo.back() = 0xbb;
    while (logo.size() % 4) logo.push_back(0);
    const struct {
        const char* what;
        std::function<void()> setUp;
        uint32_t code;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {"bool result", [] {}, 12, {}, i32({1})},
        {"record out of declaration order", [] {}, 7, {}, i32({720, 576, 25, 2, -1})},
        {"uint16 result zero-extended", [] {}, 91, {}, i32({65535})},
        {"outputs zeroed before the call", [] {}, 71, i32({3}), i32({0, 0, 1})},
        {"two audio tracks: 25 values", [] {}, 41, {}, twoTracks},
        {"no more tracks than the record holds", [&] { svc->audioTracks = 20; }, 41, {}, sixteen},
        {"no tracks after a negative count", [&] { svc->audioTracks = -1; }, 41, {}, i32({-1, 1, -1})},
        {"16-byte block", [] {}, 90, i32({1}), counting(16) + i32({1})},
        {"40-byte block", [] {}, 105, {}, counting(40, 100) + i32({1})},
        {"logo, then its size", [] {}, 106, i32({7, 9}), logo + i32({128, 32, 1})},
        {"emergency alert", [] {}, 111, {}, alertBytes(sampleAlert()) + i32({1})},
        {"satellite with an empty name", [] {}, 115, i32({0}), str8("") + kSatelliteValues + i32({1})},
        {"pass-through: the implementation's error is not the status", [] {}, 88, i32({41}), i32({42})},
        {"set route answers with the unlock", [&] { svc->unlockResult = false; }, 57, i32({-2}), i32({0})},
        {"switch route answers with the unlock", [&] { svc->unlockResult = true; }, 59, i32({1}), i32({1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        Parcel data, reply;
        fill(data, kToken + c.request);
        EXPECT_EQ(svc->onTransact(c.code, data, &reply, 0), NO_ERROR);
        EXPECT_EQ(bytesOf(reply), c.reply);
    }
    EXPECT_EQ(svc->routeSet, -2);
    EXPECT_EQ(svc->routeSwitched, 1);
    // One unlock for each of the two route rows; a second attempt, or an unlock by another code,
    // would change the total.
    EXPECT_EQ(svc->unlocks, 2);
    EXPECT_EQ(svc->logoWidthIn, 7u);
    EXPECT_EQ(svc->logoHeightIn, 9u);
}

TEST(PlayerImplStubTest, BlocksAndRefusals) {
    sp<FixedPlayer> svc = new FixedPlayer();
    Parcel data, reply;
    fill(data, kToken + counting(10) + Bytes{0, 0});
    EXPECT_EQ(svc->onTransact(98, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(raw(&svc->cc, 10), (counting(10) + Bytes{0, 0}));

    // A block shorter than its record is not taken in.
    svc->cc = {};
    // Eight bytes cannot fill the 10-byte record. The transaction still ends in NO_ERROR, and cc
    // keeps its zeros instead of a part of the block.
    fill(data, kToken + counting(8));
    EXPECT_EQ(svc->onTransact(98, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(raw(&svc->cc, 10), Bytes(12, uint8_t{0}));

    // Emptied because the earlier transactions wrote to it; otherwise the size check below could
    // not show that a refused request adds nothing.
    reply.setDataSize(0);
    // The token of another interface, with a valid code. The refusal has to come before the
    // operation runs, which the stable counter confirms.
    fill(data, token("orvan.IPlayerImplClient"));
    EXPECT_EQ(svc->onTransact(12, data, &reply, 0), PERMISSION_DENIED);
    EXPECT_EQ(svc->stable, 0);
    EXPECT_EQ(reply.dataSize(), 0u);

    // Codes named in the enumeration without an operation, and codes beyond it.
    for (uint32_t code : {0u, 27u, 42u, 45u, 47u, 48u, 143u}) {
        SCOPED_TRACE(code);
        // The token is correct, so only the code can cause the refusal. Nothing may be printed
        // while an unknown code is turned down.
        fill(data, kToken);
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(svc->onTransact(code, data, &reply, 0), UNKNOWN_TRANSACTION); }), "");
    }
}

}  // namespace
