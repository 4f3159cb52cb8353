// The shipped agent end to end, as a test host sees it: its kernel command line
// gate, its start-up, and commands written into the FIFO.
#include "AgentSandbox.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <sys/stat.h>

namespace {

using testsupport::AgentSandbox;
using testsupport::AgentSandboxOptions;
using namespace std::chrono_literals;

TV_USE_PRIVATE_BINDER_DIR();

const char kLoopStart[] = "######auto test loop start##########\n";
// A bound for an agent that ends by itself; the wait ends as soon as it has,
// so it is long enough for a sanitizer tree on two busy cores.
constexpr std::chrono::milliseconds kExitTimeout = testsupport::kEventTimeout;
const char kMarkers[] = "\n*QZ*\nQZTART\n%%QZ%%\n";
// The simulated TV shows DTV: what command 8 writes to the log.
const char kSource[] = "28\n";
// Every service is there, so start-up connects at once and says nothing.
const char kScenario[] = R"({"input": {"source": "DTV"}})";

class AgentEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!AgentSandbox::Available(&why)) GTEST_SKIP() << why;
    }

    testsupport::SimulatedTv mTv;

    // Starts the agent and opens the FIFO as the host.
    void startAndConnect(AgentSandbox& agent) {
        ASSERT_TRUE(agent.Start(mTv, kScenario)) << mTv.output();
        ASSERT_TRUE(agent.WaitForOutput(kLoopStart)) << agent.Output();
        ASSERT_TRUE(agent.OpenFifo()) << agent.Output();
    }

    // The "get command " units printed after mark, one per line (units
    // written without newlines and zero bytes).
    static std::vector<std::string> units(const std::string& output) {
        std::vector<std::string> found;
        const std::string prefix = "get command ";
        for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at)) {
            at += prefix.size();
            const size_t end = output.find('\n', at);
            found.push_back(output.substr(at, end - at));
        }
        return found;
    }

    static void expectNoSanitizerReport(const AgentSandbox& agent) {
        EXPECT_EQ(agent.Output().find("Sanitizer"), std::string::npos) << agent.Output();
    }
};

struct GateCase {
    const char* name;
    const char* cmdline;
    bool noCmdline;
    bool starts;
    const char* output;  // whole console output when the agent does not start
};

TEST_F(AgentEndToEnd, KernelCommandLineGatesStartUp) {
    const GateCase cases[] = {
        {"no flag", "console=ttyS0 quiet\n", false, false, ""},
        {"flag of another value", "autotest=false\n", false, false, ""},
        {"empty file", "", false, false, ""},
        {"flag on the second line only", "quiet\nautotest=true\n", false, false, ""},
        {"flag among other flags", "console=ttyS0 autotest=true quiet splash\n", false, true, nullptr},
        {"flag inside other text", "xautotest=truey", false, true, nullptr},
        {"unreadable", "", true, false, "\nAUTO_TEST is Enable, but read cmdline FAIL!!\n\n"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSandboxOptions options;
        options.cmdline = c.cmdline;
        options.noCmdline = c.noCmdline;
        AgentSandbox agent(options);
        ASSERT_TRUE(agent.Start(mTv, kScenario)) << mTv.output();
        if (c.starts) {
            EXPECT_TRUE(agent.WaitForOutput(kLoopStart)) << agent.Output();
            EXPECT_EQ(agent.ReadLog(), kMarkers);
        } else {
            const int status = agent.WaitForExit(kExitTimeout);
            ASSERT_NE(status, -1) << "agent did not end: " << agent.Output();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            agent.Stop();  // collects the rest of the output
            EXPECT_EQ(agent.Output(), c.output);
            struct stat st;
            EXPECT_NE(stat(agent.FifoPath().c_str(), &st), 0) << "FIFO made without the flag";
        }
        expectNoSanitizerReport(agent);
    }
}

TEST_F(AgentEndToEnd, StartUpMakesWorldWritableFifoAndWritesMarkers) {
    AgentSandbox agent;
    ASSERT_TRUE(agent.Start(mTv, kScenario)) << mTv.output();
    ASSERT_TRUE(agent.WaitForOutput(kLoopStart)) << agent.Output();
    // WriteLog shows the markers on the console as well.
    EXPECT_EQ(agent.Output(), std::string("make autotest fifo OK \n") + kMarkers +
                                  "Uart Auto Test Start\n" + kLoopStart);
    EXPECT_EQ(agent.ReadLog(), kMarkers);
    struct stat st;
    ASSERT_EQ(stat(agent.FifoPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    expectNoSanitizerReport(agent);
}

TEST_F(AgentEndToEnd, FifoLeftFromAnEarlierRunIsReplaced) {
    AgentSandbox agent;
    ASSERT_EQ(mkfifo(agent.FifoPath().c_str(), 0600), 0);
    // A second name keeps the old inode alive, so a new FIFO cannot reuse its number.
    const std::string oldName = agent.CustomerDir() + "/old-testpipe";
    ASSERT_EQ(link(agent.FifoPath().c_str(), oldName.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(agent.FifoPath().c_str(), &before), 0);
    startAndConnect(agent);
    struct stat after;
    ASSERT_EQ(stat(agent.FifoPath().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0777u);
    struct stat old;
    ASSERT_EQ(stat(oldName.c_str(), &old), 0);
    EXPECT_EQ(old.st_nlink, 1u) << "the old FIFO was not removed";
    ASSERT_TRUE(agent.Write("17 8\n"));
    EXPECT_TRUE(agent.WaitForOutput("get command 17 8\n")) << agent.Output();
}

TEST_F(AgentEndToEnd, LongWriteReachesLibraryInUnitsOf128Bytes) {
    AgentSandbox agent;
    startAndConnect(agent);
    // One 300-byte line without a newline: three reads, joined again by the
    // library into one command, which runs once the host closes the FIFO.
    std::string payload = "17 8";
    payload.resize(300, ' ');
    const size_t mark = agent.Mark();
    ASSERT_TRUE(agent.Write(payload));
    agent.CloseFifo();
    ASSERT_TRUE(agent.WaitForOutput(kSource, testsupport::kEventTimeout, mark)) << agent.Output();
    agent.WaitForQuiet();
    const std::vector<std::string> got = units(agent.OutputSince(mark));
    ASSERT_EQ(got.size(), 3u) << agent.Output();
    EXPECT_EQ(got[0].size(), 128u);
    EXPECT_EQ(got[1].size(), 128u);
    EXPECT_EQ(got[2].size(), 44u);
    EXPECT_EQ(got[0] + got[1] + got[2], payload);
    EXPECT_EQ(agent.ReadLog(), std::string(kMarkers) + kSource);
}

TEST_F(AgentEndToEnd, CommandsBackToBackAllRun) {
    AgentSandbox agent;
    startAndConnect(agent);
    // Two lines in one write, then two writes in a row: however the reads cut
    // them, every command runs once, in order.
    ASSERT_TRUE(agent.Write("17 8\n17 8\n"));
    ASSERT_TRUE(agent.Write("17 8\n"));
    ASSERT_TRUE(agent.Write("17 8\n"));
    const std::string four = std::string(kMarkers) + kSource + kSource + kSource + kSource;
    testsupport::waitUntil([&] { return agent.ReadLog() == four; });
    EXPECT_EQ(agent.ReadLog(), four) << agent.Output();
}

TEST_F(AgentEndToEnd, LineSplitAcrossWritesRunsOnceWhole) {
    AgentSandbox agent;
    startAndConnect(agent);
    // Each half is read on its own: the first waits for its newline.
    const size_t mark = agent.Mark();
    ASSERT_TRUE(agent.Write("17 "));
    ASSERT_TRUE(agent.WaitForOutput("get command 17 \n", testsupport::kEventTimeout, mark)) << agent.Output();
    ASSERT_TRUE(agent.Write("8\n17 8\n"));
    const std::string two = std::string(kMarkers) + kSource + kSource;
    testsupport::waitUntil([&] { return agent.ReadLog() == two; });
    EXPECT_EQ(agent.ReadLog(), two) << agent.Output();
    EXPECT_EQ(agent.Output().find("rejected"), std::string::npos) << agent.Output();
}

TEST_F(AgentEndToEnd, LastLineWithoutNewlineRunsWhenTheWriterCloses) {
    AgentSandbox agent;
    startAndConnect(agent);
    // As `echo -n "17 8" > testpipe` does.
    ASSERT_TRUE(agent.Write("17 8"));
    agent.CloseFifo();
    const std::string one = std::string(kMarkers) + kSource;
    testsupport::waitUntil([&] { return agent.ReadLog() == one; });
    EXPECT_EQ(agent.ReadLog(), one) << agent.Output();
}

TEST_F(AgentEndToEnd, ZeroByteEndsThePrintedUnitButNotWhatTheLibraryGets) {
    AgentSandbox agent;
    startAndConnect(agent);
    const size_t mark = agent.Mark();
    ASSERT_TRUE(agent.Write(std::string("17 8\0" "17 8\n", 10)));
    const std::string two = std::string(kMarkers) + kSource + kSource;
    testsupport::waitUntil([&] { return agent.ReadLog() == two; });
    EXPECT_EQ(agent.ReadLog(), two) << "bytes after the zero were lost: " << agent.Output();
    agent.WaitForQuiet();
    // One printed unit, two commands, each with its result line.
    const std::string oneCommand =
        R"(D/TvManager\( *[0-9]+ +[0-9]+\): TvManager setInputSource1111\n28\nautotest: result "17 8" true [0-9]+\.[0-9]{3} s\n)";
    EXPECT_TRUE(std::regex_match(agent.OutputSince(mark), std::regex("get command 17 8\n" + oneCommand + oneCommand)))
        << agent.OutputSince(mark);
}

TEST_F(AgentEndToEnd, BadLineIsReportedAndTheNextOneRuns) {
    AgentSandbox agent;
    startAndConnect(agent);
    ASSERT_TRUE(agent.Write("17 eight\n99 1\n17 8\n"));
    ASSERT_TRUE(agent.WaitForOutput(kSource)) << agent.Output();
    EXPECT_NE(agent.Output().find("autotest: rejected \"17 eight\": \"eight\" is not a number\n"),
              std::string::npos) << agent.Output();
    EXPECT_NE(agent.Output().find("autotest: rejected \"99 1\": no test suite for category 99\n"),
              std::string::npos) << agent.Output();
    // The agent shows a line on the console just before it writes it to the log.
    const std::string log = std::string(kMarkers) + kSource;
    testsupport::waitUntil([&] { return agent.ReadLog() == log; });
    EXPECT_EQ(agent.ReadLog(), log);
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) { stime = std::stol(field); break; }
    }
    return utime + stime;
}

TEST_F(AgentEndToEnd, HostClosingAndReopeningTheFifo) {
    AgentSandbox agent;
    startAndConnect(agent);
    ASSERT_TRUE(agent.Write("17 8\n"));
    ASSERT_TRUE(agent.WaitForOutput(kSource)) << agent.Output();

    agent.CloseFifo();
    // With no writer every read returns at once; the loop must wait between
    // them rather than spin (a spinning loop would use the whole two seconds).
    const long before = cpuTicks(agent.Pid());
    std::this_thread::sleep_for(2s);
    const long used = cpuTicks(agent.Pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks while idle";

    ASSERT_TRUE(agent.OpenFifo());
    const size_t mark = agent.Mark();
    ASSERT_TRUE(agent.Write("17 8\n"));
    EXPECT_TRUE(agent.WaitForOutput("get command 17 8\n", testsupport::kEventTimeout, mark)) << agent.Output();
    EXPECT_TRUE(agent.WaitForOutput(kSource, testsupport::kEventTimeout, mark)) << agent.Output();
    EXPECT_EQ(agent.WaitForExit(0ms), -1) << "agent ended";
    expectNoSanitizerReport(agent);
}

TEST_F(AgentEndToEnd, AgentKilledByNameIsSeenDeadAndOneRestartedByNameTakesCommands) {
    AgentSandbox agent;
    startAndConnect(agent);
    const pid_t first = agent.Pid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(mTv.control("kill agent"), 0);
    const int status = agent.WaitForExit(kExitTimeout);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(agent.Pid(), -1);

    // The new agent prints on the same console and makes its FIFO again.
    const size_t mark = agent.Mark();
    ASSERT_EQ(mTv.control("restart agent"), 0);
    ASSERT_TRUE(agent.WaitForOutput(kLoopStart, testsupport::kEventTimeout, mark)) << agent.OutputSince(mark);
    EXPECT_GT(agent.Pid(), 0);
    EXPECT_NE(agent.Pid(), first);
    ASSERT_TRUE(agent.OpenFifo()) << agent.Output();
    ASSERT_TRUE(agent.Write("17 8\n"));
    EXPECT_TRUE(agent.WaitForOutput("autotest: result \"17 8\" true", testsupport::kEventTimeout, mark)) << agent.OutputSince(mark);
    expectNoSanitizerReport(agent);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A wait that runs out says where each thread of each part was, by the
// part's name and pid, and what the set printed last.
TEST_F(AgentEndToEnd, AWaitThatRunsOutShowsTheThreadsOfEveryPart) {
    AgentSandbox agent;
    startAndConnect(agent);
    const std::string pid = std::to_string(agent.Pid());
    testing::internal::CaptureStderr();
    // Text that never comes: a short wait that shows the report, not a bound.
    const bool seen = agent.WaitForOutput("never\nprinted", 100ms);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(seen);
    EXPECT_NE(report.find("\"never printed\" not printed within 100 ms"), std::string::npos) << report;
    EXPECT_NE(report.find("agent running pid " + pid + ":\n  " + pid + " autotest wchan "), std::string::npos)
        << report;
    for (const char* part : {"orvan.PlayerImpl", "orvan.ScanManagerImpl", "orvan.TvManager"}) {
        EXPECT_TRUE(std::regex_search(report, std::regex(std::string(part) +
                                                         " registered pid [0-9]+:\n  [0-9]+ \\S+ wchan \\S+ syscall ")))
            << part << "\n" << report;
    }
    EXPECT_NE(report.find("the set's last lines:\n"), std::string::npos) << report;
}

TEST_F(AgentEndToEnd, SandboxGivesOwnPathsAndPassesTheEnvironment) {
    const std::string hostCmdline = readFile("/proc/cmdline");
    AgentSandboxOptions options;
    options.cmdline = "probe-line\n";
    options.env = {{"SANDBOX_PROBE", "from-caller"}};
    // Standard error too (a sanitizer's report goes there), and the exit status.
    options.command = {"/bin/sh", "-c",
                       "printf '%s|' \"$SANDBOX_PROBE\"; cat /proc/cmdline; ls /Customer; echo on-stderr >&2; exit 3"};
    AgentSandbox sandbox(options);
    std::ofstream(sandbox.CustomerDir() + "/marker") << "x";
    ASSERT_TRUE(sandbox.Start(mTv, kScenario)) << mTv.output();
    const int status = sandbox.WaitForExit(kExitTimeout);
    sandbox.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << sandbox.Output();
    EXPECT_EQ(sandbox.Output(), "from-caller|probe-line\nmarker\non-stderr\n");
    // Nothing of it is left on the host.
    EXPECT_EQ(readFile("/proc/cmdline"), hostCmdline);
    EXPECT_EQ(readFile("/proc/self/mountinfo").find(" /Customer "), std::string::npos);
}

TEST_F(AgentEndToEnd, SandboxWithoutRightsSaysSoInOneLine) {
    // A copy that an unprivileged user can read, wherever the tree lives.
    char dir[] = "/tmp/agent-sandbox-script-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    chmod(dir, 0755);
    const std::string script = std::string(dir) + "/agent-sandbox.sh";
    std::ofstream(script) << readFile(AGENT_SANDBOX_SCRIPT);
    chmod(script.c_str(), 0755);
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + script +
                                " --cmdline /nonexistent --customer /nonexistent -- true 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buf[256];
    for (size_t n; (n = fread(buf, 1, sizeof buf, run)) > 0;) output.append(buf, n);
    const int status = pclose(run);
    unlink(script.c_str());
    rmdir(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(output,
              "agent-sandbox: cannot make a private mount namespace here (needs root with CAP_SYS_ADMIN); "
              "run as root, e.g. with sudo\n");
}

}  // namespace
