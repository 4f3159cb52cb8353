// The agent's listeners behind real client objects: each event goes in as the
// transaction a service sends, through the client's stub, to the listener.
#include "CaptureStdout.h"
#include "AT_ServiceManager.h"
#include "ChannelManagerClientListener.h"
#include "PlayerImplClientListener.h"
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
    // Only the values given are written. A row with fewer than the event holds leaves the parcel
    // short, and readInt32 past the end yields 0, which the short-event rows rely on.
    for (int32_t v : values) data.writeInt32(v);
    // Starts as an error so that only the transaction's own answer can satisfy the check for
    // NO_ERROR.
    status_t status = -1;
    // The capture spans just this call, so the returned text is what the stub and the listener
    // print while they handle the event.
    const std::string out = testsupport::captureStdout([&] { status = client->transact(code, data, &reply); });
    // A fatal ASSERT does not compile in a function that returns a value, so a refused transaction
    // is recorded here and the caller goes on to compare the output.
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
        // The comparison is exact, so a missing, extra or reordered line fails. For {9} the whole
        // text is the trace line and then "notify(9, 0, 0)".
        EXPECT_EQ(deliver(client, IChannelManagerClient::descriptor, 1, c.values),
                  std::string("Receive EVENT_NOTIFY_TEMPLATE\n") + c.printed);
    }
    // The death is posted straight on the client, not sent as a transaction, so no trace line
    // comes before it.
    EXPECT_EQ(testsupport::captureStdout([&] { client->PostEvent_JqServiceDeadth(0, 0, 0); }), "");
    client->setListener(nullptr);  // let the pair go
}

TEST(TimerManagerClientListenerTest, EveryEventIsTakenInSilently) {
    sp<TimerManager> client = new TimerManager();
    client->setListener(new TimerManagerClientListener(client));
    for (uint32_t code = 1; code <= 14; ++code) {
        SCOPED_TRACE(code);
        // The first value repeats the code. An event that did print would fail against the empty
        // string, with the code named by the trace.
        EXPECT_EQ(deliver(client, ITimerManagerClient::descriptor, code, {int32_t(code), 2, 3}), "");
    }
    EXPECT_EQ(testsupport::captureStdout([&] { client->PostEvent_JqServiceDeadth(0, 0, 0); }), "");
    client->setListener(nullptr);
}

// One scan progress event per row: what it prints, and whether it ends a
// scan command's wait.
struct ScanEventCase {
    const char* name;
    uint32_t code;  // 3 analogue, 5 digital
    std::vector<int32_t> values;
    // The complete expected output, with the values already cut to the width the listener gives
    // them.
    std::string printed;
    bool endsTheWait;
};

// The frequency comes as text because the row with -5 is printed as 4294967291 (2^32 - 5), which
// an int cannot hold. The event's sixth value appears in no line.
std::string atvLines(int percent, const char* frequency, int found, int current, int enabled) {
    return "u8Percent = " + std::to_string(percent) + "\nu32FrequencyKHz = " + frequency +
           "\nu16ScannedChannelNum = " + std::to_string(found) + "\nu16CurScannedChannel = " +
           std::to_string(current) + "\nbIsScaningEnable = " + std::to_string(enabled) + "\n";
}

// The wait and death flags are static and outlive a test, so they are set before each test and put
// back to false after it.
class PlayerImplClientListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mClient = new PlayerImpl();
        mClient->setListener(new PlayerImplClientListener(mClient));
        // Armed as if a scan command were waiting; otherwise an event that clears the flag would
        // look the same as one that leaves it.
        AT_ServiceManager::bIsWaitEvent = true;
        AT_ServiceManager::bIsPlayerDead = false;
    }
    void TearDown() override {
        mClient->setListener(nullptr);
        AT_ServiceManager::bIsWaitEvent = false;
        AT_ServiceManager::bIsPlayerDead = false;
    }
    sp<PlayerImpl> mClient;
};

TEST_F(PlayerImplClientListenerTest, ScanProgressEventsPrintTheirValuesAndEndTheWaitOnlyAtTheEnd) {
    // The rows pin both sides of each end condition. Analogue ends at 100 percent or above 876250
    // kHz: 99 percent at 876250 goes on, 50 percent at 876251 ends. Digital ends on status 8,
    // while status 9 at 100 percent does not. Widths are traced too: 356 - 256 = 100 ends the
    // wait, 200 - 256 = -56 does not, and 70000 - 65536 = 4464 services.
    const std::vector<ScanEventCase> cases = {
        {"atv at 100 percent", 3, {100, 500000, 3, 2, 1, 0}, atvLines(100, "500000", 3, 2, 1), true},
        {"atv at 99 percent at the top of the range", 3, {99, 876250, 3, 2, 1, 0}, atvLines(99, "876250", 3, 2, 1),
         false},
        {"atv past the top of the range", 3, {50, 876251, 3, 2, 1, 0}, atvLines(50, "876251", 3, 2, 1), true},
        {"atv 356 is 100 in 8 bits", 3, {356, 400000, 0, 0, 1, 0}, atvLines(100, "400000", 0, 0, 1), true},
        {"atv 200 is -56 in 8 bits", 3, {200, 400000, 0, 0, 1, 0}, atvLines(-56, "400000", 0, 0, 1), false},
        {"atv counts in 16 bits, any flag set", 3, {10, 175250, 65537, -1, 7, 0}, atvLines(10, "175250", 1, -1, 1),
         false},
        {"atv negative frequency is below the range", 3, {10, -5, 0, 0, 0, 0}, atvLines(10, "4294967291", 0, 0, 0),
         false},
        {"atv short event reads zeros", 3, {}, atvLines(0, "0", 0, 0, 0), false},
        {"dtv end, each value cut to its width", 5, {8, 300, 100, 70000, 2, 1, 80, 65535, -1294967296, -1},
         "enScanStatus = 8\nu8CurrRFCh = 44\nu8ScanPercentageNum = 100\nu16DTVSrvCount = 4464\n"
         "u16RadioSrvCount = 2\nu16DataSrvCount = 1\nu16SignalQuality = 80\nu16SignalStrength = 65535\n"
         "u32CurrFrequency = -1294967296\nu32UsrData = 4294967295\n",
         true},
        {"dtv progress", 5, {1, 25, 40, 3, 0, 0, 70, 60, 506000, 0},
         "enScanStatus = 1\nu8CurrRFCh = 25\nu8ScanPercentageNum = 40\nu16DTVSrvCount = 3\nu16RadioSrvCount = 0\n"
         "u16DataSrvCount = 0\nu16SignalQuality = 70\nu16SignalStrength = 60\nu32CurrFrequency = 506000\n"
         "u32UsrData = 0\n",
         false},
        {"dtv first programme set", 5, {9, 25, 100, 6, 1, 0, 70, 60, 858000, 0},
         "enScanStatus = 9\nu8CurrRFCh = 25\nu8ScanPercentageNum = 100\nu16DTVSrvCount = 6\nu16RadioSrvCount = 1\n"
         "u16DataSrvCount = 0\nu16SignalQuality = 70\nu16SignalStrength = 60\nu32CurrFrequency = 858000\n"
         "u32UsrData = 0\n",
         false},
        {"dtv short event reads zeros", 5, {8},
         "enScanStatus = 8\nu8CurrRFCh = 0\nu8ScanPercentageNum = 0\nu16DTVSrvCount = 0\nu16RadioSrvCount = 0\n"
         "u16DataSrvCount = 0\nu16SignalQuality = 0\nu16SignalStrength = 0\nu32CurrFrequency = 0\n"
         "u32UsrData = 0\n",
         true},
    };
    for (const ScanEventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Armed again for each row, since a row that ends the wait leaves the flag false for the
        // next.
        AT_ServiceManager::bIsWaitEvent = true;
        EXPECT_EQ(deliver(mClient, IPlayerImplClient::descriptor, c.code, c.values), c.printed);
        EXPECT_EQ(!AT_ServiceManager::bIsWaitEvent, c.endsTheWait);
    }
}

TEST_F(PlayerImplClientListenerTest, OtherEventsPrintNothingAndTheDeathEndsWhatCouldStillWait) {
    // notify, manual tuning, signal lock, HbbTV, EPG update, 4K2K, last event.
    for (uint32_t code : {1u, 2u, 4u, 7u, 46u, 47u, 48u, 56u}) {
        SCOPED_TRACE(code);
        // Under code 3 these values would end the wait twice over, by 100 percent and by 876251
        // kHz. The flag staying set shows that the event code decides, not the values.
        EXPECT_EQ(deliver(mClient, IPlayerImplClient::descriptor, code, {100, 876251, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  "");
        EXPECT_TRUE(AT_ServiceManager::bIsWaitEvent);
    }
    // Checked before the death is posted, so that the flag found true afterwards can only come
    // from the death.
    EXPECT_FALSE(AT_ServiceManager::bIsPlayerDead);
    EXPECT_EQ(testsupport::captureStdout([&] { mClient->PostEvent_JqServiceDeadth(0, 0); }), "");
    EXPECT_TRUE(AT_ServiceManager::bIsPlayerDead);
    EXPECT_TRUE(AT_ServiceManager::bIsWaitEvent) << "the command ends the wait itself, with its own line";
}

}  // namespace
