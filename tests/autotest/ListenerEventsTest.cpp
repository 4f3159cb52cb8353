// The agent's listeners behind real client objects: each event goes in as the
// transaction a service sends, through the client's stub, to the listener.
#include "CaptureStdout.h"
#include "ChannelManagerClientListener.h"
#include "TimerManagerClientListener.h"

#include <binder/Parcel.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace android;

// One event transaction: the interface token, then the values.
std::string deliver(const sp<IBinder>& client, const String16& descriptor, uint32_t code,
                    const std::vector<int32_t>& values) {
    Parcel data, reply;
    data.writeInterfaceToken(descriptor);
    for (int32_t v : values) data.writeInt32(v);
    status_t status = -1;
    const std::string out = testsupport::captureStdout([&] { status = client->transact(code, data, &reply); });
    EXPECT_EQ(status, NO_ERROR);
    return out;
}

TEST(ChannelManagerClientListenerTest, TemplateEventPrintsItsThreeValuesAndDeathNothing) {
    sp<ChannelManager> client = new ChannelManager();
    client->setListener(new ChannelManagerClientListener(client));
    const struct {
        std::vector<int32_t> values;
        const char* printed;
    } cases[] = {
        {{3, 4, 5}, "notify(3, 4, 5)\n"},
        {{1, 1, -7}, "notify(1, 1, -7)\n"},
        {{2147483647, -2147483647 - 1, 0}, "notify(2147483647, -2147483648, 0)\n"},
        {{9}, "notify(9, 0, 0)\n"},  // a short event reads zeros
    };
    // The stub traces the event before the listener prints it.
    for (const auto& c : cases) {
        EXPECT_EQ(deliver(client, IChannelManagerClient::descriptor, 1, c.values),
                  std::string("Receive EVENT_NOTIFY_TEMPLATE\n") + c.printed);
    }
    EXPECT_EQ(testsupport::captureStdout([&] { client->PostEvent_JqServiceDeadth(0, 0, 0); }), "");
    client->setListener(nullptr);  // let the pair go
}

TEST(TimerManagerClientListenerTest, EveryEventIsTakenInSilently) {
    sp<TimerManager> client = new TimerManager();
    client->setListener(new TimerManagerClientListener(client));
    for (uint32_t code = 1; code <= 14; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(deliver(client, ITimerManagerClient::descriptor, code, {int32_t(code), 2, 3}), "");
    }
    EXPECT_EQ(testsupport::captureStdout([&] { client->PostEvent_JqServiceDeadth(0, 0, 0); }), "");
    client->setListener(nullptr);
}

}  // namespace
