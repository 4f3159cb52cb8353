// Runs a callable with standard output sent to a temporary file and returns
// what it printed, so console lines can be compared exactly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace testsupport {

inline std::string captureStdout(const std::function<void()>& body) {
    fflush(stdout);
    char path[] = "/tmp/capture-stdout-XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string out;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
    close(fd);
    return out;
}

}  // namespace testsupport
