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

    // Each operation is one call of one client operation. A call that cannot
    // reach its service (not connected, gone, failed transaction, bad reply)
    // prints one line naming the service and the call, sends nothing more,
    // and answers false, -1 (a source or route) or 0 (a count or number),
    // leaving out-parameters as they were; callFailed() then says so.
    virtual bool setInputSource(EN_AT_INPUT_SOURCE_TYPE eInputSrc);
    virtual int getCurrentInputSource();
    virtual int32_t getCurrentDtvRoute();
    virtual bool setCountry(int enCountry);
    virtual bool playCurrentProgram();
    virtual bool switchDtvRoute(short int dtvRoute);
    virtual bool isSignalStable();
    // The scan requests answer whether the scan manager took them (the
    // digital auto scan has no answer: whether the call reached it).
    virtual bool setATVAutoTuningStart();
    virtual void setATVAutoTuningEnd();
    virtual bool setDTVAutoTuningStart();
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

    // Whether the latest operation's call failed rather than answered; the
    // failure has been reported with its line.
    bool callFailed() const { return mCallFailed; }

    // Null while a scan's end can still be reported; otherwise why it cannot:
    // the player service is gone (it reports the end), the binder thread pool
    // that receives its events never started, or the scan manager that runs
    // the scan is gone. A scan waiting for its end gives up then.
    virtual const char* scanEndLostCause();

    // True while a scan command waits for the scan's end; cleared by the player
    // listener on a binder thread.
    static std::atomic<bool> bIsWaitEvent;
    // Raised by the player listener when the player service dies; lowered
    // when the facade connects the player again.
    static std::atomic<bool> bIsPlayerDead;
    // Scan progress events received so far, so that a waiting scan can tell
    // whether its scan still moves.
    static std::atomic<unsigned> uScanEventCount;

    // The services in the order start-up connects them.
    enum EN_AT_TV_SERVICE {
        EN_AT_SERVICE_SCAN_MANAGER,
        EN_AT_SERVICE_TV_MANAGER,
        EN_AT_SERVICE_PLAYER,
        EN_AT_SERVICE_CHANNEL_MANAGER,
        EN_AT_SERVICE_TIMER_MANAGER,
        EN_AT_SERVICE_COUNT
    };
    static const char* serviceName(EN_AT_TV_SERVICE service);

protected:
    // Contacts no service: the agent may not even be meant to run.
    AT_ServiceManager();
    virtual ~AT_ServiceManager();

    // Starts an operation: no failure yet.
    void beginCall() { mCallFailed = false; }
    // Reports that the operation's call failed: one line naming the service,
    // the call and why.
    void failCall(EN_AT_TV_SERVICE service, const char* call, const char* reason);

private:
    AT_ServiceManager(const AT_ServiceManager&) = delete;
    AT_ServiceManager& operator=(const AT_ServiceManager&) = delete;

    class Link;

    // Whether the service can be called now: connected, or registered again
    // and connected anew; otherwise reports the call as failed at once.
    bool reach(EN_AT_TV_SERVICE service, const char* call);
    // Whether the call just made reached the service; otherwise reports it and,
    // when the service is gone, forgets the connection.
    bool reached(EN_AT_TV_SERVICE service, const char* call);
    // Connects one service's client (with the agent's listener) and watches
    // the service; false when it cannot be had.
    bool connectService(EN_AT_TV_SERVICE service);
    // A service that is gone, or was never connected: when it is registered
    // now, connects it and says so in one line.
    bool bringBack(EN_AT_TV_SERVICE service);

    template <typename R, typename Call>
    R forward(EN_AT_TV_SERVICE service, const char* name, R failed, Call&& call);
    template <typename Call>
    void forwardVoid(EN_AT_TV_SERVICE service, const char* name, Call&& call);

    android::sp<android::PlayerImpl> pPlayerImpl;
    android::sp<android::TvManager> pTvManager;
    android::sp<android::ScanManagerImpl> pScanManagerImpl;
    android::sp<android::ChannelManager> pChannelManager;
    android::sp<android::TimerManager> pTimerManager;
    bool mThreadPoolStarted = false;
    bool mCallFailed = false;
    Link* mLinks[EN_AT_SERVICE_COUNT];

    static AT_ServiceManager* m_instance;
};

#endif  // AUTOTEST_AT_SERVICEMANAGER_H
