// How long the tests wait, by kind of wait.
//
// A wait that ends at its event (a line printed, a service registered, a
// process ended, a condition met) costs nothing when the event comes, so its
// bound only ends a test that hangs: it is generous, since a sanitized or
// emulated set of seven processes on two busy cores has been seen to take
// 8 to 10 s for one start-up or one registration. The bound stretches with the
// tree as the ctest time limits do (TV_TEST_TIME_FACTOR: 3 under emulation,
// 2 with sanitizers).
//
// A wait that shows that something does NOT happen, or that it happens within
// a time the product promises, keeps its own short figure where it is written,
// with a comment that says which it is.
#pragma once

#include <chrono>
#include <thread>

#ifndef TV_TEST_TIME_FACTOR
#define TV_TEST_TIME_FACTOR 1
#endif

namespace testsupport {

// Stretches a bound by the tree's factor.
constexpr std::chrono::milliseconds scaledBound(std::chrono::milliseconds bound) {
    return bound * TV_TEST_TIME_FACTOR;
}

// One event: a line, a registration, a death noticed, a peer's answer.
inline constexpr std::chrono::milliseconds kEventTimeout = scaledBound(std::chrono::seconds(30));
inline constexpr int kEventTimeoutMs = static_cast<int>(kEventTimeout.count());

// One command of the agent to its result line: its own seconds (a signal
// check takes up to 12, a scan what its scenario says) and the events it
// waits on.
inline constexpr std::chrono::milliseconds kCommandTimeout = scaledBound(std::chrono::seconds(60));

// A whole set coming up (the launcher, the service manager, five services
// and the agent, each starting from scratch).
inline constexpr std::chrono::milliseconds kSetStartTimeout = scaledBound(std::chrono::seconds(60));
inline constexpr int kSetStartTimeoutMs = static_cast<int>(kSetStartTimeout.count());

// Polls until done() holds, at most timeout; whether it holds at the end.
// For an event seen only by looking (a file's content, a client's answer).
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout = kEventTimeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace testsupport
