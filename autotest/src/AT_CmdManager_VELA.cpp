// Start-up and the command receive loop of the agent.
#include "AT_CmdManager_VELA.h"

#include "AT_ServiceManager.h"
#include "AT_TestSuiteManager_VELA.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AT_CmdManager* AT_CmdManager_VELA::GetInstance() {
    if (m_instance == nullptr) m_instance = new AT_CmdManager_VELA();
    return m_instance;
}

AT_CmdManager_VELA::AT_CmdManager_VELA() {}
AT_CmdManager_VELA::~AT_CmdManager_VELA() {}

AT_TestSuiteManager* AT_CmdManager_VELA::CreateTestSuiteManager() {
    return AT_TestSuiteManager_VELA::GetInstance();
}

void AT_CmdManager_VELA::Start() {
    m_pTestSuiteManager = CreateTestSuiteManager();
    m_pTestSuiteManager->SetupAllTestSuite();
    // Commands are taken whether or not every service could be reached.
    AT_ServiceManager::GetInstance()->initService();
    AT_CmdManager::GetInstance()->CmdReceiver();
}

void AT_CmdManager_VELA::createPipeFile() {
    unlink(AT_PIPE_PATH);
    if (mkfifo(AT_PIPE_PATH, 0777) < 0) {
        puts("failed to make autotest fifo ");
    } else {
        puts("make autotest fifo OK ");
    }
}

void AT_CmdManager_VELA::CmdReceiver() {
    unsigned char strCommand[128];
    unsigned char CmdLine[1024];
    unsigned char ReceivedBytes = 0;
    const mode_t mode = 0777;

    memset(CmdLine, 0, sizeof CmdLine);
    createPipeFile();
    // mkfifo honours the umask; the host must be able to write whatever it is.
    if (chmod(AT_PIPE_PATH, mode) < 0) puts("failed to chmode! ");

    WriteLog("\n*QZ*\n", false);
    WriteLog("QZTART\n", false);
    WriteLog("%%QZ%%\n", false);
    FlushLog();

    puts("Uart Auto Test Start");
    puts("######auto test loop start##########");

    // Blocks until the test host first opens the FIFO for writing.
    const int pipeFile = open(AT_PIPE_PATH, O_RDONLY);
    if (pipeFile < 0) {
        puts("pipe file open failed! ");
        puts("AUTO TEST READ FAIL.........Break");
        return;
    }

    for (;;) {
        const ssize_t n = read(pipeFile, strCommand, sizeof strCommand);
        // A failed read counts as no data: its -1 cut to 8 bits would claim
        // 255 bytes of a 128-byte buffer.
        ReceivedBytes = n > 0 ? static_cast<unsigned char>(n) : 0;
        if (ReceivedBytes != 0) {
            memcpy(CmdLine, strCommand, ReceivedBytes);
            printf("get command %s\n", reinterpret_cast<char*>(CmdLine));
            MainCmdHandler(CmdLine, ReceivedBytes);
            ReceivedBytes = 0;
            memset(CmdLine, 0, sizeof CmdLine);
        } else {
            // No writer: a line its last writer left without a newline is
            // complete now. Then poll once per second.
            EndOfInput();
            sleep(1);
        }
    }
}
