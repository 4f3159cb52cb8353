// The agent's command manager: start-up and the FIFO receive loop.
#ifndef AUTOTEST_AT_CMDMANAGER_VELA_H
#define AUTOTEST_AT_CMDMANAGER_VELA_H

#include <atclient/AT_CmdManager.h>

// The command FIFO a test host writes into.
#define AT_PIPE_PATH "/Customer/testpipe"

class AT_CmdManager_VELA : public AT_CmdManager {
public:
    // The one manager, kept in AT_CmdManager::m_instance.
    static AT_CmdManager* GetInstance();

    // Registers the suites, connects the services, then receives commands for
    // as long as the FIFO can be read.
    virtual void Start() override;
    // Makes the FIFO, writes the start markers and reads the FIFO for ever.
    virtual void CmdReceiver() override;
    virtual ~AT_CmdManager_VELA() override;
    virtual AT_TestSuiteManager* CreateTestSuiteManager() override;

    // Removes and recreates the FIFO.
    void createPipeFile();

protected:
    AT_CmdManager_VELA();
};

#endif  // AUTOTEST_AT_CMDMANAGER_VELA_H
