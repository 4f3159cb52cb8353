// Registration of the agent's test suites.
#include "AT_TestSuiteManager_VELA.h"

#include "TestSuite_Direct_Cmd_VELA.h"

AT_TestSuiteManager* AT_TestSuiteManager_VELA::GetInstance() {
    if (m_instance == nullptr) m_instance = new AT_TestSuiteManager_VELA();
    return m_instance;
}

void AT_TestSuiteManager_VELA::ReleaseInstance() {
    if (m_instance != nullptr) delete m_instance;
    m_instance = nullptr;
}

AT_TestSuiteManager_VELA::AT_TestSuiteManager_VELA() {}
AT_TestSuiteManager_VELA::~AT_TestSuiteManager_VELA() {}

void AT_TestSuiteManager_VELA::SetupAllTestSuite() {
    // Lives as long as the process: the library keeps it and never deletes it.
    TestSuite* suite = new TestSuite_Direct_Cmd_VELA();
    SetTestSuite(EN_AUTO_TEST_CMD_TYPE_DIRECT_CMD, suite);
}
