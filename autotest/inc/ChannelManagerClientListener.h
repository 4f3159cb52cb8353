// The agent's listener on the channel manager client: prints the template
// event and ignores the death notice.
#ifndef AUTOTEST_CHANNELMANAGERCLIENTLISTENER_H
#define AUTOTEST_CHANNELMANAGERCLIENTLISTENER_H

#include <channelmanager/ChannelManager.h>
#include <channelmanager/ChannelManagerListener.h>

class ChannelManagerClientListener : public android::ChannelManagerListener {
public:
    // Keeps the client alive as long as the client keeps this listener.
    explicit ChannelManagerClientListener(const android::sp<android::ChannelManager>& client);

    void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) override;

private:
    android::sp<android::ChannelManager> mChannelManager;
};

#endif  // AUTOTEST_CHANNELMANAGERCLIENTLISTENER_H
