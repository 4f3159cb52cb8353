// Brings up the simulated set as the host tool and the main job do: one
// launcher, `build/bin/tvsim --servicemanager build/bin/servicemanager
// SCENARIO [-- AGENT...]`, which starts the service manager, the services of
// a scenario of the test's own and, when given, the agent, in the test
// program's private binder directory (TV_USE_PRIVATE_BINDER_DIR(), or
// BINDER_SOCKET_DIR set by the caller).
//
//   testsupport::SimulatedTv tv;
//   ASSERT_TRUE(tv.start(R"({"dtv": {"programmes": [...]}})"));  // waits for "tvsim: ready"
//   tv.control("kill orvan.TimerManager");                        // as `tvsim --ctl`
//   EXPECT_TRUE(tv.waitForOutput("orvan.TimerManager died"));
//
// The agent comes in through AgentSandbox.h. The destructor stops the
// launcher, which stops every part; nothing is left running, also when the
// test process is killed.
#pragma once

#include "PrivateBinderDir.h"
#include "ThreadReport.h"
#include "Waits.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// A program the launcher runs as its part "agent", once every service is ready.
struct AgentPart {
    std::vector<std::string> argv;
    std::string output;  // its standard output and error (made empty first)
    // Added to (or replacing in) the launcher's environment, which it passes on.
    std::vector<std::pair<std::string, std::string>> env;
};

class SimulatedTv {
public:
    SimulatedTv() = default;
    SimulatedTv(const SimulatedTv&) = delete;
    SimulatedTv& operator=(const SimulatedTv&) = delete;
    ~SimulatedTv() { stop(); }

    // Writes the scenario into the binder directory and starts the launcher
    // on it (a set already running is stopped first); true once every
    // service is registered. The wait ends at "ready" or at the launcher's
    // end, so its bound only catches a set that hangs: seven sanitized
    // programs starting on two loaded cores have been seen to need more
    // than 10 s before the launcher printed its first line.
    static constexpr int kStartTimeoutMs = kSetStartTimeoutMs;
    bool start(const std::string& scenarioJson, int timeoutMs = kStartTimeoutMs) {
        return start(scenarioJson, AgentPart{}, timeoutMs);
    }
    bool start(const std::string& scenarioJson, const AgentPart& agent, int timeoutMs = kStartTimeoutMs) {
        stop();
        const std::string d = dir();
        ++mRuns;
        mScenario = d + "/scenario-" + std::to_string(mRuns) + ".json";
        mOutput = d + "/tvsim-" + std::to_string(mRuns) + ".log";
        mManagerLog = d + "/servicemanager-" + std::to_string(mRuns) + ".log";
        std::ofstream(mScenario) << scenarioJson;
        std::ofstream(mManagerLog).close();  // the launcher appends to what is there
        std::vector<std::string> args = {binDir() + "/tvsim", "--servicemanager", binDir() + "/servicemanager",
                                         "--servicemanager-output", mManagerLog};
        if (!agent.argv.empty()) {
            std::ofstream(agent.output).close();
            args.insert(args.end(), {"--agent-output", agent.output});
        }
        args.push_back(mScenario);
        if (!agent.argv.empty()) {
            args.push_back("--");
            args.insert(args.end(), agent.argv.begin(), agent.argv.end());
        }
        mExitStatus = 0;
        mPid = spawn(args, agent.env);
        return mPid > 0 && waitForOutput("tvsim: ready\n", timeoutMs);
    }

    // SIGTERM, as a shell's kill would; the launcher stops its parts.
    void stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        waitpid(mPid, &mExitStatus, 0);
        mPid = -1;
    }

    // What the launcher printed, and the service manager.
    std::string output() const { return readFile(mOutput); }
    std::string serviceManagerOutput() const { return readFile(mManagerLog); }

    // Waits until the output holds text `times` times; false at the timeout,
    // or at once when the launcher has ended.
    bool waitForOutput(const std::string& text, int timeoutMs = kEventTimeoutMs, int times = 1) {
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

    // The launcher's wait status once it has ended.
    int exitStatus() const { return mExitStatus; }

    // Sends COMMAND to the launcher's control socket; 0 when it did what
    // was asked, 1 otherwise (the exit status `tvsim --ctl COMMAND` gives).
    int control(const std::string& command) const {
        const std::string answer = controlAnswer(command);
        return answer.empty() || answer.rfind("error:", 0) == 0 ? 1 : 0;
    }

    // The answer to COMMAND, as `tvsim --ctl COMMAND` prints it; empty when
    // no launcher answers. Spoken here rather than through a program of its
    // own: a test that asks often (waiting for a part to end) would pay a
    // process start each time, and under an emulator that is slow.
    std::string controlAnswer(const std::string& command) const {
        const std::string path = dir() + "/tvsim.control";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return "";
        memcpy(addr.sun_path, path.c_str(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return "";
        std::string answer;
        timeval tv = {10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const std::string line = command + "\n";
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            char buf[512];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        return answer;
    }

    // The line of `status` for one part or service ("agent running pid 12
    // starts 1"); empty when the launcher does not answer or has no such part.
    std::string statusOf(const std::string& name) const {
        const std::string all = controlAnswer("status");
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find('\n', at);
            const std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.compare(0, name.size() + 1, name + " ") == 0) return line;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return "";
    }

    // For a wait that ran out: each part that has a process (as `status`
    // names it) with its threads, and the last lines the set printed.
    std::string threadReport(size_t lastLines = 10) const {
        std::string out;
        const std::string all = controlAnswer("status");
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(" pid ");
            if (at == std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::atoi(line.c_str() + at + 5));
            out += line.substr(0, line.find(" starts ")) + ":\n";
            out += pid > 0 ? describeThreads(pid) : "";
        }
        if (all.empty()) out += "(the launcher does not answer)\n";
        const std::string printed = output();
        size_t from = printed.size();  // the start of a line, going back
        for (size_t n = 0; n < lastLines && from > 0; n++) {
            const size_t nl = from >= 2 ? printed.rfind('\n', from - 2) : std::string::npos;
            from = nl == std::string::npos ? 0 : nl + 1;
        }
        out += "the set's last lines:\n" + printed.substr(from);
        return out;
    }

    pid_t pid() const { return mPid; }
    const std::string& scenarioPath() const { return mScenario; }
    // The binder directory the set runs in.
    static std::string dir() {
        const char* d = getenv("BINDER_SOCKET_DIR");
        return d != nullptr ? d : "";
    }

private:
    // Standard output and error both go to the output file. The launcher
    // gets SIGTERM when the test process ends, however it ends (a ctest
    // timeout, a crash), so it stops its parts instead of leaking them.
    pid_t spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& extra) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& kv : extra)
                if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        for (const auto& kv : extra) env.push_back(kv.first + "=" + kv.second);
        // Everything the child needs is prepared before fork.
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const int fd = open(mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(1);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    std::string mScenario, mOutput, mManagerLog;
    pid_t mPid = -1;
    int mRuns = 0;
    int mExitStatus = 0;
};

}  // namespace testsupport
