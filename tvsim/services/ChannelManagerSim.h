// The simulated channel manager service ("orvan.channelManager"): programme
// lists on the shared TV state, one operations object per connected client.
#pragma once

#include "services/ClientList.h"
#include "services/Simulated.h"
#include "state/TvState.h"

#include <channelmanager/IChannelManager.h>
#include <channelmanager/NullChannelManager.h>
#include <channelmanager/IChannelManagerClient.h>
#include <channelmanager/IChannelManagerService.h>

namespace tvsim {

// Events sent with PostEvent_Template (nEvt, ext1, ext2).
enum ChannelManagerEvent {
    kEventProgramListChanged = 1,  // ext1: 0 analogue, 1 digital list; ext2: its count
};

class ChannelManagerSim : public Simulated<android::BnChannelManagerService> {
public:
    explicit ChannelManagerSim(TvState& state);

    android::sp<android::IChannelManager> connect(
        const android::sp<android::IChannelManagerClient>& channelManagerClient) override;

    TvState& state() { return mState; }
    ClientList<android::IChannelManagerClient>& clients() { return *mClients; }
    // Tells every client that a list changed.
    void listChanged(ListKind list);

private:
    TvState& mState;
    android::sp<ClientList<android::IChannelManagerClient>> mClients;
};

}  // namespace tvsim
