// Player operations mapped onto the shared TV state and the scenario's player
// plan; scan progress and zap events from a watch thread.
#include "PlayerImplSim.h"

#include "services/CallFault.h"

#include <playerimpl/PlayerImplEvents.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace android;

namespace tvsim {

namespace {

// The European RF channels: VHF band III (7 MHz from 174 MHz, channels 5 to
// 12) and UHF (8 MHz from 470 MHz, channels 21 to 69); 0 for any other number.
int32_t frequencyOfRf(int32_t rf) {
    if (rf >= 21 && rf <= 69) return 474000 + (rf - 21) * 8000;
    if (rf >= 5 && rf <= 12) return 177500 + (rf - 5) * 7000;
    return 0;
}

void describeMux(const Programme& p, DvbMuxInfo& m) {
    m.u16TransportStream_ID = static_cast<uint16_t>(p.transportStreamId);
    m.u16OriginalNetwork_ID = 1;
    m.u16Network_ID = 1;
    m.u8RfNumber = static_cast<uint8_t>(p.rfChannel);
    m.u32Frequency = static_cast<uint32_t>(p.frequencyKHz);
    m.u8Bandwidth = 8;
}

// One client's operations object.
class PlayerImplSession : public BnPlayerImpl {
public:
    PlayerImplSession(const sp<PlayerImplSim>& service, const sp<IPlayerImplClient>& client)
        : mService(service), mState(service->state()), mClient(client) {}

    void disconnect() override {
        CallFault::note(__func__);
        mService->clients().remove(mClient);
    }

    // ---- picture and signal of the programme on screen

    bool isSignalStable() override {
        CallFault::note(__func__);
        return mState.isSignalStable(TvState::monotonicMs());
    }

    bool playCurrentProgram() override {
        CallFault::note(__func__);
        Programme p;
        return tvSource() && mState.shownProgramme(TvState::monotonicMs(), &p);
    }

    bool isHdmiMode() override {
        CallFault::note(__func__);
        return mState.inputSource() == kSourceHdmi;
    }

    bool detectInputSource(int32_t enInputSource) override {
        CallFault::note(__func__);
        return enInputSource == mState.inputSource();
    }

    void getAspectRatio(VideoArcInfo& info) override {
        CallFault::note(__func__);
        info.enARCType = mService->plan().aspectRatio;
    }

    void getVideoInfo(VideoInfo& infoOut) override {
        CallFault::note(__func__);
        if (!mState.isSignalStable(TvState::monotonicMs())) return;  // no picture, no timing
        const PlayerPlan& plan = mService->plan();
        infoOut.u16HResolution = static_cast<int16_t>(plan.width);
        infoOut.u16VResolution = static_cast<int16_t>(plan.height);
        infoOut.u32FrameRate = plan.frameRate;
        infoOut.enScanType = 0;
    }

    int32_t getVideoStandard() override {
        CallFault::note(__func__);
        return mService->plan().videoStandard;
    }

    bool doesCcExist() override {
        CallFault::note(__func__);
        return mService->plan().captions;
    }

    bool hasTeletextSignal() override {
        CallFault::note(__func__);
        return mService->plan().teletext;
    }

    void getCurrentSignalInformation(ProgramSignalInfo& info) override {
        CallFault::note(__func__);
        const int64_t now = TvState::monotonicMs();
        Programme p;
        if (!mState.shownProgramme(now, &p)) return;
        const bool stable = mState.isSignalStable(now);
        info.rfNumber = p.rfChannel;
        info.quality = stable ? 80 : 0;
        info.strength = stable ? 72 : 10;
    }

    void getCurrentMuxInfo(DvbMuxInfo& DMuxInfo) override {
        CallFault::note(__func__);
        Programme p;
        if (mState.shownProgramme(TvState::monotonicMs(), &p) && p.list == ListKind::Dtv) describeMux(p, DMuxInfo);
    }

    void getMuxInfoByProgramNumber(int no, short serviceType, DvbMuxInfo& DMuxInfo) override {
        CallFault::note(__func__);
        Programme p;
        if (mState.info(kInfoProgramNumber, no, 0, serviceType, 0, &p) && p.list == ListKind::Dtv)
            describeMux(p, DMuxInfo);
    }

    void getRfInfo(int, int rfChNo, RfInfo& rfInfoOut) override {
        CallFault::note(__func__);
        const int32_t kHz = frequencyOfRf(rfChNo);
        if (kHz == 0) return;
        rfInfoOut.rfPhyNum = static_cast<int16_t>(rfChNo);
        rfInfoOut.frequency = kHz;
        rfInfoOut.isVHF = rfChNo < 21;
        rfInfoOut.rfName = String8((std::string(rfChNo < 21 ? "VHF " : "UHF ") + std::to_string(rfChNo)).c_str());
    }

    void getAudioInfo(DtvAudioInfo& audioInfoOut) override {
        CallFault::note(__func__);
        Programme p;
        if (!mState.shownProgramme(TvState::monotonicMs(), &p) || p.list != ListKind::Dtv) return;
        // One stereo track in the scenario's language.
        const std::string& lang = mService->plan().languageCode;
        audioInfoOut.audLangNum = 1;
        audioInfoOut.currentAudioIndex = static_cast<int16_t>(mService->settings().audioTrack);
        AudioInfo& t = audioInfoOut.audInfo[0];
        t.audPid = 0x100 + p.number;
        for (size_t i = 0; i < 3 && i < lang.size(); ++i) t.isoLangInfo.isoLangInfo[i] = static_cast<int8_t>(lang[i]);
        t.isoLangInfo.u8IsValid = true;
    }

    void switchAudioTrack(int track) override {
        CallFault::note(__func__);
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.audioTrack = track; });
    }

    // ---- tuning and the digital route

    bool setManualTuneByFreq(int frequencyKHz) override {
        CallFault::note(__func__);
        return frequencyKHz > 0;
    }

    bool setManualTuneByRf(short rfNo) override {
        CallFault::note(__func__);
        return frequencyOfRf(rfNo) != 0;
    }

    bool changeManualScanRF(int rfNo) override {
        CallFault::note(__func__);
        return frequencyOfRf(rfNo) != 0;
    }

    int getDtvRouteCount() override {
        CallFault::note(__func__);
        return static_cast<int>(mState.scenario().routes.size());
    }

    // The route the TV manager reports changes with it; the unlock that
    // follows says whether the set took the route.
    void setDtvRoute(short dtvRoute) override {
        CallFault::note(__func__);
        mRouteRefused = !mState.setRoute(dtvRoute, TvState::monotonicMs());
    }

    bool switchDtvRoute(short dtvRoute) override {
        CallFault::note(__func__);
        mRouteRefused = !mState.setRoute(dtvRoute, TvState::monotonicMs());
        return !mRouteRefused;
    }

    bool unlockChannel() override {
        CallFault::note(__func__);
        return !mRouteRefused.exchange(false);
    }

    // ---- country, language, ratings, captions

    bool setCountry(int32_t enCountry) override {
        CallFault::note(__func__);
        if (enCountry < 0) return false;
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.country = enCountry; });
        return true;
    }

    void getCountryCode(String8& codeOut) override {
        CallFault::note(__func__);
        codeOut = String8(mService->plan().countryCode.c_str());
    }

    void getLanguageCode(String8& codeOut) override {
        CallFault::note(__func__);
        codeOut = String8(mService->plan().languageCode.c_str());
    }

    String8 getCurrentRatingInformation() override {
        CallFault::note(__func__);
        return String8(mService->plan().rating.c_str());
    }

    void setCcMode(uint8_t u8mode) override {
        CallFault::note(__func__);
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.ccMode = u8mode; });
    }

    uint8_t getCcMode() override {
        CallFault::note(__func__);
        return mService->settings().ccMode;
    }

    uint16_t getAntennaType() override {
        CallFault::note(__func__);
        return static_cast<uint16_t>(mService->settings().antennaType);
    }

    void setAntennaType(uint16_t eAntennaType) override {
        CallFault::note(__func__);
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.antennaType = eAntennaType; });
    }

    int32_t getChinaDvbcRegion() override {
        CallFault::note(__func__);
        return mService->settings().chinaDvbcRegion;
    }

    void setChinaDvbcRegion(int32_t eRegion) override {
        CallFault::note(__func__);
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.chinaDvbcRegion = eRegion; });
    }

    bool isHbbTVEnabled() override {
        CallFault::note(__func__);
        return mService->plan().hbbtv;
    }

    void getGingaApps(const Parcel&, Parcel* reply) override {
        CallFault::note(__func__);
        if (reply != nullptr) reply->writeInt32(0);  // no applications
    }

    status_t getRrtInformation(const Parcel&, Parcel* reply) override {
        CallFault::note(__func__);
        if (reply != nullptr) reply->writeInt32(0);  // no rating regions
        return NO_ERROR;
    }

    status_t getVChipRatingInfo(const Parcel&, Parcel* reply) override {
        CallFault::note(__func__);
        if (reply != nullptr) reply->writeInt32(0);
        return NO_ERROR;
    }

    // ---- the rest: picture and tuning commands are taken, queries find
    // nothing; a set without satellite, interactive-application or alert
    // services refuses those

    bool startPcModeAtuoTune() override {
        CallFault::note(__func__);
        return true;
    }
    bool closeTeletext() override {
        CallFault::note(__func__);
        return true;
    }
    bool stopCc() override {
        CallFault::note(__func__);
        return true;
    }
    int32_t getPhaseRange() override {
        CallFault::note(__func__);
        return 0;
    }
    int32_t getVideoStandardDetectionState() override {
        CallFault::note(__func__);
        return 0;
    }
    bool hasTeletextClockSignal() override {
        CallFault::note(__func__);
        return false;
    }
    bool isTeletextDisplayed() override {
        CallFault::note(__func__);
        return false;
    }
    bool isTeletextSubtitleChannel() override {
        CallFault::note(__func__);
        return false;
    }
    bool openTeletext(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool sendTeletextCommand(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool openPAT(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool setHPosition(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool setPhase(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool setSize(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool setVPosition(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool startCc() override {
        CallFault::note(__func__);
        return true;
    }
    bool setMirror(bool) override {
        CallFault::note(__func__);
        return true;
    }
    bool disableAutoScartOut() override {
        CallFault::note(__func__);
        return true;
    }
    bool enableAutoScartOut() override {
        CallFault::note(__func__);
        return true;
    }
    bool sendMheg5Command(int16_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool sendMheg5IcsCommand(int32_t, int16_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool isMheg5Running() override {
        CallFault::note(__func__);
        return false;
    }
    void initOfflineDetection() override { CallFault::note(__func__); }
    bool setHDMIGPIO(int32_t*) override {
        CallFault::note(__func__);
        return true;
    }
    uint8_t getAirChannelType() override {
        CallFault::note(__func__);
        return 0;
    }
    uint32_t getStatus(uint32_t) override {
        CallFault::note(__func__);
        return 0;
    }
    bool exitPreviewCC() override {
        CallFault::note(__func__);
        return true;
    }
    bool createPreviewCCWindow() override {
        CallFault::note(__func__);
        return true;
    }
    bool drawPreviewCC(DTV_stCaptionSettingOption_Type*) override {
        CallFault::note(__func__);
        return true;
    }
    bool disableAft() override {
        CallFault::note(__func__);
        return true;
    }
    bool enableAft() override {
        CallFault::note(__func__);
        return true;
    }
    void initAtvVif() override { CallFault::note(__func__); }
    bool isAftEnabled() override {
        CallFault::note(__func__);
        return false;
    }
    bool saveAtvProgram(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    void setChannelChangeFreezeMode(bool) override { CallFault::note(__func__); }
    void StartAutoStandardDetection() override { CallFault::note(__func__); }
    void ForceVideoStandard(int32_t) override { CallFault::note(__func__); }
    bool setAudioMode(int32_t) override {
        CallFault::note(__func__);
        return true;
    }
    void setFavoriteRegion(int) override { CallFault::note(__func__); }
    void setParental(int8_t) override { CallFault::note(__func__); }
    void enableAutoClock() override { CallFault::note(__func__); }
    void disableAutoClock() override { CallFault::note(__func__); }
    void getMheg5PfgContent(String8&) override { CallFault::note(__func__); }
    void setTimeZone(int32_t) override { CallFault::note(__func__); }
    void setDebugMode(bool) override { CallFault::note(__func__); }
    bool getNitFrequencyByDtvRegion(int32_t, uint32_t&, uint32_t&) override {
        CallFault::note(__func__);
        return false;
    }
    void changeSetting(int32_t) override { CallFault::note(__func__); }
    void rearrangeNumber() override { CallFault::note(__func__); }
    void setAutoUpdateDisable(bool) override { CallFault::note(__func__); }
    bool autostartApplication() override {
        CallFault::note(__func__);
        return false;
    }
    bool startApplication(int64_t, int64_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool stopApplication() override {
        CallFault::note(__func__);
        return false;
    }
    bool enableGinga() override {
        CallFault::note(__func__);
        return false;
    }
    bool disableGigna() override {
        CallFault::note(__func__);
        return false;
    }
    bool isGingaEnabled() override {
        CallFault::note(__func__);
        return false;
    }
    bool isGingaRunning() override {
        CallFault::note(__func__);
        return false;
    }
    bool processKey(uint32_t, bool) override {
        CallFault::note(__func__);
        return false;
    }
    void setCurrentEventStatus(uint32_t, bool) override { CallFault::note(__func__); }
    int32_t getCurrentEventStatus(uint32_t) override {
        CallFault::note(__func__);
        return 0;
    }
    bool setVChipGuideline(short, short, short, short) override {
        CallFault::note(__func__);
        return true;
    }
    void setEasProgressDone() override { CallFault::note(__func__); }
    void setEasAudioDesired(bool) override { CallFault::note(__func__); }
    bool getEasProgressSatus() override {
        CallFault::note(__func__);
        return false;
    }
    bool getEASInProgress(MwAtscEasInfo*) override {
        CallFault::note(__func__);
        return false;
    }
    bool getCurrentVChipBlockStatus(bool*) override {
        CallFault::note(__func__);
        return false;
    }
    bool enterPassToUnlockUnratedByUser(bool) override {
        CallFault::note(__func__);
        return false;
    }
    bool enterPassToUnlockByUser(bool) override {
        CallFault::note(__func__);
        return false;
    }
    bool setAudioMute(uint8_t, uint32_t) override {
        CallFault::note(__func__);
        return true;
    }
    bool getDTVDemodVersion(Dtv_Demod_Type, Dtv_Demod_Version*) override {
        CallFault::note(__func__);
        return false;
    }
    bool GetDemodDVBTInfo(Dtv_Demod_DVBT_info*) override {
        CallFault::note(__func__);
        return false;
    }
    bool GetDemodDVBCInfo(Dtv_Demod_DVBC_info*) override {
        CallFault::note(__func__);
        return false;
    }
    bool setAutoSync(bool) override {
        CallFault::note(__func__);
        return true;
    }
    bool getLogoData(uint8_t*, uint32_t&, uint32_t&) override {
        CallFault::note(__func__);
        return false;
    }
    int32_t getCurrentSatelliteCount() override {
        CallFault::note(__func__);
        return 0;
    }
    bool getSatelliteInfo(int, Dtv_DVBS_Satellite_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    int32_t getCurrentSatelliteNumber() override {
        CallFault::note(__func__);
        return 0;
    }
    bool setCurrentSatelliteNumber(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    int32_t getTransponderCount(int32_t) override {
        CallFault::note(__func__);
        return 0;
    }
    int32_t getCurrentTransponderNumber() override {
        CallFault::note(__func__);
        return 0;
    }
    bool setCurrentTransponderNumber(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool getTransponderInfo(int, int, Dtv_DVBS_Transponder_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool updateSatelliteInfo(int, Dtv_DVBS_Satellite_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool updateTransponderInfo(int, int, Dtv_DVBS_Transponder_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool addSatelliteInfo(Dtv_DVBS_Satellite_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool addTransponderInfo(int, Dtv_DVBS_Transponder_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool deleteSatelliteInfo(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool deleteTransponderInfo(int32_t, int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool verifySlotFrequency() override {
        CallFault::note(__func__);
        return false;
    }
    bool setDishLNBPowerMode(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool setDish22KMode(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool setDishToneburstMode(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool setDiSEqCSwitchPort(uint8_t, uint8_t) override {
        CallFault::note(__func__);
        return false;
    }
    bool sendDiSEqCMotorCommand(int32_t) override {
        CallFault::note(__func__);
        return false;
    }
    int32_t getUserLocationCount() override {
        CallFault::note(__func__);
        return 0;
    }
    bool getUserLocationInfo(int, Dtv_DVBS_Location_Info&) override {
        CallFault::note(__func__);
        return false;
    }
    bool isAnyHbbTVApplicationRunning() override {
        CallFault::note(__func__);
        return false;
    }
    bool hbbtvKeyHandler(uint32_t) override {
        CallFault::note(__func__);
        return false;
    }
    void setCookiesEnabledAttribute() override { CallFault::note(__func__); }

private:
    bool tvSource() const {
        const int32_t source = mState.inputSource();
        return source == kSourceAtv || source == kSourceDtv;
    }

    sp<PlayerImplSim> mService;
    TvState& mState;
    sp<IPlayerImplClient> mClient;
    std::atomic<bool> mRouteRefused{false};
};

}  // namespace

PlayerImplSim::PlayerImplSim(TvState& state, bool faultsArmed)
    : mState(state),
      mPlan(state.scenario().player),
      mFaultsArmed(faultsArmed),
      mClients(new ClientList<IPlayerImplClient>()) {
    mSettings.antennaType = mPlan.antennaType;
    mWatch = std::thread([this] { watch(); });
}

PlayerImplSim::~PlayerImplSim() {
    mStop = true;
    mWatch.join();
}

sp<IPlayerImpl> PlayerImplSim::connect(const sp<IPlayerImplClient>& sampleClient) {
    CallFault::note("connect");
    // A client without a callback object gets no events.
    if (!mClients->admit(kPlayerImplName, sampleClient)) return nullptr;
    return new PlayerImplSession(this, sampleClient);
}

PlayerImplSim::Settings PlayerImplSim::settings() {
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettings;
}

void PlayerImplSim::editSettings(const std::function<void(Settings&)>& edit) {
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    edit(mSettings);
}

void PlayerImplSim::watch() {
    PlayerEventWatch watch(mState, mPlan);
    while (!mStop) {
        const std::vector<PlayerEvent> events = watch.step(TvState::monotonicMs());
        if (!events.empty()) send(events);
        if (mFaultsArmed && watch.dueToDie()) {
            printf("tvsim: %s dies in the middle of a scan (scenario fault)\n", kPlayerImplName);
            kill(getpid(), SIGKILL);
        }
        usleep(kWatchPeriodMs * 1000);
    }
}

void PlayerImplSim::send(const std::vector<PlayerEvent>& events) {
    mClients->post([events](const sp<IPlayerImplClient>& client) {
        for (const PlayerEvent& e : events) {
            switch (e.kind) {
                case PlayerEvent::AtvScan: {
                    stAtvEventScan scan;
                    scan.u8Percent = static_cast<int8_t>(e.values[0]);
                    scan.u32FrequencyKHz = e.values[1];
                    scan.u16ScannedChannelNum = static_cast<int16_t>(e.values[2]);
                    scan.u16CurScannedChannel = static_cast<int16_t>(e.values[3]);
                    scan.bIsScaningEnable = e.values[4] != 0;
                    postAtvAutoTuning(client, scan, 0);
                    break;
                }
                case PlayerEvent::DtvScan: postDtvAutoTuning(client, e.values.data(), e.values.size()); break;
                case PlayerEvent::ProgramInfoReady: client->PostEvent_ProgramInfoReady(e.values[0], e.values[1]); break;
                case PlayerEvent::SignalLock: client->PostEvent_SignalLock(e.values[0], e.values[1]); break;
                case PlayerEvent::SignalUnlock: client->PostEvent_SignalUnlock(e.values[0], e.values[1]); break;
            }
        }
    });
}

}  // namespace tvsim
