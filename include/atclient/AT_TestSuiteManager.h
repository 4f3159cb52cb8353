// Keeps the test suites, one per command category.
#ifndef ATCLIENT_AT_TESTSUITEMANAGER_H
#define ATCLIENT_AT_TESTSUITEMANAGER_H

#include <atclient/AT_Types.h>
#include <atclient/TestSuite.h>

#include <map>

class AT_TestSuiteManager {
public:
    static AT_TestSuiteManager* m_instance;

    // Creates and registers the suites of the program.
    virtual void SetupAllTestSuite() = 0;
    // The suites are not owned: a suite lives as long as the program.
    virtual ~AT_TestSuiteManager() {}

    // Registers a suite for a category, replacing any earlier one.
    void SetTestSuite(EN_AUTO_TEST_CMD_TYPE type, TestSuite* suite);
    // The suite of a category, or null when none is registered.
    TestSuite* GetTestSuite(int type) const;

private:
    std::map<int, TestSuite*> mSuites;
};

#endif  // ATCLIENT_AT_TESTSUITEMANAGER_H
