// The direct-command table: which operation each code reaches, with which
// argument, and what ProcessATCommand returns.
#include "CaptureStdout.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <atclient/AT_CmdManager.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds command codes to ProcessATCommand on a suite whose operations only record themselves, then
// compares the calls, the return value, the autotest log and stdout with expected values. The
// suite and the facade recorder append to one shared vector, so the joined string shows the order
// of calls across both. The fixture puts its recording facade and manager into the two globals
// before each test and restores the earlier ones afterwards. The last test does without the
// fixture, because it checks the facade that was installed before main.
std::string join(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
    return all;
}

// Every operation records its call and returns mResult; GetInputSource hands
// out mSource only when it succeeds, as the real one does.
class RecordingSuite : public TestSuite_Direct_Cmd_VELA {
public:
    explicit RecordingSuite(std::vector<std::string>* calls) : mCalls(calls) {}
    // One answer serves every operation of a run, so a row cannot let one operation succeed and
    // the next fail.
    bool mResult = false;
    // HDMI has the value 23, which is why the successful code 2 row expects HaveSignal(23,0) and
    // the successful code 8 row logs 23.
    EN_AT_INPUT_SOURCE_TYPE mSource = EN_AT_INPUT_SOURCE_HDMI;

    bool SetInputSource(EN_AT_INPUT_SOURCE_TYPE s) override { return rec("SetInputSource(" + n(s) + ")"); }
    bool GetInputSource(EN_AT_INPUT_SOURCE_TYPE* ret) override {
        // On failure the caller's variable keeps what it held before, which is how the failing
        // code 8 row comes to log 37, the value of EN_AT_INPUT_SOURCE_NONE.
        if (mResult) *ret = mSource;
        return rec("GetInputSource");
    }
    bool HaveSignal(EN_AT_INPUT_SOURCE_TYPE s, bool switchOnly) override {
        return rec("HaveSignal(" + n(s) + "," + n(switchOnly) + ")");
    }
    bool StartATVAutoTuning(EN_AT_MEMBER_COUNTRY c) override { return rec("StartATVAutoTuning(" + n(c) + ")"); }
    bool StartDTVAutoTuning(EN_AT_MEMBER_COUNTRY c) override { return rec("StartDTVAutoTuning(" + n(c) + ")"); }
    // Records only whether a pointer was passed, as 1 or 0, since an address would differ between
    // runs. Nothing is written through it, even when the answer is true.
    bool GetDTVRoute(EN_AT_TV_ROUTE_TYPE* ret) override { return rec("GetDTVRoute(" + n(ret != nullptr) + ")"); }
    bool SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE r) override { return rec("SwitchDTVRoute(" + n(r) + ")"); }
    bool GetTVChannelCount(EN_AT_SERVICE_TYPE t, unsigned int* ret) override {
        return rec("GetTVChannelCount(" + n(t) + "," + n(ret != nullptr) + ")");
    }
    bool StartATVManualTuning(unsigned int f) override { return rec("StartATVManualTuning(" + std::to_string(f) + ")"); }
    bool StartDTVManualTuning(unsigned int rf) override { return rec("StartDTVManualTuning(" + std::to_string(rf) + ")"); }
    bool TVChannelChange(EN_AT_INPUT_SOURCE_TYPE s, unsigned int mode) override {
        return rec("TVChannelChange(" + n(s) + "," + std::to_string(mode) + ")");
    }

private:
    // Enumerators and bools both convert to long, so false prints as 0. The unsigned frequencies
    // go to std::to_string directly: where long has 32 bits, 4294967295 would print as -1 here.
    static std::string n(long v) { return std::to_string(v); }
    // The call is recorded before the answer is given, so a failing operation still appears in the
    // list.
    bool rec(const std::string& call) {
        mCalls->push_back(call);
        return mResult;
    }
    // Not owned. It points to the fixture's vector, which must outlive the suite.
    std::vector<std::string>* mCalls;
};

class RecordingFacade : public AT_ServiceManager {
public:
    explicit RecordingFacade(std::vector<std::string>* calls) : mCalls(calls) {}
    int mChannelNumber = 0;
    // Kept apart from the suite's mResult so that a row can let the source switch succeed and
    // playback fail, which must make the whole command false.
    bool mPlayResult = true;

    int getCurrChannelNumber() override {
        mCalls->push_back("getCurrChannelNumber");
        return mChannelNumber;
    }
    void selectProgram(int number, int type, int id) override {
        mCalls->push_back("selectProgram(" + std::to_string(number) + "," + std::to_string(type) + "," +
                          std::to_string(id) + ")");
    }
    bool playCurrentProgram() override {
        mCalls->push_back("playCurrentProgram");
        return mPlayResult;
    }

private:
    std::vector<std::string>* mCalls;
};

class RecordingCmdManager : public AT_CmdManager {
public:
    std::string mLog;
    // The flag and a flush leave visible marks, so a row expecting exactly "23\n" also checks that
    // the flag was false and that nothing was flushed.
    void WriteLog(const char* text, bool flag) override { mLog += std::string(text) + (flag ? "<flag>" : ""); }
    void FlushLog() override { mLog += "<flush>"; }
    void CmdReceiver() override {}
    AT_TestSuiteManager* CreateTestSuiteManager() override { return nullptr; }
};

// Rows are filled in member order, so the members with defaults come last and most rows leave them
// out. A row that sets channelNumber must also give log, if only as "".
struct Row {
    int code;
    int p0;
    bool opResult;      // what the suite's operations return
    const char* calls;  // what was reached, in order
    bool result;
    const char* log = "";  // written to the autotest log
    int channelNumber = 0;
    bool playResult = true;
};

class DirectCommandTable : public ::testing::Test {
protected:
    // Both globals are saved before they are replaced, so TearDown can restore exactly what was
    // there.
    void SetUp() override {
        mSavedFacade = xSrvMGR;
        xSrvMGR = &mFacade;
        mSavedManager = AT_CmdManager::m_instance;
        AT_CmdManager::m_instance = &mManager;
    }
    // Must run while the fixture's members still exist, otherwise the globals would point to
    // destroyed objects. Later tests also rely on finding the real facade in xSrvMGR.
    void TearDown() override {
        xSrvMGR = mSavedFacade;
        AT_CmdManager::m_instance = mSavedManager;
    }

    // Declared ahead of mFacade, which keeps its address, so it is built first and destroyed last.
    std::vector<std::string> mCalls;
    RecordingFacade mFacade{&mCalls};
    RecordingCmdManager mManager;
    AT_ServiceManager* mSavedFacade = nullptr;
    AT_CmdManager* mSavedManager = nullptr;
};

TEST_F(DirectCommandTable, EveryCodeReachesItsOperation) {
    // Code 12 multiplies p0 by 1000 in 32 bits: 5000000 gives 5000000000, less 4294967296 is
    // 705032704, and -1 gives 4294966296.
    const Row rows[] = {
        {1, 23, true, "SetInputSource(23)", true},
        {1, 23, false, "SetInputSource(23)", false},
        // ATV: the current programme is selected again, numbers above 255 as 0.
        {1, 1, true, "SetInputSource(1) getCurrChannelNumber selectProgram(12,0,0)", true, "", 12},
        {1, 1, true, "SetInputSource(1) getCurrChannelNumber selectProgram(255,0,0)", true, "", 255},
        {1, 1, true, "SetInputSource(1) getCurrChannelNumber selectProgram(0,0,0)", true, "", 300},
        {1, 1, false, "SetInputSource(1) getCurrChannelNumber selectProgram(7,0,0)", false, "", 7},
        // DTV: played even after a failed switch; both must succeed.
        {1, 28, true, "SetInputSource(28) playCurrentProgram", true},
        {1, 28, false, "SetInputSource(28) playCurrentProgram", false},
        {1, 28, true, "SetInputSource(28) playCurrentProgram", false, "", 0, false},
        {2, 0, true, "GetInputSource HaveSignal(23,0)", true},
        // A source that cannot be applied again leaves nothing to check.
        {2, 0, false, "GetInputSource", false},
        {3, 9, true, "StartDTVAutoTuning(9)", true},
        {3, 9, false, "StartDTVAutoTuning(9)", false},
        {4, 25, true, "StartATVAutoTuning(25)", true},
        {4, 25, false, "StartATVAutoTuning(25)", false},
        {8, 0, true, "GetInputSource", true, "23\n"},
        {8, 0, false, "GetInputSource", false, "37\n"},
        {11, 45, true, "StartDTVManualTuning(45)", true},
        {11, -1, false, "StartDTVManualTuning(4294967295)", false},
        {12, 200, false, "StartATVManualTuning(200000)", false},
        {12, 200, true, "StartATVManualTuning(200000)", true},
        {12, 5000000, true, "StartATVManualTuning(705032704)", true},  // product kept to 32 bits
        {12, -1, true, "StartATVManualTuning(4294966296)", true},
        {28, 0, true, "HaveSignal(28,0)", true},
        {28, 0, false, "HaveSignal(28,0)", false},
        {29, 0, true, "HaveSignal(1,0)", true},
        {29, 0, false, "HaveSignal(1,0)", false},
        {31, 0, true, "TVChannelChange(28,0)", true},
        {31, 0, false, "TVChannelChange(28,0)", false},
        {32, 0, true, "TVChannelChange(28,1)", true},
        {33, 0, true, "TVChannelChange(1,0)", true},
        {33, 0, false, "TVChannelChange(1,0)", false},
        {44, 0, true, "GetTVChannelCount(0,1)", true},
        {44, 0, false, "GetTVChannelCount(0,1)", false},
        {45, 0, true, "GetTVChannelCount(4,1)", true},
        {88, 0, true, "GetDTVRoute(1)", true},
        {88, 0, false, "GetDTVRoute(1)", false},
        {89, 2, true, "SwitchDTVRoute(2)", true},
        {89, 7, false, "SwitchDTVRoute(7)", false},
        {92, 0, true, "HaveSignal(28,1)", true},
        {92, 0, false, "HaveSignal(28,1)", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.code) + " p0 " + std::to_string(row.p0) + " ops return " +
                     std::to_string(row.opResult));
        // The vector and the manager live for the whole test, so each row has to start by emptying
        // them.
        mCalls.clear();
        mManager.mLog.clear();
        mFacade.mChannelNumber = row.channelNumber;
        mFacade.mPlayResult = row.playResult;
        // A new suite for each row keeps state held in the object, such as m_eInputType, from
        // carrying over to the next.
        RecordingSuite suite(&mCalls);
        suite.mResult = row.opResult;
        AT_CMD cmd = {};
        cmd.iCmdType = 17;
        cmd.iCmd = row.code;
        cmd.pnCmdPara[0] = row.p0;
        cmd.pnCmdPara[1] = 99;  // only p0 is ever used
        // Starts as the opposite of what is expected, so the check passes only if the lambda
        // really assigned the result.
        bool result = !row.result;
        const std::string printed = testsupport::captureStdout([&] { result = suite.ProcessATCommand(cmd); });
        EXPECT_EQ(join(mCalls), row.calls);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(mManager.mLog, row.log);
        // Only code 2 with a failing source query may print; in all other rows stdout must stay
        // empty.
        EXPECT_EQ(printed, row.code == 2 && !row.opResult ? "GetInputSource Fail\n" : "");
    }
}

TEST_F(DirectCommandTable, OtherCodesReturnFalseSilently) {
    // Includes close neighbours of handled codes and both ends of the int range. The minimum is
    // written as a subtraction because 2147483648 does not fit in an int.
    const int codes[] = {0, 5, 6, 7, 9, 10, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 30, 34, 43, 46,
                         87, 90, 91, 93, 94, 95, 96, 97, 98, 1000, -1, -2147483647 - 1, 2147483647};
    for (const int code : codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        mCalls.clear();
        mManager.mLog.clear();
        RecordingSuite suite(&mCalls);
        // Any operation reached by mistake would answer true, so a false result cannot come from a
        // failing operation.
        suite.mResult = true;
        AT_CMD cmd = {};
        cmd.iCmdType = 17;
        cmd.iCmd = code;
        cmd.pnCmdPara[0] = 28;
        bool result = true;
        const std::string printed = testsupport::captureStdout([&] { result = suite.ProcessATCommand(cmd); });
        EXPECT_FALSE(result);
        EXPECT_EQ(join(mCalls), "");
        EXPECT_EQ(mManager.mLog, "");
        EXPECT_EQ(printed, "");
    }
}

TEST_F(DirectCommandTable, CategoryIsNotLookedAt) {
    RecordingSuite suite(&mCalls);
    suite.mResult = true;
    AT_CMD cmd = {};
    // The other tests send 17 here; with 0, code 28 must still reach HaveSignal(28,0).
    cmd.iCmdType = 0;
    cmd.iCmd = 28;
    EXPECT_TRUE(suite.ProcessATCommand(cmd));
    EXPECT_EQ(join(mCalls), "HaveSignal(28,0)");
}

// A plain TEST, because the fixture would have replaced xSrvMGR with its recorder.
TEST(DirectCommandSuite, StartsWithNoSourceAndFacadeExistsBeforeMain) {
    struct Peek : TestSuite_Direct_Cmd_VELA {
        EN_AT_INPUT_SOURCE_TYPE source() const { return m_eInputType; }
    } suite;
    EXPECT_EQ(suite.source(), EN_AT_INPUT_SOURCE_NONE);
    // Pins the number itself, since the table expects it as text in the log.
    EXPECT_EQ(EN_AT_INPUT_SOURCE_NONE, 37);
    // Set by the suite's static initialiser, before any test ran.
    ASSERT_NE(xSrvMGR, nullptr);
    EXPECT_EQ(xSrvMGR, AT_ServiceManager::GetInstance());
    EXPECT_FALSE(AT_ServiceManager::bIsWaitEvent.load());
}

}  // namespace
