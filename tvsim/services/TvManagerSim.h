// The simulated TV manager service ("orvan.TvManager"): the input source, the
// digital route and signal stability on the shared TV state; system
// information, settings and the flash, SPI flash and EEPROM stores from the
// scenario, kept in this process. Commands that would act on the set itself
// (shell commands, reboot, resets and upgrades, STR modes) are only reported
// on the launcher's output and answered as the scenario says.
#pragma once

#include "services/ClientList.h"
#include "services/Simulated.h"
#include "state/TvState.h"

#include <tvmanager/ITvManager.h>
#include <tvmanager/NullTvManager.h>
#include <tvmanager/ITvManagerClient.h>
#include <tvmanager/ITvManagerService.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvsim {

// A bounded byte store, erased (0xff) at start, that keeps what is written.
class ByteStore {
public:
    ByteStore(uint32_t bytes, uint32_t bankBytes) : mBytes(bytes, 0xff), mBankBytes(bankBytes) {}
    // False, touching nothing, when [at, at + n) leaves the store.
    bool read(uint64_t at, uint8_t* out, uint32_t n) const;
    bool write(uint64_t at, const uint8_t* in, uint32_t n);
    uint64_t bankStart(uint8_t bank) const { return static_cast<uint64_t>(bank) * mBankBytes; }

private:
    bool fits(uint64_t at, uint32_t n) const { return at <= mBytes.size() && n <= mBytes.size() - at; }
    mutable std::mutex mMutex;
    std::vector<uint8_t> mBytes;
    uint32_t mBankBytes;
};

// Watches the signal of the current source: update() says when it was
// gained (+1) or lost (-1) since the last call, 0 when nothing changed.
class SignalWatch {
public:
    explicit SignalWatch(bool stable) : mStable(stable) {}
    int update(bool stable) {
        if (stable == mStable) return 0;
        mStable = stable;
        return stable ? 1 : -1;
    }

private:
    bool mStable;
};

// What the service keeps between calls, shared by all its clients.
struct TvManagerSettings {
    bool powerOnLogo = true;
    bool powerOnMusic = true;
    int32_t logoMode = 0;
    int32_t musicMode = 0;
    bool scartOutRgb = false;
    bool debugMode = false;
    bool dpmsWakeUp = false;
    bool videoMuted = false;
    int32_t language = 0;
    int16_t defaultDisplay = 0;
    std::string interfaceCommand;  // the last setVelaInterfaceCommand
    bool hasInterfaceCommand = false;
    std::map<std::string, std::string> environment, customerIni, panelIni;
    std::map<int32_t, bool> gpio;
};

class TvManagerSim : public Simulated<android::BnTvManagerService> {
public:
    // Poll interval of the signal watch.
    static constexpr int kSignalPollMs = 100;

    TvManagerSim(TvState& state, const TvManagerPlan& plan, const std::vector<int32_t>& routes);
    ~TvManagerSim() override;

    android::sp<android::ITvManager> connect(const android::sp<android::ITvManagerClient>& sampleClient) override;

    TvState& state() { return mState; }
    const TvManagerPlan& plan() const { return mPlan; }
    ClientList<android::ITvManagerClient>& clients() { return *mClients; }
    ByteStore& flash() { return mFlash; }
    ByteStore& spiFlash() { return mSpiFlash; }
    ByteStore& eeprom() { return mEeprom; }
    // The settings under their lock.
    template <typename Edit>
    auto withSettings(Edit&& edit) {
        std::lock_guard<std::mutex> lock(mSettingsMutex);
        return edit(mSettings);
    }
    // The route path: the scenario's, or the available routes padded with -1.
    int16_t routePath(size_t i) const { return i < 4 ? mRoutePath[i] : -1; }
    // Tells every client when the signal was gained or lost since the last check.
    void checkSignal();

private:
    TvState& mState;
    const TvManagerPlan mPlan;
    int16_t mRoutePath[4];
    android::sp<ClientList<android::ITvManagerClient>> mClients;
    ByteStore mFlash, mSpiFlash, mEeprom;
    std::mutex mSettingsMutex;
    TvManagerSettings mSettings;
    std::mutex mCheckMutex;  // one signal check at a time
    SignalWatch mSignal;
    std::mutex mWatchMutex;
    std::condition_variable mWatchWake;
    bool mStopWatching = false;
    std::thread mWatcher;  // last: it starts once everything above exists
};

// A text a peer sent, safe to print on one line: control and non-ASCII bytes
// as \xNN, at most 200 bytes shown.
std::string printable(const std::string& text);

}  // namespace tvsim
