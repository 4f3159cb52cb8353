// Scans and manual tuning on the shared TV state. A scan's progress is a
// function of the time since its start, less the time spent paused; the
// programmes it found replace the list when the last event is due or at a
// stop. A new start replaces a running scan.
#pragma once

#include "state/ProgrammeLists.h"

#include <cstdint>

namespace tvsim {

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

class Scans {
public:
    // Over the state's one shared mapping; scenario outlives it.
    Scans(SharedTv* shared, const Scenario& scenario);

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

private:
    ScanProgress progressLocked(int64_t nowMs);
    void endScanLocked(int64_t nowMs);

    SharedTv* mShared;
    const Scenario& mScenario;  // what scans find
};

}  // namespace tvsim
