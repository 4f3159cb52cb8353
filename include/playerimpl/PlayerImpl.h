// PlayerImpl: the client of the player service ("orvan.PlayerImpl").
#pragma once

#include <binder/IBinder.h>
#include <binder/Parcel.h>
#include <utils/Mutex.h>
#include <utils/String8.h>

#include "playerimpl/IPlayerImpl.h"
#include "playerimpl/IPlayerImplClient.h"
#include "playerimpl/IPlayerImplService.h"
#include "playerimpl/PlayerImplListener.h"
#include "playerimpl/PlayerImplType.h"
#include "serviceclient/ServiceClient.h"

namespace android {

class PlayerImpl : public BnPlayerImplClient, public IBinder::DeathRecipient {
public:
    PlayerImpl();
    ~PlayerImpl() override;

    // Events of the service, in the order of their codes. The three-integer
    // notify reaches no listener operation; the parcel events hand on the
    // parcel alone.
    void notify(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_ChannelNameReady(int32_t ext1, int32_t ext2) override;
    void PostEvent_AtvAutoTuning(int32_t ext1, int32_t ext2, const Parcel& obj) override;
    void PostEvent_ManualTuning(int32_t ext1, int32_t ext2, const Parcel& obj) override;
    void PostEvent_DtvAutoTuning(int32_t ext1, int32_t ext2, const Parcel& obj) override;
    void PostEvent_ProgramInfoReady(int32_t ext1, int32_t ext2) override;
    void PostEvent_SignalLock(int32_t ext1, int32_t ext2) override;
    void PostEvent_SignalUnlock(int32_t ext1, int32_t ext2) override;
    void PostEvent_PopupDialog(int32_t ext1, int32_t ext2) override;
    void PostEvent_ScreenSaverMode(int32_t ext1, int32_t ext2) override;
    void PostEvent_CiLoadCredentialFail(int32_t ext1, int32_t ext2) override;
    void PostEvent_EpgTimerSimulcast(int32_t ext1, int32_t ext2) override;
    void PostEvent_HbbtvStatusMode(int32_t ext1, int32_t ext2) override;
    void PostEvent_Mheg5StatusMode(int32_t ext1, int32_t ext2) override;
    void PostEvent_Mheg5ReturnKey(int32_t ext1, int32_t ext2) override;
    void PostEvent_OadHandler(int32_t ext1, int32_t ext2) override;
    void PostEvent_OadDownload(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrPlaybackTime(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrPlaybackSpeedChange(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrRecordTime(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrRecordSize(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrRecordStop(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrPlaybackStop(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrPlaybackBegin(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrTimeshiftBefore(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrTimeshiftAfter(int32_t ext1, int32_t ext2) override;
    void PostEvent_OverRun(int32_t ext1, int32_t ext2) override;
    void PostEvent_UsbRemoved(int32_t ext1, int32_t ext2) override;
    void PostEvent_CiPlusProtection(int32_t ext1, int32_t ext2) override;
    void PostEvent_ParentalControl(int32_t ext1, int32_t ext2) override;
    void PostEvent_AlwaysTimeshiftProgramReady(int32_t ext1, int32_t ext2) override;
    void PostEvent_AlwaysTimeShiftProgramNotReady(int32_t ext1, int32_t ext2) override;
    void PostEvent_PvrCiPlusRetentionLimit(int32_t ext1, int32_t ext2) override;
    void PostEvent_AutoUpdateScan(int32_t ext1, int32_t ext2) override;
    void PostEvent_TsChange(int32_t ext1, int32_t ext2) override;
    void PostEvent_PopupScanDialogLossSignal(int32_t ext1, int32_t ext2) override;
    void PostEvent_PopupScanDialogNewMultiplex(int32_t ext1, int32_t ext2) override;
    void PostEvent_PopupScanDialogFreqChange(int32_t ext1, int32_t ext2) override;
    void PostEvent_RctPresence(int32_t ext1, int32_t ext2) override;
    void PostEvent_ChangeTtxStatus(int32_t ext1, int32_t ext2) override;
    void PostEvent_PriComponentMissing(int32_t ext1, int32_t ext2) override;
    void PostEvent_AudioModeChange(int32_t ext1, int32_t ext2) override;
    void PostEvent_Mheg5EventHandler(int32_t ext1, int32_t ext2) override;
    void PostEvent_OadTimeOut(int32_t ext1, int32_t ext2) override;
    void PostEvent_GingaStatusMode(int32_t ext1, int32_t ext2) override;
    void PostEvent_HbbtvEvent(int32_t ext1, int32_t ext2, const Parcel& obj) override;
    void PostEvent_EpgUpdateList(int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisablePip(int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisablePop(int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisableDualView(int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisableTravelingMode(int32_t ext1, int32_t ext2) override;
    void PostEvent_OPRefreshQuery(int32_t ext1, int32_t ext2) override;
    void PostEvent_OPServiceList(int32_t ext1, int32_t ext2) override;
    void PostEvent_ExitOPServiceList(int32_t ext1, int32_t ext2) override;
    void PostEvent_Emerency_Alert(int32_t ext1, int32_t ext2) override;
    void PostEvent_DtvChannelInfoUpdate(int32_t ext1, int32_t ext2) override;

    virtual void notify(int32_t nEvt, const Parcel& obj);
    // The operations object died; raised with (0, 0) by binderDied.
    virtual void PostEvent_JqServiceDeadth(int32_t ext1, int32_t ext2);

    // Player operations, in the interface's order. Not connected, each sends
    // nothing, leaves its output arguments as they were and returns false,
    // -1 (getPhaseRange, getVideoStandard, getVideoStandardDetectionState,
    // getDtvRouteCount, getChinaDvbcRegion, getCurrentEventStatus), 65535
    // (getAntennaType), an empty string, or 0.
    virtual bool startPcModeAtuoTune();
    virtual bool closeTeletext();
    virtual bool stopCc();
    virtual void getAspectRatio(VideoArcInfo& info);
    virtual int32_t getPhaseRange();
    virtual void getVideoInfo(VideoInfo& infoOut);
    virtual int32_t getVideoStandard();
    virtual int32_t getVideoStandardDetectionState();
    virtual bool doesCcExist();
    virtual bool isHdmiMode();
    virtual bool isSignalStable();
    virtual bool hasTeletextSignal();
    virtual bool hasTeletextClockSignal();
    virtual bool isTeletextDisplayed();
    virtual bool isTeletextSubtitleChannel();
    virtual bool openTeletext(int32_t eMode);
    virtual bool sendTeletextCommand(int32_t eCmd);
    virtual bool openPAT(int32_t eCmd);
    virtual bool setHPosition(int32_t hPosition);
    virtual bool setPhase(int32_t adcPhase);
    virtual bool setSize(int32_t hTotalSize);
    virtual bool setVPosition(int32_t vPosition);
    virtual bool startCc();
    virtual bool setMirror(bool enable);
    virtual bool disableAutoScartOut();
    virtual bool enableAutoScartOut();
    virtual bool sendMheg5Command(int16_t cmd);
    virtual bool sendMheg5IcsCommand(int32_t cmd, int16_t type);
    virtual bool isMheg5Running();
    virtual void initOfflineDetection();
    virtual bool detectInputSource(int32_t enInputSource);
    virtual bool setHDMIGPIO(int32_t* u16GPIO);
    virtual void setCcMode(uint8_t u8mode);
    virtual uint8_t getCcMode();
    virtual uint8_t getAirChannelType();
    virtual uint32_t getStatus(uint32_t selector);
    virtual bool exitPreviewCC();
    virtual bool createPreviewCCWindow();
    virtual bool drawPreviewCC(DTV_stCaptionSettingOption_Type* pccOpt);
    virtual bool disableAft();
    virtual bool enableAft();
    virtual void initAtvVif();
    virtual bool isAftEnabled();
    virtual bool saveAtvProgram(int32_t currentProgramNo);
    virtual void setChannelChangeFreezeMode(bool isFreezeImage);
    virtual void StartAutoStandardDetection();
    virtual void ForceVideoStandard(int32_t eVideoStandardType);
    virtual void getAudioInfo(DtvAudioInfo& audioInfoOut);
    virtual void getRfInfo(int rfSignalInfoType, int rfChNo, RfInfo& rfInfoOut);
    virtual bool playCurrentProgram();
    virtual bool setManualTuneByFreq(int frequencyKHz);
    virtual bool setManualTuneByRf(short rfNo);
    virtual bool changeManualScanRF(int rfNo);
    virtual void switchAudioTrack(int track);
    virtual bool setAudioMode(int32_t mode);
    virtual void getCurrentMuxInfo(DvbMuxInfo& DMuxInfo);
    virtual int getDtvRouteCount();
    virtual void getMuxInfoByProgramNumber(int no, short serviceType, DvbMuxInfo& DMuxInfo);
    virtual void setDtvRoute(short dtvRoute);
    virtual void setFavoriteRegion(int regionIndex);
    virtual bool switchDtvRoute(short dtvRoute);
    virtual bool unlockChannel();
    virtual void getCountryCode(String8& codeOut);
    virtual bool setCountry(int32_t enCountry);
    virtual void setParental(int8_t u8ParentalRating);
    virtual void getLanguageCode(String8& codeOut);
    virtual void enableAutoClock();
    virtual void disableAutoClock();
    virtual void getMheg5PfgContent(String8& pstUIContentOut);
    virtual void setTimeZone(int32_t timezone);
    virtual void setDebugMode(bool mode);
    virtual void getCurrentSignalInformation(ProgramSignalInfo& info);
    virtual bool getNitFrequencyByDtvRegion(int32_t eRegion, uint32_t& u32NITFreq, uint32_t& u32NITFreq2);
    virtual int32_t getChinaDvbcRegion();
    virtual void setChinaDvbcRegion(int32_t eRegion);
    virtual void changeSetting(int32_t type);
    virtual void rearrangeNumber();
    virtual void setAutoUpdateDisable(bool isDisable);
    virtual uint16_t getAntennaType();
    virtual bool autostartApplication();
    virtual bool startApplication(int64_t aid, int64_t oid);
    virtual bool stopApplication();
    virtual bool enableGinga();
    virtual bool disableGigna();
    virtual bool isGingaEnabled();
    virtual bool isGingaRunning();
    virtual bool processKey(uint32_t keycode, bool bPressed);
    virtual void getGingaApps(const Parcel& request, Parcel* reply);
    virtual void setCurrentEventStatus(uint32_t EventType, bool Flag);
    virtual int32_t getCurrentEventStatus(uint32_t EventType);
    virtual bool setVChipGuideline(short RatingType, short Para1, short Para2, short Para3);
    virtual void setEasProgressDone();
    virtual void setEasAudioDesired(bool bOnOff);
    virtual bool getEasProgressSatus();
    virtual bool getEASInProgress(MwAtscEasInfo* stEAS);
    virtual bool getCurrentVChipBlockStatus(bool* IsLock);
    virtual bool enterPassToUnlockUnratedByUser(bool bEn);
    virtual bool enterPassToUnlockByUser(bool bEn);
    virtual String8 getCurrentRatingInformation();
    virtual bool setAudioMute(uint8_t eAudioMuteType, uint32_t eVexiSrcType);
    virtual status_t getRrtInformation(const Parcel& request, Parcel* reply);
    virtual void setAntennaType(uint16_t eAntennaType);
    virtual bool getDTVDemodVersion(Dtv_Demod_Type eDemodType, Dtv_Demod_Version* tDemodVersion);
    virtual bool GetDemodDVBTInfo(Dtv_Demod_DVBT_info* pstDtvDemodDvbtInfo);
    virtual bool GetDemodDVBCInfo(Dtv_Demod_DVBC_info* pstDtvDemodDvbcInfo);
    virtual bool setAutoSync(bool bSync);
    virtual bool getLogoData(uint8_t* u8Data, uint32_t& u32imageWidth, uint32_t& u32imageHeight);
    virtual status_t getVChipRatingInfo(const Parcel& request, Parcel* reply);
    virtual int32_t getCurrentSatelliteCount();
    virtual bool getSatelliteInfo(int index, Dtv_DVBS_Satellite_Info& info);
    virtual int32_t getCurrentSatelliteNumber();
    virtual bool setCurrentSatelliteNumber(int32_t satelliteNumber);
    virtual int32_t getTransponderCount(int32_t satelliteNumber);
    virtual int32_t getCurrentTransponderNumber();
    virtual bool setCurrentTransponderNumber(int32_t transponderNumber);
    virtual bool getTransponderInfo(int satelliteNumber, int transponderNumber, Dtv_DVBS_Transponder_Info& info);
    virtual bool updateSatelliteInfo(int satelliteNumber, Dtv_DVBS_Satellite_Info& info);
    virtual bool updateTransponderInfo(int satelliteNumber, int transponderNumber, Dtv_DVBS_Transponder_Info& info);
    virtual bool addSatelliteInfo(Dtv_DVBS_Satellite_Info& info);
    virtual bool addTransponderInfo(int satelliteNumber, Dtv_DVBS_Transponder_Info& info);
    virtual bool deleteSatelliteInfo(int32_t satelliteNumber);
    virtual bool deleteTransponderInfo(int32_t satelliteNumber, int32_t transponderNumber);
    virtual bool verifySlotFrequency();
    virtual bool setDishLNBPowerMode(int32_t mode);
    virtual bool setDish22KMode(int32_t mode);
    virtual bool setDishToneburstMode(int32_t mode);
    virtual bool setDiSEqCSwitchPort(uint8_t port, uint8_t unCommited);
    virtual bool sendDiSEqCMotorCommand(int32_t command);
    virtual int32_t getUserLocationCount();
    virtual bool getUserLocationInfo(int locationNumber, Dtv_DVBS_Location_Info& info);
    virtual bool isHbbTVEnabled();
    virtual bool isAnyHbbTVApplicationRunning();
    virtual bool hbbtvKeyHandler(uint32_t keycode);
    virtual void setCookiesEnabledAttribute();

    void binderDied(const wp<IBinder>& who) override;

    static const sp<IPlayerImplService>& getPlayerImplService();
    static sp<PlayerImpl> connect();
    void disconnect();
    status_t setListener(const sp<PlayerImplListener>& listener);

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
    static sp<IPlayerImplService>& mPlayerImplService;
    static sp<DeathNotifier>& mDeathNotifier;

    serviceclient::OpsSlot<IPlayerImpl> mPlayerImpl;
    sp<PlayerImplListener> mListener;
};

}  // namespace android
