// Every command family against every service that fails it, in simulated
// time: each of the five services missing at start-up, dead before the
// command, dying at its last call of the command, or answering false (0) to
// everything. A call that fails ends the command with false and one line
// naming the service and the call; an answer of false is an answer (no such
// line) and gets the verdict the command gives it. Every command ends within
// the scan bound, and the next command, on a healthy set, runs and passes.
#include "CaptureStdout.h"
#include "FakeTv.h"
#include "SimulatedSuiteClock.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <atclient/AT_CmdManager.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

class LogRecorder : public AT_CmdManager {
public:
    void WriteLog(const char*, bool) override {}
    void FlushLog() override {}
    void CmdReceiver() override {}
    AT_TestSuiteManager* CreateTestSuiteManager() override { return nullptr; }
};

const std::vector<FakeProgramme> kDtv = {{1, 1, "First HD", 506000}, {2, 1, "Second HD", 506000}};
const std::vector<FakeProgramme> kAtv = {{2, 0, "ATV-E2", 48250}, {3, 0, "ATV-E5", 175250}};

struct Command {
    const char* family;
    int code;
    int p0;
    bool atv;   // the analogue list is the set's
    int route;  // the set's digital route
};

const Command kCommands[] = {
    {"source 17 1 28", 1, 28, false, 0},
    {"source 17 1 1", 1, 1, true, 0},
    {"source 17 8", 8, 0, false, 0},
    {"source and signal 17 2", 2, 0, false, 0},
    {"route 17 88", 88, 0, false, 0},
    {"route 17 89 1", 89, 1, false, 0},
    {"count 17 44", 44, 0, true, 0},
    {"count 17 45", 45, 0, false, 0},
    {"signal check 17 28", 28, 0, false, 0},
    {"signal check 17 29", 29, 0, true, 0},
    {"signal check 17 92", 92, 0, false, 0},
    {"scan 17 3 terrestrial", 3, 25, false, 0},
    {"scan 17 3 cable", 3, 25, false, 1},
    {"scan 17 4", 4, 9, true, 0},
    {"manual tuning 17 12", 12, 200, true, 0},
    {"channel change 17 31", 31, 0, false, 0},
    {"channel change 17 33", 33, 0, true, 0},
};

// Answers of false (0) that a command takes as a verdict of true, as the
// operations lay down: a refused country only says so, an empty list still
// counts, the route 0 is a route like others, a scan does not look at its
// source switch nor at the first service after it, the digital auto scan
// request has no answer, and the analogue check only counts unstable
// programmes.
const std::set<std::pair<std::string, int>> kFalseAnswersThatPass = {
    {"route 17 88", AT_ServiceManager::EN_AT_SERVICE_TV_MANAGER},
    {"count 17 44", AT_ServiceManager::EN_AT_SERVICE_CHANNEL_MANAGER},
    {"count 17 45", AT_ServiceManager::EN_AT_SERVICE_CHANNEL_MANAGER},
    {"scan 17 3 terrestrial", AT_ServiceManager::EN_AT_SERVICE_PLAYER},
    {"scan 17 3 terrestrial", AT_ServiceManager::EN_AT_SERVICE_CHANNEL_MANAGER},
    {"scan 17 3 cable", AT_ServiceManager::EN_AT_SERVICE_PLAYER},
    {"scan 17 3 cable", AT_ServiceManager::EN_AT_SERVICE_CHANNEL_MANAGER},
    {"scan 17 4", AT_ServiceManager::EN_AT_SERVICE_PLAYER},
    {"source 17 1 1", AT_ServiceManager::EN_AT_SERVICE_CHANNEL_MANAGER},
    {"signal check 17 29", AT_ServiceManager::EN_AT_SERVICE_PLAYER},
    {"scan 17 3 terrestrial", AT_ServiceManager::EN_AT_SERVICE_SCAN_MANAGER},
    {"scan 17 3 terrestrial", AT_ServiceManager::EN_AT_SERVICE_TV_MANAGER},
    {"scan 17 3 cable", AT_ServiceManager::EN_AT_SERVICE_TV_MANAGER},
    {"scan 17 4", AT_ServiceManager::EN_AT_SERVICE_TV_MANAGER},
};

const char* const kFaultNames[] = {"none", "missing at start", "dies before the command",
                                   "dies during the command", "answers false"};

class FaultTable : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFacade = xSrvMGR;
        mSavedManager = AT_CmdManager::m_instance;
        AT_CmdManager::m_instance = &mManager;
    }
    void TearDown() override {
        xSrvMGR = mSavedFacade;
        AT_CmdManager::m_instance = mSavedManager;
        AT_ServiceManager::bIsWaitEvent = false;
    }

    // A fresh set for the command; a scan ends 3 s after its start.
    static void prepare(FakeTv& tv, const Command& c) {
        tv.list = c.atv ? kAtv : kDtv;
        tv.source = c.atv ? EN_AT_INPUT_SOURCE_ATV : EN_AT_INPUT_SOURCE_DTV;
        tv.route = c.route;
        tv.scanEndsAfterUs = 3000000;
    }

    struct Run {
        bool result;
        std::string output;
        long long tookUs;
        int calls[AT_ServiceManager::EN_AT_SERVICE_COUNT];
    };

    Run run(FakeTv& tv, TestSuite_Direct_Cmd_VELA& suite, const Command& c) {
        xSrvMGR = &tv;
        AT_ServiceManager::bIsWaitEvent = false;
        AT_CMD cmd = {};
        cmd.iCmdType = 17;
        cmd.iCmd = c.code;
        cmd.pnCmdPara[0] = c.p0;
        Run r{};
        const long long start = simclock::NowUs();
        r.output = testsupport::captureStdout([&] { r.result = suite.ProcessATCommand(cmd); });
        r.tookUs = simclock::NowUs() - start;
        for (int s = 0; s < AT_ServiceManager::EN_AT_SERVICE_COUNT; ++s) r.calls[s] = tv.callsTo[s];
        return r;
    }

    LogRecorder mManager;
    AT_ServiceManager* mSavedFacade = nullptr;
    AT_CmdManager* mSavedManager = nullptr;
};

TEST_F(FaultTable, EveryFailedCallEndsItsCommandFalseWithALineAndTheNextCommandRuns) {
    int cells = 0;
    for (const Command& c : kCommands) {
        // What the command asks of each service on a healthy set.
        simclock::Reset();
        Run healthy;
        {
            FakeTv tv;
            prepare(tv, c);
            TestSuite_Direct_Cmd_VELA suite;
            healthy = run(tv, suite, c);
        }
        const bool expectedHealthy = c.code != 12;  // manual tuning always fails
        EXPECT_EQ(healthy.result, expectedHealthy) << c.family << "\n" << healthy.output;

        for (int s = 0; s < AT_ServiceManager::EN_AT_SERVICE_COUNT; ++s) {
            const auto service = static_cast<AT_ServiceManager::EN_AT_TV_SERVICE>(s);
            if (healthy.calls[s] == 0) continue;  // the command does not use it
            for (FakeFault fault : {FakeFault::Missing, FakeFault::DiesBefore, FakeFault::DiesDuring,
                                    FakeFault::AnswersFalse}) {
                const std::string name = AT_ServiceManager::serviceName(service);
                SCOPED_TRACE(std::string(c.family) + ", " + name + " " + kFaultNames[static_cast<int>(fault)]);
                ++cells;
                simclock::Reset();
                FakeTv tv;
                prepare(tv, c);
                tv.fault[s] = fault;
                tv.dieAtCall[s] = healthy.calls[s];  // dies at its last call
                TestSuite_Direct_Cmd_VELA suite;
                const Run faulty = run(tv, suite, c);

                // It ends: within what the healthy run took plus the scan bound.
                EXPECT_LE(faulty.tookUs, healthy.tookUs + (kScanEventTimeoutS + 2) * 1000000ll);
                const std::string failedLine = "autotest: " + name + " ";
                const bool reported = faulty.output.find(failedLine) != std::string::npos &&
                                      faulty.output.find(" failed: ") != std::string::npos;
                if (fault == FakeFault::AnswersFalse) {
                    EXPECT_EQ(faulty.output.find(" failed: "), std::string::npos) << faulty.output;
                    const bool passes = kFalseAnswersThatPass.count({c.family, s}) != 0;
                    EXPECT_EQ(faulty.result, passes && expectedHealthy) << faulty.output;
                } else {
                    EXPECT_FALSE(faulty.result) << faulty.output;
                    EXPECT_TRUE(reported) << faulty.output;
                    const char* reason = fault == FakeFault::Missing ? "not connected\n" : "the service is gone\n";
                    EXPECT_NE(faulty.output.find(reason), std::string::npos) << faulty.output;
                }

                // The service is back: the same suite takes the next command.
                tv.fault[s] = FakeFault::None;
                tv.dead[s] = false;
                prepare(tv, c);
                const Run next = run(tv, suite, c);
                EXPECT_EQ(next.result, expectedHealthy) << next.output;
                EXPECT_EQ(next.output.find(" failed: "), std::string::npos) << next.output;
            }
        }
    }
    // 17 commands; cells where a command uses a service, times four faults.
    EXPECT_GT(cells, 0);
    RecordProperty("cells", cells);
    printf("fault table: %d cells\n", cells);
}

}  // namespace
