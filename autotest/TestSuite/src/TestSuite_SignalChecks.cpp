// The suite's source, signal, route and channel-count checks.
#include "SuiteClock.h"
#include "TestSuite_Direct_Cmd_VELA.h"

#include <atclient/AT_CmdManager.h>

#include <cstdio>
#include <map>

namespace {

// Milliseconds since the start of the second in which the run began.
long zapTime(const timeval& tv, const timeval& tv_ori) {
    return (tv.tv_sec - tv_ori.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void writeLog(const char* text) { AT_CmdManager::GetInstance()->WriteLog(text, false); }

}  // namespace

bool TestSuite_Direct_Cmd_VELA::SetInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSource) {
    suiteclock::Usleep(1000000);
    xSrvMGR->setInputSource(eInputSource);
    // Remembered whether or not the switch worked: GetInputSource applies it again.
    m_eInputType = eInputSource;
    if (xSrvMGR->callFailed()) return false;
    return xSrvMGR->getCurrentInputSource() == eInputSource;
}

bool TestSuite_Direct_Cmd_VELA::GetInputSource(EN_AT_INPUT_SOURCE_TYPE* retValue) {
    suiteclock::Usleep(1000000);
    if (m_eInputType == EN_AT_INPUT_SOURCE_NONE) {
        const int current = xSrvMGR->getCurrentInputSource();
        // A source that could not be read is not remembered: the next query reads again.
        if (current < 0) return false;
        m_eInputType = static_cast<EN_AT_INPUT_SOURCE_TYPE>(current);
    }
    if (!xSrvMGR->setInputSource(m_eInputType)) return false;
    *retValue = m_eInputType;
    return true;
}

bool TestSuite_Direct_Cmd_VELA::HaveSignal(EN_AT_INPUT_SOURCE_TYPE eInputSource, bool bSwitchOnly) {
    const bool isDtv = eInputSource == EN_AT_INPUT_SOURCE_DTV;
    if (!isDtv && eInputSource != EN_AT_INPUT_SOURCE_ATV) return xSrvMGR->isSignalStable();
    // Every call below that fails ends the check: its line has said which.

    int iServiceCount = 0;
    int iPreServiceType = 0;
    int iPreServiceNum = 0;
    int iCheckedServiceNum = 0;
    int iCountNum = 0;
    ProgramInfoQueryCriteria stInfo = {};
    ProgramInfo xProgramInfo;
    timeval tv_ori = {};
    timeval tv = {};

    iServiceCount = xSrvMGR->getProgramCount(isDtv ? E_COUNT_DTV : E_COUNT_ATV);
    if (xSrvMGR->callFailed()) return false;
    printf("serviceNum=%d\n", iServiceCount);
    // A negative count from the service is no list at all.
    if (iServiceCount <= 0) {
        puts("No service available!!");
        return false;
    }
    if (!xSrvMGR->setInputSource(eInputSource)) {
        puts("SetInputSource Fail");
        return false;
    }
    xSrvMGR->getProgramInfo(stInfo, E_INFO_CURRENT, &xProgramInfo);
    if (xSrvMGR->callFailed()) return false;
    iPreServiceType = xProgramInfo.serviceType;
    iPreServiceNum = xProgramInfo.number;

    suiteclock::GetTimeOfDay(&tv_ori);
    // Per-position results, 0 stable and 2 not stable. The count comes from
    // the service, so only the positions written are stored; the others read 0.
    std::map<int, unsigned long> u32CheckDigitalTV;
    printf(isDtv ? "DTV serviceNum=%d\n" : "ATV serviceNum=%d\n", iServiceCount);

    for (int i = 0; i < iServiceCount; ++i) {
        const int p = (i + 1) % iServiceCount;
        suiteclock::GetTimeOfDay(&tv);
        if (isDtv) {
            printf("\33[0;35m[DTV channel change][%ld] Zapping  start   \33[0m\n", zapTime(tv, tv_ori));
        } else {
            printf("\33[0;35m[AUTO_TEST][ATV channel change][%ld] : Start Change\33[0m\n", zapTime(tv, tv_ori));
        }
        xSrvMGR->programUp(E_PROG_LOOP_ALL);
        if (xSrvMGR->callFailed()) return false;
        printf("iPreServiceType=%d\n", iPreServiceType);
        printf("iPreServiceNumr=%d\n", iPreServiceNum);

        // The zap counts only when one of the first five queries shows it. In
        // a list of one the zap leads to the programme already shown, so the
        // first query shows that it has arrived.
        iCountNum = 0;
        do {
            suiteclock::Usleep(2000000);
            xSrvMGR->getProgramInfo(stInfo, E_INFO_CURRENT, &xProgramInfo);
            if (xSrvMGR->callFailed()) return false;
            iCountNum += 1;
        } while (iServiceCount > 1 && xProgramInfo.serviceType == iPreServiceType &&
                 xProgramInfo.number == iPreServiceNum && iCountNum <= 5);
        if (iCountNum > 5) {
            printf("GetCurrProgramInfo is over Retry times, u8iCountNum %d\n", iCountNum);
            return false;
        }

        const bool stable = xSrvMGR->isSignalStable();
        if (xSrvMGR->callFailed()) return false;
        if (stable) {
            suiteclock::GetTimeOfDay(&tv);
            if (isDtv) {
                printf("\33[0;31m[DTV channel change][%ld] : Unmute\33[0;39m\n", zapTime(tv, tv_ori));
                u32CheckDigitalTV[p] = 0;
                if (bSwitchOnly) return true;
            } else {
                printf("\33[0;31m[AUTO_TEST][ATV channel change][%ld] : Unmute\33[0;39m\n", zapTime(tv, tv_ori));
            }
            iCheckedServiceNum += 1;
        } else {
            printf("u32Number: %d IsSignalStable() fail *****\n", xProgramInfo.number);
            u32CheckDigitalTV[p] = 2;
        }
        printf("<CI><Current Program Info><Name>[%d] :%s\n", p, xProgramInfo.serviceName.c_str());
        printf("<CI><Current Program Info><Frequency>[%d] :%d\n", p, xProgramInfo.frequency);
        iPreServiceType = xProgramInfo.serviceType;
        iPreServiceNum = xProgramInfo.number;
    }

    if (isDtv) {
        if (iCheckedServiceNum != iServiceCount) {
            printf("Incorrect service number: %d(%d)*****\n", iServiceCount - iCheckedServiceNum, iServiceCount);
            return false;
        }
        puts("HaveSignal() OK\n");
        for (int k = 0; k < iServiceCount; ++k) {
            const auto entry = u32CheckDigitalTV.find(k);
            printf("<CI><CheckDigitalTV>[%d] :%lu\n", k, entry == u32CheckDigitalTV.end() ? 0ul : entry->second);
        }
    }
    printf("Total Service number: %d\n", iServiceCount);
    printf("Incorrect Service number: %d\n", iServiceCount - iCheckedServiceNum);
    return true;
}

bool TestSuite_Direct_Cmd_VELA::GetTVChannelCount(EN_AT_SERVICE_TYPE eServiceType, unsigned int* retValue) {
    suiteclock::Usleep(1000000);
    int count = 0;
    if (eServiceType == EN_AT_COUNT_ATV) {
        count = xSrvMGR->getProgramCount(E_COUNT_ATV);
    } else if (eServiceType == EN_AT_COUNT_DTV) {
        count = xSrvMGR->getProgramCount(E_COUNT_DTV);
    } else {
        printf("SourceType %d not support \n", static_cast<int>(eServiceType));
        return false;
    }
    // A count that did not come from the service is not reported as one.
    if (xSrvMGR->callFailed()) return false;
    printf("serviceNum=%d\n", count);
    return true;
}

bool TestSuite_Direct_Cmd_VELA::GetDTVRoute(EN_AT_TV_ROUTE_TYPE* retDtvRoute) {
    suiteclock::Usleep(1000000);
    switch (xSrvMGR->getCurrentDtvRoute()) {
        case 0:
            writeLog("DVBT\n");
            return true;
        case 1:
            writeLog("DVBC\n");
            return true;
        case 2:
            writeLog("DTMB\n");
            return true;
        default:
            return false;
    }
}

bool TestSuite_Direct_Cmd_VELA::SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE eDtvRoute) {
    suiteclock::Usleep(1000000);
    switch (static_cast<int>(eDtvRoute)) {
        case 0:
            writeLog("E_ROUTE_DVBT\n");
            break;
        case 1:
            writeLog("E_ROUTE_DVBC\n");
            break;
        case 2:
            // Logged under the terrestrial name, as it always was: hosts match on it.
            writeLog("E_ROUTE_DVBT\n");
            break;
        default:
            writeLog("Error SYS route type\n");
            return false;
    }
    return xSrvMGR->switchDtvRoute(static_cast<short int>(eDtvRoute));
}
