// The TV state that the simulated services share across their processes: the
// input source and route, both programme lists with the current programmes and
// zaps in flight, scans, the clock and the timers. It lives in one anonymous
// shared mapping made by the launcher before it starts the service processes.
#pragma once

#include "scenario/Scenario.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvsim {

struct SharedTv;

struct Programme : ProgrammeEntry {
    ListKind list = ListKind::Atv;
    int32_t position = -1;  // index in its list ("database index")
};

// EN_PROGRAM_COUNT_TYPE
enum CountType { kCountAtvDtv = 0, kCountAtv, kCountDtv, kCountDtvTv, kCountDtvRadio, kCountDtvData };
// EN_PROG_INFO_TYPE
enum InfoType {
    kInfoCurrent = 0, kInfoPrevious, kInfoNext, kInfoDatabaseIndex, kInfoProgramNumber,
    kInfoPreviousByNumber, kInfoNextByNumber, kInfoByChannelTriplet
};
// EN_PROG_LOOP_TYPE
enum LoopType {
    kLoopAll = 0, kLoopAtv, kLoopDtv, kLoopDtvTv, kLoopDtvRadio, kLoopDtvData,
    kLoopAllNoCycle, kLoopAtvNoCycle, kLoopDtvNoCycle
};
// Programme attributes the channel manager can read and set.
enum Attribute { kAttributeDelete = 0, kAttributeLock, kAttributeSkip, kAttributeHide };
// changeToFirstService input types.
enum FirstServiceInput { kFirstServiceAll = 0, kFirstServiceDtv, kFirstServiceAtv };

// The scans the scan manager runs.
enum ScanKind { kScanAtvAuto = 0, kScanDtvAuto, kScanDtvFull };
// Manual analogue tuning: search up or down from a frequency, or tune to it.
enum ManualTuneMode { kManualSearchUp = 0, kManualSearchDown, kManualFineTune };

// EN_SCAN_RET_STATUS values a digital scan reports.
constexpr int32_t kScanStatusProgress = 1;
constexpr int32_t kScanStatusEnd = 8;

// One moment of a scan, as the scan manager answers queries about it and as the
// player reports it in its progress events (analogue: percent, frequency,
// channels found; digital: status, RF channel, service counts, quality,
// strength, frequency).
struct ScanProgress {
    bool running = false;
    bool finished = false;   // the last event has been reached
    ListKind list = ListKind::Atv;
    int32_t event = 0;       // events due so far (0 .. events)
    int32_t events = 0;      // events of the whole scan, the last one at 100 %
    int32_t percent = 0;
    int32_t frequencyKHz = 0;
    int32_t found = 0;       // programmes found so far
    int32_t foundTv = 0, foundRadio = 0, foundData = 0;
    int32_t status = 0;      // digital: kScanStatusProgress, kScanStatusEnd at the last event
    int32_t rfChannel = 0;   // digital: RF channel of frequencyKHz
    int32_t signalQuality = 0, signalStrength = 0;  // digital, 0..100
    int32_t kind = kScanAtvAuto;
    bool paused = false;
};

// What a caller asks of a scan.
struct ScanRequest {
    ListKind list = ListKind::Atv;
    int32_t kind = kScanAtvAuto;
    int32_t firstKHz = 0, lastKHz = 0;  // both 0: the band of the kind
    int32_t intervalMs = 0;             // 0: the scenario's pace
};

// The DVB-C parameters a full cable scan uses.
struct CableScanParams {
    bool set = false;
    int16_t symbolRate = 0;
    int32_t constellation = 0;
    int32_t nitFrequencyKHz = 0;
    int32_t endFrequencyKHz = 0;
    int16_t networkId = 0;
    bool persistNitInfo = false;
};

struct ClockTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct EpgTimer {
    uint16_t checkSum = 0;
    uint8_t timerType = 0;    // 1 reminder, 2 recording
    uint8_t repeatMode = 0;
    uint32_t startTime = 0;   // the set's local time, seconds since 1970
    uint32_t durationTime = 0;
    uint8_t serviceType = 0;
    uint16_t serviceNumber = 0;
    uint16_t eventId = 0;
    uint16_t majorNumber = 0;
    uint16_t minorNumber = 0;
    bool endTimeBeforeStart = false;
};

constexpr int kMaxEpgTimers = 32;

// The clock and timer settings, edited as a whole under the state's lock.
struct TimerSettings {
    int64_t utcAtBaseMs = 0;   // UTC at monotonic time monoAtBaseMs
    int64_t monoAtBaseMs = 0;
    int32_t timeZoneSeconds = 0;
    bool daylightSaving = false;
    bool format12Hours = false;
    int32_t linuxTimeSource = 0;
    int32_t sleepMode = 0;          // EN_SLEEP_TIME_STATE as set
    int64_t sleepEndsMonoMs = 0;    // 0: no sleep timer running
    ClockTime offTime;
    int32_t offPeriod = 0;
    ClockTime onTime;
    int32_t onPeriod = 0;
    int32_t onSource = 0;
    uint16_t onChannel = 0;
    uint8_t onVolume = 0;
    int32_t bootMode = 0;
    int32_t epgActionMode = 0;
    bool debugMode = false;
    int32_t epgCount = 0;
    EpgTimer epg[kMaxEpgTimers];

    // UTC and the set's local time (UTC + zone + daylight saving), seconds.
    int64_t utcSeconds(int64_t nowMonoMs) const;
    int64_t localSeconds(int64_t nowMonoMs) const;
    int32_t offsetSeconds() const { return timeZoneSeconds + (daylightSaving ? 3600 : 0); }
};

class TvState {
public:
    // Maps and fills a fresh state from a checked scenario. nowMonoMs is the
    // launch time on CLOCK_MONOTONIC, hostUtcMs the host's UTC for "now".
    static std::unique_ptr<TvState> create(const Scenario& scenario, int64_t nowMonoMs, int64_t hostUtcMs);
    ~TvState();
    TvState(const TvState&) = delete;
    TvState& operator=(const TvState&) = delete;

    static int64_t monotonicMs();
    static int64_t hostUtcMs();

    // Input source and digital route.
    int32_t inputSource() const;
    bool setInputSource(int32_t source, int64_t nowMs);
    // Whether the set has this source.
    bool hasSource(int32_t source) const;
    int32_t route() const;
    bool setRoute(int32_t route, int64_t nowMs);
    // Whether the picture of the current source is stable at nowMs.
    bool isSignalStable(int64_t nowMs) const;

    // Programme lists. The active list is the one of the last TV source.
    ListKind activeList() const;
    int32_t count(int32_t countType) const;
    bool programmeAt(ListKind list, int32_t position, Programme* out) const;
    bool info(int32_t infoType, int32_t number, int32_t queryIndex, int16_t serviceType, int64_t nowMs,
              Programme* out) const;
    // The programme on screen: the zap target once its zap has shown.
    bool shownProgramme(int64_t nowMs, Programme* out) const;
    bool findByMajorMinor(uint16_t major, uint16_t minor, Programme* out) const;

    bool selectProgramme(int32_t number, int16_t programmeType, int64_t nowMs);
    bool selectByMajorMinor(uint16_t major, uint16_t minor, int64_t nowMs);
    void step(int32_t loopType, bool up, int64_t nowMs);
    void returnToPrevious(int64_t nowMs);
    bool changeToFirstService(int32_t inputType, int32_t serviceType, int64_t nowMs);
    bool changeToFirstOnRf(int32_t rf, int64_t nowMs);

    void moveProgramme(int32_t from, int32_t to);
    void swapProgrammes(int32_t progIdA, int32_t progIdB);
    bool setName(int32_t number, int16_t programmeType, const std::string& name);
    bool setNameByMajorMinor(uint16_t major, uint16_t minor, const std::string& name);
    bool attribute(int32_t attribute, int32_t number, int16_t programmeType) const;
    void setAttribute(int32_t attribute, int32_t number, int16_t programmeType, bool value);
    void setFavorite(int32_t favoriteId, int32_t number, int16_t programmeType, bool value);
    void deleteList(ListKind list);
    bool deleteByRf(int32_t rf);

    // Scans: progress is a function of the time since the start, less the
    // time spent paused; the found programmes replace the list when the last
    // event is due or at a stop. A new start replaces a running scan.
    bool startScan(const ScanRequest& request, int64_t nowMs);  // false for a bad range
    void startScan(ListKind list, int64_t nowMs);  // the kind's band at the scenario's pace
    ScanProgress scanProgress(int64_t nowMs);
    void stopScan(int64_t nowMs);                   // whichever scan runs
    bool stopScan(ListKind list, int64_t nowMs);    // false: no scan of that list
    bool pauseScan(ListKind list, int64_t nowMs);   // false: none running, or paused already
    bool resumeScan(ListKind list, int64_t nowMs);  // false: none paused
    // Manual analogue tuning; a station found that the list lacks is added.
    bool manualTune(int32_t frequencyKHz, int32_t mode, int64_t nowMs, Programme* found);
    void endManualTuning();
    // The scan's frequency, else the manually tuned one, else the programme's on screen.
    int32_t currentFrequencyKHz(int64_t nowMs);
    void setCableScanParams(const CableScanParams& params);
    CableScanParams cableScanParams() const;
    // Edits one programme of a list in place; false when there is none of that number.
    bool editProgramme(ListKind list, int32_t number, const std::function<void(ProgrammeEntry&)>& edit);
    const Scenario& scenario() const { return mScenario; }

    // Clock and timers.
    TimerSettings timers() const;
    void editTimers(const std::function<void(TimerSettings&)>& edit);

private:
    TvState(SharedTv* shared, const Scenario& scenario);
    ScanProgress progressLocked(int64_t nowMs);
    void endScanLocked(int64_t nowMs);
    SharedTv* mShared;
    const Scenario mScenario;  // for what scans find
};

// Conversions of the set's calendar time (no zone applied).
ClockTime clockTimeFromSeconds(int64_t seconds);
// -1 when the time is not a valid calendar time.
int64_t secondsFromClockTime(const ClockTime& t);

}  // namespace tvsim
