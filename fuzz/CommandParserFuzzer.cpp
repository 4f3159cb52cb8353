// Fuzzes the autotest library's command intake: arbitrary bytes cut into FIFO
// units of up to 128 bytes, through MainCmdHandler to a suite, with reads that
// found nothing between them.
#include <atclient/AT_CmdManager.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class CheckingSuite : public TestSuite {
public:
    bool ProcessATCommand(AT_CMD cmd) override {
        if (cmd.iCmdType != EN_AUTO_TEST_CMD_TYPE_DIRECT_CMD) abort();  // dispatched to the wrong suite
        return true;
    }
};

class OneSuite : public AT_TestSuiteManager {
public:
    CheckingSuite suite;
    void SetupAllTestSuite() override { SetTestSuite(EN_AUTO_TEST_CMD_TYPE_DIRECT_CMD, &suite); }
};

class FuzzCmdManager : public AT_CmdManager {
public:
    FuzzCmdManager() : AT_CmdManager("/dev/null") {}
    OneSuite suites;
    void CmdReceiver() override {}
    AT_TestSuiteManager* CreateTestSuiteManager() override { return &suites; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The rejection lines are expected; keep the fuzzer's console readable.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCmdManager manager;
    manager.Start();
    // The first byte picks the unit sizes, so cuts fall everywhere.
    const size_t step = size > 0 ? 1 + data[0] % atclient::kUnitMax : 1;
    unsigned char unit[1024];
    for (size_t at = size > 0 ? 1 : 0; at < size; at += step) {
        const size_t len = size - at < step ? size - at : step;
        memset(unit, 0, sizeof unit);
        memcpy(unit, data + at, len);
        manager.MainCmdHandler(unit, static_cast<unsigned int>(len));
        // A byte of the unit decides whether the FIFO then had nothing more.
        if (unit[0] & 1) manager.EndOfInput();
    }
    manager.EndOfInput();
    // One line on its own, through the parser directly.
    AT_CMD cmd;
    std::string error;
    atclient::ParseCommandLine(reinterpret_cast<const char*>(data), size, &cmd, &error);
    return 0;
}
