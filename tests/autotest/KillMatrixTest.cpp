// The shipped agent while the set's services are killed under it: each
// service's process gets SIGKILL in the middle of a fast query, a signal
// check, a scan wait and a channel change, or just before a query too short
// to be caught in the middle. A command that needs the killed
// service ends false, with the line naming the cause; one that does not runs
// on. The agent stays alive, and once the service is restarted the next
// command that needs it passes. Prints the time from each kill to the
// command's result line.
#include "AgentSandbox.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

namespace {

using testsupport::AgentSandbox;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TV_USE_PRIVATE_BINDER_DIR();

const char* const kScenario = R"({
  "input": { "source": "DTV" },
  "zap": { "showsAfterMs": 200 },
  "atv": { "programmes": [
    { "number": 2, "name": "ATV-E2", "frequencyKHz": 48250 },
    { "number": 3, "name": "ATV-E5", "frequencyKHz": 175250 } ] },
  "dtv": { "programmes": [
    { "number": 1, "name": "First HD", "frequencyKHz": 506000, "stableAfterMs": 300 },
    { "number": 2, "name": "Second HD", "frequencyKHz": 506000, "stableAfterMs": 300 },
    { "number": 3, "name": "News 24", "frequencyKHz": 522000, "stableAfterMs": 300 } ] },
  "scans": {
    "atv": { "eventIntervalMs": 300, "events": 12 },
    "dtv": { "eventIntervalMs": 300, "events": 12 } }
})";

struct Cell {
    const char* phase;
    const char* command;
    std::chrono::milliseconds killAfter;  // after the command is written; 0: before
    const char* service;
    bool result;          // what the command answers with the service killed
    const char* line;     // a line it must print ("" for none)
    const char* next;     // a command that needs the service, after its restart
};

const Cell kMatrix[] = {
    {"fast query", "17 1 28", 300ms, "orvan.TvManager", false, "autotest: orvan.TvManager setInputSource failed",
     "17 8"},
    {"fast query", "17 1 28", 300ms, "orvan.PlayerImpl", false,
     "autotest: orvan.PlayerImpl playCurrentProgram failed", "17 89 0"},
    {"fast query", "17 45", 0ms, "orvan.channelManager", false,
     "autotest: orvan.channelManager getProgramCount failed", "17 45"},
    {"fast query", "17 45", 0ms, "orvan.TimerManager", true, "", "17 45"},
    {"signal check", "17 28", 3000ms, "orvan.channelManager", false,
     "autotest: orvan.channelManager getProgramInfo failed", "17 45"},
    {"signal check", "17 28", 3000ms, "orvan.PlayerImpl", false, "autotest: orvan.PlayerImpl isSignalStable failed",
     "17 89 0"},
    {"signal check", "17 28", 3000ms, "orvan.TvManager", true, "", "17 8"},
    {"scan wait", "17 4 9", 2500ms, "orvan.ScanManagerImpl", false,
     "ATV Scan stopped: the scan manager service is gone, the scan end cannot arrive", "17 4 9"},
    {"scan wait", "17 3 9", 2500ms, "orvan.PlayerImpl", false,
     "DTV Scan stopped: the player service is gone, the scan end cannot arrive", "17 3 9"},
    {"scan wait", "17 3 9", 2500ms, "orvan.TvManager", true, "", "17 8"},
    {"scan wait", "17 4 9", 2500ms, "orvan.TimerManager", true, "", "17 45"},
    {"channel change", "17 33", 4000ms, "orvan.channelManager", false,
     "autotest: orvan.channelManager programDown failed", "17 45"},
    {"channel change", "17 31", 4000ms, "orvan.channelManager", false,
     "autotest: orvan.channelManager getProgramInfo failed", "17 45"},
};

class KillMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!AgentSandbox::Available(&why)) GTEST_SKIP() << why;
    }

    // Waits for the command's whole result line after mark; returns the output.
    std::string waitResult(const std::string& command, size_t mark, std::chrono::milliseconds timeout) {
        const std::string result = "autotest: result \"" + command + "\" ";
        EXPECT_TRUE(mAgent.WaitForOutput(result, timeout, mark)) << mAgent.OutputSince(mark);
        for (int i = 0; i < 100; ++i) {
            const std::string out = mAgent.OutputSince(mark);
            const size_t at = out.find(result);
            if (at == std::string::npos || out.find('\n', at) != std::string::npos) break;
            std::this_thread::sleep_for(5ms);
        }
        return mAgent.OutputSince(mark);
    }

    std::string run(const std::string& command) {
        const size_t mark = mAgent.Mark();
        EXPECT_TRUE(mAgent.Write(command + "\n"));
        return waitResult(command, mark, testsupport::kCommandTimeout);
    }

    static bool resultIs(const std::string& output, const std::string& command, bool result) {
        return std::regex_search(output, std::regex("autotest: result \"" + command + "\" " +
                                                    (result ? "true" : "false") + " [0-9]+\\.[0-9]{3} s\n"));
    }

    testsupport::SimulatedTv mTv;
    AgentSandbox mAgent;
};

TEST_F(KillMatrix, EveryKillEndsWhatNeedsTheServiceAndTheRestartBringsItBack) {
    ASSERT_TRUE(mAgent.Start(mTv, kScenario)) << mTv.output();
    ASSERT_TRUE(mAgent.WaitForOutput("######auto test loop start##########\n", testsupport::kEventTimeout)) << mAgent.Output();
    ASSERT_TRUE(mAgent.OpenFifo()) << mAgent.Output();
    const pid_t agent = mAgent.Pid();

    for (const Cell& c : kMatrix) {
        SCOPED_TRACE(std::string(c.phase) + ": " + c.command + ", " + c.service + " killed");
        const size_t mark = mAgent.Mark();
        // A count is one call: a kill some time after writing it may land
        // after the call is done, so such a command is written after the kill.
        if (c.killAfter > 0ms) {
            ASSERT_TRUE(mAgent.Write(std::string(c.command) + "\n"));
            std::this_thread::sleep_for(c.killAfter);
        }
        ASSERT_EQ(mTv.control(std::string("kill ") + c.service), 0);
        const Clock::time_point killed = Clock::now();
        if (c.killAfter == 0ms) {
            ASSERT_TRUE(mAgent.Write(std::string(c.command) + "\n"));
        }
        // Bounded: a scan's silence bound and then some; the long zap tests
        // end at their first failed call.
        const std::string out = waitResult(c.command, mark, 90s);
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
        EXPECT_TRUE(resultIs(out, c.command, c.result)) << out;
        if (*c.line != '\0') {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        EXPECT_EQ(kill(agent, 0), 0) << "the agent is gone";
        printf("kill matrix: %-14s %-7s %-22s -> %s, %lld ms from the kill to the result line\n", c.phase,
               c.command, c.service, c.result ? "true" : "false", ms);

        ASSERT_EQ(mTv.control(std::string("restart ") + c.service), 0);
        // Registered once at launch and once per restart so far.
        int lives = 1;
        for (const Cell* k = kMatrix; k <= &c; ++k) lives += std::string(k->service) == c.service;
        ASSERT_TRUE(mTv.waitForOutput(std::string("tvsim: ") + c.service + " registered", testsupport::kEventTimeoutMs, lives))
            << mTv.output() << mTv.threadReport();
        const std::string next = run(c.next);
        EXPECT_TRUE(resultIs(next, c.next, true)) << next;
    }
    EXPECT_EQ(kill(agent, 0), 0) << "the agent is gone";
}

}  // namespace
