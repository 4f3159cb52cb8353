// The agent's single point of contact with the five TV services. The
// operations are virtual so that tests can stand in for the TV.
#ifndef AUTOTEST_AT_SERVICEMANAGER_H
#define AUTOTEST_AT_SERVICEMANAGER_H

#include "AT_Types_VELA.h"

#include <atomic>
#include <cstdint>
#include <ctime>

struct ProgramInfo;
struct ProgramInfoQueryCriteria;

class AT_ServiceManager {
public:
    // Created on first use, without a lock: the first use is a static
    // initialiser, before main and before any other thread exists.
    static AT_ServiceManager* GetInstance();
    static void ReleaseInstance();

    // Connects the services; 0 when all are connected, -1 at the first one
    // that cannot be reached.
    virtual int initService();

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
    // Defined once the channel manager's programme records exist.
    void getProgramInfo(ProgramInfoQueryCriteria ProgInfoQuery, int programInfoType,
                        ProgramInfo* pResult);
    virtual void programSel(int u32Number, int u8ServiceType);
    virtual void selectProgram(int u32ProgNumber, int u8ProgType, int u16ProgID);
    virtual void programDown(int progLoopType);
    virtual void programUp(int progLoopType);
    virtual int getCurrChannelNumber();
    virtual void getClkTime(tm& sTime);

    // True while a scan command waits for the scan's end; cleared by the player
    // listener on a binder thread.
    static std::atomic<bool> bIsWaitEvent;

protected:
    // Contacts no service: the agent may not even be meant to run.
    AT_ServiceManager();
    virtual ~AT_ServiceManager();

private:
    AT_ServiceManager(const AT_ServiceManager&) = delete;
    AT_ServiceManager& operator=(const AT_ServiceManager&) = delete;

    static AT_ServiceManager* m_instance;
};

#endif  // AUTOTEST_AT_SERVICEMANAGER_H
