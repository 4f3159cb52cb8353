// Command dispatch and the autotest log.
#include <atclient/AT_CmdManager.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Turns bytes from the command input into test runs and keeps the autotest log. Start registers
// the suites and then receives; bytes given to MainCmdHandler are assembled into lines, and
// runLine parses each line, finds the suite for its category and runs it. Rejections and results
// go to stdout alone, while WriteLog sends its text both to stdout and to a log file that is
// opened on first use.
AT_CmdManager* AT_CmdManager::m_instance = nullptr;

AT_CmdManager* AT_CmdManager::GetInstance() { return m_instance; }

AT_CmdManager::AT_CmdManager(const char* logPath)
    : m_pTestSuiteManager(nullptr), mLogPath(logPath ? logPath : AT_LOG_PATH), mLogFd(-1),
      mLogErrorShown(false) {}

AT_CmdManager::~AT_CmdManager() {
    if (mLogFd >= 0) close(mLogFd);
    // Only the registered object clears the pointer, so destroying another one leaves GetInstance
    // as it was.
    if (m_instance == this) m_instance = nullptr;
}

void AT_CmdManager::Start() {
    m_pTestSuiteManager = CreateTestSuiteManager();
    // Suites are registered before receiving starts, since runLine rejects a command whose
    // category has no suite.
    if (m_pTestSuiteManager) m_pTestSuiteManager->SetupAllTestSuite();
    CmdReceiver();
}

void AT_CmdManager::StartRecvThread() {
    // The detached thread uses this object and cannot be joined, so the object must outlive it.
    std::thread([this] { CmdReceiver(); }).detach();
}

bool AT_CmdManager::openLog() {
    if (mLogFd >= 0) return true;
    mLogFd = open(mLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (mLogFd < 0) {
        // WriteLog tries the open again on each call, so the flag keeps a lasting failure to one
        // message.
        if (!mLogErrorShown) {
            printf("autotest: cannot open the log %s: %s\n", mLogPath.c_str(), strerror(errno));
            mLogErrorShown = true;
        }
        return false;
    }
    mLogErrorShown = false;
    return true;
}

void AT_CmdManager::WriteLog(const char* text, bool flag) {
    if (text == nullptr) return;
    fputs(text, stdout);
    if (!openLog()) return;
    // Unbuffered, so a host reading the log sees the text at once.
    const char* p = text;
    size_t left = strlen(text);
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t n = write(mLogFd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            printf("autotest: cannot write the log %s: %s\n", mLogPath.c_str(), strerror(errno));
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (flag) FlushLog();
}

void AT_CmdManager::FlushLog() {
    fflush(stdout);
    if (mLogFd >= 0) fsync(mLogFd);
}

void AT_CmdManager::Log(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 bytes is cut off.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    WriteLog(text, false);
}

void AT_CmdManager::MainCmdHandler(unsigned char* cmd, unsigned int len) {
    if (cmd == nullptr) return;
    // A unit can hold several lines or only part of one. Commands run inside this call, so it
    // returns only after the lines completed by this unit have run.
    mAssembler.Feed(
        cmd, len, [this](const char* line, size_t lineLen) { runLine(line, lineLen); },
        [] { printf("autotest: rejected a command line longer than %zu bytes\n", atclient::kLineMax); });
}

void AT_CmdManager::EndOfInput() {
    mAssembler.End([this](const char* line, size_t lineLen) { runLine(line, lineLen); });
}

void AT_CmdManager::runLine(const char* line, size_t len) {
    AT_CMD cmd;
    std::string error;
    int fields = 0;
    switch (atclient::ParseCommandLine(line, len, &cmd, &error, &fields)) {
        case atclient::ParseResult::Blank:
            return;
        case atclient::ParseResult::Error:
            printf("autotest: rejected \"%s\": %s\n", atclient::PrintableLine(line, len).c_str(), error.c_str());
            return;
        case atclient::ParseResult::Command:
            break;
    }
    TestSuite* suite = m_pTestSuiteManager ? m_pTestSuiteManager->GetTestSuite(cmd.iCmdType) : nullptr;
    if (suite == nullptr) {
        printf("autotest: rejected \"%s\": no test suite for category %d\n",
               atclient::PrintableLine(line, len).c_str(), cmd.iCmdType);
        return;
    }
    // One line per command that a host can wait for and read: what ran, its
    // result, and how long it took.
    const auto start = std::chrono::steady_clock::now();
    const bool result = suite->ProcessATCommand(cmd);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Built from the parsed values, not the typed text: 0x11 3 is reported as 17 3.
    printf("autotest: result \"%s\" %s %.3f s\n", atclient::FormatCommand(cmd, fields).c_str(),
           result ? "true" : "false", took.count());
}
