// The simulated player service ("orvan.PlayerImpl"): playback, signal and
// route on the shared TV state, the rest from the scenario's player plan, one
// operations object per connected client. A thread of its own watches the
// state and sends the scan progress and zap events to every client.
#pragma once

#include "services/ClientList.h"
#include "services/Simulated.h"
#include "services/PlayerEventWatch.h"
#include "state/TvState.h"

#include <playerimpl/IPlayerImpl.h>
#include <playerimpl/NullPlayerImpl.h>
#include <playerimpl/IPlayerImplClient.h>
#include <playerimpl/IPlayerImplService.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tvsim {

class PlayerImplSim : public Simulated<android::BnPlayerImplService> {
public:
    explicit PlayerImplSim(TvState& state);
    ~PlayerImplSim() override;

    android::sp<android::IPlayerImpl> connect(const android::sp<android::IPlayerImplClient>& sampleClient) override;

    TvState& state() { return mState; }
    const PlayerPlan& plan() const { return mPlan; }
    ClientList<android::IPlayerImplClient>& clients() { return *mClients; }
    // Sends the events to every client, in order, from the event thread.
    void send(const std::vector<PlayerEvent>& events);

    // Settings the set keeps while it runs, shared by the clients.
    struct Settings {
        int32_t country = 0;
        int32_t antennaType = 0;
        uint8_t ccMode = 0;
        int32_t audioTrack = 0;
        int32_t chinaDvbcRegion = 0;
    };
    Settings settings();
    void editSettings(const std::function<void(Settings&)>& edit);

    // How often the watch thread looks at the state.
    static constexpr int kWatchPeriodMs = 20;

private:
    void watch();

    TvState& mState;
    const PlayerPlan mPlan;
    android::sp<ClientList<android::IPlayerImplClient>> mClients;
    std::mutex mSettingsMutex;
    Settings mSettings;
    std::atomic<bool> mStop{false};
    std::thread mWatch;
};

}  // namespace tvsim
