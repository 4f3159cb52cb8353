// The shipped agent at work against the simulated TV, as a test host sees it:
// start-up with a service missing, a digital signal check, both scans ending
// by their progress events, and a scan whose player dies while it waits.
#include "AgentSandbox.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

namespace {

using testsupport::AgentSandbox;
using testsupport::kCommandTimeout;
using testsupport::kEventTimeout;
using namespace std::chrono_literals;

TV_USE_PRIVATE_BINDER_DIR();

// Printed once the agent has made its FIFO and written its start-up markers, so seeing it means
// commands can be sent.
const char kLoopStart[] = "######auto test loop start##########\n";

class AgentAtWork : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so no test needs its own check
    // for a missing sandbox.
    void SetUp() override {
        std::string why;
        if (!AgentSandbox::Available(&why)) GTEST_SKIP() << why;
    }

    // Has to stay void, because the ASSERT macros return without a value. The loop line is awaited
    // before OpenFifo because the agent makes its FIFO during start-up.
    void startAll(const std::string& scenario) {
        ASSERT_TRUE(mAgent.Start(mTv, scenario)) << mTv.output();
        ASSERT_TRUE(mAgent.WaitForOutput(kLoopStart, kEventTimeout)) << mAgent.Output();
        ASSERT_TRUE(mAgent.OpenFifo()) << mAgent.Output();
    }

    // Sends one command and waits for its result line; returns what the
    // command printed, the result line included.
    std::string run(const std::string& command, std::chrono::milliseconds timeout = kCommandTimeout) {
        // Taken before the write, so a result left by an earlier run of the same command cannot
        // satisfy the wait, and a fast answer is not missed.
        const size_t mark = mAgent.Mark();
        // The closing quote and space end the match at the whole command: waiting for "17 4" does
        // not accept the result of "17 4 9".
        const std::string result = "autotest: result \"" + command + "\" ";
        EXPECT_TRUE(mAgent.Write(command + "\n"));
        EXPECT_TRUE(mAgent.WaitForOutput(result, timeout, mark)) << mAgent.OutputSince(mark);
        // and the rest of its line
        for (int i = 0; i < 100; ++i) {
            // The wait above ends at the prefix, while the verdict and time may arrive in a later
            // piece of output. This polls for the newline for about one second at most (100 times
            // 10 ms), and gives up at once if the prefix never came.
            const std::string out = mAgent.OutputSince(mark);
            const size_t at = out.find(result);
            if (at == std::string::npos || out.find('\n', at) != std::string::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        return mAgent.OutputSince(mark);
    }

    // Accepts a line such as: autotest: result "17 45" false 1.002 s. The command goes into the
    // pattern unescaped, so it must hold no regex metacharacters; digits and spaces are fine.
    static bool resultIs(const std::string& output, const std::string& command, bool result) {
        return std::regex_search(output, std::regex("autotest: result \"" + command + "\" " +
                                                    (result ? "true" : "false") + " [0-9]+\\.[0-9]{3} s\n"));
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Declared before mAgent so that it is destroyed after it: the simulated TV outlives the agent
    // started against it.
    testsupport::SimulatedTv mTv;
    AgentSandbox mAgent;
};

// Every service but the missing one dies on its first connect, so contacting
// one after the missing service would show in the simulated TV's lines.
struct MissingCase {
    const char* missing;
    // Without a newline, since the agent prints its next message straight after it.
    const char* message;
    std::vector<const char*> present;
};

class AgentStartUp : public AgentAtWork, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(AgentStartUp, StopsAtTheFirstMissingServiceWithItsMessageOnly) {
    const MissingCase& c = GetParam();
    std::string services, faults;
    for (const char* s : c.present) {
        services += std::string(services.empty() ? "" : ", ") + "\"" + s + "\"";
    }
    // The order matters: only entries after the missing one get a fault. With orvan.PlayerImpl
    // missing, those are orvan.channelManager and orvan.TimerManager, while the two before it stay
    // healthy so that start-up can get past them.
    const char* const later[] = {"orvan.ScanManagerImpl", "orvan.TvManager", "orvan.PlayerImpl",
                                 "orvan.channelManager", "orvan.TimerManager"};
    bool afterMissing = false;
    for (const char* s : later) {
        if (std::string(s) == c.missing) {
            afterMissing = true;
        } else if (afterMissing) {
            faults += std::string(faults.empty() ? "" : ", ") + R"({"kind": "serviceDies", "service": ")" + s +
                      R"(", "onCall": "connect"})";
        }
    }
    startAll(R"({"services": [)" + services + R"(], "faults": [)" + faults + "]}");
    const std::string out = mAgent.Output();
    // Joining both texts proves that nothing, such as a second failure message, is printed between
    // the missing service's message and the making of the FIFO.
    EXPECT_NE(out.find(std::string(c.message) + "make autotest fifo OK \n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Fail to connect"), 1) << out;
    // A faulted service dies when it is connected to, so this word would show that start-up went
    // on past the missing one.
    EXPECT_EQ(mTv.output().find("died"), std::string::npos) << mTv.output();

    // The commands run all the same; one that needs a service start-up never
    // reached contacts it then (here it dies on its connect) and fails, with
    // the line that says so, instead of counting 0.
    const std::string counted = run("17 45");
    EXPECT_TRUE(resultIs(counted, "17 45", false)) << counted;
    EXPECT_NE(counted.find("autotest: orvan.channelManager getProgramCount failed: not connected"),
              std::string::npos)
        << counted;
    EXPECT_EQ(counted.find("serviceNum="), std::string::npos) << counted;
}

// The name generator skips the six characters of "orvan.", because a dot is not allowed in a gtest
// parameter name.
INSTANTIATE_TEST_SUITE_P(
    Missing, AgentStartUp,
    ::testing::Values(MissingCase{"orvan.ScanManagerImpl", "Fail to connect to ScanManagerImpl service.",
                                  {"orvan.TvManager", "orvan.PlayerImpl", "orvan.channelManager", "orvan.TimerManager"}},
                      MissingCase{"orvan.PlayerImpl", "Fail to connect to pPlayerImpl service.",
                                  {"orvan.ScanManagerImpl", "orvan.TvManager", "orvan.channelManager",
                                   "orvan.TimerManager"}}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.missing + 6); });

// Programmes 1 and 2 become stable after 300 ms and programme 3 never does, which gives the
// digital check both outcomes in one run.
const char* const kThreeProgrammes = R"({
  "input": { "source": "DTV" },
  "zap": { "showsAfterMs": 200 },
  "dtv": { "programmes": [
    { "number": 1, "name": "First HD", "frequencyKHz": 506000, "stableAfterMs": 300 },
    { "number": 2, "name": "Second HD", "frequencyKHz": 506000, "stableAfterMs": 300 },
    { "number": 3, "name": "Far Away", "frequencyKHz": 858000, "signalStable": false } ] },
  "scans": {
    "atv": { "eventIntervalMs": 150, "events": 4 },
    "dtv": { "eventIntervalMs": 150, "events": 4 } }
})";

TEST_F(AgentAtWork, DigitalCheckReportsTheProgrammeThatNeverLocks) {
    startAll(kThreeProgrammes);
    const std::string check = run("17 28");
    // Each line is looked for on its own, so their order is not checked. The bracketed index
    // counts from 0, so [2] is programme number 3, and one failure among three programmes reads
    // 1(3).
    for (const char* line : {"serviceNum=3\n", "DTV serviceNum=3\n", "<CI><Current Program Info><Name>[1] :Second HD\n",
                             "u32Number: 3 IsSignalStable() fail *****\n",
                             "<CI><Current Program Info><Frequency>[2] :858000\n",
                             "<CI><Current Program Info><Name>[0] :First HD\n", "Incorrect service number: 1(3)*****\n"})
        EXPECT_NE(check.find(line), std::string::npos) << line << " in\n" << check;
    // One for each of the two programmes that lock; the third adds none.
    EXPECT_EQ(count(check, ": Unmute"), 2) << check;
    EXPECT_TRUE(resultIs(check, "17 28", false)) << check;

    // Command 92 stays on the first programme that locks.
    const std::string select = run("17 92");
    EXPECT_EQ(count(select, ": Unmute"), 1) << select;
    EXPECT_TRUE(resultIs(select, "17 92", true)) << select;
}

TEST_F(AgentAtWork, BothScansEndByTheirProgressEvents) {
    startAll(kThreeProgrammes);
    const std::string atv = run("17 4 9");
    EXPECT_NE(atv.find("###before lock\n"), std::string::npos) << atv;
    EXPECT_NE(atv.find("u8Percent = 100\n"), std::string::npos) << atv;
    EXPECT_NE(atv.find("###after lock\n"), std::string::npos) << atv;
    EXPECT_TRUE(resultIs(atv, "17 4 9", true)) << atv;

    const std::string dtv = run("17 3 9");
    EXPECT_NE(dtv.find("enScanStatus = 8\n"), std::string::npos) << dtv;
    // Comparing positions shows that the scan's wait was ended by this event and not before it.
    EXPECT_LT(dtv.find("enScanStatus = 8\n"), dtv.find("###after lock\n")) << dtv;
    EXPECT_TRUE(resultIs(dtv, "17 3 9", true)) << dtv;
}

TEST_F(AgentAtWork, PlayerKilledDuringAScanEndsTheWaitAndTheAgentGoesOn) {
    // With neverEnds the scan cannot finish by itself, so the player's death is what has to end
    // the wait.
    startAll(R"({"scans": {"dtv": {"eventIntervalMs": 200, "events": 8, "neverEnds": true}}})");
    const size_t mark = mAgent.Mark();
    // Written directly instead of through run(), which would block until the result line and leave
    // no moment for the kill.
    ASSERT_TRUE(mAgent.Write("17 3 9\n"));
    // Makes sure the kill lands while the agent is already waiting, not before the scan has begun.
    ASSERT_TRUE(mAgent.WaitForOutput("DTV Scan Waiting Event...\n", kEventTimeout, mark)) << mAgent.OutputSince(mark);
    ASSERT_EQ(mTv.control("kill orvan.PlayerImpl"), 0);
    ASSERT_TRUE(mAgent.WaitForOutput("autotest: result \"17 3 9\" false", kEventTimeout, mark)) << mAgent.OutputSince(mark);
    const std::string scan = mAgent.OutputSince(mark);
    EXPECT_NE(scan.find("DTV Scan stopped: the player service is gone, the scan end cannot arrive\n"),
              std::string::npos)
        << scan;
    EXPECT_EQ(scan.find("###after lock"), std::string::npos) << scan;

    // The next command is taken; a scan now fails at once.
    EXPECT_TRUE(resultIs(run("17 45"), "17 45", true));
    const std::string again = run("17 4 9");
    // The player is not restarted, so the scan has to fail before it starts to wait; otherwise
    // this line would be printed.
    EXPECT_EQ(again.find("ATV Scan Waiting Event..."), std::string::npos) << again;
    EXPECT_TRUE(resultIs(again, "17 4 9", false)) << again;
}

}  // namespace
