// Dispatch of the direct commands to the suite's operations.
#include "TestSuite_Direct_Cmd_VELA.h"

#include <atclient/AT_CmdManager.h>

#include <cstdio>

// Exists from program load on, so that no operation finds it missing; its
// constructor contacts no service.
AT_ServiceManager* xSrvMGR = AT_ServiceManager::GetInstance();

// NONE makes GetInputSource read the current source from the service before it has one to apply
// again.
TestSuite_Direct_Cmd_VELA::TestSuite_Direct_Cmd_VELA() : m_eInputType(EN_AT_INPUT_SOURCE_NONE) {}

TestSuite_Direct_Cmd_VELA::~TestSuite_Direct_Cmd_VELA() {}

// Only the first parameter is used; it is 0 when the command line had none, because
// ParseCommandLine zeroes those left out. The operations block: a scan returns only after it has
// ended, failed or been given up.
bool TestSuite_Direct_Cmd_VELA::ProcessATCommand(AT_CMD stCmd) {
    const int p0 = stCmd.pnCmdPara[0];
    bool result = false;
    switch (stCmd.iCmd) {
        case EN_AUTO_TEST_DIRECT_CMD_SET_INPUT_SOURCE: {
            const EN_AT_INPUT_SOURCE_TYPE source = static_cast<EN_AT_INPUT_SOURCE_TYPE>(p0);
            result = SetInputSource(source);
            if (source == EN_AT_INPUT_SOURCE_ATV) {
                // Its outcome does not count, but a call that failed does.
                int number = xSrvMGR->getCurrChannelNumber();
                if (xSrvMGR->callFailed()) {
                    result = false;
                    break;
                }
                // Numbers above 255 fall back to 0: 255 is selected as it is, 256 becomes 0.
                if (number > 255) number = 0;
                xSrvMGR->selectProgram(number, 0, 0);
                if (xSrvMGR->callFailed()) result = false;
            } else if (source == EN_AT_INPUT_SOURCE_DTV) {
                // Called in a statement of its own so that it runs even when SetInputSource
                // failed; placed behind the && it would be skipped. Either failure makes the
                // result false.
                const bool played = xSrvMGR->playCurrentProgram();
                result = result && played;
            }
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_GET_INPUT_SIGNAL: {
            // A source that could not be applied again leaves nothing to check.
            EN_AT_INPUT_SOURCE_TYPE source = EN_AT_INPUT_SOURCE_NONE;
            if (!GetInputSource(&source)) {
                puts("GetInputSource Fail");
                break;
            }
            // For DTV and ATV this zaps through the programme list; for other sources it only asks
            // whether the signal is stable.
            result = HaveSignal(source, false);
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_DTV_SCAN:
            result = StartDTVAutoTuning(static_cast<EN_AT_MEMBER_COUNTRY>(p0));
            break;
        case EN_AUTO_TEST_DIRECT_CMD_ATV_SCAN:
            result = StartATVAutoTuning(static_cast<EN_AT_MEMBER_COUNTRY>(p0));
            break;
        case EN_AUTO_TEST_DIRECT_CMD_GET_INPUT_SOURCE: {
            EN_AT_INPUT_SOURCE_TYPE source = EN_AT_INPUT_SOURCE_NONE;
            // If the source cannot be read or applied again, source keeps NONE, and that value is
            // still logged while the result is false.
            result = GetInputSource(&source);
            char text[16];
            snprintf(text, sizeof text, "%d\n", static_cast<int>(source));
            AT_CmdManager::GetInstance()->WriteLog(text, false);
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_DTV_DIRECT_SCAN:
            result = StartDTVManualTuning(static_cast<unsigned int>(p0));
            break;
        case EN_AUTO_TEST_DIRECT_CMD_ATV_DIRECT_SCAN:
            result = StartATVManualTuning(static_cast<unsigned int>(p0) * 1000u);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_DTV_SIGNAL:
            // Makes one zap per programme in the list. DTV succeeds only if the signal was stable
            // after each zap; ATV just prints how many were not.
            result = HaveSignal(EN_AT_INPUT_SOURCE_DTV, false);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_ATV_SIGNAL:
            result = HaveSignal(EN_AT_INPUT_SOURCE_ATV, false);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_DTV_CHANNEL_CHANGE_DIFFERENT_MUX:
            // Mode 0 switches between the first and the last unscrambled TV programme of the list;
            // mode 1 goes from the first one a step up. Each of the 30 cycles waits twice for 3 s,
            // so a full run takes at least 180 s.
            result = TVChannelChange(EN_AT_INPUT_SOURCE_DTV, 0);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_DTV_CHANNEL_CHANGE_SAME_MUX:
            result = TVChannelChange(EN_AT_INPUT_SOURCE_DTV, 1);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_ATV_CHANNEL_CHANGE:
            // For ATV the mode is not read: each cycle goes one programme down and then up again.
            result = TVChannelChange(EN_AT_INPUT_SOURCE_ATV, 0);
            break;
        case EN_AUTO_TEST_DIRECT_CMD_GET_ATV_CHANNEL_NUMBER: {
            unsigned int count = 0;
            result = GetTVChannelCount(EN_AT_COUNT_ATV, &count);
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_GET_DTV_CHANNEL_NUMBER: {
            unsigned int count = 0;
            result = GetTVChannelCount(EN_AT_COUNT_DTV, &count);
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_GET_SYS_ROUTE: {
            EN_AT_TV_ROUTE_TYPE route = EN_AT_ROUTE_NONE;
            result = GetDTVRoute(&route);
            break;
        }
        case EN_AUTO_TEST_DIRECT_CMD_SET_SYS_ROUTE:
            // Only 0, 1 and 2 are accepted; other values are logged as an error and do not reach
            // the service.
            result = SwitchDTVRoute(static_cast<EN_AT_TV_ROUTE_TYPE>(p0));
            break;
        case EN_AUTO_TEST_DIRECT_CMD_SELECT_DTV_CHANNEL:
            // With switch-only set, the walk ends with true at the first programme whose signal is
            // stable.
            result = HaveSignal(EN_AT_INPUT_SOURCE_DTV, true);
            break;
        default:
            break;
    }
    return result;
}
