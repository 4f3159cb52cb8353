// MainCmdHandler over units of FIFO bytes, and the autotest log.
#include "CaptureStdout.h"

#include <atclient/AT_CmdManager.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Feeds units of raw bytes to the command manager and checks which commands reach a suite, what
// the console shows and what the log file holds. RecordingSuite notes each command as text,
// OneSuiteManager registers it for a single category, and TestCmdManager puts feed() in the place
// of the FIFO reader. Start() has to come before the first unit, since it is what gets the suite
// registered. The fixture supplies a fresh temporary directory for the log.
class RecordingSuite : public TestSuite {
public:
    std::vector<std::string> commands;
    bool ProcessATCommand(AT_CMD cmd) override {
        std::string text = std::to_string(cmd.iCmdType) + " " + std::to_string(cmd.iCmd);
        // Trailing zeros are left out, because parameters not given are 0 as well: "17 28 0 0" is
        // noted as "17 28". Zeros before a later value stay, so 0 5 is noted in full.
        int last = AT_CMD_PARA_NUM - 1;
        while (last >= 0 && cmd.pnCmdPara[last] == 0) --last;
        for (int i = 0; i <= last; ++i) text += " " + std::to_string(cmd.pnCmdPara[i]);
        commands.push_back(text);
        if (cmd.iCmd == 99) usleep(30000);  // long enough to show in the result line
        // The result follows from the code's parity, so a case shows what to expect: 28 is true,
        // 29 is false.
        return (cmd.iCmd % 2) == 0;
    }
};

class OneSuiteManager : public AT_TestSuiteManager {
public:
    RecordingSuite suite;
    // The category is the 17 of the test lines. No other one is registered, which the case with
    // category 16 relies on.
    void SetupAllTestSuite() override { SetTestSuite(EN_AUTO_TEST_CMD_TYPE_DIRECT_CMD, &suite); }
};

class TestCmdManager : public AT_CmdManager {
public:
    explicit TestCmdManager(const std::string& logPath) : AT_CmdManager(logPath.c_str()) {}
    OneSuiteManager suites;
    void CmdReceiver() override {}
    // The returned object is a member and is destroyed before the AT_CmdManager base, so the base
    // may borrow the pointer but must not delete it or use it in its destructor.
    AT_TestSuiteManager* CreateTestSuiteManager() override { return &suites; }
    // An empty unit stands for a read that found nothing (no writer).
    void feed(const std::string& unit) {
        if (unit.empty()) {
            EndOfInput();
            return;
        }
        // As the receiver hands it over: at the start of a zeroed 1024-byte buffer.
        unsigned char buf[1024] = {};
        // A unit must fit into the 1024 bytes; the cases stay at 128 or fewer.
        memcpy(buf, unit.data(), unit.size());
        MainCmdHandler(buf, static_cast<unsigned int>(unit.size()));
    }
};

class CmdManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/atclient-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the log goes first. For a test that wrote no
        // log the unlink merely fails.
        unlink((mDir + "/autotest.log").c_str());
        rmdir(mDir.c_str());
    }
    std::string logPath() const { return mDir + "/autotest.log"; }
    // A log that was never created reads as an empty string, just like an empty one.
    std::string readLog() const {
        std::ifstream in(logPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string mDir;
};

// Splits bytes into units as a FIFO reader taking 128 at a time does.
std::vector<std::string> asReads(const std::string& bytes) {
    std::vector<std::string> units;
    // With 128 bytes to a unit, 123 spaces and "17 12 200\n" make 133 bytes: the first unit ends
    // after "17 12" and the second is " 200\n".
    for (size_t at = 0; at < bytes.size(); at += atclient::kUnitMax) units.push_back(bytes.substr(at, atclient::kUnitMax));
    return units;
}

// The result line of a command, its duration left out (see withoutTimes).
std::string result(const char* command, bool ok) {
    return std::string("autotest: result \"") + command + "\" " + (ok ? "true" : "false") + " <t> s\n";
}

// The durations of result lines replaced by <t>, once their form is checked.
std::string withoutTimes(const std::string& console) {
    // With multiline, ^ and $ match at each line of the output. A result line of another form, say
    // with two decimals, is not replaced and so fails the comparison.
    static const std::regex duration(R"(^(autotest: result "[^"]*" (true|false)) [0-9]+\.[0-9]{3} s$)",
                                     std::regex::multiline);
    return std::regex_replace(console, duration, "$1 <t> s");
}

// An empty string among the units means end of input. The console text holds error and result
// lines in the order they are printed, with durations as <t>.
struct UnitCase {
    const char* name;
    std::vector<std::string> units;
    std::vector<std::string> commands;
    std::string console;  // error lines printed
};

TEST_F(CmdManagerTest, UnitsBecomeCommandsInOrder) {
    // With "17 8" this makes exactly 1024 bytes, the longest line accepted; the newline does not
    // count.
    const std::string spaces1020(1020, ' ');
    // The first line has 1029 bytes. It is refused up to its newline, so its "17 8" must not run
    // while the next line does.
    std::vector<std::string> overLong = asReads(std::string(1025, ' ') + "17 8\n17 29\n");
    // This line has no newline at all. The empty unit pushed next ends it; otherwise "17 29" would
    // belong to the refused line.
    std::vector<std::string> overLongEndedByNoMore = asReads(std::string(1100, '1'));
    overLongEndedByNoMore.push_back("");
    overLongEndedByNoMore.push_back("17 29\n");
    // Cases with a zero byte give the length, as a plain literal would stop at that byte. One
    // literal is also split after \0, because \0 followed by 17 would be read as the single octal
    // escape \017. In "partial line waits while more comes" the two units join to code 2817 with
    // parameter 8.
    const UnitCase cases[] = {
        {"one line", {"17 28\n"}, {"17 28"}, result("17 28", true)},
        {"several lines in one unit", {"17 1 23\n17 8\n17 12 200\n"}, {"17 1 23", "17 8", "17 12 200"},
         result("17 1 23", false) + result("17 8", true) + result("17 12 200", true)},
        {"result line shows the numbers as parsed", {"  0x11\t0x1C 0 -0\r\n"}, {"17 28"},
         result("17 28 0 0", true)},
        {"line split across two short units", {"17 2", "8\n"}, {"17 28"}, result("17 28", true)},
        {"line split three ways", {"1", "7 1 2", "3\n17 8\n"}, {"17 1 23", "17 8"},
         result("17 1 23", false) + result("17 8", true)},
        {"partial line ends when nothing more comes", {"17 28", ""}, {"17 28"}, result("17 28", true)},
        {"partial line waits while more comes", {"17 28", "17 8\n", ""}, {"17 2817 8"},
         result("17 2817 8", false)},
        {"nothing more with no line waiting", {"", "17 8\n", ""}, {"17 8"}, result("17 8", true)},
        {"zero byte ends a line", {std::string("17 8\0" "17 29\n", 11)}, {"17 8", "17 29"},
         result("17 8", true) + result("17 29", false)},
        {"trailing zero of a C string", {std::string("17 8\n\0", 6), std::string("17 29\0", 6)}, {"17 8", "17 29"},
         result("17 8", true) + result("17 29", false)},
        {"blank lines", {"\n\n  \n17 8\n\r\n"}, {"17 8"}, result("17 8", true)},
        {"line cut by a full unit", asReads(std::string(123, ' ') + "17 12 200\n"), {"17 12 200"},
         result("17 12 200", true)},
        {"line cut twice", asReads(std::string(250, ' ') + "17 45\n"), {"17 45"}, result("17 45", false)},
        {"full unit ending its line", {std::string(123, ' ') + "17 8\n", "17 29\n"}, {"17 8", "17 29"},
         result("17 8", true) + result("17 29", false)},
        {"line of 1024 bytes", asReads(spaces1020 + "17 8\n"), {"17 8"}, result("17 8", true)},
        {"line over 1024 bytes", overLong, {"17 29"},
         "autotest: rejected a command line longer than 1024 bytes\n" + result("17 29", false)},
        {"over-long line ended by nothing more", overLongEndedByNoMore, {"17 29"},
         "autotest: rejected a command line longer than 1024 bytes\n" + result("17 29", false)},
        {"bad line then a good one", {"17 x\n17 8\n"}, {"17 8"},
         "autotest: rejected \"17 x\": \"x\" is not a number\n" + result("17 8", true)},
        {"category without a suite", {"16 1\n17 8\n"}, {"17 8"},
         "autotest: rejected \"16 1\": no test suite for category 16\n" + result("17 8", true)},
        {"too many parameters", {"17 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"}, {},
         "autotest: rejected \"17 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\": more than 16 parameters\n"},
        {"binary garbage", {std::string("\xff\xfe\x01 17\n", 6), ""}, {},
         "autotest: rejected \"\\xff\\xfe\\x01 17\": \"\\xff\\xfe\\x01\" is not a number\n"},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps an unfinished line from running into the next case.
        TestCmdManager manager(logPath());
        manager.Start();  // registers the suite; this CmdReceiver returns at once
        const std::string console = testsupport::captureStdout([&] {
            for (const std::string& unit : c.units) manager.feed(unit);
        });
        EXPECT_EQ(manager.suites.suite.commands, c.commands);
        EXPECT_EQ(withoutTimes(console), c.console);
    }
}

TEST_F(CmdManagerTest, ResultLineGivesTheDurationInSeconds) {
    TestCmdManager manager(logPath());
    manager.Start();
    const std::string console = testsupport::captureStdout([&] { manager.feed("17 99\n"); });
    std::smatch m;
    // ASSERT stops the test here on a mismatch; m[1] would be empty and std::stod would throw.
    ASSERT_TRUE(std::regex_match(console, m, std::regex(R"(autotest: result "17 99" false ([0-9]+\.[0-9]{3}) s\n)")))
        << console;
    // The bound is the 30000 microseconds that RecordingSuite sleeps for code 99.
    EXPECT_GE(std::stod(m[1]), 0.030);
    EXPECT_EQ(readLog(), "") << "the result line is the console's only";
}

TEST_F(CmdManagerTest, CommandBeforeStartIsRejected) {
    TestCmdManager manager(logPath());
    // Category 17 works in the other tests, so the refusal comes from the missing Start() alone.
    const std::string console = testsupport::captureStdout([&] { manager.feed("17 8\n"); });
    EXPECT_EQ(console, "autotest: rejected \"17 8\": no test suite for category 17\n");
}

TEST_F(CmdManagerTest, WriteLogShowsAndAppends) {
    { std::ofstream(logPath()) << "earlier run\n"; }
    TestCmdManager manager(logPath());
    const std::string console = testsupport::captureStdout([&] {
        manager.WriteLog("\n*QZ*\n", false);
        manager.WriteLog("%%QZ%%\n", true);  // plain text, not a format
        manager.Log("%d\n", 23);
        manager.FlushLog();
        manager.WriteLog(nullptr, false);
    });
    EXPECT_EQ(console, "\n*QZ*\n%%QZ%%\n23\n");
    // The earlier text must still stand in front, which shows that the log is appended to and not
    // emptied. The null text leaves no trace in either place.
    EXPECT_EQ(readLog(), "earlier run\n\n*QZ*\n%%QZ%%\n23\n");
}

TEST_F(CmdManagerTest, UnwritableLogIsReportedOnceAndTextStillShown) {
    const std::string missing = mDir + "/no-such-dir/autotest.log";
    TestCmdManager manager(missing);
    const std::string console = testsupport::captureStdout([&] {
        manager.WriteLog("1\n", false);
        manager.WriteLog("2\n", false);
        manager.FlushLog();
    });
    // The message comes after the first text and is not repeated by the second write or the flush.
    EXPECT_EQ(console, "1\nautotest: cannot open the log " + missing + ": No such file or directory\n2\n");
}

// m_instance is static, so the first check holds only if no earlier test in the process leaves it
// set; the other tests here do not set it.
TEST(CmdManagerInstance, GetInstanceIsWhatTheProgramStored) {
    EXPECT_EQ(AT_CmdManager::GetInstance(), nullptr);
    {
        TestCmdManager manager("/dev/null");
        AT_CmdManager::m_instance = &manager;
        EXPECT_EQ(AT_CmdManager::GetInstance(), &manager);
    }
    // The manager's destructor has to reset m_instance, which would otherwise point at a dead
    // stack object.
    EXPECT_EQ(AT_CmdManager::GetInstance(), nullptr) << "a destroyed manager must not stay reachable";
}

}  // namespace
