// ChannelManager against a real service process through the runtime: the
// lookup and its messages, connect, events with and without a listener, the
// unknown-code warning, a refused token, disconnect, and the service's death;
// and what every operation does when the client is not connected.
#include <gtest/gtest.h>
#include <serviceclient/CallStatus.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <binder/ProcessState.h>

#include "CaptureStdout.h"
#include "LiveStdout.h"
#include "PrivateServiceManager.h"
#include "channelmanager/ChannelManager.h"
#include "Waits.h"

// Runs the client library in this process against channelmanager_test_service in another, both
// using a service manager private to the tests. The fixture starts the service, waits until its
// name can be looked up and stops it afterwards. What the client does is judged from three sides:
// the text it prints, the events a RecordingListener collects, and the service's own count of
// served operations, read through getCurrChannelNumber. The last test needs no service and walks a
// table of calls on a client that was never connected.
TV_USE_PRIVATE_SERVICE_MANAGER();

using namespace android;
using namespace testsupport;

namespace {

const char kWaiting[] = "ChannelManagerService not published, waiting...\n";
// The message spells the name with a capital C, while the name looked up in the service manager is
// orvan.channelManager; the two strings are not interchangeable.
const char kFailed[] = "Can't get orvan.ChannelManager service!\n";

template <typename Cond>
bool waitFor(Cond cond) {
    return testsupport::waitUntil(cond);
}

// Keeps what the client reports, with slot 1 for the death notice and slot 2 for the template
// event, so a test can tell which callback ran as well as its arguments.
class RecordingListener : public ChannelManagerListener {
public:
    struct Event {
        int slot;
        int32_t a, b, c;
    };
    void PostEvent_JqServiceDeadth(int32_t a, int32_t b, int32_t c) override { add({1, a, b, c}); }
    void PostEvent_Template(int32_t a, int32_t b, int32_t c) override { add({2, a, b, c}); }
    // Returns a copy made under the lock, so a test can examine it while a pool thread appends
    // another event.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mMutex);
        return mEvents;
    }

private:
    void add(Event e) {
        std::lock_guard<std::mutex> g(mMutex);
        mEvents.push_back(e);
    }
    std::mutex mMutex;
    std::vector<Event> mEvents;
};

class ChannelManagerClientTest : public ::testing::Test {
protected:
    // Events and death notices arrive on pool threads, as in the agent.
    void SetUp() override { ProcessState::self()->startThreadPool(); }
    // mService is still -1 here when a test started no service.
    void TearDown() override { stopProgram(mService); }

    // Starts the test service and waits until the service manager knows it.
    void startService() {
        mService = startProgram("channelmanager_test_service", {"--now"}, serviceManager().dir() + "/service.log");
        // Without this wait a connect could run before the registration and print warnings the
        // tests do not expect. A failed ASSERT leaves just this helper, so callers go on and must
        // check what they get.
        ASSERT_TRUE(waitFor([] {
            return defaultServiceManager()->checkService(String16("orvan.channelManager")) != nullptr;
        }));
    }

    sp<ChannelManager> connected() {
        startService();
        sp<ChannelManager> cm;
        // The output is captured and dropped, so that a test's own captures begin after the
        // lookup.
        captureStdout([&] { cm = ChannelManager::connect(); });
        // EXPECT, because an ASSERT cannot be used in a function that returns a value; the tests
        // therefore repeat the null check with ASSERT_NE before they use the client.
        EXPECT_NE(cm, nullptr);
        return cm;
    }

    pid_t mService = -1;
};

TEST_F(ChannelManagerClientTest, MissingServiceGivesTwoWarningsThenOneError) {
    sp<ChannelManager> cm;
    const std::string out = captureStdout([&] { cm = ChannelManager::connect(); });
    EXPECT_EQ(cm, nullptr);
    // Two pauses mean three requests in this reading: the first two end in a warning and the last
    // in the error.
    EXPECT_EQ(countOf(out, kWaiting), 2) << out;
    EXPECT_EQ(countOf(out, kFailed), 1) << out;
    EXPECT_NE(out.find("W/ChannelManager"), std::string::npos) << out;
    EXPECT_NE(out.find("E/ChannelManager"), std::string::npos) << out;
}

TEST_F(ChannelManagerClientTest, SecondConnectDoesNotAskTheServiceManagerAgain) {
    sp<ChannelManager> first = connected();
    ASSERT_NE(first, nullptr);
    serviceManager().stop();  // a new lookup could not succeed now
    sp<ChannelManager> second;
    // Empty output shows that no lookup was retried; with the service manager gone, a fresh one
    // would have had to complain.
    EXPECT_EQ(captureStdout([&] { second = ChannelManager::connect(); }), "");
    ASSERT_NE(second, nullptr);
    // The service answers 100 plus the type, so 103 proves that the second client reaches the live
    // service and is not merely non-null.
    EXPECT_EQ(second->getProgramCount(3), 103);
}

TEST_F(ChannelManagerClientTest, ServiceRegisteringAfterTheFirstRequestIsFoundAfterOnePause) {
    // The service waits for SIGUSR1, sent the moment the first warning appears.
    mService = startProgram("channelmanager_test_service", {}, serviceManager().dir() + "/service.log");
    std::atomic<bool> signalled{false};
    // The watcher has to be in place before connect, which blocks this thread while it waits; the
    // signal is sent from the callback during that wait. The flag keeps later output, which still
    // contains the warning, from sending it again.
    LiveStdout live([&](const std::string& text) {
        if (!signalled && text.find(kWaiting) != std::string::npos) {
            signalled = true;
            kill(mService, SIGUSR1);
        }
    });
    sp<ChannelManager> cm = ChannelManager::connect();
    const std::string out = live.stop();
    ASSERT_NE(cm, nullptr) << out;
    // One warning and no error place the success at the request that follows the first pause.
    EXPECT_EQ(countOf(out, kWaiting), 1) << out;
    EXPECT_EQ(countOf(out, kFailed), 0) << out;
    EXPECT_EQ(cm->getProgramCount(1), 101);
}

TEST_F(ChannelManagerClientTest, OperationsReachTheServiceAndNvodSaysNotImplemented) {
    sp<ChannelManager> cm = connected();
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->getProgramCount(5), 105);
    // The service copies the number from the criteria into the record and builds the name from it,
    // so 12 comes back as number 12 and "Channel 12".
    ProgramInfoQueryCriteria q{12, 0, 1};
    ProgramInfo info;
    EXPECT_EQ(captureStdout([&] { cm->getProgramInfo(q, 0, &info); }), "");
    EXPECT_EQ(info.number, 12);
    EXPECT_EQ(info.progId, 70000);
    EXPECT_EQ(info.serviceName, String8("Channel 12"));

    int32_t count = 0;
    // The text is printed although the call does go out: the 7 is the service's answer.
    EXPECT_EQ(captureStdout([&] { count = cm->getNvodReferenceServicesCount(); }), "Not Implement\n");
    EXPECT_EQ(count, 7);
    // Reading this counter does not raise it, so two equal readings mean that no operation was
    // served in between.
    const int32_t served = cm->getCurrChannelNumber();
    GetServiceInfos infos;
    EXPECT_EQ(captureStdout([&] { cm->getNvodReferenceServicesInfo(8, infos); }), "Not Implement\n");
    EXPECT_EQ(cm->getCurrChannelNumber(), served);  // nothing was sent

    Parcel request, reply;
    // The parcel is passed on as it is, so the caller has to write the interface token first. The
    // service doubles the integer after it: 21 gives 42.
    request.writeInterfaceToken(IChannelManager::descriptor);
    request.writeInt32(21);
    EXPECT_EQ(cm->getProgramInfoById(request, &reply), NO_ERROR);
    reply.setDataPosition(0);
    EXPECT_EQ(reply.readInt32(), 42);
}

TEST_F(ChannelManagerClientTest, EventsReachTheSecondSlotOnlyWithAListener) {
    sp<ChannelManager> cm = connected();
    ASSERT_NE(cm, nullptr);
    // The trace is printed even with no listener set, which shows that the event arrived and was
    // dropped in the client, not in the service.
    EXPECT_EQ(captureStdout([&] { cm->moveProgram(3, 4); }), "Receive EVENT_NOTIFY_TEMPLATE\n");  // dropped

    sp<RecordingListener> listener = new RecordingListener();
    EXPECT_EQ(cm->setListener(listener), NO_ERROR);
    // -1 and 65536 would both be changed by a cut to 16 unsigned bits. The service posts the event
    // from inside moveProgram, and the check below relies on its delivery before that call
    // returns.
    captureStdout([&] { cm->moveProgram(-1, 65536); });
    const auto events = listener->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].slot, 2);
    EXPECT_EQ(events[0].a, -1);
    EXPECT_EQ(events[0].b, 65536);
    EXPECT_EQ(events[0].c, 42);

    cm->setListener(nullptr);
    captureStdout([&] { cm->moveProgram(5, 6); });
    // Still the one event from before: after setListener(nullptr) the old listener hears nothing
    // more.
    EXPECT_EQ(listener->events().size(), 1u);
}

TEST_F(ChannelManagerClientTest, UnknownCallbackCodeIsLoggedInHex) {
    sp<ChannelManager> cm = connected();
    ASSERT_NE(cm, nullptr);
    // switchPrograms makes the service send a bare transaction with its first argument as the
    // code; 42 is printed as eight hex digits, 0000002a.
    const std::string out = captureStdout([&] { cm->switchPrograms(42, 0); });
    EXPECT_NE(out.find("W/IChannelManagerClient"), std::string::npos) << out;
    EXPECT_NE(out.find("): Receive unknown code(0000002a)\n"), std::string::npos) << out;
}

TEST_F(ChannelManagerClientTest, RequestWithAnotherTokenIsRefusedAndNotRun) {
    startService();
    sp<IChannelManagerService> service = ChannelManager::getChannelManagerService();
    ASSERT_NE(service, nullptr);
    // A null client is accepted here: the service checks for it before it sends an event. Going
    // through the raw interface gives access to the binder for a hand-made transaction.
    sp<IChannelManager> ops = service->connect(nullptr);
    ASSERT_NE(ops, nullptr);
    const int32_t served = ops->getCurrChannelNumber();
    Parcel data, reply;
    data.writeInterfaceToken(String16("orvan.ITimerManager"));
    data.writeInt32(1);
    EXPECT_EQ(ops->asBinder()->transact(17, data, &reply, 0), PERMISSION_DENIED);
    // The unchanged count shows that the refusal came before any counted operation ran, not just
    // that an error was returned.
    EXPECT_EQ(ops->getCurrChannelNumber(), served);
}

TEST_F(ChannelManagerClientTest, DisconnectSendsOnceAndLeavesTheClientNotConnected) {
    sp<ChannelManager> cm = connected();
    ASSERT_NE(cm, nullptr);
    // A second connection to the same service process. The count is shared by its connections, so
    // the probe sees what cm sends and still works after cm has disconnected.
    sp<IChannelManager> probe = ChannelManager::getChannelManagerService()->connect(nullptr);
    const int32_t served = probe->getCurrChannelNumber();
    cm->disconnect();
    cm->disconnect();
    // Two calls raise the count by one, so the second disconnect sent nothing.
    EXPECT_EQ(probe->getCurrChannelNumber(), served + 1);
    // A disconnected client has two manners, both shown here: some calls give zero silently,
    // others also print an error.
    EXPECT_EQ(cm->getProgramCount(1), 0);
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(cm->deleteAllMainList()); }), "get mChannelManager Error\n");
}

TEST_F(ChannelManagerClientTest, DeathOfTheServiceReachesTheFirstSlotOnceWithZeros) {
    sp<ChannelManager> cm = connected();
    ASSERT_NE(cm, nullptr);
    sp<RecordingListener> listener = new RecordingListener();
    cm->setListener(listener);
    stopProgram(mService);
    // Cleared so that TearDown would not stop the same process again if an assertion ends the test
    // before the restart below.
    mService = -1;
    ASSERT_TRUE(waitFor([&] { return !listener->events().empty(); }));
    usleep(200000);  // a second notice would have come by now
    const auto events = listener->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].slot, 1);
    EXPECT_EQ(events[0].a, 0);
    EXPECT_EQ(events[0].b, 0);
    EXPECT_EQ(events[0].c, 0);

    // Starts at -1 so that the 0 checked below must have come from the call.
    int32_t count = -1;
    EXPECT_EQ(captureStdout([&] { count = cm->getProgramCount(1); }), "");
    EXPECT_EQ(count, 0);
    // The returned 0 could pass for a real count; the call status is what tells a caller that
    // there was no answer.
    EXPECT_EQ(serviceclient::lastCallStatus(), NO_INIT);
    EXPECT_EQ(captureStdout([&] { EXPECT_FALSE(cm->deleteAllMainList()); }), "get mChannelManager Error\n");
    Parcel request, reply;
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(cm->getProgramInfoById(request, &reply), -1); }),
              "get getProgramInfoById Error\n");

    // The dead service was forgotten: a new service is looked up and connected.
    ASSERT_TRUE(waitFor([] {
        // The old entry must be gone before the restart, or the wait in startService could be
        // satisfied by the dead service's registration.
        return defaultServiceManager()->checkService(String16("orvan.channelManager")) == nullptr;
    }));
    startService();
    sp<ChannelManager> again;
    captureStdout([&] { again = ChannelManager::connect(); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getProgramCount(2), 102);
    // The status follows the latest call, so this success replaces the NO_INIT left by the calls
    // on the dead client.
    EXPECT_EQ(serviceclient::lastCallStatus(), NO_ERROR);
}

// Never connected: what each operation prints and answers, sending nothing.
TEST(ChannelManagerNotConnectedTest, FixedBehaviours) {
    sp<ChannelManager> cm = new ChannelManager();
    ProgramInfo info;
    // The values set here are markers: the calls below get these objects as output arguments and
    // must leave them as they are.
    info.number = 77;
    ChannelInfo ci{5, 6, 7, 8, 9};
    ProgramInfoQueryCriteria q{1, 2, 3};
    String8 name("kept");
    GetServiceInfos infos;
    Parcel request, reply;
    // The rows fall into silent calls and calls that print. Lambdas around void operations return
    // 0 themselves, so for those rows the result column proves nothing and the text and status do
    // the checking.
    const struct {
        const char* what;
        std::function<int64_t()> run;
        int64_t result;
        const char* printed;
    } cases[] = {
        {"addProgramToFavorite", [&] { cm->addProgramToFavorite(1, 2, 3, 4); return 0; }, 0, ""},
        {"getProgramName", [&] { cm->getProgramName(1, 2, 3, name); return 0; }, 0, ""},
        {"selectProgram(3)", [&] { cm->selectProgram(1, int8_t{2}, int16_t{3}); return 0; }, 0, ""},
        {"setDebugMode", [&] { cm->setDebugMode(true); return 0; }, 0, ""},
        {"changeToFirstService", [&] { return cm->changeToFirstService(1, 2); }, 0, ""},
        {"genMixProgList", [&] { return cm->genMixProgList(true); }, 0, ""},
        {"UpdateSscPara", [&] { return cm->UpdateSscPara(); }, 0, ""},
        {"getCurrChannelNumber", [&] { return cm->getCurrChannelNumber(); }, 0, ""},
        {"getProgramCount", [&] { return cm->getProgramCount(1); }, 0, ""},
        {"getNvodReferenceServicesCount", [&] { return cm->getNvodReferenceServicesCount(); }, 0, "Not Implement\n"},
        {"getNvodReferenceServicesInfo", [&] { cm->getNvodReferenceServicesInfo(8, infos); return 0; }, 0,
         "Not Implement\n"},
        {"getProgramInfo(criteria)", [&] { cm->getProgramInfo(q, 0, &info); return 0; }, 0, "getProgramInfo Error\n"},
        {"setProgramName(2)", [&] { cm->setProgramName(uint16_t{1}, uint16_t{2}, String8("x")); return 0; }, 0,
         "get mChannelManager Error\n"},
        {"getProgramInfo(index)", [&] { cm->getProgramInfo(1, &info); return 0; }, 0, "get mChannelManager Error\n"},
        {"getCurrentProgramInfo", [&] { cm->getCurrentProgramInfo(&info); return 0; }, 0,
         "get mChannelManager Error\n"},
        {"getCurrentChannelInformation", [&] { cm->getCurrentChannelInformation(&ci); return 0; }, 0,
         "get mChannelManager Error\n"},
        {"selectProgram(2)", [&] { return cm->selectProgram(uint16_t{1}, uint16_t{2}); }, 0,
         "get mChannelManager Error\n"},
        {"changeDtvToManualFirstService", [&] { return cm->changeDtvToManualFirstService(1); }, 0,
         "get mChannelManager Error\n"},
        {"deleteAllMainList", [&] { return cm->deleteAllMainList(); }, 0, "get mChannelManager Error\n"},
        {"deleteDtvMainList", [&] { return cm->deleteDtvMainList(); }, 0, "get mChannelManager Error\n"},
        {"deleteAtvMainList", [&] { return cm->deleteAtvMainList(); }, 0, "get mChannelManager Error\n"},
        {"deleteChannelInformationByRf", [&] { return cm->deleteChannelInformationByRf(1); }, 0,
         "get mChannelManager Error\n"},
        {"changeProgramList", [&] { return cm->changeProgramList(); }, 0, "get mChannelManager Error\n"},
        {"getProgramInfoById", [&] { return cm->getProgramInfoById(request, &reply); }, -1,
         "get getProgramInfoById Error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 99 is no row's expected result, so a lambda that did not run would be noticed.
        int64_t result = 99;
        // Reset for each row, so that a NO_INIT found afterwards was set by this call and not left
        // by the one before.
        serviceclient::noteCallStatus(NO_ERROR);
        EXPECT_EQ(captureStdout([&] { result = c.run(); }), c.printed);
        EXPECT_EQ(result, c.result);
        // The zero value is no answer: the call outcome says so.
        EXPECT_EQ(serviceclient::lastCallStatus(),
                  std::string(c.what) == "getNvodReferenceServicesInfo" ? INVALID_OPERATION : NO_INIT);
    }
    EXPECT_EQ(info.number, 77);  // output arguments untouched
    // 9 is the last value given to ci above.
    EXPECT_EQ(ci.m_u32ID, 9);
    EXPECT_EQ(name, String8("kept"));
    cm->disconnect();  // nothing to do, nothing sent
}

}  // namespace
