// Registry of the test suites by category.
#include <atclient/AT_TestSuiteManager.h>

// Maps a category number to its suite; registering a category again replaces the earlier suite,
// and an unknown category yields null.
AT_TestSuiteManager* AT_TestSuiteManager::m_instance = nullptr;

void AT_TestSuiteManager::SetTestSuite(EN_AUTO_TEST_CMD_TYPE type, TestSuite* suite) {
    mSuites[static_cast<int>(type)] = suite;
}

TestSuite* AT_TestSuiteManager::GetTestSuite(int type) const {
    const auto it = mSuites.find(type);
    return it == mSuites.end() ? nullptr : it->second;
}
