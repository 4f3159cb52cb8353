// The client the generator writes for the sample: what each operation answers
// without a connection (its "else", or the zero of its result), the outcome
// it leaves, and the events and the death handed to the listener.
#include <gtest/gtest.h>

#include <vector>

#include "CaptureStdout.h"
#include "ifacegentest/GeneratedSample.h"
#include "serviceclient/CallStatus.h"

using namespace android;
using namespace testsupport;

namespace {

class RecordingListener : public SampleListener {
public:
    std::vector<std::vector<int32_t>> calls;  // event number (0 death, 1 notify, 3 traced), arguments
    void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) override { calls.push_back({0, nEvt, ext1, ext2}); }
    void notify(int32_t nEvt, int32_t ext1, int32_t ext2) override { calls.push_back({1, nEvt, ext1, ext2}); }
    void PostEvent_Traced(int32_t nEvt, int32_t ext1, int32_t ext2) override { calls.push_back({3, nEvt, ext1, ext2}); }
};

TEST(SampleClientTest, NotConnectedEachOperationAnswersWhatItsDeclarationSays) {
    sp<Sample> client = new Sample();
    serviceclient::noteCallStatus(NO_ERROR);
    EXPECT_EQ(client->narrowed(1, 2, 3, 4), -7);
    EXPECT_EQ(serviceclient::lastCallStatus(), NO_INIT);
    EXPECT_EQ(client->wide(5), 0);  // no else: the zero of the result
    String8 suffix("kept");
    EXPECT_EQ(client->name(String8("a"), suffix), String8());
    EXPECT_EQ(suffix, String8("kept"));
    bool traced = false;
    EXPECT_EQ(captureStdout([&] { traced = client->traced(false); }), "no sample\n");
    EXPECT_TRUE(traced);
    Outer out{};
    out.flag = true;
    EXPECT_EQ(captureStdout([&] { client->getRoute(out); }), "no route\n");
    EXPECT_TRUE(out.flag);  // left as it was
    EXPECT_EQ(captureStdout([&] { client->fireAndForget(1); }), "");  // quiet without a line
}

TEST(SampleClientTest, EventsAndTheDeathReachTheListener) {
    sp<Sample> client = new Sample();
    client->notify(1, 2, 3);  // no listener: dropped
    sp<RecordingListener> listener = new RecordingListener();
    EXPECT_EQ(client->setListener(listener), NO_ERROR);
    client->notify(4, 5, 6);
    client->PostEvent_Traced(7, 8, 9);
    client->binderDied(nullptr);
    EXPECT_EQ(listener->calls, (std::vector<std::vector<int32_t>>{{1, 4, 5, 6}, {3, 7, 8, 9}, {0, 0, 0, 0}}));
}

}  // namespace
