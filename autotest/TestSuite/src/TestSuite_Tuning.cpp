// The suite's auto scans, manual tunings and channel-change run.
#include "SuiteClock.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <cstdio>

namespace {

// Polls the wait flag once per second until the player listener clears it.
// Gives up when the scan's end can no longer be reported (the player service
// is gone, no thread receives its events, the scan manager is gone) or when
// the scan has sent no progress event for kScanEventTimeoutS seconds; true
// when the scan ended.
bool waitForScanEnd(const char* kind) {
    unsigned seen = AT_ServiceManager::uScanEventCount;
    unsigned quietSeconds = 0;
    while (AT_ServiceManager::bIsWaitEvent) {
        if (const char* cause = xSrvMGR->scanEndLostCause()) {
            AT_ServiceManager::bIsWaitEvent = false;
            printf("%s Scan stopped: %s, the scan end cannot arrive\n", kind, cause);
            return false;
        }
        const unsigned now = AT_ServiceManager::uScanEventCount;
        quietSeconds = now == seen ? quietSeconds + 1 : 0;
        seen = now;
        if (quietSeconds > kScanEventTimeoutS) {
            AT_ServiceManager::bIsWaitEvent = false;
            printf("%s Scan stopped: no scan event for %u s\n", kind, kScanEventTimeoutS);
            return false;
        }
        printf("%s Scan Waiting Event...\n", kind);
        suiteclock::Sleep(1);
    }
    return true;
}

// A start request that was not taken: the scan is stopped at once.
bool scanNotStarted(const char* kind, const char* why) {
    AT_ServiceManager::bIsWaitEvent = false;
    if (why != nullptr) printf("%s Scan stopped: %s\n", kind, why);
    return false;
}

}  // namespace

bool TestSuite_Direct_Cmd_VELA::StartATVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry) {
    suiteclock::Usleep(1000000);
    // A refused country is only reported; a call that failed ends the command,
    // as does every failed call below (its line has said which).
    if (!xSrvMGR->setCountry(eCountry)) {
        if (xSrvMGR->callFailed()) return false;
        puts("Set Country Failed");
    }
    xSrvMGR->setInputSource(EN_AT_INPUT_SOURCE_ATV);
    if (xSrvMGR->callFailed()) return false;
    // Raised before the start request, so an end event that comes at once is
    // not lost.
    AT_ServiceManager::bIsWaitEvent = true;
    if (!xSrvMGR->setATVAutoTuningStart()) {
        scanNotStarted("ATV", xSrvMGR->callFailed() ? nullptr : "the scan manager did not start the scan");
        xSrvMGR->setATVAutoTuningEnd();
        return false;
    }
    puts("###before lock");
    const bool ended = waitForScanEnd("ATV");
    xSrvMGR->setATVAutoTuningEnd();
    if (!ended || xSrvMGR->callFailed()) return false;
    puts("###after lock");
    return true;
}

bool TestSuite_Direct_Cmd_VELA::StartDTVAutoTuning(EN_AT_MEMBER_COUNTRY eCountry) {
    suiteclock::Usleep(1000000);
    xSrvMGR->setInputSource(EN_AT_INPUT_SOURCE_DTV);
    if (xSrvMGR->callFailed()) return false;
    if (!xSrvMGR->setCountry(eCountry)) {
        if (xSrvMGR->callFailed()) return false;
        puts("Set Country Failed");
    }
    const int32_t route = xSrvMGR->getCurrentDtvRoute();
    if (route != 0 && route != 1 && route != 2) return false;

    bool started = false;
    if (route == 1) {
        if (!xSrvMGR->setScanParam(6875, E_CAB_QAM64, 0, 0, 0, false)) {
            const bool failed = xSrvMGR->callFailed();
            if (!failed) puts("setScanParam Failed");
            scanNotStarted("DTV", failed ? nullptr : "the cable scan parameters were refused");
            xSrvMGR->setDTVAutoTuningEnd();
            return false;
        }
        AT_ServiceManager::bIsWaitEvent = true;
        started = xSrvMGR->setDVBCAutoTuningStart();
    } else {
        AT_ServiceManager::bIsWaitEvent = true;
        started = xSrvMGR->setDTVAutoTuningStart();
    }
    if (!started) {
        scanNotStarted("DTV", xSrvMGR->callFailed() ? nullptr : "the scan manager did not start the scan");
        xSrvMGR->setDTVAutoTuningEnd();
        return false;
    }
    puts("###before lock");
    const bool ended = waitForScanEnd("DTV");
    xSrvMGR->setDTVAutoTuningEnd();
    if (!ended || xSrvMGR->callFailed()) return false;
    xSrvMGR->changeToFirstService(E_QZRV_FIRST_SERVICE_DTV, 4);
    if (xSrvMGR->callFailed()) return false;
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
    // Answers are not checked, but a call that failed ends the run: its line
    // has said which.
    if (xSrvMGR->callFailed()) return false;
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
        if (xSrvMGR->callFailed()) return false;
        if (xProgramInfo.serviceType == 1 && !xProgramInfo.isScramble) {
            if (u32ChannelChange_Start_ProgID == -1) u32ChannelChange_Start_ProgID = i;
            u32ChannelChange_End_Different_Mux_ProgID = i;
        }
    }

    puts("[AUTO TEST]Run TV Channel Change *****");
    const auto failed = [] { return xSrvMGR->callFailed(); };
    for (int cycle = 0; cycle < 30; ++cycle) {
        if (isDtv) {
            stInfo.queryIndex = u32ChannelChange_Start_ProgID;
            xSrvMGR->getProgramInfo(stInfo, E_INFO_DATABASE_INDEX, &xProgramInfo);
            if (failed()) return false;
            xSrvMGR->programSel(xProgramInfo.number, xProgramInfo.serviceType);
            if (failed()) return false;
            suiteclock::Usleep(3000000);
            puts("\33[0;35m[DTV channel change] Zapping  start   \33[0m");
            if (u8SelectMode != 0) {
                xSrvMGR->programUp(E_PROG_LOOP_ALL);
                if (failed()) return false;
            } else {
                stInfo.queryIndex = u32ChannelChange_End_Different_Mux_ProgID;
                xSrvMGR->getProgramInfo(stInfo, E_INFO_DATABASE_INDEX, &xProgramInfo);
                if (failed()) return false;
                xSrvMGR->programSel(xProgramInfo.number, xProgramInfo.serviceType);
                if (failed()) return false;
            }
        } else {
            xSrvMGR->programDown(E_PROG_LOOP_ALL);
            if (failed()) return false;
            suiteclock::Usleep(3000000);
            puts("\33[0;35m[ATV channel change] Zapping  start   \33[0m");
            xSrvMGR->programUp(E_PROG_LOOP_ALL);
            if (failed()) return false;
        }
        suiteclock::Usleep(3000000);
    }
    return true;
}
