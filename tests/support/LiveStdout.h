// Collects what this process prints on standard output while it runs, and
// lets a test react the moment a given text appears (for example, register a
// service right after the first "waiting" line).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class LiveStdout {
public:
    // onText is called, on the reader thread, with everything seen so far.
    explicit LiveStdout(std::function<void(const std::string&)> onText = nullptr) : mOnText(std::move(onText)) {
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOLBF, 0);  // each line reaches the reader as it is printed
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        mSaved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        mRead = fds[0];
        mReader = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = read(mRead, buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> g(mMutex);
                mText.append(buf, static_cast<size_t>(n));
                if (mOnText) mOnText(mText);
            }
        });
    }
    ~LiveStdout() { stop(); }

    // Restores standard output and returns all that was printed.
    std::string stop() {
        if (mSaved >= 0) {
            fflush(stdout);
            dup2(mSaved, STDOUT_FILENO);  // closes the pipe's last write end
            close(mSaved);
            mSaved = -1;
            mReader.join();
            close(mRead);
        }
        std::lock_guard<std::mutex> g(mMutex);
        return mText;
    }

private:
    std::function<void(const std::string&)> mOnText;
    int mSaved = -1;
    int mRead = -1;
    std::thread mReader;
    std::mutex mMutex;
    std::string mText;
};

// How often needle occurs in text.
inline int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace testsupport
