// The TV service facade: connects the five service clients at start-up, offers
// the suite one thin operation per client call, tells a call that failed from
// an answer, and connects a service again once it is back.
#include "AT_ServiceManager.h"

#include "ChannelManagerClientListener.h"
#include "PlayerImplClientListener.h"
#include "TimerManagerClientListener.h"

#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <channelmanager/ChannelManager.h>
#include <playerimpl/PlayerImpl.h>
#include <scanmanagerimpl/ScanManagerImpl.h>
#include <serviceclient/CallStatus.h>
#include <timermanager/TimerManager.h>
#include <tvmanager/TvManager.h>
#include <utils/String16.h>

#include <cstdio>

AT_ServiceManager* AT_ServiceManager::m_instance = nullptr;
std::atomic<bool> AT_ServiceManager::bIsWaitEvent{false};
std::atomic<bool> AT_ServiceManager::bIsPlayerDead{false};
std::atomic<unsigned> AT_ServiceManager::uScanEventCount{0};

namespace {

const char* const kServiceNames[AT_ServiceManager::EN_AT_SERVICE_COUNT] = {
    "orvan.ScanManagerImpl", "orvan.TvManager", "orvan.PlayerImpl", "orvan.channelManager", "orvan.TimerManager"};

// Why a call did not reach its service, from the outcome the client left.
const char* reasonOf(android::status_t status) {
    switch (status) {
        case android::NO_INIT:
            return "not connected";
        case android::DEAD_OBJECT:
            return "the service is gone";
        case android::NOT_ENOUGH_DATA:
            return "bad reply";
        default:
            return "the transaction failed";
    }
}

}  // namespace

// One service's connection as the facade sees it: up from a connect until the
// service dies (its death notice, or a call that finds it gone).
class AT_ServiceManager::Link : public android::IBinder::DeathRecipient {
public:
    void binderDied(const android::wp<android::IBinder>&) override { up = false; }

    // Watches the service registered under name now; false when there is none.
    bool watch(const char* name) {
        if (watched != nullptr) watched->unlinkToDeath(this);
        watched.clear();
        const android::sp<android::IServiceManager> sm = android::defaultServiceManager();
        if (sm != nullptr) watched = sm->checkService(android::String16(name));
        up = watched != nullptr && watched->linkToDeath(this) == android::NO_ERROR;
        if (up) everUp = true;
        return up;
    }

    std::atomic<bool> up{false};
    bool everUp = false;  // connected once: a later failure means it is gone
    android::sp<android::IBinder> watched;
};

AT_ServiceManager* AT_ServiceManager::GetInstance() {
    if (m_instance == nullptr) m_instance = new AT_ServiceManager();
    return m_instance;
}

void AT_ServiceManager::ReleaseInstance() {
    delete m_instance;
    m_instance = nullptr;
}

AT_ServiceManager::AT_ServiceManager() {
    for (Link*& link : mLinks) {
        link = new Link();
        link->incStrong(this);
    }
}

AT_ServiceManager::~AT_ServiceManager() {
    for (Link* link : mLinks) {
        if (link->watched != nullptr) link->watched->unlinkToDeath(link);
        link->decStrong(this);
    }
}

const char* AT_ServiceManager::serviceName(EN_AT_TV_SERVICE service) { return kServiceNames[service]; }

int AT_ServiceManager::initService() {
    // The order and the messages of start-up; it stops at the first service
    // that cannot be had, and the later ones are connected once they answer.
    static const char* const kFailures[EN_AT_SERVICE_COUNT] = {
        "Fail to connect to ScanManagerImpl service.", "Fail to connect to TvManager service.",
        "Fail to connect to pPlayerImpl service.", "Fail to connect to atvplayer service.",
        "Fail to connect to TimerManager service."};
    for (int s = 0; s < EN_AT_SERVICE_COUNT; ++s) {
        if (!connectService(static_cast<EN_AT_TV_SERVICE>(s))) {
            printf("%s", kFailures[s]);
            return -1;
        }
    }
    // Service events arrive on pool threads from now on.
    android::ProcessState::self()->startThreadPool();
    mThreadPoolStarted = true;
    return 0;
}

bool AT_ServiceManager::connectService(EN_AT_TV_SERVICE service) {
    bool connected = false;
    switch (service) {
        case EN_AT_SERVICE_SCAN_MANAGER:
            pScanManagerImpl = android::ScanManagerImpl::connect();
            connected = pScanManagerImpl != nullptr;
            break;
        case EN_AT_SERVICE_TV_MANAGER:
            pTvManager = android::TvManager::connect();
            connected = pTvManager != nullptr;
            break;
        case EN_AT_SERVICE_PLAYER:
            // The old client and its listener hold each other; part them.
            if (pPlayerImpl != nullptr) pPlayerImpl->setListener(nullptr);
            pPlayerImpl = android::PlayerImpl::connect();
            connected = pPlayerImpl != nullptr;
            if (connected) {
                bIsPlayerDead = false;
                pPlayerImpl->setListener(new PlayerImplClientListener(pPlayerImpl));
            }
            break;
        case EN_AT_SERVICE_CHANNEL_MANAGER:
            if (pChannelManager != nullptr) pChannelManager->setListener(nullptr);
            pChannelManager = android::ChannelManager::connect();
            connected = pChannelManager != nullptr;
            if (connected) pChannelManager->setListener(new ChannelManagerClientListener(pChannelManager));
            break;
        case EN_AT_SERVICE_TIMER_MANAGER:
            if (pTimerManager != nullptr) pTimerManager->setListener(nullptr);
            pTimerManager = android::TimerManager::connect();
            connected = pTimerManager != nullptr;
            if (connected) pTimerManager->setListener(new TimerManagerClientListener(pTimerManager));
            break;
        case EN_AT_SERVICE_COUNT:
            break;
    }
    return connected && mLinks[service]->watch(kServiceNames[service]);
}

bool AT_ServiceManager::bringBack(EN_AT_TV_SERVICE service) {
    // One question to the service manager, which does not wait: a service that
    // is still gone costs no lookup. The manager names a service that has died
    // until it has read the death itself; such a binder fails its ping, and
    // connecting it would sit in the client's own waiting lookup.
    const android::sp<android::IServiceManager> sm = android::defaultServiceManager();
    if (sm == nullptr) return false;
    const android::sp<android::IBinder> registered = sm->checkService(android::String16(kServiceNames[service]));
    if (registered == nullptr || registered->pingBinder() != android::NO_ERROR) return false;
    const bool returning = mLinks[service]->everUp;
    if (!connectService(service)) return false;
    if (!mThreadPoolStarted) {
        android::ProcessState::self()->startThreadPool();
        mThreadPoolStarted = true;
    }
    printf(returning ? "autotest: %s is back, connected again\n" : "autotest: %s is there now, connected\n",
           kServiceNames[service]);
    return true;
}

void AT_ServiceManager::failCall(EN_AT_TV_SERVICE service, const char* call, const char* reason) {
    mCallFailed = true;
    printf("autotest: %s %s failed: %s\n", kServiceNames[service], call, reason);
}

bool AT_ServiceManager::reach(EN_AT_TV_SERVICE service, const char* call) {
    beginCall();
    Link& link = *mLinks[service];
    // The TV manager's client connects by itself, with a lookup of seconds,
    // when its service has died: its death is made sure of before the call,
    // in case the notice has not arrived yet.
    if (service == EN_AT_SERVICE_TV_MANAGER && link.up && link.watched->pingBinder() != android::NO_ERROR) {
        link.up = false;
    }
    if (link.up || bringBack(service)) return true;
    failCall(service, call, link.everUp ? "the service is gone" : "not connected");
    return false;
}

bool AT_ServiceManager::reached(EN_AT_TV_SERVICE service, const char* call) {
    const android::status_t status = android::serviceclient::lastCallStatus();
    if (status == android::NO_ERROR) return true;
    Link& link = *mLinks[service];
    const bool gone = status == android::NO_INIT || status == android::DEAD_OBJECT;
    if (gone) link.up = false;
    // A client that lost its connection since it was made lost it to a death.
    failCall(service, call, gone && link.everUp ? "the service is gone" : reasonOf(status));
    return false;
}

template <typename R, typename Call>
R AT_ServiceManager::forward(EN_AT_TV_SERVICE service, const char* name, R failed, Call&& call) {
    if (!reach(service, name)) return failed;
    const R result = call();
    return reached(service, name) ? result : failed;
}

template <typename Call>
void AT_ServiceManager::forwardVoid(EN_AT_TV_SERVICE service, const char* name, Call&& call) {
    if (!reach(service, name)) return;
    call();
    reached(service, name);
}

// The TV manager's operations are class operations of its client.
bool AT_ServiceManager::setInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSrc) {
    return forward(EN_AT_SERVICE_TV_MANAGER, "setInputSource", false,
                   [&] { return android::TvManager::setInputSource(static_cast<int32_t>(eInputSrc)); });
}

int AT_ServiceManager::getCurrentInputSource() {
    return forward(EN_AT_SERVICE_TV_MANAGER, "getCurrentInputSource", -1,
                   [&] { return static_cast<int>(android::TvManager::getCurrentInputSource()); });
}

int32_t AT_ServiceManager::getCurrentDtvRoute() {
    return forward(EN_AT_SERVICE_TV_MANAGER, "getCurrentDtvRoute", -1,
                   [&] { return static_cast<int32_t>(android::TvManager::getCurrentDtvRoute()); });
}

bool AT_ServiceManager::setCountry(int enCountry) {
    return forward(EN_AT_SERVICE_PLAYER, "setCountry", false, [&] { return pPlayerImpl->setCountry(enCountry); });
}

bool AT_ServiceManager::playCurrentProgram() {
    return forward(EN_AT_SERVICE_PLAYER, "playCurrentProgram", false,
                   [&] { return pPlayerImpl->playCurrentProgram(); });
}

bool AT_ServiceManager::switchDtvRoute(short int dtvRoute) {
    return forward(EN_AT_SERVICE_PLAYER, "switchDtvRoute", false,
                   [&] { return pPlayerImpl->switchDtvRoute(dtvRoute); });
}

bool AT_ServiceManager::isSignalStable() {
    return forward(EN_AT_SERVICE_PLAYER, "isSignalStable", false, [&] { return pPlayerImpl->isSignalStable(); });
}

bool AT_ServiceManager::setATVAutoTuningStart() {
    // Event interval 500000, 45200 to 876250 kHz, state 0.
    return forward(EN_AT_SERVICE_SCAN_MANAGER, "setAutoTuningStart", false,
                   [&] { return pScanManagerImpl->setAutoTuningStart(500000, 45200, 876250, 0); });
}

void AT_ServiceManager::setATVAutoTuningEnd() {
    forwardVoid(EN_AT_SERVICE_SCAN_MANAGER, "setAutoTuningEnd", [&] { pScanManagerImpl->setAutoTuningEnd(); });
}

bool AT_ServiceManager::setDTVAutoTuningStart() {
    return forward(EN_AT_SERVICE_SCAN_MANAGER, "startAutoScan", false, [&] {
        pScanManagerImpl->startAutoScan();
        return true;
    });
}

bool AT_ServiceManager::setDVBCAutoTuningStart() {
    return forward(EN_AT_SERVICE_SCAN_MANAGER, "startFullScan", false,
                   [&] { return pScanManagerImpl->startFullScan(); });
}

void AT_ServiceManager::setDTVAutoTuningEnd() {
    forwardVoid(EN_AT_SERVICE_SCAN_MANAGER, "stopScan", [&] { pScanManagerImpl->stopScan(); });
}

bool AT_ServiceManager::setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency,
                                     int32_t endFrequncy, int16_t networkID, bool bEnPersistNitCableInfo) {
    return forward(EN_AT_SERVICE_SCAN_MANAGER, "setScanParam", false, [&] {
        return pScanManagerImpl->setScanParam(symbolRate, enConstellation, nitFrequency, endFrequncy, networkID,
                                              bEnPersistNitCableInfo);
    });
}

const char* AT_ServiceManager::scanEndLostCause() {
    if (!mThreadPoolStarted) return "the binder thread pool that receives service events never started";
    if (bIsPlayerDead || !mLinks[EN_AT_SERVICE_PLAYER]->up) return "the player service is gone";
    if (!mLinks[EN_AT_SERVICE_SCAN_MANAGER]->up) return "the scan manager service is gone";
    return nullptr;
}

bool AT_ServiceManager::changeToFirstService(int enInputType, int enServiceType) {
    return forward(EN_AT_SERVICE_CHANNEL_MANAGER, "changeToFirstService", false,
                   [&] { return pChannelManager->changeToFirstService(enInputType, enServiceType); });
}

int AT_ServiceManager::getProgramCount(int programType) {
    return forward(EN_AT_SERVICE_CHANNEL_MANAGER, "getProgramCount", 0,
                   [&] { return static_cast<int>(pChannelManager->getProgramCount(programType)); });
}

void AT_ServiceManager::getProgramInfo(ProgramInfoQueryCriteria ProgInfoQuery, int programInfoType,
                                       ProgramInfo* pResult) {
    // Filled into a copy, so that a failed call leaves the caller's record alone.
    ProgramInfo info = *pResult;
    forwardVoid(EN_AT_SERVICE_CHANNEL_MANAGER, "getProgramInfo",
                [&] { pChannelManager->getProgramInfo(ProgInfoQuery, programInfoType, &info); });
    if (!mCallFailed) *pResult = info;
}

void AT_ServiceManager::programSel(int u32Number, int u8ServiceType) {
    forwardVoid(EN_AT_SERVICE_CHANNEL_MANAGER, "selectProgram",
                [&] { pChannelManager->selectProgram(u32Number, static_cast<int8_t>(u8ServiceType), 0); });
}

void AT_ServiceManager::selectProgram(int u32ProgNumber, int u8ProgType, int u16ProgID) {
    forwardVoid(EN_AT_SERVICE_CHANNEL_MANAGER, "selectProgram", [&] {
        pChannelManager->selectProgram(u32ProgNumber, static_cast<int8_t>(u8ProgType),
                                       static_cast<int16_t>(u16ProgID));
    });
}

void AT_ServiceManager::programDown(int progLoopType) {
    forwardVoid(EN_AT_SERVICE_CHANNEL_MANAGER, "programDown", [&] { pChannelManager->programDown(progLoopType); });
}

void AT_ServiceManager::programUp(int progLoopType) {
    forwardVoid(EN_AT_SERVICE_CHANNEL_MANAGER, "programUp", [&] { pChannelManager->programUp(progLoopType); });
}

int AT_ServiceManager::getCurrChannelNumber() {
    return forward(EN_AT_SERVICE_CHANNEL_MANAGER, "getCurrChannelNumber", 0,
                   [&] { return static_cast<int>(pChannelManager->getCurrChannelNumber()); });
}

void AT_ServiceManager::getClkTime(tm& sTime) {
    tm copy = sTime;
    forwardVoid(EN_AT_SERVICE_TIMER_MANAGER, "getClkTime", [&] { pTimerManager->getClkTime(copy); });
    if (!mCallFailed) sTime = copy;
}
