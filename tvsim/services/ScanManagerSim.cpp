// Scan manager operations mapped onto the shared TV state.
#include "ScanManagerSim.h"

#include "services/Simulated.h"

#include <scanmanagerimpl/IScanManagerImpl.h>
#include <scanmanagerimpl/IScanManagerImplClient.h>

#include <algorithm>
#include <chrono>

using namespace android;

namespace tvsim {

namespace {

// How often a running scan is looked at, so that its end is seen promptly.
constexpr std::chrono::milliseconds kWatchPeriod(50);

// Analogue programme queries and edits (getAtvProgramInfo, setAtvProgramInfo).
enum AtvInfoCommand { kAtvInfoFrequency = 0, kAtvInfoSkip, kAtvInfoLock, kAtvInfoHide, kAtvInfoFavorite };
// Programme control (getProgramControl, setProgramControl, commondCmd).
enum ProgramControl { kControlCurrentNumber = 0, kControlCount, kControlExists };
// EN_CAB_CONSTEL_TYPE: QAM16 .. QAM256.
constexpr int32_t kMaxConstellation = 4;

// Resets the whole struct first, so nothing from the caller's earlier contents survives. The two
// automatic tuning flags are set to true for every programme rather than read from it.
void fill(const Programme& p, AtvProgramData* d) {
    *d = AtvProgramData();
    d->name = String8(p.name.c_str(), p.name.size());
    d->pll = p.frequencyKHz;
    d->sort = static_cast<int16_t>(p.position);
    d->misc.bIsAutoColorSystem = true;
    d->misc.isAutoFrequencyTuning = true;
    d->misc.isHide = p.hidden;
    d->misc.isLock = p.locked;
    d->misc.isSkip = p.skipped;
    d->misc.u8ChannelNumber = static_cast<int16_t>(p.number);
    d->misc.u8Favorite = static_cast<int8_t>(p.favorite);
}

std::string nameOf(const String8& s) {
    std::string n(s.string(), s.size());
    // Cuts at the first NUL or at the byte limit, whichever comes first; with no NUL, find gives
    // npos and min picks the limit. "abc\0xy" becomes "abc".
    n = n.substr(0, std::min(n.find('\0'), kMaxServiceNameBytes));
    return n;
}

// Turns one client's calls into operations on the shared state. It holds the service by strong
// pointer, but the lists, scans and scenario are plain references into the TvState, which the
// service does not own either, so that state must outlive every session.
class ScanManagerSession : public Simulated<NullScanManagerImpl> {
public:
    ScanManagerSession(const sp<ScanManagerSim>& service, const sp<IScanManagerImplClient>& client)
        : mService(service), mLists(service->state().programmeLists()), mScans(service->state().scans()), mScenario(service->state().scenario()), mClient(client) {}

    void disconnect() override {
        // Takes the client off the event list and does nothing to the scans, so a scan this client
        // started is not stopped here.
        mService->clients().remove(mClient);
    }

    // ---- state of the scan

    bool getSmartScanMode() override {
        return mService->settings().smartScanMode;
    }

    bool isScanning() override {
        const ScanProgress p = mScans.scanProgress(TvState::monotonicMs());
        // A scan can be running and finished at once, when its last event is due but its end has
        // not been handled yet; that counts as no longer scanning.
        return p.running && !p.finished;
    }

    void setSmartScanMode(bool smartScanMode) override {
        mService->editSettings([&](ScanSettings& s) { s.smartScanMode = smartScanMode; });
    }

    bool UpdateSameProgram(bool) override {
        return true;  // a scan's finds replace the list whole; nothing to merge
    }

    // ---- analogue auto tuning

    bool setAutoTuningEnd() override {
        return stop(ListKind::Atv, kScanAtvAuto);
    }

    bool setAutoTuningPause() override {
        return mScans.pauseScan(ListKind::Atv, TvState::monotonicMs());
    }

    bool setAutoTuningResume() override {
        return mScans.resumeScan(ListKind::Atv, TvState::monotonicMs());
    }

    bool setAutoTuningStart(int32_t eventIntervalMs, int32_t frequencyStart, int32_t frequencyEnds,
                            int32_t /*autoScanState*/) override {
        ScanRequest r;
        r.list = ListKind::Atv;
        r.kind = kScanAtvAuto;
        r.firstKHz = frequencyStart;
        r.lastKHz = frequencyEnds;
        // Despite the parameter's name the value is read as microseconds; a result of 0 leaves the
        // pace to the scenario.
        r.intervalMs = requestedIntervalMs(eventIntervalMs, mScenario.atvScan);
        return start(r);
    }

    // ---- analogue manual tuning

    void setManualTuningEnd() override {
        mScans.endManualTuning();
    }

    bool setManualTuningStart(int32_t, int32_t frequency, int32_t eMode) override {
        return mScans.manualTune(frequency, eMode, TvState::monotonicMs(), nullptr);
    }

    void startNtscDirectTune(int32_t majorNo, int32_t) override {
        // The second argument is ignored, so 7 with any second number selects analogue programme
        // 7. The interface returns nothing, so a failed selection goes unreported.
        mLists.selectProgramme(majorNo, kServiceTypeAtv, TvState::monotonicMs());
    }

    int32_t getCurrentFrequency() override {
        return mScans.currentFrequencyKHz(TvState::monotonicMs());
    }

    // ---- analogue programme data

    int32_t getAtvProgramInfo(int32_t command, int32_t programNo) override {
        Programme p;
        // An unknown programme and an unknown command both give -1; the flags come back as 0 or 1.
        if (!atv(programNo, &p)) return -1;
        switch (command) {
            case kAtvInfoFrequency: return p.frequencyKHz;
            case kAtvInfoSkip: return p.skipped;
            case kAtvInfoLock: return p.locked;
            case kAtvInfoHide: return p.hidden;
            case kAtvInfoFavorite: return p.favorite;
            default: return -1;
        }
    }

    bool setAtvProgramInfo(int32_t command, int32_t programNo, int32_t parameter) override {
        // Both checks come before the edit because the callback has no way to refuse. They also
        // leave favourite as the one command that can reach the default case below.
        if (command < kAtvInfoFrequency || command > kAtvInfoFavorite) return false;
        if (command == kAtvInfoFrequency && parameter <= 0) return false;
        return mLists.editProgramme(ListKind::Atv, programNo, [&](ProgrammeEntry& p) {
            switch (command) {
                case kAtvInfoFrequency: p.frequencyKHz = parameter; break;
                case kAtvInfoSkip: p.skipped = parameter != 0; break;
                case kAtvInfoLock: p.locked = parameter != 0; break;
                case kAtvInfoHide: p.hidden = parameter != 0; break;
                default: p.favorite = static_cast<int16_t>(parameter); break;
            }
        });
    }

    void getAtvStationName(int32_t programNo, String8& stationName) override {
        Programme p;
        stationName = atv(programNo, &p) ? String8(p.name.c_str(), p.name.size()) : String8();
    }

    bool setAtvStationName(int32_t programNo, String8& stationName) override {
        const std::string name = nameOf(stationName);
        return mLists.editProgramme(ListKind::Atv, programNo, [&](ProgrammeEntry& p) { p.name = name; });
    }

    int32_t getProgramControl(int32_t command, int32_t programNo, int32_t) override {
        return control(command, programNo);
    }

    bool setProgramControl(int32_t command, int32_t programNo, int32_t) override {
        // The count and the existence of a programme can be queried through control() but not set.
        if (command != kControlCurrentNumber) return false;
        return mLists.selectProgramme(programNo, kServiceTypeAtv, TvState::monotonicMs());
    }

    int32_t commondCmd(int32_t command, int32_t programNo, int32_t) override {
        return control(command, programNo);
    }

    void getAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) override {
        Programme p;
        // For an unknown number atvdata stays as the caller passed it, and no error is reported.
        if (atv(programNo, &p)) fill(p, &atvdata);
    }

    bool setAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) override {
        const std::string name = nameOf(atvdata.name);
        const AtvProgramData d = atvdata;
        // Name, flags and favourite are all overwritten, so a caller who wants to change one of
        // them should first read the record with getAtvProgramMiscInfo. A pll of 0 or less keeps
        // the old frequency; the channel number and sort position in the record are ignored.
        return mLists.editProgramme(ListKind::Atv, programNo, [&](ProgrammeEntry& p) {
            p.name = name;
            if (d.pll > 0) p.frequencyKHz = d.pll;
            p.skipped = d.misc.isSkip;
            p.locked = d.misc.isLock;
            p.hidden = d.misc.isHide;
            // Undoes the narrowing to int8_t in fill(): a favourite of 200 goes out as -56 and
            // comes back through uint8_t as 200.
            p.favorite = static_cast<uint8_t>(d.misc.u8Favorite);
        });
    }

    int32_t getNtscAntenna() override {
        return mService->settings().ntscAntenna;
    }

    bool setNtscAntenna(int32_t antenna) override {
        if (antenna != 0 && antenna != 1) return false;
        mService->editSettings([&](ScanSettings& s) { s.ntscAntenna = antenna; });
        return true;
    }

    bool connectDatabase(int32_t db) override {
        mService->editSettings([&](ScanSettings& s) { s.database = db; });
        return true;
    }

    // ---- digital scans

    void getRegionNetworks(DtvNetworkRegionInfo& infoOut) override {
        const std::vector<RegionNetwork>& nets = mScenario.networks;
        // Bounds the copy to the fixed array of the reply. Entries from n on are left untouched,
        // so readers must go by networkRegionsCount.
        const size_t n = std::min<size_t>(nets.size(), kMaxDtvNetworkRegions);
        infoOut.networkRegionsCount = static_cast<int16_t>(n);
        for (size_t i = 0; i < n; ++i) {
            infoOut.dtvNetworkRegion[i].NetworkName = String8(nets[i].name.c_str(), nets[i].name.size());
            infoOut.dtvNetworkRegion[i].NetworkID = nets[i].id;
        }
    }

    bool pauseScan() override {
        return mScans.pauseScan(ListKind::Dtv, TvState::monotonicMs());
    }

    bool resumeScan() override {
        return mScans.resumeScan(ListKind::Dtv, TvState::monotonicMs());
    }

    bool setBandwidth(int32_t enRfChannelBandwidth) override {
        if (enRfChannelBandwidth < 0 || enRfChannelBandwidth > 2) return false;
        mService->editSettings([&](ScanSettings& s) { s.bandwidth = enRfChannelBandwidth; });
        return true;
    }

    void startAutoScan() override {
        startDigital();
    }

    bool startFullScan() override {
        // Fails until setScanParam has accepted a set of cable parameters; startQuickScan takes
        // the same path.
        return startCable();
    }

    bool startManualScan() override {
        return false;  // this interface gives a manual digital scan no frequency to scan
    }

    void startStandbyScan() override {
        startDigital();
    }

    bool stopScan() override {
        // The kind is read before the stop, while the progress still describes the scan being
        // stopped, because the end event has to carry it.
        const int32_t kind = mScans.scanProgress(TvState::monotonicMs()).kind;
        return stop(ListKind::Dtv, kind);
    }

    // Request below the token: nothing. Reply: the region set by setRegion,
    // as String8 country code and int32 primary, secondary, tertiary.
    status_t _getRegionInfo(const Parcel&, Parcel* reply) override {
        // One copy serves all four writes, so the reply cannot mix two setRegion calls. The
        // regions are stored as int16_t and widened here; the write order is the reply's format.
        const ScanSettings s = mService->settings();
        reply->writeString8(String8(s.countryCode.c_str(), s.countryCode.size()));
        reply->writeInt32(s.primaryRegion);
        reply->writeInt32(s.secondaryRegion);
        reply->writeInt32(s.tertiaryRegion);
        return NO_ERROR;
    }

    bool startAutoUpdateScanWithType(int32_t) override {
        return startDigital();
    }

    int32_t getDefaultHomingChannelFrequency() override {
        Programme p;
        // Takes the first entry of the digital list; 0 means the list is empty.
        return mLists.programmeAt(ListKind::Dtv, 0, &p) ? p.frequencyKHz : 0;
    }

    int32_t getDefaultNetworkId() override {
        const std::vector<RegionNetwork>& nets = mScenario.networks;
        return nets.empty() ? 0 : nets.front().id;
    }

    void setCableOperator(int32_t op) override {
        mService->editSettings([&](ScanSettings& s) { s.cableOperator = op; });
    }

    bool setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency, int32_t endFrequncy,
                      int16_t networkID, bool bEnPersistNitCableInfo) override {
        // A frequency of 0 means not given, so the order of the two is checked just when both are
        // present: 306000 with 0 passes, 306000 with 290000 is refused. A refused call leaves the
        // earlier parameters in force.
        if (symbolRate <= 0 || enConstellation < 0 || enConstellation > kMaxConstellation || nitFrequency < 0 ||
            endFrequncy < 0 || (nitFrequency > 0 && endFrequncy > 0 && endFrequncy < nitFrequency))
            return false;
        CableScanParams c;
        // This flag is what startCable() tests before it lets a cable scan begin.
        c.set = true;
        c.symbolRate = symbolRate;
        c.constellation = enConstellation;
        c.nitFrequencyKHz = nitFrequency;
        c.endFrequencyKHz = endFrequncy;
        c.networkId = networkID;
        c.persistNitInfo = bEnPersistNitCableInfo;
        mScans.setCableScanParams(c);
        return true;
    }

    bool startQuickScan() override {
        return startCable();
    }

    bool resolveConflictLcn() override {
        return true;  // programme numbers are unique in every list here
    }

    bool setRegion(String8 countryCode, int16_t primaryRegion, int16_t secondaryRegion, int16_t tertiary) override {
        const std::string code = nameOf(countryCode);
        // The four fields change in one edit, under one lock, so a reader sees either the old
        // region or the new one.
        mService->editSettings([&](ScanSettings& s) {
            s.countryCode = code;
            s.primaryRegion = primaryRegion;
            s.secondaryRegion = secondaryRegion;
            s.tertiaryRegion = tertiary;
        });
        return true;
    }

    void setDebugMode(bool mode) override {
        mService->editSettings([&](ScanSettings& s) { s.debugMode = mode; });
    }

    bool setDvbsScanParam(const Parcel&, Parcel*) override {
        return false;  // the simulated set has no satellite tuner
    }

private:
    // Searches by programme number, walking the list by position until programmeAt() fails. After
    // a false return *p may hold the last programme looked at, so callers must use it only on
    // true.
    bool atv(int32_t number, Programme* p) {
        for (int32_t i = 0; mLists.programmeAt(ListKind::Atv, i, p); ++i)
            if (p->number == number) return true;
        return false;
    }

    int32_t control(int32_t command, int32_t programNo) {
        Programme p;
        switch (command) {
            case kControlCurrentNumber: {
                const int64_t now = TvState::monotonicMs();
                // The current programme is looked up among the analogue ones; -1 says there is
                // none.
                return mLists.info(kInfoCurrent, 0, 0, kServiceTypeAtv, now, &p) ? p.number : -1;
            }
            case kControlCount: return mLists.count(kCountAtv);
            case kControlExists: return atv(programNo, &p) ? 1 : 0;
            default: return -1;
        }
    }

    bool start(const ScanRequest& r) {
        // The service is told only after the scan was accepted. scanStarted() opens a new
        // generation, so calling it for a refused request would disturb the watch on a scan
        // already running.
        if (!mScans.startScan(r, TvState::monotonicMs())) return false;
        mService->scanStarted(r.kind);
        return true;
    }

    bool startDigital() {
        ScanRequest r;
        r.list = ListKind::Dtv;
        r.kind = kScanDtvAuto;
        return start(r);
    }

    bool startCable() {
        const CableScanParams c = mScans.cableScanParams();
        if (!c.set) return false;  // a cable scan needs its parameters first
        ScanRequest r;
        r.list = ListKind::Dtv;
        r.kind = kScanDtvFull;
        // One given end is enough, and the other is filled in: 306000 with 0 scans 306000 to
        // 858000, 0 with 400000 scans 114000 to 400000. With neither given, the request keeps its
        // default range.
        if (c.nitFrequencyKHz > 0 || c.endFrequencyKHz > 0) {
            r.firstKHz = c.nitFrequencyKHz > 0 ? c.nitFrequencyKHz : 114000;
            r.lastKHz = c.endFrequencyKHz > 0 ? c.endFrequencyKHz : 858000;
        }
        return start(r);
    }

    bool stop(ListKind list, int32_t kind) {
        // A stop that fails sends no end event; a successful one reports through scanStopped(),
        // which guards against telling the end twice.
        if (!mScans.stopScan(list, TvState::monotonicMs())) return false;
        mService->scanStopped(kind);
        return true;
    }

    sp<ScanManagerSim> mService;
    ProgrammeLists& mLists;
    Scans& mScans;
    const Scenario& mScenario;
    // Kept so that disconnect() removes the same client that connect() admitted.
    sp<IScanManagerImplClient> mClient;
};

}  // namespace

int32_t requestedIntervalMs(int32_t requested, const ScanPlan& plan) {
    // 0 means "keep the plan's pace". Real requests are clamped to 10..60000 ms: 250000 gives 250,
    // 90000000 gives 60000, and 500 divides to 0 but is raised to 10, so it is not mistaken for no
    // request.
    if (plan.intervalGiven || requested <= 0) return 0;
    return std::min(60000, std::max(10, requested / 1000));
}

ScanManagerSim::ScanManagerSim(TvState& state)
    : mState(state), mClients(new ClientList<IScanManagerImplClient>()), mWatcher([this] { watch(); }) {}

ScanManagerSim::~ScanManagerSim() {
    {
        // Setting the flag under the mutex keeps the watcher from testing its condition just
        // before the change and then missing the wake. The join must finish before the members are
        // destroyed.
        std::lock_guard<std::mutex> lock(mWatchMutex);
        mStop = true;
    }
    mWatchWake.notify_one();
    mWatcher.join();
}

sp<IScanManagerImpl> ScanManagerSim::connect(const sp<IScanManagerImplClient>& sampleClient) {
    // A client that is not admitted gets a null pointer and no session.
    if (!mClients->admit(kScanManagerName, sampleClient)) return nullptr;
    return new ScanManagerSession(this, sampleClient);
}

ScanSettings ScanManagerSim::settings() {
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mSettings;
}

void ScanManagerSim::editSettings(const std::function<void(ScanSettings&)>& edit) {
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    // The callback runs with the mutex held, and the mutex is not recursive: calling settings() or
    // editSettings() from inside it would deadlock.
    edit(mSettings);
}

void ScanManagerSim::scanStarted(int32_t kind) {
    {
        std::lock_guard<std::mutex> lock(mWatchMutex);
        // The new number marks this scan's end as not yet told and makes any progress the watcher
        // is reading at this moment out of date.
        ++mGeneration;
        mWatching = true;
    }
    mWatchWake.notify_one();
    post(kEventScanStarted, kind, 0);
}

void ScanManagerSim::scanStopped(int32_t kind) {
    std::lock_guard<std::mutex> lock(mWatchMutex);
    endedLocked(kind);
}

// Call with mWatchMutex held. The caller's stop and the watcher can both notice the same end, and
// the generation lets one event through: scan 1 ends, mEndedGeneration becomes 1, and the second
// arrival returns. Before the first scan both numbers are 0, so a stop then posts nothing.
void ScanManagerSim::endedLocked(int32_t kind) {
    mWatching = false;
    if (mEndedGeneration == mGeneration) return;  // told already
    mEndedGeneration = mGeneration;
    const ListKind list = kind == kScanAtvAuto ? ListKind::Atv : ListKind::Dtv;
    // Posted while mWatchMutex is still held, so nothing reached from here on this thread may take
    // that mutex again.
    post(kEventScanEnded, kind, mState.programmeLists().count(list == ListKind::Atv ? kCountAtv : kCountDtv));
}

// Looks at a running scan until its last event is due: reading its progress
// puts the finds in place, so the list is replaced even if nobody asks.
void ScanManagerSim::watch() {
    std::unique_lock<std::mutex> lock(mWatchMutex);
    while (!mStop) {
        if (!mWatching) {
            mWatchWake.wait(lock, [this] { return mStop || mWatching; });
            continue;
        }
        // There is no predicate here: an early or spurious wake just means an early look, and the
        // flags are tested again on the next line.
        mWatchWake.wait_for(lock, kWatchPeriod);
        if (mStop || !mWatching) continue;
        // The lock is dropped while the progress is read, so that starts and stops need not wait
        // for it. If scan 4 begins while scan 3's progress is being read, the numbers differ and
        // the stale result cannot end scan 4.
        const uint64_t generation = mGeneration;
        lock.unlock();
        const ScanProgress p = mState.scans().scanProgress(TvState::monotonicMs());
        lock.lock();
        if (generation != mGeneration) continue;  // another scan began meanwhile
        // No event is sent for a scan that is no longer running. If the watcher looks between
        // stopScan() and scanStopped(), the latter still sends the end.
        if (!p.running) mWatching = false;
        else if (p.finished) endedLocked(p.kind);
    }
}

void ScanManagerSim::post(int32_t nEvt, int32_t ext1, int32_t ext2) {
    // The values are captured by copy, so the callback does not depend on this call's arguments
    // still existing when it runs.
    mClients->post([nEvt, ext1, ext2](const sp<IScanManagerImplClient>& c) { c->PostEvent_Template(nEvt, ext1, ext2); });
}

}  // namespace tvsim
