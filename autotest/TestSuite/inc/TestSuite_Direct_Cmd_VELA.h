// The direct-command suite: category 17, one operation per command code.
#ifndef AUTOTEST_TESTSUITE_DIRECT_CMD_VELA_H
#define AUTOTEST_TESTSUITE_DIRECT_CMD_VELA_H

#include <atclient/TestSuite.h>

#include "AT_ServiceManager.h"
#include "AT_Types_VELA.h"

// The facade every operation uses; set before main by the suite's unit.
extern AT_ServiceManager* xSrvMGR;

// How long a waiting scan may go without a progress event before it is given
// up. A real set sends one per frequency step or RF channel; its slowest steps
// (a DVB-T2 channel tried for every PLP, a cable search for the NIT, a
// satellite transponder's blind search) take some tens of seconds at most.
constexpr unsigned kScanEventTimeoutS = 60;

class TestSuite_Direct_Cmd_VELA : public TestSuite {
public:
    TestSuite_Direct_Cmd_VELA();

    // Runs the operation of stCmd.iCmd with its argument; false for codes that
    // have none.
    virtual bool ProcessATCommand(AT_CMD stCmd) override;
    virtual ~TestSuite_Direct_Cmd_VELA() override;

    virtual bool SetInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSource);
    virtual bool GetInputSource(EN_AT_INPUT_SOURCE_TYPE* retValue);
    virtual bool HaveSignal(EN_AT_INPUT_SOURCE_TYPE eInputSource, bool bSwitchOnly);
    virtual bool StartATVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry);
    virtual bool StartDTVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry);
    virtual bool GetDTVRoute(EN_AT_TV_ROUTE_TYPE* retDtvRoute);
    virtual bool SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE eDtvRoute);
    virtual bool GetTVChannelCount(EN_AT_SERVICE_TYPE eServiceType, unsigned int* retValue);
    virtual bool StartATVManualTuning(unsigned int intFrequency);
    virtual bool StartDTVManualTuning(unsigned int intRF);
    virtual bool TVChannelChange(EN_AT_INPUT_SOURCE_TYPE enSourceType, unsigned int u8SelectMode);

protected:
    // The source last set through SetInputSource; NONE until then.
    EN_AT_INPUT_SOURCE_TYPE m_eInputType;
};

#endif  // AUTOTEST_TESTSUITE_DIRECT_CMD_VELA_H
