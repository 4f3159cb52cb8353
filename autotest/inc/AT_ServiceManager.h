// The agent's single point of contact with the five TV services. The
// operations are virtual so that tests can stand in for the TV.
#ifndef AUTOTEST_AT_SERVICEMANAGER_H
#define AUTOTEST_AT_SERVICEMANAGER_H

#include "AT_Types_VELA.h"

#include <channelmanager/ChannelManagerTypeDefine.h>
#include <utils/StrongPointer.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace android {
class ChannelManager;
class PlayerImpl;
class ScanManagerImpl;
class TimerManager;
class TvManager;
}  // namespace android

// The programme records the suite fills and reads are the channel manager's.
using android::ProgramInfo;
using android::ProgramInfoQueryCriteria;

class AT_ServiceManager {
public:
    // Created on first use, without a lock: the first use is a static
    // initialiser, before main and before any other thread exists.
    static AT_ServiceManager* GetInstance();
    static void ReleaseInstance();

    // Connects the services; 0 when all are connected, -1 at the first one
    // that cannot be reached.
    virtual int initService();

    // Each operation is one call of one client operation. One whose client is
    // not connected (initService stopped before it) sends nothing, returns
    // false, -1 (a source or route) or 0 (a count or number), and leaves its
    // out-parameters as they were.
    virtual bool setInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSrc);
    virtual int getCurrentInputSource();
    virtual int32_t getCurrentDtvRoute();
    virtual bool setCountry(int enCountry);
    virtual bool playCurrentProgram();
    virtual bool switchDtvRoute(short int dtvRoute);
    virtual bool isSignalStable();
    virtual void setATVAutoTuningStart();
    virtual void setATVAutoTuningEnd();
    virtual void setDTVAutoTuningStart();
    virtual bool setDVBCAutoTuningStart();
    virtual void setDTVAutoTuningEnd();
    virtual bool setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency,
                              int32_t endFrequncy, int16_t networkID, bool bEnPersistNitCableInfo);
    virtual bool changeToFirstService(int enInputType, int enServiceType);
    virtual int getProgramCount(int programType);
    virtual void getProgramInfo(ProgramInfoQueryCriteria ProgInfoQuery, int programInfoType,
                                ProgramInfo* pResult);
    virtual void programSel(int u32Number, int u8ServiceType);
    virtual void selectProgram(int u32ProgNumber, int u8ProgType, int u16ProgID);
    virtual void programDown(int progLoopType);
    virtual void programUp(int progLoopType);
    virtual int getCurrChannelNumber();
    virtual void getClkTime(tm& sTime);

    // Whether a scan's progress events can still arrive: not once the player
    // service has died, nor when it was never connected, nor when start-up
    // stopped before the thread pool that receives events was started. A scan
    // waiting for its end gives up then instead of waiting for ever.
    virtual bool canReceiveScanEvents();

    // True while a scan command waits for the scan's end; cleared by the player
    // listener on a binder thread.
    static std::atomic<bool> bIsWaitEvent;
    // Raised by the player listener when the player service dies; the facade
    // never reconnects, so it stays raised.
    static std::atomic<bool> bIsPlayerDead;

protected:
    // Contacts no service: the agent may not even be meant to run.
    AT_ServiceManager();
    virtual ~AT_ServiceManager();

private:
    AT_ServiceManager(const AT_ServiceManager&) = delete;
    AT_ServiceManager& operator=(const AT_ServiceManager&) = delete;

    android::sp<android::PlayerImpl> pPlayerImpl;
    android::sp<android::TvManager> pTvManager;
    android::sp<android::ScanManagerImpl> pScanManagerImpl;
    android::sp<android::ChannelManager> pChannelManager;
    android::sp<android::TimerManager> pTimerManager;
    bool mThreadPoolStarted = false;

    static AT_ServiceManager* m_instance;
};

#endif  // AUTOTEST_AT_SERVICEMANAGER_H
