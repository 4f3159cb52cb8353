// The agent's suite manager: registers the direct-command suite.
#ifndef AUTOTEST_AT_TESTSUITEMANAGER_VELA_H
#define AUTOTEST_AT_TESTSUITEMANAGER_VELA_H

#include <atclient/AT_TestSuiteManager.h>

class AT_TestSuiteManager_VELA : public AT_TestSuiteManager {
public:
    // The one manager, kept in AT_TestSuiteManager::m_instance.
    static AT_TestSuiteManager* GetInstance();
    static void ReleaseInstance();

    // Registers one direct-command suite for category 17.
    virtual void SetupAllTestSuite() override;
    virtual ~AT_TestSuiteManager_VELA() override;

protected:
    AT_TestSuiteManager_VELA();
};

#endif  // AUTOTEST_AT_TESTSUITEMANAGER_VELA_H
