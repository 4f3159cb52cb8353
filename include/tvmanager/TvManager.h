// TvManager: the client of the TV manager service ("orvan.TvManager"). Its
// connection is process-wide: every operation is a class operation that
// connects by itself when there is no connection, so a process may use the
// TV manager without calling connect() and recovers from a service death on
// the next operation.
#pragma once

#include <binder/IBinder.h>
#include <utils/Mutex.h>
#include <utils/String8.h>

#include "serviceclient/ServiceClient.h"
#include "tvmanager/ITvManager.h"
#include "tvmanager/ITvManagerClient.h"
#include "tvmanager/ITvManagerService.h"
#include "tvmanager/TvManagerListener.h"
#include "tvmanager/TvManagerType.h"

namespace android {

class TvManager : public BnTvManagerClient, public IBinder::DeathRecipient {
public:
    TvManager();
    ~TvManager() override;

    // Events of the service, then the death of its operations object.
    void notify(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_DtvReadyPopupDialog(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_ScartMuteOsdMode(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_SignalUnlock(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_SignalLock(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_UnityEvent(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_ScreenSaverMode(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_PopupDialog(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisablePip(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisablePop(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisableDualView(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    void PostEvent_4k2kHDMIDisableTravelingMode(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2);
    void binderDied(const wp<IBinder>& who) override;

    // Connection of the process. connect() keeps its object in the global
    // `sample`; disconnect() ends the connection for every TvManager.
    static sp<TvManager> connect();
    static void disconnect();
    // The operations proxy, connecting first when there is none (null when
    // that fails).
    static sp<ITvManager> getITvManager();
    // The object of the latest implicit connect.
    static sp<TvManager> getTvManager();
    static const sp<ITvManagerService>& getTvManagerService();
    status_t setListener(const sp<TvManagerListener>& listener);

    // Operations. When no connection can be made, each returns its zero value
    // (false, 0, an empty string, a null pointer) and leaves its output
    // arguments as they were.
    static bool disablePowerOnLogo();
    static bool disablePowerOnMusic();
    static void disableScartOutRgb();
    static bool enablePowerOnLogo(int32_t powerOnLogoMode);
    static bool enablePowerOnMusic();
    static void enableScartOutRgb();
    static void enterSleepMode(bool bMode, bool bNoSignalPwDn);
    static int32_t getCurrentInputSource();
    static void getSourceList(int32_t* SrctableOut);  // fills SrctableOut[0..37]
    static void getSystemBoardName(String8& BoardNameOut);
    static int32_t getSystemCurrentGammaTableNo();
    static void getSystemPanelName(String8& PanelNameOut);
    static void getSystemSoftwareVersion(String8& SWVersionOut);
    static int32_t getSystemTotalGammaTableNo();
    static void getTvInfo(TvTypeInfo& TvinfoOut);
    static bool isTvBootFinished();
    static bool isUsbUpgradeFileValid();
    static bool isUsbUpgradeFileValid(String8 Filename);
    static void playPowerOffMusic(String8 path, int32_t timer_us);
    static bool processTvAsyncCommand();
    static void rebootSystem();
    static void prepareReboot();
    static bool resetForPramoUpgrade(String8 Filename);
    static bool resetForNandUpgrade();
    static bool resetForNetworkUpgrade();
    static bool resetToFactoryDefault();
    static void resetPostEvent();
    static void enterStrMode();  // one-way
    static void exitStrMode();   // one-way
    static bool sendStrCommand(int32_t eCmd, int32_t wParam, int32_t lParam);
    // The two source switches run one at a time across the process.
    static bool setInputSource(int32_t eInputSrc);
    static bool setInputSource(int32_t eInputSrc, bool bWriteDB, bool bUpdateLock, bool bLock);
    static bool setVideoMute(bool bScreenMute, int32_t enColor, int32_t screenUnMuteTime, int32_t eSrcType);
    static void setLanguage(int32_t enLanguage);
    static int32_t getCurrentDtvRoute();
    static bool updateCustomerIniFile(String8& Keycode, String8& KeyValue);
    static bool updatePanelIniFile(String8& Keycode, String8& KeyValue);
    static int16_t getDefaultDisplay();
    static bool setDefaultDisplay(int16_t defaultDisplay);
    static bool resetForUsbUpgrade(TvUsbUpgradeCfg upgradeCfg);
    static int32_t getCurrentLanguageIndex(String8& languageCode);
    static int32_t getRoutePathDtvType(uint8_t index);
    static void setDebugMode(bool mode);
    static bool setEnvironment(String8 name, String8 value);
    static String8 getEnvironment(String8 name);
    static bool setGpioDeviceStatus(int32_t pinId, bool enable);
    static int32_t getGpioDeviceStatus(int pinId);
    static int32_t getFrcVersion();
    static int32_t startOrcaFirmwareUpgrade(String8 fileName);
    static bool readFromSpiFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size);
    static bool readFromSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer);
    static bool writeToSpiFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size);
    static bool writeToSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer);
    static bool readFromFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size);
    static bool writeToFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size);
    static bool readFromFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer);
    static bool writeToFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer);
    static bool readFromEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size);
    static bool writeToEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size);
    static uint8_t getSarAdcLevel(uint8_t channelid);
    static bool getVelaInterfaceCommand(String8& cmd);
    static bool setVelaInterfaceCommand(String8 cmd);
    static void enableI2c(int32_t gId);
    static void disableI2c(int32_t gId);
    static bool setEnvironmentPowerOnLogoMode(int32_t eLogoMode);
    static int32_t getEnvironmentPowerOnLogoMode();
    static bool setEnvironmentPowerOnMusicMode(int32_t eMusicMode);
    static int32_t getEnvironmentPowerOnMusicMode();
    static void disableVelaIr();
    static void set_source(int32_t intdestsource);
    static int32_t get_source();
    // Points into the calling thread's data block (at most 256 values); the
    // thread's next call replaces its contents.
    static int16_t* setVelaCommonCommand(String8 interfaceCommand, int32_t& datalength);
    static uint8_t getCurrentMainInputSource();
    static uint8_t getCurrentSubInputSource();
    static bool isSignalStable(int32_t inputSource);
    static uint8_t setChannel(uint16_t u16channelnum, bool bcheckblock);  // 0 or 1
    static bool isSupportModule(int32_t module);
    static int executeShellCmd(String8 cmd);  // 0 or 1
    static void getCompilerFlag(String8 flag, String8& value);
    static void setDPMSWakeUpEnable(bool bEnable);

private:
    // Watches the service object; its death drops the cached proxy.
    class DeathNotifier : public IBinder::DeathRecipient {
    public:
        ~DeathNotifier() override;
        void binderDied(const wp<IBinder>& who) override;
    };

    // Class-wide, and never destroyed: a binder thread may still deliver a
    // death notice while the process exits. The two slots are read and
    // replaced under locks of their own, since threads may connect at once
    // while a death notice clears them on a binder thread.
    static serviceclient::OpsSlot<TvManager>& mCurrentTvManager;
    static Mutex& mLock;
    static sp<ITvManagerService>& mTvManagerService;
    static serviceclient::OpsSlot<ITvManager>& mTvManager;
    static sp<DeathNotifier>& mDeathNotifier;

    sp<TvManagerListener> mListener;
};

// The client object of the most recent connect(): the callback object it
// handed to the service and the death recipient of the operations object.
extern serviceclient::OpsSlot<TvManager>& sample;

}  // namespace android
