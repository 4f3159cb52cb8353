// Who waits on what: one line per thread of a process, from /proc, for the
// message of a wait that ran out, so that a hang seen once in a CI log says
// which thread of which process was blocked, and where.
//
//   testsupport::describeThreads(pid)
//   // "  4711 Binder_2 wchan do_epoll_wait syscall 232 0x3\n" ...
//
// wchan is the kernel function the thread sleeps in (0 while it runs);
// syscall is the number of the call it is in, and its first argument (often
// the descriptor it waits on), or "running".
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The first line of a /proc file, without its newline; empty if unreadable.
inline std::string procLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// At most maxThreads lines, in the order of thread ids, then how many more.
inline std::string describeThreads(pid_t pid, size_t maxThreads = 16) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::vector<long> tids;
    if (DIR* dir = opendir(task.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') tids.push_back(std::atol(e->d_name));
        }
        closedir(dir);
    }
    if (tids.empty()) return "  (no such process)\n";
    std::sort(tids.begin(), tids.end());
    std::string out;
    for (size_t i = 0; i < tids.size() && i < maxThreads; i++) {
        const std::string t = task + "/" + std::to_string(tids[i]);
        std::istringstream call(procLine(t + "/syscall"));
        std::string number, first;
        call >> number >> first;
        const std::string wchan = procLine(t + "/wchan");
        out += "  " + std::to_string(tids[i]) + " " + procLine(t + "/comm") + " wchan " + (wchan.empty() ? "?" : wchan) +
               " syscall " + (number.empty() ? "?" : number) + (first.empty() ? "" : " " + first) + "\n";
    }
    if (tids.size() > maxThreads) out += "  ... and " + std::to_string(tids.size() - maxThreads) + " more\n";
    return out;
}

}  // namespace testsupport
