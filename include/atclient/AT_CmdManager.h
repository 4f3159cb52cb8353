// The command manager: turns the bytes a program receives into commands for the
// registered test suites, and keeps the autotest log that a test host reads.
#ifndef ATCLIENT_AT_CMDMANAGER_H
#define ATCLIENT_AT_CMDMANAGER_H

#include <atclient/AT_TestSuiteManager.h>
#include <atclient/AT_Types.h>
#include <atclient/CommandParser.h>

#include <string>

// Where WriteLog appends: beside the command FIFO.
#define AT_LOG_PATH "/Customer/autotest.log"

class AT_CmdManager {
public:
    static AT_CmdManager* m_instance;
    // The manager a program stored in m_instance (null before that).
    static AT_CmdManager* GetInstance();

    // Creates the suite manager, sets up the suites, then runs CmdReceiver.
    virtual void Start();
    // Prints text on the console and appends it to the autotest log; with
    // flag set the log is also made durable at once (as FlushLog).
    virtual void WriteLog(const char* text, bool flag);
    // Makes everything written to the autotest log durable.
    virtual void FlushLog();
    // WriteLog(text, false) of a printf-style text (cut at 1023 bytes).
    virtual void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Receives command bytes and hands them to MainCmdHandler.
    virtual void CmdReceiver() = 0;
    virtual ~AT_CmdManager();
    virtual AT_TestSuiteManager* CreateTestSuiteManager() = 0;
    // Runs CmdReceiver on a thread of its own.
    virtual void StartRecvThread();

    // Takes one unit of command bytes (one read of at most 128 bytes) and runs
    // every command line completed by it, in order, on the calling thread.
    // Bad lines are reported on the console and skipped.
    void MainCmdHandler(unsigned char* cmd, unsigned int len);
    // A read found nothing more (no writer has the FIFO open): a line still
    // waiting for its newline is complete and runs now, so a host that ends
    // its last command without one (echo -n) is served.
    void EndOfInput();

protected:
    explicit AT_CmdManager(const char* logPath = AT_LOG_PATH);

    // The suite manager in use; filled by Start.
    AT_TestSuiteManager* m_pTestSuiteManager;

private:
    AT_CmdManager(const AT_CmdManager&) = delete;
    AT_CmdManager& operator=(const AT_CmdManager&) = delete;

    void runLine(const char* line, size_t len);
    bool openLog();

    atclient::LineAssembler mAssembler;
    std::string mLogPath;
    int mLogFd;
    bool mLogErrorShown;
};

#endif  // ATCLIENT_AT_CMDMANAGER_H
