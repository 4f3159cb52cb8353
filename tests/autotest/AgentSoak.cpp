// A soak of the shipped agent with faults: thousands of mixed commands while
// the services are killed (SIGKILL, at a random moment of a command) and
// restarted at random, from a fixed seed. Every command must get exactly one
// result line within the bound (no hang, none lost, none doubled); a command
// run while a service it needs is known dead must fail, and once the service is
// back it must pass. The agent's resident memory and open descriptors are
// printed per 1,000 commands. Not part of ctest (it runs for many minutes):
//
//   build/bin/agent_soak                      (10,000 commands, seed 20)
//   SOAK_COMMANDS=500 SOAK_SEED=7 build/bin/agent_soak
#include "AgentSandbox.h"
#include "SimulatedTv.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::AgentSandbox;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TV_USE_PRIVATE_BINDER_DIR();

// Empty lists: the signal checks and zap tests answer at once (after their
// count), so most commands take milliseconds; quick scans.
const char* const kScenario = R"({
  "input": { "source": "DTV" },
  "atv": { "programmes": [] },
  "dtv": { "programmes": [] },
  "scans": { "atv": { "eventIntervalMs": 50, "events": 4 } }
})";

const char* const kServices[] = {"orvan.ScanManagerImpl", "orvan.TvManager", "orvan.PlayerImpl",
                                 "orvan.channelManager", "orvan.TimerManager"};
enum { kScan, kTv, kPlayer, kChannel, kTimer };

struct Command {
    const char* line;
    int weight;
    std::vector<int> needs;  // services the command's verdict depends on
    bool passes;             // its verdict with every service there
};

const std::vector<Command> kCommands = {
    {"17 28", 20, {kChannel}, false},  // empty list
    {"17 92", 10, {kChannel}, false},
    {"17 29", 10, {kChannel}, false},
    {"17 31", 10, {kChannel}, false},
    {"17 33", 10, {kChannel}, false},
    {"17 11 5", 5, {}, false},
    {"17 5", 5, {}, false},
    {"17 45", 1, {kChannel}, true},  // a second each
    {"17 8", 1, {kTv}, true},
    {"17 88", 1, {kTv}, true},
    {"17 89 0", 1, {kPlayer}, true},
    {"17 1 23", 1, {kTv}, true},
    {"17 4 9", 1, {kScan, kTv, kPlayer}, true},
};

long statusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + strlen(field), nullptr, 10);
    }
    return -1;
}

// What the agent's descriptors are open on, "socket" counted by kind.
std::string descriptorKinds(pid_t pid) {
    std::map<std::string, int> kinds;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[256] = {};
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            std::string kind = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
            const size_t bracket = kind.find(":[");
            if (bracket != std::string::npos) kind = kind.substr(0, bracket);
            ++kinds[kind];
        }
        closedir(d);
    }
    std::string all;
    for (const auto& k : kinds) all += (all.empty() ? "" : ", ") + k.first + " " + std::to_string(k.second);
    return all;
}

int openDescriptors(pid_t pid) {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::atoi(v) : fallback;
}

TEST(AgentSoak, MixedCommandsWithServicesKilledAndRestartedAtRandom) {
    std::string why;
    if (!AgentSandbox::Available(&why)) GTEST_SKIP() << why;
    const int commands = envInt("SOAK_COMMANDS", 10000);
    const unsigned seed = static_cast<unsigned>(envInt("SOAK_SEED", 20));

    testsupport::SimulatedTv tv;
    AgentSandbox agent;
    ASSERT_TRUE(agent.Start(tv, kScenario)) << tv.output();
    ASSERT_TRUE(agent.WaitForOutput("######auto test loop start##########\n", testsupport::kEventTimeout)) << agent.Output();
    ASSERT_TRUE(agent.OpenFifo()) << agent.Output();
    const pid_t pid = agent.Pid();

    std::mt19937 rng(seed);
    std::vector<int> weights;
    for (const Command& c : kCommands) weights.push_back(c.weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

    bool down[5] = {};
    int backAt[5] = {};     // the command at which a dead service is restarted
    int lives[5] = {1, 1, 1, 1, 1};
    int kills = 0, restarts = 0, failedWhileDown = 0, passedOnceBack = 0;
    long long slowestMs = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point batchStart = start;
    printf("soak: %d commands, seed %u; agent pid %d: %ld KiB resident, %d descriptors (%s), %ld threads at start\n",
           commands, seed, pid, statusKiB(pid, "VmRSS:"), openDescriptors(pid), descriptorKinds(pid).c_str(),
           statusKiB(pid, "Threads:"));

    for (int i = 0; i < commands; ++i) {
        for (int s = 0; s < 5; ++s) {
            if (down[s] && i >= backAt[s]) {
                ASSERT_EQ(tv.control(std::string("restart ") + kServices[s]), 0);
                ++lives[s];
                ASSERT_TRUE(tv.waitForOutput(std::string("tvsim: ") + kServices[s] + " registered", testsupport::kEventTimeoutMs, lives[s]))
                    << tv.output() << tv.threadReport();
                down[s] = false;
                ++restarts;
            }
        }
        const Command& c = kCommands[pick(rng)];
        // One command in forty kills a service that is up, at a random moment
        // of the command (most commands are over within milliseconds).
        int victim = -1;
        if (rng() % 40 == 0) {
            victim = static_cast<int>(rng() % 5);
            if (down[victim]) victim = -1;
        }
        const int killAfterMs = static_cast<int>(rng() % 1200);
        bool needsDown = false, needsAll = true;
        for (int s : c.needs) {
            needsDown = needsDown || down[s];
            needsAll = needsAll && !down[s];
        }

        const size_t mark = agent.Mark();
        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(agent.Write(std::string(c.line) + "\n"));
        if (victim >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            ASSERT_EQ(tv.control(std::string("kill ") + kServices[victim]), 0);
            down[victim] = true;
            backAt[victim] = i + 1 + static_cast<int>(rng() % 25);
            ++kills;
        }
        const std::string result = std::string("autotest: result \"") + c.line + "\" ";
        // Bounded: the longest command here is a scan; a scan that falls
        // silent ends 60 s after its last event.
        ASSERT_TRUE(agent.WaitForOutput(result, 90s, mark))
            << "command " << i << " (" << c.line << ") hangs:\n" << agent.OutputSince(mark);
        // The rest of the line, then nothing more of a result.
        for (int t = 0; t < 200; ++t) {
            const std::string out = agent.OutputSince(mark);
            if (out.find('\n', out.find(result)) != std::string::npos) break;
            std::this_thread::sleep_for(1ms);
        }
        const std::string out = agent.OutputSince(mark);
        ASSERT_EQ(count(out, "autotest: result \""), 1u) << "command " << i << ":\n" << out;
        slowestMs = std::max<long long>(
            slowestMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        const bool passed = out.find(result + "true") != std::string::npos;
        if (victim < 0) {
            if (needsDown) {
                EXPECT_FALSE(passed) << "command " << i << " passed while a service it needs is dead:\n" << out;
                ++failedWhileDown;
            } else if (needsAll) {
                EXPECT_EQ(passed, c.passes) << "command " << i << ":\n" << out;
                passedOnceBack += passed;
            }
        }
        ASSERT_EQ(kill(pid, 0), 0) << "the agent is gone after command " << i;

        if ((i + 1) % 1000 == 0) {
            const Clock::time_point now = Clock::now();
            printf("soak: %5d commands: %ld KiB resident, %d descriptors, %ld threads, %d kills, %d restarts, %.1f s for "
                   "these 1000\n",
                   i + 1, statusKiB(pid, "VmRSS:"), openDescriptors(pid), statusKiB(pid, "Threads:"), kills, restarts,
                   std::chrono::duration<double>(now - batchStart).count());
            fflush(stdout);
            batchStart = now;
        }
    }
    const std::string all = agent.Output();
    EXPECT_EQ(count(all, "autotest: result \""), static_cast<size_t>(commands));
    printf("soak: done in %.0f s: %d kills, %d restarts, %d verdicts while a needed service was dead (all false), "
           "%d passes once back, slowest command %lld ms; %ld KiB resident, %d descriptors\n",
           std::chrono::duration<double>(Clock::now() - start).count(), kills, restarts, failedWhileDown,
           passedOnceBack, slowestMs, statusKiB(pid, "VmRSS:"), openDescriptors(pid));
    printf("soak: the agent's descriptors: %s; %ld threads\n", descriptorKinds(pid).c_str(),
           statusKiB(pid, "Threads:"));
}

}  // namespace
