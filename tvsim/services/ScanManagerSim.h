// The simulated scan manager service ("orvan.ScanManagerImpl"): analogue and
// digital scans and manual tuning on the shared TV state, one operations
// object per connected client.
#pragma once

#include "services/ClientList.h"
#include "services/Simulated.h"
#include "state/TvState.h"

#include <scanmanagerimpl/IScanManagerImpl.h>
#include <scanmanagerimpl/NullScanManagerImpl.h>
#include <scanmanagerimpl/IScanManagerImplClient.h>
#include <scanmanagerimpl/IScanManagerImplService.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tvsim {

// Events sent with PostEvent_Template (nEvt, ext1, ext2).
enum ScanManagerEvent {
    kEventScanStarted = 1,  // ext1: the ScanKind; ext2: 0
    kEventScanEnded = 2,    // ext1: the ScanKind; ext2: programmes in the list afterwards
};

// How the simulated set reads the event interval an analogue scan is started
// with: as microseconds, bounded like a scenario's interval; 0 or less keeps
// the scenario's pace. A scenario that gives eventIntervalMs always sets it.
int32_t requestedIntervalMs(int32_t requested, const ScanPlan& plan);

// Settings only the scan manager reads; they live in its process.
struct ScanSettings {
    bool smartScanMode = false;
    bool debugMode = false;
    int32_t ntscAntenna = 0;  // 0 air, 1 cable
    int32_t bandwidth = 0;    // EN_RF_CHANNEL_BANDWIDTH: 0 7 MHz, 1 8 MHz, 2 6 MHz
    int32_t cableOperator = 0;
    int32_t database = 0;
    std::string countryCode;
    int16_t primaryRegion = 0, secondaryRegion = 0, tertiaryRegion = 0;
};

class ScanManagerSim : public Simulated<android::BnScanManagerImplService> {
public:
    explicit ScanManagerSim(TvState& state);
    ~ScanManagerSim() override;

    android::sp<android::IScanManagerImpl> connect(
        const android::sp<android::IScanManagerImplClient>& sampleClient) override;

    TvState& state() { return mState; }
    ClientList<android::IScanManagerImplClient>& clients() { return *mClients; }

    // A scan began; it is watched so that its list is in place, and its
    // clients told, as soon as its last event is due.
    void scanStarted(int32_t kind);
    // A scan was stopped by a caller.
    void scanStopped(int32_t kind);

    ScanSettings settings();
    void editSettings(const std::function<void(ScanSettings&)>& edit);

private:
    void watch();
    void endedLocked(int32_t kind);
    void post(int32_t nEvt, int32_t ext1, int32_t ext2);

    TvState& mState;
    android::sp<ClientList<android::IScanManagerImplClient>> mClients;

    std::mutex mSettingsMutex;
    ScanSettings mSettings;

    std::mutex mWatchMutex;
    std::condition_variable mWatchWake;
    uint64_t mGeneration = 0;       // scans started
    uint64_t mEndedGeneration = 0;  // the last scan whose end was told
    bool mWatching = false;
    bool mStop = false;
    std::thread mWatcher;
};

}  // namespace tvsim
