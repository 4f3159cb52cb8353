// The agent's resident memory with all five services connected (a simulated
// set of its own, brought up by its launcher): idle after start-up, then after
// thousands of commands (good ones, unknown codes, malformed and over-long
// lines) and scans with their progress events, read from /proc/<pid>/status.
// Runs the shipped agent in the test sandbox, so it needs root, as the
// end-to-end tests do.
#include <AgentSandbox.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Quick scans: many progress events, each scan over in well under a second.
const char* const kScenario = R"({"scans": {"atv": {"eventIntervalMs": 10, "events": 100}}})";
// Every command the suite serves waits a second or more (its fixed waits), so
// the batches use codes without an operation, which answer at once with their
// result line.
const char kAnswer[] = "autotest: result \"17 97\" false";

// One batch: a command whose result line counts the batch, then what must be
// refused or ignored. Each batch fits one FIFO write.
std::string batch() {
    return "17 97\n"
           "17 5\n"
           "17 999 7 7 7\n"
           "17 eight\n"
           "99 1\n"
           "17 5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n" +
           std::string(1100, '7') + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int batches = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int scans = argc > 2 ? std::atoi(argv[2]) : 10;
    std::string why;
    if (!testsupport::AgentSandbox::Available(&why)) {
        printf("agent memory: not measured: %s (run as root)\n", why.c_str());
        return 0;
    }
    testsupport::PrivateBinderDir dir;
    if (!dir.make(&why)) {
        fprintf(stderr, "agent memory: %s\n", why.c_str());
        return 1;
    }
    int status = 1;
    {
        testsupport::SimulatedTv tv;
        testsupport::AgentSandbox agent;
        if (!agent.Start(tv, kScenario, 30000) || !agent.WaitForOutput("######auto test loop start", 30s) ||
            !agent.OpenFifo()) {
            fprintf(stderr, "the set did not start:\n%s%s", tv.output().c_str(), agent.Output().c_str());
            agent.Stop();
            tv.stop();
            dir.remove();
            return 1;
        }
        // One command first, so the pages every command touches are counted as idle.
        agent.Write("17 97\n");
        agent.WaitForOutput(kAnswer);
        std::this_thread::sleep_for(200ms);
        const long idle = residentKiB(agent.Pid());
        // Where the figures go, mapping by mapping, for docs/agent.md.
        const char* smaps = std::getenv("AGENT_MEMORY_SMAPS");
        const std::string smapsPath = "/proc/" + std::to_string(agent.Pid()) + "/smaps";
        if (smaps != nullptr) std::ofstream(smaps) << readFile(smapsPath);

        const std::string one = batch();
        for (int i = 0; i < batches; i++) {
            if (!agent.Write(one)) {
                fprintf(stderr, "cannot write the FIFO\n");
                break;
            }
            // Keep at most a few batches in flight, so the pipe never fills.
            if (i % 8 == 7) {
                for (int tries = 0; tries < 1000 && count(agent.Output(), kAnswer) < size_t(i) + 2; tries++)
                    std::this_thread::sleep_for(2ms);
            }
        }
        for (int tries = 0; tries < 5000 && count(agent.Output(), kAnswer) < size_t(batches) + 1; tries++)
            std::this_thread::sleep_for(2ms);
        const size_t answered = count(agent.Output(), kAnswer) - 1;

        // Scans, one after another: each ends by its last progress event, a second in.
        for (int i = 0; i < scans; i++) {
            const size_t mark = agent.Mark();
            agent.Write("17 4 9\n");
            agent.WaitForOutput("autotest: result \"17 4 9\"", 30s, mark);
        }
        const size_t scanned = count(agent.Output(), "autotest: result \"17 4 9\" true");
        const size_t events = count(agent.Output(), "u8Percent = ");
        std::this_thread::sleep_for(200ms);
        const long after = residentKiB(agent.Pid());
        if (smaps != nullptr) std::ofstream(std::string(smaps) + ".after") << readFile(smapsPath);

        const int lines = batches * 7;
        printf("agent resident memory, all five services connected: idle %ld KiB (%.1f MiB); after %d command lines "
               "(%zu of %d answered) and %zu scans (%zu progress events) %ld KiB; growth %ld KiB, %.2fx idle\n",
               idle, idle / 1024.0, lines, answered, batches, scanned, events, after, after - idle,
               double(after) / double(idle));
        status = answered == size_t(batches) && scanned == size_t(scans) ? 0 : 1;
    }
    dir.remove();
    return status;
}
