// The agent's resident memory: idle after start-up, then after thousands of
// commands (good ones, unknown codes, malformed and over-long lines), read from
// /proc/<pid>/status. Runs the shipped agent in the test sandbox, so it needs
// root, as the end-to-end tests do.
#include <AgentSandbox.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// One batch: a command that answers in the log, then what must be refused or
// ignored. Each batch fits one FIFO write.
std::string batch() {
    return "17 8\n"
           "17 5\n"
           "17 1000 7 7 7\n"
           "17 eight\n"
           "99 1\n"
           "17 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n" +
           std::string(1100, '7') + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int batches = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::string why;
    if (!testsupport::AgentSandbox::Available(&why)) {
        printf("agent memory: not measured: %s (run as root)\n", why.c_str());
        return 0;
    }
    testsupport::AgentSandbox agent;
    agent.Start();
    if (!agent.WaitForOutput("######auto test loop start") || !agent.OpenFifo()) {
        fprintf(stderr, "the agent did not start:\n%s", agent.Output().c_str());
        return 1;
    }
    // One command first, so the pages every command touches are counted as idle.
    agent.Write("17 8\n");
    agent.WaitForOutput("37\n");
    std::this_thread::sleep_for(200ms);
    const long idle = residentKiB(agent.Pid());

    const std::string one = batch();
    for (int i = 0; i < batches; i++) {
        if (!agent.Write(one)) {
            fprintf(stderr, "cannot write the FIFO\n");
            return 1;
        }
        // Keep at most a few batches in flight, so the pipe never fills.
        if (i % 8 == 7) {
            for (int tries = 0; tries < 1000 && count(agent.ReadLog(), "37\n") < size_t(i) + 2; tries++)
                std::this_thread::sleep_for(2ms);
        }
    }
    for (int tries = 0; tries < 5000 && count(agent.ReadLog(), "37\n") < size_t(batches) + 1; tries++)
        std::this_thread::sleep_for(2ms);
    const size_t answered = count(agent.ReadLog(), "37\n") - 1;
    std::this_thread::sleep_for(200ms);
    const long after = residentKiB(agent.Pid());

    const int lines = batches * 7;
    printf("agent resident memory: idle %ld KiB (%.1f MiB); after %d command lines (%zu of %d answered) %ld KiB; "
           "growth %ld KiB, %.2fx idle\n",
           idle, idle / 1024.0, lines, answered, batches, after, after - idle, double(after) / double(idle));
    return answered == size_t(batches) ? 0 : 1;
}
