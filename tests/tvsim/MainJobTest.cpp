// The README's main job, run as a user runs it: to its end, showing what the
// host sees, and leaving no process of its own behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processes of the given session, the job's own included while it runs.
std::vector<pid_t> sessionMembers(pid_t sid) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    for (dirent* e; proc && (e = readdir(proc));) {
        const pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 2));
        std::string state;
        long ppid, pgrp, session;
        rest >> state >> ppid >> pgrp >> session;
        if (session == sid && state != "Z") members.push_back(pid);
    }
    if (proc) closedir(proc);
    return members;
}

class MainJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the main job needs root for the agent's private mount namespace";
        char tmpl[] = "/tmp/tvsim-mainjob-test-XXXXXX";
        mDir = mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }

    // Runs the job in a session of its own; returns its exit status.
    int run(const std::vector<std::string>& args, int timeoutSeconds = 120, uid_t asUser = 0) {
        launch(args, asUser);
        return finish(timeoutSeconds);
    }

    // Starts the job in a session of its own and returns at once.
    void launch(const std::vector<std::string>& args, uid_t asUser = 0) {
        const std::string out = mDir + "/out.log";
        unlink(out.c_str());  // what an earlier run printed is not this one's
        std::vector<std::string> argv = {MAIN_JOB_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        mSession = fork();
        if (mSession == 0) {
            setsid();
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            setenv("TV_BIN_DIR", TV_BIN_DIR, 1);
            setenv("TV_MAIN_JOB_TMP", mDir.c_str(), 1);
            setenv("TV_MAIN_JOB_RUNS", (mDir + "/runs").c_str(), 1);
            if (asUser != 0 && (setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(126);
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
    }

    // Waits for the job that launch started; its exit status, -1 on timeout.
    int finish(int timeoutSeconds = 120) {
        const std::string out = mDir + "/out.log";
        int status = -1;
        for (int waited = 0; waited < timeoutSeconds * 10; ++waited) {
            if (waitpid(mSession, &status, WNOHANG) == mSession) {
                mOutput = readFile(out);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(-mSession, SIGKILL);
        waitpid(mSession, &status, 0);
        mOutput = readFile(out);
        return -1;
    }

    std::string outputSoFar() const { return readFile(mDir + "/out.log"); }

    bool waitForOutput(const std::string& text, int timeoutSeconds = 60) const {
        for (int waited = 0; waited < timeoutSeconds * 100; ++waited) {
            if (outputSoFar().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = mDir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string mDir, mOutput;
    pid_t mSession = -1;
};

// The member of the session that runs the program (a simulated service runs
// the tvsim program too, under a name of its own); -1 when there is none.
pid_t sessionMember(pid_t sid, const std::string& program) {
    for (pid_t pid : sessionMembers(sid)) {
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        const std::string path(exe, n);
        std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::string name = path.substr(path.rfind('/') + 1);
        // Under user-mode emulation the executable is the emulator, which
        // runs the program named by its first argument.
        if (name.rfind("qemu-", 0) == 0) {
            const std::string args = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            const size_t first = args.find('\0');
            const std::string target = first == std::string::npos ? "" : args.substr(first + 1, args.find('\0', first + 1) - first - 1);
            name = target.substr(target.rfind('/') + 1);
        }
        if (name == program && comm.rfind("tv:", 0) != 0) return pid;
    }
    return -1;
}

bool eventuallyEmpty(pid_t sid) {
    for (int waited = 0; waited < 1000 && !sessionMembers(sid).empty(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sessionMembers(sid).empty();
}

// Enough commands that the job is still sending when a test strikes.
std::vector<std::string> manyCommands(const std::string& scenario) {
    std::vector<std::string> args = {scenario};
    for (int i = 0; i < 200; ++i) args.push_back("17 8");
    return args;
}

const char* const kScenario = R"({
  "atv": {"programmes": [{"number": 2, "name": "ATV-E2", "frequencyKHz": 48250}]},
  "dtv": {"programmes": [{"number": 1, "name": "First HD", "frequencyKHz": 506000}]}
})";

}  // namespace

TEST_F(MainJob, RunsToItsEndShowsWhatTheHostSeesAndLeavesNothingRunning) {
    const std::string scenario = write("scenario.json", kScenario);
    const std::string commands = write("commands.txt", "# a test plan\n17 45\n\n17 8   # source to the log\n");
    ASSERT_EQ(run({scenario, commands}), 0) << mOutput;
    for (const char* text : {"== start-up\n", "tvsim: ready\n", "== agent console\n", "######auto test loop start",
                             "== command 17 45\n   get command 17 45\n", "== command 17 8\n   get command 17 8\n",
                             "== autotest log", "   *QZ*\n   QZTART\n   %%QZ%%\n",
                             "   command        result     seconds\n   17 45          true ",
                             "\n   17 8           true ", "   2 true, 0 false, 0 rejected\n", "== shut-down\n",
                             "processes left: 0\n"})
        EXPECT_NE(mOutput.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << mOutput;
    // No command of the job's own is sent: the result line ends a command.
    EXPECT_EQ(mOutput.find("get command 17 0"), std::string::npos) << mOutput;
    EXPECT_EQ(mOutput.find("\"17 0\""), std::string::npos) << mOutput;
    // The shell's echo and the kernel's lines are not the agent's.
    EXPECT_EQ(mOutput.find("/Customer/testpipe"), std::string::npos) << mOutput;
    // The run directory stays, with the report whose path the job prints.
    const size_t at = mOutput.find("report: " + mDir + "/runs/main-job-");
    ASSERT_NE(at, std::string::npos) << mOutput;
    const std::string report = mOutput.substr(at + 8, mOutput.find('\n', at) - at - 8);
    EXPECT_NE(readFile(report).find("<h1>tvtest: "), std::string::npos) << report;
    const std::string dir = report.substr(0, report.rfind('/'));
    for (const char* name : {"junit.xml", "results.tap", "results.json", "console.log"})
        EXPECT_FALSE(readFile(dir + "/" + name).empty()) << name;
    EXPECT_TRUE(sessionMembers(mSession).empty());
}

// The job as a test engineer first runs it: the default set and command list,
// every command in the closing table with the verdict the set calls for.
TEST_F(MainJob, DefaultRunShowsTheAgentAtWorkAndEndsWithTheTable) {
    ASSERT_EQ(run({}, 170), 0) << mOutput;
    const size_t table = mOutput.find("== results");
    ASSERT_NE(table, std::string::npos) << mOutput;
    const std::string rows = mOutput.substr(table);
    for (const char* row : {"17 8           true ", "17 1 28        true ", "17 44          true ",
                            "17 45          true ", "17 88          true ", "17 89 1        true ",
                            "17 28          false", "17 92          true ", "17 4 9         true ",
                            "17 3 9         true ", "9 true, 1 false, 0 rejected"})
        EXPECT_NE(rows.find(row), std::string::npos) << "missing \"" << row << "\" in\n" << rows;
    // The check names the programme that never locks; both scans show progress.
    for (const char* text : {"   u32Number: 6 IsSignalStable() fail *****\n", "   Incorrect service number: 1(6)*****\n",
                             "   u8Percent = 100\n", "   enScanStatus = 8\n", "   ###after lock\n"})
        EXPECT_NE(mOutput.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << mOutput;
    EXPECT_TRUE(sessionMembers(mSession).empty());
}

TEST_F(MainJob, RefusesABrokenScenarioBeforeStartingAnything) {
    const std::string scenario = write("broken.json", R"({"dtv": {"current": 4}})");
    EXPECT_EQ(run({scenario, "17 45"}), 2);
    EXPECT_EQ(mOutput, "tvsim: " + scenario + ": /dtv/current: no programme with number 4 in this list\n");
    EXPECT_TRUE(sessionMembers(mSession).empty());
}

TEST_F(MainJob, WithoutRootSaysHowToRunItInOneLine) {
    chmod(mDir.c_str(), 0755);
    const std::string scenario = write("scenario.json", kScenario);
    chmod(scenario.c_str(), 0644);
    EXPECT_EQ(run({scenario, "17 45"}, 60, 65534 /* nobody */), 1);
    EXPECT_EQ(mOutput,
              "main-job: the agent's fixed paths need a private mount namespace, which only root can make; "
              "run it as root: sudo tools/demo.sh " + scenario + " 17\\ 45\n");
    EXPECT_TRUE(sessionMembers(mSession).empty());
}

TEST_F(MainJob, KilledOutrightTakesEveryPartAndItsWorkingDirectoryAlong) {
    const std::string scenario = write("scenario.json", kScenario);
    launch(manyCommands(scenario));
    ASSERT_TRUE(waitForOutput("== command 17 8\n")) << outputSoFar();
    const std::string out = outputSoFar();
    const size_t at = out.find("binder directory ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string binderDir = out.substr(at + 17, out.find(';', at) - at - 17);
    const std::string workDir = binderDir.substr(0, binderDir.rfind('/'));
    const pid_t job = mSession;
    kill(job, SIGKILL);
    waitpid(job, nullptr, 0);
    EXPECT_TRUE(eventuallyEmpty(job)) << "parts outlived the job";
    struct stat st;
    bool removed = false;
    for (int waited = 0; waited < 1000 && !removed; ++waited) {
        removed = stat(workDir.c_str(), &st) != 0;
        if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(removed) << workDir << " outlived the job";
}

TEST_F(MainJob, APartThatDiesEndsTheJobWithALineSayingWhich) {
    const std::string scenario = write("scenario.json", kScenario);
    const struct {
        const char* program;
        const char* line;
    } cases[] = {
        {"autotest", "main-job: the agent died (killed by signal 9 (KILL)) while "},
        {"servicemanager", "main-job: the service manager died (killed by signal 9 (KILL)) while "},
        {"tvsim", "main-job: the simulated TV died (killed by signal 9 (KILL)) while "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        launch(manyCommands(scenario));
        ASSERT_TRUE(waitForOutput("== command 17 8\n")) << outputSoFar();
        const pid_t part = sessionMember(mSession, c.program);
        ASSERT_GT(part, 0);
        kill(part, SIGKILL);
        EXPECT_EQ(finish(), 1) << mOutput;
        EXPECT_NE(mOutput.find(c.line), std::string::npos) << mOutput;
        EXPECT_EQ(mOutput.find("Broken pipe"), std::string::npos) << mOutput;
        EXPECT_EQ(mOutput.find("Traceback"), std::string::npos) << mOutput;  // no fault of the job's own
        EXPECT_TRUE(eventuallyEmpty(mSession));
    }
}
