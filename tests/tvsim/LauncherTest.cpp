// The launcher's process management with stand-in services: one process per
// service, kill by name, restart, stop, and nothing left running.
#include "launcher/Launcher.h"

#include "CaptureStdout.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tvsim;
using namespace std::chrono_literals;

namespace {

// In a forked launcher: its output and its children's go to path, line by line.
void sendOutputTo(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

// A service that registers at once and then only waits to be ended.
int idleService(const ServicePlan&, int readyFd, bool) {
    const char ready = 'R';
    if (write(readyFd, &ready, 1) != 1) return 1;
    close(readyFd);
    for (;;) pause();
}

// A zombie counts as ended: whoever inherited it may not have reaped it yet.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// A launcher in a process of its own, as `tvsim` runs it.
class LauncherProcess {
public:
    explicit LauncherProcess(const Scenario& sc, ServiceMain serviceMain = idleService) : mScenario(sc) {
        char dir[] = "/tmp/tvsim-launcher-XXXXXX";
        mDir = mkdtemp(dir);
        mControl = mDir + "/tvsim.control";
        mOutput = mDir + "/out.log";
        mPid = fork();
        if (mPid == 0) {
            sendOutputTo(mOutput);
            Launcher launcher(mScenario, mControl, serviceMain);
            _exit(launcher.run());
        }
    }

    ~LauncherProcess() {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        std::filesystem::remove_all(mDir);
    }

    std::string output() const {
        std::ifstream in(mOutput);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = testsupport::kEventTimeout) const {
        return testsupport::waitUntil([&] { return output().find(text) != std::string::npos; }, timeout);
    }

    // Sends a control command; returns the exit status and the answer.
    std::pair<int, std::string> control(const std::string& command) const {
        int rc = -1;
        const std::string answer = testsupport::captureStdout([&] { rc = Launcher::control(mControl, command); });
        return {rc, answer};
    }

    pid_t servicePid(const std::string& name) const {
        const std::string status = control("status").second;
        const size_t at = status.find(name + " registered pid ");
        if (at == std::string::npos) return -1;
        return std::atoi(status.c_str() + at + name.size() + 16);
    }

    int wait() {
        int status = 0;
        waitpid(mPid, &status, 0);
        mPid = -1;
        return status;
    }

    pid_t pid() const { return mPid; }
    const std::string& controlPath() const { return mControl; }

private:
    const Scenario& mScenario;
    std::string mDir, mControl, mOutput;
    pid_t mPid = -1;
};

Scenario twoServices() {
    Scenario sc;
    for (const std::string& name : simulatedServiceNames()) sc.services.push_back({name, 0, {}});
    return sc;
}

bool eventually(const std::function<bool()>& condition) { return testsupport::waitUntil(condition); }

// A peer of the control socket that says what it is told to, when told.
int connectPeer(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the launcher has done anything with a peer yet: answered it or
// closed its end.
bool heardFromLauncher(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(Launcher, RunsOneProcessPerServiceAndStopsThemAll) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n")) << launcher.output();
    const pid_t channel = launcher.servicePid(kChannelManagerName);
    const pid_t timer = launcher.servicePid(kTimerManagerName);
    ASSERT_GT(channel, 0);
    ASSERT_GT(timer, 0);
    EXPECT_NE(channel, timer);
    EXPECT_NE(channel, launcher.pid());
    EXPECT_NE(launcher.output().find(std::string("tvsim: ") + kChannelManagerName + " started (pid "), std::string::npos);

    EXPECT_EQ(launcher.control("stop"), std::make_pair(0, std::string("stopping\n")));
    const int status = launcher.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(alive(channel));
    EXPECT_FALSE(alive(timer));
    EXPECT_NE(launcher.output().find("tvsim: stopped\n"), std::string::npos);
    EXPECT_EQ(launcher.output().find("died"), std::string::npos);  // a stop is no death
}

TEST(Launcher, KillByNameIsReportedAndRestartBringsTheServiceBack) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n"));
    const pid_t before = launcher.servicePid(kTimerManagerName);

    const auto [rc, answer] = launcher.control(std::string("kill ") + kTimerManagerName);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(answer, std::string("signalled ") + kTimerManagerName + " pid " + std::to_string(before) + " with Killed\n");
    ASSERT_TRUE(launcher.waitForOutput(std::string("tvsim: ") + kTimerManagerName + " died (killed by signal 9 (Killed))\n"));
    EXPECT_TRUE(eventually([&] {
        return launcher.control("status").second.find(std::string(kTimerManagerName) + " dead (killed by signal 9") !=
               std::string::npos;
    }));
    EXPECT_GT(launcher.servicePid(kChannelManagerName), 0);  // the other one runs on

    EXPECT_EQ(launcher.control(std::string("kill ") + kTimerManagerName).first, 1);  // not running now

    const auto [restartRc, restarted] = launcher.control(std::string("restart ") + kTimerManagerName);
    EXPECT_EQ(restartRc, 0);
    EXPECT_EQ(restarted.rfind(std::string("restarted ") + kTimerManagerName + " pid ", 0), 0u);
    EXPECT_TRUE(eventually([&] { return launcher.servicePid(kTimerManagerName) > 0; }));
    const pid_t after = launcher.servicePid(kTimerManagerName);
    EXPECT_NE(after, before);
    EXPECT_NE(launcher.control("status").second.find(std::string(kTimerManagerName) + " registered pid " +
                                                     std::to_string(after) + " starts 2\n"),
              std::string::npos);

    // A restart of a running service replaces its process.
    launcher.control(std::string("restart ") + kTimerManagerName);
    EXPECT_TRUE(eventually([&] {
        const pid_t now = launcher.servicePid(kTimerManagerName);
        return now > 0 && now != after;
    }));
    EXPECT_FALSE(alive(after));
}

TEST(Launcher, RefusesBadControlCommands) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n"));
    const std::pair<const char*, const char*> cases[] = {
        {"kill orvan.Nothing", "error: no service orvan.Nothing in this scenario\n"},
        {"restart orvan.Absent", "error: no service orvan.Absent in this scenario\n"},
        {"kill orvan.TimerManager BOOM",
         "error: unknown signal BOOM (KILL, TERM, SEGV, ABRT, INT, HUP, STOP, CONT)\n"},
        {"status now", "error: unknown command \"status now\" (status, kill NAME [SIGNAL], restart NAME, stop)\n"},
        {"reboot", "error: unknown command \"reboot\" (status, kill NAME [SIGNAL], restart NAME, stop)\n"},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(launcher.control(command), std::make_pair(1, std::string(expected)));
    EXPECT_EQ(launcher.control(std::string(300, 'x')).second, "error: command too long\n");
    EXPECT_GT(launcher.servicePid(kTimerManagerName), 0);  // none of it hurt a service
}

TEST(Launcher, StatusFollowsALostAndRegainedRegistration) {
    const Scenario sc = twoServices();
    // The timer service loses its registration once the test makes a file,
    // and registers again when the file is gone.
    char tmpl[] = "/tmp/tvsim-regain-XXXXXX";
    const std::string flag = std::string(mkdtemp(tmpl)) + "/lost";
    LauncherProcess launcher(sc, [flag](const ServicePlan& plan, int statusFd, bool armed) {
        if (plan.name != kTimerManagerName) return idleService(plan, statusFd, armed);
        const auto say = [statusFd](char c) { return write(statusFd, &c, 1) == 1; };
        if (!say('R')) return 1;
        while (access(flag.c_str(), F_OK) != 0) usleep(10000);
        if (!say('U')) return 1;
        while (access(flag.c_str(), F_OK) == 0) usleep(10000);
        if (!say('R')) return 1;
        for (;;) pause();
    });
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n")) << launcher.output();
    const pid_t timer = launcher.servicePid(kTimerManagerName);
    ASSERT_GT(timer, 0);

    std::ofstream(flag) << "";
    ASSERT_TRUE(launcher.waitForOutput(std::string("tvsim: ") + kTimerManagerName +
                                       " lost its registration: the service manager died; registering again once it is back\n"))
        << launcher.output();
    EXPECT_NE(launcher.control("status").second.find(std::string(kTimerManagerName) + " unregistered pid " +
                                                     std::to_string(timer) + " starts 1\n"),
              std::string::npos);
    unlink(flag.c_str());
    ASSERT_TRUE(launcher.waitForOutput(std::string("tvsim: ") + kTimerManagerName + " registered again\n"));
    EXPECT_EQ(launcher.servicePid(kTimerManagerName), timer);
    rmdir(flag.substr(0, flag.rfind('/')).c_str());
}

TEST(Launcher, ControlSocketIsOnlyForItsOwnUser) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n"));
    struct stat st;
    ASSERT_EQ(stat(launcher.controlPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Launcher, ServicesEndWithTheirLauncherAndASecondLauncherIsRefused) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n"));
    const pid_t channel = launcher.servicePid(kChannelManagerName);

    // Another launcher on the same control socket finds it taken and stops.
    Launcher clash(sc, launcher.controlPath(), idleService);
    pid_t pid = fork();
    if (pid == 0) _exit(clash.run());
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_GT(launcher.servicePid(kChannelManagerName), 0);

    kill(launcher.pid(), SIGKILL);
    launcher.wait();
    EXPECT_TRUE(eventually([&] { return !alive(channel); }));
}

TEST(Launcher, StartUpEndsAlsoWhenAServiceDiesBeforeRegistering) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc, [](const ServicePlan& plan, int readyFd, bool armed) {
        return plan.name == kChannelManagerName ? 3 : idleService(plan, readyFd, armed);
    });
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n")) << launcher.output();
    const std::string out = launcher.output();
    EXPECT_LT(out.find(std::string("tvsim: ") + kChannelManagerName + " died (exited with status 3)\n"),
              out.find("tvsim: ready\n"));
    EXPECT_GT(launcher.servicePid(kTimerManagerName), 0);
}

// Peers that connect and say nothing, or trickle a byte at a time, each get a
// deadline of their own: none delays another peer's command, and none the
// launcher's stopping.
TEST(Launcher, EveryPeerIsServedAtOnceAndNoneHoldsUpAnotherOrTheStop) {
    const Scenario sc = twoServices();
    LauncherProcess launcher(sc);
    ASSERT_TRUE(launcher.waitForOutput("tvsim: ready\n"));
    std::vector<int> silent;
    for (int i = 0; i < 30; ++i) silent.push_back(connectPeer(launcher.controlPath()));
    for (int fd : silent) ASSERT_GE(fd, 0);

    const auto [rc, status] = launcher.control("status");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(status.find(std::string(kTimerManagerName) + " registered pid "), std::string::npos) << status;
    // Answered while the first silent peer still waits for its deadline:
    // the answer did not queue behind any of them.
    EXPECT_FALSE(heardFromLauncher(silent.front()));
    // And each silent peer is dropped at its own deadline, unanswered.
    EXPECT_TRUE(eventually([&] { return heardFromLauncher(silent.back()); }));
    for (int fd : silent) close(fd);

    // A peer that trickles its line: the stop on SIGTERM does not wait for it.
    const int trickle = connectPeer(launcher.controlPath());
    ASSERT_GE(trickle, 0);
    std::atomic<bool> stopped{false};
    std::atomic<int> left{0};
    std::thread trickler([&] {
        const std::string line = "status and a long way to go\n";
        for (size_t i = 0; i < line.size() && !stopped; ++i) {
            left = static_cast<int>(line.size() - i);
            send(trickle, &line[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    kill(launcher.pid(), SIGTERM);
    const int exitStatus = launcher.wait();
    const int stillToSend = left;
    stopped = true;
    trickler.join();
    close(trickle);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    EXPECT_GT(stillToSend, 10) << "the stop waited for the trickling peer";
}

// The rest of a set as parts of the launcher: the service manager before the
// services, the agent once they are ready, each watched, killed and restarted
// by name like a service, and all of them ended with the launcher.
TEST(Launcher, BringsUpTheServiceManagerFirstAndTheAgentLast) {
    char tmpl[] = "/tmp/tvsim-parts-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string ready = dir + "/servicemanager", agentOut = dir + "/agent.out";
    std::ofstream(agentOut).close();
    const Scenario sc = twoServices();
    const std::string output = dir + "/out.log";
    const pid_t pid = fork();
    if (pid == 0) {
        sendOutputTo(output);
        Launcher launcher(sc, dir + "/tvsim.control", idleService);
        launcher.setServiceManager({"servicemanager", {"/bin/sh", "-c", "touch " + ready + "; exec sleep 100"}, ""},
                                   ready);
        launcher.setAgent({"agent", {"/bin/sh", "-c", "echo agent up; exec sleep 100"}, agentOut});
        _exit(launcher.run());
    }
    auto out = [&] {
        std::ifstream in(output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    ASSERT_TRUE(eventually([&] { return out().find("tvsim: agent started (pid ") != std::string::npos; })) << out();
    const std::string log = out();
    EXPECT_LT(log.find("tvsim: servicemanager started"), log.find(std::string("tvsim: ") + kTimerManagerName));
    EXPECT_LT(log.find("tvsim: ready\n"), log.find("tvsim: agent started"));
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(agentOut);
        std::string line;
        return std::getline(in, line) && line == "agent up";
    }));

    auto control = [&](const std::string& command) {
        return testsupport::captureStdout([&] { Launcher::control(dir + "/tvsim.control", command); });
    };
    const std::string status = control("status");
    EXPECT_NE(status.find("servicemanager running pid "), std::string::npos) << status;
    EXPECT_NE(status.find("agent running pid "), std::string::npos) << status;
    const pid_t agent = std::atoi(status.c_str() + status.find("agent running pid ") + 18);
    const pid_t manager = std::atoi(status.c_str() + status.find("servicemanager running pid ") + 27);

    EXPECT_EQ(control("kill agent").rfind("signalled agent pid ", 0), 0u);
    EXPECT_TRUE(eventually([&] { return out().find("tvsim: agent died (killed by signal 9") != std::string::npos; }));
    EXPECT_EQ(control("restart agent").rfind("restarted agent pid ", 0), 0u);
    const std::string again = control("status");
    const pid_t restarted = std::atoi(again.c_str() + again.find("agent running pid ") + 18);
    EXPECT_GT(restarted, 0);
    EXPECT_NE(restarted, agent);

    kill(pid, SIGTERM);
    int exitStatus = 0;
    waitpid(pid, &exitStatus, 0);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    EXPECT_FALSE(alive(restarted));
    EXPECT_FALSE(alive(manager));
    std::filesystem::remove_all(dir);
}


// The services start once the service manager is there: a socket left by a
// killed manager does not pass for the new one's, and where there is no
// socket to wait for (the kernel driver) they start at once and wait for the
// manager themselves.
TEST(Launcher, ServicesWaitForTheNewServiceManagerOnlyWhereTheyMust) {
    struct Case {
        const char* name;
        bool staleSocket;
        bool waitForSocket;
    };
    for (const Case& c : {Case{"a stale socket is replaced", true, true}, Case{"no socket to wait for", false, false}}) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/tvsim-manager-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        const std::string ready = dir + "/servicemanager", gate = dir + "/gate", output = dir + "/out.log";
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        if (c.staleSocket) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            strncpy(addr.sun_path, ready.c_str(), sizeof addr.sun_path - 1);
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            close(fd);  // the file stays, nobody listens: a killed manager's
        }
        const Scenario sc = twoServices();
        const pid_t pid = fork();
        if (pid == 0) {
            sendOutputTo(output);
            Launcher launcher(sc, dir + "/tvsim.control", idleService);
            // Up once the test opens the gate.
            launcher.setServiceManager(
                    {"servicemanager", {"/bin/sh", "-c", "read x < " + gate + "; touch " + ready + "; exec sleep 100"}, ""},
                    c.waitForSocket ? ready : "");
            _exit(launcher.run());
        }
        auto out = [&] {
            std::ifstream in(output);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        };
        ASSERT_TRUE(eventually([&] { return out().find("tvsim: servicemanager started") != std::string::npos; }));
        if (c.waitForSocket) {
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(out().find("tvsim: orvan."), std::string::npos) << out();
        } else {
            EXPECT_TRUE(eventually([&] { return out().find("tvsim: ready\n") != std::string::npos; })) << out();
        }
        const int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
        EXPECT_TRUE(eventually([&] { return out().find("tvsim: ready\n") != std::string::npos; })) << out();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(dir);
    }
}
