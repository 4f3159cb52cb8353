// Player operations mapped onto the shared TV state and the scenario's player
// plan; scan progress and zap events from a watch thread.
#include "PlayerImplSim.h"

#include "services/Simulated.h"

#include <playerimpl/PlayerImplEvents.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace android;

namespace tvsim {

namespace {

// The European RF channels: VHF band III (7 MHz from 174 MHz, channels 5 to
// 12) and UHF (8 MHz from 470 MHz, channels 21 to 69); 0 for any other number.
int32_t frequencyOfRf(int32_t rf) {
    // The result is the middle of the channel in kHz, half a channel width above its lower edge.
    // Channel 21 starts at 470 MHz and gives 474000, channel 30 gives 474000 + 9 * 8000 = 546000,
    // and channel 69 gives 858000.
    if (rf >= 21 && rf <= 69) return 474000 + (rf - 21) * 8000;
    // The same with 7 MHz steps: channel 5 gives 177500 and channel 12 gives 226500. Numbers 13 to
    // 20 lie in neither band and fall through to 0.
    if (rf >= 5 && rf <= 12) return 177500 + (rf - 5) * 7000;
    return 0;
}

// Both callers check that the programme is in the digital list before they come here. The network
// ids and the bandwidth are constants, since they are not taken from the programme.
void describeMux(const Programme& p, DvbMuxInfo& m) {
    m.u16TransportStream_ID = static_cast<uint16_t>(p.transportStreamId);
    m.u16OriginalNetwork_ID = 1;
    m.u16Network_ID = 1;
    m.u8RfNumber = static_cast<uint8_t>(p.rfChannel);
    m.u32Frequency = static_cast<uint32_t>(p.frequencyKHz);
    m.u8Bandwidth = 8;
}

// One client's operations object.
class PlayerImplSession : public Simulated<NullPlayerImpl> {
public:
    // The source, lists and scenario are references into the service's shared state, so what one
    // client tunes is what the others see. Only the callback and the route refusal flag belong to
    // this session.
    PlayerImplSession(const sp<PlayerImplSim>& service, const sp<IPlayerImplClient>& client)
        : mService(service), mSource(service->state().sourceAndRoute()), mLists(service->state().programmeLists()), mScenario(service->state().scenario()), mClient(client) {}

    void disconnect() override {
        mService->clients().remove(mClient);
    }

    // ---- picture and signal of the programme on screen

    bool isSignalStable() override {
        return mSource.isSignalStable(TvState::monotonicMs());
    }

    bool playCurrentProgram() override {
        Programme p;
        // Nothing is started here. The answer is true only if the input is a TV source and a
        // programme is on screen at this moment, so on HDMI it is false without asking the lists.
        return tvSource() && mLists.shownProgramme(TvState::monotonicMs(), &p);
    }

    bool isHdmiMode() override {
        return mSource.inputSource() == kSourceHdmi;
    }

    bool detectInputSource(int32_t enInputSource) override {
        // Only the selected input counts as detected; any other one is answered with false.
        return enInputSource == mSource.inputSource();
    }

    void getAspectRatio(VideoArcInfo& info) override {
        info.enARCType = mService->plan().aspectRatio;
    }

    void getVideoInfo(VideoInfo& infoOut) override {
        // The structure keeps the caller's values in this case, so they must not be taken for a
        // measured picture.
        if (!mSource.isSignalStable(TvState::monotonicMs())) return;  // no picture, no timing
        const PlayerPlan& plan = mService->plan();
        infoOut.u16HResolution = static_cast<int16_t>(plan.width);
        infoOut.u16VResolution = static_cast<int16_t>(plan.height);
        infoOut.u32FrameRate = plan.frameRate;
        infoOut.enScanType = 0;
    }

    int32_t getVideoStandard() override {
        return mService->plan().videoStandard;
    }

    bool doesCcExist() override {
        return mService->plan().captions;
    }

    bool hasTeletextSignal() override {
        return mService->plan().teletext;
    }

    void getCurrentSignalInformation(ProgramSignalInfo& info) override {
        // One moment is used for both questions. With two clock readings a zap could fall between
        // them and pair one programme with the signal state of another.
        const int64_t now = TvState::monotonicMs();
        Programme p;
        if (!mLists.shownProgramme(now, &p)) return;
        const bool stable = mSource.isSignalStable(now);
        info.rfNumber = p.rfChannel;
        // Quality and strength follow only the stable flag: 80 and 72 when locked, 0 and 10 when
        // not, so an unlocked channel still shows a little strength.
        info.quality = stable ? 80 : 0;
        info.strength = stable ? 72 : 10;
    }

    void getCurrentMuxInfo(DvbMuxInfo& DMuxInfo) override {
        Programme p;
        // An analogue programme has no multiplex, so for it, as for an empty screen, DMuxInfo is
        // left untouched.
        if (mLists.shownProgramme(TvState::monotonicMs(), &p) && p.list == ListKind::Dtv) describeMux(p, DMuxInfo);
    }

    void getMuxInfoByProgramNumber(int no, short serviceType, DvbMuxInfo& DMuxInfo) override {
        Programme p;
        if (mLists.info(kInfoProgramNumber, no, 0, serviceType, 0, &p) && p.list == ListKind::Dtv)
            describeMux(p, DMuxInfo);
    }

    void getRfInfo(int, int rfChNo, RfInfo& rfInfoOut) override {
        const int32_t kHz = frequencyOfRf(rfChNo);
        // A number outside both bands leaves rfInfoOut as it was; frequencyOfRf uses 0 for exactly
        // this.
        if (kHz == 0) return;
        rfInfoOut.rfPhyNum = static_cast<int16_t>(rfChNo);
        rfInfoOut.frequency = kHz;
        // Comparing with 21 is enough, because the check above has already turned away everything
        // but 5 to 12 and 21 to 69. Channel 7 is named "VHF 7", channel 30 "UHF 30".
        rfInfoOut.isVHF = rfChNo < 21;
        rfInfoOut.rfName = String8((std::string(rfChNo < 21 ? "VHF " : "UHF ") + std::to_string(rfChNo)).c_str());
    }

    void getAudioInfo(DtvAudioInfo& audioInfoOut) override {
        Programme p;
        if (!mLists.shownProgramme(TvState::monotonicMs(), &p) || p.list != ListKind::Dtv) return;
        // One stereo track in the scenario's language.
        const std::string& lang = mService->plan().languageCode;
        audioInfoOut.audLangNum = 1;
        // This is the number that switchAudioTrack stored last. It lives in the service's
        // settings, so a switch made by one client is seen by all.
        audioInfoOut.currentAudioIndex = static_cast<int16_t>(mService->settings().audioTrack);
        AudioInfo& t = audioInfoOut.audInfo[0];
        // The PID is derived from the programme number, so programmes with different numbers get
        // different ones: number 5 gives 0x105.
        t.audPid = 0x100 + p.number;
        // At most three letters are copied, and a shorter code ends the loop early, so neither the
        // string nor the three letters of the result are overrun.
        for (size_t i = 0; i < 3 && i < lang.size(); ++i) t.isoLangInfo.isoLangInfo[i] = static_cast<int8_t>(lang[i]);
        t.isoLangInfo.u8IsValid = true;
    }

    void switchAudioTrack(int track) override {
        // Capturing by reference is fine here, because editSettings runs the function before it
        // returns.
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.audioTrack = track; });
    }

    // ---- tuning and the digital route

    bool setManualTuneByFreq(int frequencyKHz) override {
        // Only the value is checked; no tuner state changes, and the programme on screen stays.
        return frequencyKHz > 0;
    }

    bool setManualTuneByRf(short rfNo) override {
        // The frequency table doubles as the validity test: 5 to 12 and 21 to 69 are accepted,
        // anything else is refused.
        return frequencyOfRf(rfNo) != 0;
    }

    bool changeManualScanRF(int rfNo) override {
        return frequencyOfRf(rfNo) != 0;
    }

    int getDtvRouteCount() override {
        return static_cast<int>(mScenario.routes.size());
    }

    // The route the TV manager reports changes with it; the unlock that
    // follows says whether the set took the route.
    void setDtvRoute(short dtvRoute) override {
        // This call returns nothing, so a refusal is kept in the flag until unlockChannel asks for
        // it.
        mRouteRefused = !mSource.setRoute(dtvRoute, TvState::monotonicMs());
    }

    bool switchDtvRoute(short dtvRoute) override {
        // The refusal is both returned and kept, so an unlockChannel after a failed switch also
        // answers false.
        mRouteRefused = !mSource.setRoute(dtvRoute, TvState::monotonicMs());
        return !mRouteRefused;
    }

    bool unlockChannel() override {
        // The exchange reads and clears the flag in one step, so a refusal is reported once: after
        // a refused route the first unlock returns false and the next returns true, unless another
        // route was refused in between.
        return !mRouteRefused.exchange(false);
    }

    // ---- country, language, ratings, captions

    bool setCountry(int32_t enCountry) override {
        // A negative country is refused before the settings are touched, so the earlier choice
        // stays.
        if (enCountry < 0) return false;
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.country = enCountry; });
        return true;
    }

    void getCountryCode(String8& codeOut) override {
        codeOut = String8(mService->plan().countryCode.c_str());
    }

    void getLanguageCode(String8& codeOut) override {
        codeOut = String8(mService->plan().languageCode.c_str());
    }

    String8 getCurrentRatingInformation() override {
        return String8(mService->plan().rating.c_str());
    }

    void setCcMode(uint8_t u8mode) override {
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.ccMode = u8mode; });
    }

    uint8_t getCcMode() override {
        // settings() hands out a copy, so this read needs no lock of its own.
        return mService->settings().ccMode;
    }

    uint16_t getAntennaType() override {
        // Until a client sets another type, this is the plan's antenna type, which the service's
        // constructor put into the settings.
        return static_cast<uint16_t>(mService->settings().antennaType);
    }

    void setAntennaType(uint16_t eAntennaType) override {
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.antennaType = eAntennaType; });
    }

    int32_t getChinaDvbcRegion() override {
        return mService->settings().chinaDvbcRegion;
    }

    void setChinaDvbcRegion(int32_t eRegion) override {
        mService->editSettings([&](PlayerImplSim::Settings& s) { s.chinaDvbcRegion = eRegion; });
    }

    bool isHbbTVEnabled() override {
        return mService->plan().hbbtv;
    }

    void getGingaApps(const Parcel&, Parcel* reply) override {
        // A lone 0 is the whole reply, so the reader must expect no entries after it.
        if (reply != nullptr) reply->writeInt32(0);  // no applications
    }

    status_t getRrtInformation(const Parcel&, Parcel* reply) override {
        if (reply != nullptr) reply->writeInt32(0);  // no rating regions
        return NO_ERROR;
    }

    status_t getVChipRatingInfo(const Parcel&, Parcel* reply) override {
        if (reply != nullptr) reply->writeInt32(0);
        return NO_ERROR;
    }

    // ---- the rest: picture and tuning commands are taken; queries find
    // nothing and a set without satellite, interactive-application or alert
    // services refuses those, which the Null base answers (zero, false)

    bool startPcModeAtuoTune() override { return true; }
    // This and the commands below ignore their arguments and store nothing, so no later query
    // reflects them.
    bool closeTeletext() override { return true; }
    bool stopCc() override { return true; }
    bool openTeletext(int32_t) override { return true; }
    bool sendTeletextCommand(int32_t) override { return true; }
    bool openPAT(int32_t) override { return true; }
    bool setHPosition(int32_t) override { return true; }
    bool setPhase(int32_t) override { return true; }
    bool setSize(int32_t) override { return true; }
    bool setVPosition(int32_t) override { return true; }
    bool startCc() override { return true; }
    bool setMirror(bool) override { return true; }
    bool disableAutoScartOut() override { return true; }
    bool enableAutoScartOut() override { return true; }
    // The pointer is never read, so its contents do not matter.
    bool setHDMIGPIO(int32_t*) override { return true; }
    bool exitPreviewCC() override { return true; }
    bool createPreviewCCWindow() override { return true; }
    bool drawPreviewCC(DTV_stCaptionSettingOption_Type*) override { return true; }
    bool disableAft() override { return true; }
    bool enableAft() override { return true; }
    bool saveAtvProgram(int32_t) override { return true; }
    bool setAudioMode(int32_t) override { return true; }
    bool setVChipGuideline(short, short, short, short) override { return true; }
    bool setAudioMute(uint8_t, uint32_t) override { return true; }
    bool setAutoSync(bool) override { return true; }

private:
    bool tvSource() const {
        const int32_t source = mSource.inputSource();
        return source == kSourceAtv || source == kSourceDtv;
    }

    sp<PlayerImplSim> mService;
    SourceAndRoute& mSource;
    ProgrammeLists& mLists;
    const Scenario& mScenario;
    sp<IPlayerImplClient> mClient;
    // Atomic, because calls on one session may arrive on different binder threads. It is per
    // session, so one client's refused route does not fail another client's unlock.
    std::atomic<bool> mRouteRefused{false};
};

}  // namespace

PlayerImplSim::PlayerImplSim(TvState& state)
    : mState(state),
      mPlan(state.scenario().player),
      mClients(new ClientList<IPlayerImplClient>()) {
    mSettings.antennaType = mPlan.antennaType;
    // The thread starts last, because watch() uses the state, the plan and the client list as soon
    // as it runs.
    mWatch = std::thread([this] { watch(); });
}

PlayerImplSim::~PlayerImplSim() {
    // The flag must be set before the join, or the loop would never end. The join may take a watch
    // period, since the loop looks at the flag only after its sleep, and it keeps the thread from
    // using members that are being destroyed.
    mStop = true;
    mWatch.join();
}

sp<IPlayerImpl> PlayerImplSim::connect(const sp<IPlayerImplClient>& sampleClient) {
    // A client without a callback object gets no events.
    if (!mClients->admit(kPlayerImplName, sampleClient)) return nullptr;
    return new PlayerImplSession(this, sampleClient);
}

PlayerImplSim::Settings PlayerImplSim::settings() {
    // The whole structure is copied under the lock, so the caller gets values that belong together
    // and can read them without holding it.
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettings;
}

void PlayerImplSim::editSettings(const std::function<void(Settings&)>& edit) {
    // The edit runs with the lock held, so it must not call settings() or editSettings() itself:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    edit(mSettings);
}

void PlayerImplSim::watch() {
    // The watch remembers what it saw at the last step. It is local to this thread and so needs no
    // lock, and it must live across the loop, or each round would look like the first.
    PlayerEventWatch watch(mState, mPlan);
    while (!mStop) {
        const std::vector<PlayerEvent> events = watch.step(TvState::monotonicMs());
        if (!events.empty()) send(events);
        // A restarted process is not armed, so it keeps running even when the plan's number of
        // scan events is reached again.
        if (Faults::armed() && watch.dueToDie()) Faults::die("dies in the middle of a scan");
        // The period bounds how late a change is noticed. A change that comes and goes between two
        // steps produces no event.
        usleep(kWatchPeriodMs * 1000);
    }
}

void PlayerImplSim::send(const std::vector<PlayerEvent>& events) {
    // The batch is copied into the function, since it runs on each client's own thread after this
    // returns. It takes one place in a client's queue, so its events stay together in order, and
    // are dropped together if the queue overflows.
    mClients->post([events](const sp<IPlayerImplClient>& client) {
        for (const PlayerEvent& e : events) {
            switch (e.kind) {
                case PlayerEvent::AtvScan: {
                    stAtvEventScan scan;
                    // The indexes follow the order in which PlayerEventWatch::scanStep fills the
                    // values, so the two must change together. The values 40, 210000, 3, 12, 1
                    // mean 40 percent at 210000 kHz, 3 channels found, channel 12 current, still
                    // scanning.
                    scan.u8Percent = static_cast<int8_t>(e.values[0]);
                    scan.u32FrequencyKHz = e.values[1];
                    scan.u16ScannedChannelNum = static_cast<int16_t>(e.values[2]);
                    scan.u16CurScannedChannel = static_cast<int16_t>(e.values[3]);
                    // scanStep sends 0 here with the finished scan, which is how a client learns
                    // of its end.
                    scan.bIsScaningEnable = e.values[4] != 0;
                    postAtvAutoTuning(client, scan, 0);
                    break;
                }
                // All ten values go on as one array in the order scanStep gave them, so that order
                // is part of the interface.
                case PlayerEvent::DtvScan: postDtvAutoTuning(client, e.values.data(), e.values.size()); break;
                case PlayerEvent::ProgramInfoReady: client->PostEvent_ProgramInfoReady(e.values[0], e.values[1]); break;
                case PlayerEvent::SignalLock: client->PostEvent_SignalLock(e.values[0], e.values[1]); break;
                // The values name the programme that was on screen before the loss, not the one
                // being tuned.
                case PlayerEvent::SignalUnlock: client->PostEvent_SignalUnlock(e.values[0], e.values[1]); break;
            }
        }
    });
}

}  // namespace tvsim
