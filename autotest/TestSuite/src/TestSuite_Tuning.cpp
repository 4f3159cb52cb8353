// The suite's auto scans, manual tunings and channel-change run.
#include "SuiteClock.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <cstdio>

namespace {

// Polls the wait flag once per second until the player listener clears it.
// Gives up only when the scan's end can no longer be reported (the player
// service is gone); true when the scan ended.
bool waitForScanEnd(const char* waitingLine, const char* lostLine) {
    while (AT_ServiceManager::bIsWaitEvent) {
        if (!xSrvMGR->canReceiveScanEvents()) {
            AT_ServiceManager::bIsWaitEvent = false;
            puts(lostLine);
            return false;
        }
        puts(waitingLine);
        suiteclock::Sleep(1);
    }
    return true;
}

}  // namespace

bool TestSuite_Direct_Cmd_VELA::StartATVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry) {
    suiteclock::Usleep(1000000);
    if (!xSrvMGR->setCountry(eCountry)) puts("Set Country Failed");
    xSrvMGR->setInputSource(EN_AT_INPUT_SOURCE_ATV);
    // Raised before the start request, so an end event that comes at once is
    // not lost.
    AT_ServiceManager::bIsWaitEvent = true;
    xSrvMGR->setATVAutoTuningStart();
    puts("###before lock");
    const bool ended = waitForScanEnd("ATV Scan Waiting Event...",
                                      "ATV Scan stopped: the player service is gone, the scan end cannot arrive");
    xSrvMGR->setATVAutoTuningEnd();
    if (!ended) return false;
    puts("###after lock");
    return true;
}

bool TestSuite_Direct_Cmd_VELA::StartDTVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry) {
    suiteclock::Usleep(1000000);
    xSrvMGR->setInputSource(EN_AT_INPUT_SOURCE_DTV);
    if (!xSrvMGR->setCountry(eCountry)) puts("Set Country Failed");
    const int32_t route = xSrvMGR->getCurrentDtvRoute();
    if (route != 0 && route != 1 && route != 2) return false;

    if (route == 1) {
        if (!xSrvMGR->setScanParam(6875, E_CAB_QAM64, 0, 0, 0, false)) puts("setScanParam Failed");
        AT_ServiceManager::bIsWaitEvent = true;
        xSrvMGR->setDVBCAutoTuningStart();
    } else {
        AT_ServiceManager::bIsWaitEvent = true;
        xSrvMGR->setDTVAutoTuningStart();
    }
    puts("###before lock");
    const bool ended = waitForScanEnd("DTV Scan Waiting Event...",
                                      "DTV Scan stopped: the player service is gone, the scan end cannot arrive");
    xSrvMGR->setDTVAutoTuningEnd();
    if (!ended) return false;
    xSrvMGR->changeToFirstService(E_QZRV_FIRST_SERVICE_DTV, 4);
    puts("###after lock");
    return true;
}

bool TestSuite_Direct_Cmd_VELA::StartATVManualTuning(unsigned int) { return false; }

bool TestSuite_Direct_Cmd_VELA::StartDTVManualTuning(unsigned int) { return false; }

bool TestSuite_Direct_Cmd_VELA::TVChannelChange(EN_AT_INPUT_SOURCE_TYPE enSourceType, unsigned int u8SelectMode) {
    int iServiceCount = 0;
    ProgramInfoQueryCriteria stInfo = {};
    ProgramInfo xProgramInfo;
    int u32ChannelChange_Start_ProgID = -1;
    int u32ChannelChange_End_Different_Mux_ProgID = 0;

    const bool isDtv = enSourceType == EN_AT_INPUT_SOURCE_DTV;
    if (isDtv) {
        iServiceCount = xSrvMGR->getProgramCount(E_COUNT_DTV);
    } else if (enSourceType == EN_AT_INPUT_SOURCE_ATV) {
        iServiceCount = xSrvMGR->getProgramCount(E_COUNT_ATV);
    } else {
        printf("SourceType %d not support \n", static_cast<int>(enSourceType));
        return false;
    }
    printf("serviceNum=%d\n", iServiceCount);
    // A negative count from the service is no list at all.
    if (iServiceCount <= 0) {
        puts("No service available!!");
        return false;
    }
    if (!xSrvMGR->setInputSource(enSourceType)) {
        puts("SetInputSource Fail");
        return false;
    }
    printf(isDtv ? "DTV serviceNum=%d\n" : "ATV serviceNum=%d\n", iServiceCount);

    // The first and the last unscrambled TV programme; ATV runs survey too.
    for (int i = 0; i < iServiceCount; ++i) {
        stInfo.queryIndex = i;
        xSrvMGR->getProgramInfo(stInfo, E_INFO_DATABASE_INDEX, &xProgramInfo);
        if (xProgramInfo.serviceType == 1 && !xProgramInfo.isScramble) {
            if (u32ChannelChange_Start_ProgID == -1) u32ChannelChange_Start_ProgID = i;
            u32ChannelChange_End_Different_Mux_ProgID = i;
        }
    }

    puts("[AUTO TEST]Run TV Channel Change *****");
    for (int cycle = 0; cycle < 30; ++cycle) {
        if (isDtv) {
            stInfo.queryIndex = u32ChannelChange_Start_ProgID;
            xSrvMGR->getProgramInfo(stInfo, E_INFO_DATABASE_INDEX, &xProgramInfo);
            xSrvMGR->programSel(xProgramInfo.number, xProgramInfo.serviceType);
            suiteclock::Usleep(3000000);
            puts("\33[0;35m[DTV channel change] Zapping  start   \33[0m");
            if (u8SelectMode != 0) {
                xSrvMGR->programUp(E_PROG_LOOP_ALL);
            } else {
                stInfo.queryIndex = u32ChannelChange_End_Different_Mux_ProgID;
                xSrvMGR->getProgramInfo(stInfo, E_INFO_DATABASE_INDEX, &xProgramInfo);
                xSrvMGR->programSel(xProgramInfo.number, xProgramInfo.serviceType);
            }
        } else {
            xSrvMGR->programDown(E_PROG_LOOP_ALL);
            suiteclock::Usleep(3000000);
            puts("\33[0;35m[ATV channel change] Zapping  start   \33[0m");
            xSrvMGR->programUp(E_PROG_LOOP_ALL);
        }
        suiteclock::Usleep(3000000);
    }
    return true;
}
