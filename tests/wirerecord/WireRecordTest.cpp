// Every operation of the five services, both directions, through the
// generated proxies and stubs: the bytes each request and reply holds and
// what each side reads from them, compared with the recording kept beside
// this test. A difference is a change of wire behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "CaptureStdout.h"
#include "WireRecorder.h"

using wirerecord::Out;

void record_ChannelManager(Out& o);
void record_PlayerImpl(Out& o);
void record_ScanManagerImpl(Out& o);
void record_TimerManager(Out& o);
void record_TvManager(Out& o);

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WireRecord, EveryOperationSendsAndReadsWhatWasRecorded) {
    Out o;
    // Traced codes print their lines; they are part of the recording.
    const std::string printed = testsupport::captureStdout([&] {
        record_ChannelManager(o);
        record_PlayerImpl(o);
        record_ScanManagerImpl(o);
        record_TimerManager(o);
        record_TvManager(o);
    });
    o.end();
    o.text += "printed:\n" + printed;

    const std::string expected = readFile(WIRE_RECORDING);
    if (o.text == expected) return;
    // Written beside the test binary, for a diff against the recording.
    const std::string now = std::string(WIRE_RECORDING_NOW);
    std::ofstream(now) << o.text;
    std::istringstream a(expected), b(o.text);
    std::string la, lb;
    int line = 0;
    while (true) {
        ++line;
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (!ga || !gb || la != lb) {
            ADD_FAILURE() << "recording differs at line " << line << "\n  kept: " << la << "\n  now:  " << lb
                          << "\n(whole recording: " << now << ")";
            break;
        }
    }
}

}  // namespace
