// ScanManagerImpl: the client of the scan manager service ("orvan.ScanManagerImpl").
#pragma once

#include <binder/IBinder.h>
#include <binder/Parcel.h>
#include <utils/Mutex.h>
#include <utils/String8.h>

#include "scanmanagerimpl/IScanManagerImpl.h"
#include "scanmanagerimpl/IScanManagerImplClient.h"
#include "scanmanagerimpl/IScanManagerImplService.h"
#include "scanmanagerimpl/ScanManagerImplListener.h"
#include "scanmanagerimpl/ScanManagerImplType.h"
#include "serviceclient/ServiceClient.h"

namespace android {

class ScanManagerImpl : public BnScanManagerImplClient, public IBinder::DeathRecipient {
public:
    ScanManagerImpl();
    ~ScanManagerImpl() override;

    // The service's event, then the death of its operations object.
    void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2);

    // Scan operations, forwarded unchanged. Not connected, each sends nothing
    // and returns what a failed transaction leaves: false, 0, or DEAD_OBJECT
    // for _getRegionInfo; output arguments are then left as they were.
    virtual bool getSmartScanMode();
    virtual bool isScanning();
    virtual void setSmartScanMode(bool smartScanMode);
    virtual bool UpdateSameProgram(bool bSaveFlag);
    virtual bool setAutoTuningEnd();
    virtual bool setAutoTuningPause();
    virtual bool setAutoTuningResume();
    virtual bool setAutoTuningStart(int32_t eventIntervalMs, int32_t frequencyStart, int32_t frequencyEnds, int32_t autoScanState);
    virtual void setManualTuningEnd();
    virtual bool setManualTuningStart(int32_t eEventIntervalMs, int32_t frequency, int32_t eMode);
    virtual void startNtscDirectTune(int32_t majorNo, int32_t minorNo);
    virtual int32_t getCurrentFrequency();
    virtual int32_t getAtvProgramInfo(int32_t command, int32_t programNo);
    virtual bool setAtvProgramInfo(int32_t command, int32_t programNo, int32_t parameter);
    virtual void getAtvStationName(int32_t programNo, String8& stationName);
    virtual bool setAtvStationName(int32_t programNo, String8& stationName);
    virtual int32_t getProgramControl(int32_t command, int32_t programNo, int32_t param3);
    virtual bool setProgramControl(int32_t command, int32_t programNo, int32_t param3);
    virtual int32_t commondCmd(int32_t command, int32_t programNo, int32_t param3);
    virtual void getAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata);
    virtual bool setAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata);
    virtual int32_t getNtscAntenna();
    virtual bool setNtscAntenna(int32_t antenna);
    virtual bool connectDatabase(int32_t db);
    virtual void getRegionNetworks(DtvNetworkRegionInfo& infoOut);
    virtual bool pauseScan();
    virtual bool resumeScan();
    virtual bool setBandwidth(int32_t enRfChannelBandwidth);
    virtual void startAutoScan();
    virtual void startAutoUpdateScan();
    virtual bool startFullScan();
    virtual bool startManualScan();
    virtual void startStandbyScan();
    virtual bool stopScan();
    virtual status_t _getRegionInfo(const Parcel& request, Parcel* reply);
    virtual bool startAutoUpdateScanWithType(int32_t updateType);
    virtual int32_t getDefaultHomingChannelFrequency();
    virtual int32_t getDefaultNetworkId();
    virtual void setCableOperator(int32_t op);
    virtual bool setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency, int32_t endFrequncy, int16_t networkID, bool bEnPersistNitCableInfo);
    virtual bool startQuickScan();
    virtual bool resolveConflictLcn();
    virtual bool setRegion(String8 countryCode, int16_t primaryRegion, int16_t secondaryRegion, int16_t tertiary);
    virtual bool setDvbsScanParam(const Parcel& request, Parcel* reply);
    void binderDied(const wp<IBinder>& who) override;

    void setDebugMode(bool mode);

    static const sp<IScanManagerImplService>& getScanManagerImplService();
    static sp<ScanManagerImpl> connect();
    void disconnect();
    status_t setListener(const sp<ScanManagerImplListener>& listener);

private:
    // Watches the service object; its death drops the cached proxy.
    class DeathNotifier : public IBinder::DeathRecipient {
    public:
        ~DeathNotifier() override;
        void binderDied(const wp<IBinder>& who) override;
    };

    // Class-wide, and never destroyed: a binder thread may still deliver a
    // death notice while the process exits.
    static Mutex& mLock;
    static sp<IScanManagerImplService>& mScanManagerImplService;
    static sp<DeathNotifier>& mDeathNotifier;

    serviceclient::OpsSlot<IScanManagerImpl> mScanManagerImpl;
    sp<ScanManagerImplListener> mListener;
};

}  // namespace android
