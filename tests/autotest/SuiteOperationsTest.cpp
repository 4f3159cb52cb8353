// The suite's operations against a fake TV in simulated time: what each
// command prints, writes to the autotest log, asks of the TV, waits and
// returns.
#include "CaptureStdout.h"
#include "FakeTv.h"
#include "SimulatedSuiteClock.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <atclient/AT_CmdManager.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Stands in for the program's AT_CmdManager and keeps the autotest log in memory. The fixture
// makes it the global instance, so what a command writes to the log while it runs lands in mLog,
// where the test compares it with the case's expected text.
class LogRecorder : public AT_CmdManager {
public:
    // Grows over one case only: gtest builds a new fixture, and with it a new recorder, for each
    // case.
    std::string mLog;
    // Texts are joined as they come, with no separator added, so the newline in an expected log
    // such as "DVBC\n" has to come from the suite itself. The flag is ignored.
    void WriteLog(const char* text, bool) override { mLog += text; }
    void FlushLog() override {}
    void CmdReceiver() override {}
    // No suite has to be created here: the fixture owns one and calls its ProcessATCommand
    // directly.
    AT_TestSuiteManager* CreateTestSuiteManager() override { return nullptr; }
};

// Joins copies with nothing between them. Expected call lists end in no blank, so cases with 30
// rounds repeat 29 of them with a trailing blank and write the last one out without it. Zero or a
// negative count gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The waits of a run, counted: "usleep 2000000 x6 sleep 1 x3".
std::string waitSummary(const std::vector<std::string>& waits) {
    // Only neighbouring equal waits are merged, so the order of a run stays visible: one "usleep
    // 1000000" followed by three "sleep 1" becomes "usleep 1000000 x1 sleep 1 x3", while a wait
    // that returns after a different one starts a new group.
    std::string all;
    for (size_t i = 0; i < waits.size();) {
        // Starts at i itself, so the scan below matches at least one entry and the outer loop is
        // sure to move on. When it stops, j is one past the end of the run and j - i is its
        // length.
        size_t j = i;
        while (j < waits.size() && waits[j] == waits[i]) ++j;
        // The brackets are needed because ?: binds more weakly than +. They put a blank before
        // each group but the first, so the result compares equal to text written by hand.
        all += (all.empty() ? "" : " ") + waits[i] + " x" + std::to_string(j - i);
        i = j;
    }
    // No waits give an empty string, which is what the test compares with when a case says "-".
    return all;
}

// Each entry gives the number, the service type, the name and the frequency. The first two share
// 506000 and the third is on 522000. The first entry is the programme on screen when a case
// starts, so a walk through the list zaps to index 1, then 2, then back to 0.
const std::vector<FakeProgramme> kThreeDtv = {
    {1, 1, "First HD", 506000},
    {2, 1, "Second HD", 506000},
    {3, 1, "News 24", 522000},
};

// A fifth value of false makes the signal check fail for that programme. Here that is so for
// numbers 3 and 5, at indexes 1 and 3, hence the "Incorrect Service number: 2" of the case that
// walks the whole list.
const std::vector<FakeProgramme> kFourAtv = {
    {2, 0, "ATV-E2", 48250},
    {3, 0, "ATV-E5", 175250, false},
    {4, 0, "ATV-E9", 203250},
    {5, 0, "ATV-S21", 303250, false},
};

// The lines of the first zap away from programme 1. The stamp 250 is the simulated start of
// 1000250000 us in milliseconds, with the leading 1000 seconds not shown. It fits only a zap made
// before any wait; after one wait of 2 s the stamp reads 2250.
const char* const kDtvZap1 =
    "\33[0;35m[DTV channel change][250] Zapping  start   \33[0m\n"
    "iPreServiceType=1\n"
    "iPreServiceNumr=1\n";

// One row of the tables below: how the fake TV is prepared, the command to run and what must be
// seen of it. The members with defaults stand last, so a row can leave them out.
struct SuiteCase {
    const char* name;
    // Changes the fake after the fixture has made it and before the command runs. It may be
    // nullptr when the fake's initial state will do.
    std::function<void(FakeTv&)> setUp;
    int code;
    // Goes into the command's first parameter. Its meaning depends on the command: the input
    // source for 1, the country for 3 and 4, the route for 89.
    int p0;
    bool result;
    std::string output;  // the console, exactly
    // Unlike waits and calls, this is compared in each case: leaving it out demands that the
    // command writes nothing to the log.
    std::string log = "";
    // Since an empty text already means that the waits are not checked, a run that must not wait
    // at all needs the separate mark "-".
    std::string waits = "";  // waitSummary; empty: not checked, "-": none
    std::string calls = "";  // FakeTv::takeCalls; empty: not checked, "-": none
};

// Puts the fake TV and the log recorder in the places where the suite looks for the real ones, and
// restores those afterwards. These places are global, as are the simulated clock and the wait
// flag, so whatever a case left behind in them would reach the next one.
class SuiteOperations : public ::testing::TestWithParam<SuiteCase> {
protected:
    void SetUp() override {
        // Comes before the fake is made because Reset also drops the OnWait hook: a hook installed
        // earlier would be lost, and a start time read earlier would belong to the previous case.
        simclock::Reset();
        mTv = new FakeTv();
        // The old pointer has to be saved before the next line overwrites it, or TearDown would
        // have nothing to restore.
        mSavedFacade = xSrvMGR;
        xSrvMGR = mTv;
        mSavedManager = AT_CmdManager::m_instance;
        // Points into this fixture, so it holds only while the fixture lives. TearDown must put
        // the old instance back before gtest destroys the object.
        AT_CmdManager::m_instance = &mManager;
        // A static flag, cleared here and again in TearDown, so that a scan which ended while
        // still waiting cannot affect another case or test.
        AT_ServiceManager::bIsWaitEvent = false;
    }
    void TearDown() override {
        // The global pointers are restored before the fake is deleted, so at no moment does
        // xSrvMGR point at freed memory.
        xSrvMGR = mSavedFacade;
        AT_CmdManager::m_instance = mSavedManager;
        delete mTv;
        AT_ServiceManager::bIsWaitEvent = false;
    }

    // Runs one command through the suite, returning its result and handing back the console text
    // through output. Only the code and the first parameter vary between cases.
    bool run(int code, int p0, std::string* output) {
        // Zeroes the whole command first, so the parameters a case does not set have a known value
        // instead of whatever was on the stack.
        AT_CMD cmd = {};
        cmd.iCmdType = 17;
        cmd.iCmd = code;
        cmd.pnCmdPara[0] = p0;
        // The lambda stores the result here by reference because captureStdout's own return value
        // is the captured text.
        bool result = false;
        *output = testsupport::captureStdout([&] { result = mSuite.ProcessATCommand(cmd); });
        return result;
    }

    // Owned by the fixture: created in SetUp and deleted in TearDown, so it is null only outside
    // those two.
    FakeTv* mTv = nullptr;
    // Built with the fixture, that is, before SetUp resets the clock and installs the fake TV.
    TestSuite_Direct_Cmd_VELA mSuite;
    LogRecorder mManager;
    AT_ServiceManager* mSavedFacade = nullptr;
    AT_CmdManager* mSavedManager = nullptr;
};

// Prepares the fake, runs the command once and then compares each thing it left behind. The checks
// are EXPECTs, so one wrong text does not hide a difference in the log, the waits or the calls.
TEST_P(SuiteOperations, PrintsLogsWaitsAndReturnsAsLaidDown) {
    const SuiteCase& c = GetParam();
    // Calling an empty std::function throws, and rows such as SourceSwitchReadBack pass nullptr
    // here.
    if (c.setUp) c.setUp(*mTv);
    std::string output;
    // This is the call that fills output, the log, the waits and the fake's calls, so it has to
    // stay ahead of the comparisons below.
    EXPECT_EQ(run(c.code, c.p0, &output), c.result);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(mManager.mLog, c.log);
    if (!c.waits.empty()) {
        // Turns "-" into the empty string that waitSummary gives for a run without waits.
        // ManualDtvFailsAtOnce uses this to show that the command fails without taking any time.
        EXPECT_EQ(waitSummary(simclock::Waits()), c.waits == "-" ? "" : c.waits);
    }
    if (!c.calls.empty()) {
        EXPECT_EQ(mTv->takeCalls(), c.calls == "-" ? "" : c.calls);
    }
}

// Takes the list by value, so the shared constants are copied and a case may alter its own
// entries. It replaces the whole list, so a change such as tv.list[2].stable = false has to come
// after this call.
void dtvList(FakeTv& tv, std::vector<FakeProgramme> list) {
    tv.list = std::move(list);
    tv.source = EN_AT_INPUT_SOURCE_DTV;
}

// The zap line of the channel change commands carries no time stamp, unlike the one in kDtvZap1,
// so the same text can be repeated for all 30 rounds.
const std::string kChannelChangeDtv = "\33[0;35m[DTV channel change] Zapping  start   \33[0m\n";

// Cases for the checks of the list, the source and the route. A zap is looked at after 2 s, so
// stamps climb 250, 2250, 4250, and a zap that has not shown is queried again every 2 s. The
// function at the end turns each row's name into the gtest name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Checks, SuiteOperations,
    ::testing::Values(
        // A list of one: the zap leads to the programme already on screen.
        SuiteCase{"DtvListOfOneLocks", [](FakeTv& tv) { dtvList(tv, {kThreeDtv[1]}); }, 28, 0, true,
                  "serviceNum=1\nDTV serviceNum=1\n"
                  "\33[0;35m[DTV channel change][250] Zapping  start   \33[0m\n"
                  "iPreServiceType=1\n"
                  "iPreServiceNumr=2\n"
                  "\33[0;31m[DTV channel change][2250] : Unmute\33[0;39m\n"
                  "<CI><Current Program Info><Name>[0] :Second HD\n"
                  "<CI><Current Program Info><Frequency>[0] :506000\n"
                  "HaveSignal() OK\n\n"
                  "<CI><CheckDigitalTV>[0] :0\n"
                  "Total Service number: 1\n"
                  "Incorrect Service number: 0\n",
                  "", "usleep 2000000 x1"},
        SuiteCase{"AtvListOfOneWithoutASignalIsSeenAndCounted",
                  [](FakeTv& tv) {
                      // Programme 3 alone, with an unstable signal. The walk wraps round to index
                      // 0, the programme it started on, counts it as incorrect and still returns
                      // true: command 29 reports unstable programmes without failing.
                      tv.list = {kFourAtv[1]};
                      tv.source = EN_AT_INPUT_SOURCE_ATV;
                  },
                  29, 0, true,
                  "serviceNum=1\nATV serviceNum=1\n"
                  "\33[0;35m[AUTO_TEST][ATV channel change][250] : Start Change\33[0m\n"
                  "iPreServiceType=0\n"
                  "iPreServiceNumr=3\n"
                  "u32Number: 3 IsSignalStable() fail *****\n"
                  "<CI><Current Program Info><Name>[0] :ATV-E5\n"
                  "<CI><Current Program Info><Frequency>[0] :175250\n"
                  "Total Service number: 1\n"
                  "Incorrect Service number: 1\n",
                  "", "usleep 2000000 x1"},
        SuiteCase{"DtvAllLock", [](FakeTv& tv) { dtvList(tv, kThreeDtv); }, 28, 0, true,
                  std::string("serviceNum=3\n"
                              "DTV serviceNum=3\n") +
                      kDtvZap1 +
                      "\33[0;31m[DTV channel change][2250] : Unmute\33[0;39m\n"
                      "<CI><Current Program Info><Name>[1] :Second HD\n"
                      "<CI><Current Program Info><Frequency>[1] :506000\n"
                      "\33[0;35m[DTV channel change][2250] Zapping  start   \33[0m\n"
                      "iPreServiceType=1\n"
                      "iPreServiceNumr=2\n"
                      "\33[0;31m[DTV channel change][4250] : Unmute\33[0;39m\n"
                      "<CI><Current Program Info><Name>[2] :News 24\n"
                      "<CI><Current Program Info><Frequency>[2] :522000\n"
                      "\33[0;35m[DTV channel change][4250] Zapping  start   \33[0m\n"
                      "iPreServiceType=1\n"
                      "iPreServiceNumr=3\n"
                      "\33[0;31m[DTV channel change][6250] : Unmute\33[0;39m\n"
                      "<CI><Current Program Info><Name>[0] :First HD\n"
                      "<CI><Current Program Info><Frequency>[0] :506000\n"
                      "HaveSignal() OK\n\n"
                      "<CI><CheckDigitalTV>[0] :0\n"
                      "<CI><CheckDigitalTV>[1] :0\n"
                      "<CI><CheckDigitalTV>[2] :0\n"
                      "Total Service number: 3\n"
                      "Incorrect Service number: 0\n",
                  "", "usleep 2000000 x3"},
        SuiteCase{"DtvOneNotStable",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // The last programme of the walk's middle step fails, yet the zap back to
                      // index 0 is still made. Command 28 then returns false with "1(3)", one bad
                      // out of three, and prints none of the CheckDigitalTV lines that a clean
                      // walk ends with.
                      tv.list[2].stable = false;
                  },
                  28, 0, false,
                  std::string("serviceNum=3\n"
                              "DTV serviceNum=3\n") +
                      kDtvZap1 +
                      "\33[0;31m[DTV channel change][2250] : Unmute\33[0;39m\n"
                      "<CI><Current Program Info><Name>[1] :Second HD\n"
                      "<CI><Current Program Info><Frequency>[1] :506000\n"
                      "\33[0;35m[DTV channel change][2250] Zapping  start   \33[0m\n"
                      "iPreServiceType=1\n"
                      "iPreServiceNumr=2\n"
                      "u32Number: 3 IsSignalStable() fail *****\n"
                      "<CI><Current Program Info><Name>[2] :News 24\n"
                      "<CI><Current Program Info><Frequency>[2] :522000\n"
                      "\33[0;35m[DTV channel change][4250] Zapping  start   \33[0m\n"
                      "iPreServiceType=1\n"
                      "iPreServiceNumr=3\n"
                      "\33[0;31m[DTV channel change][6250] : Unmute\33[0;39m\n"
                      "<CI><Current Program Info><Name>[0] :First HD\n"
                      "<CI><Current Program Info><Frequency>[0] :506000\n"
                      "Incorrect service number: 1(3)*****\n"},
        SuiteCase{"AtvFourWithTwoStableSucceedsAndCountsTheOthers",
                  [](FakeTv& tv) {
                      // The walk visits indexes 1, 2, 3 and 0. Numbers 3 and 5 fail the signal
                      // check, 4 and 2 pass it, and the four waits of 2 s take the stamp from 250
                      // to 8250.
                      tv.list = kFourAtv;
                      tv.source = EN_AT_INPUT_SOURCE_ATV;
                  },
                  29, 0, true,
                  "serviceNum=4\n"
                  "ATV serviceNum=4\n"
                  "\33[0;35m[AUTO_TEST][ATV channel change][250] : Start Change\33[0m\n"
                  "iPreServiceType=0\n"
                  "iPreServiceNumr=2\n"
                  "u32Number: 3 IsSignalStable() fail *****\n"
                  "<CI><Current Program Info><Name>[1] :ATV-E5\n"
                  "<CI><Current Program Info><Frequency>[1] :175250\n"
                  "\33[0;35m[AUTO_TEST][ATV channel change][2250] : Start Change\33[0m\n"
                  "iPreServiceType=0\n"
                  "iPreServiceNumr=3\n"
                  "\33[0;31m[AUTO_TEST][ATV channel change][4250] : Unmute\33[0;39m\n"
                  "<CI><Current Program Info><Name>[2] :ATV-E9\n"
                  "<CI><Current Program Info><Frequency>[2] :203250\n"
                  "\33[0;35m[AUTO_TEST][ATV channel change][4250] : Start Change\33[0m\n"
                  "iPreServiceType=0\n"
                  "iPreServiceNumr=4\n"
                  "u32Number: 5 IsSignalStable() fail *****\n"
                  "<CI><Current Program Info><Name>[3] :ATV-S21\n"
                  "<CI><Current Program Info><Frequency>[3] :303250\n"
                  "\33[0;35m[AUTO_TEST][ATV channel change][6250] : Start Change\33[0m\n"
                  "iPreServiceType=0\n"
                  "iPreServiceNumr=5\n"
                  "\33[0;31m[AUTO_TEST][ATV channel change][8250] : Unmute\33[0;39m\n"
                  "<CI><Current Program Info><Name>[0] :ATV-E2\n"
                  "<CI><Current Program Info><Frequency>[0] :48250\n"
                  "Total Service number: 4\n"
                  "Incorrect Service number: 2\n"},
        SuiteCase{"SelectDtvChannelStopsAtTheFirstStableWithoutItsNameLines",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // Makes the first zap's target fail, so command 92 has to go on to index 2.
                      // That one locks at 4250 and ends the command: index 0 is not tried, and the
                      // name lines appear only for the programme that failed.
                      tv.list[1].stable = false;
                  },
                  92, 0, true,
                  std::string("serviceNum=3\n"
                              "DTV serviceNum=3\n") +
                      kDtvZap1 +
                      "u32Number: 2 IsSignalStable() fail *****\n"
                      "<CI><Current Program Info><Name>[1] :Second HD\n"
                      "<CI><Current Program Info><Frequency>[1] :506000\n"
                      "\33[0;35m[DTV channel change][2250] Zapping  start   \33[0m\n"
                      "iPreServiceType=1\n"
                      "iPreServiceNumr=2\n"
                      "\33[0;31m[DTV channel change][4250] : Unmute\33[0;39m\n"},
        SuiteCase{"SelectDtvChannelWithNoneStableFails",
                  [](FakeTv& tv) {
                      // With two unstable programmes the walk tries index 1, then index 0, and
                      // finds nothing to stop at. "2(2)" is two failures out of two.
                      dtvList(tv, {{7, 1, "Far Away", 858000, false}, {8, 1, "Farther", 858000, false}});
                  },
                  92, 0, false,
                  "serviceNum=2\n"
                  "DTV serviceNum=2\n"
                  "\33[0;35m[DTV channel change][250] Zapping  start   \33[0m\n"
                  "iPreServiceType=1\n"
                  "iPreServiceNumr=7\n"
                  "u32Number: 8 IsSignalStable() fail *****\n"
                  "<CI><Current Program Info><Name>[1] :Farther\n"
                  "<CI><Current Program Info><Frequency>[1] :858000\n"
                  "\33[0;35m[DTV channel change][2250] Zapping  start   \33[0m\n"
                  "iPreServiceType=1\n"
                  "iPreServiceNumr=8\n"
                  "u32Number: 7 IsSignalStable() fail *****\n"
                  "<CI><Current Program Info><Name>[0] :Far Away\n"
                  "<CI><Current Program Info><Frequency>[0] :858000\n"
                  "Incorrect service number: 2(2)*****\n"},
        // A zap that shows only at the sixth query, 12 s after it, fails all the same.
        SuiteCase{"ZapSeenOnlyAtTheSixthQueryFails",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // 11 s falls between the fifth query, at 10 s, and the sixth, at 12 s.
                      tv.zapShowsAfterUs = 11000000;
                  },
                  28, 0, false,
                  std::string("serviceNum=3\n"
                              "DTV serviceNum=3\n") +
                      kDtvZap1 + "GetCurrProgramInfo is over Retry times, u8iCountNum 6\n",
                  "", "usleep 2000000 x6"},
        SuiteCase{"ZapSeenAtTheFifthQueryCounts",
                  [](FakeTv& tv) {
                      dtvList(tv, {{1, 1, "First HD", 506000}, {2, 1, "Second HD", 506000}});
                      // 9 s have passed by the fifth query, at 10 s, which is the last that
                      // counts. The stamp shows it: 250 + 5 x 2000 = 10250.
                      tv.zapShowsAfterUs = 9000000;
                  },
                  92, 0, true,
                  std::string("serviceNum=2\n"
                              "DTV serviceNum=2\n") +
                      kDtvZap1 + "\33[0;31m[DTV channel change][10250] : Unmute\33[0;39m\n",
                  "", "usleep 2000000 x5"},
        SuiteCase{"ZapThatNeverShows",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // Index 1 is the target of the first zap, so the command gives up there
                      // after its queries and the rest of the list is not visited. The output is
                      // the same as for a zap that shows too late.
                      tv.list[1].zapNeverShows = true;
                  },
                  28, 0, false,
                  std::string("serviceNum=3\n"
                              "DTV serviceNum=3\n") +
                      kDtvZap1 + "GetCurrProgramInfo is over Retry times, u8iCountNum 6\n"},
        SuiteCase{"EmptyList", [](FakeTv& tv) { dtvList(tv, {}); }, 28, 0, false,
                  "serviceNum=0\nNo service available!!\n", "", "", "getProgramCount(2)"},
        SuiteCase{"NegativeCountIsAnEmptyList",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // Makes the count disagree with the three programmes in the list. The count
                      // is printed as it came, and anything not above zero ends the command before
                      // the source is switched.
                      tv.programCount = -1;
                  },
                  29, 0, false, "serviceNum=-1\nNo service available!!\n", "", "", "getProgramCount(1)"},
        SuiteCase{"SourceSwitchRefused",
                  [](FakeTv& tv) {
                      dtvList(tv, kThreeDtv);
                      // The list is not empty, so the command gets past the count and fails at the
                      // switch. The expected calls end there, with no programme queried.
                      tv.refusedSources = {EN_AT_INPUT_SOURCE_DTV};
                  },
                  28, 0, false, "serviceNum=3\nSetInputSource Fail\n", "", "",
                  "getProgramCount(2) setInputSource(28)"},
        // Command 2 on HDMI: the source read and applied again, then only the
        // stability of its signal.
        SuiteCase{"HdmiSignalAtOnce", [](FakeTv& tv) { tv.source = EN_AT_INPUT_SOURCE_HDMI; }, 2, 0, false, "",
                  "", "usleep 1000000 x1", "getCurrentInputSource setInputSource(23) isSignalStable"},
        SuiteCase{"SourceSwitchReadBack", nullptr, 1, EN_AT_INPUT_SOURCE_HDMI, true, "", "", "usleep 1000000 x1",
                  "setInputSource(23) getCurrentInputSource"},
        SuiteCase{"SourceSwitchNotReadBack", [](FakeTv& tv) { tv.sourceReadsBack = false; }, 1,
                  EN_AT_INPUT_SOURCE_HDMI, false, "", "", "", "setInputSource(23) getCurrentInputSource"},
        SuiteCase{"SourceThatCannotBeReadIsNotApplied", [](FakeTv& tv) { tv.source = -1; }, 8, 0, false, "",
                  "37\n", "usleep 1000000 x1", "getCurrentInputSource"},
        SuiteCase{"SourceToTheLog", [](FakeTv& tv) { tv.source = EN_AT_INPUT_SOURCE_ATV; }, 8, 0, true, "", "1\n",
                  "usleep 1000000 x1", "getCurrentInputSource setInputSource(1)"},
        SuiteCase{"AtvCount", [](FakeTv& tv) { tv.list = kFourAtv; }, 44, 0, true, "serviceNum=4\n", "",
                  "usleep 1000000 x1", "getProgramCount(1)"},
        SuiteCase{"DtvCount", [](FakeTv& tv) { dtvList(tv, kThreeDtv); }, 45, 0, true, "serviceNum=3\n", "",
                  "usleep 1000000 x1", "getProgramCount(2)"},
        SuiteCase{"RouteCable", [](FakeTv& tv) { tv.route = 1; }, 88, 0, true, "", "DVBC\n", "usleep 1000000 x1"},
        SuiteCase{"RouteDtmb", [](FakeTv& tv) { tv.route = 2; }, 88, 0, true, "", "DTMB\n"},
        SuiteCase{"RouteUnknown", [](FakeTv& tv) { tv.route = 5; }, 88, 0, false, "", ""},
        SuiteCase{"SwitchRouteTwoLogsTheTerrestrialName", nullptr, 89, 2, true, "", "E_ROUTE_DVBT\n",
                  "usleep 1000000 x1", "switchDtvRoute(2)"},
        SuiteCase{"SwitchRouteCable", nullptr, 89, 1, true, "", "E_ROUTE_DVBC\n", "", "switchDtvRoute(1)"},
        SuiteCase{"SwitchRouteUnknown", nullptr, 89, 4, false, "", "Error SYS route type\n", "usleep 1000000 x1",
                  "-"}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) { return std::string(info.param.name); });

// Scans and channel changes. A scan polls in steps of 1 s and prints one line per step, so an end
// due at 2.5 s is noticed after the third: three lines and "sleep 1 x3". Channel changes make 30
// rounds of two steps with 3 s after each, which gives the 60 waits.
INSTANTIATE_TEST_SUITE_P(
    Tuning, SuiteOperations,
    ::testing::Values(
        SuiteCase{"AtvScanEndsAtItsLastEvent", [](FakeTv& tv) { tv.scanEndsAfterUs = 2500000; }, 4, 9, true,
                  "###before lock\n" + repeat("ATV Scan Waiting Event...\n", 3) + "###after lock\n", "",
                  "usleep 1000000 x1 sleep 1 x3",
                  "setCountry(9) setInputSource(1) setATVAutoTuningStart setATVAutoTuningEnd"},
        SuiteCase{"AtvScanWhoseEndComesWithTheStartRequestDoesNotWait",
                  [](FakeTv& tv) {
                      // The end arrives while the start is being requested, before the command
                      // begins to wait. It must not be missed: the expected output has no waiting
                      // line and the waits no "sleep 1".
                      tv.scanEndsAfterUs = 0;
                      // A refused country is only reported; the scan goes ahead and the command
                      // still returns true.
                      tv.countryWorks = false;
                  },
                  4, 9, true, "Set Country Failed\n###before lock\n###after lock\n", "", "usleep 1000000 x1"},
        SuiteCase{"AtvScanWhosePlayerDiesFails", [](FakeTv& tv) { tv.playerDiesAfterUs = 1500000; }, 4, 0, false,
                  "###before lock\n" + repeat("ATV Scan Waiting Event...\n", 2) +
                      "ATV Scan stopped: the player service is gone, the scan end cannot arrive\n",
                  "", "usleep 1000000 x1 sleep 1 x2",
                  "setCountry(0) setInputSource(1) setATVAutoTuningStart setATVAutoTuningEnd"},
        SuiteCase{"DvbcScanSendsItsParametersFirst",
                  [](FakeTv& tv) {
                      // On route 1 the scan is a cable one: setScanParam goes out before
                      // setDVBCAutoTuningStart, and after the end the TV is sent to its first
                      // service.
                      tv.route = 1;
                      tv.scanEndsAfterUs = 1000000;
                  },
                  3, 25, true, "###before lock\nDTV Scan Waiting Event...\n###after lock\n", "",
                  "usleep 1000000 x1 sleep 1 x1",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setScanParam(6875,2,0,0,0,0) "
                  "setDVBCAutoTuningStart setDTVAutoTuningEnd changeToFirstService(1,4)"},
        SuiteCase{"TerrestrialScanSendsNoParameters",
                  [](FakeTv& tv) {
                      // Refusing the parameters would fail a scan that sends them, as the cable
                      // case below shows. This one succeeds, so it proves along with the call list
                      // that none were sent.
                      tv.scanParamWorks = false;
                      tv.scanEndsAfterUs = 0;
                  },
                  3, 25, true, "###before lock\n###after lock\n", "", "",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setDTVAutoTuningStart "
                  "setDTVAutoTuningEnd changeToFirstService(1,4)"},
        SuiteCase{"DtmbScanIsAnAutoScan",
                  [](FakeTv& tv) {
                      // Route 2 leads to the same calls as the terrestrial scan:
                      // setDTVAutoTuningStart and no parameters.
                      tv.route = 2;
                      tv.scanEndsAfterUs = 0;
                  },
                  3, 25, true, "###before lock\n###after lock\n", "", "",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setDTVAutoTuningStart "
                  "setDTVAutoTuningEnd changeToFirstService(1,4)"},
        // A scan whose start is refused is stopped at once, without a wait.
        SuiteCase{"DvbcParametersRefusedEndTheScanAtOnce",
                  [](FakeTv& tv) {
                      tv.route = 1;
                      tv.scanParamWorks = false;
                      // Even with an end that would come at once, the command fails, because the
                      // start is not requested after the refusal. setDTVAutoTuningEnd is still
                      // called, changeToFirstService is not.
                      tv.scanEndsAfterUs = 0;
                  },
                  3, 25, false, "setScanParam Failed\nDTV Scan stopped: the cable scan parameters were refused\n",
                  "", "usleep 1000000 x1",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setScanParam(6875,2,0,0,0,0) "
                  "setDTVAutoTuningEnd"},
        SuiteCase{"DvbcStartRefusedEndsAtOnce",
                  [](FakeTv& tv) {
                      tv.route = 1;
                      // The parameters are accepted and only the start fails. The "###before lock"
                      // line is absent because the command gives up before it begins to wait.
                      tv.scanStarts = false;
                  },
                  3, 25, false, "DTV Scan stopped: the scan manager did not start the scan\n", "",
                  "usleep 1000000 x1",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setScanParam(6875,2,0,0,0,0) "
                  "setDVBCAutoTuningStart setDTVAutoTuningEnd"},
        SuiteCase{"AtvStartRefusedEndsAtOnce", [](FakeTv& tv) { tv.scanStarts = false; }, 4, 9, false,
                  "ATV Scan stopped: the scan manager did not start the scan\n", "", "usleep 1000000 x1",
                  "setCountry(9) setInputSource(1) setATVAutoTuningStart setATVAutoTuningEnd"},
        // A scan that falls silent is given up after the bound; one whose
        // events keep coming is waited for however long it takes.
        SuiteCase{"AtvScanWithoutEventsEndsAfterTheBound", nullptr, 4, 9, false,
                  "###before lock\n" + repeat("ATV Scan Waiting Event...\n", 60) +
                      "ATV Scan stopped: no scan event for 60 s\n",
                  "", "usleep 1000000 x1 sleep 1 x60",
                  "setCountry(9) setInputSource(1) setATVAutoTuningStart setATVAutoTuningEnd"},
        SuiteCase{"DtvScanWhoseEventsKeepComingWaitsItsWholeLength",
                  [](FakeTv& tv) {
                      // An event every 30 s keeps each silence below the 60 s after which a scan
                      // is given up, so the scan runs its full 600 s. That makes 600 steps of 1 s,
                      // which cost no real time here.
                      tv.scanEventEveryUs = 30000000;
                      tv.scanEndsAfterUs = 600000000;
                  },
                  3, 25, true, "###before lock\n" + repeat("DTV Scan Waiting Event...\n", 600) + "###after lock\n",
                  "", "usleep 1000000 x1 sleep 1 x600"},
        SuiteCase{"DtvScanWhoseScanManagerDiesEnds", [](FakeTv& tv) { tv.scanManagerDiesAfterUs = 2500000; }, 3, 25,
                  false,
                  "###before lock\n" + repeat("DTV Scan Waiting Event...\n", 3) +
                      "DTV Scan stopped: the scan manager service is gone, the scan end cannot arrive\n"
                      "autotest: orvan.ScanManagerImpl stopScan failed: the service is gone\n",
                  "", "usleep 1000000 x1 sleep 1 x3"},
        SuiteCase{"DtvScanOnAnUnknownRouteFailsSilently", [](FakeTv& tv) { tv.route = 3; }, 3, 25, false, "", "",
                  "usleep 1000000 x1", "setInputSource(28) setCountry(25) getCurrentDtvRoute"},
        SuiteCase{"DtvScanWithoutAPlayerDoesNotWait", [](FakeTv& tv) { tv.playerConnected = false; }, 3, 25, false,
                  "###before lock\nDTV Scan stopped: the player service is gone, the scan end cannot arrive\n", "",
                  "usleep 1000000 x1",
                  "setInputSource(28) setCountry(25) getCurrentDtvRoute setDTVAutoTuningStart "
                  "setDTVAutoTuningEnd"},
        SuiteCase{"ManualDtvFailsAtOnce", nullptr, 11, 7, false, "", "", "-", "-"},
        SuiteCase{"ManualAtvFailsAtOnce", nullptr, 12, 200, false, "", "", "-", "-"},
        SuiteCase{"ChannelChangeOnAnEmptyList", [](FakeTv& tv) { dtvList(tv, {}); }, 31, 0, false,
                  "serviceNum=0\nNo service available!!\n"},
        SuiteCase{"ChannelChangeSourceRefused",
                  [](FakeTv& tv) {
                      tv.list = kFourAtv;
                      // Four programmes get the command past its check for an empty list, so the
                      // refusal of the ATV source is what makes it fail.
                      tv.refusedSources = {EN_AT_INPUT_SOURCE_ATV};
                  },
                  33, 0, false, "serviceNum=4\nSetInputSource Fail\n"},
        SuiteCase{"AtvChannelChangeStepsDownAndUp", [](FakeTv& tv) { tv.list = kFourAtv; }, 33, 0, true,
                  "serviceNum=4\nATV serviceNum=4\n[AUTO TEST]Run TV Channel Change *****\n" +
                      repeat("\33[0;35m[ATV channel change] Zapping  start   \33[0m\n", 30),
                  "", "usleep 3000000 x60",
                  "getProgramCount(1) setInputSource(1) getProgramInfo(3,0) getProgramInfo(3,1) "
                  "getProgramInfo(3,2) getProgramInfo(3,3) " +
                      repeat("programDown(0) programUp(0) ", 29) + "programDown(0) programUp(0)"},
        SuiteCase{"DtvSameMuxSelectsTheFirstAndStepsUp",
                  [](FakeTv& tv) {
                      // Leaves one clear choice on the shared frequency 522000: the first entry
                      // has its sixth value set, the second is of type 2, and the third, number 3
                      // at index 2, is taken. Each round reads index 2 again, selects (3,1) and
                      // steps up once.
                      dtvList(tv, {{1, 1, "Cinema Plus", 522000, true, true},
                                   {2, 2, "Classic Radio", 522000},
                                   {3, 1, "News 24", 522000},
                                   {4, 1, "Regional", 754000}});
                  },
                  32, 0, true,
                  "serviceNum=4\nDTV serviceNum=4\n[AUTO TEST]Run TV Channel Change *****\n" +
                      repeat(kChannelChangeDtv, 30),
                  "", "usleep 3000000 x60",
                  "getProgramCount(2) setInputSource(28) getProgramInfo(3,0) getProgramInfo(3,1) "
                  "getProgramInfo(3,2) getProgramInfo(3,3) " +
                      repeat("getProgramInfo(3,2) programSel(3,1) programUp(0) ", 29) +
                      "getProgramInfo(3,2) programSel(3,1) programUp(0)"},
        SuiteCase{"DtvDifferentMuxWithOneCandidateAtIndexFourSelectsItTwice",
                  [](FakeTv& tv) {
                      // Only index 4 qualifies: the others are of type 2 or 3 or have their sixth
                      // value set. With no second candidate on another frequency, both selections
                      // of a round go to (5,1), which gives 60 selections in 30 rounds.
                      dtvList(tv, {{1, 2, "Radio A", 506000},
                                   {2, 1, "Pay A", 506000, true, true},
                                   {3, 3, "Guide", 522000},
                                   {4, 1, "Pay B", 522000, true, true},
                                   {5, 1, "Free One", 754000},
                                   {6, 2, "Radio B", 754000}});
                  },
                  31, 0, true,
                  "serviceNum=6\nDTV serviceNum=6\n[AUTO TEST]Run TV Channel Change *****\n" +
                      repeat(kChannelChangeDtv, 30),
                  "", "usleep 3000000 x60",
                  "getProgramCount(2) setInputSource(28) getProgramInfo(3,0) getProgramInfo(3,1) "
                  "getProgramInfo(3,2) getProgramInfo(3,3) getProgramInfo(3,4) getProgramInfo(3,5) " +
                      repeat("getProgramInfo(3,4) programSel(5,1) getProgramInfo(3,4) programSel(5,1) ", 29) +
                      "getProgramInfo(3,4) programSel(5,1) getProgramInfo(3,4) programSel(5,1)"},
        SuiteCase{"DtvDifferentMuxWithNoCandidateQueriesIndexMinusOne",
                  [](FakeTv& tv) { dtvList(tv, {{8, 2, "Radio A", 506000}, {9, 1, "Pay A", 506000, true, true}}); },
                  31, 0, true,
                  "serviceNum=2\nDTV serviceNum=2\n[AUTO TEST]Run TV Channel Change *****\n" +
                      repeat(kChannelChangeDtv, 30),
                  "", "usleep 3000000 x60",
                  "getProgramCount(2) setInputSource(28) getProgramInfo(3,0) getProgramInfo(3,1) " +
                      repeat("getProgramInfo(3,-1) programSel(0,0) getProgramInfo(3,0) programSel(8,2) ", 29) +
                      "getProgramInfo(3,-1) programSel(0,0) getProgramInfo(3,0) programSel(8,2)"}),
    [](const ::testing::TestParamInfo<SuiteCase>& info) { return std::string(info.param.name); });

}  // namespace
