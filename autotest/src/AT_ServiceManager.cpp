// The TV service facade: connects the five service clients at start-up and
// offers the suite one thin operation per client call.
#include "AT_ServiceManager.h"

#include "ChannelManagerClientListener.h"
#include "PlayerImplClientListener.h"
#include "TimerManagerClientListener.h"

#include <binder/ProcessState.h>
#include <channelmanager/ChannelManager.h>
#include <playerimpl/PlayerImpl.h>
#include <scanmanagerimpl/ScanManagerImpl.h>
#include <timermanager/TimerManager.h>
#include <tvmanager/TvManager.h>

#include <cstdio>

AT_ServiceManager* AT_ServiceManager::m_instance = nullptr;
std::atomic<bool> AT_ServiceManager::bIsWaitEvent{false};
std::atomic<bool> AT_ServiceManager::bIsPlayerDead{false};

AT_ServiceManager* AT_ServiceManager::GetInstance() {
    if (m_instance == nullptr) m_instance = new AT_ServiceManager();
    return m_instance;
}

void AT_ServiceManager::ReleaseInstance() {
    delete m_instance;
    m_instance = nullptr;
}

AT_ServiceManager::AT_ServiceManager() {}
AT_ServiceManager::~AT_ServiceManager() {}

int AT_ServiceManager::initService() {
    pScanManagerImpl = android::ScanManagerImpl::connect();
    if (pScanManagerImpl == nullptr) {
        printf("Fail to connect to ScanManagerImpl service.");
        return -1;
    }

    pTvManager = android::TvManager::connect();
    if (pTvManager == nullptr) {
        printf("Fail to connect to TvManager service.");
        return -1;
    }

    pPlayerImpl = android::PlayerImpl::connect();
    if (pPlayerImpl == nullptr) {
        printf("Fail to connect to pPlayerImpl service.");
        return -1;
    }
    pPlayerImpl->setListener(new PlayerImplClientListener(pPlayerImpl));

    pChannelManager = android::ChannelManager::connect();
    if (pChannelManager == nullptr) {
        printf("Fail to connect to atvplayer service.");
        return -1;
    }
    pChannelManager->setListener(new ChannelManagerClientListener(pChannelManager));

    pTimerManager = android::TimerManager::connect();
    if (pTimerManager == nullptr) {
        printf("Fail to connect to TimerManager service.");
        return -1;
    }
    pTimerManager->setListener(new TimerManagerClientListener(pTimerManager));

    // Service events arrive on pool threads from now on.
    android::ProcessState::self()->startThreadPool();
    mThreadPoolStarted = true;
    return 0;
}

// The TV manager's operations are class operations; pTvManager says whether
// start-up reached the service.
bool AT_ServiceManager::setInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSrc) {
    if (pTvManager == nullptr) return false;
    return android::TvManager::setInputSource(static_cast<int32_t>(eInputSrc));
}

int AT_ServiceManager::getCurrentInputSource() {
    if (pTvManager == nullptr) return -1;
    return android::TvManager::getCurrentInputSource();
}

int32_t AT_ServiceManager::getCurrentDtvRoute() {
    if (pTvManager == nullptr) return -1;
    return android::TvManager::getCurrentDtvRoute();
}

bool AT_ServiceManager::setCountry(int enCountry) {
    if (pPlayerImpl == nullptr) return false;
    return pPlayerImpl->setCountry(enCountry);
}

bool AT_ServiceManager::playCurrentProgram() {
    if (pPlayerImpl == nullptr) return false;
    return pPlayerImpl->playCurrentProgram();
}

bool AT_ServiceManager::switchDtvRoute(short int dtvRoute) {
    if (pPlayerImpl == nullptr) return false;
    return pPlayerImpl->switchDtvRoute(dtvRoute);
}

bool AT_ServiceManager::isSignalStable() {
    if (pPlayerImpl == nullptr) return false;
    return pPlayerImpl->isSignalStable();
}

void AT_ServiceManager::setATVAutoTuningStart() {
    if (pScanManagerImpl == nullptr) return;
    // Event interval 500000, 45200 to 876250 kHz, state 0.
    pScanManagerImpl->setAutoTuningStart(500000, 45200, 876250, 0);
}

void AT_ServiceManager::setATVAutoTuningEnd() {
    if (pScanManagerImpl == nullptr) return;
    pScanManagerImpl->setAutoTuningEnd();
}

void AT_ServiceManager::setDTVAutoTuningStart() {
    if (pScanManagerImpl == nullptr) return;
    pScanManagerImpl->startAutoScan();
}

bool AT_ServiceManager::setDVBCAutoTuningStart() {
    if (pScanManagerImpl == nullptr) return false;
    return pScanManagerImpl->startFullScan();
}

void AT_ServiceManager::setDTVAutoTuningEnd() {
    if (pScanManagerImpl == nullptr) return;
    pScanManagerImpl->stopScan();
}

bool AT_ServiceManager::setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency,
                                     int32_t endFrequncy, int16_t networkID, bool bEnPersistNitCableInfo) {
    if (pScanManagerImpl == nullptr) return false;
    return pScanManagerImpl->setScanParam(symbolRate, enConstellation, nitFrequency, endFrequncy, networkID,
                                          bEnPersistNitCableInfo);
}

bool AT_ServiceManager::canReceiveScanEvents() {
    return mThreadPoolStarted && pPlayerImpl != nullptr && !bIsPlayerDead;
}

bool AT_ServiceManager::changeToFirstService(int enInputType, int enServiceType) {
    if (pChannelManager == nullptr) return false;
    return pChannelManager->changeToFirstService(enInputType, enServiceType);
}

int AT_ServiceManager::getProgramCount(int programType) {
    if (pChannelManager == nullptr) return 0;
    return pChannelManager->getProgramCount(programType);
}

void AT_ServiceManager::getProgramInfo(ProgramInfoQueryCriteria ProgInfoQuery, int programInfoType,
                                       ProgramInfo* pResult) {
    if (pChannelManager == nullptr) return;
    pChannelManager->getProgramInfo(ProgInfoQuery, programInfoType, pResult);
}

void AT_ServiceManager::programSel(int u32Number, int u8ServiceType) {
    if (pChannelManager == nullptr) return;
    pChannelManager->selectProgram(u32Number, static_cast<int8_t>(u8ServiceType), 0);
}

void AT_ServiceManager::selectProgram(int u32ProgNumber, int u8ProgType, int u16ProgID) {
    if (pChannelManager == nullptr) return;
    pChannelManager->selectProgram(u32ProgNumber, static_cast<int8_t>(u8ProgType),
                                   static_cast<int16_t>(u16ProgID));
}

void AT_ServiceManager::programDown(int progLoopType) {
    if (pChannelManager == nullptr) return;
    pChannelManager->programDown(progLoopType);
}

void AT_ServiceManager::programUp(int progLoopType) {
    if (pChannelManager == nullptr) return;
    pChannelManager->programUp(progLoopType);
}

int AT_ServiceManager::getCurrChannelNumber() {
    if (pChannelManager == nullptr) return 0;
    return pChannelManager->getCurrChannelNumber();
}

void AT_ServiceManager::getClkTime(tm& sTime) {
    if (pTimerManager == nullptr) return;
    pTimerManager->getClkTime(sTime);
}
