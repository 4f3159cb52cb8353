// Base of every test suite: the library hands each command of the suite's
// category to ProcessATCommand.
#ifndef ATCLIENT_TESTSUITE_H
#define ATCLIENT_TESTSUITE_H

#include <atclient/AT_Types.h>

class TestSuite {
public:
    // Runs one command on the calling thread; true for success.
    virtual bool ProcessATCommand(AT_CMD stCmd) = 0;
    virtual ~TestSuite() {}
};

#endif  // ATCLIENT_TESTSUITE_H
