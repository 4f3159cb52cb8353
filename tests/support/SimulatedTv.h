// Runs build/bin/tvsim on a scenario of the test's own, in the private binder
// directory of the test (see PrivateServiceManager.h, which must be in use).
//
//   testsupport::SimulatedTv tv;
//   ASSERT_TRUE(tv.start(R"({"dtv": {"programmes": [...]}})"));  // waits for "tvsim: ready"
//   tv.control("kill orvan.TimerManager");                        // as `tvsim --ctl`
//   EXPECT_TRUE(tv.waitForOutput("orvan.TimerManager died"));
//
// The destructor stops the launcher, which stops its services; nothing is
// left running, also when the test process is killed.
#pragma once

#include "PrivateServiceManager.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class SimulatedTv {
public:
    ~SimulatedTv() { stop(); }

    // Writes the scenario beside the service manager's socket and starts the
    // launcher on it; true once every service is registered.
    bool start(const std::string& scenarioJson, int timeoutMs = 10000) {
        const std::string dir = serviceManager().dir();
        mScenario = dir + "/scenario-" + std::to_string(++mRuns) + ".json";
        mOutput = dir + "/tvsim-" + std::to_string(mRuns) + ".log";
        std::ofstream(mScenario) << scenarioJson;
        mPid = spawn({binDir() + "/tvsim", mScenario});
        return mPid > 0 && waitForOutput("tvsim: ready\n", timeoutMs);
    }

    // SIGTERM, as a shell's kill would; the launcher stops its services.
    void stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

    std::string output() const { return readFile(mOutput); }

    // Waits until the output holds text `times` times; false at the timeout,
    // or at once when the launcher has ended.
    bool waitForOutput(const std::string& text, int timeoutMs = 10000, int times = 1) {
        auto seen = [&] {
            const std::string out = output();
            int n = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
            return n >= times;
        };
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (seen()) return true;
            if (mPid > 0 && waitpid(mPid, &mExitStatus, WNOHANG) == mPid) {
                mPid = -1;
                return seen();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The launcher's wait status once it has ended on its own.
    int exitStatus() const { return mExitStatus; }

    // Runs `tvsim --ctl COMMAND`; returns its exit status.
    int control(const std::string& command) const {
        const std::string line = "'" + binDir() + "/tvsim' --ctl " + command + " >/dev/null";
        const int status = system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The answer of `tvsim --ctl COMMAND`.
    std::string controlAnswer(const std::string& command) const {
        const std::string line = "'" + binDir() + "/tvsim' --ctl " + command;
        std::string answer;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buf[512];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) answer.append(buf, n);
            pclose(p);
        }
        return answer;
    }

    pid_t pid() const { return mPid; }
    const std::string& scenarioPath() const { return mScenario; }

private:
    // Standard output and error both go to the output file. The launcher
    // gets SIGTERM when the test process ends, however it ends (a ctest
    // timeout, a crash), so it stops its services instead of leaking them.
    pid_t spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const int fd = open(mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(1);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }

    std::string mScenario, mOutput;
    pid_t mPid = -1;
    int mRuns = 0;
    int mExitStatus = 0;
};

}  // namespace testsupport
